/*
 * Captures the program's log records in memory for a test. The constructor hands
 * logging::configure one target per category, each routing records whose target starts with that
 * category's prefix to a sink bound to the shared Store. Each sink parses the formatted line back
 * into level and message and appends it under the store's mutex. The destructor calls
 * logging::reset.
 */
#include "support/log_capture.hpp"

namespace tessnode::testing {

// The capture and every sink hold this through shared_ptr; the mutex guards lines against writes
// from several logging threads.
struct LogCapture::Store {
    std::mutex mutex;
    std::vector<LogCapture::Line> lines;
};

namespace {

class CategorySink final : public logging::Sink {
public:
    CategorySink(std::shared_ptr<LogCapture::Store> store, std::string category)
        : store_(std::move(store)), category_(std::move(category)) {}
    void write_line(std::string_view line) override;

    std::shared_ptr<LogCapture::Store> store_;
    std::string category_;
};

}  // namespace

// Searches the head from its end, since the date and time before the level hold spaces. For "[D T
// INFO wsl::import] started", head is "D T INFO wsl::import", the last space precedes the target,
// the one before it precedes the level, giving level "INFO" and message "started".
void CategorySink::write_line(std::string_view line) {
    auto* store = store_.get();
    // "[date time LEVEL target] message"
    const auto close = line.find("] ");
    const auto head = line.substr(1, close - 1);
    const auto target_sep = head.rfind(' ');
    const auto level_sep = head.rfind(' ', target_sep - 1);
    LogCapture::Line l{category_, std::string(head.substr(level_sep + 1, target_sep - level_sep - 1)),
                       std::string(line.substr(close + 2))};
    std::lock_guard lock(store->mutex);
    store->lines.push_back(std::move(l));
}

LogCapture::LogCapture(logging::Level level) : store_(std::make_shared<Store>()) {
    logging::Config config;
    config.max_level = level;
    config.formatter = [](const logging::Record& r) { return format_log_line(r); };
    config.global_filter = network_client_log_filter;
    // Each category's prefix comes from log_target, and its sink records the short name given
    // here.
    for (const auto& [category, name] : {std::pair{LogCategory::wsl, "wsl"},
                                         std::pair{LogCategory::installation, "installation"},
                                         std::pair{LogCategory::general, "general"}}) {
        const std::string prefix(log_target(category));
        config.targets.push_back(
            {[prefix](std::string_view target) { return target.starts_with(prefix); },
             std::make_shared<CategorySink>(store_, name)});
    }
    logging::configure(std::move(config));
}

LogCapture::~LogCapture() { logging::reset(); }

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard lock(store_->mutex);
    return store_->lines;
}

// Builds lines such as "WARN wsl: proxy not mirrored", one per captured record, in capture order.
std::vector<std::string> LogCapture::summary() const {
    std::vector<std::string> out;
    for (const Line& l : lines()) out.push_back(l.level + " " + l.category + ": " + l.message);
    return out;
}

}  // namespace tessnode::testing
