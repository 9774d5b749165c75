#include "platform/media/animator.h"

#include <cmath>

#include "platform/core/runtime.h"
#include "platform/media/audio_source.h"

namespace sk::media {

namespace {

WrapMode parseWrap(const std::string& s) {
    if (s == "loop") return WrapMode::Loop;
    if (s == "pingpong") return WrapMode::PingPong;
    if (s == "clamp") return WrapMode::ClampForever;
    return WrapMode::Once;
}

}  // namespace

void Animator::describe(scene::ClassBuilder<Animator>& c) {
    c.field("layers", &Animator::layers).field("entryState", &Animator::entryState);
}

std::string Animator::describe() const {
    std::string out = "animator";
    for (const auto& l : layers_) {
        if (l.current < 0) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, " %.3f", normalizedTime(int(&l - layers_.data())));
        out += " \"" + l.states[size_t(l.current)].name + "\"" + buf;
    }
    return out;
}

void Animator::loaded() { buildLayers(); }

void Animator::buildLayers() {
    layers_.clear();
    if (layers.is_array()) {
        for (const auto& lj : layers) {
            AnimatorLayer layer;
            layer.name = lj.value("name", std::string("Layer"));
            for (const auto& sj : lj.value("states", nlohmann::json::array())) {
                AnimatorState st;
                st.name = sj.value("name", std::string());
                st.clip = sj.value("clip", st.name);
                st.length = sj.value("length", 1.0);
                st.wrap = parseWrap(sj.value("wrap", std::string("once")));
                if (!st.name.empty()) layer.states.push_back(std::move(st));
            }
            layers_.push_back(std::move(layer));
        }
    }
    if (!entryState.empty()) {
        for (auto& l : layers_)
            for (size_t i = 0; i < l.states.size(); ++i)
                if (l.states[i].name == entryState) l.current = int(i);
    }
}

void Animator::advance(double deltaTime, double) {
    for (auto& l : layers_)
        if (l.current >= 0) l.time += deltaTime * double(speed_);
    sample();
}

bool Animator::hasState(const std::string& state) const {
    for (const auto& l : layers_)
        for (const auto& s : l.states)
            if (s.name == state) return true;
    return false;
}

bool Animator::play(const std::string& state, int layer, float normalizedTime) {
    for (size_t li = 0; li < layers_.size(); ++li) {
        if (layer >= 0 && size_t(layer) != li) continue;
        auto& l = layers_[li];
        for (size_t si = 0; si < l.states.size(); ++si) {
            if (l.states[si].name != state) continue;
            l.current = int(si);
            l.time = double(normalizedTime) * l.states[si].length;
            sample();
            return true;
        }
    }
    runtime().log().warning("Animator on '" + object().path() + "' has no state \"" + state + "\"" +
                            (layer >= 0 ? " on layer " + std::to_string(layer) : std::string()));
    return false;
}

std::string Animator::currentState(int layer) const {
    if (layer < 0 || size_t(layer) >= layers_.size()) return {};
    const auto& l = layers_[size_t(layer)];
    return l.current >= 0 ? l.states[size_t(l.current)].name : std::string();
}

double Animator::normalizedTime(int layer) const {
    if (layer < 0 || size_t(layer) >= layers_.size()) return 0.0;
    const auto& l = layers_[size_t(layer)];
    if (l.current < 0) return 0.0;
    const double len = l.states[size_t(l.current)].length;
    return len > 0 ? l.time / len : 0.0;
}

double Animator::clipTime(int layer) const {
    if (layer < 0 || size_t(layer) >= layers_.size()) return 0.0;
    const auto& l = layers_[size_t(layer)];
    if (l.current < 0) return 0.0;
    const auto& st = l.states[size_t(l.current)];
    const double len = st.length;
    if (len <= 0) return 0.0;
    switch (st.wrap) {
        case WrapMode::Loop: {
            double t = std::fmod(l.time, len);
            return t < 0 ? t + len : t;
        }
        case WrapMode::PingPong: {
            double t = std::fmod(std::fabs(l.time), 2 * len);
            return t > len ? 2 * len - t : t;
        }
        case WrapMode::Once:
        case WrapMode::ClampForever: return std::clamp(l.time, 0.0, len);
    }
    return 0.0;
}

void Animator::sample() {}

void AudioSource::describe(scene::ClassBuilder<AudioSource>& c) {
    c.field("clip", &AudioSource::clip)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("volume", &AudioSource::volume);
}

std::string AudioSource::describe() const {
    return "sound " + (clip != nullptr ? clip->name : std::string("(none)")) + (playing_ ? " playing" : " stopped");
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

std::shared_ptr<AudioClip> AudioClip::load(const std::filesystem::path& file, std::string& error) {
    error = "sound files cannot be read yet: " + file.string();
    return nullptr;
}

void registerAnimation(scene::Registry& registry) {
    scene::registerClass<Animator>(registry);
    scene::registerClass<AudioSource>(registry);
}

}  // namespace sk::media
