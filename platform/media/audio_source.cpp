// The audio source's bookkeeping: playing or stopped, position in its clip, play and stop
// counts for a host to follow; sound runs on unscaled time so a pause does not cut it.
#include "platform/media/audio_source.h"

#include <cmath>

namespace sk::media {

void AudioSource::describe(scene::ClassBuilder<AudioSource>& c) {
    c.field("clip", &AudioSource::clip)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("volume", &AudioSource::volume);
}

std::string AudioSource::describe() const {
    return "sound " + (clip != nullptr ? clip->name : std::string("(none)")) +
           (playing_ ? " playing" : " stopped");
}

void AudioSource::loaded() {
    if (playOnAwake) play();
}

void AudioSource::play() {
    playing_ = true;
    position_ = 0.0;
    ++plays_;
}

void AudioSource::stop() {
    playing_ = false;
    ++stops_;
}

void AudioSource::advance(double, double unscaledDelta) {
    if (!playing_) return;
    position_ += unscaledDelta;
    const double len = clip != nullptr ? clip->length() : 0.0;
    if (position_ < len) return;
    if (loop && len > 0)
        position_ = std::fmod(position_, len);
    else
        playing_ = false;
}

}  // namespace sk::media
