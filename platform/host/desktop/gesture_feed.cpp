/*
 * Turns SDL's mouse, touch screen, wheel and touchpad events into fingers of the runtime, placed
 * in its own screen coordinates. Left mouse presses and screen touches pass through down() and
 * up(), where a tap selects what a raycast hits. Ctrl with the wheel and touchpad gestures have no
 * contact points on the page, so pinch() steers a made-up pair of fingers around the pointer
 * instead. beginFrame() must run once a frame, since it counts the quiet frames after which that
 * pair is let go. The members hold finger indices that are valid only until the finger goes up or
 * reset() clears them all.
 */
#include "platform/host/desktop/gesture_feed.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/core/runtime.h"
#include "platform/host/desktop/input.h"
#include "platform/input/dispatch.h"
#include "platform/input/selectable.h"

namespace sk::host::desktop {

namespace {

// Pinches let go after this many frames without a wheel click or touchpad movement.
constexpr int kQuietFrames = 20;
// Half the pair's starting distance: the fingers go down 100 to the left and 100 to the right of
// the centre.
constexpr float kPairSpread = 100.0f;

// Indirect devices are touchpads, whose finger positions refer to the pad and not to a place in
// the window.
bool indirect(SDL_TouchID id) {
    const SDL_TouchDeviceType type = SDL_GetTouchDeviceType(id);
    return type == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || type == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE;
}

// The touchpad fingers' mean distance from their centre, normalised; 0 when SDL cannot say.
float padSpread(SDL_TouchID id) {
    // Two fingers at x 0.4 and 0.6 on the same height have their centre at 0.5 and a spread of
    // 0.1.
    const int n = SDL_GetNumTouchFingers(id);
    if (n < 2) return 0.0f;
    glm::vec2 centre(0.0f);
    for (int i = 0; i < n; ++i)
        if (const SDL_Finger* f = SDL_GetTouchFinger(id, i)) centre += glm::vec2(f->x, f->y);
    centre /= float(n);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        if (const SDL_Finger* f = SDL_GetTouchFinger(id, i)) sum += glm::length(glm::vec2(f->x, f->y) - centre);
    return sum / float(n);
}

}  // namespace

// Clears the runtime's fingers together with the indices that name them, without going through
// up(), so a held press does not end as a tap.
void GestureFeed::reset(Runtime& runtime) {
    runtime.fingers().clear();
    mouse_ = -1;
    touch_.clear();
    pair_ = {};
}

void GestureFeed::down(Runtime& runtime, const PageLayout& layout, glm::vec2 point, int& index) {
    const Scene* scene = runtime.scene();
    // Decided at the press, because up() ignores a tap that started over a widget, wherever the
    // finger is released.
    const bool overGui = scene != nullptr && Input::widgetAt(*scene, layout, point) != nullptr;
    index = runtime.fingers().freeIndex();
    runtime.fingers().down(index, layout.toScreen(point), overGui);
    // A second finger on the screen starts a pinch on the model beneath the two.
    if (const auto& all = runtime.fingers().all(); all.size() == 2 && !pair_.active())
        input::pinchSelect(runtime, (all[0].screenPosition + all[1].screenPosition) * 0.5f, layout.reference);
}

void GestureFeed::up(Runtime& runtime, const PageLayout& layout, int index) {
    const input::Finger* f = runtime.fingers().find(index);
    if (f == nullptr) return;
    // A copy, since the tap test needs the finger's data after it has been taken out of the
    // runtime.
    const input::Finger finger = *f;
    runtime.fingers().up(index);
    if (!input::isTap(finger) || finger.startedOverGui || runtime.scene() == nullptr) return;
    const bool onPage = finger.screenPosition.x >= 0 && finger.screenPosition.y >= 0 &&
                        finger.screenPosition.x < layout.reference.x && finger.screenPosition.y < layout.reference.y;
    // A tap outside the page casts no ray and is handled like one that hits nothing: tapSelect()
    // gets null.
    auto hit = onPage ? input::raycastScreen(*runtime.scene(), finger.screenPosition, layout.reference) : std::nullopt;
    input::tapSelect(runtime, hit ? hit->object : nullptr);
}

// `ratio` scales the pair's spread and `turn` adds to its angle in radians. A new pair goes down
// at the starting spread and is moved in the same call, so even a first ratio of 1.1 shows as
// movement, from 200 apart to 220.
void GestureFeed::pinch(Runtime& runtime, const PageLayout& layout, glm::vec2 centre, float ratio, float turn) {
    input::Fingers& fingers = runtime.fingers();
    if (!pair_.active()) {
        input::pinchSelect(runtime, centre, layout.reference);
        pair_.a = fingers.freeIndex();
        fingers.down(pair_.a, centre - glm::vec2(kPairSpread, 0), false);
        // Asked for after the first finger is down; earlier, freeIndex() could give the same index
        // twice.
        pair_.b = fingers.freeIndex();
        fingers.down(pair_.b, centre + glm::vec2(kPairSpread, 0), false);
        pair_.centre = centre;
        pair_.spread = kPairSpread;
        pair_.angle = 0.0f;
    }
    pair_.centre = centre;
    // The limits keep the two fingers from meeting or drifting off without bound during a long run
    // of clicks.
    pair_.spread = std::clamp(pair_.spread * ratio, 10.0f, 4000.0f);
    pair_.angle += turn;
    const glm::vec2 arm = pair_.spread * glm::vec2(std::cos(pair_.angle), std::sin(pair_.angle));
    fingers.move(pair_.a, centre - arm);
    fingers.move(pair_.b, centre + arm);
    pair_.quietFrames = 0;
}

// Goes to the runtime's fingers directly and not through this class's up(), so letting go of the
// pair never selects anything.
void GestureFeed::releasePair(Runtime& runtime) {
    if (!pair_.active()) return;
    runtime.fingers().up(pair_.a);
    runtime.fingers().up(pair_.b);
    pair_ = {};
}

void GestureFeed::handle(const SDL_Event& e, Runtime& runtime, const PageLayout& layout) {
    const glm::vec2 window = layout.window;
    switch (e.type) {
        case SDL_MOUSEMOTION:
            // SDL also reports touches as mouse events under this id; taking them would give one
            // touch two fingers.
            if (e.motion.which == SDL_TOUCH_MOUSEID) return;
            // Followed with no button held as well, because wheel and touchpad pinches are centred
            // on it.
            pointer_ = {float(e.motion.x), float(e.motion.y)};
            if (mouse_ >= 0) runtime.fingers().move(mouse_, layout.toScreen(pointer_));
            return;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
            pointer_ = {float(e.button.x), float(e.button.y)};
            if (mouse_ < 0) down(runtime, layout, pointer_, mouse_);
            return;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || mouse_ < 0) return;
            pointer_ = {float(e.button.x), float(e.button.y)};
            // Moved to the release point first, so that up() judges the tap and casts its ray from
            // there.
            runtime.fingers().move(mouse_, layout.toScreen(pointer_));
            up(runtime, layout, mouse_);
            mouse_ = -1;
            return;
        case SDL_MOUSEWHEEL: {
            if ((SDL_GetModState() & KMOD_CTRL) == 0 || e.wheel.y == 0) return;
            // A flipped wheel reports the opposite sign, which is undone here. Clicks multiply:
            // two give the step squared, minus one its inverse.
            const int clicks = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            pinch(runtime, layout, layout.toScreen(pointer_), std::pow(kWheelStep, float(clicks)), 0.0f);
            return;
        }
        case SDL_FINGERDOWN: {
            if (indirect(e.tfinger.touchId)) {
                // A starting distance for gestures whose spread cannot be measured; the floor
                // keeps it above zero.
                padDistance_ = std::max(padSpread(e.tfinger.touchId), 0.01f);
                return;
            }
            int index = -1;
            down(runtime, layout, {e.tfinger.x * window.x, e.tfinger.y * window.y}, index);
            touch_[static_cast<long long>(e.tfinger.fingerId)] = index;
            return;
        }
        case SDL_FINGERMOTION: {
            // Touchpad fingers were not entered on the way down, so their movement finds nothing
            // here.
            auto it = touch_.find(static_cast<long long>(e.tfinger.fingerId));
            if (it != touch_.end())
                runtime.fingers().move(it->second, layout.toScreen({e.tfinger.x * window.x, e.tfinger.y * window.y}));
            return;
        }
        case SDL_FINGERUP: {
            if (indirect(e.tfinger.touchId)) {
                if (SDL_GetNumTouchFingers(e.tfinger.touchId) < 2) releasePair(runtime);
                return;
            }
            auto it = touch_.find(static_cast<long long>(e.tfinger.fingerId));
            if (it == touch_.end()) return;
            runtime.fingers().move(it->second, layout.toScreen({e.tfinger.x * window.x, e.tfinger.y * window.y}));
            up(runtime, layout, it->second);
            touch_.erase(it);
            return;
        }
        case SDL_MULTIGESTURE: {
            // A touch screen's fingers come on their own; this is for touchpads.
            if (!indirect(e.mgesture.touchId) || e.mgesture.numFingers < 2) return;
            const float measured = padSpread(e.mgesture.touchId);
            // With a measured spread of 0.22 and a dDist of 0.02, the spread before was 0.20 and
            // the ratio is 1.1. Without a measurement the running distance is carried on by dDist.
            const float after = measured > 0.0f ? measured : padDistance_ + e.mgesture.dDist;
            const float before = after - e.mgesture.dDist;
            padDistance_ = std::max(after, 0.01f);
            // Written as negations so that NaN is turned away along with zero and negative
            // distances.
            if (!(before > 0.0f) || !(after > 0.0f)) return;
            // SDL turns in window points (y down); the runtime's screen has y up.
            pinch(runtime, layout, layout.toScreen(pointer_), after / before, -e.mgesture.dTheta);
            return;
        }
        default:
            return;
    }
}

void GestureFeed::beginFrame(Runtime& runtime) {
    // pinch() sets the count back to 0, so the pair goes up in the 21st frame begun without one.
    // Touchpad fingers held still that long lose it too, and their next movement starts a new
    // pair.
    if (pair_.active() && ++pair_.quietFrames > kQuietFrames) releasePair(runtime);
}

}  // namespace sk::host::desktop
