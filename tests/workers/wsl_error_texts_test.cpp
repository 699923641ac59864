// wsl.exe prints its own error messages on standard output: the failure texts that take its
// standard error take its standard output when standard error is blank.
#include <functional>

#include "worker_support.hpp"
#include "wsl/short_operations.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

const std::string kError = "Das Windows-Subsystem f\u00fcr Linux ist nicht installiert.\r\nError code: Wsl/E_TEST\r\n";

// What the user gets to read of one failed run: the answer's text, then the log lines.
struct Operation {
    const char* name;
    std::function<std::vector<std::string>(WorkerWorld&)> run;
    std::vector<std::string> expected;
};

std::string completion_message(const WorkerWorld& w) {
    const auto events = w.rec.window->events();
    return events.empty() ? "no event" : events.back().payload.value("message", "no message");
}

std::vector<std::string> with_logs(std::string text, const WorkerWorld& w) {
    std::vector<std::string> all{std::move(text)};
    for (auto& line : log_lines(w.logs)) all.push_back(std::move(line));
    return all;
}

const std::string kUnavailable = "WSL not available or not properly configured: " + kError;
const std::string kShutdownFailed = "Failed to shut down WSL - Exit code: -1, Stderr: " + kError;

TEST(WslErrorTexts, TakenFromWhicheverStreamHoldsThem) {
    const std::vector<Operation> operations = {
        {"availability",
         [](WorkerWorld& w) {
             EXPECT_TRUE(wsl::wsl_availability_check_worker(w.rec.app).ok());
             return with_logs(completion_message(w), w);
         },
         {kUnavailable, "ERROR wsl: " + kUnavailable + " (exit code: -1)"}},
        {"diagnostics",
         [](WorkerWorld& w) {
             EXPECT_TRUE(wsl::diagnostics_worker(w.rec.app).ok());
             return with_logs(completion_message(w), w);
         },
         {kError}},
        {"shutdown", [](WorkerWorld& w) { return with_logs(wsl::run_wsl_shutdown().message, w); },
         {kShutdownFailed, "ERROR wsl: " + kShutdownFailed}},
    };
    struct Streams {
        const char* name;
        std::string out;
        std::string err;
    };
    const std::vector<Streams> placements = {
        {"stdout only", kError, ""},
        {"stdout, blank stderr", kError, "\r\n"},
        {"stderr only", "", kError},
    };
    for (const Operation& op : operations) {
        for (const Streams& where : placements) {
            SCOPED_TRACE(std::string(op.name) + ", " + where.name);
            WorkerWorld w;
            // wsl.exe writes UTF-16LE; both streams are decoded alike.
            w.tools.otherwise().reply_stdout_utf16(where.out).reply_stderr_utf16(where.err).exit(-1);
            EXPECT_EQ(op.run(w), op.expected);
        }
    }
}

}  // namespace
}  // namespace tessnode::testing
