// Reading the frame buffer back into a PNG.
#include "platform/host/desktop/screenshot.h"

#include <epoxy/gl.h>

#include <cstring>

#include "platform/media/texture.h"
#include "platform/services/files.h"

namespace sk::host::desktop {

std::string writeScreenshot(const std::string& file, int width, int height) {
    if (file.empty()) return "screenshot needs a file name";
    if (width <= 0 || height <= 0) return "screenshot: the window has no size";
    media::Texture picture(width, height);
    std::vector<std::uint8_t> rows(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL counts rows from the bottom, pictures from the top; the window has no use for alpha.
    const size_t stride = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.pixels().data() + size_t(y) * stride,
                    rows.data() + size_t(height - 1 - y) * stride, stride);
    for (size_t i = 3; i < picture.pixels().size(); i += 4) picture.pixels()[i] = 255;
    const auto png = picture.encodePng();
    if (png.empty()) return "screenshot: cannot encode " + file;
    if (auto error = services::files::writeAllBytes(file, png); !error.empty()) return "screenshot: " + error;
    return {};
}

}  // namespace sk::host::desktop
