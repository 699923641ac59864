/*
 * Assembles the application and runs it. configured_builder() registers seven plug-ins, the tray
 * and window set-up, and dispatch_command as the handler of the page's calls. run() then builds
 * the framework context on a thread with its own stack and hands builder and context to the wx
 * back end. Every way out of run() goes through exit_now, so the process ends with the loop's
 * code, or with 101 when the thread or the context cannot be made.
 */
#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#ifdef _WIN32
#include <stdlib.h>
#else
#include <unistd.h>
#endif

#include "lib/tray.hpp"
#include "logger.hpp"
#include "platform/framework/core/context.hpp"
#include "platform/framework/core/plugins.hpp"
#include "platform/framework/wx/wx_backend.hpp"

namespace tessnode::lib {
namespace {

// Flushes every C stream, then ends the process with _exit, so atexit handlers and static
// destructors never run; anything just written with fprintf is flushed first.
[[noreturn]] void exit_now(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace

framework::LogPluginBuilder log_plugin() {
    std::vector<framework::LogFileTarget> targets;
    for (const LogFile& f : kLogFiles) {
        const std::string prefix = f.target_prefix;
        // Each file gets a predicate on the record's target, so records under "tessnode::wsl" go
        // to app.wsl, and so on; the prefix is held by value in the lambda.
        targets.push_back({f.configured_name, [prefix](std::string_view target) { return target.starts_with(prefix); }});
    }
    framework::LogPluginBuilder b;
    // The time zone puts back the default format, so it comes before the format.
    b.targets(std::move(targets))
        .level(logging::Level::Info)
        .rotation_strategy(framework::RotationStrategy::keep_all)
        .max_file_size(kLogSizeLimit)
        .timezone_strategy(framework::TimezoneStrategy::use_utc)
        .format([](const logging::Record& r) { return format_log_line(r); })
        .global_filter(network_client_log_filter);
    return b;
}

framework::Builder configured_builder() {
    framework::Builder builder;
    builder.plugin(framework::make_dialog_plugin())
        .plugin(framework::make_single_instance_plugin(
            [](framework::Core& app, const std::vector<std::string>& args, const std::string& cwd) {
                focus_main_window(app, args, cwd);
            }))
        .plugin(framework::make_autostart_plugin())
        .plugin(framework::make_shell_plugin())
        .plugin(framework::make_opener_plugin())
        .plugin(framework::make_os_plugin())
        .plugin(log_plugin().build());
    builder.setup([](framework::Core& app) { return setup_tray_and_main_window(app); });
    builder.invoke_handler(dispatch_command);
    return builder;
}

int program_main() { run(); }

void run() {
    framework::Builder builder = configured_builder();

    std::optional<framework::Context> context;
    std::string context_error;
    // context and context_error are filled inside the thread's body and are read here only after
    // this call has returned.
    const auto started = framework::run_on_thread_with_stack(kContextStackBytes, [&] {
        auto built = framework::generate_context();
        if (built) {
            context = std::move(built).value();
        } else {
            context_error = built.error().text;
        }
    });
    if (!started) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().text.c_str());
        exit_now(101);
    }
    if (!context) {
        std::fprintf(stderr, "failed to create the built-in context: %s\n", context_error.c_str());
        exit_now(101);
    }
    exit_now(framework::wxbackend::run(std::move(builder), std::move(*context)));
}

}  // namespace tessnode::lib
