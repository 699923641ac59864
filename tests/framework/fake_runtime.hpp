#pragma once
// A backend that records what the core asks of it; tasks for the main thread wait in a list.

#include <functional>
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
    FakeRuntime() : main_(std::this_thread::get_id()) {}

    void run_on_main(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void wake_event_queue() override { ++wakes; }
    void request_exit(int code) override { exit_code = code; }
    bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
    NativeWindow* window(std::string_view label) override {
        for (FakeWindow& w : windows) {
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
    host::Outcome<std::shared_ptr<TrayIcon>> create_tray(TrayIconSpec) override {
        return host::SystemError{"no tray in tests"};
    }
    std::string framework_version() const override { return "test"; }
    std::string executable_path() const override { return "/opt/tessnode/tessnode-desktop"; }

    void run_tasks() {
        while (!tasks.empty()) {
            auto t = std::move(tasks.front());
            tasks.erase(tasks.begin());
            t();
        }
    }

    std::vector<FakeWindow> windows{FakeWindow("main")};
    std::vector<std::function<void()>> tasks;
    int wakes = 0;
    int exit_code = -1;
    std::vector<std::string> opened;
    std::optional<std::vector<std::string>> dialog_answer;
    std::optional<OpenDialogOptions> last_open;

private:
    std::thread::id main_;
};

}  // namespace tessnode::framework::testing
