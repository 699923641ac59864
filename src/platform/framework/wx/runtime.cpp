/*
 * Implements the wx Runtime. Work from any thread reaches the main loop through run_on_main and
 * wake_event_queue; until loop_starting runs, tasks wait in pending_ and wake-ups collapse into
 * drain_pending_, all under mutex_. Dialogs run as posted tasks through show_modal, whose depth
 * count lets request_exit end the process at once while a dialog is open. Windows register
 * themselves and are looked up by label.
 */
#include "platform/framework/wx/runtime.hpp"

#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "platform/framework/wx/common.hpp"
#include "platform/framework/wx/dialogs.hpp"
#include "platform/framework/wx/opener.hpp"
#include "platform/framework/wx/tray.hpp"
#include "platform/framework/wx/window.hpp"

namespace tessnode::framework::wxbackend {

wxDEFINE_EVENT(kDrainEvents, wxThreadEvent);

// Multiplies every coordinate by the display's scale factor and truncates, e.g. at 1.5 a width of
// 1365 becomes 2047; an empty name leaves name unset.
MonitorFacts monitor_facts(const wxDisplay& d) {
    const double scale = d.GetScaleFactor();
    auto rect = [&](const wxRect& r) {
        return Rect{static_cast<int>(r.x * scale), static_cast<int>(r.y * scale), static_cast<int>(r.width * scale),
                    static_cast<int>(r.height * scale)};
    };
    MonitorFacts m;
    const wxString name = d.GetName();
    if (!name.empty()) m.name = utf8(name);
    m.area = rect(d.GetGeometry());
    m.work_area = rect(d.GetClientArea());
    m.scale_factor = scale;
    return m;
}

// main_thread_ is the constructing thread, so is_main_thread answers for that thread. Drain events
// that arrive before attach are dropped.
WxRuntime::WxRuntime(wxApp& app) : app_(app), main_thread_(std::this_thread::get_id()) {
    app_.Bind(kDrainEvents, [this](wxThreadEvent&) {
        if (core_ != nullptr) core_->drain_events();
    });
}

// Flags and tasks are taken under the lock, then posted outside it; pending tasks keep the order
// they were queued in, and any number of earlier wake-ups becomes one drain.
void WxRuntime::loop_starting() {
    std::vector<std::function<void()>> tasks;
    bool drain;
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
        tasks.swap(pending_);
        drain = drain_pending_;
    }
    for (auto& t : tasks) app_.CallAfter(std::move(t));
    if (drain) wake_event_queue();
}

void WxRuntime::run_on_main(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Before the loop runs the task is only stored; loop_starting posts it later.
        if (!ready_) {
            pending_.push_back(std::move(task));
            return;
        }
    }
    app_.CallAfter(std::move(task));
}

void WxRuntime::wake_event_queue() {
    {
        std::lock_guard lock(mutex_);
        if (!ready_) {
            drain_pending_ = true;
            return;
        }
    }
    // The queue takes ownership of the event; its handler, bound in the constructor, calls
    // drain_events on the main loop.
    wxQueueEvent(&app_, new wxThreadEvent(kDrainEvents));
}

void WxRuntime::request_exit(int code) {
    // Stored before the loop is asked to stop, so exit_code reads it once the loop has returned.
    exit_code_ = code;
    // Ending the loop under an open dialog is what crashes toolkits; nothing of ours needs to run
    // on the way out, so end the process right here.
    if (modal_depth_ > 0) end_process(code);
    app_.ExitMainLoop();
}

// Linear search by label; the first match wins and an unknown label gives nullptr.
NativeWindow* WxRuntime::window(std::string_view label) {
    for (WebWindow* w : windows_) {
        if (w->label() == label) return w;
    }
    return nullptr;
}

std::vector<std::string> WxRuntime::window_labels() const {
    std::vector<std::string> out;
    for (WebWindow* w : windows_) out.push_back(w->label());
    return out;
}

std::vector<MonitorFacts> WxRuntime::monitors() const {
    std::vector<MonitorFacts> out;
    // Displays are listed in the toolkit's index order.
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) out.push_back(monitor_facts(wxDisplay(i)));
    return out;
}

std::optional<MonitorFacts> WxRuntime::primary_monitor() const {
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxDisplay d(i);
        if (d.IsPrimary()) return monitor_facts(d);
    }
    // nullopt when no display reports itself primary.
    return std::nullopt;
}

std::pair<int, int> WxRuntime::cursor_position() const {
    // Returned as the toolkit gives it, without the scale factor that monitor_facts applies.
    const wxPoint p = wxGetMousePosition();
    return {p.x, p.y};
}

// Dialogs are shown from the loop, not from inside the message handler that asked for them.
void WxRuntime::open_dialog(NativeWindow* parent, OpenDialogOptions o,
                            std::function<void(std::optional<std::vector<std::string>>)> done) {
    // A null parent, or one that is not a wxWindow, leaves the dialog without an owner.
    wxWindow* owner = dynamic_cast<wxWindow*>(parent);
    run_on_main([this, owner, o = std::move(o), done = std::move(done)] {
        done(run_open_dialog(owner, o, [this](wxDialog& d) { return show_modal(d); }));
    });
}

void WxRuntime::save_dialog(NativeWindow* parent, SaveDialogOptions o,
                            std::function<void(std::optional<std::string>)> done) {
    wxWindow* owner = dynamic_cast<wxWindow*>(parent);
    run_on_main([this, owner, o = std::move(o), done = std::move(done)] {
        done(run_save_dialog(owner, o, [this](wxDialog& d) { return show_modal(d); }));
    });
}

void WxRuntime::message_dialog(NativeWindow* parent, MessageDialogOptions o, std::function<void(bool)> done) {
    wxWindow* owner = dynamic_cast<wxWindow*>(parent);
    run_on_main([this, owner, o = std::move(o), done = std::move(done)] {
        done(run_message_dialog(owner, o, [this](wxDialog& d) { return show_modal(d); }));
    });
}

int WxRuntime::show_modal(wxDialog& dialog) {
    // The depth counts nested dialogs and is what request_exit checks.
    ++modal_depth_;
    const int answer = dialog.ShowModal();
    --modal_depth_;
    return answer;
}

host::Outcome<void> WxRuntime::open_with_default(const std::string& target) { return open_in_default_handler(target); }

host::Outcome<void> WxRuntime::reveal_item(const std::string& path) {
    return reveal_in_file_manager(path, [this](std::function<void()> task) { run_on_main(std::move(task)); });
}

host::Outcome<std::shared_ptr<TrayIcon>> WxRuntime::create_tray(TrayIconSpec spec) {
    if (!wxTaskBarIcon::IsAvailable()) return host::SystemError{"no system tray on this desktop"};
    // The tray icon lives as long as the process; the toolkit owns its native side.
    auto* tray = new WxTray(std::move(spec));
    if (!tray->show_icon()) {
        delete tray;
        return host::SystemError{"the tray icon cannot be shown"};
    }
    // The no-op deleter keeps the tray alive after the last shared_ptr goes; it is deleted only
    // when showing it fails.
    return std::shared_ptr<TrayIcon>(tray, [](TrayIcon*) {});
}

std::string WxRuntime::framework_version() const { return wxVERSION_NUM_DOT_STRING; }

std::string WxRuntime::executable_path() const { return utf8(wxStandardPaths::Get().GetExecutablePath()); }

}  // namespace tessnode::framework::wxbackend
