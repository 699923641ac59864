#pragma once
// Windows: shows an item in Explorer, selected in its folder. Toolkit-free, so that the Windows
// build of the core compiles it.

#ifdef _WIN32
#include <string>

#include "platform/host/outcome.hpp"

namespace tessnode::framework {

// Opens the item's folder in Explorer with the item selected; the item itself is never started.
host::Outcome<void> select_in_explorer(const std::string& path);

}  // namespace tessnode::framework
#endif
