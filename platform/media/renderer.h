// Renderers draw an object's mesh with a material. Switching a renderer off hides the drawing
// without deactivating the object. A drawing host asks every active, enabled renderer for its
// mesh and material and places it by the object's world transform.
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/media/mesh.h"
#include "platform/scene/registry.h"

namespace sk::media {

class Renderer : public Component {
public:
    std::string describe() const override { return "renderer"; }
    virtual const Mesh* mesh() const = 0;
    // The material drawn with: the one set on this renderer, else the renderer's own.
    const Material& material() const { return material_ != nullptr ? *material_ : ownMaterial_; }
    void setMaterial(Material* m) { material_ = m; }
    Material& ownMaterial() { return ownMaterial_; }

protected:
    Material* material_ = nullptr;
    Material ownMaterial_;
};

// A built-in solid: "cube", "sphere", "cylinder" or "plane", in one colour.
class MeshRenderer : public Renderer {
public:
    static constexpr std::string_view kName = "MeshRenderer";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<MeshRenderer>& c) {
        c.field("mesh", &MeshRenderer::meshName)
            .field("color", &MeshRenderer::color)
            .field("material", &MeshRenderer::material_);
    }
    void loaded() override;
    const Mesh* mesh() const override { return mesh_.get(); }

    std::string meshName = "cube";
    glm::vec4 color{0.8f, 0.8f, 0.8f, 1.0f};

private:
    std::shared_ptr<const Mesh> mesh_;
};

void registerRenderers(scene::Registry& registry);

}  // namespace sk::media
