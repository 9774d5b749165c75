// Synthetic camera pictures of task cards for the tracker's tests and benchmarks: the library's
// card pictures seen by a virtual camera (random distance, turn and tilt) over procedural
// backgrounds, with blur, noise, uneven light and a covering blob, and the true corners known.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/ar/card_tracker.h"

namespace sk::test {

struct Placement {
    int card = 0;                       // index into the library
    std::array<cv::Point2f, 4> corners;  // true corners in the frame (TL, TR, BR, BL)
    double area = 0;                     // share of the frame the card covers
    double tiltDegrees = 0;
    double distance = 0;                 // metres, card centre from the camera
};

struct SceneOptions {
    double minArea = 0.10, maxArea = 0.80;
    double maxTilt = 60.0;
    double maxBlur = 1.2;       // Gaussian sigma, pixels
    double maxNoise = 6.0;      // sigma of added noise, grey levels
    double maxCover = 0.30;     // share of the card hidden by a blob
    bool light = true;          // uneven light and changed exposure
};

class Synthetic {
public:
    Synthetic(const std::vector<ar::ReferenceCard>& cards, std::uint32_t seed);

    // A procedural background picture (BGR-free: RGBA, opaque).
    cv::Mat background(cv::Size size);
    // The cards placed at random over `frame` (RGBA) one after another; `cards` lists which.
    // With several cards, each keeps to its own cell of a grid so that none hides another.
    std::vector<Placement> place(cv::Mat& frame, const std::vector<int>& cards, const SceneOptions& options);
    // Draws one card with a given homography from reference pixels to frame pixels.
    void draw(cv::Mat& frame, int card, const cv::Matx33d& homography);
    // Blur, light and noise over the whole frame.
    void degrade(cv::Mat& frame, const SceneOptions& options);

    // The homography of a card at a pose in front of a 60° camera looking at the frame.
    cv::Matx33d project(int card, cv::Size frame, double distance, double turn, double tiltAxis, double tilt,
                        cv::Point2d centre, std::array<cv::Point2f, 4>& corners) const;

    std::mt19937& rng() { return rng_; }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

private:
    std::vector<cv::Mat> pictures_;  // RGBA
    std::vector<double> widths_;
    std::mt19937 rng_;
};

// Largest distance of a found corner from the true one, and the mean.
double maxCornerError(const std::array<glm::vec2, 4>& found, const std::array<cv::Point2f, 4>& truth);
double meanCornerError(const std::array<glm::vec2, 4>& found, const std::array<cv::Point2f, 4>& truth);

}  // namespace sk::test
