/*
 * Ties window "main" to a tray icon. The set-up step builds the tray with a Show/Hide and a Quit
 * item and attaches a close handler, and the tray callbacks look the window up again by
 * wsl::kMainWindow on each event. Closing the window only hides it, and the tray's Quit item asks
 * the runtime to exit with 0.
 */
#include "lib/tray.hpp"

#include "platform/framework/core/app_handle.hpp"

namespace tessnode::lib {

host::Outcome<void> setup_tray_and_main_window(framework::Core& app) {
    framework::TrayIconSpec spec;
    // These ids are the strings on_tray_menu_event compares against, so both places must change
    // together.
    spec.menu = {{"quit", "Quit", true}, {"show/hide", "Show/Hide", true}};
    spec.icon = app.default_window_icon();
    // A missing icon ends set-up before the tray is made and before the close handler is attached.
    if (spec.icon.rgba.empty()) return host::SystemError{"no default window icon"};
    spec.tooltip = kProductName;
    // Both callbacks hold app by reference, so the Core must outlive the tray.
    spec.on_menu = [&app](const framework::MenuEvent& e) { on_tray_menu_event(app, e); };
    spec.on_icon = [&app](framework::TrayIcon& tray, const framework::TrayEvent& e) { on_tray_icon_event(app, tray, e); };
    // Without a tray the program runs on; only the way back to a hidden window is lost.
    (void)app.runtime().create_tray(std::move(spec));

    framework::NativeWindow* main = app.runtime().window(wsl::kMainWindow);
    if (main == nullptr) return host::SystemError{"window main not found"};
    main->on_window_event([main](framework::WindowEvent& e) { on_main_window_event(*main, e); });
    return {};
}

void on_tray_menu_event(framework::Core& app, const framework::MenuEvent& event) {
    if (event.id == "show/hide") {
        framework::NativeWindow* main = app.runtime().window(wsl::kMainWindow);
        if (main == nullptr) return;
        if (main->is_visible()) {
            main->hide();
        } else {
            main->show();
        }
    } else if (event.id == "quit") {
        app.runtime().request_exit(0);
    }
}

void on_tray_icon_event(framework::Core& app, framework::TrayIcon&, const framework::TrayEvent& event) {
    using framework::TrayEvent;
    // Only the release of a left click counts; it only ever shows the window, while hiding stays
    // with the menu item.
    if (event.kind != TrayEvent::Kind::click || event.button != TrayEvent::Button::left ||
        event.state != TrayEvent::State::up) {
        return;
    }
    framework::NativeWindow* main = app.runtime().window(wsl::kMainWindow);
    if (main != nullptr && !main->is_visible()) main->show();
}

void on_main_window_event(framework::NativeWindow& main, framework::WindowEvent& event) {
    if (event.kind != framework::WindowEvent::Kind::close_requested) return;
    // Vetoing the close keeps the window and its page alive, and hiding it leaves the tray's
    // Show/Hide able to bring it back.
    event.prevent_close();
    main.hide();
}

void focus_main_window(framework::Core& app, const std::vector<std::string>&, const std::string&) {
    // A copy started while the window is still being made finds nothing to focus.
    if (framework::NativeWindow* main = app.runtime().window(wsl::kMainWindow)) main->request_focus();
}

}  // namespace tessnode::lib
