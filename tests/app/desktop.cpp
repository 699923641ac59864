/*
 * Builds a private X desktop for the app tests and answers questions about its windows. The
 * constructor starts Xvfb, writes a fake xdg-open into a bin folder, builds the environment the
 * program runs in, opens one Xlib connection and starts trayer as the tray host. If a step fails,
 * it records the failure in problem_ and returns early, so callers check problem() before anything
 * else. The window queries go through that one connection, and most call XSync first. drop_uris
 * plays the source side of an XDND drag, serving the data from its own event loop.
 */
#include "desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace tessnode::apptest {
namespace {

namespace fs = std::filesystem;

// Xvfb picks a free display itself and writes its number to the descriptor we give it.
std::optional<std::string> start_xvfb(Process& xvfb, const Env& env, const std::string& log) {
    // Xvfb inherits the pipe's write end and receives its number through -displayfd. The parent
    // closes its own copy so that, once Xvfb closes or dies, the read end reports end of file
    // instead of waiting.
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const std::string fd = std::to_string(fds[1]);
    xvfb = Process({"Xvfb", "-displayfd", fd, "-screen", "0", "1024x800x24", "-nolisten", "tcp", "-noreset"}, env, log);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Reads one byte at a time until a newline, end of file, a poll error or the 15 s deadline.
    // The 200 ms poll timeout lets the deadline be checked again; for example, "99\n" yields
    // ":99".
    while (std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 200) >= 0) {
        // Neither flag set means the poll timed out, so the loop waits again.
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    // No digits arrived before the deadline or end of file, so the constructor reports that Xvfb
    // did not start.
    if (number.empty()) return std::nullopt;
    return ":" + number;
}

}  // namespace

Desktop::Desktop() {
    fs::create_directories(home_.file("bin"));
    fs::create_directories(home_.file("run"));
    // The XDG base directory rules require the runtime directory to be accessible only by its
    // owner (mode 0700).
    fs::permissions(home_.file("run"), fs::perms::owner_all);
    const std::string fake = home_.file("bin/xdg-open");
    {
        // Each call appends all its arguments, joined by spaces, as one line to xdg-open.log
        // instead of opening anything.
        std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << home_.file("xdg-open.log") << "'\n";
    }
    // The fake needs execute permission. The bin folder comes first on PATH below, so the fake
    // hides any system xdg-open.
    fs::permissions(fake, fs::perms::owner_all);

    auto display = start_xvfb(xvfb_, environment_with({}), home_.file("xvfb.log"));
    if (!display) {
        problem_ = "Xvfb did not start: " + read_text(home_.file("xvfb.log"));
        return;
    }
    display_name_ = *display;
    const char* path = std::getenv("PATH");
    // The program sees only the Xvfb display, no Wayland display and no session bus, and it keeps
    // its data, config, cache and runtime files under the private home.
    env_ = environment_with({{"DISPLAY", display_name_},
                             {"WAYLAND_DISPLAY", ""},
                             {"GSETTINGS_BACKEND", "memory"},
                             {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                             {"NO_AT_BRIDGE", "1"},
                             {"HOME", home_.path()},
                             {"XDG_DATA_HOME", home_.file("data")},
                             {"XDG_RUNTIME_DIR", home_.file("run")},
                             {"XDG_CONFIG_HOME", home_.file("config")},
                             {"XDG_CACHE_HOME", home_.file("cache")},
                             {"DBUS_SESSION_BUS_ADDRESS", ""},
                             {"PATH", home_.file("bin") + ":" + (path ? path : "/usr/bin:/bin")}});
    // Retries XOpenDisplay for up to 10 s, because the server may refuse connections for a moment
    // after writing its number.
    wait_until([&] { return (display_ = XOpenDisplay(display_name_.c_str())) != nullptr; }, 10s);
    if (display_ == nullptr) {
        problem_ = "cannot open " + display_name_;
        return;
    }
    // A window can go between listing it and asking about it (a dialog that closes, a menu): the
    // question then fails, which Xlib's default handler would turn into the end of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    trayer_ = Process({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "64",
                       "--height", "32", "--SetDockType", "true", "--transparent", "false"},
                      env_, home_.file("trayer.log"));
    // The tray host's panel is found by its title. A missing panel sets problem_ but leaves the
    // display open.
    if (!wait_until([&] { return !windows_named("panel").empty(); }, 10s)) {
        problem_ = "the tray host did not start: " + read_text(home_.file("trayer.log"));
    }
}

Desktop::~Desktop() {
    // The connection is closed while the server still runs, and only then are the tray host and
    // Xvfb stopped.
    if (display_ != nullptr) XCloseDisplay(display_);
    trayer_.stop();
    xvfb_.stop();
}

std::vector<Window> Desktop::windows_named(const std::string& title) {
    std::vector<Window> out;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned n = 0;
    // Makes the server finish this connection's earlier requests first. Only direct children of
    // the root are checked, by exact title.
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name != nullptr) {
            if (title == name) out.push_back(children[i]);
            XFree(name);
        }
    }
    if (children) XFree(children);
    return out;
}

std::optional<Geometry> Desktop::geometry(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The attribute x and y are relative to the parent, so the origin is translated to root
    // coordinates. If the translation fails, x and y stay 0.
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return Geometry{x, y, a.width, a.height};
}

bool Desktop::viewable(Window w) {
    XWindowAttributes a;
    XSync(display_, False);
    // Only IsViewable counts, so an unmapped window, or one whose ancestor is unmapped, is not
    // shown. A failed query also gives false.
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
}

std::optional<std::pair<Geometry, Geometry>> Desktop::size_hints(Window w) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, w, &hints, &supplied)) return std::nullopt;
    // Both the minimum and the maximum must be set. Equal minimum and maximum sizes are what the
    // tests read as a window that cannot be resized.
    if (!(hints.flags & PMinSize) || !(hints.flags & PMaxSize)) return std::nullopt;
    return std::make_pair(Geometry{0, 0, hints.min_width, hints.min_height}, Geometry{0, 0, hints.max_width, hints.max_height});
}

// Sends the same WM_DELETE_WINDOW message a window manager sends for its close button. With an
// empty event mask, X delivers it to the client that created the window.
void Desktop::request_close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
}

void Desktop::focus_root() {
    // Moves the focus away from every application window, so that a later focus request is
    // visible.
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

// The override-redirect window is mapped raised, so it sits at the top of the stack over the given
// area. It is not destroyed here.
Window Desktop::cover(const Geometry& area) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    const Window w = XCreateWindow(display_, DefaultRootWindow(display_), area.x, area.y,
                                   static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(display_, w);
    XSync(display_, False);
    return w;
}

bool Desktop::stacked_above(Window upper, Window lower) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned n = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &n)) return false;
    // XQueryTree lists children from bottom to top, so a higher index is higher in the stack. Both
    // windows must be direct children of the root.
    int u = -1, l = -1;  // bottom to top
    for (unsigned i = 0; i < n; ++i) {
        if (children[i] == upper) u = static_cast<int>(i);
        if (children[i] == lower) l = static_cast<int>(i);
    }
    if (children) XFree(children);
    return u >= 0 && l >= 0 && u > l;
}

// Climbs parents until it finds the window whose parent is the root. It gives None for None, the
// root itself, PointerRoot or a failed query.
Window Desktop::top_level_of(Window w) {
    const Window root = DefaultRootWindow(display_);
    while (w != None && w != root && w != PointerRoot) {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display_, w, &root_return, &parent, &children, &n)) return None;
        if (children) XFree(children);
        if (parent == root) return w;
        w = parent;
    }
    return None;
}

Window Desktop::focused_top_level() {
    Window focus = None;
    int revert = 0;
    XSync(display_, False);
    XGetInputFocus(display_, &focus, &revert);
    return top_level_of(focus);
}

// Returns only res_name, the instance part of WM_CLASS; both strings are freed.
std::optional<std::string> Desktop::class_of(Window w) {
    XClassHint hint{};
    if (!XGetClassHint(display_, w, &hint)) return std::nullopt;
    std::string name = hint.res_name ? hint.res_name : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

std::optional<Geometry> Desktop::tray_icon(const std::string& wm_class) {
    // The icon is a window of the program's class embedded somewhere below the tray host's panel.
    std::optional<Geometry> found;
    // Searches at most down to depth 6 and stops at the first viewable window of the class. A
    // match is not searched below.
    std::function<void(Window, int)> walk = [&](Window w, int depth) {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned n = 0;
        if (found || depth > 6 || !XQueryTree(display_, w, &root_return, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n && !found; ++i) {
            if (depth > 0 && class_of(children[i]) == wm_class && viewable(children[i])) {
                found = geometry(children[i]);
            } else {
                walk(children[i], depth + 1);
            }
        }
        if (children) XFree(children);
    };
    for (Window panel : windows_named("panel")) walk(panel, 1);
    return found;
}

bool Desktop::has_window_type(Window w, const char* type) {
    const Atom property = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
    const Atom wanted = XInternAtom(display_, type, False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 16 atoms; a property of any other type or format counts as not found.
    if (XGetWindowProperty(display_, w, property, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) != Success) {
        return false;
    }
    bool found = false;
    if (actual == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
    }
    if (data) XFree(data);
    return found;
}

// A shown override-redirect window of that class, of the popup menu's window type, and big enough
// to be more than a helper window of the toolkit.
bool Desktop::is_popup_menu(Window w, const std::string& wm_class) {
    XWindowAttributes a;
    // The order of checks means the class and the type property are read only for shown
    // override-redirect windows at least 40x30 in size.
    return XGetWindowAttributes(display_, w, &a) && a.override_redirect && a.map_state == IsViewable &&
           a.width >= 40 && a.height >= 30 && class_of(w) == wm_class &&
           has_window_type(w, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
}

std::optional<Geometry> Desktop::popup_menu(const std::string& wm_class) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned n = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &n)) return std::nullopt;
    std::optional<Geometry> found;
    for (unsigned i = 0; i < n; ++i) {
        // Later children lie higher in the stack, so the topmost matching menu wins.
        if (is_popup_menu(children[i], wm_class)) found = geometry(children[i]);
    }
    if (children) XFree(children);
    return found;
}

bool Desktop::pointer_on_popup_menu(const std::string& wm_class) {
    Window root_return, child = None;
    int root_x, root_y, x, y;
    unsigned mask;
    XSync(display_, False);
    // child is the root's child under the pointer, that is, the top-level window, which for a menu
    // is the menu window itself.
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &root_x, &root_y, &x, &y, &mask)) {
        return false;
    }
    return child != None && is_popup_menu(child, wm_class);
}

bool Desktop::drop_uris(Window target, int x, int y, const std::string& uris) {
    const Atom aware = XInternAtom(display_, "XdndAware", False);
    const Atom enter = XInternAtom(display_, "XdndEnter", False);
    const Atom position = XInternAtom(display_, "XdndPosition", False);
    const Atom status = XInternAtom(display_, "XdndStatus", False);
    const Atom drop = XInternAtom(display_, "XdndDrop", False);
    const Atom leave = XInternAtom(display_, "XdndLeave", False);
    const Atom finished = XInternAtom(display_, "XdndFinished", False);
    const Atom selection = XInternAtom(display_, "XdndSelection", False);
    const Atom copy = XInternAtom(display_, "XdndActionCopy", False);
    const Atom uri_list = XInternAtom(display_, "text/uri-list", False);

    // The drop goes to the top-level window that says it takes drops.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // XdndAware holds the protocol version the target supports. Without it, the window takes no
    // drops.
    if (XGetWindowProperty(display_, target, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) != Success ||
        count == 0) {
        if (data) XFree(data);
        return false;
    }
    // The version used is the lower of the target's and 5: a target that advertises 3 gets 3. It
    // goes in the top byte of XdndEnter.
    const long version = std::min<long>(5, *reinterpret_cast<long*>(data));
    XFree(data);

    // A 1x1 window, never mapped, owns XdndSelection and names the source in data.l[0] of every
    // message.
    const Window source = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, selection, source, CurrentTime);
    auto send = [&](Atom message, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = message;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display_, target, False, NoEventMask, &e);
        XFlush(display_);
    };
    // Serves the data when asked; true once `wanted` arrives.
    auto wait_for = [&](Atom wanted, long* accepted) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    reply.xselection.property = None;
                    if (r.target == uri_list) {
                        XChangeProperty(display_, r.requestor, r.property, uri_list, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
                        reply.xselection.property = r.property;
                    }
                    XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
                    XFlush(display_);
                } else if (e.type == ClientMessage && e.xclient.message_type == wanted) {
                    // Bit 0 of data.l[1] in XdndStatus tells whether the target accepts the drop.
                    if (accepted) *accepted = e.xclient.data.l[1] & 1;
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // Bit 0 of data.l[1] is clear, so the types are listed in data.l[2..4], and the only type
    // offered is text/uri-list.
    send(enter, version << 24, static_cast<long>(uri_list), None, None);
    // Moving over the window a while, as a hand does: the target decides asynchronously.
    long accepted = 0;
    bool ok = false;
    for (int step = 0; step < 10; ++step) {
        // Packs root x into the high 16 bits and y into the low 16: x=400, y=600 gives
        // (400<<16)|600. x moves one pixel per step. Only the last status decides ok.
        send(position, 0, ((x + step) << 16) | y, CurrentTime, static_cast<long>(copy));
        ok = wait_for(status, &accepted) && accepted;
        std::this_thread::sleep_for(50ms);
    }
    if (ok) {
        // The target fetches the URIs through a SelectionRequest while this waits for
        // XdndFinished, and wait_for serves that request.
        send(drop, 0, CurrentTime, 0, 0);
        ok = wait_for(finished, nullptr);
    } else {
        send(leave, 0, 0, 0, 0);
    }
    XDestroyWindow(display_, source);
    // Makes sure the server has destroyed the source window before returning.
    XSync(display_, False);
    return ok;
}

RunResult Desktop::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Runs with the desktop's environment, so xdotool acts on the Xvfb display, and with a 10 s
    // limit.
    return run_tool(argv, env_, 10s);
}

bool Desktop::screenshot(const std::string& path) {
    // Captures the whole root window; it succeeds only if the tool exits with 0 within 20 s.
    return run_tool({"import", "-window", "root", path}, env_, 20s).code == 0;
}

}  // namespace tessnode::apptest
