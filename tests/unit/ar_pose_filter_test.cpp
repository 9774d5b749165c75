// Pose smoothing: a card held still stops shaking, a moving card is followed without lagging
// behind, and a card found again elsewhere jumps there at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <glm/gtx/quaternion.hpp>

#include "platform/ar/pose_filter.h"

namespace sk::ar {
namespace {

constexpr double kDt = 1.0 / 30.0;

TEST(ar_PoseFilter, StillCardStopsShakingMovingCardIsFollowed) {
    std::mt19937 random(3);
    // A tracker's jitter on a card 30 cm away (its corners are off by 0.7 px in the median): a
    // third of a pixel sideways, half a percent in depth, half a degree in turn.
    std::normal_distribution<float> sideways(0.0f, 0.00025f), depth(0.0f, 0.0015f), turn(0.0f, 0.004f);
    PoseFilter filter;
    const glm::vec3 still(0.02f, -0.01f, 0.3f);
    double raw = 0, smooth = 0, rawTurn = 0, smoothTurn = 0;
    glm::vec3 lastRaw = still, lastSmooth = still;
    glm::quat lastQ(1, 0, 0, 0), lastSmoothQ(1, 0, 0, 0);
    for (int i = 0; i < 90; ++i) {
        CardPose p;
        p.position = still + glm::vec3(sideways(random), sideways(random), depth(random));
        p.rotation = glm::normalize(glm::quat(1, turn(random), turn(random), turn(random)));
        const CardPose out = filter.filter(p, i * kDt);
        if (i >= 30) {  // once settled: how much it moves from picture to picture
            raw += glm::length(p.position - lastRaw);
            smooth += glm::length(out.position - lastSmooth);
            rawTurn += glm::angle(glm::inverse(lastQ) * p.rotation);
            smoothTurn += glm::angle(glm::inverse(lastSmoothQ) * out.rotation);
        }
        lastRaw = p.position, lastSmooth = out.position, lastQ = p.rotation, lastSmoothQ = out.rotation;
    }
    EXPECT_LT(smooth, raw / 4) << "a still card's model shakes";
    EXPECT_LT(smoothTurn, rawTurn / 3) << "a still card's model wobbles";

    // Slid across the table slowly and fast, and starting at once from still at 3 m/s (a hand
    // sweeping it in): the model keeps within about a pixel of where the card is
    // seen (0.0025 rad sideways, a pixel at 415 px focal length).
    for (const float speed : {0.02f, 0.05f, 0.3f, 3.0f}) {
        PoseFilter moving;
        float worst = 0;
        for (int i = 0; i < 60; ++i) {
            CardPose p;
            const float t = float(std::max(0, i - 20) * kDt);  // still for 20 pictures, then moving
            p.position = still + glm::vec3(speed * t, 0, 0);
            const glm::vec3 d = moving.filter(p, i * kDt).position - p.position;
            worst = std::max(worst, glm::length(glm::vec2(d)) / p.position.z);
        }
        EXPECT_LT(worst, 0.0026f) << "at " << speed << " m/s";
    }
}

TEST(ar_PoseFilter, ACardFoundElsewhereOrAfterAResetJumpsThere) {
    PoseFilter filter;
    CardPose a;
    a.position = {0, 0, 0.3f};
    for (int i = 0; i < 10; ++i) filter.filter(a, i * kDt);
    CardPose b;
    b.position = {0.2f, 0.05f, 0.35f};
    b.rotation = glm::angleAxis(1.0f, glm::vec3(0, 1, 0));
    const CardPose out = filter.filter(b, 10 * kDt);
    EXPECT_LT(glm::length(out.position - b.position), 1e-6f);
    EXPECT_NEAR(glm::angle(glm::inverse(out.rotation) * b.rotation), 0.0f, 1e-3f);
    filter.reset();
    EXPECT_LT(glm::length(filter.filter(a, 11 * kDt).position - a.position), 1e-6f);
}

TEST(ar_PoseFilter, TheSameTurnWithTheOppositeSignDoesNotSpin) {
    PoseFilter filter;
    CardPose p;
    p.position = {0, 0, 0.3f};
    p.rotation = glm::angleAxis(0.5f, glm::vec3(1, 0, 0));
    for (int i = 0; i < 5; ++i) filter.filter(p, i * kDt);
    p.rotation = -p.rotation;  // one rotation, two quaternions
    const CardPose out = filter.filter(p, 5 * kDt);
    EXPECT_NEAR(glm::angle(glm::inverse(out.rotation) * p.rotation), 0.0f, 1e-3f);
}

}  // namespace
}  // namespace sk::ar
