// A canvas label of the learning pages that shows its German or English text, read from
// "Sprache" by the three-way check when its object first becomes active (so a panel shown later
// also comes up in the chosen language). The quiz's own 3D texts are German only and do not use it.
#pragma once

#include <string>

#include "platform/core/controller.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

class LanguageText final : public sk::Controller {
public:
    static constexpr std::string_view kName = "LanguageText";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<LanguageText>& c);

    sk::ui::Text* label = nullptr;
    std::string german;
    std::string english;

    void awake() override;
};

}  // namespace app
