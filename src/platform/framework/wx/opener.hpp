#pragma once
// The system's default handler for addresses and paths, and the file manager.

#include <functional>
#include <string>

#include "platform/host/outcome.hpp"

namespace tessnode::framework::wxbackend {

// Hands an address or a path to the default handler; never waits for it.
host::Outcome<void> open_in_default_handler(const std::string& target);

using RunOnMain = std::function<void(std::function<void()>)>;

// Shows an existing item in the file manager (selected where the file manager can) and never
// starts the item itself. Never waits for the file manager; what follows its answer runs through
// `on_main`.
host::Outcome<void> reveal_in_file_manager(const std::string& path, const RunOnMain& on_main);

}  // namespace tessnode::framework::wxbackend
