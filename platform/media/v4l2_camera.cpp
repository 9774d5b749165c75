/*
 * Reads pictures from a V4L2 camera and converts them to RGBA8. V4l2Source::open() negotiates a
 * format and size, maps the driver's buffers, queues them and starts the stream; read() then takes
 * one filled buffer, converts it and gives it back. Device calls go through a V4l2Io object, for
 * which SystemIo is the real implementation and loads libv4l2 on first use. Errors travel through
 * errno, so their text is built right after the failing call. yuyvToRgba() and jpegToRgba() hold
 * no state and work on plain memory.
 */
#include "platform/media/v4l2_camera.h"

#include "platform/core/shared_library.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace sk::media {

namespace {

// Must be called before anything else that can change errno, cleanup included.
std::string reason() { return std::strerror(errno); }

// When a driver reports V4L2_CAP_DEVICE_CAPS, `capabilities` covers the whole device and
// `device_caps` just this node. One webcam often has several nodes, and without this choice its
// metadata node would pass as a camera.
bool isCapture(const v4l2_capability& cap) {
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

// The first character sits in the lowest byte. Bytes that cannot be printed become '?', and
// trailing padding is dropped, so 'Y16 ' is shown as "Y16".
std::string fourcc(std::uint32_t f) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = char((f >> (8 * i)) & 0xFF);
        s += c >= 32 && c < 127 ? c : '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// libv4l2 (and libv4lconvert with it) is loaded when a real camera is first opened, not at every
// start.
struct V4l2 {
    decltype(&::v4l2_open) open = nullptr;
    decltype(&::v4l2_ioctl) ioctl = nullptr;
    decltype(&::v4l2_close) close = nullptr;
    decltype(&::v4l2_mmap) mmap = nullptr;
    decltype(&::v4l2_munmap) munmap = nullptr;
    bool ready = false;

    static const V4l2& get() {
        // Initialised once, even with several threads arriving together. A failed load is kept as
        // well, so installing the library takes effect only after a restart.
        static const V4l2 v = load();
        return v;
    }

private:
    static V4l2 load() {
        SharedLibrary lib("libv4l2.so.0");  // the soname of Debian's libv4l-0
        V4l2 v;
        // Stops at the first missing function, so `ready` means that all five pointers are set.
        v.ready = lib.bind(v.open, "v4l2_open") && lib.bind(v.ioctl, "v4l2_ioctl") && lib.bind(v.close, "v4l2_close") &&
                  lib.bind(v.mmap, "v4l2_mmap") && lib.bind(v.munmap, "v4l2_munmap");
        return v;
    }
};

class SystemIo final : public V4l2Io {
public:
    std::vector<std::string> nodes() override {
        namespace fs = std::filesystem;
        // Sorted by number rather than by name, which puts video2 before video10.
        std::vector<std::pair<int, std::string>> found;
        std::error_code ec;
        // The error_code forms do not throw: if /dev cannot be read, the loop ends and the list
        // holds what was found so far.
        for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Accepts one to four digits after "video". The upper bound also keeps std::stoi below
            // within range.
            if (name.rfind("video", 0) != 0 || name.size() == 5 || name.size() > 9) continue;
            if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            found.emplace_back(std::stoi(name.substr(5)), it->path().string());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& [n, path] : found) out.push_back(path);
        return out;
    }
    int open(const std::string& path) override {
        const V4l2& v = V4l2::get();
        if (!v.ready) {
            errno = ELIBACC;  // libv4l2.so.0 (Debian's libv4l-0) is missing
            return -1;
        }
        // Non-blocking, so taking a buffer when none is filled fails with EAGAIN instead of
        // hanging; waiting is left to wait().
        return v.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    // The plain driver answers a question; libv4l2 passes calls on descriptors it did not open.
    int openToAsk(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
    void close(int fd) override { V4l2::get().close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        // A signal can interrupt the call before it has done its work, so it is repeated. Other
        // errors go back with errno intact.
        do r = V4l2::get().ioctl(fd, request, arg);
        while (r < 0 && errno == EINTR);
        return r;
    }
    void* map(int fd, size_t length, off_t offset) override {
        void* p = V4l2::get().mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        // mmap reports failure with MAP_FAILED, which is not null; callers here test for null.
        return p == MAP_FAILED ? nullptr : p;
    }
    void unmap(void* address, size_t length) override { V4l2::get().munmap(address, length); }
    // Returns 1 when a picture can be taken, 0 when the time passed or a signal came, and -1 with
    // errno set on failure.
    int wait(int fd, int milliseconds) override {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, milliseconds);
        if (r < 0) return errno == EINTR ? 0 : -1;
        // An error flag counts only when nothing is left to read, so a last picture is still
        // delivered. poll() itself succeeded and set no errno, so ENODEV is set for gone() to
        // report an unplugged camera.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) {
            errno = ENODEV;
            return -1;
        }
        return r > 0 ? 1 : 0;
    }
};

// The formats read here, best first where both reach the rate: YUYV needs no decoding.
constexpr std::uint32_t kReadable[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_RGB24};
struct Size {
    int w, h;
};
// In order of preference; choose() tries the first size in each pass before the second.
constexpr Size kPreferred[] = {{1280, 720}, {640, 480}};
constexpr double kWantedFps = 30.0;
constexpr int kBuffers = 4;
// A picture larger than this is not believed (a broken driver's answer).
constexpr int kMaxSide = 8192;

struct Candidate {
    std::uint32_t format;
    int w, h;
    double fps;  // the best the device offers at that size; 0 unknown
};

// V4L2 lists intervals in seconds per picture, so the rate is the fraction turned over: 1/30 gives
// 30. The index limit ends the loop even if a driver never stops answering. The result stays 0
// when the driver lists nothing.
double bestFps(V4l2Io& io, int fd, std::uint32_t format, int w, int h) {
    double best = 0;
    v4l2_frmivalenum iv{};
    iv.pixel_format = format;
    iv.width = std::uint32_t(w);
    iv.height = std::uint32_t(h);
    for (iv.index = 0; iv.index < 64 && io.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
        if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (iv.discrete.numerator > 0) best = std::max(best, double(iv.discrete.denominator) / iv.discrete.numerator);
        } else {
            // A range is described by a single entry, and its shortest interval is the highest
            // rate.
            if (iv.stepwise.min.numerator > 0)
                best = std::max(best, double(iv.stepwise.min.denominator) / iv.stepwise.min.numerator);
            break;
        }
    }
    return best;
}

// Lists the sizes for one format, each with its best rate. The tests after the conversion to int
// also drop zero and values too large for int, which come out negative.
std::vector<Candidate> candidates(V4l2Io& io, int fd, std::uint32_t format) {
    std::vector<Candidate> out;
    v4l2_frmsizeenum fs{};
    fs.pixel_format = format;
    for (fs.index = 0; fs.index < 256 && io.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) == 0; ++fs.index) {
        if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            const int w = int(fs.discrete.width), h = int(fs.discrete.height);
            if (w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide)
                out.push_back({format, w, h, bestFps(io, fd, format, w, h)});
            continue;
        }
        // A range of sizes: the preferred ones that fit in it.
        const auto& s = fs.stepwise;
        for (const Size& p : kPreferred)
            if (std::uint32_t(p.w) >= s.min_width && std::uint32_t(p.w) <= s.max_width &&
                std::uint32_t(p.h) >= s.min_height && std::uint32_t(p.h) <= s.max_height)
                out.push_back({format, p.w, p.h, bestFps(io, fd, format, p.w, p.h)});
        break;
    }
    return out;
}

// The preferred size at the wanted rate, then any preferred size, then the fastest size nearest
// 640 x 480; within a size the formats in kReadable's order.
std::optional<Candidate> choose(const std::vector<Candidate>& all) {
    // An unknown rate gets the benefit of the doubt. The margin of 0.5 lets 29.97 count as 30.
    const auto fast = [](const Candidate& c) { return c.fps == 0 || c.fps >= kWantedFps - 0.5; };
    // The loop order is the priority. With 1280 x 720 at 10 and 640 x 480 at 30 pictures per
    // second, the first pass skips the larger size as slow and returns the smaller. With YUYV at
    // 10 and MJPEG at 30, both 1280 x 720, it returns MJPEG.
    for (bool needFast : {true, false})
        for (const Size& p : kPreferred)
            for (std::uint32_t f : kReadable)
                for (const Candidate& c : all)
                    if (c.format == f && c.w == p.w && c.h == p.h && (!needFast || fast(c))) return c;
    if (all.empty()) return std::nullopt;
    // Reached when no preferred size is offered. Fast candidates come before slow ones, then the
    // pixel count nearest 307,200 wins: 800 x 600 is 172,800 away and beats 320 x 240, which is
    // 230,400 away. Ties keep the first one listed.
    return *std::min_element(all.begin(), all.end(), [&](const Candidate& a, const Candidate& b) {
        if (fast(a) != fast(b)) return fast(a);
        const auto away = [](const Candidate& c) { return std::abs(c.w * c.h - 640 * 480); };
        return away(a) < away(b);
    });
}

// One camera, open while fd_ is not negative. read() needs a successful open() before it, and the
// descriptor and mappings belong to this object until close().
class V4l2Source final : public FrameSource {
public:
    V4l2Source(std::string path, std::shared_ptr<V4l2Io> io, std::shared_ptr<V4l2Mode> settled)
        : path_(std::move(path)), io_(std::move(io)), settled_(std::move(settled)) {}
    ~V4l2Source() override { close(); }

    bool open(std::string& error) override {
        // Lets the same object be opened again, for example after read() failed, without leaking
        // the old descriptor and mappings.
        close();
        fd_ = io_->open(path_);
        if (fd_ < 0) {
            error = "cannot open camera " + path_ + ": " + reason();
            return false;
        }
        // Both steps write their error text before returning, so the cleanup in close() cannot
        // disturb the errno they quote. close() copes with whatever part of the setup was reached.
        if (!negotiate(error) || !startStreaming(error)) {
            close();
            return false;
        }
        return true;
    }

    // Three outcomes: true with a picture, true with lastReadEmpty() set when there is none this
    // time, and false when the camera is lost. `out` may have been changed in the second case too,
    // so callers must check lastReadEmpty() before using it.
    bool read(CameraFrame& out, std::string& error) override {
        empty_ = false;
        const int ready = io_->wait(fd_, 200);
        if (ready < 0) return gone(error);
        if (ready == 0) return empty_ = true;  // a stall: nothing yet
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (io_->ioctl(fd_, VIDIOC_DQBUF, &b) < 0) {
            if (errno == EAGAIN) return empty_ = true;
            if (errno == EIO) return empty_ = true;  // one damaged transfer
            return gone(error);
        }
        bool ok = false;
        // The index comes from the driver, so it is checked against the buffers that were mapped.
        // Buffers flagged as damaged are not converted but still go back to the queue below.
        if (b.index < buffers_.size() && (b.flags & V4L2_BUF_FLAG_ERROR) == 0) {
            const Buffer& buf = buffers_[b.index];
            // A length of 0 is taken as a full buffer, and a length beyond the mapping is cut to
            // it, so the conversion never reads past mapped memory.
            const size_t used = std::min<size_t>(b.bytesused != 0 ? b.bytesused : buf.length, buf.length);
            ok = convert(static_cast<const std::uint8_t*>(buf.address), used, out);
        }
        // Done after the conversion, because the driver may overwrite the buffer as soon as it is
        // queued. It happens for bad pictures too; otherwise each would take a buffer out of use
        // until the stream starved.
        if (io_->ioctl(fd_, VIDIOC_QBUF, &b) < 0) return gone(error);
        if (!ok) return empty_ = true;  // a short or damaged picture is skipped
        return true;
    }

    // Can be called repeatedly and after a partial open(). The stream is stopped before the
    // buffers are unmapped, and the descriptor is closed last because the earlier steps need it.
    // Results are ignored, so an unplugged camera is still cleaned up here.
    void close() override {
        if (fd_ < 0) return;
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            io_->ioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        for (const Buffer& b : buffers_) io_->unmap(b.address, b.length);
        buffers_.clear();
        streaming_ = false;
        io_->close(fd_);
        fd_ = -1;
    }
    double framePeriod() const override { return 0; }
    bool fileBacked() const override { return false; }
    bool lastReadEmpty() const override { return empty_; }

private:
    struct Buffer {
        // Mapped memory, released by close() and not by this struct, so clearing the list without
        // unmapping would leak it.
        void* address;
        size_t length;
    };

    // Reads errno before building any text. It returns false in all cases so that read() can
    // return its result directly.
    bool gone(std::string& error) {
        const bool unplugged = errno == ENODEV || errno == ENXIO || errno == EBADF;
        error = "camera " + path_ + (unplugged ? " is gone (unplugged)" : " stopped: " + reason());
        return false;
    }

    // Goes from questions to settings: capabilities, then the offered formats and sizes, then
    // format, then rate. The device's settings are not touched until a usable candidate is found.
    bool negotiate(std::string& error) {
        v4l2_capability cap{};
        if (io_->ioctl(fd_, VIDIOC_QUERYCAP, &cap) < 0 || !isCapture(cap)) {
            error = "camera " + path_ + " is not a capture device";
            return false;
        }
        const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
        if ((caps & V4L2_CAP_STREAMING) == 0) {
            error = "camera " + path_ + " cannot stream pictures";
            return false;
        }
        std::vector<Candidate> all;
        // Collected for the error text, so a user can see which formats the camera itself has when
        // none of them is readable.
        std::string offered;
        v4l2_fmtdesc d{};
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (d.index = 0; d.index < 64 && io_->ioctl(fd_, VIDIOC_ENUM_FMT, &d) == 0; ++d.index) {
            // Formats libv4l2 only emulates cost a conversion twice: the device's own are read.
            const bool emulated = (d.flags & V4L2_FMT_FLAG_EMULATED) != 0;
            if (!emulated) offered += (offered.empty() ? "" : ", ") + fourcc(d.pixelformat);
            // RGB24 is let through even when emulated, as a way to use cameras whose own formats
            // are not readable here. It comes last in kReadable, so at equal size and speed a
            // native format wins.
            if (emulated && d.pixelformat != V4L2_PIX_FMT_RGB24) continue;
            if (std::find(std::begin(kReadable), std::end(kReadable), d.pixelformat) == std::end(kReadable)) continue;
            auto c = candidates(*io_, fd_, d.pixelformat);
            all.insert(all.end(), c.begin(), c.end());
        }
        const auto chosen = choose(all);
        if (!chosen) {
            error = "camera " + path_ + " offers no picture format sensorkit reads (it offers " +
                    (offered.empty() ? std::string("none") : offered) + "; sensorkit reads YUYV and MJPEG)";
            return false;
        }
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = std::uint32_t(chosen->w);
        f.fmt.pix.height = std::uint32_t(chosen->h);
        f.fmt.pix.pixelformat = chosen->format;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        if (io_->ioctl(fd_, VIDIOC_S_FMT, &f) < 0) {
            error = "camera " + path_ + " refuses " + fourcc(chosen->format) + " " + std::to_string(chosen->w) + "x" +
                    std::to_string(chosen->h) + ": " + reason();
            return false;
        }
        // The driver has the last word on the size and format.
        format_ = f.fmt.pix.pixelformat;
        width_ = int(f.fmt.pix.width);
        height_ = int(f.fmt.pix.height);
        // VIDIOC_S_FMT may succeed and still substitute another size or format, so the answer is
        // checked like an offer. convert() depends on these limits for its sizes.
        if (std::find(std::begin(kReadable), std::end(kReadable), format_) == std::end(kReadable) || width_ <= 0 ||
            height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide) {
            error = "camera " + path_ + " answered with " + fourcc(format_) + " " + std::to_string(width_) + "x" +
                    std::to_string(height_) + ", which sensorkit cannot read";
            return false;
        }
        // YUYV comes in four-byte pairs of pixels, also for an odd width.
        const size_t minStride = format_ == V4L2_PIX_FMT_RGB24 ? size_t(width_) * 3 : size_t(width_ + 1) / 2 * 4;
        // Drivers may pad rows, or report 0 or too little. The larger value is used, so rows never
        // overlap: YUYV needs 1280 bytes for 640 pixels and 1284 for 641.
        stride_ = std::max<size_t>(f.fmt.pix.bytesperline, minStride);
        // Asks for no more than 30 pictures per second: a camera that offers 60 is asked for 30,
        // one that offers 15 for 15, and one of unknown rate for 30.
        double fps = chosen->fps > 0 ? std::min(chosen->fps, kWantedFps) : kWantedFps;
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = 1;
        parm.parm.capture.timeperframe.denominator = std::uint32_t(std::lround(fps));
        // The driver writes back the interval it really uses, which may differ from the request.
        // If it refuses, the enumerated rate is reported, and that is 0 when unknown.
        if (io_->ioctl(fd_, VIDIOC_S_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0)
            fps = double(parm.parm.capture.timeperframe.denominator) / parm.parm.capture.timeperframe.numerator;
        else
            fps = chosen->fps;
        // Filled in before streaming starts, so it can hold a mode even when open() fails
        // afterwards. A null pointer means that nobody wants it.
        if (settled_) *settled_ = {format_, width_, height_, fps};
        return true;
    }

    bool startStreaming(std::string& error) {
        v4l2_requestbuffers req{};
        req.count = kBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        // The driver may change req.count, so the loop below follows its answer rather than
        // kBuffers.
        if (io_->ioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count == 0) {
            error = "camera " + path_ + " gives no picture buffers: " + reason();
            return false;
        }
        for (std::uint32_t i = 0; i < req.count && i < 32; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (io_->ioctl(fd_, VIDIOC_QUERYBUF, &b) < 0) {
                error = "camera " + path_ + ": " + reason();
                return false;
            }
            // The offset is a token from VIDIOC_QUERYBUF that tells mmap which buffer is meant.
            void* p = io_->map(fd_, b.length, off_t(b.m.offset));
            if (p == nullptr) {
                error = "camera " + path_ + " buffer cannot be mapped: " + reason();
                return false;
            }
            // Recorded before it is queued, so that close() unmaps it if the next call fails. List
            // position and driver index stay equal, which read() relies on.
            buffers_.push_back({p, b.length});
            if (io_->ioctl(fd_, VIDIOC_QBUF, &b) < 0) {
                error = "camera " + path_ + ": " + reason();
                return false;
            }
        }
        // The stream starts once the buffers are queued, so the driver has somewhere to put the
        // first pictures.
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io_->ioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
            error = "camera " + path_ + " does not start streaming: " + reason();
            return false;
        }
        streaming_ = true;
        return true;
    }

    bool convert(const std::uint8_t* data, size_t used, CameraFrame& out) {
        out.width = width_;
        out.height = height_;
        out.pixels.resize(size_t(width_) * size_t(height_) * 4);
        // Compressed data has no rows, so the length test below does not apply; jpegToRgba()
        // detects a cut picture itself.
        if (format_ == V4L2_PIX_FMT_MJPEG) return jpegToRgba(data, used, width_, height_, out.pixels);
        const size_t row = format_ == V4L2_PIX_FMT_RGB24 ? size_t(width_) * 3 : size_t(width_ + 1) / 2 * 4;
        // The last row may come without its padding. For YUYV at 640 x 480 with a stride of 1344,
        // 1344 * 479 + 1280 = 645,056 bytes are enough, not the full 645,120.
        if (used < stride_ * size_t(height_ - 1) + row) return false;  // a short picture
        if (format_ == V4L2_PIX_FMT_YUYV) {
            yuyvToRgba(data, stride_, width_, height_, out.pixels.data());
            return true;
        }
        // RGB24 already has the right channel order; source padding is skipped through stride_,
        // and each pixel gets an opaque alpha.
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* src = data + size_t(y) * stride_;
            std::uint8_t* dst = out.pixels.data() + size_t(y) * size_t(width_) * 4;
            for (int x = 0; x < width_; ++x, src += 3, dst += 4) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
        }
        return true;
    }

    std::string path_;
    std::shared_ptr<V4l2Io> io_;
    std::shared_ptr<V4l2Mode> settled_;
    int fd_ = -1;
    std::uint32_t format_ = 0;
    int width_ = 0, height_ = 0;
    size_t stride_ = 0;
    std::vector<Buffer> buffers_;
    bool streaming_ = false;
    bool empty_ = false;
};

struct JpegError {
    // Has to be the first member, because the callbacks cast libjpeg's error pointer back to this
    // struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool cut;  // the data ended before the picture did (libjpeg fills the rest in grey)
};

}  // namespace

std::shared_ptr<V4l2Io> systemV4l2() {
    static const std::shared_ptr<V4l2Io> io = std::make_shared<SystemIo>();
    return io;
}

// Nodes that cannot be opened or are not capture devices are left out without an error. The
// descriptor is closed before the answer is judged, so no path through the loop keeps it open.
std::vector<V4l2Device> listV4l2Devices(V4l2Io& io) {
    std::vector<V4l2Device> devices;
    for (const std::string& path : io.nodes()) {
        const int fd = io.openToAsk(path);
        if (fd < 0) continue;
        v4l2_capability cap{};
        const bool ok = io.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && isCapture(cap);
        io.close(fd);
        if (!ok) continue;
        const char* card = reinterpret_cast<const char*>(cap.card);
        // strnlen stops at the end of the fixed field, so a name that fills it without a
        // terminator is not read past.
        devices.push_back({path, std::string(card, strnlen(card, sizeof cap.card))});
    }
    return devices;
}

std::unique_ptr<FrameSource> makeV4l2Source(std::string path, std::shared_ptr<V4l2Io> io,
                                            std::shared_ptr<V4l2Mode> settled) {
    // Without an `io` the real devices are used; passing one lets a caller put another
    // implementation behind the same source.
    return std::make_unique<V4l2Source>(std::move(path), io ? std::move(io) : systemV4l2(), std::move(settled));
}

// Integer arithmetic scaled by 256, where the added 128 rounds to nearest. Y 81, U 90, V 240 gives
// a red of (19370 + 45936) >> 8 = 255, while green comes to 0 and blue to -1, clamped to 0: pure
// red. The source advances by `stride`, but the output is packed at width * 4, so `rgba` must hold
// width * height * 4 bytes.
void yuyvToRgba(const std::uint8_t* yuyv, size_t stride, int width, int height, std::uint8_t* rgba) {
    const auto clamp = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    const auto put = [&](std::uint8_t* d, int y, int rv, int guv, int bu) {
        const int c = 298 * (y - 16);
        d[0] = clamp((c + rv) >> 8);
        d[1] = clamp((c + guv) >> 8);
        d[2] = clamp((c + bu) >> 8);
        d[3] = 255;
    };
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* s = yuyv + size_t(row) * stride;
        std::uint8_t* d = rgba + size_t(row) * size_t(width) * 4;
        // Two pixels share one U and one V.
        int x = 0;
        for (; x + 1 < width; x += 2, s += 4, d += 8) {
            const int u = s[1] - 128, v = s[3] - 128;
            const int rv = 409 * v + 128, guv = -100 * u - 208 * v + 128, bu = 516 * u + 128;
            put(d, s[0], rv, guv, bu);
            put(d + 4, s[2], rv, guv, bu);
        }
        // An odd width leaves one pixel: it uses the first Y of the last group with that group's U
        // and V. All four bytes are still present in the source, which is why row sizes are
        // rounded up to whole pairs.
        if (x < width) {
            const int u = s[1] - 128, v = s[3] - 128;
            put(d, s[0], 409 * v + 128, -100 * u - 208 * v + 128, 516 * u + 128);
        }
    }
}

// Decodes only a picture of exactly the given size, and returns false for anything damaged, cut or
// different. `rgba` may then hold part of a picture, so its content counts only after true.
bool jpegToRgba(const std::uint8_t* data, size_t size, int width, int height, std::vector<std::uint8_t>& rgba) {
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    rgba.resize(size_t(width) * size_t(height) * 4);
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    // The lambdas capture nothing, so they convert to the plain function pointers libjpeg expects.
    // The error handler must leave by jumping, since libjpeg cannot continue after it.
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    err.mgr.output_message = [](j_common_ptr) {};
    err.mgr.emit_message = [](j_common_ptr c, int level) {
        // Stray bytes between markers are common in webcam streams and harmless; a cut one is not.
        if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(c->err)->cut = true;
    };
    // Errors raised below land here. The pixel vector belongs to the caller, so the jump skips no
    // destructor in this function.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // Motion JPEG often leaves out the Huffman tables; libjpeg-turbo then uses the standard ones.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || int(info.image_width) != width ||
        int(info.image_height) != height) {
        // Rows are placed using the caller's width and height, so a picture with larger sides
        // would be written past the end of `rgba`.
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgba.data() + size_t(info.output_scanline) * size_t(width) * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Taken before jpeg_finish_decompress(), which reads on to the end marker, so a warning raised
    // there does not spoil a picture whose rows have been read.
    const bool cut = err.cut;
    // A cut picture is abandoned without finishing; jpeg_destroy_decompress() frees the decoder's
    // memory in either case.
    if (!cut) jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return !cut;
}

}  // namespace sk::media
