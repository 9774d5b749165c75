// Speed-slider presets: give a speed slider its maximum and a start value (half the maximum), at
// the controller's start and whenever SliderMaxSet is called.
#pragma once

#include <string_view>

#include "app/playback/class_name.h"
#include "platform/core/controller.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

template <ClassName Name, float Maximum, float Value>
class SpeedSliderPreset final : public sk::Controller {
public:
    static constexpr std::string_view kName = Name.view();
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<SpeedSliderPreset>& c) {
        c.field("slider1", &SpeedSliderPreset::slider1).operation("SliderMaxSet", &SpeedSliderPreset::SliderMaxSet);
    }

    sk::ui::Slider* slider1 = nullptr;

    void start() override { SliderMaxSet(); }
    void SliderMaxSet() {
        auto& slider = need(slider1, "slider1");
        slider.setMaxValue(Maximum);
        slider.setValue(Value);
    }
};

using SliderMaxValueSet = SpeedSliderPreset<"SliderMaxValueSet", 0.5f, 0.25f>;
using SliderMaxValueSet1 = SpeedSliderPreset<"SliderMaxValueSet1", 0.25f, 0.125f>;
using SliderMaxValueSet2 = SpeedSliderPreset<"SliderMaxValueSet2", 0.125f, 0.0625f>;

}  // namespace app
