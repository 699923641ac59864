/*
 * Builds and shows the toolkit's open, save and message dialogs from the runtime's option structs.
 * Each runner shows its dialog through the ShowModal callback rather than calling ShowModal
 * itself, and turns the answer into a value: a cancelled open or save becomes nullopt, and a
 * message box becomes true or false. Paths are converted to and from UTF-8 on the way.
 */
#include "platform/framework/wx/dialogs.hpp"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "platform/framework/wx/common.hpp"

namespace tessnode::framework::wxbackend {
namespace {

// Joins filters into the toolkit's description|pattern pairs, e.g. {"Images", {"png","jpg"}} gives
// "Images (*.png;*.jpg)|*.png;*.jpg"; an extension of "*" stays "*", and no filters at all yield
// the toolkit's default wildcard.
wxString wildcard(const std::vector<DialogFilter>& filters) {
    wxString out;
    for (const DialogFilter& f : filters) {
        wxString patterns;
        for (const std::string& e : f.extensions) {
            if (!patterns.empty()) patterns += ";";
            patterns += e == "*" ? wxString("*") : "*." + wx_text(e);
        }
        if (!out.empty()) out += "|";
        out += wx_text(f.name) + " (" + patterns + ")|" + patterns;
    }
    return out.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : out;
}

template <class Dialog>
std::vector<std::string> chosen_paths(Dialog& dialog, bool multiple) {
    wxArrayString paths;
    // Only the multiple style fills GetPaths; a single choice is read with GetPath, so the result
    // then always holds one entry.
    if (multiple) {
        dialog.GetPaths(paths);
    } else {
        paths.push_back(dialog.GetPath());
    }
    std::vector<std::string> out;
    for (const wxString& p : paths) out.push_back(utf8(p));
    return out;
}

}  // namespace

std::optional<std::vector<std::string>> run_open_dialog(wxWindow* owner, const OpenDialogOptions& o,
                                                        const ShowModal& show_modal) {
    const wxString title = wx_text(o.title.value_or(o.directory ? "Select a folder" : "Select a file"));
    const wxString start = wx_text(o.default_path.value_or(""));
    if (o.directory) {
        const long style = wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST | (o.multiple ? wxDD_MULTIPLE : 0);
        wxDirDialog dialog(owner, title, start, style);
        // Any answer but OK yields nullopt, so done sees a cancel as no value rather than as a
        // list of paths.
        if (show_modal(dialog) != wxID_OK) return std::nullopt;
        return chosen_paths(dialog, o.multiple);
    }
    const long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | (o.multiple ? wxFD_MULTIPLE : 0);
    wxFileDialog dialog(owner, title, start, wxString(), wildcard(o.filters), style);
    if (show_modal(dialog) != wxID_OK) return std::nullopt;
    return chosen_paths(dialog, o.multiple);
}

std::optional<std::string> run_save_dialog(wxWindow* owner, const SaveDialogOptions& o, const ShowModal& show_modal) {
    // The toolkit itself asks before an existing file is overwritten.
    wxFileDialog dialog(owner, wx_text(o.title.value_or("Save")), wx_text(o.default_path.value_or("")), wxString(),
                        wildcard(o.filters), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (show_modal(dialog) != wxID_OK) return std::nullopt;
    return utf8(dialog.GetPath());
}

bool run_message_dialog(wxWindow* owner, const MessageDialogOptions& o, const ShowModal& show_modal) {
    using Buttons = MessageDialogOptions::Buttons;
    using Kind = MessageDialogOptions::Kind;
    long style = o.buttons == Buttons::ok ? wxOK : o.buttons == Buttons::ok_cancel ? wxOK | wxCANCEL : wxYES_NO;
    style |= o.kind == Kind::error ? wxICON_ERROR : o.kind == Kind::warning ? wxICON_WARNING : wxICON_INFORMATION;
    wxMessageDialog dialog(owner, wx_text(o.message), wx_text(o.title.value_or("")), style);
    // Custom labels apply only when ok_label is set; a cancel_label on its own is ignored, and the
    // second button falls back to No or Cancel.
    if (o.ok_label) {
        if (o.buttons == Buttons::yes_no) {
            dialog.SetYesNoLabels(wx_text(*o.ok_label), wx_text(o.cancel_label.value_or("No")));
        } else {
            dialog.SetOKCancelLabels(wx_text(*o.ok_label), wx_text(o.cancel_label.value_or("Cancel")));
        }
    }
    const int answer = show_modal(dialog);
    // Both affirmative answers count as true; Cancel, No or closing the box give false.
    return answer == wxID_OK || answer == wxID_YES;
}

}  // namespace tessnode::framework::wxbackend
