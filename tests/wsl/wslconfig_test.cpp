/*
 * Checks how WSL memory and disk sizes reach .wslconfig. disk_terabytes rounds gigabytes up to
 * whole decimal terabytes, wslconfig_script builds the PowerShell text that edits the file, and
 * write_wslconfig_resources runs that text and reports the outcome. The script is inspected as
 * text and never run. The run test rebuilds the expected script with the same two functions, so
 * all three must agree on folder, memory, terabytes and the keep-larger flag.
 */
#include <gtest/gtest.h>

#include "support/fake_tool.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "wsl/wslconfig.hpp"

namespace tessnode::wsl {
namespace {

using testing::FakeTools;

// Rounds up by 1000, not 1024: 1001 GB gives 2 and 1000 GB gives 1, while 0 stays 0. The largest
// uint32, 4294967295, gives 4294968 without wrapping.
TEST(WslConfig, TerabytesRoundUpInDecimalUnits) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {1, 1}, {202, 1}, {1000, 1}, {1001, 2}, {2000, 2}, {2001, 3}, {4294967295u, 4294968},
    };
    for (const auto& [gb, tb] : cases) EXPECT_EQ(disk_terabytes(gb), tb) << gb;
}

// The script's first lines carry the values; the folder is taken literally.
TEST(WslConfig, ScriptHeadQuotesTheFolder) {
    // Single-quoted PowerShell text expands nothing, so $(calc) stays as written. Each ' and each
    // typographic ’ is doubled, and \.wslconfig is appended to the folder.
    const std::string s = wslconfig_script("C:\\Users\\O'Brien \u2019s $(calc)", 8, 1, true);
    EXPECT_TRUE(s.starts_with("$path = 'C:\\Users\\O''Brien \u2019\u2019s $(calc)\\.wslconfig'\n"
                              "$memoryLine = 'memory=8GB'\n"
                              "$diskLine = 'defaultVhdSize=1TB'\n"
                              "$terabytes = 1\n"))
        << s;
    // The other typographic single quotes, ‘ ‚ and ‛, are doubled as well.
    EXPECT_NE(wslconfig_script("a\u2018b\u201ac\u201bd", 1, 1, true).find("'a\u2018\u2018b\u201a\u201ac\u201b\u201bd\\.wslconfig'"),
              std::string::npos);
}

// Each editing step, as text: case-insensitive PowerShell operators, literal paths, CR LF writes.
TEST(WslConfig, ScriptStepsForBothModes) {
    // Keep mode with 1 TB and set mode with 2 TB must both contain every shared step.
    const std::string keep = wslconfig_script("C:\\Users\\me", 8, 1, true);
    const std::string set = wslconfig_script("C:\\Users\\me", 8, 2, false);
    for (const std::string* s : {&keep, &set}) {
        for (const char* step : {
                 "if (-not (Test-Path -LiteralPath $path)) {",
                 "Set-Content -LiteralPath $path -Value @('[wsl2]', $memoryLine, $diskLine)",
                 "foreach ($line in @(Get-Content -LiteralPath $path))",
                 "-match '^\\[wsl2\\]'",
                 "$lines.AddRange([string[]]@('', '[wsl2]', $memoryLine, $diskLine))",
                 "$lines[$i] -replace 'memory=.*', $memoryLine",
                 "$lines.Insert($header + 1, $memoryLine)",
                 "$lines[$i] -replace 'defaultVhdSize=.*', $diskLine",
                 "$lines.Insert($header + 1, $diskLine)",
             }) {
            EXPECT_NE(s->find(step), std::string::npos) << step;
        }
        EXPECT_TRUE(s->ends_with("Set-Content -LiteralPath $path -Value $lines\n"));
        // No case-sensitive operator, no encoding override, no double quote that could expand.
        for (const char* absent : {"-cmatch", "-creplace", "-Encoding", "\""}) EXPECT_EQ(s->find(absent), std::string::npos) << absent;
        // Memory is inserted before the disk line, both right after the header.
        EXPECT_LT(s->find("Insert($header + 1, $memoryLine)"), s->find("Insert($header + 1, $diskLine)"));
    }
    // In keep mode, an existing defaultVhdSize in TB that is larger than the requested terabytes
    // turns off the disk update. Only the TB form is compared.
    EXPECT_NE(keep.find("if ($line -match 'defaultVhdSize=(\\d+)TB') { if ([double]$Matches[1] -gt $terabytes) { $setDisk = $false }; break }"),
              std::string::npos);
    // Set mode carries no such comparison.
    EXPECT_EQ(set.find("defaultVhdSize=(\\d+)TB"), std::string::npos);
}

// Without a disk size (the dashboard's memory change) only the memory line is written: a user's own
// defaultVhdSize, in TB or GB, stays, and none is added where there was none.
TEST(WslConfig, WithoutADiskSizeTheDiskLineIsLeftAlone) {
    // A disk of 0 GB is 0 TB, which here means no disk size at all.
    const std::string s = wslconfig_script("C:\\Users\\me", 12, 0, true);
    for (const char* step : {
             "Set-Content -LiteralPath $path -Value @('[wsl2]', $memoryLine)\n",
             "$lines.AddRange([string[]]@('', '[wsl2]', $memoryLine))\n",
             "$lines[$i] -replace 'memory=.*', $memoryLine",
             "$lines.Insert($header + 1, $memoryLine)",
         }) {
        EXPECT_NE(s.find(step), std::string::npos) << step;
    }
    EXPECT_EQ(s.find("defaultVhdSize"), std::string::npos) << s;
    EXPECT_EQ(s.find("$diskLine"), std::string::npos) << s;
    EXPECT_TRUE(s.ends_with("Set-Content -LiteralPath $path -Value $lines\n")) << s;
}

// keep_larger is the flag the run is expected to pass. In these cases it is true while the disk
// rounds to 0 or 1 TB, and false at 2 TB.
struct Outcome {
    std::uint32_t memory, disk;
    int exit;
    std::string message;
    bool keep_larger;
};

TEST(WslConfig, RunsPowerShellAndAnswers) {
    const Outcome cases[] = {
        {8, 202, 0, "Successfully configured WSL memory to 8GB (disk: 202GB, defaultVhdSize kept at max(existing, 1TB))", true},
        {8, 1000, 0, "Successfully configured WSL memory to 8GB (disk: 1000GB, defaultVhdSize kept at max(existing, 1TB))", true},
        {12, 0, 0, "Successfully configured WSL memory to 12GB (disk: 0GB, defaultVhdSize kept at max(existing, 0TB))", true},
        {16, 1001, 0, "Successfully configured WSL memory to 16GB and defaultVhdSize to 2TB", false},
        {8, 202, 1, "Failed to configure WSL memory to 8GB and disk to 202GB - Exit code: 1, Stderr: Access is denied.", true},
    };
    for (const Outcome& c : cases) {
        FakeTools tools;
        testing::ScopedEnv profile("USERPROFILE", "C:\\Users\\tess");
        testing::LogCapture capture;
        // Only the failing case is given stderr text.
        tools.on_any("powershell").reply_stderr(c.exit ? "Access is denied." : "").exit(c.exit);
        const auto r = write_wslconfig_resources(c.memory, c.disk);
        EXPECT_EQ(r.success, c.exit == 0);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.error_code, c.exit ? std::optional<std::int32_t>(c.exit) : std::nullopt);
        // Expects one log line under the installation target, Error or Info, holding the returned
        // message.
        EXPECT_EQ(capture.summary(), (std::vector<std::string>{(c.exit ? "ERROR installation: " : "INFO installation: ") + c.message}));
        const auto calls = tools.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].program, "powershell");
        ASSERT_EQ(calls[0].args.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(calls[0].args.begin(), calls[0].args.begin() + 4),
                  (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"}));
        // The script is passed inline as the fifth argument and must match exactly the one built
        // for the USERPROFILE folder.
        EXPECT_EQ(calls[0].args[4], wslconfig_script("C:\\Users\\tess", c.memory, disk_terabytes(c.disk), c.keep_larger));
    }
}

TEST(WslConfig, WithoutUserProfileTheUsersFolderIsUsed) {
    FakeTools tools;
    testing::ScopedEnv profile("USERPROFILE", std::nullopt);
    tools.on_any("powershell");
    EXPECT_TRUE(write_wslconfig_resources(8, 202).success);
    // With USERPROFILE unset the folder is C:\Users\, and appending \.wslconfig leaves two
    // backslashes in a row.
    EXPECT_TRUE(tools.calls().at(0).args.at(4).starts_with("$path = 'C:\\Users\\\\.wslconfig'\n"));
}

TEST(WslConfig, PowerShellMissing) {
    testing::TempDir empty;
    testing::ScopedEnv path("PATH", empty.path());
    testing::LogCapture capture;
    const auto r = write_wslconfig_resources(8, 202);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.starts_with("Error configuring WSL memory to 8GB and disk to 202GB - ")) << r.message;
    // There is no exit code when PowerShell could not start, and one log line is still written.
    EXPECT_FALSE(r.error_code);
    EXPECT_EQ(capture.lines().size(), 1u);
}

}  // namespace
}  // namespace tessnode::wsl
