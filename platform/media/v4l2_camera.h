// Real cameras through Video4Linux. libv4l2 converts whatever the device sends (YUYV, MJPEG, ...)
// into RGB24, which is widened to the app's RGBA8.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/device_camera.h"

namespace sk::media {

struct V4l2Device {
    std::string path;  // /dev/videoN
    std::string name;  // the device's own card name
};

// The capture devices /dev/video*, in number order. Each is opened only to ask its name and kind.
std::vector<V4l2Device> listV4l2Devices();

// A capture of the device at `path`, asking for 640 x 480 (the device may choose another size).
std::unique_ptr<FrameSource> makeV4l2Source(std::string path);

}  // namespace sk::media
