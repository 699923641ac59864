#pragma once
// The WSL instance list, parsed from `wsl --list --verbose` (or `--list --all` when that prints no
// table), and the next free name for a node instance.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wsl/records.hpp"

namespace tessnode::wsl {

inline constexpr std::string_view kInstanceBaseName = "tessnode";

std::vector<WslInstance> list_wsl_instances();
// "tessnode", then tessnode1 .. tessnode100; tessnode101 when all are taken.
std::string next_free_instance_name();

// One line of the verbose table ("* Ubuntu   Running   2"), or nullopt when it is no row.
std::optional<WslInstance> parse_verbose_row(std::string_view line);
// One line of the plain listing ("Ubuntu (Default)"), or nullopt for an empty line.
std::optional<WslInstance> parse_plain_row(std::string_view line);

}  // namespace tessnode::wsl
