// tessnode-flow-host: the program's framework core without a window, for the whole-flow tests.
// The real configuration, permission set, plug-ins and command table (the program's own builder)
// run over a headless backend: the embedded page is served over loopback HTTP to a real browser,
// and the page's bridge travels over that same server. The browser gets the core's bridge script
// unchanged behind a small shim that gives it the `window.host.postMessage` channel a web view
// would: messages are POSTed here in order, and the scripts the core runs in the page come back
// through a long poll and are evaluated there.
//
//   tessnode-flow-host SIM_DIR      prints "ready <port>" once it serves; ends on POST /__flow/quit
//
// Paths on its server:
//   GET  /__flow/bridge.js      the shim followed by the core's bridge script (an init script)
//   POST /__bridge/post         {page, url, text}: one message of the page
//   GET  /__bridge/poll?page=P  the scripts for the page, as a JSON array, once there are some
//   POST /__flow/dialog         {"answers": [null | [paths...]]}: what the next file dialogs answer
//   POST /__flow/download       {"mode": "ok" | "404" | "cut", "size": N}: the image server
//   GET  /__flow/record         what the backend was asked: dialogs, opened addresses, revealed items, the tray;
//                               and the limited runs that came nearest their limit ("nearest")
//   POST /__flow/quit           ends the program
//   anything else               the embedded page, as the web view's scheme handler serves it
//
// The computer is the one in SIM_DIR (tests/tools/wsl_sim.cpp): its wsl and powershell come first
// on PATH; RAM is this machine's; drive C: is fixed and has the space of SIM_DIR's volume unless the
// state gives it a size ("drive_c": {"free_bytes", "total_bytes"}).
// The OS facts say Windows 11 (build 22631, x86_64) so that the page takes its Windows paths.
//
// Every time limit of the program is a tenth of its real one (kTimeLimitScale), so that a call into
// a simulated WSL that hangs ends in seconds.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/run.hpp"
#include "platform/framework/core/context.hpp"
#include "platform/host/host.hpp"
#include "support/fake_tool.hpp"
#include "support/http_server.hpp"
#include "wsl/download.hpp"
#include "wsl/time_limits.hpp"

namespace tessnode::flow {
namespace {

namespace fs = std::filesystem;
using framework::NativeWindow;
using nlohmann::json;

// A tenth: the list's limit becomes 3 s, a service query's 6 s, the shutdown's 12 s. The longest a
// normal simulated call takes in real time is a service query into a booting instance, held by
// WSL's init for up to 10 s of the simulated clock, which the scenarios move on meanwhile; every
// other call answers in well under a second of real time.
constexpr double kTimeLimitScale = 0.1;

// ---- the shim: the web view's message channel, over HTTP ----

constexpr std::string_view kShim = R"JS((function () {
  if (window.top !== window || window.location.origin !== ORIGIN) return;
  var page = Math.random().toString(36).slice(2);
  var chain = Promise.resolve();
  window.host = {
    postMessage: function (text) {
      var body = JSON.stringify({ page: page, url: window.location.href, text: String(text) });
      chain = chain.then(function () {
        return fetch('/__bridge/post', { method: 'POST', body: body }).catch(function () {});
      });
    }
  };
  (async function poll() {
    for (;;) {
      var scripts;
      try {
        var r = await fetch('/__bridge/poll?page=' + page);
        scripts = await r.json();
      } catch (e) {
        await new Promise(function (ok) { setTimeout(ok, 50); });
        continue;
      }
      for (var i = 0; i < scripts.length; i++) {
        try { (0, eval)(scripts[i]); } catch (e) { console.error(e); }
      }
    }
  })();
})();
)JS";

// ---- the main loop ----

class MainLoop {
public:
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        wake_.notify_one();
    }
    void quit(int code) {
        std::lock_guard lock(mutex_);
        exit_code_ = code;
        wake_.notify_one();
    }
    int run() {
        main_ = std::this_thread::get_id();
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !tasks_.empty() || exit_code_; });
                if (exit_code_) return *exit_code_;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    bool on_main() const { return std::this_thread::get_id() == main_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::optional<int> exit_code_;
    std::thread::id main_ = std::this_thread::get_id();
};

// ---- the page's channel ----

class Channel {
public:
    // The scripts for the page `page`; a page that was not the last to post gets none (it has
    // been reloaded away), and a new page drops what was meant for the one before it.
    std::vector<std::string> take(const std::string& page, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, limit, [&] { return (page == page_ && !scripts_.empty()) || closed_; });
        if (page != page_) return {};
        std::vector<std::string> out(scripts_.begin(), scripts_.end());
        scripts_.clear();
        return out;
    }
    void push(std::string script) {
        std::lock_guard lock(mutex_);
        scripts_.push_back(std::move(script));
        ready_.notify_all();
    }
    void page_posted(const std::string& page) {
        std::lock_guard lock(mutex_);
        if (page == page_) return;
        page_ = page;
        scripts_.clear();
        ready_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> scripts_;
    std::string page_;
    bool closed_ = false;
};

// What the backend was asked, for the scenario to check.
struct Record {
    std::mutex mutex;
    json dialogs = json::array();
    json opened = json::array();
    json revealed = json::array();
    std::deque<json> answers;  // null: cancelled; a list of paths
    std::vector<std::string> tray_menu;
    // The runs to completion that took the largest share of their time limit, largest first.
    json nearest = json::array();

    void limited_run(const std::string& command, std::chrono::milliseconds took, std::chrono::milliseconds limit) {
        constexpr std::size_t kKept = 5;
        const double share = static_cast<double>(took.count()) / static_cast<double>(std::max<std::int64_t>(limit.count(), 1));
        std::lock_guard lock(mutex);
        auto at = nearest.begin();
        while (at != nearest.end() && (*at)["share"].get<double>() >= share) ++at;
        nearest.insert(at, json{{"command", command}, {"ms", took.count()}, {"limit_ms", limit.count()}, {"share", share}});
        if (nearest.size() > kKept) nearest.erase(nearest.end() - 1);
    }
};

class HeadlessWindow final : public NativeWindow {
public:
    HeadlessWindow(std::string label, std::string title, Channel& channel)
        : label_(std::move(label)), title_(std::move(title)), channel_(channel) {}
    const std::string& label() const override { return label_; }
    framework::WindowFacts facts() const override {
        framework::WindowFacts f;
        f.inner = {0, 0, 1000, 800};
        f.outer = {0, 0, 1000, 830};
        f.visible = visible_;
        f.focused = visible_;
        f.title = title_;
        f.theme = "dark";
        return f;
    }
    bool is_visible() const override { return visible_; }
    void show() override { visible_ = true; }
    void hide() override { visible_ = false; }
    void request_focus() override {}
    std::optional<framework::MonitorFacts> current_monitor() const override { return monitor(); }
    void run_script(const std::string& script) override { channel_.push(script); }
    void on_window_event(std::function<void(framework::WindowEvent&)> handler) override {
        handler_ = std::move(handler);
    }

    static framework::MonitorFacts monitor() {
        framework::MonitorFacts m;
        m.name = "headless";
        m.area = {0, 0, 1920, 1080};
        m.work_area = {0, 0, 1920, 1040};
        return m;
    }

private:
    std::string label_;
    std::string title_;
    Channel& channel_;
    bool visible_ = true;
    std::function<void(framework::WindowEvent&)> handler_;
};

class HeadlessTray final : public framework::TrayIcon {
public:
    explicit HeadlessTray(std::string id) : id_(std::move(id)) {}
    const std::string& id() const override { return id_; }

private:
    std::string id_;
};

class HeadlessRuntime final : public framework::Runtime {
public:
    HeadlessRuntime(MainLoop& loop, Record& record, std::string origin)
        : loop_(loop), record_(record), origin_(std::move(origin)) {}

    void attach(framework::Core& core) { core_ = &core; }
    void add_window(std::unique_ptr<HeadlessWindow> w) { windows_.push_back(std::move(w)); }

    void run_on_main(std::function<void()> task) override { loop_.post(std::move(task)); }
    void wake_event_queue() override {
        bool expected = false;
        if (!drain_queued_.compare_exchange_strong(expected, true)) return;
        loop_.post([this] {
            drain_queued_ = false;
            if (core_ != nullptr) core_->drain_events();
        });
    }
    void request_exit(int code) override { loop_.quit(code); }
    bool is_main_thread() const override { return loop_.on_main(); }

    NativeWindow* window(std::string_view label) override {
        for (auto& w : windows_) {
            if (w->label() == label) return w.get();
        }
        return nullptr;
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (const auto& w : windows_) out.push_back(w->label());
        return out;
    }
    std::vector<framework::MonitorFacts> monitors() const override { return {HeadlessWindow::monitor()}; }
    std::optional<framework::MonitorFacts> primary_monitor() const override { return HeadlessWindow::monitor(); }
    std::pair<int, int> cursor_position() const override { return {0, 0}; }

    void open_dialog(NativeWindow*, framework::OpenDialogOptions options,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override {
        json filters = json::array();
        for (const auto& f : options.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
        json answer;
        {
            std::lock_guard lock(record_.mutex);
            record_.dialogs.push_back({{"kind", "open"},
                                       {"directory", options.directory},
                                       {"multiple", options.multiple},
                                       {"title", options.title.value_or("")},
                                       {"filters", filters}});
            if (!record_.answers.empty()) {
                answer = record_.answers.front();
                record_.answers.pop_front();
            }
        }
        if (!answer.is_array()) return done(std::nullopt);
        done(answer.get<std::vector<std::string>>());
    }
    void save_dialog(NativeWindow*, framework::SaveDialogOptions options,
                     std::function<void(std::optional<std::string>)> done) override {
        json answer;
        {
            std::lock_guard lock(record_.mutex);
            record_.dialogs.push_back({{"kind", "save"}, {"title", options.title.value_or("")}});
            if (!record_.answers.empty()) {
                answer = record_.answers.front();
                record_.answers.pop_front();
            }
        }
        if (!answer.is_array() || answer.empty()) return done(std::nullopt);
        done(answer[0].get<std::string>());
    }
    void message_dialog(NativeWindow*, framework::MessageDialogOptions options,
                        std::function<void(bool)> done) override {
        {
            std::lock_guard lock(record_.mutex);
            record_.dialogs.push_back({{"kind", "message"}, {"message", options.message}});
        }
        done(true);
    }
    host::Outcome<void> open_with_default(const std::string& target) override {
        std::lock_guard lock(record_.mutex);
        record_.opened.push_back(target);
        return {};
    }
    host::Outcome<void> reveal_item(const std::string& path) override {
        std::lock_guard lock(record_.mutex);
        record_.revealed.push_back(path);
        return {};
    }
    host::Outcome<std::shared_ptr<framework::TrayIcon>> create_tray(framework::TrayIconSpec spec) override {
        std::lock_guard lock(record_.mutex);
        for (const auto& item : spec.menu) record_.tray_menu.push_back(item.text);
        return std::shared_ptr<framework::TrayIcon>(std::make_shared<HeadlessTray>(spec.id));
    }
    std::string framework_version() const override { return "headless"; }
    std::string executable_path() const override { return "C:\\Program Files\\Tessary Node Manager\\tessnode-desktop.exe"; }

    std::string page_origin() const override { return origin_; }
    framework::OsInfo os_info() const override {
        framework::OsInfo os;
        os.platform = "windows";
        os.os_type = "windows";
        os.family = "windows";
        os.version = "10.0.22631";
        os.arch = "x86_64";
        os.locale = "en-US";
        os.exe_extension = "exe";
        return os;
    }

private:
    MainLoop& loop_;
    Record& record_;
    std::string origin_;
    framework::Core* core_ = nullptr;
    std::vector<std::unique_ptr<HeadlessWindow>> windows_;
    std::atomic<bool> drain_queued_{false};
};

// ---- the simulated computer's host ----

// The children go through the tests' exit-code decorator (a POSIX parent sees only the low 8 bits
// of a code; the simulator writes the whole code to exit/KEY); drive C: is added.
class SimHost final : public host::Host {
public:
    SimHost(host::Host& native, fs::path sim, Record& record)
        : codes_(testing::make_exit_code_host(native, (sim / "exit").string())),
          inner_(*codes_),
          sim_(std::move(sim)),
          record_(record) {}

    host::Outcome<host::CapturedRun> run_captured(
        const std::string& program, const std::vector<std::string>& args, const host::ChildOptions& options = {},
        std::optional<std::chrono::milliseconds> time_limit = std::nullopt) override {
        const auto began = std::chrono::steady_clock::now();
        auto run = inner_.run_captured(program, args, options, time_limit);
        if (time_limit) {
            std::string command = program;
            for (const auto& a : args) command += " " + a;
            record_.limited_run(command.substr(0, 120),
                                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began),
                                *time_limit);
        }
        return run;
    }
    host::Outcome<std::unique_ptr<host::PipedChild>> spawn_piped(const std::string& program,
                                                                 const std::vector<std::string>& args,
                                                                 const host::ChildOptions& options = {}) override {
        return inner_.spawn_piped(program, args, options);
    }
    host::Outcome<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
        return inner_.spawn_detached(program, args);
    }
    std::optional<std::uint64_t> total_physical_memory() override { return inner_.total_physical_memory(); }
    std::uint32_t logical_drives() override { return 1u << 2; }  // C:
    host::DriveType drive_type(const std::string& root) override {
        return root.size() >= 2 && (root[0] == 'C' || root[0] == 'c') && root[1] == ':' ? host::DriveType::Fixed
                                                                                        : host::DriveType::NoRootDir;
    }
    std::optional<host::VolumeSpace> volume_space(const std::string& path) override {
        if (path.size() >= 2 && path[1] == ':') {
            if (path[0] != 'C' && path[0] != 'c') return std::nullopt;
            // The scenario may give drive C: a size of its own; else it is this machine's.
            std::ifstream in(sim_ / "state.json");
            const json state = json::parse(in, nullptr, false);
            if (!state.is_discarded() && state.contains("drive_c")) {
                const json& c = state["drive_c"];
                return host::VolumeSpace{c.value("free_bytes", std::uint64_t{0}), c.value("total_bytes", std::uint64_t{0})};
            }
            return inner_.volume_space(sim_.string());
        }
        return inner_.volume_space(path);
    }
    std::optional<std::string> local_app_data_dir() override { return inner_.local_app_data_dir(); }
    std::optional<std::string> environment_variable(const std::string& name) override {
        return inner_.environment_variable(name);
    }

private:
    std::unique_ptr<host::Host> codes_;
    host::Host& inner_;
    fs::path sim_;
    Record& record_;
};

// ---- the image server ----

class ImageServer {
public:
    ImageServer() {
        server_.route("/ubuntu.rootfs.tar.gz", [this](testing::HttpExchange& ex) {
            const std::string mode = this->mode();
            const std::uint64_t size = size_.load();
            if (mode == "404") {
                ex.send_head(404, "Not Found", {{"Content-Length", "9"}});
                ex.send("not found");
                return;
            }
            ex.send_head(200, "OK", {{"Content-Length", std::to_string(size)}});
            if (mode == "cut") {
                ex.send_pattern(0, size / 3);
                ex.reset();
                return;
            }
            ex.send_pattern(0, size);
        });
    }
    std::string url() const { return server_.url("/ubuntu.rootfs.tar.gz"); }
    void set(std::string mode, std::uint64_t size) {
        std::lock_guard lock(mutex_);
        mode_ = std::move(mode);
        size_ = size;
    }
    std::string mode() {
        std::lock_guard lock(mutex_);
        return mode_;
    }

private:
    testing::HttpServer server_;
    std::mutex mutex_;
    std::string mode_ = "ok";
    std::atomic<std::uint64_t> size_{4 << 20};
};

// ---- the page's server ----

struct Request {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
};

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<Request> read_request(int fd) {
    std::string data;
    char buf[16384];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0 || data.size() > (1u << 20)) return std::nullopt;
        data.append(buf, static_cast<std::size_t>(n));
    }
    Request r;
    const std::string head = data.substr(0, head_end);
    const auto sp1 = head.find(' ');
    const auto sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
    r.method = head.substr(0, sp1);
    std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    if (const auto q = target.find('?'); q != std::string::npos) {
        r.query = target.substr(q + 1);
        target.resize(q);
    }
    r.path = target;
    std::size_t length = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        for (std::size_t i = 0; i < line.size() && line[i] != ':'; ++i) line[i] = static_cast<char>(std::tolower(line[i]));
        if (line.starts_with("content-length:")) length = std::stoul(line.substr(15));
    }
    r.body = data.substr(head_end + 4);
    while (r.body.size() < length) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        r.body.append(buf, static_cast<std::size_t>(n));
    }
    return r;
}

void respond(int fd, int status, std::string_view type, std::string_view body) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                       "\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    send_all(fd, head + std::string(body));
}

std::string query_value(const std::string& query, const std::string& key) {
    for (std::size_t at = 0; at <= query.size();) {
        const auto end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        if (pair.starts_with(key + "=")) return pair.substr(key.size() + 1);
        at = end + 1;
    }
    return {};
}

class FlowHost {
public:
    explicit FlowHost(fs::path sim) : sim_(std::move(sim)) {}

    int run() {
        prepare_computer();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("flow host: listen");
            return 1;
        }
        const int port = ntohs(addr.sin_port);

        auto native = host::make_native_host();
        SimHost sim_host(*native, sim_, record_);
        host::ScopedHostOverride host_override(sim_host);
        // Before the core starts: its workers read the limits on their own threads.
        wsl::ScopedTimeLimitScale limits(kTimeLimitScale);
        wsl::ScopedRootfsUrlOverride url_override(image_.url());

        std::optional<host::Outcome<framework::Context>> context;
        const auto made = framework::run_on_thread_with_stack(lib::kContextStackBytes,
                                                              [&] { context.emplace(framework::generate_context()); });
        if (!made || !context || !*context) {
            std::fprintf(stderr, "flow host: no built-in context\n");
            return 1;
        }
        HeadlessRuntime runtime(loop_, record_, "http://127.0.0.1:" + std::to_string(port));
        framework::Builder builder = lib::configured_builder();
        core_ = builder.build(std::move(*context).value(), runtime);
        runtime.attach(*core_);
        const framework::SetupOutcome setup = core_->setup_plugins();
        if (setup.kind != framework::SetupOutcome::Kind::proceed) {
            std::fprintf(stderr, "flow host: plug-in set-up: %s (%d)\n", setup.error.c_str(), setup.exit_code);
            return 1;
        }
        for (const auto& w : core_->config().windows) {
            runtime.add_window(std::make_unique<HeadlessWindow>(w.label, w.title, channel_));
            core_->window_created(w.label);
        }
        if (auto r = core_->run_setup_steps(); !r) {
            std::fprintf(stderr, "flow host: set-up: %s\n", r.error().text.c_str());
            return 1;
        }

        std::thread acceptor([this] { accept_loop(); });
        std::printf("ready %d\n", port);
        std::fflush(stdout);
        const int code = loop_.run();
        stopping_ = true;
        channel_.close();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor.join();
        // Workers may still hold the handle; the process ends here without unwinding them.
        std::fflush(nullptr);
        std::_Exit(code);
    }

private:
    void prepare_computer() {
        const fs::path bin = sim_ / "bin";
        std::error_code ec;
        fs::create_directories(bin, ec);
        fs::create_directories(sim_ / "exit", ec);
        fs::create_directories(sim_ / "drives" / "c" / "Users" / "tester", ec);
        for (const char* name : {"wsl", "wsl.exe", "powershell", "powershell.exe"}) {
            fs::remove(bin / name, ec);
            fs::create_symlink(TESSNODE_WSL_SIM_PATH, bin / name, ec);
        }
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("TESSNODE_SIM_DIR", sim_.c_str(), 1);
        setenv("USERPROFILE", "C:\\Users\\tester", 1);
    }

    void accept_loop() {
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            std::thread([this, fd] {
                if (auto r = read_request(fd)) serve(fd, *r);
                ::close(fd);
            }).detach();
        }
    }

    void serve(int fd, const Request& r) {
        if (r.path == "/__flow/bridge.js") {
            std::string shim(kShim);
            const std::string origin = json(core_->origin()).dump();
            shim.replace(shim.find("ORIGIN"), 6, origin);
            return respond(fd, 200, "text/javascript", shim + core_->bridge_script());
        }
        if (r.path == "/__bridge/post" && r.method == "POST") {
            const json m = json::parse(r.body, nullptr, false);
            if (m.is_discarded() || !m.contains("text")) return respond(fd, 400, "text/plain", "bad message");
            const std::string page = m.value("page", "");
            const std::string url = m.value("url", "");
            const std::string text = m.value("text", "");
            loop_.post([this, page, url, text] {
                channel_.page_posted(page);
                core_->handle_message("main", url, text);
            });
            return respond(fd, 200, "application/json", "{}");
        }
        if (r.path == "/__bridge/poll") {
            const json scripts = channel_.take(query_value(r.query, "page"), std::chrono::seconds(20));
            return respond(fd, 200, "application/json", scripts.dump());
        }
        if (r.path == "/__flow/dialog" && r.method == "POST") {
            const json m = json::parse(r.body, nullptr, false);
            std::lock_guard lock(record_.mutex);
            if (!m.is_discarded() && m.contains("answers")) {
                for (const auto& a : m["answers"]) record_.answers.push_back(a);
            }
            return respond(fd, 200, "application/json", "{}");
        }
        if (r.path == "/__flow/download" && r.method == "POST") {
            const json m = json::parse(r.body, nullptr, false);
            if (!m.is_discarded()) image_.set(m.value("mode", "ok"), m.value("size", std::uint64_t{4 << 20}));
            return respond(fd, 200, "application/json", "{}");
        }
        if (r.path == "/__flow/record") {
            std::lock_guard lock(record_.mutex);
            const json out = {{"dialogs", record_.dialogs}, {"opened", record_.opened}, {"revealed", record_.revealed},
                              {"tray", record_.tray_menu}, {"nearest", record_.nearest}};
            return respond(fd, 200, "application/json", out.dump());
        }
        if (r.path == "/__flow/quit" && r.method == "POST") {
            respond(fd, 200, "application/json", "{}");
            loop_.quit(0);
            return;
        }
        const auto path = framework::asset_path_from_url(core_->origin() + r.path, core_->origin());
        auto served = path ? core_->assets().serve(*path) : std::nullopt;
        if (!served) return respond(fd, 404, "text/plain", "not found");
        respond(fd, 200, served->mime_type, served->bytes);
    }

    fs::path sim_;
    MainLoop loop_;
    Channel channel_;
    Record record_;
    ImageServer image_;
    std::unique_ptr<framework::Core> core_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
};

}  // namespace
}  // namespace tessnode::flow

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessnode-flow-host SIM_DIR\n");
        return 2;
    }
    return tessnode::flow::FlowHost(std::filesystem::absolute(argv[1])).run();
}
