/*
 * Connects the toolkit's tray icon events to the spec's callbacks. Clicks, double clicks and moves
 * go through report to on_icon with the spec's id; left presses and releases pass through left_
 * first; menu choices reach on_menu by their position in spec_.menu.
 */
#include "platform/framework/wx/tray.hpp"

#include <wx/bmpbndl.h>

#include <memory>

#include "platform/framework/wx/common.hpp"

namespace tessnode::framework::wxbackend {

// left_ is handed a callback that reports each left click with the state it passes.
WxTray::WxTray(TrayIconSpec spec)
    : spec_(std::move(spec)), left_([this](TrayEvent::State state) { report(TrayEvent::Kind::click, TrayEvent::Button::left, state); }) {
    using K = TrayEvent::Kind;
    using B = TrayEvent::Button;
    using S = TrayEvent::State;
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
        // The release goes out before the menu opens (see LeftClicks).
        left_.pressed();
        // With menu_on_left_click the menu is built and shown here; the unique_ptr frees it once
        // PopupMenu returns.
        if (spec_.menu_on_left_click) {
            std::unique_ptr<wxMenu> menu(CreatePopupMenu());
            PopupMenu(menu.get());
        }
    });
    Bind(wxEVT_TASKBAR_LEFT_UP, [this](wxTaskBarIconEvent&) { left_.released(); });
    // The double click is reported everywhere but GTK.
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) {
#ifndef __WXGTK__
        report(K::double_click, B::left, S::up);
#endif
    });
    // The toolkit opens the menu on the right button itself.
    Bind(wxEVT_TASKBAR_RIGHT_DOWN, [this](wxTaskBarIconEvent& e) {
        report(K::click, B::right, S::down);
        // Skip lets the toolkit's own handling, which opens the menu, still run.
        e.Skip();
    });
    Bind(wxEVT_TASKBAR_RIGHT_UP, [this](wxTaskBarIconEvent& e) {
        report(K::click, B::right, S::up);
        e.Skip();
    });
    Bind(wxEVT_TASKBAR_MOVE, [this](wxTaskBarIconEvent& e) {
        // The move report always names the left button and the up state.
        report(K::move, B::left, S::up);
        e.Skip();
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        // Ids map back to positions, e.g. kFirstId + 2 gives spec_.menu[2]; ids outside the menu,
        // or an empty on_menu, are ignored.
        const int index = e.GetId() - kFirstId;
        if (index >= 0 && index < static_cast<int>(spec_.menu.size()) && spec_.on_menu) {
            spec_.on_menu(MenuEvent{spec_.menu[static_cast<std::size_t>(index)].id});
        }
    });
}

bool WxTray::show_icon() {
    return SetIcon(wxBitmapBundle(wxBitmap(to_wx_image(spec_.icon))), wx_text(spec_.tooltip));
}

wxMenu* WxTray::CreatePopupMenu() {
    auto* menu = new wxMenu;
    for (std::size_t i = 0; i < spec_.menu.size(); ++i) {
        // Item i gets id kFirstId + i, the mapping the menu handler reverses.
        wxMenuItem* item = menu->Append(kFirstId + static_cast<int>(i), wx_text(spec_.menu[i].text));
        item->Enable(spec_.menu[i].enabled);
    }
    return menu;
}

void WxTray::report(TrayEvent::Kind kind, TrayEvent::Button button, TrayEvent::State state) {
    if (spec_.on_icon) spec_.on_icon(*this, TrayEvent{kind, button, state, spec_.id});
}

}  // namespace tessnode::framework::wxbackend
