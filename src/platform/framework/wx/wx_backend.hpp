#pragma once
// The wxWidgets backend: windows with a web view (WebKitGTK here, Edge on Windows), the tray icon,
// dialogs and the main loop.

#include <string>

#include "platform/framework/core/app.hpp"

namespace tessnode::framework::wxbackend {

// Builds the application and runs its loop. Returns only when the application ends before its
// loop runs (a second copy that handed over: 0; a set-up failure: 101, with the reason written to
// standard error); after the loop the process ends with the exit code requested.
int run(Builder builder, Context context);

}  // namespace tessnode::framework::wxbackend
