#pragma once
// WSL's memory limit and default disk size in the user's .wslconfig ([wsl2] memory=, defaultVhdSize=).

#include <cstdint>
#include <string>

#include "wsl/records.hpp"

namespace tessnode::wsl {

CommandResult write_wslconfig_resources(std::uint32_t memory_gb, std::uint32_t disk_gb);

// Whole decimal terabytes, rounded up: 0 for 0, 1 for 1..1000, 2 for 1001..2000.
std::uint32_t disk_terabytes(std::uint32_t disk_gb);

// The PowerShell script that edits `<folder>\.wslconfig`. With `keep_larger`, an existing
// defaultVhdSize above `terabytes` stays as it is.
std::string wslconfig_script(const std::string& folder, std::uint32_t memory_gb, std::uint32_t terabytes,
                             bool keep_larger);

}  // namespace tessnode::wsl
