#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/core/runtime.h"
#include "platform/media/camera_texture.h"
#include "platform/ui/text_mesh.h"

namespace sk::ui {

bool Button::click() {
    if (!usable()) return false;
    onClick.invoke(runtime());
    return true;
}

void Toggle::setIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    onValueChanged.invoke(runtime(), EventArg{on});
}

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
    const float w = (x1 - x0) + r.size.x, h = (y1 - y0) + r.size.y;
    const float px = x0 + (x1 - x0) * r.pivot.x + r.position.x, py = y0 + (y1 - y0) * r.pivot.y + r.position.y;
    return CanvasRect{px - w * r.pivot.x, py - h * r.pivot.y, w, h};
}

void registerWidgets(scene::Registry& registry) {
    scene::registerClass<Canvas>(registry);
    scene::registerClass<Text>(registry);
    scene::registerClass<Button>(registry);
    scene::registerClass<Toggle>(registry);
    scene::registerClass<Slider>(registry);
    scene::registerClass<Image>(registry);
    scene::registerClass<RawImage>(registry);
    scene::registerClass<EventTrigger>(registry);
    scene::registerClass<TextMesh>(registry);
}

}  // namespace sk::ui
