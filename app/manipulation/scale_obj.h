// Scales its object with a pinch of the fingers on the screen, every frame, and keeps each axis of
// its local scale within [Min, Max] even when nothing pinches. With Relative the object also moves
// so that the pinch centre stays over the same point of it.
#pragma once

#include "platform/core/controller.h"
#include "platform/input/selectable.h"
#include "platform/scene/registry.h"
#include "platform/scene/soft_ref.h"

namespace app {

class scaleObj : public sk::Controller {
public:
    static constexpr std::string_view kName = "scaleObj";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<scaleObj>& c);

    bool ignoreStartedOverGui = false;
    int requiredFingerCount = 0;
    sk::scene::SoftRef<sk::input::SelectableObject> requiredSelectable;
    bool Relative = false;

    void update() override;

private:
    void keepPinchCentre(float ratio, glm::vec2 centre);

    float Max = 1.5f;
    float Min = 1.0f;
};

}  // namespace app
