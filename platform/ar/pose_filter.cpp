#include "platform/ar/pose_filter.h"

#include <algorithm>
#include <cmath>

#include <glm/gtx/quaternion.hpp>
#include <numbers>

namespace sk::ar {

namespace {

double alpha(double cutoff, double dt) {
    const double tau = 1.0 / (2.0 * std::numbers::pi * cutoff);
    return 1.0 / (1.0 + tau / dt);
}

// Tuned on poses in metres and unit quaternions at 30 to 60 pictures a second: a still card's
// jitter is damped, and from a few centimetres a second on the filter lets go.
constexpr OneEuroSettings kPosition{1.0, 60.0, 1.0};
constexpr OneEuroSettings kRotation{1.0, 8.0, 1.0};
// Beyond these the card has moved, not jittered, and the pose is taken as it is: the speed
// estimate needs a few pictures to catch up with a card that starts moving, and the model must
// not trail behind it meanwhile. Sideways as seen from the camera (radians: about 1 px at a
// 60-degree view over 480 rows), in depth (a share of the distance) and in turn (radians).
constexpr float kSnapSideways = 0.0025f;
constexpr float kSnapDepth = 0.03f;
constexpr float kSnapTurn = 0.03f;

}  // namespace

double OneEuro::filter(double value, double dt) {
    if (!primed_ || dt <= 0) {
        if (!primed_) speed_ = 0;
        primed_ = true;
        value_ = value;
        return value_;
    }
    const double rawSpeed = (value - value_) / dt;
    speed_ += alpha(s_.derivativeCutoff, dt) * (rawSpeed - speed_);
    const double cutoff = s_.minCutoff + s_.beta * std::abs(speed_);
    value_ += alpha(cutoff, dt) * (value - value_);
    return value_;
}

PoseFilter::PoseFilter() {
    for (auto& f : position_) f = OneEuro(kPosition);
    for (auto& f : rotation_) f = OneEuro(kRotation);
}

CardPose PoseFilter::filter(const CardPose& pose, double time) {
    glm::quat q = pose.rotation;
    if (primed_ && glm::dot(q, smoothed_.rotation) < 0) q = -q;  // the same turn: keep the components continuous
    // Each part snaps on its own: a card slid sideways keeps its depth and turn smoothed.
    bool sideways = !primed_, depth = !primed_, turn = !primed_;
    if (primed_) {
        const glm::vec3 d = pose.position - smoothed_.position;
        const float z = std::max(0.01f, std::abs(pose.position.z));
        sideways = glm::length(glm::vec2(d.x, d.y)) / z > kSnapSideways;
        depth = std::abs(d.z) / z > kSnapDepth;
        turn = glm::angle(glm::normalize(glm::inverse(smoothed_.rotation) * q)) > kSnapTurn;
    }
    const double dt = primed_ ? time - time_ : 0.0;
    if (sideways) position_[0].reset(), position_[1].reset();
    if (depth) position_[2].reset();
    if (turn)
        for (auto& f : rotation_) f.reset();
    primed_ = true;
    time_ = time;
    CardPose out;
    for (int i = 0; i < 3; ++i) out.position[i] = float(position_[i].filter(pose.position[i], dt));
    glm::quat r;
    r.w = float(rotation_[0].filter(q.w, dt));
    r.x = float(rotation_[1].filter(q.x, dt));
    r.y = float(rotation_[2].filter(q.y, dt));
    r.z = float(rotation_[3].filter(q.z, dt));
    out.rotation = glm::length(r) > 1e-6f ? glm::normalize(r) : q;
    smoothed_ = out;
    return out;
}

}  // namespace sk::ar
