#pragma once
// The program's one entry for the page's calls: look the command up by its exact name, decode each
// argument by its camelCase key, run the body and answer with JSON. No GUI in here: the shell's
// IPC entry calls it on the main thread.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/framework/core/app_handle.hpp"

namespace tessnode::lib {

// A call's arguments as the framework delivers them: a JSON value (normally an object), or, rarely,
// a raw byte body.
struct RawBytes {
    std::vector<unsigned char> bytes;
};
using Payload = std::variant<nlohmann::json, RawBytes>;

struct Declined {};           // no command of that name: the framework answers "Command {} not found"
struct Resolved {
    std::string json;         // the answer as JSON text, exactly as written by the records
};
struct Rejected {
    std::string text;         // "invalid args `{}` for command `{}`: {}", or WSL did not answer
};
using DispatchResult = std::variant<Declined, Resolved, Rejected>;

DispatchResult command_dispatch(std::string_view name, const Payload& payload,
                                const wsl::AppHandle& app);

// The framework's rejection text for a name that is not in any table.
std::string command_not_found_text(std::string_view name);

// The names of the 28 commands, in table order.
const std::vector<std::string_view>& command_names();

}  // namespace tessnode::lib
