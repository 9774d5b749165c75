// The pointer (mouse or first finger) as the host last reported it: screen position in pixels
// (origin bottom-left, y up), whether it is held, and the named axes "Mouse X" / "Mouse Y"
// (movement this frame, in axis units: pixels of page movement × `sensitivity`).
#pragma once

#include <glm/glm.hpp>
#include <string_view>

namespace sk::input {

// Axis units per pixel of pointer movement unless a host sets another: 10 pixels make one unit.
inline constexpr float kDefaultAxisSensitivity = 0.1f;

struct Pointer {
    glm::vec2 position{0.0f};
    bool held = false;
    glm::vec2 axes{0.0f};
    float sensitivity = kDefaultAxisSensitivity;

    float axis(std::string_view name) const {
        if (name == "Mouse X") return axes.x;
        if (name == "Mouse Y") return axes.y;
        return 0.0f;
    }
};

}  // namespace sk::input
