/*
 * Routes log records to sinks and moves an oversized log file aside. One process-wide State keeps
 * the configuration behind a mutex. The maximum level lives in a separate atomic, so disabled
 * records are dropped without taking the lock. dispatch() formats a record at most once and hands
 * that same line to every target that accepts it.
 */
#include "platform/logging/logging.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/host/paths.hpp"
#include "platform/host/system_text.hpp"

namespace tessnode::logging {
namespace {

struct State {
    std::mutex mutex;  // serialises configuration and every write, so lines never mix
    Config config;
};

State& state() {
    static State s;
    return s;
}

// Lower values are more severe: with Info (3) stored, Error, Warn and Info pass, and Debug and
// Trace are dropped before any lock is taken.
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(Level::Info)};

class FileSink final : public Sink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    // open_file_sink only builds a FileSink from a non-null FILE, so fclose always gets a stream.
    ~FileSink() override { std::fclose(file_); }

    void write_line(std::string_view line) override {
        // One write per line, flushed at once: a crash loses nothing already logged.
        std::string buffer;
        buffer.reserve(line.size() + 1);
        buffer.append(line);
        buffer += '\n';
        std::fwrite(buffer.data(), 1, buffer.size(), file_);
        std::fflush(file_);
    }

private:
    std::FILE* file_;
};

std::FILE* open_for_append(const std::string& path) {
#ifdef _WIN32
    // The UTF-8 path is widened so that non-ASCII folders open on Windows; "b" keeps the CRT from
    // turning each LF into CR LF.
    return _wfopen(host::path_from_utf8(path).c_str(), L"ab");
#else
    return std::fopen(path.c_str(), "ab");
#endif
}

host::SystemError errno_error(int error_number) { return {host::errno_text(error_number)}; }

std::string utc_stamp(std::chrono::system_clock::time_point at) {
    const std::time_t now = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    char buf[32];
    // The stamp has no colons, so it can stand in a Windows file name; its 19 characters fit the
    // buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tm);
    return buf;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "INFO";
}

void configure(Config config) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    g_max_level.store(static_cast<std::uint8_t>(config.max_level));
    s.config = std::move(config);
}

void reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The formatter, the filters and the maximum level stay; only the targets go.
    s.config.targets.clear();
}

Level max_level() { return static_cast<Level>(g_max_level.load()); }

bool enabled(Level level) { return static_cast<std::uint8_t>(level) <= g_max_level.load(); }

void dispatch(const Record& record) {
    if (!enabled(record.level)) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Config& c = s.config;
    // Without a formatter no line can be built, so the record is dropped just as when there are no
    // targets.
    if (c.targets.empty() || !c.formatter) return;
    if (c.global_filter && !c.global_filter(record.target)) return;
    std::string line;
    for (const Target& t : c.targets) {
        // A target with an empty filter takes nothing.
        if (!t.filter || !t.filter(record.target)) continue;
        if (line.empty()) line = c.formatter(record);
        // Sinks run under the mutex, so a sink that logs would lock it again and deadlock.
        t.sink->write_line(line);
    }
}

host::Outcome<std::shared_ptr<Sink>> open_file_sink(const std::string& path) {
    std::FILE* f = open_for_append(path);
    if (f == nullptr) return errno_error(errno);
    return std::shared_ptr<Sink>(std::make_shared<FileSink>(f));
}

host::Outcome<void> rotate_if_larger(const std::string& dir, const std::string& configured_name,
                                     std::uint64_t limit_bytes,
                                     std::chrono::system_clock::time_point now) {
    namespace fs = std::filesystem;
    const fs::path current = host::path_from_utf8(host::join_path(dir, configured_name + ".log"));
    std::error_code ec;
    // A missing path, a folder or a failed status check all count as nothing to rotate.
    if (!fs::is_regular_file(current, ec)) return {};
    const auto size = fs::file_size(current, ec);
    if (ec) return host::SystemError{host::system_message(ec)};
    // The test is strictly larger: with a limit of 10, a 10-byte file stays and an 11-byte one
    // moves.
    if (size <= limit_bytes) return {};
    const fs::path moved =
        host::path_from_utf8(host::join_path(dir, configured_name + "_" + utc_stamp(now) + ".log"));
    if (fs::exists(moved, ec)) {
        fs::path bak = moved;
        bak += ".bak";
        fs::rename(moved, bak, ec);
        if (ec) return host::SystemError{host::system_message(ec)};
    }
    fs::rename(current, moved, ec);
    if (ec) return host::SystemError{host::system_message(ec)};
    return {};
}

}  // namespace tessnode::logging
