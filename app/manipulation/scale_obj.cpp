/*
 * Turns a finger pinch into a change of local scale, once per update. The filtered fingers yield
 * one ratio, which multiplies the three axes. With Relative the same ratio first moves the object
 * about the pinch centre on the screen.
 */
#include "app/manipulation/scale_obj.h"

#include <algorithm>

#include "platform/core/runtime.h"
#include "platform/input/fingers.h"
#include "platform/media/camera.h"
#include "platform/ui/gui.h"

namespace app {

void scaleObj::describe(sk::scene::ClassBuilder<scaleObj>& c) {
    c.field("ignoreStartedOverGui", &scaleObj::ignoreStartedOverGui)
        .field("requiredFingerCount", &scaleObj::requiredFingerCount)
        .field("requiredSelectable", &scaleObj::requiredSelectable)
        .field("Relative", &scaleObj::Relative);
}

void scaleObj::update() {
    // An empty requiredSelectable means no condition: only a reference that resolves to an
    // unselected object stops the update.
    if (const auto* s = requiredSelectable.get(); s != nullptr && !s->isSelected) return;
    const auto fingers =
        sk::input::filterFingers(runtime().fingers().all(), ignoreStartedOverGui, requiredFingerCount);
    const float ratio = sk::input::pinchRatio(fingers);
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // ratios.
    if (!(ratio > 0.0f)) return;
    if (Relative) keepPinchCentre(ratio, sk::input::screenCenter(fingers));
    glm::vec3& scale = object().transform.localScale;
    // With scale 1.4 and ratio 1.2 the product 1.68 is cut to Max, 1.5.
    for (int i = 0; i < 3; ++i) scale[i] = std::clamp(scale[i] * ratio, Min, Max);
}

void scaleObj::keepPinchCentre(float ratio, glm::vec2 centre) {
    const sk::media::Camera* camera = sk::media::Camera::main(object().scene());
    if (camera == nullptr) throw sk::MissingReference("no main camera (an active camera tagged \"MainCamera\")");
    // Without a pinch the point stays; converting there and back would only let it drift.
    if (ratio == 1.0f) return;
    const auto w = float(runtime().gui().screenWidth()), h = float(runtime().gui().screenHeight());
    glm::vec3 screen = camera->worldToScreen(object().worldPosition(), w, h);
    // Only x and y change; z stays as worldToScreen gave it and goes back into screenToWorld. With
    // centre 400, object 500 and ratio 1.2, x becomes 520.
    screen.x = centre.x + (screen.x - centre.x) * ratio;
    screen.y = centre.y + (screen.y - centre.y) * ratio;
    const glm::vec3 world = camera->screenToWorld(screen, w, h);
    sk::Object* parent = object().parent();
    // localPosition is relative to the parent, so the world point goes through the parent's
    // inverse matrix, with w = 1 to include its translation.
    object().transform.localPosition =
        parent != nullptr ? glm::vec3(glm::inverse(parent->localToWorld()) * glm::vec4(world, 1.0f)) : world;
}

}  // namespace app
