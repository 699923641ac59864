// System error texts on Windows: the system's own sentence in UTF-8, in the user's language, where
// std::error_code::message() gives the ANSI code page. The suite runs once more under a French and
// a German locale (TESSNODE_EXPECT_LANGUAGE names the one Wine was started with).

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/host/system_text.hpp"
#include "platform/host/utf8.hpp"
#include "platform/host/windows/win32.hpp"
#include "win_support.hpp"

namespace tessnode {
namespace {

std::optional<std::string> expected_language() {
    wchar_t buffer[16];
    const DWORD n = GetEnvironmentVariableW(L"TESSNODE_EXPECT_LANGUAGE", buffer, 16);
    if (n == 0 || n >= 16) return std::nullopt;
    return wintest::narrow(std::wstring(buffer, n));
}

bool has_non_ascii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

TEST(SystemText, WindowsErrorsAreTheSystemsSentenceInUtf8) {
    for (const DWORD code : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_INVALID_NAME}}) {
        SCOPED_TRACE(code);
        const std::error_code ec(static_cast<int>(code), std::system_category());
        const std::string text = host::system_text(ec);
        EXPECT_TRUE(host::is_valid_utf8(text)) << text;
        EXPECT_EQ(text, host::win::system_error(code).text);
        EXPECT_GT(host::system_message(ec).size(), 0u);
        EXPECT_EQ(text, host::system_message(ec) + " (os error " + std::to_string(code) + ")");
    }
    // The C runtime's texts (errno) are UTF-8 too.
    EXPECT_EQ(host::errno_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(host::system_text(std::error_code(EACCES, std::generic_category())), "Permission denied (os error 13)");
}

TEST(SystemText, InTheUsersLanguage) {
    const auto language = expected_language();
    if (!language) GTEST_SKIP() << "run under a French or German locale by the cross build's tests";
    const LANGID ui = GetUserDefaultUILanguage();
    if (*language == "fr") {
        ASSERT_EQ(PRIMARYLANGID(ui), LANG_FRENCH) << "Wine did not take the French locale";
    } else {
        ASSERT_EQ(PRIMARYLANGID(ui), LANG_GERMAN) << "Wine did not take the German locale";
    }
    // "Accès refusé." and "Ungültiger Name.": letters the ANSI code page writes as one byte each.
    const DWORD code = *language == "fr" ? DWORD{ERROR_ACCESS_DENIED} : DWORD{ERROR_INVALID_NAME};
    const std::error_code ec(static_cast<int>(code), std::system_category());
    const std::string text = host::system_text(ec);
    EXPECT_TRUE(host::is_valid_utf8(text)) << text;
    EXPECT_TRUE(has_non_ascii(text)) << text;
    // What the runtime itself gives is no UTF-8: that is the fault the helper mends.
    EXPECT_FALSE(host::is_valid_utf8(ec.message())) << ec.message();
}

}  // namespace
}  // namespace tessnode
