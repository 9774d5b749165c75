// A frame's changed rectangles: apart where the changes are apart, never overlapping, at most four.
#include "platform/host/desktop/changed_rects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sk::host::desktop::ChangedRects;
using sk::host::desktop::PixelRect;

// Feeds rectangles to ChangedRects and checks the kept set by comparing every pair and looking up
// every input. A table fixes the exact count for chosen layouts, a long pseudo-random run checks
// the general rules after each add, and a last test covers clipping and removal. Rectangles are
// half-open here: one ending at x = 100 and one starting there share no pixel.
bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Edges may coincide, so a rectangle holds itself. One outer rectangle must hold all of r; being
// covered by two together does not count.
bool holds(const PixelRect& outer, const PixelRect& r) {
    return outer.x <= r.x && outer.y <= r.y && outer.x + outer.w >= r.x + r.w && outer.y + outer.h >= r.y + r.h;
}

// Every added rectangle is inside one kept rectangle, and no two kept ones share a pixel.
void expectCoversDisjoint(const ChangedRects& rects, const std::vector<PixelRect>& added) {
    ASSERT_LE(rects.size(), ChangedRects::kMost);
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(overlap(rects[i], rects[j])) << i << " " << j;
    for (const PixelRect& r : added) {
        // Empty input need not be found in any kept rectangle.
        if (r.w <= 0 || r.h <= 0) continue;
        bool inside = false;
        for (const PixelRect& k : rects) inside = inside || holds(k, r);
        EXPECT_TRUE(inside) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}

TEST(ChangedRects, MergesOnlyWhatIsCloseOrOverlapping) {
    struct Case {
        const char* what;
        std::vector<PixelRect> added;
        size_t kept;
    };
    // The expected counts weigh extra area as well as distance. The two models joined would cover
    // 415 x 140 = 58100 pixels instead of 39200, and stay apart; the two small ones joined cover
    // 1100 instead of 200, only 900 more, and merge despite a gap of 90.
    const Case cases[] = {
        {"two models far apart", {{50, 300, 140, 140}, {325, 300, 140, 140}}, 2},
        {"where a model was and is, overlapping", {{50, 300, 140, 140}, {60, 305, 140, 140}}, 1},
        {"edge to edge", {{0, 0, 100, 100}, {100, 0, 100, 100}}, 1},
        {"a gap of a few pixels", {{0, 0, 200, 200}, {204, 0, 200, 200}}, 1},
        {"empty rectangles add nothing", {{10, 10, 0, 50}, {10, 10, 50, -1}}, 0},
        // Apart at first, then one reaching over both: a single rectangle, never two overlapping.
        {"a bridge joins two", {{0, 0, 100, 100}, {400, 0, 100, 100}, {50, 50, 400, 20}}, 1},
        {"six apart, four kept", {{0, 0, 50, 50}, {200, 0, 50, 50}, {400, 0, 50, 50}, {0, 400, 50, 50},
                                  {200, 400, 50, 50}, {400, 400, 50, 50}}, 4},
        // Small changes close together cost less as one rectangle than as several passes.
        {"small and near", {{0, 0, 10, 10}, {100, 0, 10, 10}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChangedRects rects;
        for (const PixelRect& r : c.added) rects.add(r);
        EXPECT_EQ(rects.size(), c.kept);
        expectCoversDisjoint(rects, c.added);
    }
}

TEST(ChangedRects, ManyScatteredChangesStayFewAndDisjoint) {
    ChangedRects rects;
    std::vector<PixelRect> added;
    unsigned seed = 7;
    for (int i = 0; i < 200; ++i) {
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same rectangles on
        // every run.
        seed = seed * 1103515245u + 12345u;
        // The shifts leave values that fit a positive int, so no remainder is negative: x is 0 to
        // 499, y 0 to 899, and both sides 1 to 60, never empty.
        const PixelRect r{int(seed >> 8) % 500, int(seed >> 16) % 900, 1 + int(seed >> 4) % 60, 1 + int(seed >> 12) % 60};
        rects.add(r);
        added.push_back(r);
        // Checked against everything added so far, so a merge that loses an earlier rectangle
        // fails at the very step that lost it.
        expectCoversDisjoint(rects, added);
    }
}

TEST(ChangedRects, ClipAndRemove) {
    ChangedRects rects;
    rects.add({-20, -20, 60, 60});
    rects.add({300, 300, 50, 50});
    rects.add({1000, 10, 50, 50});
    rects.clip({0, 0, 540, 960});
    // The first is cut from -20..40 to 0..40 on both axes, the second lies wholly inside, and the
    // third starts at x = 1000, beyond the width of 540, and is dropped.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_DOUBLE_EQ(rects.area(), 40.0 * 40 + 50.0 * 50);
    rects.removeIf([](const PixelRect& r) { return r.x == 300; });
    ASSERT_EQ(rects.size(), 1u);
    // The survivor must be the clipped one, now at index 0.
    EXPECT_EQ(rects[0].x, 0);
    EXPECT_EQ(rects[0].w, 40);
}

}  // namespace
