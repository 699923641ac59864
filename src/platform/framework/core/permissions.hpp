#pragma once
// The page's permission set: which framework and plug-in commands a window may call, and with
// which arguments (the scopes). The program's own commands never pass through here.

#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/core/config.hpp"

namespace tessnode::framework {

// '*' matches any run of characters (also none); every other character stands for itself, so a
// query's '?' is literal.
bool glob_match(std::string_view pattern, std::string_view text);

// What "$APPLOCALDATA" and "$APPLOG" stand for in path scopes.
struct ScopeVariables {
    std::string app_local_data;
    std::string app_log;
};

// An absolute path with "." and ".." resolved lexically, in the platform's separators and without
// trailing ones; empty when `path` is not absolute.
std::string normalize_absolute_path(std::string_view path);

class PermissionSet {
public:
    PermissionSet() = default;
    explicit PermissionSet(std::vector<Capability> capabilities);

    // Whether `command` ("plugin:group|name") may be called from the window `label`.
    bool allows(std::string_view label, std::string_view command) const;

    // Scopes of the capabilities that apply to the window.
    const ShellScopeEntry* shell_entry(std::string_view label, std::string_view command,
                                       std::string_view name) const;
    bool path_allowed(std::string_view label, std::string_view path, const ScopeVariables& vars) const;
    bool url_allowed(std::string_view label, std::string_view url) const;

private:
    std::vector<const Capability*> for_window(std::string_view label) const;
    std::vector<Capability> capabilities_;
};

// The opener's default address scope, used for links that leave the page.
bool default_url_scope(std::string_view url);

}  // namespace tessnode::framework
