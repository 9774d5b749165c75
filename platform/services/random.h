// Seeded random numbers for the app, so that a scripted session with a fixed seed replays exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <random>

namespace sk::services {

class Random {
  public:
    // `firstUse` is told the seed once, when the first number is drawn (so a run can be repeated).
    explicit Random(std::uint64_t seed, std::function<void(std::uint64_t)> firstUse = {})
        : engine_(seed), seed_(seed), firstUse_(std::move(firstUse)) {}
    // Uniform in [minInclusive, maxExclusive); minInclusive when the range is empty.
    int range(int minInclusive, int maxExclusive);
    std::uint64_t seed() const { return seed_; }

  private:
    std::mt19937_64 engine_;
    std::uint64_t seed_;
    std::function<void(std::uint64_t)> firstUse_;
};

}  // namespace sk::services
