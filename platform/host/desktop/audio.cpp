// The audio device and its mixer.
#include "platform/host/desktop/audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/media/audio_source.h"
#include "platform/media/video_player.h"

namespace sk::host::desktop {

namespace {

// Seconds a video's sound may run ahead of or behind its picture before it is set back in step.
constexpr double kVideoSoundSlack = 0.15;

// Whether SDL's automatic choice of a sound driver can find anything: a sound server's socket
// or an ALSA device. Without either, ALSA would print its failed search to standard error.
bool soundReachable() {
    namespace fs = std::filesystem;
    // The error code overloads keep a missing or unreadable path from throwing; the directory loop
    // then simply has no entries.
    std::error_code ec;
    if (std::getenv("PULSE_SERVER") != nullptr) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        for (const char* socket : {"pulse/native", "pipewire-0"})
            if (fs::exists(fs::path(runtime) / socket, ec)) return true;
    // rfind() from position 0 tests for a prefix, so other entries in the directory do not count
    // as a device.
    for (const auto& entry : fs::directory_iterator("/dev/snd", ec))
        if (entry.path().filename().string().rfind("pcm", 0) == 0) return true;
    return false;
}

}  // namespace

void Audio::init(Log& log) {
    // A driver the user names is always tried.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr && !soundReachable()) {
        log.info("window: no sound device (no sound server, no ALSA card); going on silent");
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log.warning(std::string("window: no sound (") + SDL_GetError() + "); going on silent");
        return;
    }
    // Interleaved stereo floats are what mixVoices() writes. With no changes allowed in the open
    // call, SDL converts to whatever the hardware needs. 1024 frames at 48000 Hz are about 21 ms a
    // callback.
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Audio::callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        log.warning(std::string("window: no sound device (") + SDL_GetError() + "); going on silent");
        // Balances the successful SDL_InitSubSystem() above; destroy() returns early when device_
        // is 0 and would not do it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // The device opens paused, so rate_ is set before the first callback reads it.
    rate_ = have.freq;
    SDL_PauseAudioDevice(device_, 0);
}

void Audio::destroy() {
    if (device_ == 0) return;
    // Closing the device ends the callbacks, which is why the voices can be cleared below without
    // the lock.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
    voices_.clear();
    clips_.clear();
}

void Audio::clear() {
    // The device is still running here and its callback may be mixing these voices.
    std::lock_guard lock(mutex_);
    voices_.clear();
    clips_.clear();
}

// Gives the mixer its own copy of a clip's samples, so that it never reads the clip's vector from
// the audio thread. The copy is reused until the vector's address or size changes; voices still
// playing an older copy keep it alive through their share.
Audio::Samples Audio::samplesOf(const media::AudioClip& clip) {
    Copy& c = clips_[&clip];
    if (!c.samples || c.data != clip.samples.data() || c.size != clip.samples.size()) {
        c.data = clip.samples.data();
        c.size = clip.samples.size();
        c.samples = std::make_shared<const std::vector<std::int16_t>>(clip.samples);
    }
    return c.samples;
}

// Rebuilds the voices from what the scene is playing now. Sources are gathered and clips copied
// before the lock is taken, so the callback waits only for the short exchange at the end. A null
// scene leaves no voices, and a source that no longer qualifies loses its voice.
void Audio::sync(const Scene* scene) {
    if (device_ == 0) return;
    struct Playing {
        const media::AudioSource* source;
        Samples samples;
    };
    std::vector<Playing> playing;
    // Videos' sound tracks, where their clocks stand now.
    struct Video {
        const media::VideoPlayer* player;
        double at;
    };
    std::vector<Video> videos;
    std::set<const media::AudioClip*> used;
    if (scene != nullptr) {
        for (const Component* c : scene->advancing()) {
            if (auto* v = dynamic_cast<const media::VideoPlayer*>(c)) {
                const auto at = v->soundPosition();
                if (at && v->isActiveAndEnabled() && v->sound() && v->soundRate() > 0 && v->soundChannels() > 0)
                    videos.push_back({v, *at});
                continue;
            }
            auto* s = dynamic_cast<const media::AudioSource*>(c);
            if (s == nullptr || !s->isPlaying() || !s->isActiveAndEnabled() || s->clip == nullptr) continue;
            if (s->clip->samples.empty() || s->clip->channels <= 0 || s->clip->sampleRate <= 0) continue;
            playing.push_back({s, samplesOf(*s->clip)});
            used.insert(s->clip);
        }
    }
    // Drops copies no source used this time. A voice still in the list holds its own share until
    // it is replaced below.
    std::erase_if(clips_, [&](const auto& kv) { return !used.count(kv.first); });

    std::lock_guard lock(mutex_);
    std::vector<Voice> next;
    for (const Playing& p : playing) {
        auto it = std::find_if(voices_.begin(), voices_.end(),
                               [&](const Voice& v) { return v.source == p.source; });
        // Copying the old voice carries over the position the callback has reached, and its done
        // flag: a finished clip stays silent until its play count changes.
        Voice v = it != voices_.end() ? *it : Voice{};
        // A new play() starts the clip again from its beginning.
        if (it == voices_.end() || v.plays != p.source->playCount() || v.samples != p.samples) {
            v = Voice{};
            v.source = p.source;
            v.plays = p.source->playCount();
            v.samples = p.samples;
            v.rate = p.source->clip->sampleRate;
            v.channels = p.source->clip->channels;
        }
        // Volume and loop are refreshed each time without restarting the voice.
        v.volume = std::clamp(p.source->volume, 0.0f, 1.0f);
        v.loop = p.source->loop;
        next.push_back(std::move(v));
    }
    for (const Video& p : videos) {
        auto it = std::find_if(voices_.begin(), voices_.end(),
                               [&](const Voice& v) { return v.source == p.player; });
        Voice v = it != voices_.end() ? *it : Voice{};
        // Positions count sample frames, not seconds: 2 s at 44100 Hz is 88200, and the slack of
        // 0.15 s is 6615 frames either way.
        const double want = p.at * p.player->soundRate();
        // A jump of the video's clock, or sound drifting from the picture, starts the voice there.
        if (it == voices_.end() || v.plays != p.player->soundEpoch() || v.samples != p.player->sound() ||
            std::fabs(v.position - want) > kVideoSoundSlack * p.player->soundRate()) {
            v = Voice{};
            v.source = p.player;
            v.plays = p.player->soundEpoch();
            v.samples = p.player->sound();
            v.rate = p.player->soundRate();
            v.channels = p.player->soundChannels();
            v.position = want;
        }
        v.volume = std::clamp(p.player->volume, 0.0f, 1.0f);
        next.push_back(std::move(v));
    }
    voices_ = std::move(next);
}

void Audio::callback(void* self, std::uint8_t* stream, int bytes) {
    auto* audio = static_cast<Audio*>(self);
    std::lock_guard lock(audio->mutex_);
    // A stereo float frame takes 8 bytes, so 8192 bytes are 1024 frames.
    mixVoices(audio->voices_, reinterpret_cast<float*>(stream), bytes / int(2 * sizeof(float)), audio->rate_);
}

// Adds the voices into interleaved stereo and advances their positions, so the caller must hold
// whatever lock guards them. A voice that is done or has no usable samples adds nothing.
void mixVoices(std::vector<Voice>& voices, float* out, int frames, int rate) {
    // Voices are added to the buffer, so it has to start as silence; with no voices it stays that
    // way.
    std::fill(out, out + size_t(frames) * 2, 0.0f);
    for (Voice& v : voices) {
        if (v.done || !v.samples || v.channels <= 0 || v.rate <= 0) continue;
        const auto& s = *v.samples;
        const size_t clipFrames = s.size() / size_t(v.channels);
        if (clipFrames == 0) continue;
        // Clip frames per output frame: 44100 Hz into 48000 gives 0.91875. Positions 0, 0.91875
        // and 1.8375 read frames 0, 0 and 1, as the fraction is cut off, not interpolated.
        const double step = double(v.rate) / double(rate);
        for (int f = 0; f < frames; ++f) {
            auto at = size_t(v.position);
            if (at >= clipFrames) {
                if (!v.loop) {
                    v.done = true;
                    break;
                }
                // The remainder keeps the fraction across the loop point: 100.5 in a clip of 100
                // frames continues at 0.5.
                v.position = std::fmod(v.position, double(clipFrames));
                at = size_t(v.position);
            }
            const float left = float(s[at * size_t(v.channels)]) / 32768.0f;
            // Mono goes to both sides; channels beyond the second are skipped.
            const float right = v.channels > 1 ? float(s[at * size_t(v.channels) + 1]) / 32768.0f : left;
            out[f * 2] += left * v.volume;
            out[f * 2 + 1] += right * v.volume;
            v.position += step;
        }
    }
    // Limited only after all voices are summed: 0.8 and 0.5 make 1.3, which becomes 1.
    for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace sk::host::desktop
