#pragma once
// The program's built-in context: what the generated sources of one program hold.

#include <span>
#include <string_view>
#include <vector>

#include "platform/framework/core/app.hpp"

namespace tessnode::framework {

namespace generated {
std::string_view app_config_text();
std::vector<std::string_view> capability_texts();
int icon_width();
int icon_height();
const unsigned char* icon_rgba();
std::size_t icon_rgba_size();
}  // namespace generated

// The page's files of this program (one generated table per program).
std::span<const EmbeddedAsset> embedded_page_assets();

// Parses the configuration and puts the page and the icon beside it.
host::Outcome<Context> generate_context();

}  // namespace tessnode::framework
