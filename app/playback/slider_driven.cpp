// The slider-driven animations and the auto-advance they share with the tracked slider sync.
#include "app/playback/slider_driven.h"

#include "platform/core/runtime.h"

namespace app {

// The next value depends on the slider's own limits as well as the sum, so it is read back after
// setting rather than computed here.
void advanceSlider(sk::ui::Slider& slider, double deltaTime, float wrapAt) {
    slider.setValue(slider.value() + float(deltaTime) * kSliderAdvanceRate);
    // The wrap leans on the slider's clamping: with a maximum of 2.0, a value of 1.998 plus 0.02 s
    // × 0.2 = 0.004 would pass the end, is held at 2.0, equals wrapAt and becomes 0.2.
    if (slider.value() == wrapAt) slider.setValue(kSliderWrapValue);
}

sk::media::Animator& SliderDrivenAnimation::animator() const {
    if (!anim) throw sk::MissingReference("no Animator on its object '" + object().path() + "'");
    return *anim.get();
}

void SliderDrivenAnimation::lookUpAnimator() {
    anim = object().get<sk::media::Animator>();
    // Going through animator() makes a missing component throw here, at the lookup, instead of at
    // the first frame's hold.
    animator().setSpeed(0.0f);
}

void Slider2DAnimation::describe(sk::scene::ClassBuilder<Slider2DAnimation>& c) {
    c.field("mySliderAnimation", &Slider2DAnimation::mySliderAnimation)
        .field("mySliderSpeed", &Slider2DAnimation::mySliderSpeed)
        .operation("InitAnimator", &Slider2DAnimation::InitAnimator);
}

void Slider2DAnimation::update() {
    runtime().setTimeScale(need(mySliderSpeed, "mySliderSpeed").value());
    auto& position = need(mySliderAnimation, "mySliderAnimation");
    holdAtSlider(animator(), "Default Take", position);
}

void animicontroll5::describe(sk::scene::ClassBuilder<animicontroll5>& c) {
    c.field("mySliderAnimation", &animicontroll5::mySliderAnimation).field("mySliderSpeed", &animicontroll5::mySliderSpeed);
}

void animicontroll5::update() {
    // Delta time is scaled, so this slider also sets the pace of advanceSlider below: at 0 the
    // position stands still.
    runtime().setTimeScale(need(mySliderSpeed, "mySliderSpeed").value());
    auto& position = need(mySliderAnimation, "mySliderAnimation");
    holdAtSlider(animator(), "Default Take", position);
    // Runs after the hold, so the model shows the value the slider had on entry and the moved
    // value appears with the next update.
    advanceSlider(position, runtime().deltaTime(), maxslidervalue);
}

void AnimControlGut::describe(sk::scene::ClassBuilder<AnimControlGut>& c) {
    c.field("slider", &AnimControlGut::slider);
}

void AnimControlGut::update() {
    auto& position = need(slider, "slider");
    holdAtSlider(animator(), "Default take", position);
    advanceSlider(position, runtime().deltaTime(), maxslidervalue);
}

}  // namespace app
