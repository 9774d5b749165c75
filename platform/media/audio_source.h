// Sound: clips loaded from WAV files and audio sources that play them. The source keeps the
// playing state and position; the window host mixes what plays, a headless run only counts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/scene/registry.h"

namespace sk::media {

class AudioClip {
public:
    static std::shared_ptr<AudioClip> load(const std::filesystem::path& file, std::string& error);

    std::string name;
    int sampleRate = 44100;
    int channels = 1;
    std::vector<std::int16_t> samples;  // interleaved
    double length() const {
        return channels > 0 && sampleRate > 0 ? double(samples.size()) / channels / sampleRate : 0.0;
    }
};

class AudioSource : public Component {
public:
    static constexpr std::string_view kName = "AudioSource";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<AudioSource>& c);
    std::string describe() const override;

    AudioClip* clip = nullptr;
    bool loop = false;
    bool playOnAwake = false;
    float volume = 1.0f;

    void loaded() override;
    bool advances() const override { return true; }
    void advance(double deltaTime, double unscaledDelta) override;

    // Starts the clip from its beginning.
    void play();
    void stop();
    bool isPlaying() const { return playing_; }
    double position() const { return position_; }
    // Counts every play(); a host restarts its voice when this changes.
    std::uint64_t playCount() const { return plays_; }
    std::uint64_t stopCount() const { return stops_; }

private:
    bool playing_ = false;
    double position_ = 0.0;
    std::uint64_t plays_ = 0;
    std::uint64_t stops_ = 0;
};

}  // namespace sk::media
