// The video controllers. playslider prepares the video player on its own object, sizes a
// progress bar (counted in video frames) to the frame count read right after the request,
// starts the video once it is prepared and offers play, pause, stop and jumps; videoControl does
// the same without speed, buttons and automatic start; VideoSliderSync holds a player every frame
// at the fraction of the video an animation slider shows, at the speed a speed slider shows.
#pragma once

#include <cstdint>

#include "platform/core/controller.h"
#include "platform/media/video_player.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

// A frame number from a float, its fraction dropped; NaN is 0 and huge values stop far beyond
// any video's end instead of overflowing.
std::int64_t truncateFrame(float frame);

// What playslider and videoControl share: the player on the own object and the progress bar.
class VideoBarController : public sk::Controller {
public:
    sk::ui::Slider* progressBar = nullptr;
    int vidFrameLength = 0;

protected:
    // SetFrameBySlider and JumpToFrame of both.
    void jumpToBar() { jumpTo(need(progressBar, "progressBar").value()); }
    void jumpTo(float frame) { player().setFrame(truncateFrame(frame)); }
    sk::media::VideoPlayer& player() const;
    // Start steps 1 and 3 to 5; `speed` (step 2) is given to the player when set.
    void startPlayer(const float* speed);

    sk::Ref<sk::media::VideoPlayer> vPlayer;
    bool shouldStartPlaying = true;
};

class playslider final : public VideoBarController {
public:
    static constexpr std::string_view kName = "playslider";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<playslider>& c);

    float playbackSpeed = 1.0f;

    void start() override { startPlayer(&playbackSpeed); }
    void update() override;
    void Play() { player().play(); }
    void Pause() { player().pause(); }
    void Stop() { player().stop(); }
    void SetFrameBySlider() { jumpToBar(); }
    void JumpToFrame(float frame) { jumpTo(frame); }
};

class videoControl final : public VideoBarController {
public:
    static constexpr std::string_view kName = "videoControl";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<videoControl>& c);

    void start() override { startPlayer(nullptr); }
    void SetFrameBySlider() { jumpToBar(); }
    void JumpToFrame(float frame) { jumpTo(frame); }
    // Looks at the automatic start like playslider but never starts the video itself.
    void update() override {
        if (shouldStartPlaying) (void)player().isPrepared();
    }
};

class VideoSliderSync final : public sk::Controller {
public:
    static constexpr std::string_view kName = "VideoSliderSync";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<VideoSliderSync>& c);

    sk::media::VideoPlayer* videoPlayer = nullptr;
    sk::ui::Slider* sliderAnimation = nullptr;
    sk::ui::Slider* sliderSpeed = nullptr;

    void update() override;
};

}  // namespace app
