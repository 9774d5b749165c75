// An area of the screen that what lies beneath an object is drawn inside: where its meshes,
// seen from the camera, would reach beyond `area`, the window draws them smaller about the
// object's position until they fit. Only the picture is bounded: transforms, colliders and what
// scripts read keep their values, so a model grown by buttons or a pinch stays in its place on
// the page instead of running behind the controls or into its neighbour.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/scene/registry.h"

namespace sk::media {

class ViewBounds : public Component {
public:
    static constexpr std::string_view kName = "ViewBounds";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<ViewBounds>& c) { c.field("area", &ViewBounds::area); }

    // Left, bottom, right, top, as fractions of the screen (origin bottom-left).
    glm::vec4 area{0.0f, 0.0f, 1.0f, 1.0f};
};

inline void registerViewBounds(scene::Registry& registry) { scene::registerClass<ViewBounds>(registry); }

}  // namespace sk::media
