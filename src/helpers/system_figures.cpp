/*
 * Reads RAM and volume figures from the current host and writes them as JSON text in a successful
 * CommandResult, or returns a failure with code -1 when the host gives nothing.
 * list_fixed_drives_space walks the drive mask, calls read_disk_space_for_path for each fixed
 * drive and parses its answer back as JSON. The per-drive figures are therefore the same rounded
 * values the single-path query gives.
 */
#include "helpers/system_figures.hpp"

#include <nlohmann/json.hpp>

#include "helpers/numbers.hpp"
#include "platform/host/host.hpp"

namespace tessnode::helpers {
namespace {

constexpr double kGiB = 1073741824.0;

}  // namespace

wsl::CommandResult read_total_ram() {
    const auto bytes = host::current_host().total_physical_memory();
    if (!bytes) return wsl::CommandResult::failure("Failed to get system RAM information", -1);
    // The shift floors to whole GiB: 17,179,869,183 bytes give 15, one byte more gives 16.
    return wsl::CommandResult::ok("{\"total_ram_gb\": " + std::to_string(*bytes >> 30) + "}");
}

wsl::CommandResult read_disk_space_for_path(const std::string& path) {
    // A NUL cannot be handed to the system call; it cannot name a volume either.
    const auto space = path.find('\0') == std::string::npos ? host::current_host().volume_space(path)
                                                             : std::nullopt;
    if (!space) return wsl::CommandResult::failure("Failed to get disk space information", -1);
    const auto f = space->free_bytes_available;
    const auto t = space->total_bytes;
    // GiB figures round to two decimals, e.g. 500,107,862,016 free bytes give 465.76; the byte
    // counts stay exact.
    return wsl::CommandResult::ok(
        "{\"free_gb\": " + fixed_two_decimals(static_cast<double>(f) / kGiB) +
        ", \"total_gb\": " + fixed_two_decimals(static_cast<double>(t) / kGiB) +
        ", \"free_bytes\": " + std::to_string(f) + ", \"total_bytes\": " + std::to_string(t) + "}");
}

wsl::CommandResult list_fixed_drives_space(double min_disk_gb) {
    host::Host& h = host::current_host();
    const std::uint32_t mask = h.logical_drives();
    std::string out = "[";
    bool first = true;
    // Bit 0 is A: and bit 25 is Z:, so a mask of 0b1100 visits C: and D:.
    for (int bit = 0; bit < 26; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        const char letter = static_cast<char>('A' + bit);
        const std::string root = std::string(1, letter) + ":\\";
        if (h.drive_type(root) != host::DriveType::Fixed) continue;
        const wsl::CommandResult report = read_disk_space_for_path(root);
        // A drive whose figures cannot be read or parsed is left out silently; with none left the
        // answer is "[]".
        if (!report.success) continue;
        const auto parsed = nlohmann::json::parse(report.message, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) continue;
        const auto free_it = parsed.find("free_gb");
        const auto total_it = parsed.find("total_gb");
        if (free_it == parsed.end() || total_it == parsed.end() || !free_it->is_number() ||
            !total_it->is_number()) {
            continue;
        }
        const double free_gb = free_it->get<double>();
        const double total_gb = total_it->get<double>();
        // Keys in ascending order: drive, free_gb, meets_requirements, path, total_gb.
        if (!first) out += ',';
        first = false;
        out += "{\"drive\":";
        wsl::append_json_string(out, std::string(1, letter));
        out += ",\"free_gb\":" + shortest_json_number(free_gb);
        out += ",\"meets_requirements\":";
        // The test uses the already rounded free_gb, so 19.996 GiB free, written as 20.00, meets a
        // 20 GB minimum.
        out += free_gb >= min_disk_gb ? "true" : "false";
        out += ",\"path\":";
        wsl::append_json_string(out, root);
        out += ",\"total_gb\":" + shortest_json_number(total_gb) + "}";
    }
    out += ']';
    return wsl::CommandResult::ok(std::move(out));
}

}  // namespace tessnode::helpers
