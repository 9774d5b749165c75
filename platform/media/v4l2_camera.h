// Real cameras through Video4Linux. The capture asks the device what it offers and picks, in
// this order, 1280 x 720 or 640 x 480 at 30 pictures a second, in YUYV or MJPEG (RGB24 as the
// last resort), streams through memory-mapped buffers and turns each picture into RGBA8. Formats
// it cannot read are refused with the formats the device offered. A device that goes away ends
// the capture with "gone"; one that stalls delivers nothing until it recovers.
//
// Every call on a device goes through V4l2Io, so that tests can put a fake device behind it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/device_camera.h"

namespace sk::media {

// The system calls of a capture: the real one goes through libv4l2; errors set errno.
class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    // The device nodes to look at (/dev/videoN), in number order.
    virtual std::vector<std::string> nodes() = 0;
    virtual int open(const std::string& path) = 0;  // a descriptor, or -1
    // A descriptor only to ask the device's name and kind (no conversion set up for it).
    virtual int openToAsk(const std::string& path) { return open(path); }
    virtual void close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;  // 0, or -1
    virtual void* map(int fd, size_t length, off_t offset) = 0;  // nullptr on failure
    virtual void unmap(void* address, size_t length) = 0;
    // Waits until a picture is ready: 1 ready, 0 not within `milliseconds`, -1 an error.
    virtual int wait(int fd, int milliseconds) = 0;
};

// The machine's devices through libv4l2.
std::shared_ptr<V4l2Io> systemV4l2();

struct V4l2Device {
    std::string path;  // /dev/videoN
    std::string name;  // the device's own card name
};

// The capture devices, in number order. Each is opened only to ask its name and kind.
std::vector<V4l2Device> listV4l2Devices(V4l2Io& io);

// What a capture settled on.
struct V4l2Mode {
    std::uint32_t pixelFormat = 0;
    int width = 0, height = 0;
    double fps = 0;  // 0: the device did not say
};

// A capture of the device at `path`. `settled`, when given, hears the mode once it is open.
std::unique_ptr<FrameSource> makeV4l2Source(std::string path, std::shared_ptr<V4l2Io> io,
                                            std::shared_ptr<V4l2Mode> settled = nullptr);

// RGBA8 from one packed YUYV picture (BT.601, studio range); `stride` bytes per row.
void yuyvToRgba(const std::uint8_t* yuyv, size_t stride, int width, int height, std::uint8_t* rgba);
// RGBA8 from one JPEG picture of exactly `width` x `height` (motion JPEG, Huffman tables optional);
// false when it is damaged or of another size.
bool jpegToRgba(const std::uint8_t* data, size_t size, int width, int height, std::vector<std::uint8_t>& rgba);

}  // namespace sk::media
