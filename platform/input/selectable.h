// Selectable objects of the gesture library: a tap on the object (or on a part beneath it)
// selects it, a tap anywhere else deselects it. Pinch scaling can be limited to a selected object.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/scene/registry.h"

namespace sk {
class Object;
class Runtime;
class Scene;
}  // namespace sk

namespace sk::input {

class SelectableObject : public Component {
public:
    static constexpr std::string_view kName = "SelectableObject";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<SelectableObject>& c) { c.field("isSelected", &SelectableObject::isSelected); }
    std::string describe() const override { return isSelected ? "selectable (selected)" : "selectable"; }

    bool isSelected = false;
};

// The selectable at the object or above it, so a tap on a model's part reaches the model.
SelectableObject* selectableObjectAt(Object* object);

// A tap that hit `hit` (nullptr: nothing selectable was hit): selects the selectable there and
// deselects every other one of the scene. Handed to the next frame like every pointer event.
void tapSelect(Runtime& runtime, Object* hit);
// The same at once (used by that event).
void applyTap(Scene& scene, Object* hit);
// A pinch beginning with its centre at `screen`: the selectable under the centre becomes the
// selected one, so the pinch acts on the model beneath the fingers (or the mouse pointer of a
// Ctrl + wheel). Over nothing selectable the selection stays as it is. Handed on like a tap.
void pinchSelect(Runtime& runtime, glm::vec2 screen, glm::vec2 screenSize);

inline void registerSelectables(scene::Registry& registry) { scene::registerClass<SelectableObject>(registry); }

}  // namespace sk::input
