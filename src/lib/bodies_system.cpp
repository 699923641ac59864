// Bodies of the RAM and disk figures and of the page's own log line.
#include "helpers/numbers.hpp"
#include "helpers/system_figures.hpp"
#include "lib/body_styles.hpp"
#include "lib/command_bodies.hpp"

namespace tessnode::lib::commands {

CommandResult get_disk_space_for_path(std::string drive_path) {
    return run_style_a(
        LogCategory::general, "Getting disk space information for path: " + drive_path,
        [&] { return helpers::read_disk_space_for_path(drive_path); },
        [&](auto ms) { return "Disk space check for " + drive_path + " completed in " + ms_text(ms) + "ms - Success: true"; },
        [&](auto ms, const std::string& m) { return "Disk space check for " + drive_path + " failed in " + ms_text(ms) + "ms: " + m; });
}

CommandResult get_all_drives_space(double min_disk_gb) {
    // The minimum is written with shortest_decimal, so 20.0 shows as "20GB" and 0.5 as "0.5GB".
    return run_style_a(
        LogCategory::general,
        "Getting space information for all drives (min requirement: " + helpers::shortest_decimal(min_disk_gb) + "GB)",
        [&] { return helpers::list_fixed_drives_space(min_disk_gb); },
        [](auto ms) { return "All drives space check completed in " + ms_text(ms) + "ms - Success: true"; },
        [](auto ms, const std::string& m) { return "All drives space check failed in " + ms_text(ms) + "ms: " + m; });
}

CommandResult get_system_ram_gb() {
    // Unlike the two commands above, its completion line carries no "Success: true".
    return run_style_a(
        LogCategory::general, "Getting system RAM information", [] { return helpers::read_total_ram(); },
        [](auto ms) { return "System RAM query completed in " + ms_text(ms) + "ms"; },
        [](auto ms, const std::string& m) { return "System RAM query failed in " + ms_text(ms) + "ms: " + m; });
}

// An exact, case-sensitive match on two names; any other category, an empty one included, is
// logged under general.
void log_frontend_message(std::string category, std::string message) {
    LogCategory target = LogCategory::general;
    if (category == "installation") {
        target = LogCategory::installation;
    } else if (category == "wsl") {
        target = LogCategory::wsl;
    }
    log_info(target, "[FRONTEND] " + message);
}

}  // namespace tessnode::lib::commands
