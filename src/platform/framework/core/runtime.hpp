#pragma once
// What a backend (a GUI toolkit, or later a headless server) supplies to the framework core:
// the main loop, windows with a page, the tray, dialogs and the system's default handler.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/core/os_info.hpp"
#include "platform/host/outcome.hpp"

namespace tessnode::framework {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Physical pixels throughout, as the page's window queries answer.
struct WindowFacts {
    Rect inner;
    Rect outer;
    double scale_factor = 1.0;
    bool visible = false;
    bool focused = false;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool resizable = true;
    bool decorated = true;
    bool closable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool enabled = true;
    bool always_on_top = false;
    std::string title;
    std::optional<std::string> theme;  // "light", "dark"
};

struct MonitorFacts {
    std::optional<std::string> name;
    Rect area;
    Rect work_area;
    double scale_factor = 1.0;
};

// A decoded RGBA image.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct WindowEvent {
    enum class Kind { close_requested, focused, unfocused, moved, resized } kind;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual const std::string& label() const = 0;
    virtual WindowFacts facts() const = 0;
    virtual bool is_visible() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Brings a shown, not minimised window to the front; leaves a hidden or minimised one as it is.
    virtual void request_focus() = 0;
    virtual std::optional<MonitorFacts> current_monitor() const = 0;
    // Runs a script in the window's page. Main thread.
    virtual void run_script(const std::string& script) = 0;
    // Every event of this window goes to `handler` (one handler; a later call replaces it).
    virtual void on_window_event(std::function<void(WindowEvent&)> handler) = 0;
};

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenDialogOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
};

struct SaveDialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
};

struct MessageDialogOptions {
    enum class Kind { info, warning, error } kind = Kind::info;
    enum class Buttons { ok, ok_cancel, yes_no } buttons = Buttons::ok;
    std::string message;
    std::optional<std::string> title;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

struct MenuItemSpec {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct MenuEvent {
    std::string id;
};

struct TrayEvent {
    enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
    enum class Button { left, right, middle } button = Button::left;
    enum class State { up, down } state = State::up;
    std::string id;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual const std::string& id() const = 0;
};

struct TrayIconSpec {
    std::string id = "main";
    Image icon;
    std::string tooltip;
    std::vector<MenuItemSpec> menu;
    bool menu_on_left_click = true;
    std::function<void(const MenuEvent&)> on_menu;
    std::function<void(TrayIcon&, const TrayEvent&)> on_icon;
};

// The page's origin of the toolkit backends (app.cpp).
std::string page_origin();

class Runtime {
public:
    virtual ~Runtime() = default;

    // Any thread: runs `task` on the main thread, in order, once the loop runs.
    virtual void run_on_main(std::function<void()> task) = 0;
    // Any thread: asks the main loop to drain the event queue (one wake-up per batch).
    virtual void wake_event_queue() = 0;
    virtual void request_exit(int code) = 0;
    virtual bool is_main_thread() const = 0;

    // Main thread.
    virtual NativeWindow* window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual std::vector<MonitorFacts> monitors() const = 0;
    virtual std::optional<MonitorFacts> primary_monitor() const = 0;
    virtual std::pair<int, int> cursor_position() const = 0;

    // Main thread; the answer may come later (the dialog runs its own loop).
    virtual void open_dialog(NativeWindow* parent, OpenDialogOptions options,
                             std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
    virtual void save_dialog(NativeWindow* parent, SaveDialogOptions options,
                             std::function<void(std::optional<std::string>)> done) = 0;
    virtual void message_dialog(NativeWindow* parent, MessageDialogOptions options,
                                std::function<void(bool accepted)> done) = 0;

    // Hands an address or a path to the system's default handler; never waits for it.
    virtual host::Outcome<void> open_with_default(const std::string& target) = 0;
    // Shows an existing item in the system's file manager, selected in its folder where the file
    // manager can do that, else the folder itself; never starts the item. Never waits for it.
    virtual host::Outcome<void> reveal_item(const std::string& path) = 0;
    // Tray icons that cannot be shown (no tray host) fail here.
    virtual host::Outcome<std::shared_ptr<TrayIcon>> create_tray(TrayIconSpec spec) = 0;

    virtual std::string framework_version() const = 0;
    virtual std::string executable_path() const = 0;

    // Where this backend serves the page, and the system facts the page gets at start. The
    // toolkit backends keep these defaults; a headless backend serves the page elsewhere.
    virtual std::string page_origin() const { return framework::page_origin(); }
    virtual OsInfo os_info() const { return current_os_info(); }
};

}  // namespace tessnode::framework
