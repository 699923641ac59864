// A finished output read line by line, each line in its own encoding: the failure text of the
// wsl.conf step, whose standard error may hold wsl.exe's warning (UTF-16LE from an older wsl.exe,
// UTF-8 from a newer one) before bash's own error.
#include "platform/host/paths.hpp"
#include "support/localized_output.hpp"
#include "workers/worker_support.hpp"
#include "wsl/process.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::wsl {
namespace {

using testing::utf16le;

const std::string kWarning =
    "wsl: A localhost proxy configuration was detected but not mirrored into WSL. WSL in NAT mode does not "
    "support localhost proxies.";
const std::string kBashError = "bash: line 1: /etc/wsl.conf: Read-only file system";

TEST(OutputLines, EachLineInItsOwnEncoding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {utf16le(kWarning + "\r\n") + kBashError + "\n", kWarning + "\n" + kBashError + "\n"},
        {kWarning + "\r\n" + kBashError + "\n", kWarning + "\n" + kBashError + "\n"},
        {kBashError + "\n" + utf16le("Catastrophic failure\r\n"), kBashError + "\nCatastrophic failure\n"},
        {"read-only\n", "read-only\n"},
        {"no line end", "no line end"},
        {"Schl\xFC" "ssel\n", "Schl\uFFFDssel\n"},
        {"", ""},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_output_lines(bytes), text) << text;
}

TEST(OutputLines, WslConfFailureTextIsReadable) {
    testing::WorkerWorld w;
    const std::string image = w.data_dir.write("image.tar.gz", "x");
    const std::string dir = host::join_path(host::join_path(w.data_dir.path(), "wsl"), "tessnode2");
    w.tools.on("wsl", {"--import", "tessnode2", dir, image, "--version", "2"}).exit(0);
    w.tools.on("wsl", {"-d", "tessnode2", "--user", "root", "--", "bash", "-c", wsl_conf_command()})
        .reply_stderr_utf16(kWarning)
        .reply_stderr_utf16("\r\n")
        .reply_stderr(kBashError + "\n")
        .exit(1);
    ASSERT_TRUE(rootfs_import_worker(w.rec.app, "tessnode2", image, std::nullopt).ok());
    const std::string text = kWarning + "\n" + kBashError + "\n";
    EXPECT_THAT(w.rec.window->lines(),
                ::testing::Contains("wsl_import_error " + nlohmann::json("Failed to configure wsl.conf: " + text).dump()));
    EXPECT_EQ(testing::log_lines(w.logs),
              std::vector<std::string>{"ERROR wsl: Failed to configure wsl.conf for instance tessnode2: " + text});
}

}  // namespace
}  // namespace tessnode::wsl
