// Mouse, first finger and keys into the runtime, through the same dispatch as scripted sessions
// (platform/input/dispatch.h): a press and release on one widget clicks it, press and release
// reach its event trigger, dragging a slider slides it; elsewhere the pointer reaches 3D objects
// with colliders (down, drag, enter, exit). Each frame the runtime's pointer gets the position in
// page pixels and the "Mouse X" / "Mouse Y" movement.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <optional>

#include "platform/host/desktop/page_layout.h"
#include "platform/host/desktop/widgets.h"

union SDL_Event;

namespace sk {
class Object;
class Runtime;
}  // namespace sk
namespace sk::ar {
class ScriptedTrackingSource;
}
namespace sk::input {
struct RayHit;
}

namespace sk::host::desktop {

enum class KeyAction { None, Help, Developer, Track, Back, Quit, NextCamera };

class Input {
public:
    // Forgets what the pointer held or hovered (the page or the runtime changed).
    void reset();
    // One SDL event, measured against the page as last drawn. Keys come back for the host to act on.
    KeyAction handle(const SDL_Event& event, Runtime& runtime, const PageLayout& layout);
    // Before each frame: the pointer state into the runtime, hover changes and drags on 3D objects.
    void beginFrame(Runtime& runtime, const PageLayout& layout);
    Highlight highlight() const;

    // Escape: clicks the first shown, usable button on an object named "ButtonBack" or "Back".
    static bool goBack(Runtime& runtime);
    // T: reports the page's card (its tracked-image manager's first reference image) as tracked,
    // the next time as lost (limited), and so on.
    void trackKey(Runtime& runtime, ar::ScriptedTrackingSource& tracking);

    // The topmost widget object under a window point that catches the pointer.
    static Object* widgetAt(const Scene& scene, const PageLayout& layout, glm::vec2 point);

private:
    // A pointer to an object that turns null once the object's scene is gone.
    struct Held {
        Object* object = nullptr;
        std::weak_ptr<void> life;
        Object* get() const { return object != nullptr && !life.expired() ? object : nullptr; }
    };
    static Held hold(Object* o);
    void pointerDown(glm::vec2 point, Runtime& runtime, const PageLayout& layout);
    void pointerMove(glm::vec2 point, glm::vec2 delta, Runtime& runtime, const PageLayout& layout);
    void pointerUp(glm::vec2 point, Runtime& runtime, const PageLayout& layout);
    void slideTo(glm::vec2 point, Runtime& runtime, const PageLayout& layout);
    // The wheel over a scroll bar's viewport scrolls it.
    void scrollAt(glm::vec2 point, float clicks, Runtime& runtime, const PageLayout& layout);
    static constexpr float kWheelScroll = 135.0f;  // page pixels a wheel click moves
    std::optional<input::RayHit> raycastAt(const Scene& scene, const PageLayout& layout,
                                           glm::vec2 point) const;

    glm::vec2 position_{-1.0f};  // window points
    bool inside_ = false;
    bool held_ = false;
    glm::vec2 motion_{0.0f};  // pixels since the last frame, y up
    long long finger_ = -1;   // the touch finger acting as the pointer
    Held pressed_;            // widget object the press went down on
    Held down3D_;             // 3D object the press went down on
    Held hover3D_;
    Held hovered_;  // widget object under the pointer
    std::optional<float> lastSlide_;
    bool trackNext_ = true;
};

}  // namespace sk::host::desktop
