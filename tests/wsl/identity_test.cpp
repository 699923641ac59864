/*
 * Tests how identity paths and the PowerShell Copy-Item script are built, and what export and
 * import answer and log. PowerShell is replaced by fake tools whose replies are set per call, and
 * the last test runs with PATH set to an empty folder. Each export or import run makes one
 * PowerShell call and writes three log lines, the last of which carries the result.
 */
#include <gtest/gtest.h>

#include "support/fake_tool.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "wsl/identity.hpp"

namespace tessnode::wsl {
namespace {

using testing::FakeCall;
using testing::FakeTools;

// The argument vector expected for every copy run.
std::vector<std::string> copy_args(const std::string& script) {
    return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script};
}

// Forward slashes become backslashes, a single trailing separator is dropped, and \tnd.ident is
// appended; an empty folder gives "\tnd.ident".
TEST(IdentityPaths, ExportDestinationNormalisesTheFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:/Users/me/AppData/Local/x", "C:\\Users\\me\\AppData\\Local\\x\\tnd.ident"},
        {"C:/Users/me/AppData/Local/x/", "C:\\Users\\me\\AppData\\Local\\x\\tnd.ident"},
        {"C:\\Users\\me\\AppData\\Local\\x\\", "C:\\Users\\me\\AppData\\Local\\x\\tnd.ident"},
        {"", "\\tnd.ident"},
    };
    for (const auto& [folder, file] : cases) EXPECT_EQ(export_destination(folder), file) << folder;
    // The instance's file is reached through the \\wsl$ share at home\tess\tnd.
    EXPECT_EQ(instance_identity_path("tessnode"), "\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident");
}

TEST(IdentityPaths, CopyScriptTakesBothPathsLiterally) {
    // Both paths are single-quoted with inner quotes doubled; with -LiteralPath, PowerShell does
    // not read the brackets as wildcards.
    EXPECT_EQ(copy_item_script("C:\\keys\\node's key[1].ident", "\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident"),
              "Copy-Item -LiteralPath 'C:\\keys\\node''s key[1].ident' -Destination "
              "'\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident'");
}

TEST(IdentityExport, CopiesFromTheShareAndAnswers) {
    FakeTools tools;
    testing::LogCapture capture;
    // once() limits this failing reply to the first call; the bare rule after it answers every
    // later call with success.
    tools.on_any("powershell").reply_stdout("partial").reply_stderr("Cannot find path").exit(1).once();
    tools.on_any("powershell");
    const auto failed = export_identity_from_instance("tessnode", "C:/Users/me/x");
    // The failure message joins standard error and standard output, and error_code carries the
    // exit code.
    EXPECT_EQ(failed.message, "Failed to export TND identity: Cannot find path (stdout: partial)");
    EXPECT_EQ(failed.error_code, 1);
    const auto ok = export_identity_from_instance("tessnode", "C:/Users/me/x");
    EXPECT_EQ(ok.message, "Successfully exported TND identity from instance 'tessnode' to 'C:\\Users\\me\\x\\tnd.ident'");
    const std::string script = "Copy-Item -LiteralPath '\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident' -Destination "
                               "'C:\\Users\\me\\x\\tnd.ident'";
    EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"powershell", copy_args(script)}, {"powershell", copy_args(script)}}));
    // The first log line keeps the folder as given, while the later lines use the normalised
    // destination.
    EXPECT_EQ(capture.summary(),
              (std::vector<std::string>{
                  "INFO wsl: Exporting TND identity from instance 'tessnode' to 'C:/Users/me/x'",
                  "INFO wsl: Using Windows UNC path copy: '\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident' -> 'C:\\Users\\me\\x\\tnd.ident'",
                  "ERROR wsl: Failed to export TND identity from instance 'tessnode': Cannot find path (stdout: partial, exit code: 1)",
                  "INFO wsl: Exporting TND identity from instance 'tessnode' to 'C:/Users/me/x'",
                  "INFO wsl: Using Windows UNC path copy: '\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident' -> 'C:\\Users\\me\\x\\tnd.ident'",
                  "INFO wsl: Successfully exported TND identity from instance 'tessnode' to 'C:\\Users\\me\\x\\tnd.ident'",
              }));
}

TEST(IdentityImport, CopiesIntoTheShareAndAnswers) {
    FakeTools tools;
    testing::LogCapture capture;
    tools.on_any("powershell").reply_stderr("denied").exit(2).once();
    tools.on_any("powershell");
    // On import the source path is kept as given, forward slashes included; only its quote is
    // doubled.
    const auto failed = import_identity_into_instance("tessnode", "D:/keys/node's.ident");
    // Empty standard output still shows as "(stdout: )".
    EXPECT_EQ(failed.message, "Failed to copy identity file to WSL instance: denied (stdout: )");
    EXPECT_EQ(failed.error_code, 2);
    EXPECT_EQ(import_identity_into_instance("tessnode", "D:/keys/node's.ident").message,
              "Successfully copied identity file to WSL instance: tessnode");
    EXPECT_EQ(tools.calls().at(1).args.at(4),
              "Copy-Item -LiteralPath 'D:/keys/node''s.ident' -Destination '\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident'");
    const auto lines = capture.summary();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "INFO wsl: Copying identity file from 'D:/keys/node's.ident' to WSL instance: tessnode");
    EXPECT_EQ(lines[2], "ERROR wsl: Failed to copy identity file to WSL instance 'tessnode': denied (stdout: , exit code: 2)");
    EXPECT_EQ(lines[5], "INFO wsl: Successfully copied identity file to WSL instance: tessnode");
}

// With PATH set to an empty folder PowerShell cannot start, so both calls answer with their error
// prefix and log the error as their third line.
TEST(Identity, PowerShellMissing) {
    testing::TempDir empty;
    testing::ScopedEnv path("PATH", empty.path());
    testing::LogCapture capture;
    EXPECT_TRUE(export_identity_from_instance("t", "C:\\x").message.starts_with("Error executing export command: "));
    EXPECT_TRUE(import_identity_into_instance("t", "C:\\x").message.starts_with("Error executing copy command: "));
    const auto lines = capture.summary();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[2].starts_with("ERROR wsl: Error executing export command for instance 't': "));
    EXPECT_TRUE(lines[5].starts_with("ERROR wsl: Error executing copy command for WSL instance 't': "));
}

}  // namespace
}  // namespace tessnode::wsl
