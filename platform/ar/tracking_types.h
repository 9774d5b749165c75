// The plain types of image tracking, shared by the runtime and the card tracker module.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace sk::ar {

enum class TrackingState { None = 0, Limited = 1, Tracking = 2 };

// A card's centre and orientation in the camera's space (metres, left-handed, y up, z forward):
// the card's own y axis stands out of its printed face, its z axis points to the card's top edge.
struct CardPose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace sk::ar
