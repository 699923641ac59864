// The end of a run to completion on every host: both streams read, the child waited for even when
// a read fails, and which failure is reported.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/host/captured.hpp"
#include "process/chunked_stream.hpp"

namespace tessnode::host {
namespace {

using testing::ChunkedStream;

// A PipedChild with no real process behind it. Each stream gives fixed bytes and then an optional
// scripted failure, and wait counts its calls and returns 7 or the scripted failure.
class ScriptedChild final : public PipedChild {
public:
    ScriptedChild(std::optional<std::string> out_failure, std::optional<std::string> err_failure,
                  std::optional<std::string> wait_failure)
        : out_("out", {}, std::move(out_failure)),
          err_("err", {3}, std::move(err_failure)),
          wait_failure_(std::move(wait_failure)) {}

    InputStream& stdout_stream() override { return out_; }
    InputStream& stderr_stream() override { return err_; }
    Outcome<std::int32_t> wait() override {
        ++waits;
        if (wait_failure_) return SystemError{*wait_failure_};
        return 7;
    }
    // The limit is ignored and the call goes to wait, so it also increments the count that the
    // test checks.
    Outcome<std::optional<std::int32_t>> wait_within(std::chrono::milliseconds) override {
        auto code = wait();
        if (!code) return code.error();
        return std::optional<std::int32_t>(code.value());
    }
    // Reports the child as exited only once it has been waited for.
    Outcome<bool> has_exited() override { return waits > 0; }
    void terminate() override {}

    int waits = 0;

private:
    ChunkedStream out_;
    ChunkedStream err_;
    std::optional<std::string> wait_failure_;
};

TEST(CollectCaptured, WaitsForTheChildWhateverTheReadsGave) {
    struct Case {
        std::optional<std::string> out_failure, err_failure, wait_failure;
        std::optional<std::string> reported;
    };
    // The cases set the order of which failure is reported. A stdout failure wins over a stderr
    // failure, and a wait failure wins over both. With no failure, the exit code and both streams
    // come back whole.
    const Case cases[] = {
        {{}, {}, {}, {}},
        {"stdout broke", {}, {}, "stdout broke"},
        {{}, "stderr broke", {}, "stderr broke"},
        {"stdout broke", "stderr broke", {}, "stdout broke"},
        {"stdout broke", {}, "wait failed", "wait failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported.value_or("no failure"));
        ScriptedChild child(c.out_failure, c.err_failure, c.wait_failure);
        const auto run = collect_captured(child);
        // Every case, including those where a read fails, must wait for the child exactly once.
        EXPECT_EQ(child.waits, 1);
        if (c.reported) {
            ASSERT_FALSE(run.ok());
            EXPECT_EQ(run.error().text, *c.reported);
        } else {
            ASSERT_TRUE(run.ok());
            EXPECT_EQ(run->exit_code, 7);
            EXPECT_EQ(run->stdout_bytes, "out");
            EXPECT_EQ(run->stderr_bytes, "err");
        }
    }
}

}  // namespace
}  // namespace tessnode::host
