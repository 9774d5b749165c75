// ORB features (oriented FAST corners, rotated BRIEF descriptors) computed in buffers that an
// extractor keeps from call to call: once they have grown to a picture's size, finding and
// describing its corners allocates nothing. OpenCV's ORB allocates inside on every picture.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace sk::ar {

// How much brighter or darker than a corner's centre its ring of pixels must be.
constexpr int kOrbFastThreshold = 10;

struct OrbSettings {
    int features = 500;     // at most, shared out over the levels by their areas
    int levels = 8;         // the pyramid's levels, each 1.2 times smaller than the one before
    int firstLevel = 0;     // the level the picture itself is; those before it are it enlarged
    int fastThreshold = kOrbFastThreshold;
};

class OrbExtractor {
public:
    static constexpr float kScaleFactor = 1.2f;
    static constexpr int kPatchSize = 31;
    static constexpr int kEdge = 31;  // corners nearer a level's edge are left out

    // Finds and describes the corners of an 8-bit grey picture (a view into a larger one is
    // fine). With a mask (8-bit, the picture's size) only corners where it is non-zero count.
    // Keypoints in the picture's pixels, octave = level, no more than settings.features;
    // keypoints() and descriptors() hold the result until the next call.
    void detectAndCompute(const cv::Mat& gray, const OrbSettings& settings, const cv::Mat& mask = cv::Mat());

    // Describes given keypoints (from detectAndCompute with the same settings, maybe on another
    // run) anew on `gray`. False when one of them does not fit the picture's pyramid.
    bool compute(const cv::Mat& gray, const OrbSettings& settings, const std::vector<cv::KeyPoint>& keypoints);

    // Grows the buffers for pictures up to `size` with these settings, so that no later call
    // with such a picture allocates.
    void reserve(cv::Size size, const OrbSettings& settings);

    const std::vector<cv::KeyPoint>& keypoints() const { return keypoints_; }
    // One 32-byte row a keypoint; a view into the extractor's storage.
    cv::Mat descriptors() const;

private:
    struct Level {
        int width = 0, height = 0;
        float scale = 1;  // picture pixels per level pixel
        std::vector<std::uint8_t> pixels, blurred;
    };
    struct Corner {
        float score;
        int x, y;
    };

    void buildPyramid(const cv::Mat& gray, const OrbSettings& s);
    void blur(Level& level);
    void findCorners(const Level& level, int threshold, const cv::Mat& mask);
    void keepBest(size_t n, bool ties);
    void describe(const Level& level, int x, int y, float angle, std::uint8_t* out) const;
    std::uint8_t* descriptorRow(size_t i);

    std::vector<Level> levels_;
    std::vector<std::uint8_t> scores_;
    std::vector<std::uint16_t> rowSums_;
    std::vector<std::uint16_t> across_;
    std::vector<int> xOffsets_;
    std::vector<std::uint16_t> xWeights_;
    std::vector<std::int32_t> pairWeights_;
    std::vector<Corner> corners_;
    std::vector<int> perLevel_;
    std::vector<cv::KeyPoint> keypoints_;
    std::vector<cv::Point2i> levelPoints_;  // each keypoint's place in its level
    std::vector<std::uint8_t> descriptors_;
};

}  // namespace sk::ar
