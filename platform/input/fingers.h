// The finger-gesture library: the fingers on the screen as the hosts report them (touch screens,
// touchpad gestures, Ctrl + mouse wheel, the mouse button, scripted sessions), filters over them
// and measures of a finger list. Screen pixels, origin bottom-left, y up. A finger's previous
// position is where it was when the last frame ended, so measures compare this frame with that one.
#pragma once

#include <glm/glm.hpp>
#include <vector>

namespace sk::input {

struct Finger {
    int index = 0;
    glm::vec2 screenPosition{0.0f};
    glm::vec2 lastScreenPosition{0.0f};
    glm::vec2 startScreenPosition{0.0f};
    double age = 0.0;  // unscaled seconds since it went down
    bool startedOverGui = false;

    glm::vec2 screenDelta() const { return screenPosition - lastScreenPosition; }
};

using FingerList = std::vector<Finger>;

// A finger lifted this soon, this close to where it landed, was a tap.
inline constexpr double kTapSeconds = 0.5;
inline constexpr float kTapPixels = 20.0f;
inline bool isTap(const Finger& f) {
    return f.age <= kTapSeconds && glm::length(f.screenPosition - f.startScreenPosition) <= kTapPixels;
}

// The fingers now down, in the order they went down.
class Fingers {
public:
    // A finger going down starts with no movement: its previous position is where it lands.
    void down(int index, glm::vec2 screen, bool overGui);
    // Moves a finger that is down; false when there is no finger with that index.
    bool move(int index, glm::vec2 screen);
    void up(int index);
    void clear() { fingers_.clear(); }

    const FingerList& all() const { return fingers_; }
    const Finger* find(int index) const;
    // The lowest index no finger uses.
    int freeIndex() const;

    // At the end of each frame: positions become the previous ones, ages grow.
    void endFrame(double unscaledDelta);

private:
    FingerList fingers_;
};

// Fingers under the usual settings: without those that began over the user interface when
// `ignoreStartedOverGui`; none at all when `requiredCount` > 0 and a different number touch.
FingerList filterFingers(const FingerList& fingers, bool ignoreStartedOverGui, int requiredCount);

// Measures of a finger list (an empty list gives zero vectors and a ratio of 1).
glm::vec2 screenCenter(const FingerList& fingers);
glm::vec2 lastScreenCenter(const FingerList& fingers);
// Mean distance of the fingers from `center`, now and at the previous frame.
float screenDistance(const FingerList& fingers, glm::vec2 center);
float lastScreenDistance(const FingerList& fingers, glm::vec2 lastCenter);
// Spread now ÷ spread at the previous frame; 1 when the previous spread is not positive.
float pinchRatio(const FingerList& fingers);
// Mean turn of the fingers about their centre since the previous frame, degrees, counter-clockwise
// positive (y up); 0 with fewer than two fingers.
float twistDegrees(const FingerList& fingers);
// Mean movement since the previous frame.
glm::vec2 screenDelta(const FingerList& fingers);

}  // namespace sk::input
