// Fingers for the gesture library from every window source: the left mouse button, touch screens
// (SDL finger events of direct touch devices), touchpads (SDL multi-gesture events, as a pinch and
// twist about the pointer) and Ctrl + mouse wheel (a pinch about the pointer, 1.1 times the spread
// per click). The controllers see only fingers, never which source made them. A mouse or touch
// finger lifted quickly where it landed is a tap, which selects what it hit (or deselects).
#pragma once

#include <glm/glm.hpp>
#include <map>

#include "platform/host/desktop/page_layout.h"

union SDL_Event;

namespace sk {
class Runtime;
}

namespace sk::host::desktop {

class GestureFeed {
public:
    // Forgets its fingers (the page or the runtime changed); the runtime's list is cleared.
    void reset(Runtime& runtime);
    void handle(const SDL_Event& event, Runtime& runtime, const PageLayout& layout);
    // Before each frame: a wheel or touchpad pinch that went quiet lets go.
    void beginFrame(Runtime& runtime);

    static constexpr float kWheelStep = 1.1f;  // spread factor per wheel click

private:
    // Two fingers about a centre, made for pinches that come without fingers of their own.
    struct Pair {
        int a = -1, b = -1;
        glm::vec2 centre{0.0f};
        float spread = 0.0f;  // each finger's distance from the centre, pixels
        float angle = 0.0f;   // radians
        int quietFrames = 0;
        bool active() const { return a >= 0; }
    };
    void pinch(Runtime& runtime, const PageLayout& layout, glm::vec2 centre, float ratio, float turn);
    void releasePair(Runtime& runtime);
    void down(Runtime& runtime, const PageLayout& layout, glm::vec2 point, int& index);
    void up(Runtime& runtime, const PageLayout& layout, int index);

    int mouse_ = -1;                 // finger index of the held left button
    std::map<long long, int> touch_;  // SDL finger id -> finger index (direct devices)
    glm::vec2 pointer_{0.0f};         // last mouse position, window points
    float padDistance_ = 0.1f;        // touchpad fingers' mean spread, normalised
    Pair pair_;
};

}  // namespace sk::host::desktop
