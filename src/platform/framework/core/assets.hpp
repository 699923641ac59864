#pragma once
// The page's files, compiled into the program Brotli-compressed and decompressed when the web view
// asks for one.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/outcome.hpp"

namespace tessnode::framework {

struct EmbeddedAsset {
    std::string_view key;            // "/index.html", "/assets/index-1a2b3c4d.js"
    const unsigned char* data;       // Brotli stream
    std::size_t size;
    std::size_t original_size;
};

struct ServedAsset {
    std::string key;        // the entry that answered
    std::string mime_type;
    std::string bytes;      // decompressed
};

class AssetTable {
public:
    // `entries` sorted by key (the generator writes them so) and living as long as the program.
    explicit AssetTable(std::span<const EmbeddedAsset> entries, std::string start_key = "/index.html");

    const EmbeddedAsset* find(std::string_view key) const;
    // The entry for a request path: the path itself, then with ".html", then with "/index.html",
    // and else the start document. Nullopt only when not even the start document is there or an
    // entry fails to decompress.
    std::optional<ServedAsset> serve(std::string_view path) const;

    std::size_t size() const { return entries_.size(); }
    std::span<const EmbeddedAsset> entries() const { return entries_; }

private:
    std::span<const EmbeddedAsset> entries_;
    std::string start_key_;
};

host::Outcome<std::string> decompress(const EmbeddedAsset& asset);

// By the file name's extension; "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

// The request path of an address on the page's origin: "app://localhost/a/b.js?x#y" -> "/a/b.js"
// (percent escapes decoded). Nullopt for another origin.
std::optional<std::string> asset_path_from_url(std::string_view url, std::string_view origin);

}  // namespace tessnode::framework
