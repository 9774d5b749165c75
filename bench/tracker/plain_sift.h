// The plain pipeline the tracker is measured against: SIFT (2,000 features), Lowe's ratio 0.75
// over every card's features (which drops twin features of two cards), one match per library
// feature, RANSAC 3 px, at least 12 inliers, a plausible outline and one card per spot.
#pragma once

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/ar/card_tracker.h"
#include "tests/tracker/hard_set.h"

namespace sk::bench {

// Shoelace formula, with a sign: corners running clockwise on screen (y down) give a positive
// area, a mirrored outline a negative one. For (0,0), (4,0), (4,3), (0,3) the terms are 0, 12, 12
// and 0, so the area is 12.
inline double quadArea(const std::array<cv::Point2f, 4>& q) {
    double a = 0;
    for (int i = 0; i < 4; ++i) a += double(q[i].x) * q[(i + 1) % 4].y - double(q[(i + 1) % 4].x) * q[i].y;
    return a / 2;
}

// The constructor puts the features of all cards into one search index; detect() matches a picture
// against it, then fits and checks each card separately.
class PlainSift {
public:
    explicit PlainSift(const std::vector<ar::ReferenceCard>& cards) : sift_(cv::SIFT::create(2000)), cards_(cards) {
        std::vector<cv::Mat> all;
        for (size_t i = 0; i < cards.size(); ++i) {
            // The Mat only wraps the card's pixels without copying them. The const_cast is needed
            // because the constructor takes a non-const pointer; the pixels are only read here.
            cv::Mat rgba(cards[i].height, cards[i].width, CV_8UC4, const_cast<std::uint8_t*>(cards[i].rgba.data())), gray;
            cv::cvtColor(rgba, gray, cv::COLOR_RGBA2GRAY);
            std::vector<cv::KeyPoint> k;
            cv::Mat d;
            sift_->detectAndCompute(gray, cv::noArray(), k, d);
            for (const auto& kp : k) {
                // Points and owners are appended in the order of the descriptor rows, so a row
                // number in the joined matrix also indexes both vectors. If the first card has
                // 1,800 features, row 1,800 is the second card's first and its owner is 1.
                points_.push_back(kp.pt);
                owner_.push_back(int(i));
            }
            all.push_back(d);
        }
        cv::vconcat(all, descriptors_);
        matcher_.add(std::vector<cv::Mat>{descriptors_});
        // Building the index here keeps that cost out of the first detect().
        matcher_.train();
    }

    std::vector<test::Report> detect(const cv::Mat& rgba) {
        cv::Mat gray;
        cv::cvtColor(rgba, gray, cv::COLOR_RGBA2GRAY);
        std::vector<cv::KeyPoint> k;
        cv::Mat d;
        sift_->detectAndCompute(gray, cv::noArray(), k, d);
        std::vector<test::Report> out;
        // Fewer than 12 features can never give 12 inliers, and leaving here also keeps an empty
        // descriptor matrix from the matcher.
        if (k.size() < 12) return out;
        std::vector<std::vector<cv::DMatch>> knn;
        matcher_.knnMatch(d, knn, 2);
        // Lowe's ratio over every card's features drops twin features of two cards; one match
        // per library feature keeps the strongest.
        std::map<int, cv::DMatch> byTrain;
        for (const auto& m : knn) {
            // With a best distance of 150, a second best of 190 drops the match (limit 142.5) and
            // one of 210 keeps it (limit 157.5).
            if (m.size() < 2 || m[0].distance > 0.75f * m[1].distance) continue;
            auto it = byTrain.find(m[0].trainIdx);
            if (it == byTrain.end() || it->second.distance > m[0].distance) byTrain[m[0].trainIdx] = m[0];
        }
        std::vector<std::vector<cv::Point2f>> src(cards_.size()), dst(cards_.size());
        for (const auto& [t, m] : byTrain) {
            // src holds points in card pixels and dst their partners in picture pixels; both grow
            // together, so equal indices stay a pair.
            src[size_t(owner_[size_t(t)])].push_back(points_[size_t(t)]);
            dst[size_t(owner_[size_t(t)])].push_back(k[size_t(m.queryIdx)].pt);
        }
        struct Hit {
            int card, inliers;
            std::array<cv::Point2f, 4> q;
        };
        std::vector<Hit> hits;
        // Each card gets a single homography, so it is reported at most once per picture, even if
        // two copies of it are in view.
        for (size_t c = 0; c < cards_.size(); ++c) {
            if (src[c].size() < 12) continue;
            std::vector<unsigned char> mask;
            const cv::Mat h = cv::findHomography(src[c], dst[c], cv::RANSAC, 3.0, mask);
            if (h.empty() || cv::countNonZero(mask) < 12) continue;
            const float w = float(cards_[c].width), ht = float(cards_[c].height);
            std::vector<cv::Point2f> corners = {{0, 0}, {w, 0}, {w, ht}, {0, ht}}, q;
            cv::perspectiveTransform(corners, q, h);
            std::array<cv::Point2f, 4> a{q[0], q[1], q[2], q[3]};
            std::vector<cv::Point2f> hull;
            cv::convexHull(q, hull);
            // Four hull points mean that no corner lies inside the triangle of the others. The
            // smallest area is 0.3 % of the picture, about 2,765 pixels at 1280 x 720; being
            // signed, the area also rules out mirrored outlines.
            if (hull.size() != 4 || quadArea(a) < 0.003 * gray.total() || quadArea(a) <= 0) continue;
            bool ok = true;
            for (int i = 0; i < 2; ++i) {
                // Compares opposite sides: 0-1 with 2-3, then 1-2 with 3-0. Sides of 120 and 15
                // pixels are refused, as 120 is more than 6 x 15.
                const double e1 = cv::norm(a[size_t(i)] - a[size_t(i + 1)]), e2 = cv::norm(a[size_t(i + 2)] - a[size_t((i + 3) % 4)]);
                if (std::max(e1, e2) > 6 * std::min(e1, e2)) ok = false;
            }
            if (ok) hits.push_back({int(c), cv::countNonZero(mask), a});
        }
        // One card per spot: of two outlines over each other, the one with more inliers.
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.inliers > b.inliers; });
        std::vector<Hit> kept;
        for (const auto& h : hits) {
            bool clash = false;
            for (const auto& o : kept) {
                std::vector<cv::Point2f> a(h.q.begin(), h.q.end()), b(o.q.begin(), o.q.end()), common;
                // The overlap is held against the smaller outline, so a small one inside a large
                // one clashes too. For areas of 10,000 and 4,000 the limit is 1,200 shared pixels.
                if (cv::intersectConvexConvex(a, b, common) > 0.3 * std::min(quadArea(h.q), quadArea(o.q))) clash = true;
            }
            if (clash) continue;
            kept.push_back(h);
            test::Report r;
            r.name = cards_[size_t(h.card)].name;
            for (size_t i = 0; i < 4; ++i) r.corners[i] = {h.q[i].x, h.q[i].y};
            out.push_back(r);
        }
        return out;
    }

private:
    cv::Ptr<cv::SIFT> sift_;
    // A copy, pixels included, so the caller's vector need not outlive this object.
    std::vector<ar::ReferenceCard> cards_;
    std::vector<cv::Point2f> points_;
    std::vector<int> owner_;
    cv::Mat descriptors_;
    // Four trees and 64 checks make the search approximate: the neighbours it returns need not be
    // the true nearest.
    cv::FlannBasedMatcher matcher_{cv::makePtr<cv::flann::KDTreeIndexParams>(4), cv::makePtr<cv::flann::SearchParams>(64)};
};

}  // namespace sk::bench
