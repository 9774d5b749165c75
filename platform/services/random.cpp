// Seeded random numbers; kept out of line so the engine choice stays in one place.
#include "platform/services/random.h"

#include <utility>

namespace sk::services {

int Random::range(int minInclusive, int maxExclusive) {
    if (firstUse_) std::exchange(firstUse_, {})(seed_);
    if (maxExclusive <= minInclusive) return minInclusive;
    return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(engine_);
}

}  // namespace sk::services
