/*
 * Parses the application's JSON configuration and its capability files into an AppConfig. The
 * helpers throw ConfigError for a missing or mistyped required field, and nlohmann throws its own
 * exceptions for bad JSON or a mistyped optional field. parse_app_config catches both and turns
 * the first failure into a SystemError with the message text, so no partial config is returned.
 */
#include "platform/framework/core/config.hpp"

#include <nlohmann/json.hpp>

namespace tessnode::framework {
namespace {

using nlohmann::json;

struct ConfigError {
    std::string text;
};

const json& member(const json& object, const char* key) {
    // A missing key and a non-object parent give the same error, e.g. missing "label".
    if (!object.is_object() || !object.contains(key)) throw ConfigError{std::string("missing \"") + key + "\""};
    return object.at(key);
}

std::string text_member(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_string()) throw ConfigError{std::string("\"") + key + "\" is not a string"};
    return v.get<std::string>();
}

template <class T>
T optional_member(const json& object, const char* key, T fallback) {
    // A key set to null keeps the fallback. A value of the wrong type throws from get and ends up
    // as the library's message.
    if (!object.contains(key) || object.at(key).is_null()) return fallback;
    return object.at(key).get<T>();
}

WindowConfig parse_window(const json& w) {
    WindowConfig c;
    c.label = text_member(w, "label");
    c.url = optional_member<std::string>(w, "url", c.url);
    c.title = optional_member<std::string>(w, "title", c.title);
    c.width = optional_member<int>(w, "width", c.width);
    c.height = optional_member<int>(w, "height", c.height);
    c.resizable = optional_member<bool>(w, "resizable", c.resizable);
    c.visible = optional_member<bool>(w, "visible", c.visible);
    c.focus = optional_member<bool>(w, "focus", c.focus);
    c.decorations = optional_member<bool>(w, "decorations", c.decorations);
    c.maximizable = optional_member<bool>(w, "maximizable", c.maximizable);
    c.minimizable = optional_member<bool>(w, "minimizable", c.minimizable);
    c.closable = optional_member<bool>(w, "closable", c.closable);
    c.drag_drop = optional_member<bool>(w, "dragDropEnabled", c.drag_drop);
    c.center = optional_member<bool>(w, "center", c.center);
    // Checked after the optional fields, so an omitted size fails only when the WindowConfig
    // default is not positive.
    if (c.width <= 0 || c.height <= 0) throw ConfigError{"window " + c.label + " has no size"};
    return c;
}

std::vector<ShellScopeEntry> parse_shell_scope(const json& scopes, const char* key) {
    std::vector<ShellScopeEntry> out;
    if (!scopes.contains(key)) return out;
    for (const json& e : scopes.at(key)) {
        ShellScopeEntry entry{text_member(e, "name"), text_member(e, "cmd"), false};
        const json& args = member(e, "args");
        // Only a boolean is stored, as any_args. An argument list or pattern here rejects the
        // whole configuration.
        if (!args.is_boolean()) throw ConfigError{"shell scope " + entry.name + ": only \"args\": true|false is supported"};
        entry.any_args = args.get<bool>();
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<std::string> parse_texts(const json& scopes, const char* key, const char* field) {
    std::vector<std::string> out;
    if (!scopes.contains(key)) return out;
    for (const json& e : scopes.at(key)) out.push_back(text_member(e, field));
    return out;
}

Capability parse_capability(const json& c) {
    Capability cap;
    cap.identifier = text_member(c, "identifier");
    for (const json& w : member(c, "windows")) cap.windows.push_back(w.get<std::string>());
    for (const auto& [group, names] : member(c, "commands").items()) {
        // Each group's names become full command names: {"fs": ["read"]} gives "plugin:fs|read",
        // the "plugin:group|command" form that plug-in commands are called by.
        for (const json& n : names) cap.commands.insert("plugin:" + group + "|" + n.get<std::string>());
    }
    // Scopes are optional, and an absent block yields empty lists. Its keys are full
    // "group|command" names such as "shell|execute".
    const json scopes = c.contains("scopes") ? c.at("scopes") : json::object();
    cap.shell_execute = parse_shell_scope(scopes, "shell|execute");
    cap.shell_spawn = parse_shell_scope(scopes, "shell|spawn");
    cap.open_paths = parse_texts(scopes, "opener|open_path", "path");
    cap.open_urls = parse_texts(scopes, "opener|open_url", "url");
    return cap;
}

}  // namespace

const WindowConfig* AppConfig::window(std::string_view label) const {
    // This is a linear search, so with duplicate labels the first window listed wins.
    for (const WindowConfig& w : windows) {
        if (w.label == label) return &w;
    }
    return nullptr;
}

host::Outcome<AppConfig> parse_app_config(std::string_view app_json,
                                          const std::vector<std::string_view>& capability_jsons) {
    try {
        const json app = json::parse(app_json);
        AppConfig config;
        config.identifier = text_member(app, "identifier");
        config.product_name = text_member(app, "productName");
        config.version = text_member(app, "version");
        config.package_name = optional_member<std::string>(app, "packageName", "");
        config.company_name = optional_member<std::string>(app, "companyName", "");
        for (const json& w : member(app, "windows")) config.windows.push_back(parse_window(w));
        if (app.contains("security")) {
            // csp is taken only when it is a string. A missing or null one leaves config.csp as it
            // was.
            const json& csp = app.at("security").value("csp", json());
            if (csp.is_string()) config.csp = csp.get<std::string>();
        }
        // Capabilities are kept in the order given, and one bad file fails the whole parse.
        for (std::string_view text : capability_jsons) {
            config.capabilities.push_back(parse_capability(json::parse(text)));
        }
        return config;
    } catch (const ConfigError& e) {
        return host::SystemError{e.text};
    } catch (const std::exception& e) {
        return host::SystemError{e.what()};
    }
}

}  // namespace tessnode::framework
