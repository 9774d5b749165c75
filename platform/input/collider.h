// Colliders make an object touchable: pointer events and ray hits reach only objects whose
// collider is on.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/scene/registry.h"

namespace sk::input {

class Collider : public Component {
public:
    std::string describe() const override { return "collider"; }
};

// An axis-aligned box in the object's own space.
class BoxCollider : public Collider {
public:
    static constexpr std::string_view kName = "BoxCollider";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<BoxCollider>& c) {
        c.field("center", &BoxCollider::center).field("size", &BoxCollider::size);
    }

    glm::vec3 center{0.0f};
    glm::vec3 size{1.0f};
};

inline void registerColliders(scene::Registry& registry) { scene::registerClass<BoxCollider>(registry); }

}  // namespace sk::input
