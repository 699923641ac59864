#pragma once
// The program's start: plug-ins, log files, the command table, the built-in context and the loop.

#include "lib/command_table.hpp"
#include "platform/framework/core/app.hpp"
#include "platform/framework/core/plugins.hpp"

namespace tessnode::lib {

// The executable's main function: only calls run().
int program_main();

// Configures and runs the application; never returns (the process ends with the loop's exit code,
// 0 after Quit, or 101 after a start-up failure).
[[noreturn]] void run();

// The three log files in the log folder, one per category.
struct LogFile {
    const char* configured_name;  // the file on disk adds ".log"
    const char* target_prefix;
};
inline constexpr LogFile kLogFiles[] = {
    {"app.wsl.log", "tessnode::wsl"},
    {"app.installation.log", "tessnode::installation"},
    {"app.general.log", "tessnode::general"},
};
inline constexpr std::uint64_t kLogSizeLimit = 10 * 1024 * 1024;
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The logging plug-in as run() configures it: the three files, Info, keep all, 10 MiB, UTC, the
// program's line format and the HTTP client's records dropped.
framework::LogPluginBuilder log_plugin();

// The builder as run() configures it: the seven plug-ins, the set-up step and the command table.
framework::Builder configured_builder();

// The command table as the framework's handler of the page's calls: false for a name not in it.
// The framework runs it on its command thread. Inline, so that the framework's tests and
// benchmarks run the real table without the toolkit.
inline bool dispatch_command(framework::Invocation& inv, const wsl::AppHandle& app) {
    const DispatchResult result = command_dispatch(inv.cmd, Payload(inv.payload), app);
    if (std::holds_alternative<Declined>(result)) return false;
    if (const auto* r = std::get_if<Resolved>(&result)) {
        inv.responder.resolve_json(r->json);  // the records' own text, key order kept
    } else {
        inv.responder.reject(std::get<Rejected>(result).text);
    }
    return true;
}

}  // namespace tessnode::lib
