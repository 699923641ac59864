/*
 * Checks how POSIX locale values are turned into language tags and which OS facts reach the page
 * as JSON on each platform.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/framework/core/os_info.hpp"

namespace tessnode::framework {
namespace {

TEST(OsInfo, LocaleFromThePosixVariables) {
    // Language and region join with a hyphen, the codeset after '.' and the modifier after '@' are
    // dropped, and C, POSIX, C.UTF-8 and empty give no locale.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"de_DE.UTF-8", "de-DE"}, {"zh_CN", "zh-CN"}, {"en_US.UTF-8@euro", "en-US"},
        {"C", std::nullopt},      {"POSIX", std::nullopt}, {"C.UTF-8", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [value, locale] : cases) EXPECT_EQ(locale_from_posix(value), locale) << value;
}

TEST(OsInfo, TheStartUpFactsThePageReads) {
    const auto j = os_info_to_json(current_os_info());
#ifdef _WIN32
    EXPECT_EQ(j.at("platform"), "windows");
    EXPECT_EQ(j.at("family"), "windows");
    EXPECT_EQ(j.at("exeExtension"), "exe");
    // Windows 10 and 11 both say 10.0 (the kernel's figure, whatever the manifest admits).
    ASSERT_TRUE(j.at("version").is_string());
    const std::string version = j.at("version");
    // At least one character must follow "10.0.", and the next check allows only digits and dots.
    EXPECT_TRUE(version.starts_with("10.0.") && version.size() > 5) << version;
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
#else
    EXPECT_EQ(j.at("platform"), "linux");
    EXPECT_EQ(j.at("family"), "unix");
    EXPECT_EQ(j.at("exeExtension"), "");
    EXPECT_TRUE(j.at("version").is_string());
#endif
    EXPECT_TRUE(j.at("arch") == "x86_64" || j.at("arch") == "aarch64");
    EXPECT_TRUE(j.contains("locale"));
}

}  // namespace
}  // namespace tessnode::framework
