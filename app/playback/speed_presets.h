// Speed-slider presets: give a speed slider its maximum and a start value (half the maximum), at
// the controller's start and whenever SliderMaxSet is called.
#pragma once

#include <string_view>

#include "app/playback/class_name.h"
#include "platform/core/controller.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

// Maximum and value in sixteenths: not every compiler takes a float as a template argument.
template <ClassName Name, int MaximumSixteenths, int ValueSixteenths>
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
        slider.setMaxValue(float(MaximumSixteenths) / 16.0f);
        slider.setValue(float(ValueSixteenths) / 16.0f);
    }
};

using SliderMaxValueSet = SpeedSliderPreset<"SliderMaxValueSet", 8, 4>;    // 0.5, 0.25
using SliderMaxValueSet1 = SpeedSliderPreset<"SliderMaxValueSet1", 4, 2>;  // 0.25, 0.125
using SliderMaxValueSet2 = SpeedSliderPreset<"SliderMaxValueSet2", 2, 1>;  // 0.125, 0.0625

}  // namespace app
