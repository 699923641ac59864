// WSL installation (block reader, UTF-16LE aware) and kernel update (line reader, UTF-8).
#include "worker_support.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

using ::testing::ElementsAre;

// Encodes a string as a JSON value, so the expected events match the payload's encoding of long or
// non-ASCII text.
nlohmann::json text(const std::string& s) { return nlohmann::json(s); }

class InstallTest : public WorkerTest {
protected:
    // Matches only the install call with exactly these arguments.
    FakeRule install() { return tools.on("wsl", {"--install", "--no-distribution"}); }
};

TEST_F(InstallTest, Utf16LinesCutByBlocksArriveOnceAndWhole) {
    // The line has 623 characters, which is 1246 bytes in UTF-16LE, long enough to be cut across
    // reads; it arrives as one event only if the pieces are joined before it is sent.
    const std::string long_line = "Downloading: " + std::string(600, 'x') + " \u00fcberpr\u00fcft";
    const std::string second = "Installing Windows Subsystem for Linux " + std::string(300, 'y');
    // The two CRLFs in a row give an empty line, and "   \r\n" gives a blank one, both sent;
    // "Done." has no line end and is sent as the rest, while the error rest "  " is blank and
    // dropped.
    install()
        .reply_stdout_utf16(long_line + "\r\n" + second + "\r\n\r\n   \r\nDone.")
        .reply_stderr_utf16("A restart is required.\r\n  ")
        .exit(0);
    ASSERT_TRUE(wsl::wsl_install_worker(rec.app).ok());
    // Empty and blank lines inside the output are sent; a blank unfinished rest is not.
    EXPECT_THAT(events(), ElementsAre("wsl_install_output " + text(long_line).dump(),
                                      "wsl_install_output " + text(second).dump(), R"(wsl_install_output "")",
                                      R"(wsl_install_output "   ")", R"(wsl_install_output "Done.")",
                                      R"(wsl_install_error "A restart is required.")",
                                      R"(wsl_install_complete {"exit_code":0,"success":true})"));
}

// A line that ends in CR is sent as soon as its read ends there, and the LF that completes it in a
// later read yields no empty line.
TEST_F(InstallTest, ProgressLineEndingInCarriageReturnIsSentAtOnce) {
    // The 300 ms pause puts the CR and the LF in separate reads, the case where the LF must not
    // add an empty line.
    install().reply_stdout_utf16("Progress 50%\r").pause(300).reply_stdout_utf16("\nProgress 100%\r\n").exit(0);
    ASSERT_TRUE(wsl::wsl_install_worker(rec.app).ok());
    EXPECT_THAT(events(), ElementsAre(R"(wsl_install_output "Progress 50%")", R"(wsl_install_output "Progress 100%")",
                                      R"(wsl_install_complete {"exit_code":0,"success":true})"));
}

TEST_F(InstallTest, AllOutputBeforeTheFirstErrorLineAndTheExitCodeLast) {
    // The streams are interleaved in the reply, but the events hold every output line before the
    // first error line, so the order between the two streams is not kept; -444 shows that a
    // negative code passes through as exit_code.
    install().reply_stdout("a\n").reply_stderr("e1\n").reply_stdout("b\n").reply_stderr("e2\n").exit(-444);
    ASSERT_TRUE(wsl::wsl_install_worker(rec.app).ok());
    EXPECT_THAT(events(), ElementsAre(R"(wsl_install_output "a")", R"(wsl_install_output "b")",
                                      R"(wsl_install_error "e1")", R"(wsl_install_error "e2")",
                                      R"(wsl_install_complete {"exit_code":-444,"success":false})"));
}

class KernelUpdateTest : public WorkerTest {
protected:
    FakeRule update() { return tools.on("wsl", {"--update"}); }
};

TEST_F(KernelUpdateTest, Utf8LinesWithBrokenOnesSkipped) {
    // The \xff\xfe line is not valid UTF-8 and is skipped without an event; the empty line after
    // it is still sent, and "Updating to 2.1.5", which has no line end, comes as the rest.
    update()
        .reply_stdout("Checking for updates.\r\n\xff\xfe\n\nUpdating to 2.1.5")
        .reply_stderr("slow network\n")
        .exit(1);
    // Exit 1 gives success false, while the worker itself still ends ok.
    ASSERT_TRUE(wsl::wsl_kernel_update_worker(rec.app).ok());
    EXPECT_THAT(events(), ElementsAre(R"(wsl_update_output "Checking for updates.")", R"(wsl_update_output "")",
                                      R"(wsl_update_output "Updating to 2.1.5")",
                                      R"(wsl_update_error "slow network")",
                                      R"(wsl_update_complete {"exit_code":1,"success":false})"));
}

TEST_F(KernelUpdateTest, Utf16PassesThroughWithItsZeroCharacters) {
    // The update reader does not decode UTF-16: "OK\r\n" arrives as the bytes O 0 K 0 CR 0 LF 0,
    // so splitting at the LF gives "O\0K\0\r\0" (the CR is kept because a zero follows it) and a
    // rest made of the last zero byte.
    update().reply_stdout_utf16("OK\r\n").exit(0);
    ASSERT_TRUE(wsl::wsl_kernel_update_worker(rec.app).ok());
    EXPECT_THAT(events(), ElementsAre(R"(wsl_update_output "O\u0000K\u0000\r\u0000")", R"(wsl_update_output "\u0000")",
                                      R"(wsl_update_complete {"exit_code":0,"success":true})"));
}

}  // namespace
}  // namespace tessnode::testing
