// The command-line builder against the two parsers that matter on Windows: the shell's
// CommandLineToArgvW and the C runtime's argv of a real child started by the Windows host.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/host/command_line.hpp"
#include "platform/host/host.hpp"
#include "support/temp_dir.hpp"
#include "win_support.hpp"

namespace tessnode {
namespace {

using wintest::narrow;
using wintest::wide;

// The table is a function-local static, so it is built once and every call returns the same
// vector; the begin and end pairs taken from two separate calls below rely on that.
const std::vector<std::string>& hostile_arguments() {
    static const std::vector<std::string> args = {
        "plain",
        "two words",
        "tab\there",
        "",
        " ",
        "  leading and trailing  ",
        "\"",
        "\"\"",
        "\"quoted\"",
        "a\"b",
        "a \" b",
        "\\",
        "trailing\\",
        "trailing space\\ ",
        "with space\\",
        "with space\\\\",
        "\\\"",
        "\\\\\"",
        "a\\\\b",
        "a\\\\\"b c",
        "\\\\server\\share\\",
        "\\\\server\\share with space\\",
        "C:\\Program Files\\Tessary\\",
        "%PATH%",
        "%USERPROFILE%\\.wslconfig",
        "&|<>^",
        "^&echo oops",
        "a & b | c",
        "$env:USERPROFILE; Remove-Item x",
        "'single quoted'",
        "new\nline",
        "cr\rhere",
        "*",
        "?.txt",
        "Grüße, 数据 😀",
        "bash -c \"echo 'hi' > /tmp/x\"",
    };
    return args;
}

// Round-trips through UTF-16, letting the shell's parser split the line as any Windows program
// would. A null result gives an empty vector, which fails the comparison because the expected
// vector always holds the program.
std::vector<std::string> command_line_to_argv(const std::string& line) {
    int count = 0;
    wchar_t** parsed = CommandLineToArgvW(wide(line).c_str(), &count);
    std::vector<std::string> out;
    if (parsed == nullptr) return out;
    for (int i = 0; i < count; ++i) out.push_back(narrow(parsed[i]));
    // CommandLineToArgvW hands back one block from LocalAlloc, so one LocalFree releases the array
    // and its strings.
    LocalFree(parsed);
    return out;
}

TEST(CommandLine, HostileArgumentsSurviveCommandLineToArgvW) {
    // The program path holds spaces, so argv[0] must be quoted by the builder too.
    const std::string program = "C:\\Program Files\\Tessary Node\\wsl.exe";
    for (const auto& arg : hostile_arguments()) {
        SCOPED_TRACE("argument: [" + arg + "]");
        // Each one alone, and between two neighbours that must stay apart from it.
        for (const auto& args : {std::vector<std::string>{arg}, std::vector<std::string>{"before", arg, "after"}}) {
            auto line = host::build_windows_command_line(program, args);
            ASSERT_TRUE(line.ok()) << line.error().text;
            // The shell's parser reports the program as the first element, so the expected list
            // starts with it.
            std::vector<std::string> expected{program};
            expected.insert(expected.end(), args.begin(), args.end());
            EXPECT_EQ(command_line_to_argv(line.value()), expected) << line.value();
        }
    }
    // All of them in one line.
    auto line = host::build_windows_command_line(program, hostile_arguments());
    ASSERT_TRUE(line.ok());
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), hostile_arguments().begin(), hostile_arguments().end());
    EXPECT_EQ(command_line_to_argv(line.value()), expected);
}

// Prepends the child's "args" mode. The child prints a JSON array of everything after the mode, so
// the result is comparable to `args` alone, without the program or mode.
std::vector<std::string> child_argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> full{"args"};
    full.insert(full.end(), args.begin(), args.end());
    auto run = host::current_host().run_captured(program, full);
    EXPECT_TRUE(run.ok()) << run.error().text;
    if (!run.ok()) return {};
    EXPECT_EQ(run->exit_code, 0) << run->stderr_bytes;
    // With exceptions off, output that is not JSON yields a discarded value, whose is_array() is
    // false, so the helper returns an empty vector instead of throwing.
    const auto parsed = nlohmann::json::parse(run->stdout_bytes, nullptr, false);
    EXPECT_TRUE(parsed.is_array()) << run->stdout_bytes;
    if (!parsed.is_array()) return {};
    return parsed.get<std::vector<std::string>>();
}

TEST(CommandLine, HostileArgumentsReachARealChildUnchanged) {
    // One child for the whole table (each start costs a good part of a second under Wine); only
    // when it goes wrong, one per argument, to name the culprits.
    if (child_argv(wintest::child_path(), hostile_arguments()) == hostile_arguments()) return;
    ADD_FAILURE() << "the table did not arrive whole";
    for (const auto& arg : hostile_arguments()) {
        EXPECT_EQ(child_argv(wintest::child_path(), {arg}), std::vector<std::string>{arg});
    }
}

TEST(CommandLine, ProgramInAFolderWithSpacesAndNonAsciiLetters) {
    testing::TempDir dir;
    // Spaces and non-ASCII letters in the folder test both quoting and UTF-16 conversion of the
    // program path; the file name adds another space.
    const std::string folder = dir.file("Tessary Node Grüße 数据");
    ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
    const std::string copy = folder + "\\win child.exe";
    ASSERT_TRUE(CopyFileW(wide(wintest::child_path()).c_str(), wide(copy).c_str(), FALSE));

    EXPECT_EQ(child_argv(copy, {"a b", "c"}), (std::vector<std::string>{"a b", "c"}));
    auto run = host::current_host().run_captured(copy, {"argv0"});
    ASSERT_TRUE(run.ok()) << run.error().text;
    // "argv0" prints the child's own argv[0] as its C runtime parsed it, so equality shows the
    // path reached the child whole and correctly encoded.
    EXPECT_EQ(run->stdout_bytes, copy);
}

}  // namespace
}  // namespace tessnode
