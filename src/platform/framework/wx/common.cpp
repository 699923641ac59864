/*
 * Converts the runtime's RGBA images into the toolkit's image and icon types, and ends the process
 * without the usual shutdown steps.
 */
#include "platform/framework/wx/common.hpp"

#include <wx/bitmap.h>

#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <stdlib.h>
#else
#include <unistd.h>
#endif

namespace tessnode::framework::wxbackend {

wxImage to_wx_image(const Image& image) {
    const int n = image.width * image.height;
    auto* rgb = static_cast<unsigned char*>(malloc(static_cast<std::size_t>(n) * 3));
    auto* alpha = static_cast<unsigned char*>(malloc(static_cast<std::size_t>(n)));
    // wxImage keeps colour and alpha in separate planes, so each pixel is split: pixel 1 reads
    // rgba[4..7] into rgb[3..5] and alpha[1].
    for (int i = 0; i < n; ++i) {
        rgb[i * 3] = image.rgba[i * 4];
        rgb[i * 3 + 1] = image.rgba[i * 4 + 1];
        rgb[i * 3 + 2] = image.rgba[i * 4 + 2];
        alpha[i] = image.rgba[i * 4 + 3];
    }
    return wxImage(image.width, image.height, rgb, alpha);  // takes both buffers
}

wxIcon to_wx_icon(const Image& image) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(to_wx_image(image)));
    return icon;
}

void end_process(int code) {
    // Flushes every stdio stream first, since _exit runs no atexit handlers or static destructors.
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace tessnode::framework::wxbackend
