// The node service's state in each of a list of instances, one after the other, each reported as
// soon as it is known.
#include <chrono>
#include <thread>

#include "wsl/events.hpp"
#include "wsl/instances.hpp"
#include "wsl/service_state.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {

WorkerEnd tnd_service_checks_worker(AppHandle app, std::vector<std::string> instance_names) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "tnd_check");

    const std::size_t total = instance_names.size();
    events.started({{"instance_names", instance_names}, {"total", total}});

    // Fetched once: every check sees the instances as they were at the start. Once WSL has not
    // answered, nothing more is asked of it in this run: every name left is 408.
    const auto instances = list_wsl_instances();
    bool answering = instances.ok();
    json results = json::array();
    for (std::size_t index = 0; index < total; ++index) {
        const std::string& name = instance_names[index];
        events.send("_progress", {{"current_instance", name}, {"index", index}, {"total", total}});
        const TndServiceState state = answering ? query_tnd_service_state(name, &instances.value()) : kStateNoAnswer;
        answering = answering && state != kStateNoAnswer;
        events.send("_result", {{"instance_name", name}, {"status", state}, {"index", index}});
        results.push_back(json::array({name, state}));
        if (index + 1 < total) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    events.complete({{"results", std::move(results)}});
    return {};
}

}  // namespace tessnode::wsl
