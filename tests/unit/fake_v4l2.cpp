/*
 * Plays the kernel's side of a camera capture in memory. Each path has a State with its
 * description and switches, and each opened descriptor has an Open with its format, buffers and
 * queue, so unplugging or stalling a path reaches every descriptor on it. A capture opens a path,
 * sets the format, requests and maps buffers, queues them and turns streaming on, then repeats
 * wait, dequeue and queue. Pictures are painted at dequeue time, straight into the mapped buffer.
 * One mutex guards the maps, and a failing ioctl returns -1 with errno set, like the system call.
 */
#include "fake_v4l2.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <thread>

namespace sk::media::testing {

namespace {

// Distance between the buffer offsets that VIDIOC_QUERYBUF hands out, 16 MiB. map() divides by it
// to get the index back: buffer 2 has offset 33554432, and 33554432 / 16777216 is 2.
constexpr off_t kBufferSpacing = 1 << 24;

std::vector<std::uint8_t> encodeJpeg(int w, int h, const std::uint8_t rgb[3], bool dropHuffmanTables) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) std::memcpy(&row[size_t(x) * 3], rgb, 3);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The memory destination sets out and size when compression finishes, so the copy has to come
    // after that call. The library allocates the buffer with malloc and leaves it to the caller,
    // hence the free() below.
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    if (!dropHuffmanTables) return bytes;
    // As many webcams send it: the segments before the scan without any DHT.
    std::vector<std::uint8_t> stripped(bytes.begin(), bytes.begin() + 2);
    // Starts behind the two-byte start marker. A segment's length is big-endian and counts its own
    // two bytes but not the marker's, so a length of 0x001F means 2 + 31 = 33 bytes to step over.
    // 0xC4 segments (DHT) are left out. The walk ends at 0xDA, the start of scan, because the
    // coded data behind it carries no length; everything from there is copied whole.
    size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        const std::uint8_t marker = bytes[at + 1];
        const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (marker == 0xDA) break;
        if (marker != 0xC4) stripped.insert(stripped.end(), bytes.begin() + long(at), bytes.begin() + long(at + 2 + length));
        at += 2 + length;
    }
    stripped.insert(stripped.end(), bytes.begin() + long(at), bytes.end());
    return stripped;
}

}  // namespace

FakeV4l2::FakeV4l2(std::vector<FakeDevice> devices) {
    for (auto& d : devices) {
        // The path is copied here and into the map key before the assignment moves the description
        // away; std::move alone empties nothing.
        order_.push_back(d.path);
        devices_[d.path].device = std::move(d);
    }
}

void FakeV4l2::unplug(const std::string& path) {
    std::lock_guard g(lock_);
    // at() throws std::out_of_range for a path that was not given to the constructor, here and in
    // the other switches. Open descriptors survive: after plug() they work again with their
    // buffers and queue.
    devices_.at(path).present = false;
}
void FakeV4l2::plug(const std::string& path) {
    std::lock_guard g(lock_);
    devices_.at(path).present = true;
}
void FakeV4l2::stall(const std::string& path, bool on) {
    std::lock_guard g(lock_);
    devices_.at(path).stalled = on;
}

void FakeV4l2::cut(const std::string& path, int count) {
    std::lock_guard g(lock_);
    devices_.at(path).cut = count;
}

std::vector<std::string> FakeV4l2::nodes() {
    std::lock_guard g(lock_);
    std::vector<std::string> out;
    // Goes through order_ because the map would list the paths sorted by name instead of in the
    // order they were given.
    for (const auto& p : order_)
        if (devices_.at(p).present) out.push_back(p);
    return out;
}

int FakeV4l2::open(const std::string& path) {
    std::lock_guard g(lock_);
    auto it = devices_.find(path);
    if (it == devices_.end() || !it->second.present) {
        errno = ENOENT;
        return -1;
    }
    // Numbers count up from 100 and are not reused, so a closed descriptor stays unknown and gets
    // EBADF from ioctl().
    open_[nextFd_].path = path;
    return nextFd_++;
}

void FakeV4l2::close(int fd) {
    std::lock_guard g(lock_);
    open_.erase(fd);
}

// Takes no lock itself; the caller must hold lock_ for as long as it uses the returned pointer.
FakeV4l2::State* FakeV4l2::deviceOf(int fd) {
    auto it = open_.find(fd);
    if (it == open_.end()) return nullptr;
    return &devices_.at(it->second.path);
}

std::vector<std::uint8_t> FakeV4l2::picture(const State& s, const Open& o) const {
    const std::uint8_t* c = s.device.rgb;
    if (o.format == V4L2_PIX_FMT_MJPEG) return encodeJpeg(o.w, o.h, c, s.device.jpegWithoutHuffmanTables);
    // BT.601 studio range, the inverse of what the capture applies.
    const auto clamp = [](double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    const std::uint8_t y = clamp(16 + 0.257 * c[0] + 0.504 * c[1] + 0.098 * c[2]);
    const std::uint8_t u = clamp(128 - 0.148 * c[0] - 0.291 * c[1] + 0.439 * c[2]);
    const std::uint8_t v = clamp(128 + 0.439 * c[0] - 0.368 * c[1] - 0.071 * c[2]);
    std::vector<std::uint8_t> out(size_t(o.w) * size_t(o.h) * 2);
    // Four bytes hold two pixels that share u and v, so the picture needs an even number of
    // pixels. The default colour 200, 40, 60 gives y 93, u 113 and v 197, repeated as 93 113 93
    // 197.
    for (size_t i = 0; i < out.size(); i += 4) out[i] = y, out[i + 1] = u, out[i + 2] = y, out[i + 3] = v;
    return out;
}

int FakeV4l2::ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard g(lock_);
    State* s = deviceOf(fd);
    if (s == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (!s->present) {
        errno = ENODEV;
        return -1;
    }
    Open& o = open_.at(fd);
    const auto& formats = s->device.formats;
    const auto find = [&](std::uint32_t f) -> const FakeFormat* {
        for (const auto& x : formats)
            if (x.fourcc == f) return &x;
        return nullptr;
    };
    const auto fail = [](int e) {
        errno = e;
        return -1;
    };
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            *cap = {};
            std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", s->device.card.c_str());
            cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            // EINVAL past the last entry is how an enumeration ends: callers count the index up
            // from 0 until they get it. The size and interval requests below end the same way.
            if (d->index >= formats.size()) return fail(EINVAL);
            d->pixelformat = formats[d->index].fourcc;
            d->flags = d->pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* e = static_cast<v4l2_frmsizeenum*>(arg);
            const FakeFormat* f = find(e->pixel_format);
            if (f == nullptr || e->index >= f->sizes.size()) return fail(EINVAL);
            e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            e->discrete = {std::uint32_t(f->sizes[e->index].w), std::uint32_t(f->sizes[e->index].h)};
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* e = static_cast<v4l2_frmivalenum*>(arg);
            const FakeFormat* f = find(e->pixel_format);
            if (f == nullptr) return fail(EINVAL);
            for (const auto& sz : f->sizes)
                if (sz.w == int(e->width) && sz.h == int(e->height)) {
                    if (e->index >= sz.fps.size()) return fail(EINVAL);
                    e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                    e->discrete = {1, std::uint32_t(sz.fps[e->index])};
                    return 0;
                }
            return fail(EINVAL);
        }
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            // Like a driver: an unknown format or size becomes the nearest it has.
            const FakeFormat* ff = find(f->fmt.pix.pixelformat);
            // Without an exact match the first entry is taken and no distance is measured: 800x600
            // asked of a list 640x480, 1280x720 gives 640x480. front() needs at least one format,
            // and at least one size in it. The result is written back, so the caller must read
            // what it really got.
            if (ff == nullptr) ff = &formats.front();
            const FakeSize* best = &ff->sizes.front();
            for (const auto& sz : ff->sizes)
                if (sz.w == int(f->fmt.pix.width) && sz.h == int(f->fmt.pix.height)) best = &sz;
            o.format = ff->fourcc;
            o.w = best->w;
            o.h = best->h;
            f->fmt.pix.pixelformat = o.format;
            f->fmt.pix.width = std::uint32_t(o.w);
            f->fmt.pix.height = std::uint32_t(o.h);
            f->fmt.pix.bytesperline = o.format == V4L2_PIX_FMT_YUYV ? std::uint32_t(o.w * 2) : 0;
            f->fmt.pix.sizeimage = std::uint32_t(o.w * o.h * 2);
            return 0;
        }
        case VIDIOC_S_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            // The caller's rate is replaced by 30 before the search, so the listed rate closest to
            // 30 wins whatever was asked. From 15, 25, 60 the pick goes from 15 to 25 and stays
            // there, since 60 is 30 away and 25 only 5. A size without rates keeps 1/30.
            p->parm.capture.timeperframe = {1, 30};
            for (const auto& f : formats)
                if (f.fourcc == o.format)
                    for (const auto& sz : f.sizes)
                        if (sz.w == o.w && sz.h == o.h && !sz.fps.empty()) {
                            int pick = sz.fps.front();
                            for (int r : sz.fps)
                                if (std::abs(r - int(p->parm.capture.timeperframe.denominator)) < std::abs(pick - 30)) pick = r;
                            p->parm.capture.timeperframe = {1, std::uint32_t(pick)};
                        }
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            r->count = std::min<std::uint32_t>(r->count, 4);
            // The size comes from the format in force now, so VIDIOC_S_FMT has to come first. The
            // 4096 spare bytes leave room for JPEG headers, which can outweigh a tiny picture's
            // pixels.
            o.buffers.assign(r->count, std::vector<std::uint8_t>(size_t(o.w) * size_t(o.h) * 2 + 4096));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= o.buffers.size()) return fail(EINVAL);
            b->length = std::uint32_t(o.buffers[b->index].size());
            b->m.offset = std::uint32_t(off_t(b->index) * kBufferSpacing);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= o.buffers.size()) return fail(EINVAL);
            o.queued.push_back(b->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            // EAGAIN is the answer of a non-blocking device with nothing ready. Buffers come back
            // in the order they were queued, and each must be queued again before it can be filled
            // again.
            if (!o.streaming || o.queued.empty() || s->stalled) return fail(EAGAIN);
            const std::uint32_t i = o.queued.front();
            o.queued.erase(o.queued.begin());
            auto bytes = picture(*s, o);
            if (s->cut > 0) {
                --s->cut;
                // A 640x480 YUYV picture shrinks from 614400 to 204800 bytes. bytesused below
                // reports the short size, which is how a capture can notice it; the picture still
                // counts as served.
                bytes.resize(bytes.size() / 3);
            }
            std::memcpy(o.buffers[i].data(), bytes.data(), std::min(bytes.size(), o.buffers[i].size()));
            b->index = i;
            b->bytesused = std::uint32_t(bytes.size());
            b->flags = 0;
            ++served_;
            return 0;
        }
        case VIDIOC_STREAMON:
            o.streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            o.streaming = false;
            return 0;
        default:
            return fail(ENOTTY);
    }
}

void* FakeV4l2::map(int fd, size_t length, off_t offset) {
    std::lock_guard g(lock_);
    auto it = open_.find(fd);
    if (it == open_.end()) return nullptr;
    const size_t i = size_t(offset / kBufferSpacing);
    if (i >= it->second.buffers.size() || length > it->second.buffers[i].size()) return nullptr;
    // Points into the buffer's own vector, so it holds until the next VIDIOC_REQBUFS or close() on
    // this descriptor. That is why unmap() has nothing to release.
    return it->second.buffers[i].data();
}

int FakeV4l2::wait(int fd, int milliseconds) {
    {
        std::lock_guard g(lock_);
        State* s = deviceOf(fd);
        if (s == nullptr || !s->present) {
            errno = ENODEV;
            return -1;
        }
        if (!s->stalled) {
            // About 30 pictures a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 30)));
            // Says ready without looking at the queue or the streaming flag; VIDIOC_DQBUF may
            // still answer EAGAIN.
            return 1;
        }
    }
    // The block above has released the lock, so another thread can end the stall or unplug the
    // device during this sleep. 0 means the time ran out, as with poll().
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 20)));
    return 0;
}

}  // namespace sk::media::testing
