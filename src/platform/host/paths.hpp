#pragma once
// UTF-8 texts and std::filesystem paths, the same on every platform (on Windows a path built from a
// narrow string would otherwise go through the ANSI code page).

#include <filesystem>
#include <string>
#include <string_view>

namespace tessnode::host {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);
// `base` and `name` joined with the platform's separator.
std::string join_path(std::string_view base, std::string_view name);

}  // namespace tessnode::host
