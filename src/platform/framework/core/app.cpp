/*
 * Connects each page to the program's commands. handle_message checks the page's origin and the
 * per-run token, then answers a page-start message itself. For any other message it builds a
 * Responder bound to the page's current load and passes the call to invoke. Calls prefixed
 * "plugin:" run at once through the built-in groups and then the named plugin. Other calls are
 * queued on the command thread for the program's handler. Answers always reach the page on the
 * main thread, after any pending events. Builder gathers plugins, setup steps and the handler and
 * moves them into a Core. run_on_thread_with_stack runs a task on a thread with a chosen stack
 * size.
 */
#include "platform/framework/core/app.hpp"

#include <random>

#include "platform/framework/core/args.hpp"
#include "platform/framework/core/bridge_script.hpp"
#include "platform/host/host.hpp"
#include "platform/host/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <pthread.h>
#include <cstring>
#endif

namespace tessnode::framework {
namespace {

using nlohmann::json;

// Builds 32 hex digits, each taken from one random_device draw modulo 16. The token is baked into
// the bridge script, and handle_message drops any message that does not carry it.
std::string random_token() {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) out += kHex[rd() % 16];
    return out;
}

// The core's window as the command layer sees it: events for the page.
class EventWindow final : public Window {
public:
    explicit EventWindow(Core& core) : core_(core) {}
    // Serializes the payload to JSON text and passes no target, so delivery is left to the core's
    // event queue; its result is returned unchanged.
    bool emit(std::string_view event, const json& payload) override {
        return core_.events().emit(event, dump_json(payload));
    }

private:
    Core& core_;
};

class CoreHandle final : public ApplicationHandle {
public:
    explicit CoreHandle(Core& core) : core_(core) {}
    // Only labels recorded by window_created give a window, and each call makes a new EventWindow
    // over the same core.
    std::shared_ptr<Window> get_window(std::string_view label) const override {
        if (!core_.window_exists(label)) return nullptr;
        return std::make_shared<EventWindow>(core_);
    }
    std::optional<std::string> app_local_data_dir() const override { return core_.app_local_data_dir(); }
    std::optional<std::string> app_log_dir() const override { return core_.app_log_dir(); }

private:
    Core& core_;
};

json rect_size(const Rect& r) { return {{"width", r.width}, {"height", r.height}}; }
json rect_position(const Rect& r) { return {{"x", r.x}, {"y", r.y}}; }

// An absent monitor becomes JSON null, as does a missing name; position and size come from the
// full area, and workArea nests the same two keys for the work area.
json monitor_json(const std::optional<MonitorFacts>& m) {
    if (!m) return nullptr;
    return {{"name", m->name ? json(*m->name) : json()},
            {"position", rect_position(m->area)},
            {"size", rect_size(m->area)},
            {"workArea", {{"position", rect_position(m->work_area)}, {"size", rect_size(m->work_area)}}},
            {"scaleFactor", m->scale_factor}};
}

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string page_origin() {
#ifdef _WIN32
    return "https://app.wxsite";
#else
    return "app://localhost";
#endif
}

// Members are initialized in declaration order, not list order: permissions_ reads context_ after
// it was moved in, and bridge_script_ reads origin_, token_ and os_, so those must be declared
// before their readers. The first event callback wakes the runtime's queue; the second turns
// queued deliveries into a script for one window.
Core::Core(Context context, Runtime& runtime, std::vector<std::unique_ptr<Plugin>> plugins,
           CommandHandler handler, std::vector<SetupStep> setup_steps)
    : context_(std::move(context)),
      runtime_(runtime),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      setup_steps_(std::move(setup_steps)),
      permissions_(context_.config.capabilities),
      events_([this] { runtime_.wake_event_queue(); },
              [this](const std::string& window, const std::string& deliveries) {
                  run_page_script(window, deliver_script(deliveries));
              }),
      os_(runtime_.os_info()),
      origin_(runtime_.page_origin()),
      token_(random_token()),
      bridge_script_(make_bridge_script(origin_, token_, dump_json(os_info_to_json(os_)))),
      handle_(std::make_shared<CoreHandle>(*this)) {}

// alive_ goes first, so that any answer still queued for the main thread finds its weak pointer
// expired and does nothing.
Core::~Core() {
    // Lets a command that runs finish and drops the queued ones; nothing reaches a page after this.
    alive_.reset();
    commands_.reset();
}

// An unknown label is ignored; the script is passed through valid_utf8_script before it runs.
void Core::run_page_script(const std::string& window, const std::string& script) {
    if (NativeWindow* w = runtime_.window(window)) w->run_script(valid_utf8_script(script));
}

// Gives <local app data>/<identifier>, or nullopt when the host reports no local data directory;
// app_log_dir adds "logs" beneath it.
std::optional<std::string> Core::app_local_data_dir() const {
    const auto base = host::current_host().local_app_data_dir();
    if (!base) return std::nullopt;
    return host::join_path(*base, context_.config.identifier);
}

std::optional<std::string> Core::app_log_dir() const {
    const auto local = app_local_data_dir();
    if (!local) return std::nullopt;
    return host::join_path(*local, "logs");
}

// A directory that cannot be found becomes an empty string.
ScopeVariables Core::scope_variables() const {
    return {app_local_data_dir().value_or(""), app_log_dir().value_or("")};
}

// A leading slash is added when missing, so url "index.html" gives origin + "/index.html", and an
// empty url gives origin + "/".
std::string Core::start_url(const WindowConfig& window) const {
    std::string path = window.url;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return origin_ + path;
}

// Plugins set up in the order they were added; the first outcome other than proceed stops the rest
// and is returned, with a failure's text prefixed by the plugin's name.
SetupOutcome Core::setup_plugins() {
    for (const auto& p : plugins_) {
        SetupOutcome outcome = p->setup(*this);
        if (outcome.kind != SetupOutcome::Kind::proceed) {
            if (outcome.kind == SetupOutcome::Kind::failed) {
                outcome.error = "plugin " + std::string(p->name()) + " failed to set up: " + outcome.error;
            }
            return outcome;
        }
    }
    return SetupOutcome::proceed();
}

// Steps run in order; the first failure is returned and the later steps are skipped.
host::Outcome<void> Core::run_setup_steps() {
    for (const SetupStep& step : setup_steps_) {
        auto r = step(*this);
        if (!r) return r;
    }
    return {};
}

// windows_ and page_loads_ share windows_mutex_, since CoreHandle can be queried from the command
// thread while the main thread records windows.
void Core::window_created(const std::string& label) {
    std::lock_guard lock(windows_mutex_);
    windows_.insert(label);
}

bool Core::window_exists(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    return windows_.find(label) != windows_.end();
}

// Linear search by name; with duplicate names the first added wins, and an unknown name gives
// nullptr.
Plugin* Core::plugin(std::string_view name) const {
    for (const auto& p : plugins_) {
        if (p->name() == name) return p.get();
    }
    return nullptr;
}

void Core::handle_message(const std::string& window, std::string_view page_url, std::string_view text) {
    // Only the page of our own origin may call; anything else is dropped unanswered.
    if (!asset_path_from_url(page_url, origin_)) return;
    auto message = parse_bridge_message(text);
    // A message that does not parse or carries a different token is dropped without an answer.
    if (!message || message->token != token_) return;
    // The page-start message gets no answer: it clears the window's listeners and counts a new
    // load.
    if (!message->unreadable && message->cmd == kPageStartCommand) {
        page_started(window);
        return;
    }
    // The answer is for this load of the page only: a page that loads again numbers its calls
    // anew, and an answer of the old page would settle a new call of the same number.
    const std::uint64_t load = page_load(window);
    // The window label is copied and the core is held only through a weak pointer to alive_, so
    // the responder may outlive the core and be called from any thread.
    Responder responder([&runtime = runtime_, core = this, alive = std::weak_ptr<int>(alive_), window, load,
                         id = message->id](bool ok, std::string json_text) {
        // Any thread, and the core may go meanwhile: here only the runtime, which outlives it, is
        // used; the core is touched on the main thread, where it is destroyed.
        auto deliver = [core, alive, window, load, script = answer_script(id, ok, json_text)] {
            if (alive.expired() || core->page_load(window) != load) return;
            // Events sent before the answer reach the page before it (a command may send its
            // operation's completion itself before it answers).
            core->events_.drain();
            core->run_page_script(window, script);
        };
        // On the main thread the answer goes out at once; otherwise it is queued through the
        // runtime.
        if (runtime.is_main_thread()) {
            deliver();
        } else {
            runtime.run_on_main(std::move(deliver));
        }
    });
    // A message whose body could not be read is rejected with its reason and never reaches a
    // command.
    if (message->unreadable) return responder.reject(*message->unreadable);
    invoke(Invocation{window, std::move(message->cmd), std::move(message->payload), std::move(responder)});
}

void Core::page_started(const std::string& window) {
    events_.forget_window_listeners(window);
    std::lock_guard lock(windows_mutex_);
    ++page_loads_[window];
}

std::uint64_t Core::page_load(const std::string& window) const {
    std::lock_guard lock(windows_mutex_);
    const auto it = page_loads_.find(window);
    return it == page_loads_.end() ? 0 : it->second;
}

void Core::invoke(Invocation inv) {
    // Plugin and built-in commands run synchronously on the calling thread.
    if (std::string_view(inv.cmd).starts_with("plugin:")) return invoke_plugin(inv);
    // The program's own commands may wait for a child process: they run on the command thread, in
    // the order the calls came, while the loop goes on.
    commands_->post([this, inv = std::move(inv)]() mutable { invoke_command(inv); });
}

// A missing handler, or one that returns false, gives "Command <name> not found"; ArgError text
// and other std::exception messages become rejections, so these exceptions never leave the command
// thread.
void Core::invoke_command(Invocation& inv) {
    try {
        if (!handler_ || !handler_(inv, handle_)) inv.responder.reject(command_not_found(inv.cmd));
    } catch (const ArgError& e) {
        inv.responder.reject(e.text);
    } catch (const std::exception& e) {
        inv.responder.reject(e.what());
    }
}

void Core::invoke_plugin(Invocation& inv) {
    try {
        constexpr std::string_view kPrefix = "plugin:";
        // Permissions are checked against the full command before it is parsed, so a refused call
        // gets no "not found" answer.
        if (!permissions_.allows(inv.window, inv.cmd)) {
            inv.responder.reject("Command " + inv.cmd + " not allowed by the permission set of window " + inv.window);
            return;
        }
        // The form is "plugin:group|command": "plugin:app|version" gives group "app" and command
        // "version"; without a bar the call is not found.
        const std::string_view rest = std::string_view(inv.cmd).substr(kPrefix.size());
        const auto bar = rest.find('|');
        if (bar == std::string_view::npos) {
            inv.responder.reject(command_not_found(inv.cmd));
            return;
        }
        const std::string group(rest.substr(0, bar));
        const std::string command(rest.substr(bar + 1));
        bool found = false;
        // Built-in groups take precedence over a plugin of the same name.
        invoke_builtin(group, command, inv, found);
        if (!found) {
            if (Plugin* p = plugin(group)) found = p->invoke(*this, command, inv);
        }
        if (!found) inv.responder.reject(command_not_found(inv.cmd));
    } catch (const ArgError& e) {
        inv.responder.reject(e.text);
    } catch (const std::exception& e) {
        inv.responder.reject(e.what());
    }
}

// found is set up front, and every branch that answers returns; any path that falls out of the
// group checks clears it, so invoke_plugin can try the plugins next.
void Core::invoke_builtin(std::string_view group, std::string_view command, Invocation& inv, bool& found) {
    const Args args(inv.cmd, inv.payload);
    found = true;
    if (group == "app") {
        if (command == "identifier") return inv.responder.resolve(config().identifier);
        if (command == "version") return inv.responder.resolve(config().version);
        if (command == "framework_version") return inv.responder.resolve(runtime_.framework_version());
    } else if (group == "event") {
        if (command == "listen") {
            std::string event = args.text("event");
            if (!valid_event_name(event)) args.fail("event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
            const std::uint64_t handler = args.unsigned_number("handler");
            return inv.responder.resolve(events_.listen(inv.window, std::move(event), handler));
        }
        if (command == "unlisten") {
            const std::string event = args.text("event");
            events_.unlisten(inv.window, event, args.unsigned_number("eventId"));
            return inv.responder.resolve_null();
        }
        // emit_to accepts a target as a label string or as an object with a string "label"; emit
        // sends without a target, and a missing payload is sent as "null".
        if (command == "emit" || command == "emit_to") {
            const std::string event = args.text("event");
            std::optional<std::string> target;
            if (command == "emit_to") {
                const json& t = args.require("target");
                if (t.is_string()) {
                    target = t.get<std::string>();
                } else if (t.is_object() && t.contains("label") && t.at("label").is_string()) {
                    target = t.at("label").get<std::string>();
                } else {
                    args.fail("target", "invalid type: expected a label");
                }
            }
            const json* payload = args.find("payload");
            // A false result from the event queue is reported as an invalid event name.
            if (!events_.emit(event, payload ? dump_json(*payload) : "null", target)) {
                args.fail("event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
            }
            return inv.responder.resolve_null();
        }
    } else if (group == "path") {
        if (command == "resolve_directory") {
            const json& d = args.require("directory");
            std::optional<std::string> dir;
            // The json value is compared with the string, so a non-string directory falls to the
            // unknown-directory branch.
            if (d == "AppLocalData") {
                dir = app_local_data_dir();
            } else if (d == "AppLog") {
                dir = app_log_dir();
            } else {
                args.fail("directory", "unknown base directory " + d.dump());
            }
            if (!dir) return inv.responder.reject("unknown path");
            return inv.responder.resolve(*dir);
        }
    } else if (group == "window" || group == "webview") {
        // The label defaults to the calling window; the listing, monitor and cursor commands below
        // return before it is looked up.
        const std::string label = args.optional_text("label").value_or(inv.window);
        if (command == "get_all_windows") return inv.responder.resolve(runtime_.window_labels());
        if (command == "get_all_webviews") {
            json all = json::array();
            for (const std::string& l : runtime_.window_labels()) all.push_back({{"label", l}, {"windowLabel", l}});
            return inv.responder.resolve(all);
        }
        if (command == "available_monitors") {
            json all = json::array();
            for (const MonitorFacts& m : runtime_.monitors()) all.push_back(monitor_json(m));
            return inv.responder.resolve(all);
        }
        if (command == "primary_monitor") return inv.responder.resolve(monitor_json(runtime_.primary_monitor()));
        if (command == "cursor_position") {
            const auto [x, y] = runtime_.cursor_position();
            return inv.responder.resolve(json{{"x", x}, {"y", y}});
        }
        // Every later command needs this window, so an unknown label is rejected here.
        NativeWindow* w = runtime_.window(label);
        if (w == nullptr) return inv.responder.reject("window not found");
        if (command == "current_monitor") return inv.responder.resolve(monitor_json(w->current_monitor()));
        if (command == "monitor_from_point") {
            const json& x = args.require("x");
            const json& y = args.require("y");
            if (!x.is_number() || !y.is_number()) args.fail("x", "invalid type: expected a number");
            const double px = x.get<double>(), py = y.get<double>();
            for (const MonitorFacts& m : runtime_.monitors()) {
                // Each monitor is half-open: with x 0 and width 1920, px 1919.5 is inside and 1920
                // is not; the first match in the runtime's order wins, and no match gives null.
                if (px >= m.area.x && px < m.area.x + m.area.width && py >= m.area.y && py < m.area.y + m.area.height) {
                    return inv.responder.resolve(monitor_json(m));
                }
            }
            return inv.responder.resolve_null();
        }
        const WindowFacts f = w->facts();
        if (command == "inner_size" || command == "webview_size") return inv.responder.resolve(rect_size(f.inner));
        if (command == "outer_size") return inv.responder.resolve(rect_size(f.outer));
        if (command == "inner_position" || command == "webview_position") return inv.responder.resolve(rect_position(f.inner));
        if (command == "outer_position") return inv.responder.resolve(rect_position(f.outer));
        if (command == "scale_factor") return inv.responder.resolve(f.scale_factor);
        if (command == "title") return inv.responder.resolve(f.title);
        if (command == "theme") return inv.responder.resolve(f.theme ? json(*f.theme) : json());
        // Each flag command answers with its boolean; a command not in the table falls through to
        // found = false.
        const std::pair<std::string_view, bool> flags[] = {
            {"is_visible", f.visible},         {"is_focused", f.focused},
            {"is_maximized", f.maximized},     {"is_minimized", f.minimized},
            {"is_fullscreen", f.fullscreen},   {"is_resizable", f.resizable},
            {"is_decorated", f.decorated},     {"is_closable", f.closable},
            {"is_maximizable", f.maximizable}, {"is_minimizable", f.minimizable},
            {"is_enabled", f.enabled},         {"is_always_on_top", f.always_on_top},
        };
        for (const auto& [name, value] : flags) {
            if (command == name) return inv.responder.resolve(value);
        }
    }
    found = false;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupStep step) {
    setup_steps_.push_back(std::move(step));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

// The collected plugins, handler and steps are moved into the core, which leaves the builder's own
// copies moved-from.
std::unique_ptr<Core> Builder::build(Context context, Runtime& runtime) {
    return std::make_unique<Core>(std::move(context), runtime, std::move(plugins_), std::move(handler_),
                                  std::move(setup_steps_));
}

// Runs the task on a new thread with the given stack size and blocks until it ends. That wait is
// why the task can be handed over by pointer without a copy.
host::Outcome<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task) {
#ifdef _WIN32
    struct Start {
        const std::function<void()>* task;
    } start{&task};
    auto entry = [](void* p) -> unsigned {
        (*static_cast<Start*>(p)->task)();
        return 0;
    };
    // STACK_SIZE_PARAM_IS_A_RESERVATION makes stack_bytes the reserved size, not the committed
    // one.
    const auto h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), entry, &start,
                                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (h == nullptr) return host::SystemError{"os error " + std::to_string(GetLastError())};
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return {};
#else
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return host::SystemError{std::strerror(rc)};
    // If the stack size is refused, no thread is created, and the error code is reported with its
    // strerror text.
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    if (rc == 0) {
        // A lambda without captures converts to the function pointer pthread_create needs; the
        // const_cast is needed only because the argument is a void*, and the task is called
        // through a const pointer.
        rc = pthread_create(&thread, &attr, [](void* p) -> void* {
            (*static_cast<const std::function<void()>*>(p))();
            return nullptr;
        }, const_cast<std::function<void()>*>(&task));
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) return host::SystemError{std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")"};
    pthread_join(thread, nullptr);
    return {};
#endif
}

}  // namespace tessnode::framework
