// Ablauf1: a restart button that plays the model's state "Default Take0" from its beginning.
#pragma once

#include "platform/core/controller.h"
#include "platform/media/animator.h"
#include "platform/scene/registry.h"

namespace app {

class Ablauf1 final : public sk::Controller {
public:
    static constexpr std::string_view kName = "Ablauf1";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<Ablauf1>& c);

    // The animator on the controller's own object; replaces whatever the scene set, at start.
    sk::Ref<sk::media::Animator> anim;

    void start() override;
    void onPause();
};

}  // namespace app
