// Sound: a small software mixer behind an SDL2 audio device. Each frame the main thread hands it
// the page's playing audio sources (a changed play count restarts a voice, a stopped source ends
// it) and the sound of videos playing at speed 1, kept in step with their clocks; SDL's audio
// thread mixes the voices under a mutex. Without an audio device the mixer logs
// one line and stays silent. init() and destroy() pair up.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace sk {
class Log;
class Scene;
}  // namespace sk
namespace sk::media {
class AudioClip;
}

namespace sk::host::desktop {

// One clip playing: its samples (interleaved 16-bit), where it is, how loud, whether it loops.
struct Voice {
    const void* source = nullptr;
    std::uint64_t plays = 0;
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    int rate = 44100, channels = 1;
    double position = 0;  // in clip frames
    float volume = 1;
    bool loop = false;
    bool done = false;
};

// Adds the voices into `out` (frames x 2 floats, cleared first) at `rate` frames a second, mono
// voices on both sides, resampled by nearest frame, clipped to [-1, 1]; a voice that runs out
// without looping is marked done.
void mixVoices(std::vector<Voice>& voices, float* out, int frames, int rate);

class Audio {
public:
    Audio() = default;
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;
    ~Audio() { destroy(); }

    void init(Log& log);
    void destroy();
    bool running() const { return device_ != 0; }

    // Main thread, once a frame.
    void sync(const Scene* scene);
    // Silences everything and forgets the clips (the runtime that owned them is gone).
    void clear();

private:
    using Samples = std::shared_ptr<const std::vector<std::int16_t>>;
    static void callback(void* self, std::uint8_t* stream, int bytes);
    Samples samplesOf(const media::AudioClip& clip);

    std::uint32_t device_ = 0;
    int rate_ = 48000;
    std::mutex mutex_;
    std::vector<Voice> voices_;  // guarded by mutex_
    // The audio thread reads copies, so a clip freed with its page cannot be read after it is gone.
    struct Copy {
        const void* data;
        size_t size;
        Samples samples;
    };
    std::map<const media::AudioClip*, Copy> clips_;
};

}  // namespace sk::host::desktop
