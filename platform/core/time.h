// Frame time. deltaTime is the unscaled step times the global time scale, fixed for the whole
// frame; the scale itself may change mid-frame and takes effect from the next one.
#pragma once

#include <cstdint>

namespace sk {

struct Time {
    double unscaledDelta = 1.0 / 60.0;
    double deltaTime = 1.0 / 60.0;
    double timeScale = 1.0;
    double time = 0.0;           // scaled seconds since launch
    double unscaledTime = 0.0;   // real (or fixed-step) seconds since launch
    std::int64_t frameCount = 0;  // frames completed
};

}  // namespace sk
