/*
 * Runs the Linux desktop helpers against throwaway folders: autostart writes .desktop files under
 * XDG_CONFIG_HOME, and the single-instance claim keeps a lock file and a socket under
 * XDG_RUNTIME_DIR, each pointed at a TempDir per test. Two claims in one process show the first
 * getting a handle and the second getting null after passing its working directory and arguments
 * over. A faked first copy shows the second giving up once the hand-over timeout passes.
 */
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/desktop/autostart.hpp"
#include "platform/desktop/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace tessnode {
namespace {

using tessnode::testing::read_file;
using tessnode::testing::TempDir;

TEST(Autostart, AnXdgEntryThatStartsTheProgramWithoutArguments) {
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const desktop::AutostartEntry entry{"Tessary Node Manager", "/opt/Tessary Node/tessnode-desktop"};
    EXPECT_FALSE(desktop::is_autostart_enabled(entry).value());
    ASSERT_TRUE(desktop::enable_autostart(entry).ok());
    EXPECT_TRUE(desktop::is_autostart_enabled(entry).value());
    const std::string text = read_file(config.file("autostart/Tessary Node Manager.desktop"));
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Tessary Node Manager\n"), std::string::npos);
    // The path holds a space, so Exec must quote it or the launcher would split it into two words.
    EXPECT_NE(text.find("\nExec=\"/opt/Tessary Node/tessnode-desktop\"\n"), std::string::npos) << text;
    ASSERT_TRUE(desktop::enable_autostart(entry).ok());  // again: still one entry
    ASSERT_TRUE(desktop::disable_autostart(entry).ok());
    EXPECT_FALSE(desktop::is_autostart_enabled(entry).value());
    EXPECT_TRUE(desktop::disable_autostart(entry).ok());  // nothing to remove is fine
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Autostart, ExecQuotesWhatTheDesktopFileWouldReadOtherwise) {
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const desktop::AutostartEntry entry{"x", "/o$d/\"q\"/b\\s"};
    ASSERT_TRUE(desktop::enable_autostart(entry).ok());
    // Traced: "$" becomes \\$, each quote becomes \\" and the single backslash becomes four, since
    // Exec escapes these inside the quotes with a backslash and the file format then doubles every
    // backslash.
    EXPECT_NE(read_file(config.file("autostart/x.desktop")).find("Exec=\"/o\\\\$d/\\\\\"q\\\\\"/b\\\\\\\\s\"\n"),
              std::string::npos)
        << read_file(config.file("autostart/x.desktop"));
    unsetenv("XDG_CONFIG_HOME");
}

// Each received hand-over is appended to the caller's vector; the 5 second default can be
// shortened for a peer that never answers.
desktop::SingleInstanceOptions options(std::vector<desktop::HandOver>* received,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    desktop::SingleInstanceOptions o;
    o.identifier = "com.tessary.node-desktop.test";
    o.self = {"/work/dir", {"tessnode-desktop", "--flag", ""}};
    o.on_other_copy = [received](const desktop::HandOver& h) { received->push_back(h); };
    // Tasks run at once on the calling thread, so the first copy's callback has already run when
    // the second claim returns.
    o.run_on_main = [](std::function<void()> task) { task(); };
    o.hand_over_timeout = timeout;
    return o;
}

TEST(SingleInstance, TheSecondCopyHandsOverAndTheFirstHearsIt) {
    TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::vector<desktop::HandOver> received;
    auto first = desktop::claim_single_instance(options(&received));
    ASSERT_TRUE(first.ok()) << first.error().text;
    ASSERT_NE(first.value(), nullptr);
    std::vector<desktop::HandOver> unused;
    auto second = desktop::claim_single_instance(options(&unused));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), nullptr);
    // The hand-over is acknowledged after it is queued for the main thread.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].working_directory, "/work/dir");
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"tessnode-desktop", "--flag", ""}));
    // When the first copy is gone, the next start is the first again.
    first.value().reset();
    auto again = desktop::claim_single_instance(options(&received));
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again.value(), nullptr);
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, AFirstCopyThatHangsDoesNotHoldTheSecond) {
    TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // A "first copy" that holds the lock and a socket it never reads from.
    const int lock = ::open(runtime.file("com.tessary.node-desktop.test.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = runtime.file("com.tessary.node-desktop.test.sock");
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::vector<desktop::HandOver> unused;
    // The listener never accepts, so the hand-over is never acknowledged; after 300 ms the claim
    // gives up and still returns null, not an error.
    auto second = desktop::claim_single_instance(options(&unused, std::chrono::milliseconds(300)));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), nullptr);
    // And one that holds the lock but never listens at all.
    ::close(listener);
    std::filesystem::remove(path);
    // With the socket file removed the connection itself fails, yet the held lock still makes this
    // claim a second copy.
    auto third = desktop::claim_single_instance(options(&unused, std::chrono::milliseconds(300)));
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third.value(), nullptr);
    ::close(lock);
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tessnode
