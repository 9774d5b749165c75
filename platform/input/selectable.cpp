/*
 * Turns a tap, or the start of a pinch, into a selection of at most one object in the scene. A
 * pinch is resolved by ray cast at once and then takes the path of a tap, which is posted to the
 * runtime and applied there.
 */
#include "platform/input/selectable.h"

#include "platform/core/object.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/input/dispatch.h"

namespace sk::input {

SelectableObject* selectableObjectAt(Object* object) {
    // A disabled selectable is passed over and the search goes on above it.
    for (Object* o = object; o != nullptr; o = o->parent())
        if (auto* s = o->get<SelectableObject>(); s != nullptr && s->isActiveAndEnabled()) return s;
    return nullptr;
}

void applyTap(Scene& scene, Object* hit) {
    SelectableObject* chosen = selectableObjectAt(hit);
    scene.visit([chosen](Object& o) {
        if (auto* s = o.get<SelectableObject>()) s->isSelected = s == chosen;
    });
}

void tapSelect(Runtime& runtime, Object* hit) {
    std::weak_ptr<void> life;
    // The raw pointer may dangle when the posted event runs, so this token is tested before the
    // pointer is used.
    if (hit != nullptr && !hit->components().empty()) life = hit->components()[0]->lifeToken();
    const bool aimed = hit != nullptr;
    runtime.post([&runtime, hit, aimed, life] {
        if (runtime.scene() == nullptr) return;
        // An object gone with its scene counts as a tap on nothing.
        applyTap(*runtime.scene(), aimed && !life.expired() ? hit : nullptr);
    });
}

void pinchSelect(Runtime& runtime, glm::vec2 screen, glm::vec2 screenSize) {
    if (runtime.scene() == nullptr) return;
    auto hit = raycastScreen(*runtime.scene(), screen, screenSize);
    if (!hit || selectableObjectAt(hit->object) == nullptr) return;
    tapSelect(runtime, hit->object);
}

}  // namespace sk::input
