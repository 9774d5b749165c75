// The video player: a component that plays a video file onto a raw image or a renderer's
// material. prepare() reads the file's header at once (so the frame count is known when it
// returns) and finishes on a worker thread (frame index, first picture, sound), polled once a
// frame. The player's clock runs on unscaled time x playback speed; the picture shown is always
// the frame the clock points at, decoded on the main thread, so fixed-step runs see the same
// frame numbers every time. Sound plays through the host's mixer at speed 1 and is muted at any
// other speed. A file that cannot be used is logged once per request, naming it and the reason;
// the player then reports not prepared and a frame count of 0.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/component.h"
#include "platform/media/renderer.h"
#include "platform/media/texture.h"
#include "platform/media/video_decoder.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace sk::media {

class VideoPlayer : public Component {
public:
    static constexpr std::string_view kName = "VideoPlayer";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<VideoPlayer>& c);
    std::string describe() const override;

    VideoPlayer() = default;
    ~VideoPlayer() override;

    std::string source;             // relative to the assets folder, or an absolute path
    bool loop = false;
    bool playOnAwake = false;       // prepare and play as soon as the page is built
    ui::RawImage* rawImage = nullptr;  // where the picture goes: a raw image ...
    Renderer* renderer = nullptr;      // ... or the main texture of a renderer's material
    float volume = 1.0f;

    void loaded() override;
    bool advances() const override { return true; }
    void advance(double deltaTime, double unscaledDelta) override;

    void prepare();
    bool isPrepared();
    // Plays from where it stands; prepares first when needed and starts once prepared.
    void play();
    void pause();
    // Stops and goes back to frame 0.
    void stop();
    bool isPlaying() const { return playing_ || playWhenPrepared_; }
    std::uint64_t frameCount() const { return frameCount_; }
    // The frame shown (or to be shown this frame after setFrame).
    std::int64_t frame() const { return current_; }
    // Shows exactly frame n this frame: n past the last shows the last, a negative n frame 0.
    void setFrame(std::int64_t n);
    float playbackSpeed() const { return speed_; }
    // Negative and non-finite speeds hold the picture like 0.
    void setPlaybackSpeed(float speed);
    // The picture shown: the decoded frame without its frame-code rows.
    Texture* texture() const { return texture_.get(); }
    // The whole frame last decoded (RGBA, rows top to bottom), its frame-code rows included.
    const std::vector<std::uint8_t>& decodedFrame() const { return frame_; }

    // For a host's mixer: the sound track, and where in it (seconds) the sound should be now;
    // nullopt while it is silent (paused, held by setFrame, speed other than 1). The epoch
    // changes at every jump of the clock, when a voice must start again from the position.
    std::shared_ptr<const std::vector<std::int16_t>> sound() const { return sound_; }
    int soundRate() const { return soundRate_; }
    int soundChannels() const { return soundChannels_; }
    std::optional<double> soundPosition() const;
    std::uint64_t soundEpoch() const { return soundEpoch_; }

    // Waits until no preparation is in flight, or the timeout passes (false then). A fixed-step
    // host calls it between frames so that preparation takes the same frames on every run.
    static bool settleAll(std::chrono::milliseconds timeout);

    // The longest sound track kept (a long film's sound would take hundreds of megabytes).
    static constexpr double kMaxSoundSeconds = 20 * 60;

private:
    struct Job;
    void poll();
    void finishPreparing();
    void fail(const std::string& reason);
    void attachTexture();
    void present(std::int64_t n);
    void showDecoded();
    std::int64_t frameAt(double seconds) const;
    double frameTime(std::int64_t n) const;
    double endTime() const;

    std::unique_ptr<Job> job_;
    std::unique_ptr<VideoDecoder> decoder_;
    std::shared_ptr<Texture> texture_;
    std::vector<std::uint8_t> frame_;  // the decoded frame, code rows included
    int codeRows_ = 0;
    std::shared_ptr<const std::vector<std::int16_t>> sound_;
    int soundRate_ = 0, soundChannels_ = 0;
    std::vector<double> times_;  // presentation time of every frame, seconds
    std::string file_;           // for log lines
    double frameRate_ = 0;
    std::uint64_t frameCount_ = 0;
    bool prepared_ = false;
    bool playing_ = false;
    bool playWhenPrepared_ = false;
    bool held_ = false;   // setFrame or play this frame: the clock stands still once
    bool moved_ = false;  // the clock ran on in the last advance
    bool decodeErrorLogged_ = false;
    float speed_ = 1.0f;
    double clock_ = 0;
    std::int64_t current_ = 0;
    std::int64_t shown_ = -1;  // the frame the texture holds
    std::uint64_t soundEpoch_ = 0;
};

void registerVideo(scene::Registry& registry);

}  // namespace sk::media
