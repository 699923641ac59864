#pragma once
// The tray icon and the behaviour of window "main": close hides, the tray shows, hides and quits,
// a second start asks for the focus.

#include <string>
#include <vector>

#include "platform/framework/core/app.hpp"

namespace tessnode::lib {

inline constexpr const char* kProductName = "Tessary Node Manager";

// Creates the tray icon (left out when the desktop has no tray) and attaches the close handler.
host::Outcome<void> setup_tray_and_main_window(framework::Core& app);

void on_tray_menu_event(framework::Core& app, const framework::MenuEvent& event);
void on_tray_icon_event(framework::Core& app, framework::TrayIcon& tray, const framework::TrayEvent& event);
void on_main_window_event(framework::NativeWindow& main, framework::WindowEvent& event);
void focus_main_window(framework::Core& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace tessnode::lib
