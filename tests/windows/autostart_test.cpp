// Start with the session: the current user's Run key.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/desktop/autostart.hpp"
#include "win_support.hpp"

namespace tessnode {
namespace {

using wintest::wide;

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> run_value(const std::string& name) {
    wchar_t data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, wide(name).c_str(), RRF_RT_ANY, &type, data, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::wstring(data);
}

TEST(Autostart, RunKeyRoundTrip) {
    const desktop::AutostartEntry entry{wintest::unique_name("Tessary Node Manager Test"),
                                        "C:\\Program Files\\Tessary Node Manager\\Tessary Node Manager ü.exe"};
    auto before = desktop::is_autostart_enabled(entry);
    ASSERT_TRUE(before.ok()) << before.error().text;
    EXPECT_FALSE(before.value());

    auto enabled = desktop::enable_autostart(entry);
    ASSERT_TRUE(enabled.ok()) << enabled.error().text;
    auto now = desktop::is_autostart_enabled(entry);
    ASSERT_TRUE(now.ok());
    EXPECT_TRUE(now.value());
    // The program, quoted, with nothing after it.
    EXPECT_EQ(run_value(entry.name),
              std::wstring(L"\"C:\\Program Files\\Tessary Node Manager\\Tessary Node Manager \u00fc.exe\""));

    // Enabling again replaces the value (a moved program starts from its new place).
    desktop::AutostartEntry moved = entry;
    moved.executable = "D:\\Apps\\Tessary.exe";
    ASSERT_TRUE(desktop::enable_autostart(moved).ok());
    EXPECT_EQ(run_value(entry.name), std::wstring(L"\"D:\\Apps\\Tessary.exe\""));

    ASSERT_TRUE(desktop::disable_autostart(entry).ok());
    EXPECT_FALSE(run_value(entry.name).has_value());
    auto after = desktop::is_autostart_enabled(entry);
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after.value());
    // Disabling what is not enabled is no failure.
    EXPECT_TRUE(desktop::disable_autostart(entry).ok());
}

TEST(Autostart, NamesThatWouldTouchOtherValuesAreRefused) {
    // An empty name would be the key's default value.
    EXPECT_FALSE(desktop::enable_autostart({"", "C:\\x.exe"}).ok());
    EXPECT_FALSE(desktop::enable_autostart({std::string("a\0b", 3), "C:\\x.exe"}).ok());
    EXPECT_FALSE(desktop::enable_autostart({wintest::unique_name("Tessnode Test"), "C:\\a\" --evil \"b.exe"}).ok());
}

}  // namespace
}  // namespace tessnode
