// AnimSliderSync: waiting for the first tracked card, initialising once, then the looping slider.
#include "app/modules/anim_slider_sync.h"

#include "app/playback/slider_driven.h"
#include "platform/core/runtime.h"

namespace app {

namespace {
const std::string kDebugPrefix = "Script AnimSliderSync   ";
}

void AnimSliderSync::describe(sk::scene::ClassBuilder<AnimSliderSync>& c) {
    c.field("txtDebug", &AnimSliderSync::txtDebug)
        .field("mySliderAnimation", &AnimSliderSync::mySliderAnimation)
        .field("mySliderSpeed", &AnimSliderSync::mySliderSpeed)
        .field("myParentDebug", &AnimSliderSync::myParentDebug)
        .field("myParentSlider", &AnimSliderSync::myParentSlider);
}

void AnimSliderSync::start() {
    // The cast gives null both when no controller is found and when the one found has another
    // type, so either case ends in the warning below.
    myScript =
        dynamic_cast<TrackedImageInfoManager*>(runtime().findController("TrackedImageInfoManager", true));
    bIsInit = false;
    if (!myScript)
        runtime().log().warning(
            "AnimSliderSync on '" + object().path() +
            "': no active TrackedImageInfoManager on the page, so the animation stays unbound");
}

// Passes through three stages: no manager, where nothing happens; waiting for tracking; and bound,
// where the sliders drive the animation every frame. Once bound, bTracked is no longer read, so
// losing the card does not stop it.
void AnimSliderSync::update() {
    if (!myScript) return;
    if (!bIsInit) {
        if (!myScript->bTracked) {
            // The speed slider is optional while waiting, but it already sets the time scale if
            // the scene assigned one.
            if (mySliderSpeed != nullptr) runtime().setTimeScale(mySliderSpeed->value());
            return;
        }
        InitSliders();
        // Set only after InitSliders has returned. If that throws, the flag stays false and a
        // later update with the card tracked starts it again from the top.
        bIsInit = true;
    }
    runtime().setTimeScale(need(mySliderSpeed, "mySliderSpeed").value());
    auto& position = need(mySliderAnimation, "mySliderAnimation");
    if (!anim) throw sk::MissingReference("no Animator on its object '" + object().path() + "'");
    // The pose is taken before the slider moves on, so the advanced position shows in the next
    // update.
    holdAtSlider(*anim.get(), "Default Take", position);
    advanceSlider(position, runtime().deltaTime(), 1.0f);
}

sk::Object& AnimSliderSync::tagged(const std::string& tag) const {
    sk::Object* o = object().scene().findWithTag(tag);
    if (o == nullptr) throw sk::MissingReference("no active object carries the tag \"" + tag + "\"");
    return *o;
}

sk::ui::Slider& AnimSliderSync::sliderTagged(const std::string& tag) const {
    sk::Object& o = tagged(tag);
    auto* slider = o.get<sk::ui::Slider>();
    if (slider == nullptr)
        throw sk::MissingReference("'" + o.path() + "', tagged \"" + tag + "\", has no Slider");
    return *slider;
}

void AnimSliderSync::appendDebug(const std::string& line) {
    auto& text = need(txtDebug, "txtDebug");
    text.text = text.text + line;
}

void AnimSliderSync::placeBeneathSliderParent(sk::ui::Slider& slider) {
    slider.object().setParent(myParentSlider);
    // The parent is read back because setParent can leave it unchanged, as when the target lies
    // beneath the slider.
    if (slider.object().parent() != myParentSlider)
        runtime().log().warning("AnimSliderSync: '" + slider.object().path() + "' cannot go beneath '" +
                                myParentSlider->path() + "', which lies beneath it");
}

// The order matters: both sliders and myParentSlider must be set before the sliders are moved
// beneath it, and the animator is halted last, before the diagnostic lines.
void AnimSliderSync::InitSliders() {
    myParentDebug = &tagged("DebugLog");
    try {
        mySliderAnimation = &sliderTagged("SliderAnimation");
    } catch (const sk::MissingReference& e) {
        // A missing slider does not end the initialisation here: mySliderAnimation keeps the value
        // it had, and one assigned in the scene is used further down. The note is marked as made
        // only after the text was appended.
        if (!sliderFailureNoted_) appendDebug(kDebugPrefix + e.what() + " \n");
        sliderFailureNoted_ = true;
    }
    mySliderSpeed = &sliderTagged("SliderAnimationSpeed");
    myParentSlider = &tagged("Slider");
    placeBeneathSliderParent(need(mySliderAnimation, "mySliderAnimation"));
    placeBeneathSliderParent(*mySliderSpeed);
    anim = object().get<sk::media::Animator>();
    if (!anim) throw sk::MissingReference("no Animator on its object '" + object().path() + "'");
    // Speed zero keeps the animator from running on by itself, since the slider position decides
    // the pose.
    anim->setSpeed(0.0f);
    appendDebug(kDebugPrefix + "Animator Name: " + anim->object().name() + " \n");
    appendDebug(kDebugPrefix + "Animator Aktiv: " + (anim->isActiveAndEnabled() ? "True" : "False") + " \n");
}

}  // namespace app
