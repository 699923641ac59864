/*
 * Decides what a window's page may do. PermissionSet keeps the configured capabilities and, for a
 * window label, picks those whose window patterns match it. Commands are then looked up by exact
 * name, shell entries by their given name and URLs by '*' patterns. File paths are compared whole,
 * after both the requested path and each allowed entry are normalised to one absolute form.
 * default_url_scope is a fixed list of URL patterns.
 */
#include "platform/framework/core/permissions.hpp"

#include <filesystem>
#include <optional>

#include "platform/host/paths.hpp"

namespace tessnode::framework {

// '*' matches any run of characters, including an empty one; every other character must match
// exactly, and there is no escaping.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy matcher with one back-tracking point: enough for '*' only.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // After a mismatch, the last star takes one more character and matching resumes just
            // after it. Example: "a*c" against "abxc" retries at b, then x, then matches c.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

// The platform's own form: the opener hands these paths to the system.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string lexically_absolute(const std::string& path) {
    const std::filesystem::path p = host::path_from_utf8(path);
    // An empty or relative path gives the empty text, which every caller treats as not allowed.
    // lexically_normal resolves "." and ".." without touching the disk, so "/a/b/../c" becomes
    // "/a/c".
    if (path.empty() || !p.is_absolute()) return {};
    return host::path_to_utf8(p.lexically_normal());
}

#ifdef _WIN32
// "\\server\share\rest" (backslashes only). mingw's std::filesystem sees no root in it, so the
// server and the share are split off here: together they are the root, which ".." does not climb
// above (as Windows resolves such paths). Device and verbatim paths ("\\.\", "\\?\") are not taken.
std::string unc_absolute(const std::string& path) {
    // Example: for \\srv\share\x\..\y the server is "srv", the share ends at the next backslash,
    // and the rest normalises to \y, giving \\srv\share\y.
    const std::size_t server_end = path.find(kSeparator, 2);
    if (server_end == std::string::npos) return {};
    const std::string_view server = std::string_view(path).substr(2, server_end - 2);
    if (server.empty() || server == "." || server == "?") return {};
    std::size_t share_end = path.find(kSeparator, server_end + 1);
    if (share_end == std::string::npos) share_end = path.size();
    // An empty share, with two separators in a row after the server, is refused.
    if (share_end == server_end + 1) return {};
    // One leading separator, so that the rest cannot read as a root of its own.
    const std::size_t rest = path.find_first_not_of(kSeparator, share_end);
    const std::string tail = rest == std::string::npos ? "\\" : "\\" + path.substr(rest);
    return path.substr(0, share_end) + host::path_to_utf8(host::path_from_utf8(tail).lexically_normal());
}
#endif

}  // namespace

std::string normalize_absolute_path(std::string_view path) {
    std::string out(path);
#ifdef _WIN32
    for (char& c : out) {
        // Forward slashes are turned into backslashes first, so both spellings compare alike.
        if (c == '/') c = kSeparator;
    }
    out = out.starts_with("\\\\") ? unc_absolute(out) : lexically_absolute(out);
#else
    out = lexically_absolute(out);
#endif
    while (out.size() > 1 && out.back() == kSeparator && !(out.size() == 3 && out[1] == ':')) out.pop_back();
    return out;
}

namespace {

std::string expand(std::string_view entry, const ScopeVariables& vars) {
    const auto replace = [&](std::string_view var, const std::string& value) -> std::optional<std::string> {
        // A variable counts only as the whole first component. "$APPLOG" and "$APPLOG/x" expand.
        // "$APPLOGS/x" stays as written and then fails as a relative path.
        if (!entry.starts_with(var)) return std::nullopt;
        const std::string_view rest = entry.substr(var.size());
        if (!rest.empty() && rest.front() != '/') return std::nullopt;
        if (value.empty()) return std::string();  // an unknown folder matches nothing
        return value + std::string(rest);
    };
    if (auto v = replace("$APPLOCALDATA", vars.app_local_data)) return *v;
    if (auto v = replace("$APPLOG", vars.app_log)) return *v;
    return std::string(entry);
}

bool same_path(const std::string& a, const std::string& b) {
#ifdef _WIN32
    // The comparison folds ASCII letters only; all other characters must be identical.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
#else
    return a == b;
#endif
}

}  // namespace

PermissionSet::PermissionSet(std::vector<Capability> capabilities)
    : capabilities_(std::move(capabilities)) {}

// A capability is listed once, even when several of its patterns match the label.
std::vector<const Capability*> PermissionSet::for_window(std::string_view label) const {
    std::vector<const Capability*> out;
    for (const Capability& c : capabilities_) {
        for (const std::string& pattern : c.windows) {
            if (glob_match(pattern, label)) {
                out.push_back(&c);
                break;
            }
        }
    }
    return out;
}

bool PermissionSet::allows(std::string_view label, std::string_view command) const {
    for (const Capability* c : for_window(label)) {
        // The command must be listed exactly; no patterns apply here.
        if (c->commands.find(command) != c->commands.end()) return true;
    }
    return false;
}

const ShellScopeEntry* PermissionSet::shell_entry(std::string_view label, std::string_view command,
                                                  std::string_view name) const {
    for (const Capability* c : for_window(label)) {
        // Every command other than plugin:shell|execute is looked up in the spawn list.
        const auto& entries = command == "plugin:shell|execute" ? c->shell_execute : c->shell_spawn;
        for (const ShellScopeEntry& e : entries) {
            // The first entry with this name wins, in capability order.
            if (e.name == name) return &e;
        }
    }
    return nullptr;
}

bool PermissionSet::path_allowed(std::string_view label, std::string_view path,
                                 const ScopeVariables& vars) const {
    // Only whole paths match: an entry "$APPLOG/" permits that folder itself, not the files inside
    // it.
    const std::string wanted = normalize_absolute_path(path);
    if (wanted.empty()) return false;
    for (const Capability* c : for_window(label)) {
        for (const std::string& entry : c->open_paths) {
            // Each entry is expanded and normalised on every call. One that stays relative, or
            // whose variable is empty, becomes empty and is skipped.
            const std::string allowed = normalize_absolute_path(expand(entry, vars));
            if (!allowed.empty() && same_path(allowed, wanted)) return true;
        }
    }
    return false;
}

bool PermissionSet::url_allowed(std::string_view label, std::string_view url) const {
    for (const Capability* c : for_window(label)) {
        for (const std::string& pattern : c->open_urls) {
            // URLs are matched as raw text, with no parsing or normalising.
            if (glob_match(pattern, url)) return true;
        }
    }
    return false;
}

bool default_url_scope(std::string_view url) {
    for (std::string_view p : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        if (glob_match(p, url)) return true;
    }
    return false;
}

}  // namespace tessnode::framework
