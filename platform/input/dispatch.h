// How a learner's pointer reaches the page, shared by the scripted driver and the window host so
// the two cannot drift apart: clicks, presses and slides on canvas widgets (refused when the
// widget is not shown or not usable), pointer events on 3D objects with colliders, and ray
// casts against those colliders. Every acting call hands its event to the next frame (step 2).
#pragma once

#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media/camera.h"

namespace sk {
class Object;
class Runtime;
class Scene;
}  // namespace sk
namespace sk::ui {
class Selectable;
}

namespace sk::input {

// The nearest button, toggle or slider at the object or above it, so a label reaches its button.
ui::Selectable* selectableAt(Object* object);

// The selectable a learner's `action` ("click", "press", ...) at `target` reaches; nullptr with
// the reason in `refusal` when there is none, it is not shown or it is not usable.
ui::Selectable* reachableSelectable(Object* target, std::string_view action, std::string& refusal);

// A learner's click; a click on a toggle flips it.
bool clickWidget(Runtime& runtime, Object* target, std::string& refusal);
// Pointer down (true) or up (false) on the widget's event trigger.
bool pressWidget(Runtime& runtime, Object* target, bool down, std::string& refusal);
// Moves a slider to `value` as a learner would.
bool slideWidget(Runtime& runtime, Object* target, float value, std::string& refusal);

enum class PointerEvent { Down, Drag, Enter, Exit };
std::string_view toString(PointerEvent event);
// Delivers the event to the active, enabled controllers on the object.
void sendPointerEvent(Runtime& runtime, Object& target, PointerEvent event);

struct RayHit {
    Object* object = nullptr;
    float distance = 0.0f;
    glm::vec3 point{0.0f};
};
// Distance along the ray to the box collider on `object`, when the ray meets it.
std::optional<float> intersectCollider(const media::Ray& ray, const Object& object);
// The nearest enabled collider on an active object of the scene that the ray meets.
std::optional<RayHit> raycast(const Scene& scene, const media::Ray& ray);
// The same under a screen point (pixels, origin bottom-left) as the main camera sees it.
std::optional<RayHit> raycastScreen(const Scene& scene, glm::vec2 screen, glm::vec2 screenSize);
// Whether the object has an enabled collider on it, so that the pointer can reach it.
bool touchable(const Object& object);

// Whether a widget object catches the pointer: pictures and selectables, and a text only as the
// label of a selectable, so loose captions laid over a page do not swallow clicks.
bool catchesPointer(const Object& object);
// The topmost shown widget that catches the pointer at a point of its canvas (reference pixels,
// origin bottom-left); headless, the screen is the page's canvas at its reference size.
Object* widgetAt(const Scene& scene, glm::vec2 point);
// The panel (a picture that is no button, toggle or slider) that lies over every point of the
// widget's rectangle, so that no pointer can reach it; nullptr when some point of it is uncovered.
Object* widgetCovering(const Scene& scene, const Object& widget);

// A screen point (pixels, origin bottom-left) where a pointer reaches the 3D object as the
// window's pointer would: the main camera's ray hits its collider before any other and no widget
// lies over it. nullopt with the reason ("tap refused: ...") when there is no such point.
std::optional<glm::vec2> pointerPointOn(const Scene& scene, const Object& target, glm::vec2 screenSize,
                                        std::string_view action, std::string& refusal);

}  // namespace sk::input
