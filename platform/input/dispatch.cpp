/*
 * Carries pointer actions to the page's widgets and scene objects, and works out what a pointer at
 * a given place would reach. The widget actions share one check, reachableSelectable, and then
 * post the real work to the runtime, guarded by a life token because the target may be gone when
 * it runs. Picking has two layers: widgetAt searches the canvas rectangles, raycast the colliders.
 * pointerPointOn joins both to find a screen point where an object can really be hit. Functions
 * that refuse say why in their refusal argument.
 */
#include "platform/input/dispatch.h"

#include <algorithm>
#include <limits>

#include "platform/core/controller.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/input/collider.h"
#include "platform/media/camera.h"
#include "platform/ui/widgets.h"

namespace sk::input {

// The search starts at the object itself and goes up, so a label inside a button leads to that
// button. Null gives null.
ui::Selectable* selectableAt(Object* object) {
    for (Object* o = object; o != nullptr; o = o->parent())
        if (auto* s = o->get<ui::Selectable>()) return s;
    return nullptr;
}

// Tests run from missing to hidden to unusable, so the refusal names the first obstacle. It is
// written only on failure; on success the caller's string stays as it was.
ui::Selectable* reachableSelectable(Object* target, std::string_view action, std::string& refusal) {
    ui::Selectable* sel = selectableAt(target);
    const std::string what(action);
    if (sel == nullptr) {
        refusal = "no button, toggle or slider at " +
                  (target != nullptr ? target->path() : std::string("(nothing)"));
        return nullptr;
    }
    if (!sel->object().activeInHierarchy()) {
        refusal = what + " refused: " + sel->object().path() + " is not shown";
        return nullptr;
    }
    if (!sel->usable()) {
        refusal = what + " refused: " + sel->object().path() + " is not usable";
        return nullptr;
    }
    return sel;
}

bool clickWidget(Runtime& runtime, Object* target, std::string& refusal) {
    ui::Selectable* sel = reachableSelectable(target, "click", refusal);
    if (sel == nullptr) return false;
    // True means the click was queued, not that it has run. The raw pointer may be used only after
    // the token shows that the widget still lives.
    runtime.post([sel, life = sel->lifeToken()] {
        if (!life.expired()) sel->click();
    });
    return true;
}

bool pressWidget(Runtime& runtime, Object* target, bool down, std::string& refusal) {
    ui::Selectable* sel = reachableSelectable(target, down ? "press" : "release", refusal);
    if (sel == nullptr) return false;
    // The trigger must be on the same object as the widget found, not on a child or on the target
    // itself.
    auto* trigger = sel->object().get<ui::EventTrigger>();
    if (trigger == nullptr) {
        refusal = "no pointer events on " + sel->object().path();
        return false;
    }
    // The token comes from the trigger, since that is the pointer used later.
    runtime.post([trigger, down, &runtime, life = trigger->lifeToken()] {
        if (!life.expired()) (down ? trigger->onPointerDown : trigger->onPointerUp).invoke(runtime);
    });
    return true;
}

bool slideWidget(Runtime& runtime, Object* target, float value, std::string& refusal) {
    ui::Selectable* sel = reachableSelectable(target, "slide", refusal);
    if (sel == nullptr) return false;
    // No slider value means a button or toggle was found. The target cannot be null here, as the
    // check above would have refused it.
    if (!sel->sliderValue()) {
        refusal = "no slider at " + target->path();
        return false;
    }
    runtime.post([sel, value, life = sel->lifeToken()] {
        if (!life.expired()) sel->slide(value);
    });
    return true;
}

std::string_view toString(PointerEvent event) {
    switch (event) {
        case PointerEvent::Down:
            return "onPointerDown";
        case PointerEvent::Drag:
            return "onPointerDrag";
        case PointerEvent::Enter:
            return "onPointerEnter";
        case PointerEvent::Exit:
            return "onPointerExit";
    }
    // Reached only by a value outside the enumeration; it keeps the function from ending without a
    // result.
    return "onPointer";
}

void sendPointerEvent(Runtime& runtime, Object& target, PointerEvent event) {
    // Without components there is no controller to call and no token to take.
    if (target.components().empty()) return;
    // The first component's life stands for the object's: both go with the scene.
    runtime.post([o = &target, event, &runtime, life = target.components()[0]->lifeToken()] {
        if (life.expired()) return;
        // Counting by index and asking for the size each round keeps the loop valid if a handler
        // adds a component; iterators could dangle.
        for (size_t i = 0; i < o->components().size(); ++i) {
            Component* comp = o->components()[i].get();
            // The controller test must come before the static_cast below, which checks nothing
            // itself.
            if (!comp->isController() || !comp->isActiveAndEnabled()) continue;
            auto* c = static_cast<Controller*>(comp);
            runtime.guard(c, toString(event), [c, event] {
                switch (event) {
                    case PointerEvent::Down:
                        c->onPointerDown();
                        break;
                    case PointerEvent::Drag:
                        c->onPointerDrag();
                        break;
                    case PointerEvent::Enter:
                        c->onPointerEnter();
                        break;
                    case PointerEvent::Exit:
                        c->onPointerExit();
                        break;
                }
            });
        }
    });
}

// Gives the distance in world units from the ray's origin to the box, or nothing on a miss. It
// doesn't ask whether the collider is on; raycast does that first.
std::optional<float> intersectCollider(const media::Ray& ray, const Object& object) {
    const auto* box = object.get<BoxCollider>();
    if (box == nullptr) return std::nullopt;
    // Slab test in the object's own space, where the box is axis-aligned.
    const glm::mat4 toLocal = glm::inverse(object.localToWorld());
    const glm::vec3 origin = glm::vec3(toLocal * glm::vec4(ray.origin, 1.0f));
    // The fourth component is 0 for a direction, so the object's position doesn't shift it; the
    // origin above uses 1.
    const glm::vec3 dir = glm::vec3(toLocal * glm::vec4(ray.direction, 0.0f));
    // The absolute size keeps lo below hi even when a size is negative.
    const glm::vec3 lo = box->center - glm::abs(box->size) * 0.5f,
                    hi = box->center + glm::abs(box->size) * 0.5f;
    // A ray that starts inside a box does not hit it, so a camera within a collider still sees past it.
    if (glm::all(glm::greaterThanEqual(origin, lo)) && glm::all(glm::lessThanEqual(origin, hi)))
        return std::nullopt;
    // Starting at 0 rules out boxes behind the ray, whose far value is negative.
    float tNear = 0.0f, tFar = std::numeric_limits<float>::max();
    for (int axis = 0; axis < 3; ++axis) {
        // The ray runs parallel to this pair of faces, so dividing would be meaningless: it misses
        // unless it already lies between them.
        if (std::abs(dir[axis]) < 1e-12f) {
            if (origin[axis] < lo[axis] || origin[axis] > hi[axis]) return std::nullopt;
            continue;
        }
        // Example: a box of size 1 on an object scaled by 2, with a ray from z = -5 along +z.
        // Locally the origin is -2.5 and the direction 0.5, so t0 = 4 and t1 = 6; the ray enters
        // at local -0.5, which is world -1, at distance 4.
        float t0 = (lo[axis] - origin[axis]) / dir[axis], t1 = (hi[axis] - origin[axis]) / dir[axis];
        if (t0 > t1) std::swap(t0, t1);
        tNear = std::max(tNear, t0);
        tFar = std::min(tFar, t1);
        if (tNear > tFar) return std::nullopt;
    }
    // The local parameter measures local lengths; the world distance is taken at the hit point.
    const glm::vec3 local = origin + dir * tNear;
    const glm::vec3 world = glm::vec3(object.localToWorld() * glm::vec4(local, 1.0f));
    return glm::length(world - ray.origin);
}

// Finds the nearest object whose collider is on; at equal distance the one visited first stays.
std::optional<RayHit> raycast(const Scene& scene, const media::Ray& ray) {
    std::optional<RayHit> best;
    scene.visit([&](Object& o) {
        auto* collider = o.get<Collider>();
        if (collider == nullptr || !collider->isActiveAndEnabled()) return;
        auto d = intersectCollider(ray, o);
        // The distance is also used as the step along the ray, which gives the right hit point
        // only for a direction of length one.
        if (d && (!best || *d < best->distance)) best = RayHit{&o, *d, ray.origin + ray.direction * *d};
    });
    return best;
}

std::optional<RayHit> raycastScreen(const Scene& scene, glm::vec2 screen, glm::vec2 screenSize) {
    const media::Camera* camera = media::Camera::main(scene);
    if (camera == nullptr) return std::nullopt;
    return raycast(scene, camera->screenPointToRay(screen, screenSize.x, screenSize.y));
}

bool touchable(const Object& object) {
    const auto* collider = object.get<Collider>();
    return collider != nullptr && collider->isActiveAndEnabled();
}

// Pictures catch the pointer even with no button behind them, which is how a panel blocks what
// lies under it. Text does so only inside a selectable; a free label lets the pointer through.
bool catchesPointer(const Object& o) {
    for (const auto& c : o.components()) {
        if (!c->enabled()) continue;
        const Component* comp = c.get();
        if (dynamic_cast<const ui::Selectable*>(comp) || dynamic_cast<const ui::Image*>(comp) ||
            dynamic_cast<const ui::RawImage*>(comp))
            return true;
        if (dynamic_cast<const ui::Text*>(comp) && selectableAt(const_cast<Object*>(&o)) != nullptr) return true;
    }
    return false;
}

namespace {

// Later objects are drawn over earlier ones: the last hit in tree order is the topmost.
void findWidget(Object& o, glm::vec2 point, Object*& hit) {
    // An object that is switched off takes its whole branch out of the search.
    if (!o.activeSelf()) return;
    // The right and bottom limits are exclusive, so two widgets side by side never both claim the
    // shared edge.
    if (catchesPointer(o))
        if (auto r = ui::canvasRect(o))
            if (point.x >= r->x && point.x < r->x + r->w && point.y >= r->y && point.y < r->y + r->h) hit = &o;
    // Children are tried even when the point misses the parent, since they may reach beyond its
    // rectangle.
    for (const auto& child : o.children()) findWidget(*child, point, hit);
}

// An object counts as within itself.
bool isWithin(const Object* o, const Object& ancestor) {
    for (; o != nullptr; o = o->parent())
        if (o == &ancestor) return true;
    return false;
}

}  // namespace

Object* widgetAt(const Scene& scene, glm::vec2 point) {
    Object* hit = nullptr;
    for (const auto& root : scene.roots()) findWidget(*root, point, hit);
    return hit;
}

// Returns a covering panel only if every sampled point is blocked; a single free point gives null.
// If several panels share the work, the one over the centre is named.
Object* widgetCovering(const Scene& scene, const Object& widget) {
    const auto r = ui::canvasRect(widget);
    if (!r || r->w <= 0 || r->h <= 0) return nullptr;
    // A grid over the rectangle, the centre first: a widget partly under a panel is still reached.
    constexpr int kSteps = 5;
    Object* cover = nullptr;
    for (int k = -1; k < kSteps * kSteps; ++k) {
        // k = -1 is the centre; the rest are cell middles. k = 7 is column 2, row 1, giving 0.5
        // and 0.3 of the width and height.
        const float fx = k < 0 ? 0.5f : (float(k % kSteps) + 0.5f) / kSteps;
        const float fy = k < 0 ? 0.5f : (float(k / kSteps) + 0.5f) / kSteps;
        Object* top = widgetAt(scene, {r->x + fx * r->w, r->y + fy * r->h});
        // Only a panel covers: another button or slider laid over this one still takes clicks.
        if (top == nullptr || isWithin(top, widget) || isWithin(&widget, *top) || selectableAt(top) != nullptr)
            return nullptr;
        if (cover == nullptr) cover = top;
    }
    return cover;
}

// Returns the first sampled screen point where no widget lies on top and the ray meets the target
// before any other collider.
std::optional<glm::vec2> pointerPointOn(const Scene& scene, const Object& target, glm::vec2 screenSize,
                                        std::string_view action, std::string& refusal) {
    const std::string why = std::string(action) + " refused: " + target.path();
    const auto* collider = target.get<Collider>();
    if (collider == nullptr) {
        refusal = why + " has no collider, so no pointer can hit it";
        return std::nullopt;
    }
    if (!target.activeInHierarchy()) {
        refusal = why + " is not shown";
        return std::nullopt;
    }
    if (!collider->isActiveAndEnabled()) {
        refusal = why + ": its collider is switched off";
        return std::nullopt;
    }
    const media::Camera* camera = media::Camera::main(scene);
    if (camera == nullptr) {
        refusal = why + ": the page has no main camera to point through";
        return std::nullopt;
    }
    // Points through the collider's box, its centre first: the pointer may reach any visible part.
    const auto* box = target.get<BoxCollider>();
    const glm::vec3 centre = box != nullptr ? box->center : glm::vec3(0.0f);
    // 0.45 instead of half the size keeps the samples just inside the faces: a size of 2 gives
    // 0.9, with the face at 1.
    const glm::vec3 half = box != nullptr ? glm::abs(box->size) * 0.45f : glm::vec3(0.0f);
    const glm::mat4 toWorld = target.localToWorld();
    std::string covered, behind;
    for (int k = -1; k < 27; ++k) {
        // k counts through a 3 by 3 by 3 grid of -1, 0 and 1: k = 5 gives (1, 0, -1).
        const glm::vec3 f = k < 0 ? glm::vec3(0.0f) : glm::vec3(float(k % 3 - 1), float(k / 3 % 3 - 1), float(k / 9 - 1));
        const glm::vec3 world = glm::vec3(toWorld * glm::vec4(centre + half * f, 1.0f));
        const glm::vec3 screen = camera->worldToScreen(world, screenSize.x, screenSize.y);
        // Written as a negated comparison so that a depth that is not a number is skipped too.
        if (!(screen.z > 0.0f) || screen.x < 0 || screen.y < 0 || screen.x >= screenSize.x || screen.y >= screenSize.y)
            continue;
        const glm::vec2 point(screen);
        // Widgets are asked first because they lie over the scene. Only the first one is
        // remembered, for the refusal.
        if (Object* widget = widgetAt(scene, point)) {
            if (covered.empty()) covered = widget->path();
            continue;
        }
        const auto hit = raycastScreen(scene, point, screenSize);
        if (hit && hit->object == &target) return point;
        if (hit && behind.empty()) behind = hit->object->path();
    }
    // A widget is named before an object in front, even if both blocked some points; the view is
    // blamed only when neither was met.
    if (!covered.empty())
        refusal = why + " is covered by the widget " + covered;
    else if (!behind.empty())
        refusal = why + " is behind " + behind;
    else
        refusal = why + " is not in the main camera's view";
    return std::nullopt;
}

}  // namespace sk::input
