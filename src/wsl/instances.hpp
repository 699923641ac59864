#pragma once
// The WSL instance list, parsed from `wsl --list --verbose` (or `--list --all` when that prints no
// table), and the next free name for a node instance.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/outcome.hpp"
#include "wsl/records.hpp"

namespace tessnode::wsl {

inline constexpr std::string_view kInstanceBaseName = "tessnode";

// The rows, possibly none (also when wsl.exe cannot be started). It fails only when WSL did not
// answer within its limit (wsl_did_not_answer): nothing is known then of which instances exist, and
// nothing more has been asked of WSL.
host::Outcome<std::vector<WslInstance>> list_wsl_instances();
// "tessnode", then tessnode1 .. tessnode100; tessnode101 when all are taken. Fails as the list does:
// a list that did not answer offers no name, which might be taken.
host::Outcome<std::string> next_free_instance_name();

// One line of the verbose table ("* Ubuntu   Running   2"), or nullopt when it is no row.
std::optional<WslInstance> parse_verbose_row(std::string_view line);
// One line of the plain listing ("Ubuntu (Default)"), or nullopt for an empty line.
std::optional<WslInstance> parse_plain_row(std::string_view line);

}  // namespace tessnode::wsl
