// How long the main loop cannot serve a task while the page's call of a 3-second command runs:
// shutdown_wsl through the real command table, with a wsl first on PATH that sleeps 3 s. A ticker
// thread posts a task every millisecond (as workers post events); the figure is the longest wait of
// a task for the loop. "Inline" runs the same call on the loop itself, as a toolkit callback
// would, for comparison.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "lib/run.hpp"
#include "platform/framework/core/app.hpp"

namespace {

using namespace tessnode;
using namespace std::chrono;
namespace fs = std::filesystem;

// A folder first on PATH whose wsl sleeps three seconds.
class SleepingWsl {
public:
    // PATH is changed for the whole process with this folder first, so a wsl looked up on PATH
    // finds the script that execs sleep 3. owner_all makes the script executable.
    SleepingWsl() : dir_(fs::temp_directory_path() / ("tessnode-bench-wsl-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
        std::ofstream(dir_ / "wsl") << "#!/bin/sh\nexec sleep 3\n";
        fs::permissions(dir_ / "wsl", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        setenv("PATH", (dir_.string() + ":" + (path ? path : "")).c_str(), 1);
    }
    ~SleepingWsl() { fs::remove_all(dir_); }

private:
    fs::path dir_;
};

// Only run_script does anything here: answered becomes true once a script containing ".answer(1,"
// runs, id 1 being the call that call_message builds, and then stays true.
class PageWindow final : public framework::NativeWindow {
public:
    const std::string& label() const override { return label_; }
    framework::WindowFacts facts() const override { return {}; }
    bool is_visible() const override { return true; }
    void show() override {}
    void hide() override {}
    void request_focus() override {}
    std::optional<framework::MonitorFacts> current_monitor() const override { return std::nullopt; }
    void run_script(const std::string& script) override { answered = answered || script.find(".answer(1,") != std::string::npos; }
    void on_window_event(std::function<void(framework::WindowEvent&)>) override {}
    bool answered = false;

private:
    std::string label_ = "main";
};

// The main loop: one queue of tasks, run in order on the thread that calls run_until.
class LoopRuntime final : public framework::Runtime {
public:
    // Tasks may come from any thread. They are appended under the mutex, and the loop is woken
    // after the lock is released.
    void run_on_main(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        posted_.notify_one();
    }
    void wake_event_queue() override {}
    void request_exit(int) override {}
    // The main thread is the one that built the runtime; in run that is the benchmark thread,
    // which also calls run_until.
    bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
    framework::NativeWindow* window(std::string_view label) override { return label == "main" ? &page : nullptr; }
    std::vector<std::string> window_labels() const override { return {"main"}; }
    std::vector<framework::MonitorFacts> monitors() const override { return {}; }
    std::optional<framework::MonitorFacts> primary_monitor() const override { return std::nullopt; }
    std::pair<int, int> cursor_position() const override { return {0, 0}; }
    void open_dialog(framework::NativeWindow*, framework::OpenDialogOptions,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override { done(std::nullopt); }
    void save_dialog(framework::NativeWindow*, framework::SaveDialogOptions,
                     std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void message_dialog(framework::NativeWindow*, framework::MessageDialogOptions, std::function<void(bool)> done) override {
        done(false);
    }
    host::Outcome<void> open_with_default(const std::string&) override { return {}; }
    host::Outcome<void> reveal_item(const std::string&) override { return {}; }
    host::Outcome<std::shared_ptr<framework::TrayIcon>> create_tray(framework::TrayIconSpec) override {
        return host::SystemError{"no tray"};
    }
    std::string framework_version() const override { return "bench"; }
    std::string executable_path() const override { return "bench"; }

    // done is checked only between tasks, so it must turn true inside a task, and the ticker's
    // tasks every millisecond make sure the loop wakes to see it. Tasks run outside the lock, so
    // they can post further tasks.
    void run_until(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                posted_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    // Runs what is still queued.
    void drain() {
        // The queue is checked before each task, so tasks posted during the drain run as well.
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    PageWindow page;

private:
    std::thread::id main_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

// Cuts the token out of the bridge script: the search text is 13 characters long, so at lands just
// past the opening quote, and the token runs up to the next quote. Example: a script containing
// var token = "abc"; gives abc.
std::string call_message(const framework::Core& core) {
    const std::string& script = core.bridge_script();
    const auto at = script.find("var token = \"") + 13;
    const std::string token = script.substr(at, script.find('"', at) - at);
    return R"({"id":1,"cmd":"shutdown_wsl","payload":{},"token":")" + token + R"("})";
}

// Each iteration builds a fresh runtime and core, starts a ticker, and runs the loop until the
// page is answered. Each tick records how long it waited from posting to running; only loop tasks
// write longest_us, and it is read only after the ticker has joined.
void run(benchmark::State& state, bool inline_on_loop) {
    SleepingWsl wsl;
    for (auto _ : state) {
        LoopRuntime runtime;
        framework::Builder builder;
        builder.invoke_handler(lib::dispatch_command);
        // The core is built over an empty config, asset table and image, so the shown code drives
        // only command routing.
        auto core = builder.build(framework::Context{framework::AppConfig{}, framework::AssetTable({}), framework::Image{}}, runtime);
        core->window_created("main");
        const std::string origin = core->origin();
        const std::string message = call_message(*core);

        std::atomic<bool> ticking{true};
        std::int64_t longest_us = 0;
        std::thread ticker([&] {
            while (ticking) {
                const auto posted = steady_clock::now();
                runtime.run_on_main([&longest_us, posted] {
                    longest_us = std::max<std::int64_t>(longest_us, duration_cast<microseconds>(steady_clock::now() - posted).count());
                });
                std::this_thread::sleep_for(1ms);
            }
        });
        const auto started = steady_clock::now();
        // The call is the first task posted. Inline, the command runs to the end inside this task,
        // so ticks queue behind it for the whole sleep. On the other path the message is handed to
        // the core as if from the page at origin's index.html, and the answer must come back
        // through run_script.
        runtime.run_on_main([&] {
            if (inline_on_loop) {
                framework::Invocation inv{"main", "shutdown_wsl", nlohmann::json::object(),
                                          framework::Responder([&](bool, std::string) { runtime.page.answered = true; })};
                lib::dispatch_command(inv, core->handle());
            } else {
                core->handle_message("main", origin + "/index.html", message);
            }
        });
        // seconds runs from just before the call is posted to the loop seeing the answer.
        runtime.run_until([&] { return runtime.page.answered; });
        const double seconds = duration<double>(steady_clock::now() - started).count();
        ticking = false;
        ticker.join();
        runtime.drain();  // the ticks that waited behind an inline call count too
        // The counters are reassigned on each iteration; with Iterations(1), each repetition
        // reports its single run.
        state.counters["longest_block_ms"] = static_cast<double>(longest_us) / 1000.0;
        state.counters["answer_s"] = seconds;
    }
}

void BM_ShutdownOnCommandThread(benchmark::State& state) { run(state, false); }
void BM_ShutdownInlineOnLoop(benchmark::State& state) { run(state, true); }

}  // namespace

// One iteration per repetition, as each iteration includes the 3-second sleep.
BENCHMARK(BM_ShutdownOnCommandThread)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShutdownInlineOnLoop)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
