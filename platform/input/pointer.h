// The pointer (mouse or first finger) as the host last reported it: screen position in pixels
// (origin bottom-left, y up), whether it is held, and the named axes "Mouse X" / "Mouse Y"
// (movement this frame, in axis units).
#pragma once

#include <glm/glm.hpp>
#include <string_view>

namespace sk::input {

struct Pointer {
    glm::vec2 position{0.0f};
    bool held = false;
    glm::vec2 axes{0.0f};

    float axis(std::string_view name) const {
        if (name == "Mouse X") return axes.x;
        if (name == "Mouse Y") return axes.y;
        return 0.0f;
    }
};

}  // namespace sk::input
