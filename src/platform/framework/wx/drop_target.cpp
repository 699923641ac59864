#include "platform/framework/wx/drop_target.hpp"

#include "platform/framework/wx/common.hpp"

namespace tessnode::framework::wxbackend {

// Enter carries an empty paths array, over and leave none; the suggested drag result is returned
// unchanged.
wxDragResult DropTarget::OnEnter(wxCoord, wxCoord, wxDragResult def) {
    send("enter", nlohmann::json::array());
    return def;
}

wxDragResult DropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult def) {
    send("over", std::nullopt);
    return def;
}

void DropTarget::OnLeave() { send("leave", std::nullopt); }

bool DropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    nlohmann::json paths = nlohmann::json::array();
    for (const wxString& n : names) paths.push_back(utf8(n));
    send("drop", paths);
    return true;
}

void DropTarget::send(const char* type, std::optional<nlohmann::json> paths) {
    nlohmann::json payload{{"type", type}};
    if (paths) payload["paths"] = *paths;
    core_.events().emit("window://drag-drop", dump_json(payload), label_);
}

}  // namespace tessnode::framework::wxbackend
