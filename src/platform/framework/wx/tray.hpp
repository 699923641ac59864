/*
 * Declares WxTray, a toolkit tray icon that is also the runtime's TrayIcon, showing its spec's
 * icon and menu.
 */
#pragma once
// The tray icon and its menu.

#include <wx/menu.h>
#include <wx/taskbar.h>

#include "platform/framework/core/runtime.hpp"
#include "platform/framework/core/tray_clicks.hpp"

namespace tessnode::framework::wxbackend {

class WxTray final : public wxTaskBarIcon, public TrayIcon {
public:
    explicit WxTray(TrayIconSpec spec);

    bool show_icon();
    const std::string& id() const override { return spec_.id; }

protected:
    wxMenu* CreatePopupMenu() override;

private:
    // Menu ids start above wxID_HIGHEST so they do not collide with the toolkit's own ids.
    static constexpr int kFirstId = wxID_HIGHEST + 100;

    void report(TrayEvent::Kind kind, TrayEvent::Button button, TrayEvent::State state);

    TrayIconSpec spec_;
    LeftClicks left_;
};

}  // namespace tessnode::framework::wxbackend
