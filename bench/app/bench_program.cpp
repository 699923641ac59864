// The program with two more commands for the benchmarks: a trivial one, and one whose worker
// sends a given number of events.
#include <cstdio>
#include <thread>

#include "lib/run.hpp"
#include "platform/framework/core/context.hpp"
#include "platform/framework/wx/wx_backend.hpp"

using namespace tessnode;

int main() {
    framework::Builder builder = lib::configured_builder();
    // Two bench commands are answered here, ahead of the program's own table. Returning true marks
    // a call as handled; any other command falls through to lib::dispatch_command.
    builder.invoke_handler([](framework::Invocation& inv, const wsl::AppHandle& app) {
        if (inv.cmd == "bench_ping") {
            inv.responder.resolve_null();
            return true;
        }
        if (inv.cmd == "bench_emit") {
            const auto count = inv.payload.value("count", 0);
            // The events go out from a detached thread that holds its own copies of app and count,
            // so the call is resolved at once and does not wait for the events. A missing count
            // defaults to 0 and sends nothing, and the thread sends nothing if there is no window
            // labelled main.
            std::thread([app, count] {
                const auto window = app->get_window("main");
                if (!window) return;
                for (int i = 0; i < count; ++i) window->emit("bench_event", nlohmann::json{{"n", i}});
            }).detach();
            inv.responder.resolve_null();
            return true;
        }
        return lib::dispatch_command(inv, app);
    });
    auto context = framework::generate_context();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().text.c_str());
        return 101;
    }
    return framework::wxbackend::run(std::move(builder), std::move(context).value());
}
