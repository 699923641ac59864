// What the asset protocol decides before any file is decompressed: types and request paths.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/framework/core/assets.hpp"

namespace tessnode::framework {
namespace {

// The type comes from the extension of the final segment, with case ignored, so "/UPPER.PNG" gives
// image/png. In "/dir.v2/file" the only dot is in a directory name, so it falls back to
// application/octet-stream like a path with no dot.
TEST(MimeTypes, ByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},          {"/assets/index-B-nNSZ6m.css", "text/css"},
        {"/assets/index-DyFSFUtG.js", "text/javascript"}, {"/x.mjs", "text/javascript"},
        {"/assets/loading-Cpm98pI4.webp", "image/webp"},  {"/assets/logo-4Cxy6_jC.png", "image/png"},
        {"/vite.svg", "image/svg+xml"},        {"/f.woff2", "font/woff2"},
        {"/data.json", "application/json"},    {"/UPPER.PNG", "image/png"},
        {"/noextension", "application/octet-stream"}, {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for(path), mime) << path;
}

// Only an exact origin match yields a path; a host that merely starts with "localhost", or another
// scheme, gives nullopt. A missing path becomes "/", query and fragment are dropped, and escapes
// are decoded, but an invalid one like "%zz" is kept as written.
TEST(AssetPathFromUrl, OnlyTheOwnOrigin) {
    const struct {
        const char* url;
        std::optional<std::string> path;
    } cases[] = {
        {"app://localhost/index.html", "/index.html"},
        {"app://localhost/", "/"},
        {"app://localhost", "/"},
        {"app://localhost/assets/a%20b.js?v=1#top", "/assets/a b.js"},
        {"app://localhost/%zz", "/%zz"},
        {"app://localhost.evil/index.html", std::nullopt},
        {"app://localhostX/index.html", std::nullopt},
        {"https://localhost/index.html", std::nullopt},
        {"about:blank", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(asset_path_from_url(c.url, "app://localhost"), c.path) << c.url;
}

}  // namespace
}  // namespace tessnode::framework
