/*
 * Builds the frame of a WebWindow from its WindowConfig, turns the toolkit's activate, move, size
 * and close events into WindowEvents for the one handler set through on_window_event, and reports
 * the window's state and its monitor. A close request goes to the handler first; unless the
 * handler prevents the close and the toolkit allows a veto, the window leaves the runtime and is
 * destroyed, and the runtime is asked to exit with 0 once no window labels remain.
 */
#include "platform/framework/wx/window.hpp"

#include <wx/display.h>
#include <wx/settings.h>

#include "platform/framework/wx/common.hpp"
#include "platform/framework/wx/runtime.hpp"

namespace tessnode::framework::wxbackend {

WebWindow::WebWindow(Core& core, WxRuntime& runtime, const WindowConfig& config)
    : core_(core), runtime_(runtime), config_(config), label_(config.label) {
    long style = wxDEFAULT_FRAME_STYLE;
    if (!config.resizable) style &= ~wxRESIZE_BORDER;
    // A window that cannot be resized never gets a maximize box, whatever maximizable says.
    if (!config.maximizable || !config.resizable) style &= ~wxMAXIMIZE_BOX;
    if (!config.minimizable) style &= ~wxMINIMIZE_BOX;
    if (!config.closable) style &= ~wxCLOSE_BOX;
    // Without decorations the style is replaced whole, so the flags cleared above no longer
    // matter.
    if (!config.decorations) style = wxBORDER_NONE;
    Create(nullptr, wxID_ANY, wx_text(config.title), wxDefaultPosition, wxDefaultSize, style);
    SetIcon(to_wx_icon(core.default_window_icon()));
    Bind(wxEVT_CLOSE_WINDOW, &WebWindow::on_close, this);
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
        forward(e.GetActive() ? WindowEvent::Kind::focused : WindowEvent::Kind::unfocused);
        // Skip lets the frame's own handling of the event run as well.
        e.Skip();
    });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        forward(WindowEvent::Kind::moved);
        e.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        forward(WindowEvent::Kind::resized);
        e.Skip();
    });
}

void WebWindow::forward(WindowEvent::Kind kind) {
    if (!handler_) return;
    WindowEvent ev{kind};
    handler_(ev);
}

WindowFacts WebWindow::facts() const {
    const double scale = GetContentScaleFactor();
    // Positions and sizes are the toolkit's values times the content scale factor, truncated: at
    // scale 1.5 a client width of 801 gives 1201.
    auto physical = [&](const wxPoint& p, const wxSize& s) {
        return Rect{static_cast<int>(p.x * scale), static_cast<int>(p.y * scale), static_cast<int>(s.x * scale),
                    static_cast<int>(s.y * scale)};
    };
    WindowFacts f;
    f.inner = physical(ClientToScreen(wxPoint(0, 0)), GetClientSize());
    f.outer = physical(GetScreenPosition(), GetSize());
    f.scale_factor = scale;
    f.visible = IsShown();
    f.focused = const_cast<WebWindow*>(this)->IsActive();
    f.maximized = IsMaximized();
    f.minimized = IsIconized();
    f.fullscreen = IsFullScreen();
    f.resizable = HasFlag(wxRESIZE_BORDER);
    f.decorated = !HasFlag(wxBORDER_NONE);
    f.closable = HasFlag(wxCLOSE_BOX);
    f.maximizable = HasFlag(wxMAXIMIZE_BOX);
    f.minimizable = HasFlag(wxMINIMIZE_BOX);
    f.enabled = IsEnabled();
    f.always_on_top = HasFlag(wxSTAY_ON_TOP);
    f.title = utf8(GetTitle());
    f.theme = wxSystemSettings::GetAppearance().IsDark() ? "dark" : "light";
    return f;
}

std::optional<MonitorFacts> WebWindow::current_monitor() const {
    const int index = wxDisplay::GetFromWindow(const_cast<WebWindow*>(this));
    // nullopt when the window lies on no display the toolkit knows.
    if (index == wxNOT_FOUND) return std::nullopt;
    return monitor_facts(wxDisplay(static_cast<unsigned>(index)));
}

void WebWindow::on_close(wxCloseEvent& e) {
    WindowEvent ev{WindowEvent::Kind::close_requested};
    if (handler_) handler_(ev);
    // When the toolkit says the close cannot be vetoed, the window closes even though the handler
    // prevented it.
    if (ev.close_prevented && e.CanVeto()) {
        e.Veto();
        return;
    }
    runtime_.remove_window(this);
    Destroy();
    if (runtime_.window_labels().empty()) runtime_.request_exit(0);
}

}  // namespace tessnode::framework::wxbackend
