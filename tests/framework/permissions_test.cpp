/*
 * Pins the shipped configuration and the permission checks built from it. glob_match treats only
 * '*' as a wildcard. PermissionSet is built from the config's capabilities and answers, per window
 * label, whether a command is allowed, which shell scope entry covers a program, whether a folder
 * may be opened given the folders in ScopeVariables, and whether a URL may be opened; the window
 * "other" is refused throughout. Windows-only cases cover case-blind paths and
 * normalize_absolute_path, and the last test checks that parse_app_config errors name what is
 * wrong.
 */
#include <gtest/gtest.h>

#include "platform/framework/core/config.hpp"
#include "platform/framework/core/permissions.hpp"
#include "shipped_config.hpp"

namespace tessnode::framework {
namespace {

using testing::shipped_config;

// '*' matches any run of characters, including none, while every other character, '?' included,
// must match itself, and the whole text must be used up.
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
    // For example "a*b*c" fails on "aXXbYY" because no 'c' is left after the second star, and an
    // empty pattern matches only empty text.
    for (const auto& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    }
}

// Any edit to the shipped config's identity or window must update these values.
TEST(ShippedConfig, IdentityWindowAndNoContentSecurityPolicy) {
    const AppConfig config = shipped_config();
    EXPECT_EQ(config.identifier, "com.tessary.node-desktop");
    EXPECT_EQ(config.product_name, "Tessary Node Manager");
    EXPECT_EQ(config.version, "0.1.0");
    EXPECT_EQ(config.package_name, "tessnode-desktop");
    EXPECT_EQ(config.company_name, "tessary");
    EXPECT_FALSE(config.csp.has_value());
    // The permission tests below rely on this single capability being the one granted to main.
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
    // The exact count means adding or removing any allowed command fails this test until the
    // number is updated.
    EXPECT_EQ(config.capabilities[0].commands.size(), 101u);
}

// Commands match exactly: a different case or a trailing space fails, unlisted window and shell
// commands fail, and window "other" gets nothing.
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

// shell_entry looks the scope up by window, command and program name and returns null when none
// fits: execute covers powershell but not wsl, spawn covers both, and bash is in neither.
TEST(PermissionSet, ShellScopesNameTheProgramThatRuns) {
    const PermissionSet set(shipped_config().capabilities);
    const ShellScopeEntry* execute_ps = set.shell_entry("main", "plugin:shell|execute", "powershell");
    ASSERT_NE(execute_ps, nullptr);
    EXPECT_EQ(execute_ps->cmd, "powershell");
    EXPECT_TRUE(execute_ps->any_args);
    EXPECT_EQ(set.shell_entry("main", "plugin:shell|execute", "wsl"), nullptr);
    // The ASSERT comes before spawn_wsl is read, so a missing entry stops the test rather than
    // reading through null.
    const ShellScopeEntry* spawn_wsl = set.shell_entry("main", "plugin:shell|spawn", "wsl");
    ASSERT_NE(spawn_wsl, nullptr);
    EXPECT_EQ(spawn_wsl->cmd, "wsl");
    EXPECT_NE(set.shell_entry("main", "plugin:shell|spawn", "powershell"), nullptr);
    EXPECT_EQ(set.shell_entry("main", "plugin:shell|spawn", "bash"), nullptr);
    EXPECT_EQ(set.shell_entry("other", "plugin:shell|spawn", "wsl"), nullptr);
}

TEST(PermissionSet, OpenPathOnlyTheTwoFolders) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX paths have no drive, so Windows reads none of them as absolute; "
                    "OpenPathOnWindowsPaths has Windows' own";
#endif
    const PermissionSet set(shipped_config().capabilities);
    // The two folders given here are the only ones the scope lets open.
    const ScopeVariables vars{"/home/u/.local/share/com.tessary.node-desktop",
                              "/home/u/.local/share/com.tessary.node-desktop/logs"};
    // Each folder passes as is, with a trailing slash or through a '..' that leads back, while a
    // file inside, a sibling, a parent, a relative path or empty text fails.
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
    // An empty folder followed by "logs" would read as "/logs", and that must fail too.
    EXPECT_FALSE(set.path_allowed("main", "/logs", ScopeVariables{}));
}

#ifdef _WIN32
TEST(PermissionSet, OpenPathOnWindowsPaths) {
    const PermissionSet set(shipped_config().capabilities);
    // As the host reports LocalAppData: backslashes, the drive in upper case.
    const ScopeVariables local{R"(C:\Users\u\AppData\Local\com.tessary.node-desktop)",
                               R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs)"};
    // A profile whose local data lives on a file server.
    const ScopeVariables unc{R"(\\fs1\profiles\u\AppData\Local\com.tessary.node-desktop)",
                             R"(\\fs1\profiles\u\AppData\Local\com.tessary.node-desktop\logs)"};
    // Each case names the folder set it is checked against, so the same path can pass for one set
    // and fail for the other.
    const struct {
        const ScopeVariables* vars;
        const char* path;
        bool allowed;
    } cases[] = {
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop)", true},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\)", true},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs)", true},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs\)", true},
        {&local, R"(C:/Users/u/AppData/Local/com.tessary.node-desktop/logs)", true},
        {&local, R"(C:\Users/u\AppData/Local\com.tessary.node-desktop/logs/)", true},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\\logs)", true},
        // The file system compares names without case.
        {&local, R"(c:\users\U\appdata\LOCAL\Com.Tessary.Node-Desktop\Logs)", true},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs\..\logs)", true},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\wsl\..\logs\.)", true},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs\..)", true},
        // Inside, beside, above.
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs\tessnode-desktop.log)", false},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\wsl)", false},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs\..\..)", false},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs\..\..\..\..\..\..\..\Windows)", false},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\..\..\..\..\..\..)", false},
        // Only starts like an allowed folder.
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs-old)", false},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs.txt)", false},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop.evil)", false},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop2\logs)", false},
        {&local, R"(C:\Users\u\AppData\Local\com.tessary.node-deskto)", false},
        // Another drive, a drive's root, no drive, relative to a drive's current folder, relative.
        {&local, R"(D:\Users\u\AppData\Local\com.tessary.node-desktop\logs)", false},
        {&local, R"(C:\Windows)", false},
        {&local, R"(C:\)", false},
        {&local, R"(C:)", false},
        {&local, R"(\Users\u\AppData\Local\com.tessary.node-desktop\logs)", false},
        {&local, R"(C:Users\u\AppData\Local\com.tessary.node-desktop\logs)", false},
        {&local, R"(logs)", false},
        {&local, "", false},
        // Network paths are other places, also when they lead to this machine's own drive.
        {&local, R"(\\fs1\profiles\u\AppData\Local\com.tessary.node-desktop\logs)", false},
        {&local, R"(\\localhost\C$\Users\u\AppData\Local\com.tessary.node-desktop\logs)", false},
        {&unc, R"(\\fs1\profiles\u\AppData\Local\com.tessary.node-desktop\logs)", true},
        {&unc, R"(//fs1/profiles/u/AppData/Local/com.tessary.node-desktop/logs/)", true},
        {&unc, R"(\\FS1\Profiles\U\AppData\Local\com.tessary.node-desktop)", true},
        {&unc, R"(\\fs1\profiles\u\AppData\Local\com.tessary.node-desktop\logs\..\logs)", true},
        // ".." stops at the share: this is share "other"'s folder, not the log folder.
        {&unc, R"(\\fs1\other\..\profiles\u\AppData\Local\com.tessary.node-desktop\logs)", false},
        {&unc, R"(\\fs1\profiles\..\..\u\AppData\Local\com.tessary.node-desktop\logs)", true},
        {&unc, R"(\\fs2\profiles\u\AppData\Local\com.tessary.node-desktop\logs)", false},
        {&unc, R"(\\fs1\profiles\u\AppData\Local\com.tessary.node-desktop\logs-old)", false},
        {&unc, R"(\\fs1\profiles\u\AppData\Local)", false},
        {&unc, R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs)", false},
    };
    for (const auto& c : cases) {
        // Mixed or doubled separators and any case pass when they name an allowed folder, while a
        // name that only starts the same, another drive or server, or a path without a drive
        // fails.
        EXPECT_EQ(set.path_allowed("main", c.path, *c.vars), c.allowed) << c.path;
    }
    // An unknown folder opens nothing, not a drive's root.
    EXPECT_FALSE(set.path_allowed("main", R"(C:\)", ScopeVariables{}));
    EXPECT_FALSE(set.path_allowed("main", R"(C:\logs)", ScopeVariables{}));
}

// normalize_absolute_path turns every separator into a backslash, drops a trailing one except at a
// drive root, resolves '.' and '..' without climbing above the drive root or the share, and
// returns empty text for a bare server, device paths, drive-relative, driveless and empty paths.
TEST(NormalizeAbsolutePath, WindowsPathsKeepTheirOwnSeparators) {
    // What the opener hands to the shell: the folder as Windows writes it.
    const std::pair<const char*, const char*> cases[] = {
        {R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs\)", R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs)"},
        {R"(C:/Users/u/AppData/Local/com.tessary.node-desktop/logs/)", R"(C:\Users\u\AppData\Local\com.tessary.node-desktop\logs)"},
        {R"(C:\Users\u\.\AppData\x\..\Local)", R"(C:\Users\u\AppData\Local)"},
        {R"(C:\)", R"(C:\)"},
        {R"(C:/)", R"(C:\)"},
        {R"(C:\..\..)", R"(C:\)"},
        {R"(\\fs1\profiles\u\)", R"(\\fs1\profiles\u)"},
        {R"(//fs1/profiles/u)", R"(\\fs1\profiles\u)"},
        {R"(\\fs1\profiles\.\u\\x\..)", R"(\\fs1\profiles\u)"},
        {R"(\\fs1\profiles\..\..\u)", R"(\\fs1\profiles\u)"},
        {R"(\\fs1\profiles)", R"(\\fs1\profiles)"},
        {R"(\\fs1\profiles\)", R"(\\fs1\profiles)"},
        {R"(\\fs1)", ""},
        {R"(\\fs1\)", ""},
        {R"(\\?\C:\Users)", ""},
        {R"(\\.\C:\Users)", ""},
        {R"(C:relative)", ""},
        {R"(\no\drive)", ""},
        {"", ""},
    };
    for (const auto& [path, normal] : cases) EXPECT_EQ(normalize_absolute_path(path), normal) << path;
}
#endif

// url_allowed accepts http, https, mailto and tel links to any host and refuses file, javascript,
// ftp, the app scheme and empty text; for window "other" even an allowed URL fails.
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

// Each broken document must fail with error text holding a word that names the fault: invalid
// JSON, a missing identifier, a window without a label, or a zero width.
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
        // Only a substring is checked, so an error can be reworded as long as that word stays in
        // it.
        EXPECT_NE(r.error().text.find(c.needle), std::string::npos) << r.error().text;
    }
}

}  // namespace
}  // namespace tessnode::framework
