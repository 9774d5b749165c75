// Side by side on the same synthetic pictures: the card tracker and a plain SIFT pipeline (2,000
// features, Lowe ratio 0.75, RANSAC 3 px, at least 12 inliers, a plausible outline, one card per
// spot). Prints, per kind of picture, how many cards each finds, how many it reports where they
// are not, and corner errors; then the same for hand-held sequences; then both again in poor light
// (a dim classroom through a webcam), from pictures of their own.
//   sk_tracker_report [--frames N] [--sequences N] [--dim-frames N] [--dim-sequences N] [--seed N]
//                     [--photo FILE] [--module FILE] [--no-plain] [--show-wrong] [--save DIR]
// --save writes every single picture scored into DIR as PNG, numbered and named by its kind.
// --show-wrong prints each wrong report of ours in the sequences: which sequence and picture, the
// outline reported and the true one.
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/ar/card_tracker.h"
#include "bench/tracker/plain_sift.h"
#include "tests/tracker/hard_set.h"

namespace {

using namespace sk;
using test::Kind;

using sk::bench::quadArea;
using sk::bench::PlainSift;

// Just these two states claim a place in the picture. A result with no state at all compares
// unequal to both, so a card reported as lost is dropped here as well and never reaches the
// scorer.
std::vector<test::Report> reportsOf(const std::vector<ar::CardResult>& results) {
    std::vector<test::Report> out;
    for (const auto& r : results)
        if (r.state == ar::TrackingState::Tracking || r.state == ar::TrackingState::Limited) out.push_back({r.name, r.corners});
    return out;
}

// Sums over many pictures, turned into shares and averages only in row(). The corner errors are
// kept one by one, because a median cannot be worked out from sums.
struct Tally {
    int frames = 0, cards = 0, found = 0, wrong = 0;
    double ms = 0;
    std::vector<double> errors;
    void add(const test::Outcome& o, double took) {
        ++frames;
        cards += o.cards;
        found += o.found;
        wrong += o.wrong;
        errors.insert(errors.end(), o.errors.begin(), o.errors.end());
        ms += took;
    }
};

// Takes its own copy, so sorting leaves the caller's order alone. The index is rounded down
// without interpolation: of 10 values, p = 0.5 gives index 5, the sixth smallest. The std::min
// keeps p = 1 inside the vector, and an empty vector gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Milliseconds on a clock that never jumps back. The starting point is arbitrary, so only
// differences between two calls mean anything.
double now() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Each std::max(1, ...) keeps a tally without cards or pictures from dividing by zero, so its
// columns read 0. The cards column comes from `a` alone, while each percentage uses its own
// tally's card count.
void row(const std::string& what, const Tally& a, const Tally& b) {
    std::printf("| %-26s | %5d | %6.1f %% | %6.1f %% | %3d / %3d | %5.2f / %5.2f px | %6.1f / %6.1f ms |\n", what.c_str(),
                a.cards, 100.0 * a.found / std::max(1, a.cards), 100.0 * b.found / std::max(1, b.cards), a.wrong, b.wrong,
                percentile(a.errors, 0.5), percentile(b.errors, 0.5), a.ms / std::max(1, a.frames), b.ms / std::max(1, b.frames));
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 280, sequenceCount = 10, dimFrames = 120, dimSequences = 10;
    std::uint32_t seed = 1;
    std::string photo, saveDir;
    bool withPlain = true, showWrong = false;
    std::string module = SK_BUILD_DIR "/libsk_tracker.so";
    // The switches without a value get a pass of their own over all the arguments: the loop below
    // stops one short of the end, so it would miss a switch given last.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--no-plain")) withPlain = false;
        else if (!std::strcmp(argv[i], "--show-wrong")) showWrong = true;
    // Each option here needs a following word as its value, hence the bound i + 1 < argc. A number
    // that std::atoi cannot read becomes 0, which for the counts means none of those pictures.
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-plain") || !std::strcmp(argv[i], "--show-wrong")) continue;
        if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--sequences")) sequenceCount = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--save")) saveDir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--dim-frames")) dimFrames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dim-sequences")) dimSequences = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = std::uint32_t(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--photo")) photo = argv[i + 1];
        else if (!std::strcmp(argv[i], "--module")) module = argv[i + 1];
        else continue;
        // Steps over the value just used. With "--frames 100 --seed 2", i goes from 1 to 3, so 100
        // is never looked at as an option. An unknown word takes the `continue` above and is
        // passed over alone.
        ++i;
    }
    const auto lib = ar::readCardLibrary(SK_SOURCE_DIR "/assets/cards");
    std::string error;
    auto ours = ar::createCardTracker(error, module);
    if (!ours) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ours->load(lib.cards, {});
    PlainSift plain(lib.cards);
    // The trackers, the set and the scoring all get the same lib.cards, because the truth names a
    // card by its index in that list.
    test::HardSet set(lib.cards, seed);
    // Single pictures of the kinds in `kinds`, one after another, at both sizes in turn.
    int saved = 0;
    // Tallies are local, so each call prints a table of its own. `from` is passed by reference and
    // decides which light the pictures are in, together with `kinds`.
    auto pictures = [&](test::HardSet& from, const std::vector<Kind>& kinds, int count, const char* all) {
        std::map<int, Tally> oursBy, plainBy;
        Tally oursAll, plainAll, ours640, plain640, ours720, plain720;
        const int n = int(kinds.size());
        for (int i = 0; i < count; ++i) {
            const Kind kind = kinds[size_t(i % n)];
            // The kind changes with each picture, the size after each full round of kinds, so
            // every kind is seen at both sizes. With 5 kinds, pictures 0 to 4 are 640x480 and 5 to
            // 9 are 1280x720.
            const cv::Size size = (i / n) % 2 == 0 ? cv::Size(640, 480) : cv::Size(1280, 720);
            const auto f = from.frame(kind, size);
            if (!saveDir.empty()) {
                cv::Mat bgr;
                // OpenCV writes images from BGR order, so the channels have to be swapped first.
                // `saved` lives outside the lambda: numbering continues into the poor-light
                // pictures and does not overwrite the earlier files.
                cv::cvtColor(f.rgba, bgr, cv::COLOR_RGBA2BGR);
                cv::imwrite(saveDir + "/" + std::to_string(saved++) + "-" + test::kindName(kind) + ".png", bgr);
            }
            // Single pictures have nothing to do with one another, so whatever was followed in the
            // last one must be forgotten. That is also why the time passed to process() can be 0
            // throughout.
            ours->reset();
            double t0 = now();
            const auto a = test::score(reportsOf(ours->process({f.rgba.data, f.rgba.cols, f.rgba.rows}, 0)), f.truth, lib.cards);
            const double ta = now() - t0;
            t0 = now();
            // With --no-plain an empty outcome is still added to the plain tallies below, so the
            // table keeps its shape.
            const auto b = withPlain ? test::score(plain.detect(f.rgba), f.truth, lib.cards) : test::Outcome{};
            const double tb = now() - t0;
            // One picture counts in three tallies: its kind, the total and its size. The map makes
            // a kind's tally on first use.
            for (auto* t : {&oursBy[int(kind)], &oursAll, size.width == 640 ? &ours640 : &ours720}) t->add(a, ta);
            for (auto* t : {&plainBy[int(kind)], &plainAll, size.width == 640 ? &plain640 : &plain720}) t->add(b, tb);
        }
        row(all, oursAll, plainAll);
        // A kind that got no picture, as when count is below the number of kinds, still gets a
        // row, since the lookup creates an empty tally.
        for (const Kind k : kinds) row(test::kindName(k), oursBy[int(k)], plainBy[int(k)]);
        row("640x480", ours640, plain640);
        row("1280x720", ours720, plain720);
    };
    // Sequences: every picture in turn, ours following, the plain pipeline on each picture alone.
    auto sequences = [&](test::HardSet& from, int count, bool poorLight, const char* label) {
        Tally oursSeq, plainSeq;
        std::vector<double> oursUntil, plainUntil;
        for (int s = 0; s < count; ++s) {
            const cv::Size size = s % 2 == 0 ? cv::Size(640, 480) : cv::Size(1280, 720);
            const auto seq = from.sequence(size, 60, poorLight);
            // Reset once per sequence and not per picture: following a card from one picture to
            // the next is what is measured here.
            ours->reset();
            int firstIn = -1, oursFirst = -1, plainFirst = -1;
            for (size_t i = 0; i < seq.size(); ++i) {
                const auto& f = seq[i];
                double t0 = now();
                // The pictures are dated as if 30 came each second, so picture 45 is at 1.5 s. The
                // time the tracker itself takes has no influence on these dates.
                const auto results = ours->process({f.rgba.data, size.width, size.height}, double(i) / 30);
                const auto a = test::score(reportsOf(results), f.truth, lib.cards);
                const double ta = now() - t0;
                t0 = now();
                const auto b = withPlain ? test::score(plain.detect(f.rgba), f.truth, lib.cards) : test::Outcome{};
                const double tb = now() - t0;
                oursSeq.add(a, ta);
                if (showWrong && a.wrong > 0) {
                    std::printf("wrong: seed %u, %s %d (%dx%d), picture %zu:", seed, label, s, size.width, size.height, i);
                    // The score gives only a number of wrong reports, not which they are. So every
                    // current report of the picture is printed, followed by the true outlines to
                    // compare with.
                    for (const auto& r : results) {
                        if (r.state != ar::TrackingState::Tracking && r.state != ar::TrackingState::Limited) continue;
                        std::printf(" %s %s", r.name.c_str(), r.state == ar::TrackingState::Tracking ? "tracking" : "limited");
                        for (const auto& c : r.corners) std::printf(" (%.0f,%.0f)", c.x, c.y);
                    }
                    for (const auto& p : f.truth) {
                        std::printf("; truly %s", lib.cards[size_t(p.card)].name.c_str());
                        for (const auto& c : p.corners) std::printf(" (%.0f,%.0f)", c.x, c.y);
                    }
                    std::printf("\n");
                }
                plainSeq.add(b, tb);
                // Waiting is counted from the first picture that shows the first true card almost
                // whole: more than 95 % of its outline's area must lie inside the picture. An
                // outline of 10,000 square pixels needs over 9,500 of them in view.
                if (firstIn < 0 && !f.truth.empty()) {
                    std::vector<cv::Point2f> q(f.truth[0].corners.begin(), f.truth[0].corners.end()), rect = {
                        {0, 0}, {float(size.width), 0}, {float(size.width), float(size.height)}, {0, float(size.height)}}, c;
                    if (cv::intersectConvexConvex(q, rect, c) > 0.95 * quadArea(f.truth[0].corners)) firstIn = int(i);
                }
                // A find before firstIn does not count, so the earliest possible value is firstIn
                // itself and the wait is never negative.
                if (firstIn >= 0 && oursFirst < 0 && a.found > 0) oursFirst = int(i);
                if (firstIn >= 0 && plainFirst < 0 && b.found > 0) plainFirst = int(i);
            }
            if (firstIn >= 0) {
                // A card never found is charged all the pictures that were left. With 60 pictures
                // and firstIn = 12, a find at 15 gives 3 and no find gives 48. Sequences whose
                // card never came into view add nothing.
                oursUntil.push_back(oursFirst < 0 ? double(seq.size() - size_t(firstIn)) : double(oursFirst - firstIn));
                plainUntil.push_back(plainFirst < 0 ? double(seq.size() - size_t(firstIn)) : double(plainFirst - firstIn));
            }
        }
        auto mean = [](const std::vector<double>& v) {
            double s = 0;
            for (double x : v) s += x;
            return v.empty() ? 0 : s / double(v.size());
        };
        // An empty vector has no largest element to read, so it is answered with 0, as in mean().
        auto maxOf = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
        row(std::string(label) + ": card-frames", oursSeq, plainSeq);
        std::printf("%s: frames until first found, mean / max: ours %.1f / %.0f, plain %.1f / %.0f\n", label, mean(oursUntil),
                    maxOf(oursUntil), mean(plainUntil), maxOf(plainUntil));
        std::printf("%s: corner error 95th percentile: ours %.2f px (%d wrong), plain %.2f px (%d wrong)\n", label,
                    percentile(oursSeq.errors, 0.95), oursSeq.wrong, percentile(plainSeq.errors, 0.95), plainSeq.wrong);
    };

    std::printf("| %-26s | %5s | %8s | %8s | %9s | %17s | %19s |\n", "frames", "cards", "ours", "plain", "wrong o/p",
                "median err o/p", "time o/p");
    std::vector<Kind> good;
    // The cast relies on the good-light kinds being numbered from 0 without gaps, ahead of the
    // others.
    for (int k = 0; k < test::kGoodLightKinds; ++k) good.push_back(Kind(k));
    pictures(set, good, frames, "all single frames");
    sequences(set, sequenceCount, false, "sequences");
    // Poor light from a set of its own, so that the pictures above stay what they were.
    if (dimFrames > 0 || dimSequences > 0) {
        // Seed 1 gives 1001 here, so the same --seed always brings back the same pair of sets.
        test::HardSet dim(lib.cards, seed + 1000);
        if (dimFrames > 0)
            pictures(dim, {std::begin(test::kPoorLightKinds), std::end(test::kPoorLightKinds)}, dimFrames, "poor light, all");
        if (dimSequences > 0) sequences(dim, dimSequences, true, "poor-light sequences");
    }

    // A teacher's photograph as a card: upside down, covering about half of a 640x480 picture.
    const auto photoCard = test::naturalCard("photo", photo);
    // A second tracker that knows only the photograph, so no library card can be reported in its
    // place.
    auto teacher = ar::createCardTracker(error, module);
    const auto problems = teacher->load({photoCard}, {});
    PlainSift teacherPlain({photoCard});
    int oursPhoto = 0, plainPhoto = 0, n = 10;
    for (int i = 0; i < n; ++i) {
        cv::Mat frame(480, 640, CV_8UC4, cv::Scalar(90, 80, 70, 255));
        // The root makes the drawn area half the picture, and the last factor varies it: 40.5 % at
        // i = 0, 50 % at i = 5 and 58.3 % at i = 9.
        const double s = std::sqrt(0.5 * 640 * 480 / double(photoCard.width * photoCard.height)) * (0.9 + 0.02 * i);
        // The centre wanders as well, from (305, 230) at i = 0 to (332, 248) at i = 9.
        const cv::Point2f c(320 + float(i * 3 - 15), 240 + float(i * 2 - 10));
        // Upside down: turned by 180 degrees about the centre.
        const cv::Matx33d h(-s, 0, c.x + s * photoCard.width / 2.0, 0, -s, c.y + s * photoCard.height / 2.0, 0, 0, 1);
        // Only a header over the card's own pixels, without a copy. The cast is needed because
        // cv::Mat takes a non-const pointer; the warp just reads from it.
        cv::Mat pic(photoCard.height, photoCard.width, CV_8UC4, const_cast<std::uint8_t*>(photoCard.rgba.data()));
        // The transparent border leaves the background colour wherever the card does not reach.
        // Other border modes would write over it.
        cv::warpPerspective(pic, frame, cv::Mat(h), frame.size(), cv::INTER_AREA, cv::BORDER_TRANSPARENT);
        test::Placement p;
        p.card = 0;
        const float w = float(photoCard.width), ht = float(photoCard.height);
        const cv::Point2f src[4] = {{0, 0}, {w, 0}, {w, ht}, {0, ht}};
        // The true corners go through the same matrix as the pixels and keep the card's own order.
        // Its top left corner (0, 0) therefore lands at the bottom right of the outline, which
        // tells upside down from upright.
        for (int k = 0; k < 4; ++k) {
            const cv::Vec3d q = h * cv::Vec3d(src[k].x, src[k].y, 1);
            p.corners[size_t(k)] = {float(q[0] / q[2]), float(q[1] / q[2])};
        }
        teacher->reset();
        oursPhoto += test::score(reportsOf(teacher->process({frame.data, 640, 480}, 0)), {p}, {photoCard}).found;
        plainPhoto += test::score(teacherPlain.detect(frame), {p}, {photoCard}).found;
    }
    std::printf("photograph as a card (%s%s), upside down over half the picture: ours %d / %d, plain %d / %d\n",
                photo.empty() ? "made up" : photo.c_str(), problems.empty() ? "" : ", not loaded", oursPhoto, n, plainPhoto, n);
    return 0;
}
