// Seeded random numbers; kept out of line so the engine choice stays in one place.
#include "platform/services/random.h"

namespace sk::services {

int Random::range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(engine_);
}

}  // namespace sk::services
