#pragma once
// The framework's application core: configuration, permission set, assets, plug-ins, the IPC entry
// and the event hub, over a backend's Runtime. Nothing here knows the GUI toolkit.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/core/app_handle.hpp"
#include "platform/framework/core/assets.hpp"
#include "platform/framework/core/command_thread.hpp"
#include "platform/framework/core/config.hpp"
#include "platform/framework/core/events.hpp"
#include "platform/framework/core/ipc.hpp"
#include "platform/framework/core/os_info.hpp"
#include "platform/framework/core/permissions.hpp"
#include "platform/framework/core/runtime.hpp"

namespace tessnode::framework {

// Everything built into the program: configuration, page assets, the default window icon.
struct Context {
    AppConfig config;
    AssetTable assets;
    Image default_window_icon;
};

class Core;

// What a plug-in's set-up decides.
struct SetupOutcome {
    enum class Kind { proceed, exit_now, failed } kind = Kind::proceed;
    int exit_code = 0;
    std::string error;

    static SetupOutcome proceed() { return {}; }
    static SetupOutcome exit_now(int code) { return {Kind::exit_now, code, {}}; }
    static SetupOutcome failed(std::string error) { return {Kind::failed, 0, std::move(error)}; }
};

class Plugin {
public:
    virtual ~Plugin() = default;
    // The group of its commands: "dialog" owns "plugin:dialog|...".
    virtual std::string_view name() const = 0;
    // Called once, in registration order, while the application is built (before any window).
    virtual SetupOutcome setup(Core&) { return SetupOutcome::proceed(); }
    // Main thread. False for a command the plug-in does not have.
    virtual bool invoke(Core&, std::string_view /*command*/, Invocation&) { return false; }
};

// The program's own commands: false when the name is not one of them. Runs on the command thread,
// one call at a time in the order the calls arrived; it may answer from any thread.
using CommandHandler = std::function<bool(Invocation&, const AppHandle&)>;
using SetupStep = std::function<host::Outcome<void>(Core&)>;

// "Command {} not found".
std::string command_not_found(std::string_view name);

class Core {
public:
    // `runtime` outlives the core: a call answered from another thread may reach it after the core
    // has gone. The core is destroyed on the main thread.
    Core(Context context, Runtime& runtime, std::vector<std::unique_ptr<Plugin>> plugins,
         CommandHandler handler, std::vector<SetupStep> setup_steps);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    const AppConfig& config() const { return context_.config; }
    const AssetTable& assets() const { return context_.assets; }
    const Image& default_window_icon() const { return context_.default_window_icon; }
    const PermissionSet& permissions() const { return permissions_; }
    Runtime& runtime() { return runtime_; }
    EventHub& events() { return events_; }
    const OsInfo& os() const { return os_; }

    // local_data_dir and log_dir; nullopt when the system has no local data folder.
    std::optional<std::string> app_local_data_dir() const;
    std::optional<std::string> app_log_dir() const;
    ScopeVariables scope_variables() const;

    // The page's origin ("app://localhost") and its start address.
    const std::string& origin() const { return origin_; }
    std::string start_url(const WindowConfig& window) const;
    // The script the backend injects at document start into every page of this origin.
    const std::string& bridge_script() const { return bridge_script_; }

    // Sets the plug-ins up in order; the first that does not proceed decides.
    SetupOutcome setup_plugins();
    // Runs the set-up steps once the loop is ready and the windows exist.
    host::Outcome<void> run_setup_steps();

    // The handle that the command layer and the workers hold (thread-safe).
    const AppHandle& handle() const { return handle_; }
    void window_created(const std::string& label);

    // Main thread: a message that the page of `window` posted while it showed `page_url`.
    void handle_message(const std::string& window, std::string_view page_url, std::string_view text);
    // Main thread: routes one call to a plug-in (run here) or to the command handler (queued for
    // the command thread); always answers it.
    void invoke(Invocation invocation);
    // Main thread: delivers queued events (the backend calls it after a wake-up).
    void drain_events() { events_.drain(); }

    Plugin* plugin(std::string_view name) const;
    bool window_exists(std::string_view label) const;

private:
    void invoke_plugin(Invocation& inv);
    void invoke_command(Invocation& inv);
    // Every script the page runs passes here: valid UTF-8 whatever the answer's bytes.
    void run_page_script(const std::string& window, const std::string& script);
    void invoke_builtin(std::string_view group, std::string_view command, Invocation& inv, bool& found);
    // A new load of the window's page: the old page's listeners and its claim on answers end.
    void page_started(const std::string& window);
    std::uint64_t page_load(const std::string& window) const;

    Context context_;
    Runtime& runtime_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler handler_;
    std::vector<SetupStep> setup_steps_;
    PermissionSet permissions_;
    EventHub events_;
    OsInfo os_;
    std::string origin_;
    std::string token_;
    std::string bridge_script_;
    AppHandle handle_;
    mutable std::mutex windows_mutex_;
    std::set<std::string, std::less<>> windows_;
    std::map<std::string, std::uint64_t, std::less<>> page_loads_;  // by window: page starts so far
    // Answers queued for the main loop check it: none is delivered once the core has gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<CommandThread> commands_ = std::make_unique<CommandThread>();
};

class Builder {
public:
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& setup(SetupStep step);
    Builder& invoke_handler(CommandHandler handler);

    std::unique_ptr<Core> build(Context context, Runtime& runtime);

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::vector<SetupStep> setup_steps_;
    CommandHandler handler_;
};

// Runs `task` on a new thread with a stack of `stack_bytes` and waits for it; fails with the
// system's error when the thread cannot be made.
host::Outcome<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task);

// The page's origin for this backend: custom schemes are served at app://localhost on WebKitGTK
// and at https://app.wxsite by the Edge backend.
std::string page_origin();

}  // namespace tessnode::framework
