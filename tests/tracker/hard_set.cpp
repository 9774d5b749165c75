/*
 * Makes synthetic camera pictures of library cards on a cluttered desk, keeps the cards' true
 * corners, and scores a tracker's reports against them. A single picture is built in the order
 * light would meet things: desk, printed pages, cards, shadows, lighting, then blur, noise and
 * JPEG loss; a sequence does much the same for one card moving along a path. In poor light
 * expose() takes over blur, noise and compression and works in linear light. Random choices come
 * from syn_, while the noise fields use OpenCV's global generator, reseeded from syn_ at the start
 * of a picture or sequence, so adding or reordering a draw changes what a seed produces.
 */
#include "tests/tracker/hard_set.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace sk::test {

namespace {

// Appends a mirrored copy of each card after the originals, so with N cards the decoy of card i
// sits at index N + i. The code that picks decoys relies on this layout.
std::vector<ar::ReferenceCard> withDecoys(const std::vector<ar::ReferenceCard>& cards) {
    std::vector<ar::ReferenceCard> all = cards;
    for (const auto& c : cards) {
        // The Mat wraps the card's own bytes without copying them, taking the rows as tightly
        // packed RGBA. The const_cast is there because the constructor wants a mutable pointer;
        // the flip writes into a separate Mat, so the card stays unchanged.
        cv::Mat m(c.height, c.width, CV_8UC4, const_cast<std::uint8_t*>(c.rgba.data())), flipped;
        cv::flip(m, flipped, 1);
        ar::ReferenceCard d = c;
        d.name += "-decoy";
        // The flipped Mat is freshly allocated and therefore continuous, which lets its pixels be
        // copied as one run of 4 bytes each.
        d.rgba.assign(flipped.data, flipped.data + flipped.total() * 4);
        all.push_back(std::move(d));
    }
    return all;
}

// Shoelace formula; the absolute value makes the winding direction irrelevant. For (0,0), (4,0),
// (4,3), (0,3) the terms are 0, 12, 12 and 0, so the area is 24 / 2 = 12.
double quadArea(const std::array<cv::Point2f, 4>& q) {
    double a = 0;
    for (int i = 0; i < 4; ++i) a += double(q[i].x) * q[(i + 1) % 4].y - double(q[(i + 1) % 4].x) * q[i].y;
    return std::abs(a) / 2;
}

// Fraction of the card's area that falls inside the picture. A 200x100 px card with 50 px beyond
// the left edge gives 15000 / 20000 = 0.75. The intersection needs a convex quad, and the floor of
// 1 keeps a collapsed one from dividing by zero.
double shownShare(const std::array<cv::Point2f, 4>& q, cv::Size size) {
    std::vector<cv::Point2f> quad(q.begin(), q.end()), rect = {
        {0, 0}, {float(size.width), 0}, {float(size.width), float(size.height)}, {0, float(size.height)}};
    std::vector<cv::Point2f> common;
    return cv::intersectConvexConvex(quad, rect, common) / std::max(1.0, quadArea(q));
}

// Corners exactly on the border count as inside. Testing the four corners is enough, because the
// rectangle is convex.
bool within(const std::array<cv::Point2f, 4>& q, const cv::Rect2d& r) {
    for (const auto& p : q)
        if (p.x < r.x || p.y < r.y || p.x > r.x + r.width || p.y > r.y + r.height) return false;
    return true;
}

}  // namespace

// The switch has no default, so compilers that check enum switches can point out a kind added
// without a name. Count and values outside the enum end at the question mark.
const char* kindName(Kind k) {
    switch (k) {
        case Kind::Plain: return "plain";
        case Kind::Small: return "card area 3-6 %";
        case Kind::Medium: return "card area 6-12 %";
        case Kind::Steep: return "tilt 55-70 deg";
        case Kind::BlurLight: return "motion blur 5-10 px";
        case Kind::BlurHeavy: return "motion blur 10-15 px";
        case Kind::Defocus: return "defocus 3-8 px";
        case Kind::StrongLight: return "strong light gradient";
        case Kind::Pages: return "desk with printed pages";
        case Kind::TextPage: return "text page in view";
        case Kind::Decoy: return "another card in view";
        case Kind::SeveralCards: return "2-3 cards";
        case Kind::EdgeCut: return "cut by the edge";
        case Kind::Combined: return "several degradations";
        case Kind::Dim: return "poor light";
        case Kind::DimNoisy: return "poor light, noisy";
        case Kind::DimLamp: return "poor light, lamp in view";
        case Kind::Count: break;
    }
    return "?";
}

// cards_ is the number of library cards, while syn_ holds twice as many because of the decoys. An
// index below cards_ is therefore a card the tracker knows, and one from cards_ upwards is a
// decoy.
HardSet::HardSet(const std::vector<ar::ReferenceCard>& cards, std::uint32_t seed)
    : cards_(int(cards.size())), syn_(withDecoys(cards), seed) {}

cv::Mat HardSet::desk(cv::Size size) { return syn_.background(size); }

// A printed page lying on the desk, seen in perspective: block codes, a checkerboard, halftone,
// line art, or a page of text.
void HardSet::page(cv::Mat& frame, cv::Rect2d region, bool text) {
    // The page is drawn flat at a fixed size first and warped afterwards, so the pattern sizes
    // below are in page pixels, not picture pixels.
    const cv::Size ps(420, 594);
    cv::Mat pg(ps, CV_8UC4, cv::Scalar(235, 235, 230, 255));
    // Kinds 0 to 3 are drawn at random; 4, the text page, is reached through the flag alone.
    const int what = text ? 4 : int(uniform(0, 4));
    if (what == 0) {  // block codes
        for (int k = 0; k < 4; ++k) {
            // Four codes in a 2x2 grid, each at most 180 px wide. The last one starts at (220,
            // 310) and ends by (400, 490), inside the 420x594 page.
            const int cell = int(uniform(8, 20)), ox = 20 + (k % 2) * 200, oy = 30 + (k / 2) * 280;
            for (int y = 0; y < 180 / cell; ++y)
                for (int x = 0; x < 180 / cell; ++x)
                    if (uniform(0, 1) < 0.5)
                        cv::rectangle(pg, {ox + x * cell, oy + y * cell, cell, cell}, cv::Scalar(20, 20, 20, 255), cv::FILLED);
        }
    } else if (what == 1) {  // checkerboard
        const int cell = int(uniform(18, 50));
        for (int y = 0; y * cell < ps.height; ++y)
            for (int x = 0; x * cell < ps.width; ++x)
                if ((x + y) % 2 == 0) cv::rectangle(pg, {x * cell, y * cell, cell, cell}, cv::Scalar(15, 15, 15, 255), cv::FILLED);
    } else if (what == 2) {  // halftone picture
        const double fx = uniform(0.005, 0.03), fy = uniform(0.005, 0.03);
        for (int y = 6; y < ps.height; y += 12)
            for (int x = 6; x < ps.width; x += 12) {
                // The sine keeps v between 0 and 1, so the dot radius runs from 1 to 6 px on a 12
                // px grid: the largest dots just about touch and the smallest leave the paper
                // nearly bare.
                const double v = 0.5 + 0.5 * std::sin(x * fx + std::cos(y * fy) * 3);
                cv::circle(pg, {x, y}, int(1 + 5 * v), cv::Scalar(20, 20, 20, 255), cv::FILLED, cv::LINE_AA);
            }
    } else if (what == 3) {  // line art
        for (int k = 0; k < 60; ++k)
            cv::line(pg, {int(uniform(0, ps.width)), int(uniform(0, ps.height))},
                     {int(uniform(0, ps.width)), int(uniform(0, ps.height))}, cv::Scalar(10, 10, 10, 255),
                     1 + int(uniform(0, 4)), cv::LINE_AA);
    } else {  // text
        for (int y = 40; y < ps.height - 20; y += 18) {
            std::string line;
            // Lines have 30 to 39 characters, about one in six a space, which gives word-like
            // groups of random letters.
            for (int k = 0, n = 30 + int(uniform(0, 10)); k < n; ++k)
                line += uniform(0, 1) < 0.17 ? ' ' : char((uniform(0, 1) < 0.5 ? 'a' : 'A') + int(uniform(0, 26)));
            cv::putText(pg, line, {24, y}, cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(25, 25, 25, 255), 1, cv::LINE_AA);
        }
    }
    // Placed by a random homography into the region, slightly turned.
    const double w = region.width * uniform(0.7, 1.0), h = std::min(region.height, w * 1.41);
    const cv::Point2d c(region.x + region.width / 2, region.y + region.height / 2);
    const double a = uniform(-0.4, 0.4), ca = std::cos(a), sa = std::sin(a);
    std::vector<cv::Point2f> src = {{0, 0}, {float(ps.width), 0}, {float(ps.width), float(ps.height)}, {0, float(ps.height)}}, dst;
    // Each corner is pulled in by its own random amounts before the turn, which makes the outline
    // a general quadrilateral and so gives a perspective look. The order here must match that of
    // src, clockwise from the top left, or the page would come out twisted.
    for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
        const double x = dx * w / 2 * uniform(0.85, 1.0), y = dy * h / 2 * uniform(0.85, 1.0);
        dst.push_back({float(c.x + ca * x - sa * y), float(c.y + sa * x + ca * y)});
    }
    const cv::Mat hm = cv::getPerspectiveTransform(src, dst);
    // The transparent border mode leaves the pixels outside the page as they were, so the desk
    // stays visible around it. The frame already has the right size and type, so the result is
    // written into its existing pixels.
    cv::warpPerspective(pg, frame, hm, frame.size(), cv::INTER_AREA, cv::BORDER_TRANSPARENT);
}

// Places a card by rejection: it draws poses until one meets the visibility rule, then paints it
// and returns the pose as truth. If 3000 tries all fail, the last pose drawn is used.
Placement HardSet::card(cv::Mat& frame, int index, double minArea, double maxArea, double minTilt, double maxTilt,
                        cv::Rect2d region, bool cutByEdge) {
    const cv::Size size = frame.size();
    Placement p;
    p.card = index;
    cv::Matx33d h;
    // Drawn once, outside the loop. A new target on each try would favour small cards, which fit
    // the region more easily.
    const double target = uniform(minArea, maxArea);
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const double turn = uniform(-CV_PI, CV_PI), axis = uniform(0, CV_PI);
        p.tiltDegrees = uniform(minTilt, maxTilt);
        const cv::Point2d centre(region.x + uniform(0.2, 0.8) * region.width, region.y + uniform(0.2, 0.8) * region.height);
        std::array<cv::Point2f, 4> q;
        // A trial projection at distance 1, needed for its area alone; p.corners is filled by the
        // second projection.
        syn_.project(index, size, 1.0, turn, axis, p.tiltDegrees * CV_PI / 180, centre, q);
        // Projected area falls roughly with the square of the distance, so the ratio's root gives
        // the distance wanted. With 400000 px at distance 1 in a 640x480 picture and a target of
        // 0.1, that is sqrt(400000 / 30720), about 3.6.
        p.distance = std::sqrt(quadArea(q) / (target * size.width * size.height));
        h = syn_.project(index, size, p.distance, turn, axis, p.tiltDegrees * CV_PI / 180, centre, p.corners);
        const double shown = shownShare(p.corners, size);
        // A cut card must show between 60 and 85 % of itself, and the region then serves only to
        // place its centre. Otherwise all four corners must lie in the region, which keeps cards
        // apart from whatever fills the other half.
        if (cutByEdge ? (shown > 0.6 && shown < 0.85) : within(p.corners, region)) break;
    }
    // Measured again from the final corners, since perspective makes the area differ a little from
    // the target.
    p.area = quadArea(p.corners) / (double(size.width) * size.height);
    syn_.draw(frame, index, h);
    return p;
}

// A hand's shadow over part of the card, and now and then a thumb on its edge.
void HardSet::shadow(cv::Mat& frame, const Placement& p) {
    const cv::Point2f c = (p.corners[0] + p.corners[1] + p.corners[2] + p.corners[3]) * 0.25f;
    // Side of a square with the card's area, so that shadow and thumb scale with the card's size
    // in the picture.
    const float r = float(std::sqrt(quadArea(p.corners)));
    cv::Mat mask(frame.size(), CV_32F, cv::Scalar(0));
    const cv::Point2f at = c + cv::Point2f(float(uniform(-0.6, 0.6)) * r, float(uniform(-0.6, 0.6)) * r);
    // The mask value is the share of light taken away, here 30 to 55 % in the middle of the
    // shadow.
    cv::ellipse(mask, at, cv::Size(int(r * uniform(0.3, 0.6)), int(r * uniform(0.2, 0.4))), uniform(0, 180), 0, 360,
                cv::Scalar(uniform(0.3, 0.55)), cv::FILLED);
    // Softens the shadow's edge in proportion to the card; the added 1 keeps the sigma above zero
    // for tiny cards.
    cv::GaussianBlur(mask, mask, {0, 0}, r * 0.08 + 1);
    for (int y = 0; y < frame.rows; ++y) {
        // Just the three colour channels are darkened; alpha keeps its value.
        auto* px = frame.ptr<cv::Vec4b>(y);
        const float* m = mask.ptr<float>(y);
        for (int x = 0; x < frame.cols; ++x)
            if (m[x] > 0.001f)
                for (int k = 0; k < 3; ++k) px[x][k] = cv::saturate_cast<uchar>(px[x][k] * (1 - m[x]));
    }
    if (uniform(0, 1) < 0.5) {
        const int edge = int(uniform(0, 4));
        // The thumb sits at the middle of a random edge, with its size tied to the card. The true
        // corners are not changed by what it covers.
        const cv::Point2f e = (p.corners[size_t(edge)] + p.corners[size_t((edge + 1) % 4)]) * 0.5f;
        cv::ellipse(frame, e, cv::Size(int(r * 0.09), int(r * 0.16)), uniform(0, 180), 0, 360,
                    cv::Scalar(uniform(150, 220), uniform(110, 170), uniform(90, 140), 255), cv::FILLED, cv::LINE_AA);
    }
}

// Convolves with a straight line of the given length. The output depth follows the input, so this
// serves both the 8-bit pictures and the linear float picture in expose().
void HardSet::motionBlur(cv::Mat& frame, double length, double angle) {
    // Setting the lowest bit makes the kernel size odd, so it has a centre cell and the picture is
    // not shifted: a length of 7.3 gives 8 and then 9.
    const int n = int(std::ceil(length)) | 1;
    cv::Mat k(n, n, CV_32F, cv::Scalar(0));
    const cv::Point2d c(n / 2.0, n / 2.0), d(std::cos(angle) * length / 2, std::sin(angle) * length / 2);
    // Taking off 0.5 turns cell-edge coordinates into cell indices. For length 8 at angle 0, n is
    // 9, the centre is 4.5, and the line runs from cell 0 to cell 8.
    cv::line(k, cv::Point(cvRound((c - d).x - 0.5), cvRound((c - d).y - 0.5)),
             cv::Point(cvRound((c + d).x - 0.5), cvRound((c + d).y - 0.5)), cv::Scalar(1), 1, cv::LINE_AA);
    // Weights that sum to 1 keep the brightness unchanged. Replicating the border in the next step
    // avoids a dark rim.
    k /= cv::sum(k)[0];
    cv::filter2D(frame, frame, -1, k, {-1, -1}, 0, cv::BORDER_REPLICATE);
}

void HardSet::defocus(cv::Mat& frame, double radius) {
    // Rounding the radius up leaves room for the whole disc: 2.5 gives a 7x7 kernel with a disc of
    // radius 3.
    const int n = 2 * int(std::ceil(radius)) + 1;
    cv::Mat k(n, n, CV_32F, cv::Scalar(0));
    cv::circle(k, {n / 2, n / 2}, int(std::round(radius)), cv::Scalar(1), cv::FILLED, cv::LINE_AA);
    k /= cv::sum(k)[0];
    cv::filter2D(frame, frame, -1, k, {-1, -1}, 0, cv::BORDER_REPLICATE);
}

// A light falling off across the picture by `strength` (0: even) and a highlight band.
void HardSet::light(cv::Mat& frame, double strength, bool band) {
    // The falloff direction and an overall gain are drawn even when strength is 0, so a picture
    // with even light still varies in brightness.
    const double a = uniform(0, 2 * CV_PI), gain = uniform(0.8, 1.15);
    const cv::Point2d dir(std::cos(a), std::sin(a));
    const double span = std::hypot(frame.cols, frame.rows) / 2;
    // The band is a line at angle ba, shifted by bo from the picture's centre, with a Gaussian
    // profile of width bw. All its sizes are relative to half the diagonal.
    const double ba = uniform(0, CV_PI), bw = uniform(0.03, 0.1) * span, bo = uniform(-0.5, 0.5) * span;
    const double bs = band ? uniform(60, 130) : 0;
    for (int y = 0; y < frame.rows; ++y) {
        auto* px = frame.ptr<cv::Vec4b>(y);
        for (int x = 0; x < frame.cols; ++x) {
            const double u = ((x - frame.cols / 2) * dir.x + (y - frame.rows / 2) * dir.y) / span;  // -1..1
            // With strength 0.8 the factor runs from 0.2 to 1.8 times the gain between opposite
            // corners along the falloff direction.
            const double g = gain * (1 + strength * u);
            const double v = (x - frame.cols / 2) * -std::sin(ba) + (y - frame.rows / 2) * std::cos(ba) - bo;
            // Without a band bs is 0 and this adds nothing. With one, the same amount goes to all
            // three channels, so the highlight washes colours out towards white.
            const double add = bs * std::exp(-v * v / (2 * bw * bw));
            for (int k = 0; k < 3; ++k) px[x][k] = cv::saturate_cast<uchar>(px[x][k] * g + add);
        }
    }
}

void HardSet::noise(cv::Mat& frame, double sigma) {
    // Signed 16-bit values are needed because half the noise is negative; clipping to 0..255 then
    // happens once, after the sum. The alpha channel gets a sigma of 0 and stays as it was.
    cv::Mat n(frame.size(), CV_16SC4), f16;
    cv::randn(n, cv::Scalar::all(0), cv::Scalar(sigma, sigma, sigma, 0));
    frame.convertTo(f16, CV_16SC4);
    f16 += n;
    f16.convertTo(frame, CV_8UC4);
}

// Encodes and decodes in memory to get real compression artefacts. JPEG carries no alpha, so the
// way back makes the picture opaque.
void HardSet::jpeg(cv::Mat& frame, int quality) {
    cv::Mat bgr;
    cv::cvtColor(frame, bgr, cv::COLOR_RGBA2BGR);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    cv::cvtColor(cv::imdecode(bytes, cv::IMREAD_COLOR), frame, cv::COLOR_BGR2RGBA);
}

// Draws everything about the camera except the motion blur length and the lamp, which stay at
// their defaults until the caller sets them.
HardSet::DimCamera HardSet::dimCamera(double meanLo, double meanHi, double sigmaLo, double sigmaHi) {
    DimCamera cam;
    cam.mean = uniform(meanLo, meanHi);
    cam.sigma = uniform(sigmaLo, sigmaHi);
    // Tungsten (warm), fluorescent (greenish) or what a webcam's white balance leaves over.
    const int light = int(uniform(0, 3));
    // Casts are factors in red, green, blue order, because expose() applies them to an RGB picture
    // in linear light. The warm one takes most from blue, the greenish one leaves green at full
    // strength.
    if (light == 0) cam.cast = {1.0, uniform(0.72, 0.88), uniform(0.45, 0.7)};
    else if (light == 1) cam.cast = {uniform(0.75, 0.9), 1.0, uniform(0.78, 0.95)};
    else cam.cast = {uniform(0.85, 1.0), uniform(0.85, 1.0), uniform(0.85, 1.0)};
    cam.quality = int(uniform(45, 80));
    cam.blurAngle = uniform(0, CV_PI);
    return cam;
}

// A window (bright panes behind bars) or a lamp (a bright disc), clipped at white, with the glare
// it spreads through the lens.
void HardSet::addLamp(DimCamera& cam, cv::Size size, cv::Rect2d region) {
    // The lamp picture must have the frame's size, as expose() adds the two pixel by pixel.
    cam.lamp = cv::Mat(size, CV_32FC3, cv::Scalar::all(0));
    // In units of the exposure's white, so 2 to 8 means well beyond what the camera can record.
    // The clip in expose() turns the middle into plain white while the glare still reflects the
    // true strength.
    const double bright = uniform(2, 8);
    const cv::Scalar tint = uniform(0, 1) < 0.5 ? cv::Scalar(bright * 0.85, bright * 0.95, bright)  // daylight
                                                : cv::Scalar(bright, bright * 0.85, bright * 0.6);  // lamp
    const cv::Point2d c(region.x + uniform(0.3, 0.7) * region.width, region.y + uniform(0.3, 0.7) * region.height);
    if (uniform(0, 1) < 0.5) {
        const double w = uniform(0.3, 0.8) * region.width, h = uniform(0.3, 0.8) * region.height;
        cv::Point2f pts[4];
        cv::RotatedRect(cv::Point2f(c), cv::Size2f(float(w), float(h)), float(uniform(-10, 10))).points(pts);
        std::vector<cv::Point> poly(pts, pts + 4);
        cv::fillConvexPoly(cam.lamp, poly, tint, cv::LINE_AA);
        const int bar = std::max(2, int(w * 0.04));
        // Lines between the midpoints of opposite sides form the cross of window bars. Drawing
        // them as zero blocks the light there.
        cv::line(cam.lamp, (pts[0] + pts[1]) * 0.5, (pts[2] + pts[3]) * 0.5, cv::Scalar::all(0), bar);
        cv::line(cam.lamp, (pts[1] + pts[2]) * 0.5, (pts[3] + pts[0]) * 0.5, cv::Scalar::all(0), bar);
    } else {
        cv::circle(cam.lamp, cv::Point(c), int(uniform(0.05, 0.15) * std::min(region.width, region.height)), tint,
                   cv::FILLED, cv::LINE_AA);
    }
    // The sigma is 8 % of the diagonal, or 64 px for a 640x480 picture, so the glare spreads far
    // beyond the lamp. It is taken here, before any card hides part of the lamp.
    cv::GaussianBlur(cam.lamp, cam.glare, {0, 0}, 0.08 * std::hypot(size.width, size.height));
    cam.glare *= uniform(0.02, 0.08);
}

// Turns a well-lit picture into what a webcam records in poor light. It decodes to linear light,
// scales to the wanted mean, adds lamp, blur and noise, then clips, encodes and compresses. The
// steps up to the clip rely on values being proportional to light.
void HardSet::expose(cv::Mat& frame, const DimCamera& cam, const std::vector<Placement>& front) {
    constexpr double kGamma = 2.2;
    cv::Mat rgb, lin;
    cv::cvtColor(frame, rgb, cv::COLOR_RGBA2RGB);
    rgb.convertTo(lin, CV_32FC3, 1 / 255.0);
    cv::pow(lin, kGamma, lin);
    cv::multiply(lin, cv::Scalar(cam.cast[0], cam.cast[1], cam.cast[2]), lin);
    // The encoded mean scales as the exposure to the power 1 / gamma: one step finds it.
    cv::Mat enc;
    cv::pow(lin, 1 / kGamma, enc);
    const cv::Scalar m = cv::mean(enc);
    const double encoded = 0.299 * m[0] + 0.587 * m[1] + 0.114 * m[2];
    // With a target mean of 40 and a present encoded mean of 0.5, this is (0.157 / 0.5) to the
    // power 2.2, about 0.078. The floor under the mean keeps a black picture from giving an
    // infinite gain.
    const double gain = std::pow(cam.mean / 255 / std::max(1e-3, encoded), kGamma);
    lin *= gain;
    if (!cam.lamp.empty()) {
        // Works on a copy because the camera is shared by all pictures of a sequence, while the
        // cards' positions differ from one to the next.
        cv::Mat lamp = cam.lamp.clone();
        for (const auto& p : front) {
            std::vector<cv::Point> poly;
            for (const auto& c : p.corners) poly.emplace_back(cvRound(c.x), cvRound(c.y));
            cv::fillConvexPoly(lamp, poly, cv::Scalar::all(0), cv::LINE_AA);
        }
        // Added after the gain, so the lamp does not count towards the wanted mean and its
        // brightness is relative to the exposure's white.
        lin += lamp + cam.glare;
    }
    // A longer exposure: motion blurs in light, not in encoded values.
    if (cam.blur > 0) motionBlur(lin, cam.blur, cam.blurAngle);
    // Raw noise: read noise plus shot noise growing with the signal, set so that it is `sigma`
    // after gamma at the picture's mean; partly shared by the channels (luma), partly not
    // (chroma), and a little correlated by demosaicing.
    const double level = std::pow(cam.mean / 255, kGamma);
    // Slope of the gamma curve at the mean level; dividing by it turns noise wanted after gamma
    // into noise before it. For mean 40 and sigma 8 the level is about 0.017, the slope 4.2 and
    // raw 0.0075.
    const double slope = std::pow(level, 1 / kGamma - 1) / kGamma;
    const double raw = cam.sigma / 255 / slope;
    cv::Mat shared(frame.size(), CV_32F), own(frame.size(), CV_32FC3);
    cv::randn(shared, 0, 1);
    cv::randn(own, cv::Scalar::all(0), cv::Scalar::all(1));
    cv::Mat sharedC;
    cv::merge(std::vector<cv::Mat>{shared, shared, shared}, sharedC);
    // The squares of 0.6 and 0.8 add up to 1, so the mix keeps unit variance in each channel while
    // the channels share part of it.
    cv::Mat n = sharedC * 0.6 + own * 0.8;
    cv::GaussianBlur(n, n, {0, 0}, 0.6);
    cv::Scalar mean, sd;
    cv::meanStdDev(n, mean, sd);
    // The blur has lowered the spread, so it is brought back to 1; otherwise the noise would end
    // up weaker than sigma asks for.
    n *= 1 / std::max(1e-6, (sd[0] + sd[1] + sd[2]) / 3);
    cv::Mat spread;
    cv::max(lin, 0, spread);
    // This is a variance: 40 % constant read noise and 60 % growing with the light. At the mean
    // level the parts add up to raw squared; in full black 0.4 of it remains, a deviation of about
    // 0.63 raw.
    spread = spread * (0.6 * raw * raw / level) + cv::Scalar::all(0.4 * raw * raw);
    cv::sqrt(spread, spread);
    lin += n.mul(spread);
    // The clip has to come before the gamma step, as noise can push dark pixels below zero, where
    // a fractional power has no real value. It also cuts the lamp off at white.
    cv::min(cv::max(lin, 0), 1, lin);
    cv::pow(lin, 1 / kGamma, lin);
    lin.convertTo(rgb, CV_8UC3, 255);
    cv::cvtColor(rgb, frame, cv::COLOR_RGB2RGBA);
    jpeg(frame, cam.quality);
}

HardFrame HardSet::frame(Kind kind, cv::Size size) {
    // OpenCV's noise comes from its own generator: seeded from ours, each picture is the same
    // whatever ran before.
    cv::theRNG() = cv::RNG(std::uint64_t(uniform(1, 1e12)));
    HardFrame f;
    f.kind = kind;
    f.rgba = desk(size);
    const cv::Rect2d all(0, 0, size.width, size.height);
    const bool left = uniform(0, 1) < 0.5;
    // Two complementary halves, the sides chosen at random: a card goes in one and a page, decoy
    // or lamp in the other, so they don't cover each other's place.
    const cv::Rect2d half(left ? 0 : size.width / 2.0, 0, size.width / 2.0, size.height),
        other(left ? size.width / 2.0 : 0, 0, size.width / 2.0, size.height);
    const int pick = int(uniform(0, cards_));
    // Draws the chosen library card and records it as truth, with area limits as shares of the
    // picture and tilt limits in degrees.
    auto one = [&](double lo, double hi, double tlo, double thi, cv::Rect2d where, bool cut = false) {
        f.truth.push_back(card(f.rgba, pick, lo, hi, tlo, thi, where, cut));
    };
    // Mild defaults for every kind, which the cases below raise as needed. The poor-light kinds
    // use the light strength and the shade, but take noise and JPEG quality from their camera.
    double blur = 0, focus = 0, lightStrength = uniform(0, 0.25), sigma = uniform(1, 4);
    bool band = false, shade = uniform(0, 1) < 0.25;
    int quality = int(uniform(60, 90));
    switch (kind) {
        case Kind::Plain: one(0.06, 0.35, 0, 45, all); break;
        case Kind::Small: one(0.03, 0.06, 0, 45, all); break;
        case Kind::Medium: one(0.06, 0.12, 0, 45, all); break;
        case Kind::Steep: one(0.08, 0.30, 55, 70, all); break;
        case Kind::BlurLight: one(0.06, 0.35, 0, 40, all); blur = uniform(5, 10); break;
        case Kind::BlurHeavy: one(0.06, 0.35, 0, 40, all); blur = uniform(10, 15); break;
        // The kind is named by the blur's width across, so the 3 to 8 px are halved into a radius.
        case Kind::Defocus: one(0.06, 0.35, 0, 40, all); focus = uniform(3, 8) / 2; break;
        case Kind::StrongLight:
            one(0.06, 0.35, 0, 45, all);
            lightStrength = uniform(0.5, 0.8);
            band = true;
            break;
        case Kind::Pages:
        case Kind::TextPage: {
            // The page first, in the other half: the card lies on the desk beside it.
            cv::Mat pageFrame = f.rgba;
            // pageFrame shares its pixels with f.rgba, so drawing the page here changes the
            // picture itself.
            page(pageFrame, other, kind == Kind::TextPage);
            // The draw comes before the test of the kind, so a text page uses up a random number
            // too. The second page covers the lower half of the same side.
            if (uniform(0, 1) < 0.5 && kind == Kind::Pages) page(pageFrame, {other.x, other.y + other.height / 2, other.width, other.height / 2}, false);
            one(0.06, 0.25, 0, 45, half);
            break;
        }
        case Kind::Decoy: {
            // An index in the second half of syn_'s cards: with 5 library cards, 8 is the mirrored
            // copy of card 3. The decoy's placement is dropped rather than stored as truth, so a
            // report made for it counts as wrong.
            int decoy = cards_ + int(uniform(0, cards_));
            f.truth.push_back(card(f.rgba, pick, 0.06, 0.25, 0, 45, half, false));
            card(f.rgba, decoy, 0.06, 0.25, 0, 45, other, false);
            break;
        }
        case Kind::SeveralCards: {
            std::vector<int> which;
            const int n = 2 + int(uniform(0, 2));
            // Redraws until the cards are all different, which needs a library of at least n
            // cards, and n can be 3.
            while (int(which.size()) < n) {
                const int c = int(uniform(0, cards_));
                if (std::find(which.begin(), which.end(), c) == which.end()) which.push_back(c);
            }
            SceneOptions o;
            o.minArea = 0.25;
            o.maxArea = 0.7;
            o.maxTilt = 40;
            // Cover, blur, noise and light are switched off in the scene options because this
            // function adds its own degradations afterwards.
            o.maxCover = 0;
            o.maxBlur = 0;
            o.maxNoise = 0;
            o.light = false;
            f.truth = syn_.place(f.rgba, which, o);
            break;
        }
        case Kind::EdgeCut: one(0.10, 0.35, 0, 40, all, true); break;
        case Kind::Combined: {
            one(0.05, 0.25, 20, 50, all);
            // Three to five of: blur, defocus, light, shadow, noise, strong JPEG.
            std::vector<int> picks = {0, 1, 2, 3, 4, 5};
            // Taking the first n of a shuffled list gives n different degradations. The shuffle
            // uses syn_'s generator, so it follows the seed as well.
            std::shuffle(picks.begin(), picks.end(), syn_.rng());
            // The breaks inside leave the inner switch, not the loop, so all n picks are applied.
            for (int i = 0, n = 3 + int(uniform(0, 3)); i < n; ++i) switch (picks[size_t(i)]) {
                    case 0: blur = uniform(4, 7); break;
                    case 1: focus = uniform(1.5, 2.5); break;
                    case 2: lightStrength = uniform(0.35, 0.55); band = uniform(0, 1) < 0.5; break;
                    case 3: shade = true; break;
                    case 4: sigma = uniform(6, 10); break;
                    case 5: quality = int(uniform(40, 55)); break;
                }
            break;
        }
        case Kind::Dim:
        case Kind::DimNoisy: one(0.06, 0.30, 0, 45, all); break;
        case Kind::DimLamp: one(0.06, 0.25, 0, 45, half); break;
        case Kind::Count: break;
    }
    // Shadows come before the lighting and the camera steps, so they are blurred and made noisy
    // like the rest of the scene. Decoys get none, as they are not in the truth.
    if (shade)
        for (const auto& p : f.truth) shadow(f.rgba, p);
    if (kind == Kind::Dim || kind == Kind::DimNoisy || kind == Kind::DimLamp) {
        light(f.rgba, lightStrength, false);
        DimCamera cam = kind == Kind::Dim        ? dimCamera(35, 60, 6, 10)
                        : kind == Kind::DimNoisy ? dimCamera(25, 45, 10, 15)
                                                 : dimCamera(20, 40, 6, 12);
        // The noisy kind is always blurred; the other two are in half of the cases, and more
        // lightly.
        if (kind == Kind::DimNoisy) cam.blur = uniform(3, 7);
        else if (uniform(0, 1) < 0.5) cam.blur = uniform(2, 5);
        if (kind == Kind::DimLamp) addLamp(cam, size, other);
        // Returns straight after this, because expose() has already done the blur, noise and JPEG
        // that follow for good light.
        expose(f.rgba, cam, f.truth);
        return f;
    }
    light(f.rgba, lightStrength, band);
    // Blur comes before noise and noise before JPEG, as in a camera: sensor noise is not smeared
    // by motion, and the compression works on the noisy picture.
    if (blur > 0) motionBlur(f.rgba, blur, uniform(0, CV_PI));
    if (focus > 0) defocus(f.rgba, focus);
    noise(f.rgba, sigma);
    jpeg(f.rgba, quality);
    return f;
}

// The card starts out of view, is brought in, held with a little shake and swept about now and
// then; the exposure blurs it along its motion.
std::vector<HardFrame> HardSet::sequence(cv::Size size, int frames, bool poorLight) {
    cv::theRNG() = cv::RNG(std::uint64_t(uniform(1, 1e12)));
    // The desk is made once and cloned for each picture, so the background stays still while the
    // card moves.
    const cv::Mat bg = [&] {
        cv::Mat d = desk(size);
        if (uniform(0, 1) < 0.5) page(d, {0, 0, size.width * 0.4, double(size.height)}, uniform(0, 1) < 0.5);
        return d;
    }();
    const int pick = int(uniform(0, cards_));
    const double area = uniform(0.05, 0.25), tilt0 = uniform(0, 0.6), axis = uniform(0, CV_PI);
    const double f = 0.5 * size.height / std::tan(CV_PI / 6);
    const double lightStrength = uniform(0, 0.3);
    // Distance for the wanted area with the card face on.
    std::array<cv::Point2f, 4> q;
    syn_.project(pick, size, 1.0, 0, 0, 0, {size.width / 2.0, size.height / 2.0}, q);
    // The same inverse-square step as in card(), done once for the sequence; the distance then
    // swings by 15 % around this value.
    const double dist = std::sqrt(quadArea(q) / (area * size.width * size.height));
    (void)f;
    // Path: enters from a side, then moves between waypoints, some of them quickly.
    const double side = uniform(0, 1) < 0.5 ? -0.35 : 1.35;
    // way holds positions and at the picture numbers at which they are reached, index for index.
    // The start lies 35 % of the width outside the picture.
    std::vector<cv::Point2d> way = {{side * size.width, uniform(0.3, 0.7) * size.height}};
    std::vector<int> at = {0};
    int t = 0;
    while (t < frames) {
        // About a third of the moves take 3 to 5 pictures and are the fast sweeps; the others take
        // 10 to 21.
        const int len = uniform(0, 1) < 0.35 ? int(uniform(3, 6)) : int(uniform(10, 22));
        t += len;
        at.push_back(t);
        way.push_back({uniform(0.25, 0.75) * size.width, uniform(0.25, 0.75) * size.height});
    }
    std::vector<HardFrame> out;
    cv::Point2d prev;
    const int quality = int(uniform(60, 90));
    const double turn0 = uniform(-CV_PI, CV_PI);
    // One camera serves the whole sequence, so colour cast, mean level, noise and lamp stay
    // constant, and just the blur is set anew for each picture.
    DimCamera cam;
    if (poorLight) {
        cam = dimCamera(25, 55, 6, 13);
        if (uniform(0, 1) < 0.3) {
            const bool leftLamp = uniform(0, 1) < 0.5;
            addLamp(cam, size, {leftLamp ? 0 : size.width * 0.7, 0, size.width * 0.3, size.height * 0.3});
        }
    }
    for (int i = 0; i < frames; ++i) {
        size_t k = 0;
        while (at[k + 1] < i) ++k;
        // Eases between waypoints, with zero speed at both ends and the highest midway. If a move
        // lasts from picture 12 to 16, picture 13 has s = 0.25 and e = 0.0625 * 2.5 = 0.156. The
        // last entry of at is at least the number of pictures, so k + 1 is always valid.
        const double s = double(i - at[k]) / (at[k + 1] - at[k]), e = s * s * (3 - 2 * s);
        cv::Point2d c = way[k] * (1 - e) + way[k + 1] * e;
        c += cv::Point2d(uniform(-1.5, 1.5), uniform(-1.5, 1.5));  // hand shake
        const double turn = turn0 + 0.3 * std::sin(i * 0.07), tilt = tilt0 + 0.2 * std::sin(i * 0.05 + 1);
        HardFrame hf;
        hf.kind = Kind::Plain;
        hf.rgba = bg.clone();
        Placement p;
        p.card = pick;
        p.tiltDegrees = tilt * 180 / CV_PI;
        p.distance = dist * (1 + 0.15 * std::sin(i * 0.04));
        const cv::Matx33d h = syn_.project(pick, size, p.distance, turn, axis, tilt, c, p.corners);
        p.area = quadArea(p.corners) / (double(size.width) * size.height);
        syn_.draw(hf.rgba, pick, h);
        // Movement since the previous picture, hand shake included. The first picture has no
        // predecessor and gets no blur.
        const cv::Point2d v = i == 0 ? cv::Point2d() : c - prev;
        prev = c;
        light(hf.rgba, lightStrength, false);
        const double speed = std::hypot(v.x, v.y);
        if (poorLight) {
            // Half the frame time exposed.
            cam.blur = speed * 0.5 > 1.5 ? std::min(20.0, speed * 0.5) : 0;
            cam.blurAngle = std::atan2(v.y, v.x);
            expose(hf.rgba, cam, {p});
        } else {
            // A quarter of the frame time exposed: up to 15 px of blur on the fastest sweeps.
            if (speed * 0.25 > 1.5) motionBlur(hf.rgba, std::min(15.0, speed * 0.25), std::atan2(v.y, v.x));
            noise(hf.rgba, 2.5);
            jpeg(hf.rgba, quality);
        }
        // A card with 5 % or less of itself in view is not expected to be found, so the first
        // pictures of a sequence can have an empty truth.
        if (shownShare(p.corners, size) > 0.05) hf.truth.push_back(p);
        out.push_back(std::move(hf));
    }
    return out;
}

// Judges each report by itself: a name that is not in the picture, or corners too far off, counts
// as wrong. The cards must be the same library in the same order as the one given to HardSet,
// since the truth refers to them by index.
Outcome score(const std::vector<Report>& reports, const std::vector<Placement>& truth,
              const std::vector<ar::ReferenceCard>& cards) {
    Outcome o;
    o.cards = int(truth.size());
    for (const auto& r : reports) {
        const Placement* t = nullptr;
        for (const auto& p : truth)
            if (cards[size_t(p.card)].name == r.name) t = &p;
        if (t == nullptr) {
            ++o.wrong;
            continue;
        }
        const double e = meanCornerError(r.corners, t->corners);
        // The allowance is 6 % of the card's side but at least 8 px: a card of 200x200 px gets 12
        // px, one of 100x100 px would get 6 and is given 8.
        const double tolerance = std::max(8.0, 0.06 * std::sqrt(quadArea(t->corners)));
        if (e <= tolerance) {
            ++o.found;
            o.errors.push_back(e);
        } else {
            ++o.wrong;
        }
    }
    return o;
}

// An empty name, a missing file or one that cannot be decoded all lead to the made-up picture,
// because imread returns an empty Mat instead of throwing.
ar::ReferenceCard naturalCard(const std::string& name, const std::string& file) {
    cv::Mat rgba;
    if (!file.empty()) {
        cv::Mat bgr = cv::imread(file, cv::IMREAD_COLOR);
        if (!bgr.empty()) cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    }
    if (rgba.empty()) {
        // Soft hills of colour, leaves of many sizes and a fine fur-like grain.
        cv::RNG rng(53);
        // Stretching 8x6 random colours to 512x512 with cubic interpolation gives the smooth
        // colour hills.
        cv::Mat small(6, 8, CV_8UC3);
        rng.fill(small, cv::RNG::UNIFORM, cv::Scalar::all(30), cv::Scalar::all(230));
        cv::Mat bgr;
        cv::resize(small, bgr, {512, 512}, 0, 0, cv::INTER_CUBIC);
        for (int i = 0; i < 400; ++i) {
            const cv::Point c(rng.uniform(0, 512), rng.uniform(0, 512));
            // The cube favours small leaves: a draw of 0.5 gives a radius of 8, and only draws
            // near 1 come close to 43.
            const int r = int(3 + 40 * std::pow(rng.uniform(0.0, 1.0), 3));
            cv::ellipse(bgr, c, {r, std::max(1, r / 2)}, rng.uniform(0, 180), 0, 360,
                        cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED, cv::LINE_AA);
        }
        cv::Mat g16(bgr.size(), CV_16SC3), b16;
        rng.fill(g16, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(25));
        bgr.convertTo(b16, CV_16SC3);
        // A light blur ties neighbouring noise values together, which makes a grain wider than
        // single pixels. Signed 16-bit values hold the negative half until the sum is clipped.
        cv::GaussianBlur(g16, g16, {0, 0}, 0.8);
        b16 += g16;
        b16.convertTo(bgr, CV_8UC3);
        cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    }
    // Size and pixels come from the picture in use. The file given is kept as the source even when
    // it could not be read; without one the name gets a .png ending.
    ar::ReferenceCard c{name, file.empty() ? name + ".png" : file, rgba.cols, rgba.rows, {}, 0.15};
    c.rgba.assign(rgba.data, rgba.data + rgba.total() * 4);
    return c;
}

}  // namespace sk::test
