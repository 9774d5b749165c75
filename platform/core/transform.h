// Local transform of a scene object and the conversions the API speaks in: left-handed, y up,
// z forward, angles in degrees. A positive y angle turns +z towards +x.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace sk {

struct Transform {
    glm::vec3 localPosition{0.0f};
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale{1.0f};
};

// Euler angles in degrees applied z, then x, then y (about fixed axes).
glm::quat eulerToQuat(const glm::vec3& degrees);
// The inverse, each angle in [0, 360).
glm::vec3 quatToEuler(const glm::quat& q);
glm::quat axisAngle(const glm::vec3& axis, float degrees);

}  // namespace sk
