#pragma once
// The native dialogs: open (files or folders), save and message boxes.

#include <wx/dialog.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/core/runtime.hpp"

namespace tessnode::framework::wxbackend {

// Shows a dialog modally and returns its answer (the runtime counts open dialogs with it).
using ShowModal = std::function<int(wxDialog&)>;

std::optional<std::vector<std::string>> run_open_dialog(wxWindow* owner, const OpenDialogOptions& options,
                                                        const ShowModal& show_modal);
std::optional<std::string> run_save_dialog(wxWindow* owner, const SaveDialogOptions& options,
                                           const ShowModal& show_modal);
bool run_message_dialog(wxWindow* owner, const MessageDialogOptions& options, const ShowModal& show_modal);

}  // namespace tessnode::framework::wxbackend
