// Seeded random numbers: same seed, same sequence; results stay in range; empty ranges are safe.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

#include "platform/services/random.h"

namespace sk::services {
namespace {

// Draws runs of values from the seeded generator and compares or bounds them. The generator is
// taken by reference, so each draw continues its sequence; the lower bound is included and the
// upper one is not.
std::vector<int> draw(Random& r, int n, int lo, int hi) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(r.range(lo, hi));
    return out;
}

TEST(Random, SameSeedSameSequence) {
    Random a(42), b(42), c(43);
    const auto first = draw(a, 50, 0, 1000);
    EXPECT_EQ(first, draw(b, 50, 0, 1000));
    EXPECT_NE(first, draw(c, 50, 0, 1000));
}

TEST(Random, StaysInRangeAndCoversIt) {
    Random r(7);
    std::set<int> seen;
    for (int v : draw(r, 500, -3, 4)) {
        EXPECT_GE(v, -3);
        EXPECT_LT(v, 4);
        seen.insert(v);
    }
    // -3 to 3 makes seven values, and 500 draws practically cannot miss one.
    EXPECT_EQ(seen.size(), 7u);
    // The width of this range does not fit in an int, so computing it as one would overflow.
    for (int v : draw(r, 100, INT_MIN, INT_MAX)) EXPECT_LT(v, INT_MAX);
}

TEST(Random, EmptyRangeReturnsMin) {
    Random r(1);
    EXPECT_EQ(r.range(5, 5), 5);
    EXPECT_EQ(r.range(5, 2), 5);
    EXPECT_EQ(r.range(INT_MAX, INT_MIN), INT_MAX);
    EXPECT_EQ(r.range(3, 4), 3);
}

}  // namespace
}  // namespace sk::services
