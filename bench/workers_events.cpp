// Event throughput of a worker whose child prints 100,000 short lines, each sent through a window
// that records it (as the tests' window does): the installation worker (block reader) and the
// kernel update (line reader), beside the child printing to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "wsl/workers/workers.hpp"

namespace {

using namespace tessnode;
namespace fs = std::filesystem;

// Each run of the tool prints this many lines; the workers must emit one event per line plus one
// more, so the check and the rate below both use kLines + 1.
constexpr int kLines = 100000;

class RecordingWindow final : public wsl::Window {
public:
    // Each emit appends under the mutex, so calls from several threads all keep their events;
    // delivery is always reported as accepted.
    bool emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), payload);
        return true;
    }
    // Read by run_worker only after the worker call has returned.
    std::size_t size() const { return events_.size(); }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

class App final : public wsl::ApplicationHandle {
public:
    explicit App(std::shared_ptr<RecordingWindow> w) : window(std::move(w)) {}
    // Every window lookup, whatever its label, gets the same recording window, and both data
    // directories are reported absent.
    std::shared_ptr<wsl::Window> get_window(std::string_view) const override { return window; }
    std::optional<std::string> app_local_data_dir() const override { return std::nullopt; }
    std::optional<std::string> app_log_dir() const override { return std::nullopt; }
    std::shared_ptr<RecordingWindow> window;
};

// A folder first on PATH whose wsl.exe prints the lines, whatever it is asked.
class PrintingTool {
public:
    // The folder name carries the process id, so two benchmark processes at once use separate
    // folders; the folder is then put first on PATH, so a PATH lookup of wsl.exe finds the script
    // before any other.
    PrintingTool() : dir_(fs::temp_directory_path() / ("tessnode-bench-tool-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
        script_ = dir_ / "wsl.exe";
        std::ofstream(script_) << "#!/bin/sh\nexec awk 'BEGIN { for (i = 0; i < " << kLines
                               << "; i++) printf \"Unpacking layer %d of 42 ... ok\\n\", i }'\n";
        // owner_all gives the owner read, write and execute, which is needed for the script to
        // run.
        fs::permissions(script_, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        setenv("PATH", (dir_.string() + ":" + (path ? path : "")).c_str(), 1);
    }
    // Removes the folder with the script in it.
    ~PrintingTool() { fs::remove_all(dir_); }
    std::string script() const { return script_.string(); }

private:
    fs::path dir_;
    fs::path script_;
};

template <class Worker>
void run_worker(benchmark::State& state, Worker worker) {
    PrintingTool tool;
    for (auto _ : state) {
        // A fresh window each iteration, so the count checks only that run's events; a single lost
        // event marks the whole benchmark as errored.
        auto window = std::make_shared<RecordingWindow>();
        (void)worker(std::make_shared<App>(window));
        if (window->size() != kLines + 1) state.SkipWithError("lines lost");
    }
    // kIsRate divides the total by elapsed time, e.g. 7 iterations taking 3.5 s give 7 × 100,001 /
    // 3.5 ≈ 200,002 events per second.
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (kLines + 1), benchmark::Counter::kIsRate);
}

void BM_InstallWorker100kLines(benchmark::State& state) { run_worker(state, wsl::wsl_install_worker); }
void BM_KernelUpdateWorker100kLines(benchmark::State& state) { run_worker(state, wsl::wsl_kernel_update_worker); }

void BM_ChildAloneToDevNull(benchmark::State& state) {
    PrintingTool tool;
    // The baseline: the same script with its output discarded, so only the child's own cost is
    // timed; a nonzero shell status marks an error.
    const std::string command = tool.script() + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("child failed");
    }
}

// Real time is used because the work happens in a child process, which the benchmark thread's CPU
// time would not count; seven repetitions report only their aggregates.
BENCHMARK(BM_InstallWorker100kLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_KernelUpdateWorker100kLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChildAloneToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
