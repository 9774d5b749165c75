/*
 * Converts between Euler angles in degrees and quaternions, using the same y, x, z order both
 * ways.
 */
#include "platform/core/transform.h"

#include <cmath>
#include <glm/gtx/euler_angles.hpp>

namespace sk {

glm::quat axisAngle(const glm::vec3& axis, float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

glm::quat eulerToQuat(const glm::vec3& d) {
    return axisAngle({0, 1, 0}, d.y) * axisAngle({1, 0, 0}, d.x) * axisAngle({0, 0, 1}, d.z);
}

glm::vec3 quatToEuler(const glm::quat& q) {
    float y = 0, x = 0, z = 0;
    glm::extractEulerAngleYXZ(glm::mat4_cast(q), y, x, z);
    auto wrap = [](float rad) {
        float deg = std::fmod(glm::degrees(rad), 360.0f);
        if (deg < 0) deg += 360.0f;
        // Rounding noise just below zero would read as a full turn: -0.0001 wraps to 359.9999 and
        // becomes 0.
        if (deg >= 359.9995f) deg = 0.0f;
        return deg;
    };
    return {wrap(x), wrap(y), wrap(z)};
}

}  // namespace sk
