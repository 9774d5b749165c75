// Pictures of the window: the frame buffer just drawn, read back and written as a PNG file.
#pragma once

#include <string>

namespace sk::host::desktop {

// Reads the current frame buffer (width x height pixels) and writes it to `file`; "" on success,
// otherwise the reason naming the file.
std::string writeScreenshot(const std::string& file, int width, int height);

}  // namespace sk::host::desktop
