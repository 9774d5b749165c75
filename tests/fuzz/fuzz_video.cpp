// Fuzz target: a video file through the decoder module (libsk_video.so, as the app loads it):
// the header, the packet index, a few frames, a seek and a second of sound.
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/core/log.h"
#include "platform/media/video_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static sk::Log log;
    const auto file = sk::fuzz::writeInput("input.mkv", data, size);
    std::string error;
    auto video = sk::media::openVideo(file, log, error);
    if (!video) return 0;
    const auto& info = video->info();
    if (info.width <= 0 || info.height <= 0 || info.width > sk::media::kMaxVideoSide ||
        info.height > sk::media::kMaxVideoSide)
        __builtin_trap();
    std::vector<std::uint8_t> rgba(size_t(info.width) * size_t(info.height) * 4);
    std::int64_t number = 0;
    for (int i = 0; i < 4; ++i)
        if (video->next(rgba.data(), number, error) != sk::media::VideoDecoder::Result::Frame) break;
    if (video->index(error) && info.frameCount > 1) {
        video->seek(info.frameCount / 2, error);
        video->next(rgba.data(), number, error);
    }
    std::vector<std::int16_t> samples;
    video->readAudio(samples, 1.0, error);
    if (samples.size() > size_t(sk::media::kMaxAudioSamples)) __builtin_trap();
    return 0;
}
