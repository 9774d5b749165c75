#include "platform/media/v4l2_camera.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace sk::media {

namespace {

std::string reason() { return std::strerror(errno); }

// libv4l2 (and libv4lconvert and libjpeg with it) is loaded when a real camera is first opened,
// not at every start.
struct V4l2 {
    decltype(&::v4l2_open) open = nullptr;
    decltype(&::v4l2_ioctl) ioctl = nullptr;
    decltype(&::v4l2_read) read = nullptr;
    decltype(&::v4l2_close) close = nullptr;
    std::string missing;  // why it cannot be used; empty when it can

    static const V4l2& get() {
        static const V4l2 v = load();
        return v;
    }

private:
    static V4l2 load() {
        constexpr const char* kLibrary = "libv4l2.so.0";  // the soname of Debian's libv4l-0
        V4l2 v;
        void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            v.missing = std::string(kLibrary) + " cannot be loaded" + (why != nullptr ? std::string(" (") + why + ")" : "");
            return v;
        }
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            if (fn == nullptr && v.missing.empty()) v.missing = std::string(kLibrary) + " has no " + name;
        };
        bind(v.open, "v4l2_open");
        bind(v.ioctl, "v4l2_ioctl");
        bind(v.read, "v4l2_read");
        bind(v.close, "v4l2_close");
        return v;
    }
};

bool isCapture(const v4l2_capability& cap) {
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

class V4l2Source : public FrameSource {
public:
    explicit V4l2Source(std::string path) : path_(std::move(path)) {}
    ~V4l2Source() override { close(); }

    bool open(std::string& error) override {
        const V4l2& v4l2 = V4l2::get();
        if (!v4l2.missing.empty()) {
            error = "cannot open camera " + path_ + ": " + v4l2.missing;
            return false;
        }
        fd_ = v4l2.open(path_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd_ < 0) {
            error = "cannot open camera " + path_ + ": " + reason();
            return false;
        }
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = 640;
        format.fmt.pix.height = 480;
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (v4l2.ioctl(fd_, VIDIOC_S_FMT, &format) < 0) {
            error = "camera " + path_ + " refuses a picture format: " + reason();
            close();
            return false;
        }
        if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24 || format.fmt.pix.width == 0 ||
            format.fmt.pix.height == 0) {
            error = "camera " + path_ + " cannot deliver RGB pictures";
            close();
            return false;
        }
        width_ = int(format.fmt.pix.width);
        height_ = int(format.fmt.pix.height);
        stride_ = std::max<size_t>(format.fmt.pix.bytesperline, size_t(width_) * 3);
        buffer_.resize(std::max<size_t>(format.fmt.pix.sizeimage, stride_ * size_t(height_)));
        return true;
    }

    bool read(CameraFrame& out, std::string& error) override {
        empty_ = false;
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(fd_, &ready);
        timeval wait{0, 200000};
        const int r = select(fd_ + 1, &ready, nullptr, nullptr, &wait);
        if (r < 0 && errno != EINTR) {
            error = "camera " + path_ + ": " + reason();
            return false;
        }
        if (r <= 0) return empty_ = true;
        const ssize_t n = V4l2::get().read(fd_, buffer_.data(), buffer_.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return empty_ = true;
            error = "camera " + path_ + " stopped: " + reason();
            return false;
        }
        if (size_t(n) < stride_ * size_t(height_ - 1) + size_t(width_) * 3)
            return empty_ = true;  // a short frame
        out.width = width_;
        out.height = height_;
        out.pixels.resize(size_t(width_) * size_t(height_) * 4);
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* src = buffer_.data() + size_t(y) * stride_;
            std::uint8_t* dst = out.pixels.data() + size_t(y) * size_t(width_) * 4;
            for (int x = 0; x < width_; ++x, src += 3, dst += 4) {
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
            }
        }
        return true;
    }

    void close() override {
        if (fd_ >= 0) V4l2::get().close(fd_);
        fd_ = -1;
    }
    double framePeriod() const override { return 0; }
    bool fileBacked() const override { return false; }
    bool lastReadEmpty() const override { return empty_; }

private:
    std::string path_;
    int fd_ = -1;
    int width_ = 0, height_ = 0;
    size_t stride_ = 0;
    std::vector<std::uint8_t> buffer_;
    bool empty_ = false;
};

}  // namespace

std::vector<V4l2Device> listV4l2Devices() {
    namespace fs = std::filesystem;
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code ec;
    for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("video", 0) != 0 || name.size() == 5 || name.size() > 9) continue;
        if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        nodes.emplace_back(std::stoi(name.substr(5)), it->path().string());
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<V4l2Device> devices;
    for (const auto& [number, path] : nodes) {
        // Asking the name needs no conversion library: the plain driver answers.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability cap{};
        const bool ok = ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && isCapture(cap);
        ::close(fd);
        if (!ok) continue;
        const char* card = reinterpret_cast<const char*>(cap.card);
        devices.push_back({path, std::string(card, strnlen(card, sizeof cap.card))});
    }
    return devices;
}

std::unique_ptr<FrameSource> makeV4l2Source(std::string path) {
    return std::make_unique<V4l2Source>(std::move(path));
}

}  // namespace sk::media
