// The video controllers' start steps and frame steps.
#include "app/playback/video_controls.h"

#include <cmath>

namespace app {

std::int64_t truncateFrame(float frame) {
    // Must come before the clamp: fmin and fmax ignore a NaN operand, so NaN would turn into kFar
    // instead of 0.
    if (std::isnan(frame)) return 0;
    constexpr float kFar = 4.0e18f;  // inside int64, far past any frame count
    // Clamped before the cast, since converting a float outside the int64 range is undefined. 12.9
    // gives 12 and -0.5 gives 0.
    return std::int64_t(std::trunc(std::fmax(-kFar, std::fmin(kFar, frame))));
}

sk::media::VideoPlayer& VideoBarController::player() const {
    if (!vPlayer) throw sk::MissingReference("no VideoPlayer on its object '" + object().path() + "'");
    return *vPlayer.get();
}

void VideoBarController::startPlayer(const float* speed) {
    vPlayer = object().get<sk::media::VideoPlayer>();
    // playslider passes its field; videoControl passes null and leaves the player's speed as it
    // is.
    if (speed != nullptr) player().setPlaybackSpeed(*speed);
    player().prepare();
    // The count as a 32-bit signed number, as the bar keeps it.
    vidFrameLength = static_cast<int>(static_cast<std::int32_t>(player().frameCount()));
    // With the maximum in frames the bar's value is itself a frame number, which jumpToBar uses
    // unscaled.
    need(progressBar, "progressBar").setMaxValue(float(vidFrameLength));
}

void playslider::describe(sk::scene::ClassBuilder<playslider>& c) {
    c.field("playbackSpeed", &playslider::playbackSpeed)
        .field("progressBar", &playslider::progressBar)
        .field("vidFrameLength", &playslider::vidFrameLength)
        .operation("Play", &playslider::Play)
        .operation("Pause", &playslider::Pause)
        .operation("Stop", &playslider::Stop)
        .operation("SetFrameBySlider", &playslider::SetFrameBySlider)
        .operation("JumpToFrame", &playslider::JumpToFrame);
}

void playslider::update() {
    // The flag is cleared after the one automatic start, so a later Pause or Stop is not undone by
    // the next frame's update.
    if (shouldStartPlaying && player().isPrepared()) {
        player().play();
        shouldStartPlaying = false;
    }
}

void videoControl::describe(sk::scene::ClassBuilder<videoControl>& c) {
    c.field("progressBar", &videoControl::progressBar)
        .field("vidFrameLength", &videoControl::vidFrameLength)
        .operation("SetFrameBySlider", &videoControl::SetFrameBySlider)
        .operation("JumpToFrame", &videoControl::JumpToFrame);
}

void VideoSliderSync::describe(sk::scene::ClassBuilder<VideoSliderSync>& c) {
    c.field("videoPlayer", &VideoSliderSync::videoPlayer)
        .field("sliderAnimation", &VideoSliderSync::sliderAnimation)
        .field("sliderSpeed", &VideoSliderSync::sliderSpeed);
}

void VideoSliderSync::update() {
    auto& player = need(videoPlayer, "videoPlayer");
    player.setPlaybackSpeed(need(sliderSpeed, "sliderSpeed").value());
    // In single precision, like the slider value itself.
    const float position = need(sliderAnimation, "sliderAnimation").value() * float(player.frameCount());
    // Rounds to the nearest frame, halves away from zero, where truncateFrame drops the fraction:
    // 0.5 × 301 = 150.5 gives 151.
    player.setFrame(std::llround(position));
}

}  // namespace app
