// The gesture library's measures and filters on finger lists, frame to frame.
#include <gtest/gtest.h>

#include "platform/input/fingers.h"

namespace sk::input {
namespace {

TEST(input_fingers, MeasuresCompareThisFrameWithThePrevious) {
    Fingers f;
    f.down(0, {100, 100}, false);
    f.down(1, {300, 100}, false);
    // Just down: no movement, no pinch, no twist.
    EXPECT_FLOAT_EQ(pinchRatio(f.all()), 1.0f);
    EXPECT_EQ(screenCenter(f.all()), glm::vec2(200, 100));
    f.endFrame(0.25);
    // Spread from 100 to 150 about a centre that moved up 10, turned a quarter counter-clockwise.
    f.move(0, {200, -40});
    f.move(1, {200, 260});
    EXPECT_FLOAT_EQ(pinchRatio(f.all()), 1.5f);
    EXPECT_EQ(lastScreenCenter(f.all()), glm::vec2(200, 100));
    EXPECT_EQ(screenCenter(f.all()), glm::vec2(200, 110));
    EXPECT_NEAR(twistDegrees(f.all()), 90.0f, 1e-3f);
    EXPECT_EQ(screenDelta(f.all()), glm::vec2(0, 10));
    EXPECT_DOUBLE_EQ(f.find(0)->age, 0.25);
    f.endFrame(0.25);
    EXPECT_FLOAT_EQ(pinchRatio(f.all()), 1.0f);
}

TEST(input_fingers, RatioIsOneWithoutAPreviousSpread) {
    Fingers f;
    EXPECT_FLOAT_EQ(pinchRatio(f.all()), 1.0f);  // none
    f.down(0, {10, 10}, false);
    f.endFrame(0.1);
    f.move(0, {50, 80});
    EXPECT_FLOAT_EQ(pinchRatio(f.all()), 1.0f);  // one, moving
    EXPECT_FLOAT_EQ(twistDegrees(f.all()), 0.0f);
    f.down(1, {50, 80}, false);  // a second finger on the same spot: spread 0 before and now
    f.endFrame(0.1);
    f.move(1, {90, 80});
    EXPECT_FLOAT_EQ(pinchRatio(f.all()), 1.0f);
}

TEST(input_fingers, FiltersByUserInterfaceAndCount) {
    Fingers f;
    f.down(0, {0, 0}, false);
    f.down(1, {10, 0}, true);
    f.down(2, {20, 0}, false);
    struct Case {
        bool ignore;
        int count;
        std::vector<int> indices;
    };
    for (const Case& c : {Case{false, 0, {0, 1, 2}}, Case{true, 0, {0, 2}}, Case{false, 3, {0, 1, 2}},
                          Case{false, 2, {}}, Case{true, 2, {0, 2}}, Case{true, 3, {}}}) {
        std::vector<int> got;
        for (const auto& finger : filterFingers(f.all(), c.ignore, c.count)) got.push_back(finger.index);
        EXPECT_EQ(got, c.indices) << "ignore " << c.ignore << " count " << c.count;
    }
    f.up(1);
    EXPECT_EQ(f.freeIndex(), 1);
}

TEST(input_fingers, ATapIsShortAndStill) {
    Finger f{0, {5, 5}, {5, 5}, {0, 0}, 0.2, false};
    EXPECT_TRUE(isTap(f));
    f.age = 0.6;
    EXPECT_FALSE(isTap(f));
    f.age = 0.1;
    f.screenPosition = {30, 0};
    EXPECT_FALSE(isTap(f));
}

}  // namespace
}  // namespace sk::input
