#pragma once
// The records that leave the core for the page, and their two JSON forms: the text form (compact,
// fields in declaration order; every command answer) and the value form (members sorted by key;
// event payloads).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessnode::wsl {

struct FixCommands {
    std::string enable_wsl;
    std::string enable_vm_platform;

    // The two dism.exe command lines that switch the features on; never run by the program.
    static FixCommands standard();
};

struct WslDiagnostics {
    bool wsl_enabled = true;
    bool vm_platform_enabled = true;
    bool kernel_missing = false;
    std::optional<FixCommands> fix_commands;
};

struct CommandResult {
    bool success = false;
    std::string message;
    std::optional<std::int32_t> error_code;
    std::optional<WslDiagnostics> diagnostics;

    static CommandResult ok(std::string message) { return {true, std::move(message), {}, {}}; }
    static CommandResult failure(std::string message, std::optional<std::int32_t> code = {}) {
        return {false, std::move(message), code, {}};
    }
};

struct WslInstance {
    std::string name;
    std::string state;
    std::string version;
    bool is_default = false;
};

std::string serialize_command_result(CommandResult result);
std::string serialize_wsl_instance(const WslInstance& instance);
std::string serialize_wsl_diagnostics(const WslDiagnostics& diagnostics);
std::string serialize_fix_commands(const FixCommands& commands);

nlohmann::json wsl_diagnostics_to_value(const WslDiagnostics& diagnostics);
nlohmann::json fix_commands_to_value(const FixCommands& commands);

// Appends `text` as a JSON string: \" and \\, the short escapes \b \t \n \f \r, \u00xx (lower case)
// for the other control characters, everything else (the solidus, non-ASCII) unchanged.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tessnode::wsl
