#pragma once
// Files dragged onto a window reach its page as "window://drag-drop" events instead of making the
// web view navigate to them.

#include <wx/dnd.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/framework/core/app.hpp"

namespace tessnode::framework::wxbackend {

class DropTarget final : public wxFileDropTarget {
public:
    DropTarget(Core& core, std::string label) : core_(core), label_(std::move(label)) {}
    wxDragResult OnEnter(wxCoord, wxCoord, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult def) override;
    void OnLeave() override;
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override;

private:
    void send(const char* type, std::optional<nlohmann::json> paths);
    Core& core_;
    std::string label_;
};

}  // namespace tessnode::framework::wxbackend
