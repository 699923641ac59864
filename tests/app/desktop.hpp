#pragma once
// A private X display for the program: Xvfb on a free display number, a tray host, a fake
// xdg-open first on PATH, and folders of its own for data, runtime, configuration and home.

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>

#include "process.hpp"
#include "support/temp_dir.hpp"

namespace tessnode::apptest {

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class Desktop {
public:
    Desktop();
    ~Desktop();

    // Empty when all went well, else why the desktop is not usable.
    const std::string& problem() const { return problem_; }
    const Env& env() const { return env_; }
    const std::string& display_name() const { return display_name_; }
    std::string home(const std::string& name = "") const { return name.empty() ? home_.path() : home_.file(name); }
    std::string log_dir() const { return home_.file("data/com.tessary.node-desktop/logs"); }
    // What the fake xdg-open was asked to open, one line per call.
    std::string opened() const { return read_text(home_.file("xdg-open.log")); }

    // Top-level windows with this title.
    std::vector<Window> windows_named(const std::string& title);
    std::optional<Geometry> geometry(Window w);
    bool viewable(Window w);
    std::optional<std::pair<Geometry, Geometry>> size_hints(Window w);  // min, max
    // Asks the window to close, as a window manager's close button does.
    void request_close(Window w);
    void focus_root();
    // A plain window of our own over `area` (no window manager needed to place it).
    Window cover(const Geometry& area);
    // Whether `upper` is stacked above `lower` among the top-level windows.
    bool stacked_above(Window upper, Window lower);
    // The top-level window that holds the input focus.
    Window focused_top_level();
    // The program's icon in the tray host.
    std::optional<Geometry> tray_icon(const std::string& wm_class);
    // The open popup menu of that class: its window type tells it from the tray icon's tooltip, an
    // override-redirect window of the same class and much the same size.
    std::optional<Geometry> popup_menu(const std::string& wm_class);
    // Whether the pointer stands on that popup menu, above every other window.
    bool pointer_on_popup_menu(const std::string& wm_class);

    // Drags `uris` (a text/uri-list) from a window of ours onto `target` at the screen point
    // (x, y) and drops them there, speaking the XDND protocol as a file manager does. True when
    // the target took the drop and said it has finished.
    bool drop_uris(Window target, int x, int y, const std::string& uris);

    RunResult xdotool(const std::vector<std::string>& args);
    // A screenshot of the whole screen.
    bool screenshot(const std::string& path);

private:
    Window top_level_of(Window w);
    std::optional<std::string> class_of(Window w);
    bool has_window_type(Window w, const char* type);
    bool is_popup_menu(Window w, const std::string& wm_class);

    tessnode::testing::TempDir home_;
    std::string display_name_;
    std::string problem_;
    Env env_;
    Process xvfb_;
    Process trayer_;
    Display* display_ = nullptr;
};

}  // namespace tessnode::apptest
