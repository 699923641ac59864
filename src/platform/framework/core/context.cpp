/*
 * Builds the program's Context from its generated sources. It parses the configuration texts,
 * copies the icon's RGBA bytes and wraps the embedded page table, and it refuses to start when any
 * of these is unusable.
 */
#include "platform/framework/core/context.hpp"

namespace tessnode::framework {

host::Outcome<Context> generate_context() {
    auto config = parse_app_config(generated::app_config_text(), generated::capability_texts());
    if (!config) return config.error();
    Image icon;
    icon.width = generated::icon_width();
    icon.height = generated::icon_height();
    icon.rgba.assign(generated::icon_rgba(), generated::icon_rgba() + generated::icon_rgba_size());
    // Each pixel takes four bytes, so a 32×32 icon must hold exactly 4096 bytes; a width of zero
    // or less fails at once.
    if (icon.width <= 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4)) {
        return host::SystemError{"the default window icon is not an RGBA image"};
    }
    AssetTable assets(embedded_page_assets());
    if (assets.find("/index.html") == nullptr) return host::SystemError{"the page has no /index.html"};
    return Context{std::move(config).value(), assets, std::move(icon)};
}

}  // namespace tessnode::framework
