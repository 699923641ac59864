/*
 * Moves UTF-8 bytes into and out of std::u8string, so paths never go through the locale's
 * encoding.
 */
#include "platform/host/paths.hpp"

namespace tessnode::host {

std::filesystem::path path_from_utf8(std::string_view text) {
    std::u8string u8(text.begin(), text.end());
    return std::filesystem::path(u8);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string join_path(std::string_view base, std::string_view name) {
    // An absolute name replaces base entirely, as std::filesystem's operator/ does.
    return path_to_utf8(path_from_utf8(base) / path_from_utf8(name));
}

}  // namespace tessnode::host
