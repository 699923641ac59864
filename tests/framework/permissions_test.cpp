#include <gtest/gtest.h>

#include "platform/framework/core/config.hpp"
#include "platform/framework/core/permissions.hpp"
#include "shipped_config.hpp"

namespace tessnode::framework {
namespace {

using testing::shipped_config;

TEST(GlobMatch, StarIsTheOnlyWildcard) {
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"https://*", "https://example.org/a?b=c", true},
        {"https://*", "http://example.org/", false},
        {"http://*", "http://", true},
        {"mailto:*", "mailto:someone@example.org", true},
        {"https://h/hostings?type=nodes", "https://h/hostings?type=nodes", true},
        {"https://h/hostings?type=nodes", "https://h/hostingsXtype=nodes", false},  // '?' is literal
        {"https://h/hostings?type=nodes", "https://h/hostings?type=nodes&x=1", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*", "", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    }
}

TEST(ShippedConfig, IdentityWindowAndNoContentSecurityPolicy) {
    const AppConfig config = shipped_config();
    EXPECT_EQ(config.identifier, "com.tessary.node-desktop");
    EXPECT_EQ(config.product_name, "Tessary Node Manager");
    EXPECT_EQ(config.version, "0.1.0");
    EXPECT_EQ(config.package_name, "tessnode-desktop");
    EXPECT_EQ(config.company_name, "tessary");
    EXPECT_FALSE(config.csp.has_value());
    ASSERT_EQ(config.windows.size(), 1u);
    const WindowConfig& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Tessary Node Manager");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.width, 600);
    EXPECT_EQ(main.height, 720);
    EXPECT_FALSE(main.resizable);
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.drag_drop);
    ASSERT_EQ(config.capabilities.size(), 1u);
    EXPECT_EQ(config.capabilities[0].commands.size(), 101u);
}

TEST(PermissionSet, AllowsTheListedCommandsOfWindowMainOnly) {
    const PermissionSet set(shipped_config().capabilities);
    const struct {
        const char* window;
        const char* command;
        bool allowed;
    } cases[] = {
        {"main", "plugin:dialog|open", true},
        {"main", "plugin:opener|open_url", true},
        {"main", "plugin:path|resolve_directory", true},
        {"main", "plugin:autostart|is_enabled", true},
        {"main", "plugin:app|version", true},
        {"main", "plugin:event|listen", true},
        {"main", "plugin:window|is_visible", true},
        {"main", "plugin:webview|webview_size", true},
        {"main", "plugin:window|set_size", false},
        {"main", "plugin:window|hide", false},
        {"main", "plugin:window|close", false},
        {"main", "plugin:shell|kill", false},
        {"main", "plugin:shell|stdin_write", false},
        {"main", "plugin:log|log", false},
        {"main", "plugin:dialog|Open", false},
        {"main", "plugin:dialog|open ", false},
        {"other", "plugin:dialog|open", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set.allows(c.window, c.command), c.allowed) << c.window << " " << c.command;
    }
}

TEST(PermissionSet, ShellScopesNameTheProgramThatRuns) {
    const PermissionSet set(shipped_config().capabilities);
    const ShellScopeEntry* execute_ps = set.shell_entry("main", "plugin:shell|execute", "powershell");
    ASSERT_NE(execute_ps, nullptr);
    EXPECT_EQ(execute_ps->cmd, "powershell");
    EXPECT_TRUE(execute_ps->any_args);
    EXPECT_EQ(set.shell_entry("main", "plugin:shell|execute", "wsl"), nullptr);
    const ShellScopeEntry* spawn_wsl = set.shell_entry("main", "plugin:shell|spawn", "wsl");
    ASSERT_NE(spawn_wsl, nullptr);
    EXPECT_EQ(spawn_wsl->cmd, "wsl");
    EXPECT_NE(set.shell_entry("main", "plugin:shell|spawn", "powershell"), nullptr);
    EXPECT_EQ(set.shell_entry("main", "plugin:shell|spawn", "bash"), nullptr);
    EXPECT_EQ(set.shell_entry("other", "plugin:shell|spawn", "wsl"), nullptr);
}

TEST(PermissionSet, OpenPathOnlyTheTwoFolders) {
    const PermissionSet set(shipped_config().capabilities);
    const ScopeVariables vars{"/home/u/.local/share/com.tessary.node-desktop",
                              "/home/u/.local/share/com.tessary.node-desktop/logs"};
    const struct {
        const char* path;
        bool allowed;
    } cases[] = {
        {"/home/u/.local/share/com.tessary.node-desktop", true},
        {"/home/u/.local/share/com.tessary.node-desktop/", true},
        {"/home/u/.local/share/com.tessary.node-desktop/logs", true},
        {"/home/u/.local/share/com.tessary.node-desktop/logs/", true},
        {"/home/u/.local/share/com.tessary.node-desktop/logs/../logs", true},
        {"/home/u/.local/share/com.tessary.node-desktop/logs/app.general.log.log", false},
        {"/home/u/.local/share/com.tessary.node-desktop/wsl", false},
        {"/home/u/.local/share/com.tessary.node-desktop/logs/../../..", false},
        {"/home/u/.local/share", false},
        {"/etc", false},
        {"logs", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set.path_allowed("main", c.path, vars), c.allowed) << c.path;
    }
    // An unknown folder opens nothing, not the file system root.
    EXPECT_FALSE(set.path_allowed("main", "/", ScopeVariables{}));
    EXPECT_FALSE(set.path_allowed("main", "/logs", ScopeVariables{}));
}

TEST(PermissionSet, OpenUrlDefaultScopeDashboardAndNodeInterface) {
    const PermissionSet set(shipped_config().capabilities);
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://app.tessary.net/hostings?type=nodes", true},
        {"http://localhost:18888/", true},
        {"https://example.org/", true},
        {"mailto:help@example.org", true},
        {"tel:+491234", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
        {"app://localhost/index.html", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set.url_allowed("main", c.url), c.allowed) << c.url;
    }
    EXPECT_FALSE(set.url_allowed("other", "https://example.org/"));
}

TEST(AppConfigParse, NamesWhatIsWrong) {
    const struct {
        const char* app;
        const char* needle;
    } cases[] = {
        {"{", "parse"},
        {R"({"productName":"x","version":"1","windows":[]})", "identifier"},
        {R"({"identifier":"a","productName":"x","version":"1","windows":[{"title":"t"}]})", "label"},
        {R"({"identifier":"a","productName":"x","version":"1","windows":[{"label":"m","width":0}]})", "size"},
    };
    for (const auto& c : cases) {
        auto r = parse_app_config(c.app, {});
        ASSERT_FALSE(r.ok()) << c.app;
        EXPECT_NE(r.error().text.find(c.needle), std::string::npos) << r.error().text;
    }
}

}  // namespace
}  // namespace tessnode::framework
