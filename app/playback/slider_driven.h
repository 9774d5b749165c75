// Slider-driven animations: the animator's own playback is stopped (speed 0) and every frame the
// model is placed at the point of its state that an animation slider shows. Slider2DAnimation
// only follows the slider; animicontroll5 and AnimControlGut also move it on by themselves, so the
// animation loops; Slider2DAnimation and animicontroll5 copy a speed slider into the time scale.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/controller.h"
#include "platform/media/animator.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

// How far an auto-advanced slider moves per second of scaled time, and where it wraps back to.
inline constexpr float kSliderAdvanceRate = 0.2f;
inline constexpr float kSliderWrapValue = 0.2f;

// Moves the slider on by the frame's scaled time × 0.2 (the slider clamps it); when the result is
// exactly `wrapAt` it goes back to 0.2. The comparison is exact on purpose: a slider whose
// maximum is not `wrapAt` stops at its maximum instead of looping.
void advanceSlider(sk::ui::Slider& slider, double deltaTime, float wrapAt);

// Plays `state` on layer -1 at the slider's normalised value.
inline void holdAtSlider(sk::media::Animator& anim, const std::string& state, const sk::ui::Slider& slider) {
    anim.play(state, -1, slider.normalizedValue());
}

class SliderDrivenAnimation : public sk::Controller {
protected:
    // Takes the animator on the controller's own object and sets its own speed to 0.
    void lookUpAnimator();
    // The looked-up animator; throws when the object has none (or it is gone).
    sk::media::Animator& animator() const;

    sk::Ref<sk::media::Animator> anim;
};

class Slider2DAnimation final : public SliderDrivenAnimation {
public:
    static constexpr std::string_view kName = "Slider2DAnimation";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<Slider2DAnimation>& c);

    sk::ui::Slider* mySliderAnimation = nullptr;
    sk::ui::Slider* mySliderSpeed = nullptr;

    // A model shown again on the page is held at speed 0 again.
    void awake() override { InitAnimator(); }
    void onEnable() override { InitAnimator(); }
    void start() override { InitAnimator(); }
    void update() override;
    void InitAnimator() { lookUpAnimator(); }
};

class animicontroll5 final : public SliderDrivenAnimation {
public:
    static constexpr std::string_view kName = "animicontroll5";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<animicontroll5>& c);

    sk::ui::Slider* mySliderAnimation = nullptr;
    sk::ui::Slider* mySliderSpeed = nullptr;

    void start() override { lookUpAnimator(); }
    void update() override;

private:
    float maxslidervalue = 2.0f;
};

class AnimControlGut final : public SliderDrivenAnimation {
public:
    static constexpr std::string_view kName = "AnimControlGut";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<AnimControlGut>& c);

    sk::ui::Slider* slider = nullptr;

    void start() override { lookUpAnimator(); }
    void update() override;

private:
    float maxslidervalue = 2.0f;
};

}  // namespace app
