#pragma once
// Number texts that must come out the same on every platform.

#include <string>

namespace tessnode::helpers {

// Exactly two decimals: the double's exact value to the nearest hundredth, an exact tie to even
// (0.125 gives "0.12").
std::string fixed_two_decimals(double value);
// The shortest text that reads back as the same double, without exponent ("465.12", "202").
std::string shortest_decimal(double value);
// As shortest_decimal, but a whole number keeps ".0" ("100.0"), as JSON numbers are written here.
std::string shortest_json_number(double value);

}  // namespace tessnode::helpers
