/*
 * Serves the page's embedded files. A request path is matched by binary search against the sorted
 * table, with fallbacks ending at the start document. The matching entry is decompressed into a
 * fresh string and paired with a MIME type taken from its extension. asset_path_from_url turns a
 * page address into such a path.
 */
#include "platform/framework/core/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#ifndef TESSNODE_NO_PAGE_DECODER
#include <brotli/decode.h>
#endif

namespace tessnode::framework {

AssetTable::AssetTable(std::span<const EmbeddedAsset> entries, std::string start_key)
    : entries_(entries), start_key_(std::move(start_key)) {}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
    // Binary search is correct only because the entries are sorted by key in plain byte order, the
    // same order string_view's < uses here.
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
    if (it == entries_.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<ServedAsset> AssetTable::serve(std::string_view path) const {
    // An empty path becomes "/", and a missing leading slash is added, so "a.js" and "/a.js" find
    // the same entry.
    std::string wanted(path.empty() ? "/" : path);
    if (wanted.front() != '/') wanted.insert(wanted.begin(), '/');
    const EmbeddedAsset* found = find(wanted);
    if (found == nullptr) found = find(wanted + ".html");
    if (found == nullptr) {
        // Trace for "/": "/" and "/.html" miss, the trailing slash is dropped, and "/index.html"
        // is found. For "/settings" the tries are "/settings", "/settings.html",
        // "/settings/index.html", then the start document.
        std::string dir = wanted;
        if (dir.back() == '/') dir.pop_back();
        found = find(dir + "/index.html");
    }
    // The single-page application handles its own routes; an unknown path gets the start
    // document (the web view's handler cannot answer with a status code anyway).
    if (found == nullptr) found = find(start_key_);
    if (found == nullptr) return std::nullopt;
    auto bytes = decompress(*found);
    if (!bytes) return std::nullopt;
    return ServedAsset{std::string(found->key), std::string(mime_type_for(found->key)), std::move(bytes).value()};
}

host::Outcome<std::string> decompress(const EmbeddedAsset& asset) {
#ifdef TESSNODE_NO_PAGE_DECODER
    // The cross build of the core for its tests has no Brotli library; the program is never
    // built this way.
    return host::SystemError{"asset " + std::string(asset.key) + " cannot be decompressed: built without Brotli"};
#else
    // The buffer is sized from the recorded original size. Output that comes out shorter, or does
    // not fit, is a failure, so a served asset has exactly original_size bytes.
    std::string out(asset.original_size, '\0');
    std::size_t decoded = out.size();
    const auto rc = BrotliDecoderDecompress(asset.size, asset.data, &decoded,
                                            reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size) {
        return host::SystemError{"asset " + std::string(asset.key) + " does not decompress"};
    }
    return out;
#endif
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".avif", "image/avif"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
        {".webmanifest", "application/manifest+json"},
    }};
    // Only the last path segment is read, so "/v1.2/readme" has no extension and gets
    // application/octet-stream. The extension is lowercased, so "/App.JS" maps to text/javascript.
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> asset_path_from_url(std::string_view url, std::string_view origin) {
    if (!url.starts_with(origin)) return std::nullopt;
    std::string_view rest = url.substr(origin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string out;
    out.reserve(rest.size() + 1);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // An escape is decoded only when two valid hex digits follow it: "%2F" becomes "/", while
        // "%zz" is copied as written.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            const int hi = hex_value(rest[i + 1]);
            const int lo = hex_value(rest[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += rest[i];
    }
    // A bare origin, or one followed only by "?x", gives "/".
    if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
    return out;
}

}  // namespace tessnode::framework
