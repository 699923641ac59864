#pragma once
// The system's default handler for addresses and paths, and the file manager.

#include <string>

#include "platform/host/outcome.hpp"

namespace tessnode::framework::wxbackend {

// Hands an address or a path to the default handler; never waits for it.
host::Outcome<void> open_in_default_handler(const std::string& target);

// Shows an existing item in the file manager (selected where the file manager can) and never
// starts the item itself. Never waits for the file manager.
host::Outcome<void> reveal_in_file_manager(const std::string& path);

}  // namespace tessnode::framework::wxbackend
