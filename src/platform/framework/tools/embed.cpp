// Build-time generator: writes C++ sources that hold the page's files Brotli-compressed, the
// configuration texts, and the default window icon decoded to RGBA.
//
//   tessnode-embed assets OUT.cpp FUNCTION DIST_DIR
//   tessnode-embed config OUT.cpp APP.json ICON.ico CAPABILITY.json...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <png.h>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rewrites the output only when it changes, so an unchanged page does not rebuild the program.
void write_if_changed(const fs::path& path, const std::string& text) {
    std::error_code ec;
    if (fs::exists(path, ec) && read_all(path) == text) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void append_bytes(std::ostringstream& out, const std::string& bytes) {
    out << "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n";
        out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
    }
    if (bytes.empty()) out << "0";
    out << "\n}";
}

std::string cpp_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli failed");
    }
    out.resize(size);
    return out;
}

int assets(const fs::path& out_path, const std::string& function, const fs::path& dist) {
    if (!fs::is_directory(dist)) throw std::runtime_error("no page build at " + dist.string());
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        // Appended rather than "/" + name: GCC 12 at -O3 takes that form for an overlapping copy
        // (a -Wrestrict false positive).
        std::string name = "/";
        name += fs::relative(e.path(), dist).generic_string();
        files.emplace_back(std::move(name), e.path());
    }
    std::sort(files.begin(), files.end());
    std::ostringstream out;
    out << "// Generated from the page's build; do not edit.\n"
        << "#include \"platform/framework/core/context.hpp\"\n\n"
        << "namespace {\n";
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string bytes = read_all(files[i].second);
        sizes.push_back(bytes.size());
        out << "const unsigned char kAsset" << i << "[] = ";
        append_bytes(out, compress(bytes));
        out << ";\n";
    }
    out << "const tessnode::framework::EmbeddedAsset kAssets[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "  {" << cpp_string(files[i].first) << ", kAsset" << i << ", sizeof kAsset" << i << ", " << sizes[i]
            << "},\n";
    }
    if (files.empty()) out << "  {\"\", nullptr, 0, 0},\n";
    out << "};\n}  // namespace\n\n"
        << "std::span<const tessnode::framework::EmbeddedAsset> tessnode::framework::" << function << "() {\n"
        << "  return {kAssets, " << files.size() << "};\n}\n";
    write_if_changed(out_path, out.str());
    return 0;
}

// The first image of an icon file, which must be PNG-coded, decoded to RGBA.
std::string first_icon_rgba(const std::string& ico, unsigned& width, unsigned& height) {
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(ico.at(at))) |
                                            static_cast<unsigned>(static_cast<unsigned char>(ico.at(at + 1))) << 8; };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (ico.size() < 22 || u16(0) != 0 || u16(2) != 1 || u16(4) == 0) throw std::runtime_error("not an icon file");
    const std::size_t size = u32(6 + 8), offset = u32(6 + 12);
    if (offset + size > ico.size()) throw std::runtime_error("icon image out of the file");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, ico.data() + offset, size)) {
        throw std::runtime_error("the first icon image is not a PNG");
    }
    image.format = PNG_FORMAT_RGBA;
    std::string rgba(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("icon decode failed: ") + image.message);
    }
    width = image.width;
    height = image.height;
    return rgba;
}

int config(const fs::path& out_path, const fs::path& app, const fs::path& icon, const std::vector<fs::path>& caps) {
    std::ostringstream out;
    out << "// Generated from config/ and icons/; do not edit.\n"
        << "#include <string_view>\n#include <vector>\n\n"
        << "namespace tessnode::framework::generated {\n";
    const std::string app_text = read_all(app);
    out << "static const unsigned char kApp[] = ";
    append_bytes(out, app_text);
    out << ";\nstd::string_view app_config_text() { return {reinterpret_cast<const char*>(kApp), "
        << app_text.size() << "}; }\n";
    for (std::size_t i = 0; i < caps.size(); ++i) {
        const std::string text = read_all(caps[i]);
        out << "static const unsigned char kCap" << i << "[] = ";
        append_bytes(out, text);
        out << ";\n";
        out << "static const std::size_t kCap" << i << "Size = " << text.size() << ";\n";
    }
    out << "std::vector<std::string_view> capability_texts() {\n  return {";
    for (std::size_t i = 0; i < caps.size(); ++i) {
        out << "{reinterpret_cast<const char*>(kCap" << i << "), kCap" << i << "Size},";
    }
    out << "};\n}\n";
    unsigned w = 0, h = 0;
    const std::string rgba = first_icon_rgba(read_all(icon), w, h);
    out << "static const unsigned char kIcon[] = ";
    append_bytes(out, rgba);
    out << ";\nint icon_width() { return " << w << "; }\nint icon_height() { return " << h << "; }\n"
        << "const unsigned char* icon_rgba() { return kIcon; }\n"
        << "std::size_t icon_rgba_size() { return " << rgba.size() << "; }\n"
        << "}  // namespace tessnode::framework::generated\n";
    write_if_changed(out_path, out.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 4 && args[0] == "assets") return assets(args[1], args[2], args[3]);
        if (args.size() >= 5 && args[0] == "config") {
            return config(args[1], args[2], args[3], std::vector<fs::path>(args.begin() + 4, args.end()));
        }
        std::cerr << "usage: tessnode-embed assets OUT.cpp FUNCTION DIST | config OUT.cpp APP.json ICON.ico CAP.json...\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tessnode-embed: " << e.what() << "\n";
        return 1;
    }
}
