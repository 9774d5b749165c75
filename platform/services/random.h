// Seeded random numbers for the app, so that a scripted session with a fixed seed replays exactly.
#pragma once

#include <cstdint>
#include <random>

namespace sk::services {

class Random {
  public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // Uniform in [minInclusive, maxExclusive); minInclusive when the range is empty.
    int range(int minInclusive, int maxExclusive);

  private:
    std::mt19937_64 engine_;
};

}  // namespace sk::services
