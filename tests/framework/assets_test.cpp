/*
 * Checks how an AssetTable turns a request path into an embedded, Brotli-compressed file and hands
 * it back decompressed. The Table helper compresses plain test files and keeps the keys and
 * compressed streams alive. It exposes EmbeddedAsset entries that point into that storage. The
 * tests then call serve and check which key answered, its MIME type and its bytes. A lookup tries
 * the exact path, then the path with .html, then its index.html, and last the start document
 * /index.html when the table has one.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/framework/core/assets.hpp"

namespace tessnode::framework {
namespace {

// A small table built the way the generator builds it: sorted keys, Brotli streams.
class Table {
public:
    explicit Table(std::vector<std::pair<std::string, std::string>> files) {
        // Entries are stored in key order, the order the generator emits them for AssetTable.
        std::sort(files.begin(), files.end());
        for (auto& [key, bytes] : files) {
            // The buffer is sized to Brotli's worst-case bound plus slack. size goes in as the
            // buffer's capacity and comes back as the count of bytes written, so out is cut to
            // that count afterwards.
            std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
            std::size_t size = out.size();
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                  reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                  reinterpret_cast<std::uint8_t*>(out.data()));
            out.resize(size);
            // These are deques, not vectors, because push_back on a deque never moves existing
            // elements. The key and data pointers already stored in entries_ therefore stay valid
            // as later files are added.
            keys_.push_back(key);
            blobs_.push_back(std::move(out));
            entries_.push_back({keys_.back(), reinterpret_cast<const unsigned char*>(blobs_.back().data()),
                                blobs_.back().size(), bytes.size()});
        }
    }
    AssetTable table() const { return AssetTable(entries_); }

private:
    std::deque<std::string> keys_;
    std::deque<std::string> blobs_;
    std::vector<EmbeddedAsset> entries_;
};

TEST(AssetTable, PathThenHtmlThenIndexThenStartDocument) {
    // The explicit length 33 keeps the embedded NUL and the 13 characters after it; built from the
    // literal alone, the string would stop at the NUL.
    const std::string js("export const x = 1;\0after the NUL", 33);
    const Table t({{"/index.html", "<!doctype html>start"},
                   {"/about.html", "about"},
                   {"/docs/index.html", "docs"},
                   {"/assets/index-1a2b3c4d.js", js}});
    const AssetTable table = t.table();
    const struct {
        const char* path;
        const char* key;
        const char* mime;
    } cases[] = {
        {"/index.html", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/assets/index-1a2b3c4d.js", "/assets/index-1a2b3c4d.js", "text/javascript"},
        {"/missing.js", "/index.html", "text/html"},
        {"/dashboard/settings", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        const auto served = table.serve(c.path);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        EXPECT_EQ(served->mime_type, c.mime) << c.path;
    }
    // Bytes come back whole, a NUL inside included.
    EXPECT_EQ(table.serve("/assets/index-1a2b3c4d.js")->bytes, js);
    // An unknown path still gets the start document's bytes, not an empty answer.
    EXPECT_EQ(table.serve("/nope")->bytes, "<!doctype html>start");
}

TEST(AssetTable, WithoutAStartDocumentAnUnknownPathHasNoAnswer) {
    const Table t(std::vector<std::pair<std::string, std::string>>{{"/a.css", "a"}});
    // Without /index.html there is nothing to fall back to, so a miss gives an empty result while
    // an exact hit still works.
    EXPECT_FALSE(t.table().serve("/b.css"));
    EXPECT_TRUE(t.table().serve("/a.css"));
}

TEST(AssetTable, ACorruptEntryIsNotServed) {
    static const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight arbitrary bytes are declared to expand to 100 bytes; since they do not decompress to
    // that, serve returns nothing rather than partial bytes.
    const EmbeddedAsset entries[] = {{"/index.html", junk, sizeof junk, 100}};
    EXPECT_FALSE(AssetTable(entries).serve("/index.html"));
}

}  // namespace
}  // namespace tessnode::framework
