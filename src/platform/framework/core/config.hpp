#pragma once
// The application's built-in configuration: identity, windows and the page's permission set. Parsed
// once at start from the JSON texts compiled into the program; read-only afterwards.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/outcome.hpp"

namespace tessnode::framework {

struct WindowConfig {
    std::string label;
    std::string url = "index.html";  // start document of the embedded assets
    std::string title;
    int width = 800;   // logical pixels
    int height = 600;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool drag_drop = true;  // file drops reach the page as events
    bool center = false;
};

// One entry of a shell scope: the page names `name`, the program run is `cmd`.
struct ShellScopeEntry {
    std::string name;
    std::string cmd;
    bool any_args = false;
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;                   // window labels (patterns with '*')
    std::set<std::string, std::less<>> commands;        // "plugin:group|command"
    std::vector<ShellScopeEntry> shell_execute;
    std::vector<ShellScopeEntry> shell_spawn;
    std::vector<std::string> open_paths;                // "$APPLOG/", ...
    std::vector<std::string> open_urls;                 // "https://*", ...
};

struct AppConfig {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::string package_name;
    std::string company_name;
    std::vector<WindowConfig> windows;
    std::vector<Capability> capabilities;
    std::optional<std::string> csp;

    const WindowConfig* window(std::string_view label) const;
};

// Reads the application file and any number of capability files; a text that is not what we
// expect is an error naming what is wrong.
host::Outcome<AppConfig> parse_app_config(std::string_view app_json,
                                          const std::vector<std::string_view>& capability_jsons);

}  // namespace tessnode::framework
