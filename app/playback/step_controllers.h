// The click-stepped animations: each press of `myButton` plays the next named state of the
// model's animator from its beginning and hands the sound on from the previous step to the new
// one; the last press plays the closing state and starts the cycle over. Fourteen members share
// this one implementation; their sound fields, cycle length and state names are rows of data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/playback/class_name.h"
#include "platform/core/controller.h"
#include "platform/media/animator.h"
#include "platform/media/audio_source.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

class StepController;

// One member of the family: its sound fields in step order (the k-th starts at click k), the step
// states of clicks 1 to N-1 and the closing state of click N.
struct StepCycle {
    struct Sound {
        const char* field;
        sk::media::AudioSource* StepController::*member;
    };
    std::string_view name;
    std::vector<Sound> sounds;
    std::vector<std::string> steps;
    std::string closing;

    int length() const { return int(steps.size()) + 1; }
};

// The row of a member by class name; throws std::out_of_range for a name without one.
const StepCycle& stepCycle(std::string_view className);

class StepController : public sk::Controller {
public:
    // Every sound field a member may declare; each member declares only those of its row.
    sk::media::AudioSource* sound = nullptr;
    sk::media::AudioSource* sound1 = nullptr;
    sk::media::AudioSource* sound2 = nullptr;
    sk::media::AudioSource* sound3 = nullptr;
    sk::media::AudioSource* sound4 = nullptr;
    sk::media::AudioSource* sound5 = nullptr;
    sk::Ref<sk::media::Animator> anim;
    sk::ui::Button* myButton = nullptr;

    void start() override;

protected:
    explicit StepController(const StepCycle& cycle) : cycle_(cycle) {}

    template <class T>
    static void describeCycle(sk::scene::ClassBuilder<T>& c, const StepCycle& cycle) {
        for (const auto& s : cycle.sounds) c.field(s.field, s.member);
        c.field("anim", &StepController::anim).field("myButton", &StepController::myButton);
    }

private:
    void TaskOnClick();
    sk::media::AudioSource& soundAt(int step) const;  // 1-based, as the clicks count

    const StepCycle& cycle_;
    std::int32_t count = 0;
};

template <ClassName Name>
class StepMember final : public StepController {
public:
    static constexpr std::string_view kName = Name.view();
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<StepMember>& c) { describeCycle(c, stepCycle(kName)); }

    StepMember() : StepController(stepCycle(kName)) {}
};

using ButtonCount = StepMember<"ButtonCount">;
using ButtonCount53601 = StepMember<"ButtonCount53601">;
using ButtonCount53602 = StepMember<"ButtonCount53602">;
using ButtonCount53603 = StepMember<"ButtonCount53603">;
using ButtonCount53605 = StepMember<"ButtonCount53605">;
using ButtonCountBaugruppen = StepMember<"ButtonCountBaugruppen">;
using ButtonCountGehaeuse = StepMember<"ButtonCountGehaeuse">;
using ButtonCountGehaeuseRillenkugellager = StepMember<"ButtonCountGehaeuseRillenkugellager">;
using ButtonCountHandrad = StepMember<"ButtonCountHandrad">;
using ButtonCountRadtraeger = StepMember<"ButtonCountRadtraeger">;
using ButtonCountSgSchneckenradHohlwelle = StepMember<"ButtonCountSgSchneckenradHohlwelle">;
using ButtonCountSgSchneckenwelle = StepMember<"ButtonCountSgSchneckenwelle">;
using ButtonCountWellendichtring = StepMember<"ButtonCountWellendichtring">;
using ButtonCountWellendichtringSg = StepMember<"ButtonCountWellendichtringSg">;

void registerStepControllers(sk::scene::Registry& registry);

}  // namespace app
