// Renderers draw an object: a simple solid or a model, in one colour. Switching a renderer off
// hides the object's drawing without deactivating the object.
#pragma once

#include <string>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/scene/registry.h"

namespace sk::media {

class Renderer : public Component {
public:
    std::string describe() const override { return std::string("renderer ") + (enabled() ? "on" : "off"); }
};

// A built-in solid: "cube", "sphere", "cylinder" or "plane".
class MeshRenderer : public Renderer {
public:
    static constexpr std::string_view kName = "MeshRenderer";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<MeshRenderer>& c) {
        c.field("mesh", &MeshRenderer::mesh).field("color", &MeshRenderer::color);
    }

    std::string mesh = "cube";
    glm::vec4 color{0.8f, 0.8f, 0.8f, 1.0f};
};

inline void registerRenderers(scene::Registry& registry) { scene::registerClass<MeshRenderer>(registry); }

}  // namespace sk::media
