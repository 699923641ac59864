#include "wsl/wslconfig.hpp"

#include <iterator>
#include <string_view>

#include "logger.hpp"
#include "platform/host/host.hpp"
#include "wsl/process.hpp"
#include "wsl/text.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::wsl {
namespace {

// Lines of the script; PowerShell takes the whole text as one -Command argument.
constexpr const char* kScriptBody[] = {
    "$ErrorActionPreference = 'Stop'",
    // A new file holds the section and both lines.
    "if (-not (Test-Path -LiteralPath $path)) {",
    "    Set-Content -LiteralPath $path -Value @('[wsl2]', $memoryLine, $diskLine)",
    "    exit 0",
    "}",
    "$lines = New-Object System.Collections.Generic.List[string]",
    "foreach ($line in @(Get-Content -LiteralPath $path)) { $lines.Add([string]$line) }",
    // -match and -replace ignore letter case.
    "$header = -1",
    "for ($i = 0; $i -lt $lines.Count; $i++) { if ($lines[$i] -match '^\\[wsl2\\]') { $header = $i; break } }",
    // No [wsl2] section: append one after an empty line.
    "if ($header -lt 0) {",
    "    $lines.AddRange([string[]]@('', '[wsl2]', $memoryLine, $diskLine))",
    "    Set-Content -LiteralPath $path -Value $lines",
    "    exit 0",
    "}",
    // Memory: replace every memory= up to its line's end, else insert right after the header.
    "if (@($lines | Where-Object { $_ -match 'memory=' }).Count -gt 0) {",
    "    for ($i = 0; $i -lt $lines.Count; $i++) { $lines[$i] = $lines[$i] -replace 'memory=.*', $memoryLine }",
    "} else {",
    "    $lines.Insert($header + 1, $memoryLine)",
    "}",
    "$setDisk = $true",
};

constexpr const char* kKeepLarger[] = {
    // Keep a larger size than asked for: the first defaultVhdSize=<n>TB decides.
    "foreach ($line in $lines) {",
    "    if ($line -match 'defaultVhdSize=(\\d+)TB') { if ([double]$Matches[1] -gt $terabytes) { $setDisk = $false }; break }",
    "}",
};

constexpr const char* kScriptEnd[] = {
    // Disk: replace every defaultVhdSize= up to its line's end, else insert right after the header.
    "if ($setDisk) {",
    "    if (@($lines | Where-Object { $_ -match 'defaultVhdSize=' }).Count -gt 0) {",
    "        for ($i = 0; $i -lt $lines.Count; $i++) { $lines[$i] = $lines[$i] -replace 'defaultVhdSize=.*', $diskLine }",
    "    } else {",
    "        $lines.Insert($header + 1, $diskLine)",
    "    }",
    "}",
    // Set-Content writes CR LF line ends in PowerShell's default encoding.
    "Set-Content -LiteralPath $path -Value $lines",
};

}  // namespace

std::uint32_t disk_terabytes(std::uint32_t d) {
    if (d == 0) return 0;
    if (d <= 1000) return 1;
    // Rounded up without (d + 999) overflowing for the largest sizes.
    return d / 1000u + (d % 1000u != 0 ? 1u : 0u);
}

std::string wslconfig_script(const std::string& folder, std::uint32_t memory_gb, std::uint32_t terabytes,
                             bool keep_larger) {
    std::string s;
    auto add = [&](const std::string& line) {
        s += line;
        s += '\n';
    };
    add("$path = " + powershell_single_quoted(folder + "\\.wslconfig"));
    add("$memoryLine = 'memory=" + std::to_string(memory_gb) + "GB'");
    // No disk size (the dashboard's memory change): the disk line is left as it is, or left out.
    // "defaultVhdSize=0TB" would replace the user's own size with one WSL cannot use.
    const bool disk = terabytes > 0;
    if (disk) {
        add("$diskLine = 'defaultVhdSize=" + std::to_string(terabytes) + "TB'");
        add("$terabytes = " + std::to_string(terabytes));
    }
    constexpr std::string_view kDiskItem = ", $diskLine)";
    for (std::string line : kScriptBody) {
        if (const auto at = line.find(kDiskItem); !disk && at != std::string::npos) line.replace(at, kDiskItem.size(), ")");
        add(line);
    }
    if (disk) {
        if (keep_larger) {
            for (const char* line : kKeepLarger) add(line);
        }
        for (const char* line : kScriptEnd) add(line);
    } else {
        add(kScriptEnd[std::size(kScriptEnd) - 1]);  // the write
    }
    return s;
}

CommandResult write_wslconfig_resources(std::uint32_t memory_gb, std::uint32_t disk_gb) {
    const std::string folder = host::current_host().environment_variable("USERPROFILE").value_or("C:\\Users\\");
    const std::uint32_t t = disk_terabytes(disk_gb);
    const bool keep_larger = disk_gb <= 1000;
    const std::string sizes = std::to_string(memory_gb) + "GB and disk to " + std::to_string(disk_gb) + "GB";
    auto run = run_captured("powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                           wslconfig_script(folder, memory_gb, t, keep_larger)},
                            time_limit(TimeLimit::PowerShell));
    if (!run.ok()) {
        std::string message =
            failure_message(run.error(), "Error configuring WSL memory to " + sizes + " - ", kPowerShellDidNotAnswer);
        log_error(LogCategory::installation, message);
        return CommandResult::failure(std::move(message));
    }
    if (run->exit_code != 0) {
        std::string message = "Failed to configure WSL memory to " + sizes + " - Exit code: " +
                              std::to_string(run->exit_code) + ", Stderr: " + decode_process_output(run->stderr_bytes);
        log_error(LogCategory::installation, message);
        return CommandResult::failure(std::move(message), run->exit_code);
    }
    std::string message =
        keep_larger ? "Successfully configured WSL memory to " + std::to_string(memory_gb) + "GB (disk: " +
                          std::to_string(disk_gb) + "GB, defaultVhdSize kept at max(existing, " + std::to_string(t) +
                          "TB))"
                    : "Successfully configured WSL memory to " + std::to_string(memory_gb) + "GB and defaultVhdSize to " +
                          std::to_string(t) + "TB";
    log_info(LogCategory::installation, message);
    return CommandResult::ok(std::move(message));
}

}  // namespace tessnode::wsl
