#include "platform/ar/pose_filter.h"

#include <cmath>
#include <numbers>

namespace sk::ar {

namespace {

double alpha(double cutoff, double dt) {
    const double tau = 1.0 / (2.0 * std::numbers::pi * cutoff);
    return 1.0 / (1.0 + tau / dt);
}

// Tuned on poses in metres and unit quaternions at 30 pictures a second: a still card's
// millimetre jitter is damped, and from a few centimetres a second on the filter lets go.
constexpr OneEuroSettings kPosition{1.0, 60.0, 1.0};
constexpr OneEuroSettings kRotation{1.0, 8.0, 1.0};
// A pose that moves further than this between two pictures is a new find, not a motion.
constexpr float kJumpMetres = 0.08f;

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
    const bool jump = primed_ && glm::length(pose.position - last_.position) > kJumpMetres;
    if (!primed_ || jump) {
        for (auto& f : position_) f.reset();
        for (auto& f : rotation_) f.reset();
    } else if (glm::dot(q, last_.rotation) < 0) {
        q = -q;  // the same turn: keep the components continuous
    }
    const double dt = primed_ && !jump ? time - time_ : 0.0;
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
    last_ = {pose.position, q};
    return out;
}

}  // namespace sk::ar
