// The program in its real web view on a private X display: round trip of a trivial command,
// events per second from a worker, start-up to first paint, and peak memory of the program and of
// its process tree (the web view's own processes included).
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "desktop.hpp"

using namespace tessnode::apptest;
using nlohmann::json;
using Clock = std::chrono::system_clock;

namespace {

constexpr const char* kTitle = "Tessary Node Manager";
constexpr const char* kClass = "com.tessary.node-desktop";

// Returns the number after "KEY:" on the first matching line of /proc/PID/status, in kB as the
// kernel writes it. stol skips the leading spaces and stops at the unit. A process that has gone,
// or a key that is absent, gives nullopt.
std::optional<long> status_kib(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

// Builds a child-to-parent map from every numeric entry in /proc, then walks it breadth first from
// root. out grows while it is being scanned, so grandchildren are found as well. Example: root 10
// with child 11, whose child is 12, gives {10, 11, 12}.
std::vector<pid_t> tree_of(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
            std::string stat;
            std::getline(in, stat);
            // The command name in stat sits in parentheses and may itself contain ')' or spaces,
            // so the fields are located from the last ')'. The +2 skips ") " to reach the state,
            // which is followed by the parent pid.
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state;
            pid_t ppid;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        closedir(d);
    }
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (const auto& [pid, pp] : parent) {
            if (pp == out[i]) out.push_back(pid);
        }
    }
    return out;
}

// Peaks kept over every sample of one run; each field only ever rises.
struct Memory {
    long main_peak_kib = 0;      // VmHWM of the program
    long tree_peak_kib = 0;      // largest sampled sum of VmRSS over the tree
    long tree_hwm_sum_kib = 0;   // sum of each process's VmHWM (an upper bound)
    std::size_t processes = 0;
};

// Each call sums current and peak resident memory over the tree as it is right now and keeps the
// larger of the old and new figures. A process that exits between samples counts only in the
// samples taken while it was alive.
void sample(pid_t root, Memory& m) {
    long sum = 0, hwm = 0;
    const auto tree = tree_of(root);
    for (pid_t p : tree) {
        sum += status_kib(p, "VmRSS").value_or(0);
        hwm += status_kib(p, "VmHWM").value_or(0);
    }
    m.tree_peak_kib = std::max(m.tree_peak_kib, sum);
    m.tree_hwm_sum_kib = std::max(m.tree_hwm_sum_kib, hwm);
    m.main_peak_kib = std::max(m.main_peak_kib, status_kib(root, "VmHWM").value_or(0));
    m.processes = std::max(m.processes, tree.size());
}

// Quits through the tray: right-clicks the centre of the icon, waits up to 5 s for its popup menu,
// then left-clicks at the menu's horizontal centre, 28% of the way down. Returns false if the icon
// or the menu is not found.
bool quit(Desktop& d) {
    const auto icon = d.tray_icon(kClass);
    if (!icon) return false;
    d.xdotool({"mousemove", std::to_string(icon->x + icon->width / 2), std::to_string(icon->y + icon->height / 2), "click", "3"});
    std::optional<Geometry> menu;
    if (!wait_until([&] { return (menu = d.popup_menu(kClass)).has_value(); }, 5s)) return false;
    d.xdotool({"mousemove", std::to_string(menu->x + menu->width / 2), std::to_string(menu->y + menu->height * 28 / 100), "click", "1"});
    return true;
}

// Maps each NAME from a "[FRONTEND] bench NAME {json}" log line to its JSON. A line without JSON
// maps to null, and unparsable JSON gives a discarded value because exceptions are off. A later
// line with the same name replaces an earlier one.
std::map<std::string, json> bench_lines(const Desktop& d) {
    std::map<std::string, json> out;
    const std::string log = read_text(d.log_dir() + "/app.general.log.log");
    const std::regex line(R"(\[FRONTEND\] bench ([a-z]+) ?(\{.*\})?)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        out[(*it)[1]] = (*it)[2].matched ? json::parse((*it)[2].str(), nullptr, false) : json();
    }
    return out;
}

// Converts an epoch time in milliseconds logged by the page into milliseconds after t0. t0 comes
// from system_clock so that both figures count from the same epoch.
double ms_since(Clock::time_point t0, double epoch_ms) {
    return epoch_ms - std::chrono::duration<double, std::milli>(t0.time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The first argument sets the number of runs, 3 by default. Each run starts both programs,
    // each on its own fresh Desktop.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    json report = json::object();
    std::vector<double> paint_ms, shipped_paint_ms;
    for (int run = 0; run < runs; ++run) {
        Desktop d;
        if (!d.problem().empty()) {
            std::fprintf(stderr, "%s\n", d.problem().c_str());
            return 1;
        }
        const auto t0 = Clock::now();
        Process app({TESSNODE_BENCH_PROGRAM}, d.env(), d.home("app.out"));
        Memory mem;
        // Samples memory every 100 ms, for up to 300 s, until the page logs done or error.
        const bool done = wait_until(
            [&] {
                sample(app.pid(), mem);
                return bench_lines(d).count("done") || bench_lines(d).count("error");
            },
            300s, 100ms);
        auto lines = bench_lines(d);
        if (!done || lines.count("error")) {
            std::fprintf(stderr, "bench page did not finish: %s\n%s\n", lines.count("error") ? "error" : "time-out",
                         read_text(d.home("app.out")).c_str());
            return 1;
        }
        // Paint times are kept from every run, but ping, version, events and memory are reported
        // from the first run only.
        paint_ms.push_back(ms_since(t0, lines["paint"]["epoch_ms"].get<double>()));
        if (run == 0) {
            report["ping"] = lines["ping"];
            report["version"] = lines["version"];
            report["events"] = lines["events"];
            report["bench_program_memory_kib"] = {{"main_peak", mem.main_peak_kib}, {"tree_peak", mem.tree_peak_kib},
                                                  {"tree_hwm_sum", mem.tree_hwm_sum_kib}, {"processes", mem.processes}};
        }
        // The program is closed through its tray and given up to 15 s to exit before the shipped
        // program starts.
        quit(d);
        app.wait_for(15s);

        // The shipped program with its own page: first visible paint by screenshots, and memory at rest.
        Desktop s;
        const auto s0 = Clock::now();
        Process shipped({TESSNODE_PROGRAM}, s.env(), s.home("app.out"));
        Memory smem;
        std::optional<double> visible;
        const std::string shot = s.home("shot.png");
        wait_until(
            [&] {
                sample(shipped.pid(), smem);
                const auto windows = s.windows_named(kTitle);
                if (windows.empty() || !s.viewable(windows[0])) return false;
                // Screenshots a 600x720 area at the top left of the root window, and ImageMagick's
                // %k counts its distinct colours. More than 8 colours counts as the page being
                // visible, so a blank or flat window keeps the 20 ms polling going for up to 60 s.
                if (run_tool({"import", "-window", "root", "-crop", "600x720+0+0", shot}, s.env()).code != 0) return false;
                const RunResult k = run_tool({"convert", shot, "-format", "%k", "info:"}, s.env());
                if (std::atoi(k.output.c_str()) <= 8) return false;
                visible = std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
                return true;
            },
            60s, 20ms);
        // A run whose page never becomes visible adds nothing to the shipped figures.
        if (visible) shipped_paint_ms.push_back(*visible);
        // At rest for ten seconds after the page shows.
        for (int i = 0; i < 100; ++i) {
            sample(shipped.pid(), smem);
            std::this_thread::sleep_for(100ms);
        }
        if (run == 0) {
            report["shipped_program_memory_kib"] = {{"main_peak", smem.main_peak_kib}, {"tree_peak", smem.tree_peak_kib},
                                                    {"tree_hwm_sum", smem.tree_hwm_sum_kib}, {"processes", smem.processes}};
        }
        quit(s);
        shipped.wait_for(15s);
    }
    // Takes the upper middle value: runs {120, 95, 110} sort to 95, 110, 120, and index 1 gives
    // 110. With four values, index 2 picks the larger of the two middle ones, and an empty list
    // gives -1.
    auto median = [](std::vector<double> v) {
        if (v.empty()) return -1.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    report["start_to_first_paint_ms"] = {{"bench_page_median", median(paint_ms)}, {"runs", paint_ms}};
    report["start_to_visible_shipped_page_ms"] = {{"median", median(shipped_paint_ms)}, {"runs", shipped_paint_ms}};
    std::printf("%s\n", report.dump(2).c_str());
    return 0;
}
