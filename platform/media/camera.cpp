#include "platform/media/camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace sk::media {

std::string Camera::describe() const {
    return std::string("camera → ") + (targetTexture != nullptr ? targetTexture->name : std::string("screen"));
}

// Left-handed: the camera looks along its own +z, y up; the mirror on z maps that onto GL's -z view.
glm::mat4 Camera::view() const {
    const glm::mat4 world = object().localToWorld();
    glm::mat4 noScale(1.0f);
    const glm::quat r = object().worldRotation();
    noScale = glm::translate(glm::mat4(1.0f), glm::vec3(world[3])) * glm::mat4_cast(r);
    return glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(noScale);
}

glm::mat4 Camera::projection(float aspect) const {
    return glm::perspective(glm::radians(fieldOfView), aspect > 0 ? aspect : 1.0f, nearClip, farClip);
}

glm::vec3 Camera::worldToScreen(const glm::vec3& world, float w, float h) const {
    const glm::vec4 eye = view() * glm::vec4(world, 1.0f);
    const glm::vec4 clip = projection(w / h) * eye;
    if (clip.w == 0.0f) return {0, 0, 0};
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return {(ndc.x + 1) * 0.5f * w, (ndc.y + 1) * 0.5f * h, -eye.z};
}

glm::vec3 Camera::screenToWorld(const glm::vec3& screen, float w, float h) const {
    // Depth z along the view axis: find the eye-space point, then back to world.
    const float ndcX = screen.x / w * 2 - 1, ndcY = screen.y / h * 2 - 1;
    const float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
    const float aspect = w / h;
    const glm::vec4 eye(ndcX * tanHalf * aspect * screen.z, ndcY * tanHalf * screen.z, -screen.z, 1.0f);
    return glm::vec3(glm::inverse(view()) * eye);
}

Ray Camera::screenPointToRay(const glm::vec2& screen, float w, float h) const {
    const glm::vec3 a = screenToWorld({screen, nearClip}, w, h), b = screenToWorld({screen, farClip}, w, h);
    return {a, glm::normalize(b - a)};
}

Camera* Camera::main(const Scene& scene) {
    // Asked every frame: through the scene's list of cameras, not a walk over every object.
    const auto cameras = scene.componentsOf<Camera>();
    for (size_t i = 0; i < cameras.size(); ++i) {
        Camera* c = cameras[i];
        const Object& o = c->object();
        // An object's first camera speaks for it.
        if (o.tag == "MainCamera" && o.activeInHierarchy() && o.get<Camera>() == c && c->enabled()) return c;
    }
    return nullptr;
}

}  // namespace sk::media
