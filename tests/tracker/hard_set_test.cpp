// The tracker on the harder synthetic set: every kind of picture, hand-held sequences, a
// photograph as a card, and a feature cache that cannot be trusted.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/ar/card_tracker.h"
#include "tests/tracker/hard_set.h"
#include "tests/unit/services_temp_dir.h"

namespace sk::ar {
namespace {

namespace fs = std::filesystem;
using sk::services::testing::TempDir;
using test::HardSet;
using test::Kind;

const CardLibrary& appLibrary() {
    static const CardLibrary lib = readCardLibrary(SK_SOURCE_DIR "/assets/cards");
    return lib;
}

std::unique_ptr<CardTracker> makeTracker(const std::vector<ReferenceCard>& cards, const fs::path& cache = {}) {
    std::string error;
    auto t = createCardTracker(error, SK_BUILD_DIR "/libsk_tracker.so");
    EXPECT_NE(t, nullptr) << error;
    if (t) {
        const auto problems = t->load(cards, cache);
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
    return t;
}

std::vector<test::Report> seen(const std::vector<CardResult>& results) {
    std::vector<test::Report> out;
    for (const auto& r : results)
        if (r.state == TrackingState::Tracking || r.state == TrackingState::Limited) out.push_back({r.name, r.corners});
    return out;
}

// Two hand-held sequences at 640 x 480, each from a fresh start: what was reported against where
// the cards were.
struct Followed {
    int wrong = 0, cardFrames = 0, found = 0;
    std::vector<double> errors;
};

Followed followSequences(CardTracker& t, HardSet& set, const std::vector<ReferenceCard>& cards, bool poorLight) {
    Followed out;
    for (int s = 0; s < 2; ++s) {
        const auto seq = set.sequence({640, 480}, 60, poorLight);
        t.reset();
        for (size_t i = 0; i < seq.size(); ++i) {
            const auto& f = seq[i];
            const auto o = test::score(seen(t.process({f.rgba.data, 640, 480}, double(i) / 30)), f.truth, cards);
            out.wrong += o.wrong;
            out.cardFrames += o.cards;
            out.found += o.found;
            out.errors.insert(out.errors.end(), o.errors.begin(), o.errors.end());
        }
    }
    return out;
}

// A few pictures of every kind in good light at both sizes: no card where there is none, and
// most found (poor light has a test of its own).
TEST(HardSet, EveryKindOfPictureIsFoundWithoutFalseReports) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    HardSet set(cards, 5);
    int total = 0, found = 0;
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < test::kGoodLightKinds; ++k) {
            const cv::Size size = round == 0 ? cv::Size(640, 480) : cv::Size(1280, 720);
            const auto f = set.frame(Kind(k), size);
            t->reset();
            const auto o = test::score(seen(t->process({f.rgba.data, f.rgba.cols, f.rgba.rows}, 0)), f.truth, cards);
            EXPECT_EQ(o.wrong, 0) << test::kindName(Kind(k)) << " at " << size.width;
            total += o.cards;
            found += o.found;
        }
    EXPECT_GE(found, 0.85 * total) << found << " of " << total;
}

// Hand-held: a card swept about, fast at times, is followed or re-found, and never reported in
// a place it has left, limited reports included.
TEST(HardSet, HandHeldCardNeverDrifts) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    HardSet set(cards, 9);
    Followed f = followSequences(*t, set, cards, false);
    EXPECT_EQ(f.wrong, 0);
    ASSERT_FALSE(f.errors.empty());
    std::sort(f.errors.begin(), f.errors.end());
    EXPECT_LE(f.errors[size_t(0.95 * double(f.errors.size()))], 5.0);
    EXPECT_GE(f.found, 0.8 * f.cardFrames) << f.found << " of " << f.cardFrames;
}

// A dim classroom through a cheap webcam: dark, noisy, tinted, compressed pictures, some with a
// lamp or a window in view. Cards held up there are found, and nothing is reported where no card
// is; a card moved about in such light is followed without drifting.
TEST(HardSet, CardsAreFoundInPoorLight) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    HardSet set(cards, 21);
    int total = 0, found = 0;
    // At 640 x 480, where a card has the fewest pixels to rise above the noise.
    for (int i = 0; i < 48; ++i) {
        const Kind kind = test::kPoorLightKinds[i % 3];
        const auto f = set.frame(kind, {640, 480});
        t->reset();
        const auto o = test::score(seen(t->process({f.rgba.data, f.rgba.cols, f.rgba.rows}, 0)), f.truth, cards);
        EXPECT_EQ(o.wrong, 0) << test::kindName(kind) << ", picture " << i;
        total += o.cards;
        found += o.found;
    }
    EXPECT_GE(found, 0.72 * total) << found << " of " << total;
    // Half the frame time exposed: fast sweeps blur by up to 20 px and are missed; the rest is
    // followed, and a card lost is never reported where it was.
    const Followed f = followSequences(*t, set, cards, true);
    EXPECT_EQ(f.wrong, 0);
    EXPECT_GE(f.found, 0.55 * f.cardFrames) << f.found << " of " << f.cardFrames;
}

// Sweeps that once left a followed card's outline off at its far corners: the points left after a
// fast move bunched on one side (2, 2), or a line-up of a card mostly outside the picture taken
// while its passes were still moving it (5, 6). Each row is a seed and the index of its sequence,
// in the order `sk_tracker_report --frames 0` makes them (even indices 640 x 480, odd 1280 x 720).
TEST(HardSet, FastSweepIsNeverReportedOffTheCard) {
    struct Sweep {
        std::uint32_t seed;
        int index;
    };
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    for (const Sweep sweep : {Sweep{2, 2}, Sweep{5, 6}}) {
        HardSet set(cards, sweep.seed);
        std::vector<test::HardFrame> seq;
        for (int s = 0; s <= sweep.index; ++s) seq = set.sequence(s % 2 == 0 ? cv::Size(640, 480) : cv::Size(1280, 720));
        t->reset();
        int found = 0, cardFrames = 0;
        for (size_t i = 0; i < seq.size(); ++i) {
            const auto& f = seq[i];
            const auto o = test::score(seen(t->process({f.rgba.data, f.rgba.cols, f.rgba.rows}, double(i) / 30)), f.truth, cards);
            EXPECT_EQ(o.wrong, 0) << "seed " << sweep.seed << ", sequence " << sweep.index << ", frame " << i;
            found += o.found;
            cardFrames += o.cards;
        }
        EXPECT_GE(found, 0.8 * cardFrames) << "seed " << sweep.seed << ", sequence " << sweep.index;
    }
}

// A card brought into view at a learner's pace is found within two pictures of being whole in it.
TEST(HardSet, EnteringCardIsFoundWithinTwoFrames) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    test::Synthetic syn(cards, 4);
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1280, 720)}) {
        t->reset();
        const cv::Mat bg = syn.background(size);
        int whole = -1, until = -1;
        for (int i = 0; i < 45 && until < 0; ++i) {
            cv::Mat f = bg.clone();
            std::array<cv::Point2f, 4> corners;
            const double x = -0.3 * size.width + i * size.width / 45.0;
            syn.draw(f, 3, syn.project(3, size, 0.35, 0.05, 0, 0.2, {x, size.height * 0.5}, corners));
            if (whole < 0 && corners[0].x > 0 && corners[3].x > 0) whole = i;
            for (const auto& r : t->process({f.data, size.width, size.height}, i / 30.0))
                if (r.state == TrackingState::Tracking && whole >= 0) until = i;
        }
        ASSERT_GE(until, 0) << size.width;
        EXPECT_LE(until - whole, 2) << size.width;
    }
}

// While one card is followed, another that comes into view is found by the search beside the
// flow and placed where it is in the newest picture, not where it was when the search began.
TEST(HardSet, SecondCardIsFoundWhileTheFirstIsFollowed) {
    const auto& cards = appLibrary().cards;
    auto t = makeTracker(cards);
    ASSERT_TRUE(t);
    test::Synthetic syn(cards, 6);
    const cv::Size size(640, 480);
    const cv::Mat bg = syn.background(size);
    bool found = false;
    for (int i = 0; i < 300 && !found; ++i) {
        cv::Mat f = bg.clone();
        std::array<cv::Point2f, 4> a, b;
        syn.draw(f, 1, syn.project(1, size, 0.45, 0.1, 0.3, 0.2, {180 + 0.3 * i, 240}, a));
        if (i >= 3) syn.draw(f, 6, syn.project(6, size, 0.45, -0.2, 1.0, 0.3, {470 - 0.5 * i, 250}, b));
        const auto results = t->process({f.data, size.width, size.height}, i / 30.0);
        const CardResult* first = nullptr;
        for (const auto& r : results) {
            if (r.name == cards[1].name) first = &r;
            if (r.name == cards[6].name && r.state == TrackingState::Tracking) {
                EXPECT_LT(test::meanCornerError(r.corners, b), 2.0) << "frame " << i;
                found = true;
            }
            EXPECT_TRUE(r.name == cards[1].name || r.name == cards[6].name) << r.name;
        }
        ASSERT_NE(first, nullptr) << "frame " << i;
        EXPECT_EQ(first->state, TrackingState::Tracking) << "frame " << i;
        EXPECT_LT(test::meanCornerError(first->corners, a), 2.0) << "frame " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a camera's pace, roughly
    }
    EXPECT_TRUE(found);
}

// A teacher's photograph as the only card: upside down, covering half of a 640x480 picture.
TEST(HardSet, PhotographAsACardUpsideDown) {
    const auto card = test::naturalCard("photo");
    auto t = makeTracker({card});
    ASSERT_TRUE(t);
    cv::Mat frame(480, 640, CV_8UC4, cv::Scalar(90, 80, 70, 255));
    const double s = std::sqrt(0.5 * 640 * 480 / double(card.width * card.height));
    const cv::Matx33d h(-s, 0, 320 + s * card.width / 2.0, 0, -s, 240 + s * card.height / 2.0, 0, 0, 1);
    cv::Mat pic(card.height, card.width, CV_8UC4, const_cast<std::uint8_t*>(card.rgba.data()));
    cv::warpPerspective(pic, frame, cv::Mat(h), frame.size(), cv::INTER_AREA, cv::BORDER_TRANSPARENT);
    test::Placement p;
    const float w = float(card.width), ht = float(card.height);
    const cv::Point2f src[4] = {{0, 0}, {w, 0}, {w, ht}, {0, ht}};
    for (int k = 0; k < 4; ++k) {
        const cv::Vec3d q = h * cv::Vec3d(src[k].x, src[k].y, 1);
        p.corners[size_t(k)] = {float(q[0] / q[2]), float(q[1] / q[2])};
    }
    const auto o = test::score(seen(t->process({frame.data, 640, 480}, 0)), {p}, {card});
    EXPECT_EQ(o.found, 1);
    EXPECT_EQ(o.wrong, 0);
}

// The cache file of one card, after a first load has written it.
fs::path cacheFile(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".orb") return e.path();
    return {};
}

std::vector<char> bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& file, const std::vector<char>& data) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(data.data(), std::streamsize(data.size()));
}

cv::Mat cardFrame(const ReferenceCard& card, std::array<cv::Point2f, 4>& corners) {
    test::Synthetic syn({card}, 3);
    cv::Mat frame = syn.background({640, 480});
    syn.draw(frame, 0, syn.project(0, frame.size(), 0.3, 0.4, 1, 0.3, {320, 240}, corners));
    return frame;
}

// Whatever a cache file holds, the card is found as with fresh features: broken values, other
// descriptors behind a valid header, a cut file, or no regular file at all are rebuilt.
TEST(FeatureCache, DamagedCachesAreRebuilt) {
    const ReferenceCard& card = appLibrary().cards[2];
    std::array<cv::Point2f, 4> corners;
    const cv::Mat frame = cardFrame(card, corners);
    struct Case {
        const char* what;
        void (*damage)(const fs::path&);
    };
    const Case cases[] = {
        {"angles above 720 degrees",
         [](const fs::path& f) {
             auto d = bytes(f);
             for (size_t at = 48 + 12; at + 4 <= d.size() && at < 48 + 24 * 200; at += 24) {
                 const float angle = 1000.0f;
                 std::memcpy(&d[at], &angle, 4);
             }
             put(f, d);
         }},
        {"random descriptors",
         [](const fs::path& f) {
             auto d = bytes(f);
             std::uint32_t count;
             std::memcpy(&count, &d[24], 4);
             cv::Mat noise(1, int(count) * 32, CV_8U);
             cv::randu(noise, 0, 256);
             std::memcpy(&d[48 + size_t(count) * 24], noise.data, size_t(count) * 32);
             put(f, d);
         }},
        {"a cut file", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
        {"a FIFO",
         [](const fs::path& f) {
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        makeTracker({card}, dir.path());
        const fs::path file = cacheFile(dir.path());
        ASSERT_FALSE(file.empty()) << c.what;
        c.damage(file);
        auto t = makeTracker({card}, dir.path());
        ASSERT_TRUE(t);
        const auto results = seen(t->process({frame.data, 640, 480}, 0));
        ASSERT_EQ(results.size(), 1u) << c.what;
        EXPECT_LT(test::meanCornerError(results[0].corners, corners), 2.0) << c.what;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << c.what << ": written again";
    }
}

// The cache is written through a temp file of its own: a planted link is neither followed on
// reading nor written through, and temps left by ended processes are removed.
TEST(FeatureCache, LinksAreNotFollowedAndStaleTempsGo) {
    const ReferenceCard& card = appLibrary().cards[4];
    TempDir dir;
    makeTracker({card}, dir.path());
    const fs::path file = cacheFile(dir.path());
    ASSERT_FALSE(file.empty());
    const fs::path victim = dir / "victim.txt";
    put(victim, {'k', 'e', 'e', 'p'});
    fs::remove(file);
    fs::create_symlink(victim, file);
    // A temp of a process that has ended (pid 2^22 + 1 is above Linux's limit, so never alive).
    const fs::path stale = file.string() + ".tmp-4194305-abcdef";
    put(stale, {'x'});
    makeTracker({card}, dir.path());
    EXPECT_EQ(bytes(victim), (std::vector<char>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2);  // the cache and the victim: no temp left
}

}  // namespace
}  // namespace sk::ar
