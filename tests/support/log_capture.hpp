#pragma once
// Routes the program's log records into memory for one test, formatted as in the log files.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logger.hpp"

namespace tessnode::testing {

class LogCapture {
public:
    // Captures the three categories at `level` and above, as the program's files would.
    explicit LogCapture(logging::Level level = logging::Level::Info);
    ~LogCapture();

    struct Line {
        std::string category;  // "wsl", "installation", "general"
        std::string level;     // "INFO", "WARN", "ERROR"
        std::string message;
    };
    std::vector<Line> lines() const;
    // "LEVEL category: message" per line, handy for comparing whole sequences.
    std::vector<std::string> summary() const;

    struct Store;

private:
    std::shared_ptr<Store> store_;
};

}  // namespace tessnode::testing
