/*
 * Gives the canvas widgets their behaviour: state changes, the events that follow, text
 * descriptions and layout rectangles. A learner's input enters through click or slide, which
 * refuse when the widget is not usable; toggles, sliders and scroll bars then go through the
 * setters that code also calls, and those do not check usability. A setter stores the new state
 * before it fires, so handlers read the new value. Toggles reach each other through their group,
 * while scroll bars measure content and viewport with canvasRect.
 */
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/media/camera_texture.h"
#include "platform/ui/text_mesh.h"

namespace sk::ui {

bool Button::click() {
    if (!usable()) return false;
    onClick.invoke(runtime());
    return true;
}

namespace {
bool groupLive(const ToggleGroup* g) { return g != nullptr && g->isActiveAndEnabled(); }
}  // namespace

void Toggle::setIsOn(bool on) {
    if (on == isOn_) return;
    // In a live group without allowSwitchOff, the only lit toggle refuses to go off; a disabled
    // group imposes nothing.
    if (!on && groupLive(group) && !group->allowSwitchOff && !group->anyOn(this)) return;
    // Stored before the loop: each other toggle then finds this one through anyOn and may go off.
    // Otherwise the last lit one would refuse.
    isOn_ = on;
    // The others go off first, so that what they close does not close what this one opens.
    if (on && groupLive(group))
        for (Toggle* t : group->toggles())
            if (t != this) t->setIsOn(false);
    // A handler of another toggle may have switched this one back; that nested call has fired its
    // own events, so the outdated state is not announced.
    if (isOn_ != on) return;
    onValueChanged.invoke(runtime(), EventArg{on});
    (on ? onTurnedOn : onTurnedOff).invoke(runtime());
}

std::vector<Toggle*> ToggleGroup::toggles() const {
    std::vector<Toggle*> out;
    // The group keeps no list: each call walks the scene and compares group pointers, so a changed
    // group counts from the next call.
    object().scene().visit([&](Object& o) {
        for (const auto& c : o.components())
            if (auto* t = dynamic_cast<Toggle*>(c.get()); t != nullptr && t->group == this) out.push_back(t);
    });
    return out;
}

bool ToggleGroup::anyOn(const Toggle* except) const {
    for (const Toggle* t : toggles())
        if (t != except && t->isOn()) return true;
    return false;
}

void ToggleGroup::setAllTogglesOff() {
    const bool allow = allowSwitchOff;
    // Lifted for the loop, since the last lit toggle would otherwise stay on.
    allowSwitchOff = true;
    for (Toggle* t : toggles()) t->setIsOn(false);
    allowSwitchOff = allow;
}

void Scrollbar::loaded() {
    value_ = std::isnan(value_) ? 1.0f : std::clamp(value_, 0.0f, 1.0f);
    // Read before place() shifts the content: every later position is computed from this one.
    if (content != nullptr) contentY_ = content->rect.position.y;
    place();
}

Object* Scrollbar::viewportObject() const {
    if (viewport != nullptr) return viewport;
    return content != nullptr ? content->parent() : nullptr;
}

float Scrollbar::range() const {
    const Object* view = viewportObject();
    if (content == nullptr || view == nullptr) return 0.0f;
    const auto c = canvasRect(*content);
    const auto v = canvasRect(*view);
    if (!c || !v) return 0.0f;
    return std::max(0.0f, c->h - v->h);
}

float Scrollbar::size() const {
    const Object* view = viewportObject();
    if (content == nullptr || view == nullptr) return 1.0f;
    const auto c = canvasRect(*content);
    const auto v = canvasRect(*view);
    if (!c || !v || c->h <= v->h || c->h <= 0) return 1.0f;
    return v->h / c->h;
}

void Scrollbar::place() {
    // With y up, adding moves the content up and shows its lower part: at range 600, value 0.25
    // puts it 450 above its start.
    if (content != nullptr) content->rect.position.y = contentY_ + (1.0f - value_) * range();
}

void Scrollbar::setValue(float v) {
    // clamp lets NaN through, and NaN differs from every value, so it would reach the content's
    // position.
    if (std::isnan(v)) return;
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == value_) return;
    value_ = v;
    place();
    onValueChanged.invoke(runtime(), EventArg{value_});
}

void Scrollbar::scrollBy(float pixels) {
    const float r = range();
    if (r <= 0) return;
    // Towards the end means a lower value: 150 pixels at range 600 take 1 to 0.75.
    setValue(value_ - pixels / r);
}

bool Scrollbar::slide(float v) {
    if (!usable()) return false;
    setValue(v);
    return true;
}

std::string Scrollbar::describe() const {
    std::ostringstream s;
    s << "scroll bar " << value_ << ", " << int(std::round(size() * 100)) << " % in view"
      << (interactable ? "" : ", not usable");
    return s.str();
}

// True means the click was accepted, even if the group then keeps the toggle lit.
bool Toggle::click() {
    if (!usable()) return false;
    setIsOn(!isOn_);
    return true;
}

std::string Toggle::describe() const {
    return std::string("toggle ") + (isOn_ ? "on" : "off") + (interactable ? "" : ", not usable");
}

float Slider::constrain(float v) const {
    if (std::isnan(v)) v = minValue_;
    // clamp needs its bounds in order, and minValue_ may exceed maxValue_.
    v = std::clamp(v, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
    return wholeNumbers_ ? std::round(v) : v;
}

void Slider::setValue(float v) {
    const float c = constrain(v);
    if (c == value_) return;
    value_ = c;
    onValueChanged.invoke(runtime(), EventArg{value_});
}

void Slider::setValueWithoutNotify(float v) { value_ = constrain(v); }

void Slider::setMinValue(float v) {
    minValue_ = v;
    // Fits the value to the new range, firing only if it moves: 8 becomes 5 when the maximum drops
    // to 5.
    setValue(value_);
}

void Slider::setMaxValue(float v) {
    maxValue_ = v;
    setValue(value_);
}

void Slider::setWholeNumbers(bool on) {
    wholeNumbers_ = on;
    setValue(value_);
}

float Slider::normalizedValue() const {
    if (maxValue_ == minValue_) return 0.0f;
    // Holds for a reversed range too: 2.5 between minimum 10 and maximum 0 gives 0.75.
    return (value_ - minValue_) / (maxValue_ - minValue_);
}

void Slider::setNormalizedValue(float n) { setValue(minValue_ + (maxValue_ - minValue_) * n); }

bool Slider::slide(float v) {
    if (!usable()) return false;
    setValue(v);
    return true;
}

std::string Slider::describe() const {
    std::ostringstream s;
    s << "slider " << value_ << " in " << minValue_ << ".." << maxValue_ << (interactable ? "" : ", not usable");
    return s.str();
}

std::string Image::describe() const {
    if (const media::Sprite* s = source())
        return "image " + s->texture->name + " " + std::to_string(int(s->rect.z)) + " x " +
               std::to_string(int(s->rect.w));
    return "image " + (sprite != nullptr ? sprite->name : std::string("(none)"));
}

std::string RawImage::describe() const {
    if (const auto* camera = dynamic_cast<const media::CameraTexture*>(texture))
        return "raw image " + camera->name + (camera->isRunning() ? ", running, " : ", stopped, ") +
               std::to_string(camera->width()) + " x " + std::to_string(camera->height());
    return "raw image " + (texture != nullptr ? texture->name : std::string("(none)"));
}

std::optional<CanvasRect> canvasRect(const Object& o) {
    // Only the outermost Canvas sets the reference size; one nested beneath another is laid out
    // like any other object.
    if (auto* canvas = o.get<Canvas>(); canvas != nullptr && (o.parent() == nullptr || !canvasRect(*o.parent())))
        return CanvasRect{0, 0, canvas->referenceResolution.x, canvas->referenceResolution.y};
    if (o.parent() == nullptr) return std::nullopt;
    auto parent = canvasRect(*o.parent());
    if (!parent) return std::nullopt;
    if (!o.rect.present) return parent;
    const RectLayout& r = o.rect;
    // Anchors span part of the parent; size adds to that span, position moves the pivot.
    const float x0 = parent->x + parent->w * r.anchorMin.x, x1 = parent->x + parent->w * r.anchorMax.x;
    const float y0 = parent->y + parent->h * r.anchorMin.y, y1 = parent->y + parent->h * r.anchorMax.y;
    // With both anchors at 0.5 in a 1080 x 1920 parent, size 400 x 100, centred pivot and position
    // (0, 200), the span is empty, the pivot lands at (540, 1160) and the rectangle starts at
    // (340, 1110).
    const float w = (x1 - x0) + r.size.x, h = (y1 - y0) + r.size.y;
    const float px = x0 + (x1 - x0) * r.pivot.x + r.position.x, py = y0 + (y1 - y0) * r.pivot.y + r.position.y;
    return CanvasRect{px - w * r.pivot.x, py - h * r.pivot.y, w, h};
}

// Selectable is left out: it is abstract, and only its concrete kinds have a kName.
void registerWidgets(scene::Registry& registry) {
    scene::registerClass<Canvas>(registry);
    scene::registerClass<Text>(registry);
    scene::registerClass<Button>(registry);
    scene::registerClass<Toggle>(registry);
    scene::registerClass<ToggleGroup>(registry);
    scene::registerClass<Scrollbar>(registry);
    scene::registerClass<RectMask2D>(registry);
    scene::registerClass<Slider>(registry);
    scene::registerClass<Image>(registry);
    scene::registerClass<RawImage>(registry);
    scene::registerClass<EventTrigger>(registry);
    scene::registerClass<TextMesh>(registry);
}

}  // namespace sk::ui
