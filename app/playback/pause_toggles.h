// Pause toggles. ButtonPause and PlayAblauf stop and resume everything on scaled time through the
// global time scale; ButtonPause1 … ButtonPause4 pause by setting a speed slider to 0 and locking
// it, and resume by setting it to the member's fixed value and unlocking it.
#pragma once

#include <string_view>

#include "app/playback/class_name.h"
#include "platform/core/controller.h"
#include "platform/core/runtime.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

template <ClassName Name>
class TimeScalePause final : public sk::Controller {
public:
    static constexpr std::string_view kName = Name.view();
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<TimeScalePause>& c) {
        c.field("pause", &TimeScalePause::pause).operation("onPause", &TimeScalePause::onPause);
    }

    bool pause = false;

    void start() override { pause = false; }
    void onPause() {
        pause = !pause;
        runtime().setTimeScale(pause ? 0.0 : 1.0);
    }
};

using ButtonPause = TimeScalePause<"ButtonPause">;
using PlayAblauf = TimeScalePause<"PlayAblauf">;

// The slider gets kResumeValue back (in sixteenths, since not every compiler takes a float as a
// template argument); the value it had before the pause is not kept.
template <ClassName Name, int ResumeSixteenths>
class SpeedSliderPause final : public sk::Controller {
public:
    static constexpr std::string_view kName = Name.view();
    static constexpr float kResumeValue = float(ResumeSixteenths) / 16.0f;
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<SpeedSliderPause>& c) {
        c.field("slider1", &SpeedSliderPause::slider1)
            .field("pause", &SpeedSliderPause::pause)
            .operation("onPause", &SpeedSliderPause::onPause);
    }

    sk::ui::Slider* slider1 = nullptr;
    bool pause = false;

    void start() override { pause = false; }
    void onPause() {
        pause = !pause;
        auto& slider = need(slider1, "slider1");
        slider.setValue(pause ? 0.0f : kResumeValue);
        slider.interactable = !pause;
    }
};

using ButtonPause1 = SpeedSliderPause<"ButtonPause1", 8>;  // 0.5
using ButtonPause2 = SpeedSliderPause<"ButtonPause2", 4>;  // 0.25
using ButtonPause3 = SpeedSliderPause<"ButtonPause3", 2>;  // 0.125
using ButtonPause4 = SpeedSliderPause<"ButtonPause4", 1>;  // 0.0625

}  // namespace app
