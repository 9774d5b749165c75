// Pose smoothing: a card held still stops shaking, a moving card is followed without lagging
// behind, and a card found again elsewhere jumps there at once.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/ar/pose_filter.h"

namespace sk::ar {
namespace {

constexpr double kDt = 1.0 / 30.0;

TEST(ar_PoseFilter, StillCardStopsShakingMovingCardIsFollowed) {
    std::mt19937 random(3);
    std::normal_distribution<float> jitter(0.0f, 0.0015f);  // 1.5 mm, a tracker's jitter at 30 cm
    std::normal_distribution<float> turn(0.0f, 0.004f);
    PoseFilter filter;
    const glm::vec3 still(0.02f, -0.01f, 0.3f);
    double raw = 0, smooth = 0, rawTurn = 0, smoothTurn = 0;
    glm::vec3 lastRaw = still, lastSmooth = still;
    glm::quat lastQ(1, 0, 0, 0), lastSmoothQ(1, 0, 0, 0);
    for (int i = 0; i < 90; ++i) {
        CardPose p;
        p.position = still + glm::vec3(jitter(random), jitter(random), jitter(random));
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

    // Slid across the table at 30 cm a second, and at 5 cm a second: the lag stays within a few
    // millimetres (a pixel or two on the screen at this distance).
    for (const float speed : {0.3f, 0.05f}) {
        PoseFilter moving;
        float lag = 0;
        for (int i = 0; i < 45; ++i) {
            CardPose p;
            p.position = still + glm::vec3(speed * float(i * kDt), 0, 0);
            lag = glm::length(moving.filter(p, i * kDt).position - p.position);
        }
        EXPECT_LT(lag, speed > 0.1f ? 0.004f : 0.003f) << "at " << speed << " m/s";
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
