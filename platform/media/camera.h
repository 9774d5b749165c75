// Cameras: a perspective view from an object along its +z axis, drawn to the screen or into a
// render texture (targetTexture). The main camera is the first active one tagged "MainCamera".
#pragma once

#include <optional>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/media/texture.h"
#include "platform/scene/registry.h"

namespace sk {
class Scene;
}

namespace sk::media {

struct Ray {
    glm::vec3 origin;
    glm::vec3 direction;  // unit length
};

class Camera : public Component {
public:
    static constexpr std::string_view kName = "Camera";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Camera>& c) {
        c.field("fieldOfView", &Camera::fieldOfView)
            .field("nearClip", &Camera::nearClip)
            .field("farClip", &Camera::farClip)
            .field("depth", &Camera::depth)
            .field("backgroundColor", &Camera::backgroundColor)
            .field("targetTexture", &Camera::targetTexture);
    }
    std::string describe() const override;

    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClip = 0.1f;
    float farClip = 100.0f;
    int depth = 0;  // cameras draw in rising depth order
    glm::vec4 backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
    // Where it draws: nullptr is the screen; otherwise a render texture (a Texture made from a
    // .json file { "width": W, "height": H }).
    Texture* targetTexture = nullptr;

    glm::mat4 view() const;
    glm::mat4 projection(float aspect) const;
    // Screen point (pixels, origin bottom-left) of a world point; z is the depth along the view axis.
    glm::vec3 worldToScreen(const glm::vec3& world, float screenW, float screenH) const;
    glm::vec3 screenToWorld(const glm::vec3& screen, float screenW, float screenH) const;
    Ray screenPointToRay(const glm::vec2& screen, float screenW, float screenH) const;

    static Camera* main(const Scene& scene);
};

inline void registerCameras(scene::Registry& registry) { scene::registerClass<Camera>(registry); }

}  // namespace sk::media
