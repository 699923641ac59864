#pragma once
// Small pieces the wx backend's files share: text conversions, images, the end of the process.

#include <wx/icon.h>
#include <wx/image.h>
#include <wx/string.h>

#include <string>
#include <string_view>

#include "platform/framework/core/runtime.hpp"

namespace tessnode::framework::wxbackend {

inline wxString wx_text(std::string_view s) { return wxString::FromUTF8(s.data(), s.size()); }
inline std::string utf8(const wxString& s) { return s.utf8_string(); }

wxImage to_wx_image(const Image& image);
wxIcon to_wx_icon(const Image& image);

// Workers may still run: no static destructors, no toolkit clean-up.
[[noreturn]] void end_process(int code);

}  // namespace tessnode::framework::wxbackend
