// The tracker's own ORB features against OpenCV's on the same pictures, and that a second
// picture costs no allocation. This program counts the C library's allocations on the calling
// thread (malloc & co. interposed), so it is an executable of its own. Sanitizer builds keep
// their own allocator: there only the comparisons run, under the sanitizers.
#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ar/module/orb_features.h"

#if defined(__SANITIZE_ADDRESS__)
#define SK_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SK_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef SK_COUNTS_ALLOCATIONS
#define SK_COUNTS_ALLOCATIONS 1
#endif

namespace {
thread_local long tAllocations = 0;
}

#if SK_COUNTS_ALLOCATIONS
#include "../interposed_allocator.h"

void countAllocation() { ++tAllocations; }
#endif

namespace sk::ar {
namespace {

cv::Mat card(const char* name) {
    cv::Mat gray = cv::imread(std::string(SK_SOURCE_DIR "/assets/cards/") + name, cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(gray.empty()) << name;
    return gray;
}

// The card turned and shrunk a little, over a grey ground: corners at every angle.
cv::Mat turned(const cv::Mat& gray, double degrees) {
    cv::Mat out;
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(gray.cols) / 2, float(gray.rows) / 2), degrees, 0.8);
    cv::warpAffine(gray, out, m, gray.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(128));
    return out;
}

struct Case {
    const char* name;
    OrbSettings settings;
};

class OrbFeatures : public ::testing::TestWithParam<Case> {};

// Most of our keypoints have one of OpenCV's within a pixel on the same level, and the
// descriptors of such pairs differ in few of their 256 bits.
TEST_P(OrbFeatures, AgreeWithOpenCvsOrb) {
    const OrbSettings s = GetParam().settings;
    auto cv = cv::ORB::create(s.features, 1.2f, s.levels, 31, s.firstLevel, 2, cv::ORB::HARRIS_SCORE, 31, s.fastThreshold);
    for (const double degrees : {0.0, 33.0}) {
        const cv::Mat gray = turned(card("53605.png"), degrees);
        std::vector<cv::KeyPoint> theirs;
        cv::Mat theirDescriptors;
        cv->detectAndCompute(gray, cv::noArray(), theirs, theirDescriptors);
        OrbExtractor orb;
        orb.detectAndCompute(gray, s);
        const auto& ours = orb.keypoints();
        const cv::Mat ourDescriptors = orb.descriptors();
        ASSERT_GT(ours.size(), size_t(s.features) / 2);
        EXPECT_LE(ours.size(), size_t(s.features));
        ASSERT_EQ(ourDescriptors.rows, int(ours.size()));
        int near = 0, close = 0, alike = 0;
        std::vector<int> distances;
        for (size_t i = 0; i < ours.size(); ++i) {
            int best = -1;
            float bestDistance = 1.0f;
            for (size_t j = 0; j < theirs.size(); ++j) {
                if (theirs[j].octave != ours[i].octave) continue;
                const float d = float(cv::norm(theirs[j].pt - ours[i].pt)) / ours[i].size * 31.0f;  // in level pixels
                if (d <= bestDistance) bestDistance = d, best = int(j);
            }
            if (best < 0) continue;
            ++near;
            const int bits = int(cv::norm(ourDescriptors.row(int(i)), theirDescriptors.row(best), cv::NORM_HAMMING));
            distances.push_back(bits);
            close += bits <= 24 ? 1 : 0;
            const float turn = std::abs(ours[i].angle - theirs[size_t(best)].angle);
            alike += std::min(turn, 360 - turn) <= 3.0f ? 1 : 0;
        }
        const double share = double(near) / double(ours.size());
        std::printf("turned %.0f: %zu ours, %zu OpenCV's, %d near, %d close, %d alike\n", degrees, ours.size(), theirs.size(), near,
                    close, alike);
        EXPECT_GE(share, 0.85) << "turned " << degrees << ": " << near << " of " << ours.size() << " near one of OpenCV's";
        ASSERT_FALSE(distances.empty());
        std::nth_element(distances.begin(), distances.begin() + std::ptrdiff_t(distances.size() / 2), distances.end());
        EXPECT_LE(distances[distances.size() / 2], 6) << "turned " << degrees;
        EXPECT_GE(double(close) / double(near), 0.9) << "turned " << degrees;
        EXPECT_GE(double(alike) / double(near), 0.9) << "turned " << degrees << ": orientations";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, OrbFeatures,
                         ::testing::Values(Case{"frame_tile", {416, 8, 0, kOrbFastThreshold}},
                                           Case{"small_frame_tile", {416, 10, 2, kOrbFastThreshold}},
                                           Case{"reference", {900, 12, 0, kOrbFastThreshold}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OrbExtractor, SecondPictureAllocatesNothing) {
    if (!SK_COUNTS_ALLOCATIONS) GTEST_SKIP() << "a sanitizer build counts no allocations";
    const cv::Mat big = card("53601.png");
    const cv::Mat other = turned(card("53607.png"), 20);
    const OrbSettings s{416, 10, 2, kOrbFastThreshold};
    OrbExtractor orb;
    orb.reserve(big.size(), s);
    const long before = tAllocations;
    orb.detectAndCompute(big, s);
    const size_t found = orb.keypoints().size();
    // Another picture, a part of one (a view with its own row step), and the first again.
    orb.detectAndCompute(other, s);
    orb.detectAndCompute(big(cv::Rect(10, 20, big.cols / 2, big.rows / 2)), s);
    orb.detectAndCompute(big, s);
    EXPECT_EQ(tAllocations - before, 0);
    EXPECT_EQ(orb.keypoints().size(), found);
}

TEST(OrbExtractor, ComputeAgainGivesTheSameDescriptorsAndRefusesStrangeKeypoints) {
    const cv::Mat gray = card("53603.png");
    const OrbSettings s{900, 12, 0, kOrbFastThreshold};
    OrbExtractor orb;
    orb.detectAndCompute(gray, s);
    const std::vector<cv::KeyPoint> keypoints = orb.keypoints();
    const cv::Mat first = orb.descriptors().clone();
    ASSERT_FALSE(keypoints.empty());
    OrbExtractor again;
    ASSERT_TRUE(again.compute(gray, s, keypoints));
    EXPECT_EQ(cv::norm(again.descriptors(), first, cv::NORM_HAMMING), 0);

    auto octave = keypoints;
    octave[0].octave = 12;
    EXPECT_FALSE(again.compute(gray, s, octave));
    auto edge = keypoints;
    edge[0].pt = {2, 2};
    EXPECT_FALSE(again.compute(gray, s, edge));
}

TEST(OrbExtractor, PicturesTooSmallOrFlatGiveNoFeatures) {
    const OrbSettings s{500, 8, 0, kOrbFastThreshold};
    OrbExtractor orb;
    for (const cv::Mat& gray : {cv::Mat(), cv::Mat(40, 300, CV_8U, cv::Scalar(90)), cv::Mat(300, 300, CV_8U, cv::Scalar(200))}) {
        orb.detectAndCompute(gray, s);
        EXPECT_TRUE(orb.keypoints().empty());
        EXPECT_TRUE(orb.descriptors().empty());
    }
    // Corners only near the edge are left out: their patches would reach outside.
    cv::Mat edge(200, 200, CV_8U, cv::Scalar(0));
    cv::rectangle(edge, cv::Rect(2, 2, 20, 20), cv::Scalar(255), cv::FILLED);
    orb.detectAndCompute(edge, s);
    EXPECT_TRUE(orb.keypoints().empty());
}

}  // namespace
}  // namespace sk::ar
