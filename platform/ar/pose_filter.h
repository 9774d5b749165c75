// Smoothing of a card's pose between camera pictures: a One-Euro filter (a low-pass whose cut-off
// rises with speed), so a card held still does not make its model shake, while a moving card is
// followed with almost no lag. One filter per card; reset() when the card is lost.
#pragma once

#include "platform/ar/tracking_types.h"

namespace sk::ar {

struct OneEuroSettings {
    double minCutoff = 1.0;   // Hz: how strongly a still value is smoothed
    double beta = 0.0;        // cut-off added per unit of speed
    double derivativeCutoff = 1.0;  // Hz: smoothing of the speed estimate
};

class OneEuro {
public:
    explicit OneEuro(OneEuroSettings s = {}) : s_(s) {}
    double filter(double value, double dt);
    void reset() { primed_ = false; }

private:
    OneEuroSettings s_;
    bool primed_ = false;
    double value_ = 0, speed_ = 0;
};

class PoseFilter {
public:
    PoseFilter();
    // The smoothed pose of a pose seen at `time` seconds. The first pose after a reset, and one
    // that moved clearly beyond jitter, are taken as they are.
    CardPose filter(const CardPose& pose, double time);
    void reset() { primed_ = false; }

private:
    OneEuro position_[3];
    OneEuro rotation_[4];
    bool primed_ = false;
    double time_ = 0;
    CardPose smoothed_;
};

}  // namespace sk::ar
