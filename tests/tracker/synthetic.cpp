/*
 * Builds test pictures of cards whose true corners are known, so that what a tracker reports can
 * be measured. A table picture comes from `background`, then `place` chooses a pose for each card,
 * gets its homography and corners from `project`, and hands the homography to `draw`. `degrade`
 * belongs last: it changes light, sharpness and noise over the finished picture but moves nothing,
 * so the recorded corners stay true. `project` and `draw` can also be called directly when a test
 * wants to set the pose itself. Frames are 8-bit with four channels throughout, and alpha stays
 * opaque.
 */
#include "tests/tracker/synthetic.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace sk::test {

namespace {

// Vertical field of view in degrees. A picture 480 high gets a focal length of 240 / tan(30°),
// about 416 px.
constexpr double kFov = 60.0;

// Shoelace formula; the absolute value makes either winding give the same area. The corners must
// go round the outline in order, not crosswise.
double quadArea(const std::array<cv::Point2f, 4>& q) {
    double a = 0;
    for (int i = 0; i < 4; ++i) a += double(q[i].x) * q[(i + 1) % 4].y - double(q[(i + 1) % 4].x) * q[i].y;
    return std::abs(a) / 2;
}

// Testing the corners is enough, since a rectangle that holds all four holds the whole convex
// outline.
bool inside(const std::array<cv::Point2f, 4>& q, const cv::Rect2d& r, double margin) {
    for (const auto& p : q)
        if (p.x < r.x + margin || p.y < r.y + margin || p.x > r.x + r.width - margin || p.y > r.y + r.height - margin)
            return false;
    return true;
}

// Rodrigues takes the angle, in radians, from the vector's length, so `axis` must be a unit
// vector.
cv::Matx33d axisAngle(cv::Vec3d axis, double angle) {
    cv::Matx33d r;
    cv::Rodrigues(axis * angle, r);
    return r;
}

}  // namespace

Synthetic::Synthetic(const std::vector<ar::ReferenceCard>& cards, std::uint32_t seed) : rng_(seed) {
    for (const auto& c : cards) {
        // This header only borrows the card's pixels; the clone below gives the pictures their own
        // copy, so they don't depend on the caller's cards living on. The cast is harmless as
        // nothing writes through it.
        cv::Mat m(c.height, c.width, CV_8UC4, const_cast<std::uint8_t*>(c.rgba.data()));
        pictures_.push_back(m.clone());
        widths_.push_back(c.printedWidth);
    }
}

cv::Mat Synthetic::background(cv::Size size) {
    // Low-frequency colour clouds, a few flat objects (papers, boxes, edges of furniture), fine
    // grain and scattered text: the clutter of a classroom table.
    cv::Mat small(4 + int(uniform(0, 6)), 4 + int(uniform(0, 6)), CV_8UC3);
    cv::randu(small, cv::Scalar::all(40), cv::Scalar::all(220));
    cv::Mat bg;
    cv::resize(small, bg, size, 0, 0, cv::INTER_CUBIC);
    const int objects = 3 + int(uniform(0, 8));
    for (int i = 0; i < objects; ++i) {
        const cv::Scalar colour(uniform(0, 255), uniform(0, 255), uniform(0, 255));
        const cv::Point2f centre(float(uniform(0, size.width)), float(uniform(0, size.height)));
        const cv::Size2f extent(float(uniform(0.05, 0.6) * size.width), float(uniform(0.05, 0.6) * size.height));
        cv::Point2f pts[4];
        cv::RotatedRect(centre, extent, float(uniform(0, 180))).points(pts);
        std::vector<cv::Point> poly(pts, pts + 4);
        cv::fillConvexPoly(bg, poly, colour, cv::LINE_AA);
    }
    const int words = int(uniform(0, 12));
    for (int i = 0; i < words; ++i) {
        std::string word;
        for (int k = 0, n = 3 + int(uniform(0, 8)); k < n; ++k) word += char('A' + int(uniform(0, 26)));
        cv::putText(bg, word, {int(uniform(0, size.width)), int(uniform(0, size.height))}, cv::FONT_HERSHEY_SIMPLEX,
                    uniform(0.4, 1.5), cv::Scalar::all(uniform(0, 255)), 1 + int(uniform(0, 3)), cv::LINE_AA);
    }
    // Signed 16-bit, because grain goes below zero; the conversion back to 8 bits clamps the sum
    // instead of wrapping it.
    cv::Mat grain(size, CV_16SC3);
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(uniform(2, 10)));
    cv::Mat bg16;
    bg.convertTo(bg16, CV_16SC3);
    bg16 += grain;
    bg16.convertTo(bg, CV_8UC3);
    cv::GaussianBlur(bg, bg, {0, 0}, uniform(0.5, 1.5));
    cv::Mat rgba;
    cv::cvtColor(bg, rgba, cv::COLOR_RGB2RGBA);
    return rgba;
}

cv::Matx33d Synthetic::project(int card, cv::Size frame, double distance, double turn, double tiltAxis, double tilt,
                               cv::Point2d centre, std::array<cv::Point2f, 4>& corners) const {
    const cv::Mat& pic = pictures_[size_t(card)];
    // Half the height over the tangent of half the angle: dividing by 360 both halves the degrees
    // and turns them to radians.
    const double f = 0.5 * frame.height / std::tan(kFov * CV_PI / 360.0);
    const cv::Matx33d k(f, 0, 0.5 * frame.width, 0, f, 0.5 * frame.height, 0, 0, 1);
    // The tilt acts first, about an axis lying in the card's plane, then the turn about the
    // viewing direction. All angles here are in radians.
    const cv::Matx33d r = axisAngle({0, 0, 1}, turn) * axisAngle({std::cos(tiltAxis), std::sin(tiltAxis), 0}, tilt);
    // Back-projects `centre` to the given depth, so the card's middle lands on that pixel whatever
    // the turn and tilt. In a 640 x 480 picture, x = 470 gives (470 - 320) / 416, about 0.36 of
    // the distance to the right.
    const cv::Vec3d t = distance * cv::Vec3d((centre.x - k(0, 2)) / f, (centre.y - k(1, 2)) / f, 1.0);
    const double s = widths_[size_t(card)] / pic.cols;
    // Picture pixels to the printed card, with its middle at the origin. `distance` is therefore
    // in the unit of the printed width.
    const cv::Matx33d plane(s, 0, -0.5 * pic.cols * s, 0, s, -0.5 * pic.rows * s, 0, 0, 1);
    // The card lies in its own z = 0 plane, so the third column of the rotation drops out and a 3
    // x 3 matrix is enough.
    const cv::Matx33d rt(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1), t[2]);
    cv::Matx33d h = k * rt * plane;
    h *= 1.0 / h(2, 2);
    const cv::Point2f src[4] = {{0, 0}, {float(pic.cols), 0}, {float(pic.cols), float(pic.rows)}, {0, float(pic.rows)}};
    for (int i = 0; i < 4; ++i) {
        const cv::Vec3d p = h * cv::Vec3d(src[i].x, src[i].y, 1);
        corners[size_t(i)] = {float(p[0] / p[2]), float(p[1] / p[2])};
    }
    return h;
}

void Synthetic::draw(cv::Mat& frame, int card, const cv::Matx33d& h) {
    const cv::Mat& pic = pictures_[size_t(card)];
    std::array<cv::Point2f, 4> q;
    const cv::Point2f src[4] = {{0, 0}, {float(pic.cols), 0}, {float(pic.cols), float(pic.rows)}, {0, float(pic.rows)}};
    for (int i = 0; i < 4; ++i) {
        const cv::Vec3d p = h * cv::Vec3d(src[i].x, src[i].y, 1);
        q[size_t(i)] = {float(p[0] / p[2]), float(p[1] / p[2])};
    }
    // A camera averages the print over each pixel: blur the picture before shrinking it.
    const double scale = std::sqrt(quadArea(q) / (double(pic.cols) * pic.rows));
    cv::Mat src2;  // never blur into `pic` itself: the library's pictures stay sharp
    // A card shrunk to a quarter of its size gets a sigma of 0.45 / 0.25 = 1.8 px, measured in its
    // own picture. Without it, fine print would alias in the warp.
    if (scale < 0.9) cv::GaussianBlur(pic, src2, {0, 0}, 0.45 / scale);
    else src2 = pic;
    // The transparent border leaves the pixels outside the card as they were, which keeps the
    // table and the cards drawn earlier.
    cv::warpPerspective(src2, frame, cv::Mat(h), frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
}

std::vector<Placement> Synthetic::place(cv::Mat& frame, const std::vector<int>& cards, const SceneOptions& o) {
    std::vector<Placement> out;
    const int n = int(cards.size());
    // A near-square grid with a cell for each card: five cards give 3 columns and 2 rows.
    const int cols = int(std::ceil(std::sqrt(double(n)))), rows = (n + cols - 1) / cols;
    const cv::Size size = frame.size();
    for (int i = 0; i < n; ++i) {
        const cv::Rect2d cell(double(i % cols) * size.width / cols, double(i / cols) * size.height / rows,
                              double(size.width) / cols, double(size.height) / rows);
        const double cellShare = cell.area() / (double(size.width) * size.height);
        Placement p;
        p.card = cards[size_t(i)];
        cv::Matx33d h;
        // Drawn once, outside the loop: retries change the pose but not the size, so large cards
        // aren't swapped for small ones that fit more easily. With four cards, a drawn 0.4 means
        // 0.1 of the picture.
        const double target = uniform(o.minArea, o.maxArea) * cellShare;
        for (int attempt = 0;; ++attempt) {
            const double turn = uniform(-CV_PI, CV_PI), axis = uniform(0, CV_PI);
            p.tiltDegrees = uniform(0, o.maxTilt);
            const cv::Point2d centre(cell.x + uniform(0.3, 0.7) * cell.width, cell.y + uniform(0.3, 0.7) * cell.height);
            std::array<cv::Point2f, 4> q;
            project(p.card, size, 1.0, turn, axis, p.tiltDegrees * CV_PI / 180, centre, q);
            // Area falls with the square of the distance, so a trial at distance 1 gives the one
            // needed: 7680 px² there and 30720 wanted gives 0.5. Under tilt this is only close,
            // hence the area check further down.
            p.distance = std::sqrt(quadArea(q) / (target * size.width * size.height));
            h = project(p.card, size, p.distance, turn, axis, p.tiltDegrees * CV_PI / 180, centre, p.corners);
            if (inside(p.corners, cell, 2.0)) break;
            // A large card seldom fits in the picture whole: after a while accept one that keeps
            // most of itself (and its centre) in view.
            if (attempt > 100 && n == 1) {
                std::vector<cv::Point2f> quad(p.corners.begin(), p.corners.end()), frameRect = {
                    {0, 0}, {float(size.width), 0}, {float(size.width), float(size.height)}, {0, float(size.height)}};
                std::vector<cv::Point2f> common;
                const double shown = cv::intersectConvexConvex(quad, frameRect, common) / quadArea(p.corners);
                const double area = quadArea(p.corners) / (double(size.width) * size.height);
                if (shown >= 0.75 && area < 1.2 * target && area > 0.8 * target) break;
            }
            // Ends the search with the last pose tried, even if it leaves its cell; its corners
            // are recorded all the same.
            if (attempt > 2000) break;
        }
        // Counts the whole outline, including what lies outside the picture or gets covered below.
        p.area = quadArea(p.corners) / (double(size.width) * size.height);
        draw(frame, p.card, h);
        // A hand or a pen over the card: a band from one edge with a ragged border.
        const double cover = uniform(0, o.maxCover);
        if (cover > 0.02) {
            const cv::Mat& pic = pictures_[size_t(p.card)];
            const int edge = int(uniform(0, 4));
            const double w = pic.cols, ht = pic.rows;
            std::vector<cv::Point2f> ref;
            const int steps = 8;
            for (int k = 0; k <= steps; ++k) {
                // The band's depth as a share of the card's side, varying by up to 30%: a cover of
                // 0.2 runs between 0.14 and 0.26. A fresh phase at each point makes the border
                // ragged.
                const double a = double(k) / steps, d = cover * (1 + 0.3 * std::sin(a * 9 + uniform(0, 1)));
                if (edge == 0) ref.push_back({float(a * w), float(d * ht)});
                if (edge == 1) ref.push_back({float(w - d * w), float(a * ht)});
                if (edge == 2) ref.push_back({float(a * w), float(ht - d * ht)});
                if (edge == 3) ref.push_back({float(d * w), float(a * ht)});
            }
            // Closes the band 20 card pixels beyond the edge, so no strip of card shows there. The
            // points go on from the ragged line's end back to its start; in another order the
            // polygon would cross itself.
            if (edge == 0) ref.insert(ref.end(), {{float(w), -20}, {-20, -20}});
            if (edge == 1) ref.insert(ref.end(), {{float(w + 20), float(ht)}, {float(w + 20), 0}});
            if (edge == 2) ref.insert(ref.end(), {{float(w), float(ht + 20)}, {-20, float(ht + 20)}});
            if (edge == 3) ref.insert(ref.end(), {{-20, float(ht)}, {-20, 0}});
            std::vector<cv::Point2f> img;
            // The card's own homography carries the band, so it follows the turn and tilt.
            cv::perspectiveTransform(ref, img, cv::Mat(h));
            std::vector<cv::Point> poly(img.begin(), img.end());
            const cv::Scalar skin(uniform(150, 230), uniform(110, 180), uniform(90, 150), 255);
            cv::fillPoly(frame, std::vector<std::vector<cv::Point>>{poly}, skin, cv::LINE_AA);
        }
        out.push_back(p);
    }
    return out;
}

void Synthetic::degrade(cv::Mat& frame, const SceneOptions& o) {
    if (o.light) {
        // Exposure and a light falling off across the picture.
        cv::Mat f;
        frame.convertTo(f, CV_32FC4);
        const double gain = uniform(0.6, 1.3), offset = uniform(-25, 25);
        // At most 15% brighter or darker at the middle of a side, as x - cols / 2 reaches half the
        // width; the two directions add up to 30% in a corner.
        const double gx = uniform(-0.3, 0.3) / frame.cols, gy = uniform(-0.3, 0.3) / frame.rows;
        for (int y = 0; y < f.rows; ++y) {
            auto* row = f.ptr<cv::Vec4f>(y);
            for (int x = 0; x < f.cols; ++x) {
                const float g = float(gain * (1 + gx * (x - f.cols / 2) + gy * (y - f.rows / 2)));
                // Colour only, so alpha stays as it was. Values may leave 0 to 255 here and are
                // clamped on conversion.
                for (int c = 0; c < 3; ++c) row[x][c] = row[x][c] * g + float(offset);
            }
        }
        f.convertTo(frame, CV_8UC4);
    }
    const double blur = uniform(0, o.maxBlur);
    if (blur > 0.3) cv::GaussianBlur(frame, frame, {0, 0}, blur);
    const double noise = uniform(0, o.maxNoise);
    // Added after the blur, which would otherwise smooth it away. The zero in the fourth place
    // keeps alpha free of noise.
    if (noise > 0.5) {
        cv::Mat n(frame.size(), CV_16SC4), f16;
        cv::randn(n, cv::Scalar::all(0), cv::Scalar(noise, noise, noise, 0));
        frame.convertTo(f16, CV_16SC4);
        f16 += n;
        f16.convertTo(frame, CV_8UC4);
    }
}

// Compares corner by corner in the same order, so a card found in the right place but turned by
// half gets a large error.
double maxCornerError(const std::array<glm::vec2, 4>& found, const std::array<cv::Point2f, 4>& truth) {
    double e = 0;
    for (size_t i = 0; i < 4; ++i) e = std::max(e, double(std::hypot(found[i].x - truth[i].x, found[i].y - truth[i].y)));
    return e;
}

// Evens out a single bad corner: errors of 0, 0, 0 and 8 px give 2 here but 8 in `maxCornerError`.
double meanCornerError(const std::array<glm::vec2, 4>& found, const std::array<cv::Point2f, 4>& truth) {
    double e = 0;
    for (size_t i = 0; i < 4; ++i) e += std::hypot(found[i].x - truth[i].x, found[i].y - truth[i].y);
    return e / 4;
}

}  // namespace sk::test
