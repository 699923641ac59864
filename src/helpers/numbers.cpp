/*
 * Writes doubles as decimal text with std::to_chars, which ignores locale; 400 bytes holds even
 * the longest fixed-notation double. shortest_json_number adds ".0" only to finite whole numbers,
 * so "inf" and "nan" stay bare.
 */
#include "helpers/numbers.hpp"

#include <charconv>
#include <cmath>

namespace tessnode::helpers {

std::string fixed_two_decimals(double value) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

std::string shortest_decimal(double value) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string shortest_json_number(double value) {
    std::string text = shortest_decimal(value);
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace tessnode::helpers
