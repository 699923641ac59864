#pragma once
// RAM and disk figures for the requirements check and the disk-size dialog, answered as JSON text
// inside a CommandResult's message.

#include <string>

#include "wsl/records.hpp"

namespace tessnode::helpers {

// {"total_ram_gb": N} with whole GiB (bytes >> 30).
wsl::CommandResult read_total_ram();
// {"free_gb": F, "total_gb": T, "free_bytes": f, "total_bytes": t} for the volume holding `path`.
wsl::CommandResult read_disk_space_for_path(const std::string& path);
// The fixed drives A: to Z: with their figures and whether each has at least `min_disk_gb` free.
wsl::CommandResult list_fixed_drives_space(double min_disk_gb);

}  // namespace tessnode::helpers
