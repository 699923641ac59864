/*
 * Implements the recording window and its application handle. emit appends each event with its
 * send time under mutex_ and wakes waiters on changed_; the wait helpers block on that condition
 * with a predicate over all events so far. RecordingApp returns the window only for the main label
 * and builds its log directory from the local data directory.
 */
#include "support/recording_window.hpp"

#include <stdexcept>

#include "platform/host/paths.hpp"

namespace tessnode::testing {

std::string RecordedEvent::line() const { return name + " " + payload.dump(); }

// Recording and notifying come before the failure switches act, so a failing or throwing send
// still counts for the waits.
bool RecordingWindow::emit(std::string_view event, const nlohmann::json& payload) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload, std::chrono::steady_clock::now()});
    }
    changed_.notify_all();
    if (throw_) throw std::runtime_error("the window is gone");
    return !fail_;
}

std::vector<RecordedEvent> RecordingWindow::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingWindow::lines() const {
    std::vector<std::string> out;
    for (const RecordedEvent& e : events()) out.push_back(e.line());
    return out;
}

std::size_t RecordingWindow::size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

// The caller must hold mutex_; it runs inside wait predicates that already do.
std::size_t RecordingWindow::count_locked(std::string_view name) const {
    std::size_t n = 0;
    for (const RecordedEvent& e : events_) {
        if (e.name == name) ++n;
    }
    return n;
}

// The predicate is checked before any wait, so earlier events count: with two matching events
// already recorded, count 2 returns true at once.
bool RecordingWindow::wait_for(std::string_view name, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_locked(name) >= count; });
}

// Any event name ending in "_complete" satisfies it, e.g. wsl_import_complete.
bool RecordingWindow::wait_for_complete(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const RecordedEvent& e : events_) {
            if (e.name.ends_with("_complete")) return true;
        }
        return false;
    });
}

RecordingApp::RecordingApp(std::shared_ptr<RecordingWindow> window, std::optional<std::string> local_data_dir)
    : window_(std::move(window)), local_data_dir_(std::move(local_data_dir)) {}

// Any other label gives null, and so does the main label when the app was built without a window.
std::shared_ptr<wsl::Window> RecordingApp::get_window(std::string_view label) const {
    if (label != wsl::kMainWindow) return nullptr;
    return window_;
}

std::optional<std::string> RecordingApp::app_log_dir() const {
    if (!local_data_dir_) return std::nullopt;
    // Without a local data directory there is no log directory either; otherwise it is that
    // directory joined with "logs".
    return host::join_path(*local_data_dir_, "logs");
}

// The window member is initialized first, being declared before app, so the handle receives the
// fresh window.
RecordingSetup::RecordingSetup(std::optional<std::string> local_data_dir)
    : app(std::make_shared<RecordingApp>(window, std::move(local_data_dir))) {}

}  // namespace tessnode::testing
