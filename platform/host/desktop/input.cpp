// Pointer and key handling of the window.
#include "platform/host/desktop/input.h"

#include <SDL.h>

#include <algorithm>

#include "platform/ar/tracked_images.h"
#include "platform/core/runtime.h"
#include "platform/input/dispatch.h"
#include "platform/media/camera.h"
#include "platform/ui/developer.h"
#include "platform/ui/widgets.h"

namespace sk::host::desktop {

namespace {

// Walks the tree parent first and lets a later match overwrite an earlier one, so a child wins
// over its parent and a later sibling over an earlier one. `hit` stays as it was when nothing
// matches, so the caller starts it at null.
void findWidget(Object& o, const Fit* fit, const PageLayout& layout, glm::vec2 point, Object*& hit) {
    // Returning here also skips the children, so an inactive object hides its whole subtree from
    // the pointer.
    if (!o.activeSelf() || (!layout.developer && o.tag == ui::kDeveloperOnlyTag)) return;
    Fit own;
    // The outermost canvas sets the fit for everything below it; a canvas nested inside finds
    // `fit` already set and keeps it. Objects above any canvas aren't tested, but their children
    // are still searched.
    if (fit == nullptr && o.get<ui::Canvas>() != nullptr) {
        own = layout.canvasFit(o);
        fit = &own;
    }
    if (fit != nullptr && input::catchesPointer(o)) {
        if (auto r = ui::canvasRect(o)) {
            const glm::vec2 c = windowToCanvas(*fit, point);
            // The right and far edges are left out: x = 10 with w = 20 catches 10 up to just under
            // 30, so two widgets that touch never both claim the shared edge.
            if (c.x >= r->x && c.x < r->x + r->w && c.y >= r->y && c.y < r->y + r->h) hit = &o;
        }
    }
    // Children are searched even when the point misses this object, since a child may reach
    // outside its parent's rectangle.
    for (const auto& child : o.children()) findWidget(*child, fit, layout, point, hit);
}

}  // namespace

// Pairs the object with the life token of its first component. An object without components has no
// token to lend and gives the same empty handle as null, so users of a handle test what get()
// returns.
Input::Held Input::hold(Object* o) {
    if (o == nullptr || o->components().empty()) return {};
    return {o, o->components()[0]->lifeToken()};
}

// Forgets presses, hovers and the finger in use, and makes the next T report a card as found. The
// pointer's position, its gathered motion and whether it is inside the window are kept.
void Input::reset() {
    held_ = false;
    finger_ = -1;
    pressed_ = down3D_ = hover3D_ = hovered_ = {};
    lastSlide_.reset();
    trackNext_ = true;
}

Object* Input::widgetAt(const Scene& scene, const PageLayout& layout, glm::vec2 point) {
    Object* hit = nullptr;
    // One `hit` is carried across the roots, so a match under a later root replaces one under an
    // earlier root.
    for (const auto& root : scene.roots()) findWidget(*root, nullptr, layout, point, hit);
    return hit;
}

// Empty when the scene has no main camera, when the point lies outside the camera's picture, or
// when the ray meets nothing.
std::optional<input::RayHit> Input::raycastAt(const Scene& scene, const PageLayout& layout,
                                              glm::vec2 point) const {
    const media::Camera* camera = media::Camera::main(scene);
    if (camera == nullptr || !layout.cameraView().contains(point)) return std::nullopt;
    const glm::vec2 size = layout.cameraSize();
    return input::raycast(scene, camera->screenPointToRay(layout.toCameraScreen(point), size.x, size.y));
}

// Keys and closing only return an action for the caller to carry out; pointer events take effect
// here and return None. Mouse and finger both end in pointerDown, pointerMove and pointerUp.
KeyAction Input::handle(const SDL_Event& e, Runtime& runtime, const PageLayout& layout) {
    const glm::vec2 window = layout.window;
    switch (e.type) {
        case SDL_QUIT:
            return KeyAction::Quit;
        case SDL_WINDOWEVENT:
            // Only hovering stops when the pointer leaves; a press under way stays held.
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) inside_ = false;
            if (e.window.event == SDL_WINDOWEVENT_ENTER) inside_ = true;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) return KeyAction::Quit;
            return KeyAction::None;
        case SDL_KEYDOWN:
            // Auto-repeat is dropped, or holding T would flip the card between found and lost with
            // each repeat.
            if (e.key.repeat != 0) return KeyAction::None;
            switch (e.key.keysym.sym) {
                case SDLK_F1:
                case SDLK_h:
                    return KeyAction::Help;
                case SDLK_F2:
                    return KeyAction::Developer;
                case SDLK_t:
                    return KeyAction::Track;
                case SDLK_c:
                    return KeyAction::NextCamera;
                case SDLK_ESCAPE:
                    return KeyAction::Back;
                default:
                    return KeyAction::None;
            }
        case SDL_MOUSEWHEEL: {
            // Ctrl + wheel is a pinch (gesture_feed.cpp); the plain wheel scrolls the panel under the
            // pointer.
            if ((SDL_GetModState() & KMOD_CTRL) != 0 || e.wheel.y == 0) return KeyAction::None;
            // SDL negates the wheel values when the direction is flipped, so negating them again
            // gives both settings the same sign.
            const int clicks = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            scrollAt(position_, float(clicks), runtime, layout);
            return KeyAction::None;
        }
        // Mouse events SDL makes from touches are skipped: the fingers come on their own.
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return KeyAction::None;
            inside_ = true;
            pointerMove({float(e.motion.x), float(e.motion.y)}, {float(e.motion.xrel), float(e.motion.yrel)},
                        runtime, layout);
            return KeyAction::None;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                return KeyAction::None;
            inside_ = true;
            pointerDown({float(e.button.x), float(e.button.y)}, runtime, layout);
            return KeyAction::None;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                return KeyAction::None;
            pointerUp({float(e.button.x), float(e.button.y)}, runtime, layout);
            return KeyAction::None;
        case SDL_FINGERDOWN:
            // The first finger down acts as the pointer until it lifts; other fingers are ignored
            // here.
            if (finger_ != -1) return KeyAction::None;
            finger_ = static_cast<long long>(e.tfinger.fingerId);
            inside_ = true;
            // SDL gives finger positions as fractions of the window: 0.25 across a window 800
            // points wide is x = 200.
            pointerDown({e.tfinger.x * window.x, e.tfinger.y * window.y}, runtime, layout);
            return KeyAction::None;
        case SDL_FINGERMOTION:
            if (static_cast<long long>(e.tfinger.fingerId) != finger_) return KeyAction::None;
            pointerMove({e.tfinger.x * window.x, e.tfinger.y * window.y},
                        {e.tfinger.dx * window.x, e.tfinger.dy * window.y}, runtime, layout);
            return KeyAction::None;
        case SDL_FINGERUP:
            if (static_cast<long long>(e.tfinger.fingerId) != finger_) return KeyAction::None;
            finger_ = -1;
            pointerUp({e.tfinger.x * window.x, e.tfinger.y * window.y}, runtime, layout);
            inside_ = false;  // a lifted finger hovers nothing
            return KeyAction::None;
        default:
            return KeyAction::None;
    }
}

void Input::pointerDown(glm::vec2 point, Runtime& runtime, const PageLayout& layout) {
    position_ = point;
    held_ = true;
    // Lets a new press send its value even if it equals the last one of the slide before.
    lastSlide_.reset();
    Scene* scene = runtime.scene();
    if (scene == nullptr) return;
    std::string refusal;
    if (Object* widget = widgetAt(*scene, layout, point)) {
        // A widget under the pointer keeps the press away from the 3D scene behind it.
        ui::Selectable* sel = input::selectableAt(widget);
        // A widget that catches the pointer but leads to no Selectable ends the press here, with
        // nothing pressed and no ray cast.
        if (sel == nullptr) return;
        pressed_ = hold(widget);
        if (sel->object().get<ui::EventTrigger>() != nullptr)
            input::pressWidget(runtime, widget, true, refusal);
        // A slider jumps to the pressed point without waiting for motion. slideTo reads
        // `pressed_`, so that must be set first.
        if (sel->sliderValue()) slideTo(point, runtime, layout);
        return;
    }
    if (auto hit = raycastAt(*scene, layout, point)) {
        // Kept before the event is sent, so the hit's pointer isn't read after that call.
        // beginFrame sends Drag to this object while the press lasts.
        down3D_ = hold(hit->object);
        input::sendPointerEvent(runtime, *hit->object, input::PointerEvent::Down);
    }
}

void Input::pointerMove(glm::vec2 point, glm::vec2 delta, Runtime& runtime, const PageLayout& layout) {
    position_ = point;
    // Adds up all moves until beginFrame takes them. Window y grows downwards, so it is negated:
    // at page scale 2, a move of (10, 6) adds (5, -3).
    motion_ += glm::vec2(delta.x, -delta.y) / layout.page.scale;
    Object* pressed = pressed_.get();
    // What was pressed counts, not what is under the pointer now, so a slider keeps following
    // after the pointer slips off it.
    if (pressed != nullptr && held_) {
        ui::Selectable* sel = input::selectableAt(pressed);
        if (sel != nullptr && sel->sliderValue()) slideTo(point, runtime, layout);
    }
}

void Input::pointerUp(glm::vec2 point, Runtime& runtime, const PageLayout& layout) {
    position_ = point;
    held_ = false;
    // Read before the handles are cleared on the next line. It is null after a press on the 3D
    // scene or on empty space, and the release then ends early.
    Object* pressed = pressed_.get();
    pressed_ = down3D_ = {};
    Scene* scene = runtime.scene();
    if (pressed == nullptr || scene == nullptr) return;
    ui::Selectable* sel = input::selectableAt(pressed);
    if (sel == nullptr) return;
    // The release goes to the widget that was pressed, wherever the pointer is by now.
    std::string refusal;
    if (sel->object().get<ui::EventTrigger>() != nullptr)
        input::pressWidget(runtime, pressed, false, refusal);
    // A click is a press and a release on the same widget; sliders only slide.
    if (sel->sliderValue()) return;
    Object* under = widgetAt(*scene, layout, point);
    // Selectables are compared rather than objects, so pressing one child of a button and
    // releasing over another still clicks; releasing elsewhere cancels.
    if (under != nullptr && input::selectableAt(under) == sel) input::clickWidget(runtime, under, refusal);
}

// Picks the scrollbar by its viewport's rectangle, not by the widget hit, so the wheel works over
// a panel's content. Where viewports overlap, the last one visited wins.
void Input::scrollAt(glm::vec2 point, float clicks, Runtime& runtime, const PageLayout& layout) {
    Scene* scene = runtime.scene();
    if (scene == nullptr) return;
    ui::Scrollbar* target = nullptr;
    scene->visit([&](Object& o) {
        auto* bar = o.get<ui::Scrollbar>();
        if (bar == nullptr || !bar->usable() || bar->viewportObject() == nullptr) return;
        const Object* root = rootCanvasOf(o);
        const auto r = ui::canvasRect(*bar->viewportObject());
        if (root == nullptr || !r) return;
        const glm::vec2 c = windowToCanvas(layout.canvasFit(*root), point);
        if (c.x >= r->x && c.x < r->x + r->w && c.y >= r->y && c.y < r->y + r->h) target = bar;
    });
    // A wheel click moves the content by three lines of body text.
    if (target != nullptr) target->scrollBy(-clicks * kWheelScroll);
}

// Needs a live `pressed_`, which both callers make sure of. A scrollbar is set directly, while a
// slider goes through input::slideWidget; both work in canvas units.
void Input::slideTo(glm::vec2 point, Runtime& runtime, const PageLayout& layout) {
    Object* pressed = pressed_.get();
    ui::Selectable* sel = input::selectableAt(pressed);
    if (auto* bar = dynamic_cast<ui::Scrollbar*>(sel)) {
        const Object* root = rootCanvasOf(bar->object());
        const auto rect = ui::canvasRect(bar->object());
        if (root == nullptr || !rect || !bar->usable()) return;
        // The handle's centre follows the pointer; the top of the track is value 1.
        const float track = rect->h * bar->size(), span = std::max(1.0f, rect->h - track);
        const float y = windowToCanvas(layout.canvasFit(*root), point).y;
        // With height 200 and size 0.25 the handle is 50 long and its centre has 150 to travel: y
        // 100 above the rectangle's start gives (100 - 25) / 150 = 0.5. The floor of 1 on `span`
        // avoids dividing by zero when the handle fills the track.
        bar->setValue(std::clamp((y - rect->y - track / 2) / span, 0.0f, 1.0f));
        return;
    }
    auto* slider = dynamic_cast<ui::Slider*>(sel);
    const Object* root = slider != nullptr ? rootCanvasOf(slider->object()) : nullptr;
    const auto rect = slider != nullptr ? ui::canvasRect(slider->object()) : std::nullopt;
    if (root == nullptr || !rect) return;
    // The same track as drawn: the handle's centre runs between one radius in from either end.
    const Fit fit = layout.canvasFit(*root);
    // At least 4 window points, turned into canvas units. At scale 1, a slider 200 wide and 40
    // high has radius 12.8 and span 174.4, so a point 100 in gives 87.2 / 174.4 = 0.5, halfway
    // between minimum and maximum.
    const float radius = std::max(4.0f / fit.scale, rect->h * 0.32f);
    const float span = std::max(1.0f, rect->w - 2 * radius);
    const float n = std::clamp((windowToCanvas(fit, point).x - rect->x - radius) / span, 0.0f, 1.0f);
    const float value = slider->minValue() + (slider->maxValue() - slider->minValue()) * n;
    // Dragging past an end keeps giving the same clamped value, which is sent only once.
    if (lastSlide_ && *lastSlide_ == value) return;
    lastSlide_ = value;
    std::string refusal;
    input::slideWidget(runtime, &slider->object(), value, refusal);
}

// Runs once per frame, after that frame's events: it hands over the gathered motion and clears it,
// so a second call would report none. The pointer's fields are filled in even without a scene.
void Input::beginFrame(Runtime& runtime, const PageLayout& layout) {
    auto& pointer = runtime.pointer();
    pointer.position = layout.toScreen(position_);
    pointer.held = held_;
    pointer.axes = motion_ * pointer.sensitivity;
    motion_ = glm::vec2(0.0f);
    Scene* scene = runtime.scene();
    if (scene == nullptr) return;

    // Looked up afresh each frame, so a widget that moves under a resting pointer is noticed too.
    Object* widget = inside_ ? widgetAt(*scene, layout, position_) : nullptr;
    hovered_ = hold(widget);
    Object* over = nullptr;
    if (inside_ && widget == nullptr)
        if (auto hit = raycastAt(*scene, layout, position_)) over = hit->object;
    // Events are sent only on a change, Exit to the old object before Enter to the new one. An old
    // object whose handle has gone null gets no Exit.
    if (over != hover3D_.get()) {
        if (Object* old = hover3D_.get()) input::sendPointerEvent(runtime, *old, input::PointerEvent::Exit);
        if (over != nullptr) input::sendPointerEvent(runtime, *over, input::PointerEvent::Enter);
        hover3D_ = hold(over);
    }
    // Sent each frame while the press lasts, even if the pointer rests or has left the object.
    if (Object* down = down3D_.get(); down != nullptr && held_)
        input::sendPointerEvent(runtime, *down, input::PointerEvent::Drag);
}

// The pressed widget stays marked while held, even with the pointer off it, so `hovered` and
// `pressed` can differ.
Highlight Input::highlight() const {
    Highlight h;
    if (Object* o = hovered_.get()) h.hovered = input::selectableAt(o);
    if (Object* o = pressed_.get(); o != nullptr && held_) h.pressed = input::selectableAt(o);
    return h;
}

// False when there is no scene, no usable back button, or the click is refused, so the caller can
// tell that nothing was done.
bool Input::goBack(Runtime& runtime) {
    Scene* scene = runtime.scene();
    if (scene == nullptr) return false;
    Object* back = nullptr;
    scene->visit([&](Object& o) {
        // The visit runs through the whole scene, so this test is what keeps the first match. An
        // unusable button doesn't count and the search goes on.
        if (back != nullptr || (o.name() != "ButtonBack" && o.name() != "Back")) return;
        if (auto* b = o.get<ui::Button>(); b != nullptr && b->usable()) back = &o;
    });
    std::string refusal;
    return back != nullptr && input::clickWidget(runtime, back, refusal);
}

void Input::trackKey(Runtime& runtime, ar::ScriptedTrackingSource& tracking) {
    Scene* scene = runtime.scene();
    ar::ARTrackedImageManager* manager = nullptr;
    if (scene != nullptr)
        scene->visit([&](Object& o) {
            // The first manager found on an object active in the hierarchy is used.
            if (manager == nullptr && o.activeInHierarchy()) manager = o.get<ar::ARTrackedImageManager>();
        });
    if (manager == nullptr) {
        runtime.log().info("window: this page tracks no card (T works on AR pages)");
        return;
    }
    // Guards the read of entry 0 below; only that first image is ever reported by this key.
    if (manager->referenceLibrary.empty()) {
        runtime.log().warning("window: the tracked-image manager on '" + manager->object().path() +
                              "' has no reference image");
        return;
    }
    const std::string& card = manager->referenceLibrary[0];
    // Found, then lost: a lost card is the framework's state none.
    const auto state = trackNext_ ? ar::TrackingState::Tracking : ar::TrackingState::None;
    tracking.track(card, state);
    runtime.log().info("window: card " + card + " reported " + (trackNext_ ? "found" : "lost") + " (" +
                       std::string(ar::toString(state)) + ")");
    // Flipped only after a report, so pressing T on a page without a card doesn't use up the
    // "found" turn.
    trackNext_ = !trackNext_;
}

}  // namespace sk::host::desktop
