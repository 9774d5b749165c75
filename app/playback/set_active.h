// setActive: a button that hides its own object at the first press and shows it at the next.
#pragma once

#include "platform/core/controller.h"
#include "platform/scene/registry.h"

namespace app {

class setActive final : public sk::Controller {
public:
    static constexpr std::string_view kName = "setActive";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<setActive>& c);

    // The visibility that the next press gives the object.
    bool active = false;
    // Set by scenes but not used: the toggle acts on the controller's own object.
    sk::Object* objekt = nullptr;

    void start() override { active = false; }
    void onActive();
};

}  // namespace app
