#pragma once
// Start with the user's session: the current user's Run key on Windows, an XDG autostart entry
// elsewhere. The entry starts the executable without arguments.

#include <string>

#include "platform/host/outcome.hpp"

namespace tessnode::desktop {

struct AutostartEntry {
    std::string name;        // the value or file name: the product name
    std::string executable;  // full path of the program, UTF-8
};

host::Outcome<void> enable_autostart(const AutostartEntry& entry);
host::Outcome<void> disable_autostart(const AutostartEntry& entry);
host::Outcome<bool> is_autostart_enabled(const AutostartEntry& entry);

}  // namespace tessnode::desktop
