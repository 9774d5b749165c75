#include "platform/media/camera_sources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/media/texture.h"
#include "platform/media/video_decoder.h"

namespace sk::media {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool readPicture(const std::string& file, CameraFrame& out, std::string& error) {
    auto picture = Texture::loadDecoded(file, error);
    if (!picture) return false;
    out.width = picture->width();
    out.height = picture->height();
    out.pixels = std::move(picture->pixels());
    return true;
}

// A folder camera plays its pictures over and over: once it has read them all and they fit in
// kReplayBytes, it plays them from memory, so a running capture neither decodes nor allocates
// again. Longer ones go on reading their files. (A video camera's decoder keeps its pictures.)
class Replay {
public:
    // Plays the next kept picture; false until every picture has been kept.
    bool play(CameraFrame& out) {
        if (!complete_) return false;
        const CameraFrame& f = frames_[next_];
        next_ = (next_ + 1) % frames_.size();
        out.width = f.width;
        out.height = f.height;
        out.pixels.assign(f.pixels.begin(), f.pixels.end());
        return true;
    }
    void keep(const CameraFrame& f) {
        if (complete_ || tooLong_) return;
        bytes_ += f.pixels.size();
        if (bytes_ > kReplayBytes) {
            tooLong_ = true;
            frames_ = {};
            return;
        }
        frames_.push_back(f);
    }
    // The source starts over: what was kept is all of it.
    void startsOver() {
        if (!tooLong_ && !frames_.empty()) complete_ = true;
    }
    void clear() { *this = {}; }

private:
    std::vector<CameraFrame> frames_;
    size_t bytes_ = 0;
    size_t next_ = 0;
    bool complete_ = false;
    bool tooLong_ = false;
};

class PictureSource : public FrameSource {
public:
    explicit PictureSource(std::string file) : file_(std::move(file)) {}
    // Decoded at once, so the camera's size is known when it starts.
    bool open(std::string& error) override { return readPicture(file_, picture_, error); }
    bool read(CameraFrame& out, std::string&) override {
        out = picture_;
        return true;
    }
    void close() override { picture_ = {}; }
    double framePeriod() const override { return 0; }
    bool still() const override { return true; }

private:
    std::string file_;
    CameraFrame picture_;
};

class FolderSource : public FrameSource {
public:
    explicit FolderSource(std::string folder) : folder_(std::move(folder)) {}
    bool open(std::string& error) override {
        std::string why;
        files_ = picturesInFolder(folder_, &why);
        next_ = 0;
        if (files_.empty()) {
            error = why.empty() ? "no pictures in folder " + folder_ + " (accepted: png, jpg, jpeg)" : why;
            return false;
        }
        return true;
    }
    bool read(CameraFrame& out, std::string& error) override {
        if (replay_.play(out)) return true;
        const std::string& file = files_[next_];
        next_ = (next_ + 1) % files_.size();
        if (!readPicture(file, out, error)) return false;
        replay_.keep(out);
        if (next_ == 0) replay_.startsOver();
        return true;
    }
    void close() override { replay_.clear(); }
    double framePeriod() const override { return 1.0 / kFileCameraFps; }

private:
    std::string folder_;
    std::vector<std::string> files_;
    size_t next_ = 0;
    Replay replay_;
};

class PatternSource : public FrameSource {
public:
    bool open(std::string&) override {
        index_ = 0;
        return true;
    }
    bool read(CameraFrame& out, std::string&) override {
        drawPattern(index_++, out);
        return true;
    }
    double framePeriod() const override { return 1.0 / kFileCameraFps; }

private:
    std::uint64_t index_ = 0;
};

// A video file played as a camera, through the video module; it starts over after its last frame.
class VideoSource : public FrameSource {
public:
    VideoSource(std::string file, Log& log) : file_(std::move(file)), log_(log) {}
    bool open(std::string& error) override {
        decoder_ = openVideo(file_, log_, error);
        if (!decoder_) return false;
        const VideoInfo& info = decoder_->info();
        if (info.width <= 0 || info.height <= 0) {
            error = file_ + ": the video has no picture";
            decoder_.reset();
            return false;
        }
        period_ = info.frameRate > 0 ? 1.0 / info.frameRate : 1.0 / kFileCameraFps;
        // It plays over and over: from its second time through (the first start-over reads the
        // file's index, and a damaged file fails there, after the frames it has were shown) its
        // decoded pictures are kept, as the decoder made them (a third of their RGBA size), and
        // converted again from memory.
        decoder_->keepDecodedFrames(kReplayBytes);
        return true;
    }
    bool read(CameraFrame& out, std::string& error) override {
        const VideoInfo& info = decoder_->info();
        // The camera sees the picture only, not the frame code's rows above it.
        out.width = info.width;
        out.height = info.height - info.codeRows;
        whole_.resize(size_t(info.width) * size_t(info.height) * 4);
        out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
        std::int64_t number = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            switch (decoder_->next(whole_.data(), number, error)) {
                case VideoDecoder::Result::Frame:
                    std::memcpy(out.pixels.data(), whole_.data() + size_t(info.codeRows) * size_t(info.width) * 4,
                                out.pixels.size());
                    return true;
                case VideoDecoder::Result::Error: return false;
                case VideoDecoder::Result::End:
                    if (!decoder_->seek(0, error)) return false;
                    break;
            }
        }
        error = file_ + ": the video holds no frames";
        return false;
    }
    void close() override { decoder_.reset(); }
    double framePeriod() const override { return period_; }

private:
    std::string file_;
    Log& log_;
    std::unique_ptr<VideoDecoder> decoder_;
    std::vector<std::uint8_t> whole_;  // the decoded frame, code rows included
    double period_ = 1.0 / kFileCameraFps;
};

// Where a moving coordinate is at step `t`: back and forth over [0, span].
int bounce(std::uint64_t t, int span) {
    if (span <= 0) return 0;
    const std::uint64_t p = t % std::uint64_t(2 * span);
    return int(p <= std::uint64_t(span) ? p : 2 * std::uint64_t(span) - p);
}

}  // namespace

std::unique_ptr<FrameSource> makePictureSource(std::string file) {
    return std::make_unique<PictureSource>(std::move(file));
}
std::unique_ptr<FrameSource> makeFolderSource(std::string folder) {
    return std::make_unique<FolderSource>(std::move(folder));
}
std::unique_ptr<FrameSource> makePatternSource() { return std::make_unique<PatternSource>(); }
std::unique_ptr<FrameSource> makeVideoSource(std::string file, Log& log) {
    return std::make_unique<VideoSource>(std::move(file), log);
}

void drawPattern(std::uint64_t index, CameraFrame& out) {
    constexpr int w = kPatternWidth, h = kPatternHeight;
    static constexpr std::uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                                {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                                {16, 16, 235},   {16, 16, 16}};
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * h * 4);
    auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* p = &out.pixels[(size_t(y) * w + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    };
    const int barsEnd = h * 2 / 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (y < barsEnd) {
                const auto* c = bars[x * 8 / w];
                put(x, y, c[0], c[1], c[2]);
            } else {
                const auto v = std::uint8_t(x * 255 / (w - 1));
                put(x, y, v, v, v);
            }
        }
    }
    // The moving square: white frame, dark inside.
    constexpr int side = 96;
    const int sx = bounce(index * 7, w - side), sy = bounce(index * 3, barsEnd - side);
    for (int y = sy; y < sy + side; ++y)
        for (int x = sx; x < sx + side; ++x) {
            const bool edge = x < sx + 6 || x >= sx + side - 6 || y < sy + 6 || y >= sy + side - 6;
            edge ? put(x, y, 255, 255, 255) : put(x, y, 40, 40, 48);
        }
    // The frame index, lowest bit on the left, as 24 cells above the ramp's bottom edge.
    constexpr int cell = w / 24;
    for (int bit = 0; bit < 24; ++bit) {
        const bool on = (index >> bit) & 1;
        for (int y = h - 24; y < h - 4; ++y)
            for (int x = bit * cell + 2; x < (bit + 1) * cell - 2; ++x)
                on ? put(x, y, 255, 140, 0) : put(x, y, 30, 30, 30);
    }
}

bool isPictureFile(const std::string& path) {
    static const char* const kinds[] = {".png", ".jpg", ".jpeg"};
    const std::string ext = lowerExtension(path);
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

bool isVideoFile(const std::string& path) {
    static const char* const kinds[] = {".mp4", ".m4v", ".mov", ".mkv", ".webm",
                                        ".avi", ".ogv", ".mpg", ".mpeg"};
    const std::string ext = lowerExtension(path);
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

std::vector<std::string> picturesInFolder(const std::string& folder, std::string* error) {
    std::vector<std::string> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && isPictureFile(it->path().string()))
            files.push_back(it->path().string());
    }
    if (ec && error != nullptr) *error = "folder '" + folder + "' cannot be read: " + ec.message();
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return fs::path(a).filename().string() < fs::path(b).filename().string();
    });
    return files;
}

}  // namespace sk::media
