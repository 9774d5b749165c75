// Reading video files: the small interface behind which the FFmpeg decoder lives in a shared
// module of its own (libsk_video.so), loaded with dlopen on first use so that a run which never
// shows a video does not pay for FFmpeg's libraries. Anything that reads frames from a file (the
// video player, cameras backed by files) goes through openVideo().
//
//   std::string error;
//   auto video = media::openVideo("clip.webm", log, error);   // reads the header only
//   std::vector<std::uint8_t> rgba(size_t(video->info().width) * video->info().height * 4);
//   std::int64_t n = 0;
//   while (video->next(rgba.data(), n, error) == media::VideoDecoder::Result::Frame) { ... }
//   video->seek(120, error);                                  // next() now gives frame 120
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sk {
class Log;
}

namespace sk::media {

// Videos from outside are refused at the header above these (4K fits); their sound is kept at
// most at 48 kHz and to this many samples (about 11 minutes of 48 kHz stereo, 128 MB).
inline constexpr int kMaxVideoSide = 4096;
inline constexpr std::int64_t kMaxVideoPixels = 4096LL * 2304;
inline constexpr std::int64_t kMaxAudioSamples = 64LL * 1024 * 1024;

struct VideoInfo {
    int width = 0, height = 0;    // of the RGBA pictures next() writes
    // Rows at the top of each decoded frame that carry data (a frame code), not picture: players
    // show only the rows below them (the stream's tag SK_FRAME_CODE_ROWS; 0 without it).
    int codeRows = 0;
    double frameRate = 0;         // frames a second (the stream's average)
    std::int64_t frameCount = 0;  // from the header; exact once index() has run
    bool frameCountEstimated = false;  // duration x frame rate: the container stores no count
    double duration = 0;          // seconds
    std::string codec;
    bool hasAudio = false;
    int audioRate = 0, audioChannels = 0;  // of the samples readAudio() gives (1 or 2 channels)
};

class VideoDecoder {
public:
    enum class Result { Frame, End, Error };

    virtual ~VideoDecoder() = default;
    virtual const VideoInfo& info() const = 0;

    // Reads every packet of the video stream once (no decoding) to learn each frame's time and
    // the keyframes; afterwards frameCount is exact. seek() runs it when it has not run yet.
    virtual bool index(std::string& error) = 0;
    // Presentation time in seconds of frame n from the stream's start (needs index()).
    virtual double frameTime(std::int64_t n) const = 0;

    // Decodes the next frame into rgba (width x height x 4 bytes, rows top to bottom) and gives
    // its number, counted from 0. End after the last frame; Error with the reason otherwise.
    // A null rgba decodes without converting (to skip frames cheaply).
    virtual Result next(std::uint8_t* rgba, std::int64_t& number, std::string& error) = 0;
    // Makes the next next() give exactly frame n (0 <= n < frameCount): from the keyframe at or
    // before n, decoding forward; a frame a little ahead is reached by decoding on.
    virtual bool seek(std::int64_t n, std::string& error) = 0;

    // The whole audio track as interleaved 16-bit samples at info().audioRate, cut after
    // maxSeconds or kMaxAudioSamples. Reads the file separately from the picture, so it may run at any point.
    virtual bool readAudio(std::vector<std::int16_t>& samples, double maxSeconds, std::string& error) = 0;

    // index() and readAudio() give up with an error soon after *flag turns true (from any thread).
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }
    // Keeps decoded pictures (as the decoder made them, before conversion) up to this many bytes,
    // so that a video played over and over is decoded once; frames it keeps are converted from
    // memory afterwards without decoding or allocating. 0 (the default) keeps none.
    void keepDecodedFrames(size_t bytes) { keepBytes_ = bytes; }
    // Decodes the whole video from its start and keeps its pictures (within keepDecodedFrames'
    // budget), so that playing it later decodes nothing; the next next() gives frame 0 again.
    // Returns how many frames are kept; stops early when the budget is spent or on cancel.
    virtual std::int64_t keepAhead(std::string& error) = 0;

protected:
    bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>* cancel_ = nullptr;

protected:
    size_t keepBytes_ = 0;
};

// Opens a video file: the header is read, the decoder for its video stream is found. nullptr
// with the reason (naming the file) when the module is missing or the file cannot be used.
std::unique_ptr<VideoDecoder> openVideo(const std::filesystem::path& file, Log& log, std::string& error);

// Where the module is looked for: $SENSORKIT_VIDEO_MODULE if set, else libsk_video.so beside the
// executable, then in the folder above it (tests and benchmarks live in sub-folders of the build).
std::vector<std::filesystem::path> videoModuleCandidates();

// The module's entry point, resolved by dlsym; the ABI number changes with this interface.
inline constexpr int kVideoModuleAbi = 3;
// What a looping video player keeps of its decoded pictures (keepDecodedFrames).
inline constexpr size_t kLoopKeepBytes = size_t(48) << 20;
using VideoOpenFn = VideoDecoder* (*)(const char* path, std::string* error);

}  // namespace sk::media

extern "C" {
int sk_video_abi();
sk::media::VideoDecoder* sk_video_open(const char* path, std::string* error);
}
