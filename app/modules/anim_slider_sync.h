// AnimSliderSync: from the first frame in which the page's tracking controller reports the task
// card as tracked, binds the model's animation to two sliders of the page. The animation slider's
// position is the position in "Default Take" and moves on by itself (a loop whose pace the speed
// slider sets through the global time scale); the learner can drag it. Initialising appends a few
// diagnostic lines to a debug text on the page.
#pragma once

#include <string>

#include "app/modules/tracked_image_info_manager.h"
#include "platform/core/component.h"
#include "platform/core/controller.h"
#include "platform/media/animator.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

class AnimSliderSync final : public sk::Controller {
public:
    static constexpr std::string_view kName = "AnimSliderSync";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<AnimSliderSync>& c);

    sk::ui::Text* txtDebug = nullptr;
    // Both replaced at initialisation by the sliders tagged "SliderAnimation" and "SliderAnimationSpeed".
    sk::ui::Slider* mySliderAnimation = nullptr;
    sk::ui::Slider* mySliderSpeed = nullptr;
    // Set at initialisation: the objects tagged "DebugLog" and "Slider"; the sliders go beneath the latter.
    sk::Object* myParentDebug = nullptr;
    sk::Object* myParentSlider = nullptr;

    void start() override;
    void update() override;

private:
    void InitSliders();
    void appendDebug(const std::string& line);
    sk::Object& tagged(const std::string& tag) const;
    sk::ui::Slider& sliderTagged(const std::string& tag) const;
    void placeBeneathSliderParent(sk::ui::Slider& slider);

    sk::Ref<sk::media::Animator> anim;
    sk::Ref<TrackedImageInfoManager> myScript;
    bool bIsInit = false;
    // A missing "SliderAnimation" goes into the debug text once, not at every retry.
    bool sliderFailureNoted_ = false;
};

}  // namespace app
