/*
 * FakeWindow keeps a visibility flag, a focus-request count, the scripts it was asked to run and
 * the last event handler, all public so a test can read them or call the handler itself.
 * FakeRuntime owns one window labelled "main", answers dialogs at once from its public fields and
 * records opened and revealed targets. run_on_main only queues; nothing runs until the test calls
 * run_tasks or run_until on its own thread.
 */
#pragma once
// A backend that records what the core asks of it; tasks for the main thread wait in a queue that
// the test runs (from any thread they are posted).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework/core/app.hpp"

namespace tessnode::framework::testing {

class FakeWindow final : public NativeWindow {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    WindowFacts facts() const override {
        WindowFacts f;
        f.inner = {10, 20, 600, 720};
        f.visible = visible;
        f.resizable = false;
        f.title = "Tessary Node Manager";
        return f;
    }
    bool is_visible() const override { return visible; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void request_focus() override { ++focus_requests; }
    std::optional<MonitorFacts> current_monitor() const override { return std::nullopt; }
    void run_script(const std::string& script) override { scripts.push_back(script); }
    void on_window_event(std::function<void(WindowEvent&)> h) override { handler = std::move(h); }

    bool visible = true;
    int focus_requests = 0;
    std::vector<std::string> scripts;
    std::function<void(WindowEvent&)> handler;

private:
    std::string label_;
};

class FakeRuntime final : public Runtime {
public:
    // The thread that builds the runtime counts as the main thread from then on.
    FakeRuntime() : main_(std::this_thread::get_id()) {}

    void run_on_main(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        // Notifying after the lock is released lets a waiting next_task take the task without
        // blocking again on the mutex.
        posted_.notify_all();
    }
    // Atomic, so wakes from other threads are counted without taking the mutex.
    void wake_event_queue() override { ++wakes; }
    void request_exit(int code) override { exit_code = code; }
    bool is_main_thread() const override {
        const bool main = std::this_thread::get_id() == main_;
        // The hook runs on the asking thread before the answer returns, so a test can block a
        // worker exactly there.
        if (!main && off_main_query) off_main_query();
        return main;
    }
    NativeWindow* window(std::string_view label) override {
        for (FakeWindow& w : windows) {
            // The returned pointer points into windows and goes stale if that vector grows.
            if (w.label() == label) return &w;
        }
        return nullptr;
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (const FakeWindow& w : windows) out.push_back(w.label());
        return out;
    }
    std::vector<MonitorFacts> monitors() const override { return {}; }
    std::optional<MonitorFacts> primary_monitor() const override { return std::nullopt; }
    std::pair<int, int> cursor_position() const override { return {0, 0}; }
    void open_dialog(NativeWindow*, OpenDialogOptions o, std::function<void(std::optional<std::vector<std::string>>)> done) override {
        last_open = o;
        // The callback runs before open_dialog returns, and last_open keeps the options for the
        // test to check.
        done(dialog_answer);
    }
    void save_dialog(NativeWindow*, SaveDialogOptions, std::function<void(std::optional<std::string>)> done) override {
        done(std::nullopt);
    }
    void message_dialog(NativeWindow*, MessageDialogOptions, std::function<void(bool)> done) override { done(true); }
    host::Outcome<void> open_with_default(const std::string& target) override {
        opened.push_back(target);
        return {};
    }
    host::Outcome<void> reveal_item(const std::string& path) override {
        revealed.push_back(path);
        return {};
    }
    host::Outcome<std::shared_ptr<TrayIcon>> create_tray(TrayIconSpec) override {
        // Tray creation always fails, so the code under test takes its no-tray path.
        return host::SystemError{"no tray in tests"};
    }
    std::string framework_version() const override { return "test"; }
    std::string executable_path() const override { return "/opt/tessnode/tessnode-desktop"; }

    // Runs the tasks queued so far (and those they queue); the number run.
    int run_tasks() {
        int n = 0;
        // A zero wait returns at once on an empty queue, while tasks posted by a running task are
        // still found on the next pass.
        while (auto t = next_task(std::chrono::milliseconds(0))) {
            (*t)();
            ++n;
        }
        return n;
    }
    // The main loop until `done` holds, waiting for tasks from other threads; false when `timeout`
    // passed first.
    template <class Done>
    bool run_until(Done done, std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // The wait is capped at 50 ms so done is re-checked even when no task arrives; with
            // the 20 s default and an idle queue that is about 400 checks.
            if (auto t = next_task(std::min(left, std::chrono::milliseconds(50)))) (*t)();
        }
        return true;
    }
    std::size_t queued_tasks() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }

    std::vector<FakeWindow> windows{FakeWindow("main")};
    std::atomic<int> wakes{0};
    int exit_code = -1;
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
    std::optional<std::vector<std::string>> dialog_answer;
    std::optional<OpenDialogOptions> last_open;
    // Runs when another thread asks whether it is the main thread: a test can hold it there.
    std::function<void()> off_main_query;

private:
    std::optional<std::function<void()>> next_task(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wake-ups, and a zero wait just tests the queue
        // once.
        if (!posted_.wait_for(lock, wait, [&] { return !tasks_.empty(); })) return std::nullopt;
        // The task leaves the queue under the lock but runs after it is released, so it may post
        // more tasks without deadlocking.
        auto t = std::move(tasks_.front());
        tasks_.pop_front();
        return t;
    }

    std::thread::id main_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace tessnode::framework::testing
