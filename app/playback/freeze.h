// Freeze: a toggle that holds the animations of one model in their current pose and lets them go
// on again, without touching the global time scale (sliders, sound and other models keep going).
#pragma once

#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/controller.h"
#include "platform/media/animator.h"
#include "platform/scene/registry.h"

namespace app {

class Freeze final : public sk::Controller {
public:
    static constexpr std::string_view kName = "Freeze";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<Freeze>& c);

    bool pause = false;
    // The model whose animators (on it and beneath it) are held.
    sk::Object* model = nullptr;

    void start() override { pause = false; }
    void onPause();

private:
    // Each held animator with the speed it had, given back on release.
    std::vector<std::pair<sk::Ref<sk::media::Animator>, float>> held_;
};

}  // namespace app
