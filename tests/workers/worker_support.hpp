#pragma once
// What the worker suites share: the fake tools on PATH, a recording window "main", captured log
// lines, and a PATH on which no tool can be found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/fake_tool.hpp"
#include "support/log_capture.hpp"
#include "support/recording_window.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#ifdef _WIN32
#include "platform/host/windows/win32.hpp"
#endif

namespace tessnode::testing {

// The text of a failed start of a program that is not on PATH.
#ifdef _WIN32
// The system's own sentence: "The system cannot find the file specified." on Windows, "File not
// found." under Wine.
inline const std::string kNotFound = host::win::system_error(ERROR_FILE_NOT_FOUND).text;
#else
inline constexpr const char* kNotFound = "No such file or directory (os error 2)";
#endif

// Log lines as "LEVEL category: message".
inline std::vector<std::string> log_lines(const LogCapture& logs) { return logs.summary(); }

// Durations vary from run to run: "... in 3ms" and "Duration: 12ms" become "Nms".
inline std::string without_durations(const std::string& line) {
    static const std::regex digits_ms("[0-9]+ms");
    return std::regex_replace(line, digits_ms, "Nms");
}

class WorkerTest : public ::testing::Test {
protected:
    TempDir data_dir;  // local_data_dir of the application
    FakeTools tools;
    LogCapture logs;
    RecordingSetup rec{data_dir.path()};
    std::vector<std::string> events() const { return rec.window->lines(); }
};

// The same for one case of a table: a fresh scenario each (only one FakeTools may live at a time).
struct WorkerWorld {
    TempDir data_dir;
    FakeTools tools;
    LogCapture logs;
    RecordingSetup rec{data_dir.path()};
};

// PATH set to an empty folder for the guard's life: every child fails to start.
class PathWithoutTools {
public:
    PathWithoutTools() : path_("PATH", empty_.path()) {}

private:
    TempDir empty_;
    ScopedEnv path_;
};

}  // namespace tessnode::testing
