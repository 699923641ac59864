// Physical computer or virtual machine, by the computer model that Windows reports.
#include "wsl/events.hpp"
#include "wsl/process.hpp"
#include "wsl/text.hpp"
#include "wsl/time_limits.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {

WorkerEnd virtualization_check_worker(AppHandle app) {
    auto window = find_main_window(app);
    if (!window) return window.error();
    EventSender events(std::move(window.value()), "virtualization");

    // The detection script is passed as a single -Command argument, with -NoProfile set, and the
    // run is bounded by the PowerShell time limit.
    auto run = run_captured("powershell", {"-NoProfile", "-Command", std::string(kVirtualizationScript)},
                            time_limit(TimeLimit::PowerShell));
    // A failed or unanswered run completes with success false and does not look at any output.
    if (!run) {
        events.complete({{"success", false},
                         {"message", failure_message(run.error(), "Failed to check virtualization: ",
                                                     kPowerShellDidNotAnswer)}});
        return {};
    }
    // Only what the script printed decides; its exit code and standard error do not.
    const std::string text = trim(decode_process_output(run->stdout_bytes));
    constexpr std::string_view virtual_prefix = "virtual:";
    constexpr std::string_view physical_prefix = "physical:";
    // The text after the prefix is the computer model. For example, "virtual:VMware Virtual
    // Platform" completes with success false and "(detected: VMware Virtual Platform)".
    if (text.starts_with(virtual_prefix)) {
        events.complete({{"success", false},
                         {"message", "This system is a virtual machine (detected: " +
                                         text.substr(virtual_prefix.size()) + ")"}});
    } else if (text.starts_with(physical_prefix)) {
        // Success here means the computer is a physical one.
        events.complete({{"success", true},
                         {"message", "This system is a physical machine (detected: " +
                                         text.substr(physical_prefix.size()) + ")"}});
    } else {
        // Any other output, including an empty one, counts as undetermined and completes with
        // success false.
        events.complete({{"success", false}, {"message", "Could not determine virtualization status."}});
    }
    return {};
}

}  // namespace tessnode::wsl
