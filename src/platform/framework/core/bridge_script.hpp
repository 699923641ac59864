#pragma once
// The script injected at document start: window.__TESSNODE__ for the page.

#include <string>
#include <string_view>

namespace tessnode::framework {

// `origin` the page's origin, `token` the secret that the page's messages carry, `os_json` the
// operating-system facts as JSON.
std::string make_bridge_script(std::string_view origin, std::string_view token, std::string_view os_json);

// The internal message a page sends first at every load: the listeners of the old page go.
inline constexpr std::string_view kPageStartCommand = "__page_start__";

}  // namespace tessnode::framework
