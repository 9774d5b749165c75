// A fake Video4Linux device behind the capture code's V4l2Io: it answers the ioctls a capture
// makes (capabilities, formats, sizes, frame rates, buffers, streaming) from a description, serves
// YUYV or motion-JPEG pictures of one colour, and can stall, be unplugged and be plugged in again.
#pragma once

#include <linux/videodev2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/v4l2_camera.h"

namespace sk::media::testing {

struct FakeSize {
    int w, h;
    std::vector<int> fps;
};
struct FakeFormat {
    std::uint32_t fourcc;
    std::vector<FakeSize> sizes;
};
struct FakeDevice {
    std::string path, card;
    std::vector<FakeFormat> formats;
    std::uint8_t rgb[3] = {200, 40, 60};  // the colour of every picture
    bool jpegWithoutHuffmanTables = true;
};

class FakeV4l2 final : public V4l2Io {
public:
    explicit FakeV4l2(std::vector<FakeDevice> devices);

    void unplug(const std::string& path);
    void plug(const std::string& path);
    void stall(const std::string& path, bool on);
    // The next `count` pictures come cut to a third (a transfer broke off).
    void cut(const std::string& path, int count);
    int pictures() const { return served_; }

    std::vector<std::string> nodes() override;
    int open(const std::string& path) override;
    void close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* map(int fd, size_t length, off_t offset) override;
    void unmap(void*, size_t) override {}
    int wait(int fd, int milliseconds) override;

private:
    struct State {
        FakeDevice device;
        bool present = true;
        bool stalled = false;
        int cut = 0;
    };
    struct Open {
        std::string path;
        std::uint32_t format = 0;
        int w = 0, h = 0;
        std::vector<std::vector<std::uint8_t>> buffers;
        std::vector<std::uint32_t> queued;
        bool streaming = false;
    };
    State* deviceOf(int fd);
    std::vector<std::uint8_t> picture(const State& s, const Open& o) const;

    mutable std::mutex lock_;
    std::map<std::string, State> devices_;
    std::vector<std::string> order_;
    std::map<int, Open> open_;
    int nextFd_ = 100;
    std::atomic<int> served_{0};
};

}  // namespace sk::media::testing
