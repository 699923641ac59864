#pragma once
// The logging facility: records (level, target, message) go, each as one whole line, to the file
// targets whose filter accepts them. A global filter runs first; a maximum level switches levels off.
// Safe to use from many threads: each line is written whole, in the order records arrive.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/outcome.hpp"

namespace tessnode::logging {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

struct Record {
    Level level;
    std::string_view target;  // "tessnode::wsl"
    std::string_view module;  // the module that wrote it; not printed by our line format
    std::string_view message;
};

using Formatter = std::function<std::string(const Record&)>;
using TargetFilter = std::function<bool(std::string_view target)>;

// Where accepted lines go. A file target appends to one file; tests use memory sinks.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write_line(std::string_view line) = 0;  // `line` has no line end; the sink adds LF
};

struct Target {
    TargetFilter filter;  // which records this target takes
    std::shared_ptr<Sink> sink;
};

struct Config {
    Level max_level = Level::Info;
    Formatter formatter;        // required
    TargetFilter global_filter;  // may be empty: everything passes
    std::vector<Target> targets;
};

// Replaces the whole configuration; records then go to the new targets.
void configure(Config config);
// Drops every target (records go nowhere), e.g. at the end of a test.
void reset();

Level max_level();
bool enabled(Level level);
void dispatch(const Record& record);

// A sink appending to a file that is opened (created when missing) once.
host::Outcome<std::shared_ptr<Sink>> open_file_sink(const std::string& path);

// The size rule applied once at start: a file strictly larger than `limit_bytes` is moved aside to
// "<dir>/<name>_<YYYY-MM-DD_HH-MM-SS UTC>.log" (a file already of that name first gets ".bak");
// returns the error when the move fails.
host::Outcome<void> rotate_if_larger(
    const std::string& dir, const std::string& configured_name, std::uint64_t limit_bytes,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tessnode::logging
