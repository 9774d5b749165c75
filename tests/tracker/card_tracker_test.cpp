// The card tracker through its module, as the app loads it, on synthetic camera pictures.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/ar/camera_tracking.h"
#include "platform/ar/card_tracker.h"
#include "platform/core/log.h"
#include "platform/media/texture.h"
#include "tests/tracker/synthetic.h"
#include "tests/unit/services_temp_dir.h"

namespace sk::ar {
namespace {

using sk::services::testing::TempDir;
using sk::test::Placement;
using sk::test::SceneOptions;
using sk::test::Synthetic;

// The library is read on the first call and shared for the rest of the run, so references into it
// stay valid in every test. It is const: a test that needs other cards copies the vector first, as
// the twenty-card and cache tests do.
const CardLibrary& appLibrary() {
    static const CardLibrary lib = readCardLibrary(SK_SOURCE_DIR "/assets/cards");
    return lib;
}

// A failed creation is recorded and comes back as null, since gtest's ASSERT macros cannot return
// from a function with a result. That is why callers check the pointer before they use it. Without
// a problems pointer, a line reported by load is itself a failure; with one, the lines are handed
// to the caller to judge.
std::unique_ptr<CardTracker> makeTracker(const std::vector<ReferenceCard>& cards,
                                         std::vector<std::string>* problems = nullptr,
                                         const std::filesystem::path& cache = {}) {
    std::string error;
    auto tracker = createCardTracker(error, SK_BUILD_DIR "/libsk_tracker.so");
    EXPECT_NE(tracker, nullptr) << error;
    if (!tracker) return nullptr;
    auto lines = tracker->load(cards, cache);
    if (problems != nullptr) *problems = lines;
    else EXPECT_TRUE(lines.empty()) << lines.front();
    return tracker;
}

// The view carries a pointer and a size but no row stride, so the frame must be continuous in
// memory and must live until process returns. Time stays 0 for single pictures; the sequence test
// passes real times because the states after a card has left depend on them.
std::vector<CardResult> look(CardTracker& t, const cv::Mat& frame, double time = 0) {
    return t.process({frame.data, frame.cols, frame.rows}, time);
}

// The pointer leads into results, so that vector must outlive it. Null means that no result has
// this name.
const CardResult* find(const std::vector<CardResult>& results, const std::string& name) {
    for (const auto& r : results)
        if (r.name == name) return &r;
    return nullptr;
}

// Takes a copy because nth_element reorders it. With an even count the upper middle value is
// returned: {1, 2, 3, 4} gives 3. An empty list gives 1e9, so a check against an upper limit fails
// when nothing was found instead of passing by default.
double median(std::vector<double> v) {
    if (v.empty()) return 1e9;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

TEST(CardTracker, AppLibraryLoadsEveryCard) {
    ASSERT_TRUE(appLibrary().problems.empty()) << appLibrary().problems.front();
    // Other tests rely on this count: the thread test wraps its indices at 10, and the limit test
    // doubles the library to reach exactly 20.
    ASSERT_EQ(appLibrary().cards.size(), 10u);
    auto t = makeTracker(appLibrary().cards);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->cards().size(), 10u);
}

// Single still pictures, one card each, with every degradation at once.
TEST(CardTracker, FindsCardsOnTheSyntheticSet) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    Synthetic syn(cards, 17);
    // Tallies for the cards whose area lies in one range. Sorting into bands looks at hi alone; lo
    // serves the printout and the choice of bands that count towards the limits.
    struct Band {
        double lo, hi;
        int frames = 0, found = 0, wrong = 0;
        std::vector<double> errors{};
    };
    std::vector<Band> bands;
    for (const auto& [lo, hi] : {std::pair{0.05, 0.10}, {0.10, 0.25}, {0.25, 0.50}, {0.50, 0.80}}) bands.push_back({lo, hi});
    const int kFrames = 400;
    for (int i = 0; i < kFrames; ++i) {
        SceneOptions o;
        o.minArea = 0.05;
        cv::Mat frame = syn.background({640, 480});
        const auto placed = syn.place(frame, {int(syn.uniform(0, double(cards.size())))}, o);
        syn.degrade(frame, o);
        // Each frame is an unrelated scene, so what was seen in the previous one must not carry
        // over into this result.
        t->reset();
        const auto results = look(*t, frame);
        const Placement& p = placed[0];
        // The bands are in rising order, so the first whose hi lies above the area is the right
        // one. An area of exactly 0.10 is not below 0.10 and goes to the second band.
        auto band = std::find_if(bands.begin(), bands.end(), [&](const Band& b) { return p.area < b.hi; });
        // An area of 0.80 or more matches no band and is counted in the last.
        if (band == bands.end()) band = bands.end() - 1;
        ++band->frames;
        for (const auto& r : results) {
            // One card was placed, so another name is a false report. It is counted in the band of
            // the card that was really there, and adds nothing to found or to the errors.
            if (r.name != cards[size_t(p.card)].name) {
                ++band->wrong;
                continue;
            }
            ++band->found;
            band->errors.push_back(sk::test::meanCornerError(r.corners, p.corners));
        }
    }
    int frames = 0, found = 0, wrong = 0;
    std::vector<double> errors;
    for (const auto& b : bands) {
        std::printf("area %.2f-%.2f: %d frames, found %d (%.1f %%), wrong %d, median corner error %.2f px\n", b.lo,
                    b.hi, b.frames, b.found, 100.0 * b.found / std::max(1, b.frames), b.wrong, median(b.errors));
        // Added before the smallest band is skipped: a wrong name is not tolerated there either.
        wrong += b.wrong;
        // Cards below a tenth of the area are printed for information but left out of the
        // detection rate and the corner error. The next band starts at 0.10 itself, so it is kept.
        if (b.lo < 0.10) continue;
        frames += b.frames;
        found += b.found;
        errors.insert(errors.end(), b.errors.begin(), b.errors.end());
    }
    EXPECT_EQ(wrong, 0);
    // The limit is a share of the frames in the upper three bands. If 360 of the 400 fell there,
    // 342 would have to be found.
    EXPECT_GE(found, 0.95 * frames) << found << " of " << frames;
    EXPECT_LE(median(errors), 2.0);
}

TEST(CardTracker, NoCardInFramesWithoutOne) {
    auto t = makeTracker(appLibrary().cards);
    ASSERT_TRUE(t);
    Synthetic syn(appLibrary().cards, 99);
    int falsePositives = 0;
    for (int i = 0; i < 500; ++i) {
        SceneOptions o;
        cv::Mat frame = syn.background({640, 480});
        syn.degrade(frame, o);
        t->reset();
        const auto results = look(*t, frame);
        falsePositives += int(results.size());
        // Names the frame and the first card reported, so that a failure can be traced; the sum
        // checked at the end also counts further cards in the same frame.
        if (!results.empty()) ADD_FAILURE() << "frame " << i << ": " << results[0].name << " reported";
    }
    EXPECT_EQ(falsePositives, 0);
}

TEST(CardTracker, SeveralCardsInOneFrameAreAllFound) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    Synthetic syn(cards, 5);
    for (const int count : {2, 5}) {
        for (int round = 0; round < 6; ++round) {
            SceneOptions o;
            o.minArea = 0.35;
            o.maxArea = 0.75;
            o.maxTilt = 45;
            o.maxCover = 0.15;
            // Shuffling all the indices and keeping the first few gives cards that differ from
            // each other. Drawing indices at random could repeat one, and then neither the
            // expected number of results nor the search by name would fit.
            std::vector<int> which(cards.size());
            std::iota(which.begin(), which.end(), 0);
            std::shuffle(which.begin(), which.end(), syn.rng());
            which.resize(size_t(count));
            cv::Mat frame = syn.background({1280, 720});
            const auto placed = syn.place(frame, which, o);
            syn.degrade(frame, o);
            t->reset();
            const auto results = look(*t, frame);
            // Together with the search by name below, this also rules out extra cards: as many
            // results as cards placed, and each placed card among them.
            EXPECT_EQ(results.size(), size_t(count)) << count << " cards, round " << round;
            for (const auto& p : placed) {
                const auto* r = find(results, cards[size_t(p.card)].name);
                if (r == nullptr) {
                    ADD_FAILURE() << count << " cards, round " << round << ": " << cards[size_t(p.card)].name << " missed";
                    continue;
                }
                // The worst corner is judged, not the mean, so one corner that is far off cannot
                // hide behind three good ones.
                EXPECT_LE(sk::test::maxCornerError(r->corners, p.corners), 4.0) << cards[size_t(p.card)].name;
            }
        }
    }
}

// The search shares its work out to threads: what it finds must not depend on how many there
// are, nor on which thread took which part (small and large pictures, several cards at once).
TEST(CardTracker, SearchFindsTheSameWithAnyNumberOfThreads) {
    const auto& cards = appLibrary().cards;
    // The variable is set just around creation and loading, so the tracker has to take its thread
    // count in that time. Removing it afterwards keeps the setting from reaching the next tracker
    // and later tests in the same process.
    auto trackerWith = [&](const char* threads) {
        ::setenv("SK_TRACKER_THREADS", threads, 1);
        auto t = makeTracker(cards);
        ::unsetenv("SK_TRACKER_THREADS");
        return t;
    };
    auto one = trackerWith("1"), several = trackerWith("4");
    ASSERT_TRUE(one && several);
    Synthetic syn(cards, 21);
    int found = 0;
    for (int i = 0; i < 6; ++i) {
        // Even frames are small and odd ones large, three of each.
        const cv::Size size = i % 2 == 0 ? cv::Size(640, 480) : cv::Size(1280, 720);
        SceneOptions o;
        o.minArea = 0.04;
        o.maxArea = 0.3;
        cv::Mat frame = syn.background(size);
        // The offsets 0, 3 and 7 stay distinct modulo 10, so three different cards are shown:
        // frame 5 shows 5, 8 and 2.
        syn.place(frame, {i % 10, (i + 3) % 10, (i + 7) % 10}, o);
        syn.degrade(frame, o);
        one->reset();
        several->reset();
        const auto a = look(*one, frame), b = look(*several, frame);
        // Must stop the test on a mismatch, because the loop below indexes b by the size of a.
        // Results are compared place by place, so their order has to agree too.
        ASSERT_EQ(a.size(), b.size()) << "frame " << i;
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].name, b[k].name) << "frame " << i;
            EXPECT_EQ(a[k].state, b[k].state) << "frame " << i;
            for (size_t c = 0; c < 4; ++c) {
                // Exact equality is intended. A tolerance would hide small differences that come
                // from the way the work was divided.
                EXPECT_EQ(a[k].corners[c].x, b[k].corners[c].x) << "frame " << i << ", " << a[k].name;
                EXPECT_EQ(a[k].corners[c].y, b[k].corners[c].y) << "frame " << i << ", " << a[k].name;
            }
        }
        found += int(a.size());
    }
    EXPECT_GE(found, 9);  // most of the 18 cards shown, or the comparison says little
}

// A card in front of the camera: its pose in the runtime's left-handed camera space.
TEST(CardTracker, PoseFollowsTheCardsPlacement) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    Synthetic syn(cards, 3);
    // Angles are in radians. turn rotates the card about the viewing axis, tilt leans it about an
    // axis in its own plane that points in the direction tiltAxis, and cx, cy is the pixel where
    // its centre appears.
    struct Case {
        double distance, turn, tiltAxis, tilt, cx, cy;
    };
    const Case cases[] = {
        {0.30, 0, 0, 0, 320, 240},                 // straight ahead, upright
        {0.35, CV_PI / 2, 0, 0, 320, 240},          // turned a quarter
        {0.40, 0, 0, CV_PI / 4, 320, 240},          // top edge leaning away
        {0.30, 0.3, CV_PI / 2, -CV_PI / 6, 250, 300},  // off centre, leaning sideways
    };
    // Negating y alone changes the handedness, which takes OpenCV's y-down space to the runtime's
    // y-up one. x and z stay as they are.
    const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, 1);
    for (const auto& c : cases) {
        cv::Mat frame = syn.background({640, 480});
        std::array<cv::Point2f, 4> corners;
        const auto h = syn.project(0, frame.size(), c.distance, c.turn, c.tiltAxis, c.tilt, {c.cx, c.cy}, corners);
        syn.draw(frame, 0, h);
        // The cases are separate placements, so tracking must not continue from the previous one.
        t->reset();
        const auto results = look(*t, frame);
        const auto* r = find(results, cards[0].name);
        ASSERT_NE(r, nullptr) << "distance " << c.distance;
        // Where the card really is, in OpenCV's camera space (y down), then in the runtime's (y up).
        cv::Matx33d rot;
        cv::Rodrigues(cv::Vec3d(0, 0, c.turn), rot);
        cv::Matx33d tilt;
        // Rodrigues takes the axis multiplied by the angle. A tiltAxis of 0 gives the x axis and
        // CV_PI / 2 the y axis, which makes the last case lean sideways.
        cv::Rodrigues(cv::Vec3d(std::cos(c.tiltAxis), std::sin(c.tiltAxis), 0) * c.tilt, tilt);
        // The order matters when both angles are set, as in the last case: the tilt acts first, in
        // the card's own axes, and the turn then rotates the tilted card.
        rot = rot * tilt;
        // Focal length in pixels for a picture 480 high with a vertical field of view of 60
        // degrees: 240 / tan(30°) is about 415.7. It has to agree with the camera used by project
        // and by the tracker, or the expected positions shift.
        const double f = 240 / std::tan(CV_PI / 6);
        // Takes the centre pixel back to a point at the given distance. For the last case (250 -
        // 320) / 415.7 is -0.168 and (300 - 240) / 415.7 is 0.144; times 0.30 that is (-0.051,
        // 0.043, 0.30), and the flip makes y -0.043.
        const cv::Vec3d centre = flip * (c.distance * cv::Vec3d((c.cx - 320) / f, (c.cy - 240) / f, 1));
        const cv::Vec3d normal = flip * (rot * cv::Vec3d(0, 0, -1));  // out of the printed face
        const cv::Vec3d up = flip * (rot * cv::Vec3d(0, -1, 0));      // towards the card's top edge
        const glm::vec3 pos = r->pose.position;
        // The tolerance grows with the distance: 2 % of 0.30 allows 0.006 on each axis.
        EXPECT_NEAR(pos.x, centre[0], 0.02 * c.distance);
        EXPECT_NEAR(pos.y, centre[1], 0.02 * c.distance);
        EXPECT_NEAR(pos.z, centre[2], 0.02 * c.distance);
        // In the reported pose the card's local y axis points out of the printed face and its
        // local z axis towards the top edge.
        const glm::vec3 n = r->pose.rotation * glm::vec3(0, 1, 0), u = r->pose.rotation * glm::vec3(0, 0, 1);
        // Both vectors have unit length, so the dot product is the cosine of the angle between
        // them. Above cos(3°), about 0.9986, means less than 3 degrees apart.
        EXPECT_GT(n.x * normal[0] + n.y * normal[1] + n.z * normal[2], std::cos(3 * CV_PI / 180)) << "normal";
        EXPECT_GT(u.x * up[0] + u.y * up[1] + u.z * up[2], std::cos(3 * CV_PI / 180)) << "top edge";
    }
}

// A card moving through a sequence, then leaving: tracking while seen, then limited, none and
// finally removed as the settings say.
TEST(CardTracker, FollowsACardAndReportsItsStatesAfterItLeaves) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    TrackerSettings s;
    s.removedAfter = 0.5;
    t->configure(s);
    Synthetic syn(cards, 11);
    const cv::Mat bg = syn.background({640, 480});
    const double dt = 1.0 / 30;
    std::vector<double> errors;
    int frame = 0;
    for (; frame < 45; ++frame) {
        // Drawing changes the picture, so it goes on a copy. The bare background is needed again
        // for each frame and for the part after the card has left.
        cv::Mat f = bg.clone();
        std::array<cv::Point2f, 4> corners;
        // Runs from 0 to 44/45 and drives distance, turn, tilt and centre together, so the
        // distance goes from 0.32 to just under 0.37.
        const double a = frame / 45.0;
        const auto h = syn.project(2, f.size(), 0.32 + 0.05 * a, 0.4 * a, 0.5, 0.5 * a, {260 + 120 * a, 220 + 30 * a}, corners);
        syn.draw(f, 2, h);
        const auto results = look(*t, f, frame * dt);
        ASSERT_EQ(results.size(), 1u) << "frame " << frame;
        EXPECT_EQ(results[0].name, cards[2].name);
        EXPECT_EQ(results[0].state, TrackingState::Tracking) << "frame " << frame;
        errors.push_back(sk::test::meanCornerError(results[0].corners, corners));
    }
    EXPECT_LE(median(errors), 1.5);
    // The median alone would let a short loss of accuracy pass; this bounds the worst frame as
    // well.
    EXPECT_LE(*std::max_element(errors.begin(), errors.end()), 4.0);
    // Gone: none at once (its last place is no longer where it is), removed (reported once)
    // after 0.5 s.
    const double left = (frame - 1) * dt;
    bool removed = false;
    // Carries on with the frame number of the first loop, so time runs on without a jump. The card
    // was last seen in frame 44, and frames 45 to 74 cover one second.
    for (; frame < 75; ++frame) {
        const double now = frame * dt;
        const auto results = look(*t, bg, now);
        // The removal is reported in a single frame. From then on the card must not appear in the
        // results at all.
        if (removed) {
            EXPECT_TRUE(results.empty()) << "frame " << frame;
            continue;
        }
        ASSERT_EQ(results.size(), 1u) << "frame " << frame;
        const auto& st = results[0].state;
        // An empty state stands for removal. Frame 58 is 14/30 s, about 0.467, after the last
        // sighting and still None; frame 59 is at 0.5 s and must be the removal. The 1e-9 keeps
        // rounding in the times from moving that frame to the wrong side.
        if (now - left < 0.5 - 1e-9) EXPECT_EQ(st, TrackingState::None) << "frame " << frame;
        else {
            EXPECT_FALSE(st.has_value()) << "frame " << frame;
            removed = true;
        }
    }
    // Without this the loop would also pass if the card stayed at None up to a later limit.
    EXPECT_TRUE(removed);
}

// A card that leaves the picture partly, or that is seen at a steep angle, is only limited.
TEST(CardTracker, PartlyOutOfThePictureOrSteepIsLimited) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    Synthetic syn(cards, 23);
    struct Case {
        const char* what;
        double tilt, cx;
        TrackingState expected;
    };
    const Case cases[] = {{"in view", 0.0, 320, TrackingState::Tracking},
                          {"over the left edge", 0.0, 60, TrackingState::Limited},
                          {"at 60 degrees", 60 * CV_PI / 180, 320, TrackingState::Limited}};
    for (const auto& c : cases) {
        cv::Mat frame = syn.background({640, 480});
        std::array<cv::Point2f, 4> corners;
        syn.draw(frame, 4, syn.project(4, frame.size(), c.tilt > 0 ? 0.2 : 0.25, 0.1, 0.2, c.tilt, {c.cx, 240}, corners));
        t->reset();
        const auto results = look(*t, frame);
        const auto* r = find(results, cards[4].name);
        ASSERT_NE(r, nullptr) << c.what;
        // The state is optional, and an empty one equals no enumerator, so a card reported as
        // removed fails here too.
        EXPECT_EQ(r->state, c.expected) << c.what;
    }
}

// The first matrix only wraps the card's pixels, and its constructor wants a non-const pointer,
// hence the cast. flip writes to a matrix of its own, so the shared card is unchanged. A how of 1
// swaps left and right, 0 top and bottom.
cv::Mat mirrored(const ReferenceCard& c, int how) {
    cv::Mat m(c.height, c.width, CV_8UC4, const_cast<std::uint8_t*>(c.rgba.data())), out;
    cv::flip(m, out, how);
    return out;
}

// Copies the pixels, so the card does not depend on the matrix afterwards. The matrix must be
// continuous with four 8-bit channels, as total() * 4 bytes are read from its start.
ReferenceCard fromMat(const std::string& name, const cv::Mat& m, double width) {
    ReferenceCard c{name, name + ".png", m.cols, m.rows, {}, width};
    c.rgba.assign(m.data, m.data + m.total() * 4);
    return c;
}

// Expects a continuous matrix of four 8-bit channels, because the pixels are copied in one block.
// The stream is a temporary that closes at the end of its statement, so the file is complete when
// this returns.
void writePng(const std::filesystem::path& file, const cv::Mat& rgba) {
    media::Texture tex(rgba.cols, rgba.rows);
    std::memcpy(tex.pixels().data(), rgba.data, rgba.total() * 4);
    const auto bytes = tex.encodePng();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Missing, unreadable and featureless pictures are named once each; the other cards still work.
TEST(CardTracker, BrokenCardsAreNamedAndTheOthersWork) {
    TempDir dir;
    const auto& good = appLibrary().cards[3];
    writePng(dir / (good.name + ".png"), cv::Mat(good.height, good.width, CV_8UC4, const_cast<std::uint8_t*>(good.rgba.data())));
    // A valid picture, so reading the library accepts it. Its even white gives nothing to track,
    // and it is the tracker's load that turns it down.
    writePng(dir / "blank.png", cv::Mat(300, 420, CV_8UC4, cv::Scalar(255, 255, 255, 255)));
    sk::services::testing::writeText(dir / "broken.png", "not a picture at all");
    // "gone" has a width but no picture file, which is the missing case; "broken" has a file that
    // cannot be decoded.
    sk::services::testing::writeText(dir / "widths.json", "{ \"" + good.name +
                                                              "\": 0.18, \"blank\": 0.18, \"broken\": 0.18, \"gone\": 0.18 }");
    auto lib = readCardLibrary(dir.path());
    // Problems come from two stages: the unreadable and the missing picture are found here, the
    // featureless one further down by load.
    ASSERT_EQ(lib.problems.size(), 2u);
    EXPECT_NE(lib.problems[0].find("broken"), std::string::npos) << lib.problems[0];
    EXPECT_NE(lib.problems[1].find("gone"), std::string::npos) << lib.problems[1];
    std::vector<std::string> problems;
    auto t = makeTracker(lib.cards, &problems);
    ASSERT_TRUE(t);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("blank"), std::string::npos);
    EXPECT_NE(problems[0].find("too few features to track"), std::string::npos) << problems[0];
    ASSERT_EQ(t->cards(), std::vector<std::string>{good.name});
    Synthetic syn(lib.cards, 8);
    cv::Mat frame = syn.background({640, 480});
    std::array<cv::Point2f, 4> corners;
    // Index 0 has to be the good card, so this depends on lib.cards listing it ahead of the blank
    // one.
    syn.draw(frame, 0, syn.project(0, frame.size(), 0.3, 0.2, 0, 0.2, {320, 240}, corners));
    ASSERT_NE(find(look(*t, frame), good.name), nullptr);
}

TEST(CardTracker, NoMoreThanTwentyCards) {
    std::vector<ReferenceCard> cards = appLibrary().cards;
    // The mirrored copies take the list from 10 to 20 cards, with an "m" added to keep the names
    // distinct.
    for (const auto& c : appLibrary().cards) cards.push_back(fromMat(c.name + "m", mirrored(c, 1), c.printedWidth));
    // The 21st card, one more than the tracker takes. It is a top-to-bottom flip, so its picture
    // differs from the 20 before it, and it is the one the single problem line must name.
    cards.push_back(fromMat("last", mirrored(appLibrary().cards[0], 0), 0.18));
    std::vector<std::string> problems;
    auto t = makeTracker(cards, &problems);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->cards().size(), 20u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("last"), std::string::npos) << problems[0];
}

// Features are learned once and kept beside the library, under the picture's content.
TEST(CardTracker, FeaturesAreCachedByContent) {
    TempDir dir;
    std::vector<ReferenceCard> cards(appLibrary().cards.begin(), appLibrary().cards.begin() + 2);
    Synthetic syn(cards, 4);
    cv::Mat frame = syn.background({640, 480});
    std::array<cv::Point2f, 4> corners;
    syn.draw(frame, 1, syn.project(1, frame.size(), 0.3, 0.5, 1, 0.4, {330, 250}, corners));
    auto first = makeTracker(cards, nullptr, dir.path());
    ASSERT_TRUE(first);
    // Counts the directory's entries; the empty braces stand for the end iterator.
    auto count = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); };
    EXPECT_EQ(count(), 2);
    auto second = makeTracker(cards, nullptr, dir.path());
    ASSERT_TRUE(second);
    // The second tracker gets the same pictures and must not add entries.
    EXPECT_EQ(count(), 2);
    const auto a = look(*first, frame), b = look(*second, frame);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // One tracker learned its features and the other had the cache to read from, so the corners
    // have to agree within 0.3 pixels.
    for (size_t i = 0; i < 4; ++i) EXPECT_LT(glm::distance(a[0].corners[i], b[0].corners[i]), 0.3f);
    // A changed picture is a new entry, not the old features.
    cv::Mat changed = mirrored(cards[0], 1);
    // The name stays and the pixels change, so a cache that went by name would wrongly reuse the
    // old entry.
    cards[0] = fromMat(cards[0].name, changed, cards[0].printedWidth);
    // Run for its effect on the cache directory; the tracker itself is dropped at once.
    makeTracker(cards, nullptr, dir.path());
    // The changed first card adds one entry, the second card reuses its own, and the old entry of
    // the first remains.
    EXPECT_EQ(count(), 3);
}

// Collects what the command writes to standard output; error output arrives only if the command
// redirects it, as the caller does with 2>&1. Lines longer than the buffer come in pieces and are
// joined again. If the command cannot be started, the status is -1 and the text empty.
std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    status = p != nullptr ? pclose(p) : -1;
    return out;
}

TEST(TrackCommand, PrintsOneLinePerCardFound) {
    TempDir dir;
    const auto& cards = appLibrary().cards;
    Synthetic syn(cards, 31);
    cv::Mat two = syn.background({1280, 720});
    SceneOptions o;
    o.minArea = 0.4;
    o.maxCover = 0;
    o.maxTilt = 30;
    const auto placed = syn.place(two, {1, 6}, o);
    writePng(dir / "two.png", two);
    writePng(dir / "empty.png", syn.background({640, 480}));
    int status = 0;
    const std::string out = run(std::string(SK_BUILD_DIR "/sensorkit track --cards ") + SK_SOURCE_DIR "/assets/cards " +
                                    (dir / "two.png").string() + " " + (dir / "empty.png").string() + " " +
                                    (dir / "nothere.png").string() + " 2>&1",
                                status);
    // nothere.png was not written, so the command must report failure, yet still print its
    // findings for the two good pictures.
    EXPECT_NE(status, 0) << "a frame could not be read";
    std::istringstream lines(out);
    std::string line;
    int cardLines = 0;
    bool none = false, named = false;
    while (std::getline(lines, line)) {
        if (line == (dir / "empty.png").string() + " - none") none = true;
        if (line.find("nothere.png") != std::string::npos) named = true;
        // rfind from position 0 matches at the start of the line only, so this keeps the lines
        // that begin with the path of two.png and a space.
        if (line.rfind((dir / "two.png").string() + " ", 0) != 0) continue;
        std::istringstream words(line.substr((dir / "two.png").string().size() + 1));
        std::string name, state;
        words >> name >> state;
        EXPECT_EQ(state, "tracking") << line;
        // Cards may be printed in another order than they were placed, so the placement is looked
        // up by the printed name.
        const auto it = std::find_if(placed.begin(), placed.end(), [&](const Placement& p) { return cards[size_t(p.card)].name == name; });
        ASSERT_NE(it, placed.end()) << line;
        for (int i = 0; i < 4; ++i) {
            float x = 0, y = 0;
            char comma = 0;
            std::string word;
            words >> word;
            std::istringstream xy(word);
            // Splits a word such as "12.3,45.6" into two numbers and the character between them,
            // which must be a comma.
            xy >> x >> comma >> y;
            ASSERT_EQ(comma, ',') << line;
            EXPECT_NEAR(x, it->corners[size_t(i)].x, 3.0) << line;
            EXPECT_NEAR(y, it->corners[size_t(i)].y, 3.0) << line;
            // With one decimal the point stands two places before the comma: in "12.3,45.6" they
            // are at 2 and 4.
            EXPECT_EQ(word.find('.'), word.find(',') - 2) << "one decimal: " << word;
        }
        ++cardLines;
    }
    EXPECT_EQ(cardLines, 2) << out;
    EXPECT_TRUE(none) << out;
    EXPECT_TRUE(named) << out;
}

}  // namespace
}  // namespace sk::ar

namespace sk::ar {
namespace {

// A camera that shows one picture after another; `gone` unplugs it.
class PictureCamera : public CameraFrames {
public:
    // Must hold at least one picture before currentFrame is called, as size() - 1 would wrap
    // around on an empty list.
    std::vector<cv::Mat> pictures;
    size_t index = 0;
    bool gone = false;
    std::string cameraName() const override { return "bench"; }
    bool cameraAvailable() const override { return !gone; }
    // Changes with index, even when the picture shown stays the same, so a source can tell a new
    // frame from one it has already had.
    std::uint64_t frameCounter() const override { return index + 1; }
    // An index past the end repeats the last picture. The view points into pictures, so these must
    // stay in place while a source is still looking at them.
    FrameView currentFrame() const override {
        const cv::Mat& m = pictures[std::min(index, pictures.size() - 1)];
        return {m.data, m.cols, m.rows};
    }
};

// waitForResults makes the delay of the findings a fixed one, which the frame-by-frame checks
// need. The module path is captured by value because the factory runs after this function has
// returned.
CameraTrackingSource::Options sourceOptions(const std::string& module = SK_BUILD_DIR "/libsk_tracker.so") {
    CameraTrackingSource::Options o;
    o.cards = SK_SOURCE_DIR "/assets/cards";
    o.waitForResults = true;
    o.makeTracker = [module](std::string& error) { return createCardTracker(error, module); };
    return o;
}

// Returns a count rather than a yes or no, so that tests can insist on a message being logged
// exactly once.
int logged(const Log& log, const std::string& part) {
    return int(std::count_if(log.lines().begin(), log.lines().end(),
                             [&](const LogLine& l) { return l.text.find(part) != std::string::npos; }));
}

// The camera's pictures are looked at off the main thread; a scripted run gets each picture's
// findings one frame later, always.
TEST(CameraTracking, ReportsWhatTheCameraShowsAFrameLater) {
    const auto& cards = appLibrary().cards;
    Synthetic syn(cards, 41);
    PictureCamera camera;
    const cv::Mat bg = syn.background({640, 480});
    for (int i = 0; i < 4; ++i) {
        cv::Mat f = bg.clone();
        std::array<cv::Point2f, 4> corners;
        syn.draw(f, 4, syn.project(4, f.size(), 0.3, 0.1 * i, 0, 0.2, {320.0 + 5 * i, 240}, corners));
        camera.pictures.push_back(f);
    }
    Log log;
    CameraTrackingSource source(sourceOptions(), log);
    double now = 0;
    // Time moves only when the test changes now, so the result does not depend on how fast the
    // machine is.
    source.setClock([&] { return now; });
    source.setCamera(&camera);
    EXPECT_TRUE(source.poll().empty()) << "the first picture is still being looked at";
    for (int i = 1; i < 4; ++i) {
        camera.index = size_t(i);
        now += 1.0 / 30;
        // Hands in picture i and returns the findings for picture i - 1, so three polls here cover
        // the pictures 0 to 2.
        const auto seen = source.poll();
        ASSERT_EQ(seen.size(), 1u) << "frame " << i;
        EXPECT_EQ(seen[0].image, cards[4].name);
        EXPECT_EQ(seen[0].state, TrackingState::Tracking);
        ASSERT_TRUE(seen[0].pose.has_value());
        EXPECT_NEAR(seen[0].pose->position.z, 0.3, 0.01);
    }
    EXPECT_EQ(source.trackedCount(), 1);
    camera.gone = true;
    const auto after = source.poll();
    ASSERT_EQ(after.size(), 1u);
    // The card is reported once more, as not tracked, so that users of the source learn of the
    // loss; the next poll is already empty.
    EXPECT_EQ(after[0].state, TrackingState::None);
    EXPECT_TRUE(source.poll().empty());
    EXPECT_EQ(logged(log, "camera bench is gone"), 1);
    EXPECT_EQ(source.cameraGone(), "bench");
}

TEST(CameraTracking, MissingModuleIsOneLogLine) {
    PictureCamera camera;
    camera.pictures.push_back(cv::Mat(480, 640, CV_8UC4, cv::Scalar(90, 90, 90, 255)));
    Log log;
    CameraTrackingSource source(sourceOptions("/nonexistent/libsk_tracker.so"), log);
    source.setCamera(&camera);
    // The frame counter goes up with each poll, so a source that tried or logged again for new
    // frames would show up as more than one line below.
    for (int i = 0; i < 5; ++i) {
        camera.index = size_t(i);
        EXPECT_TRUE(source.poll().empty());
    }
    EXPECT_EQ(logged(log, "card tracking is off: card tracker module /nonexistent/libsk_tracker.so cannot be loaded"), 1);
    EXPECT_FALSE(source.trackerReady());
}

}  // namespace
}  // namespace sk::ar
