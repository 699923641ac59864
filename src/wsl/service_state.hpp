#pragma once
// The state of the node's systemd service `tnd` in one instance, asked of systemd through wsl.exe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wsl/records.hpp"

namespace tessnode::wsl {

// 0 running, 2 installed and on its way up (loaded, activating, its last run not failed), 3
// installed but not running, 1 failed, 4 not recognised, 404 instance or service not found, 408
// WSL did not answer (the list or a query hit its time limit), any other value the exit code of the
// fallback status query. systemctl documents exit code 2 of a status query as unused, and a Linux
// exit code never reaches 408, so the fallback gives neither.
using TndServiceState = std::int32_t;
inline constexpr TndServiceState kStateNoAnswer = 408;

// `instances` is the list the caller has just fetched; without one it is fetched here. An instance
// that was not running before is stopped again afterwards for states of 4 and more, but for 408:
// after WSL did not answer nothing more is asked of it in that call.
TndServiceState query_tnd_service_state(const std::string& instance_name,
                                        const std::vector<WslInstance>* instances = nullptr);

// A strict signed 32-bit decimal: an optional sign and at least one digit, nothing else.
std::optional<std::int32_t> parse_int32(std::string_view text);

}  // namespace tessnode::wsl
