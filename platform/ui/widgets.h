// Canvas widgets. A Canvas gives its children a reference resolution; every widget object has a
// layout rectangle on it. Selectables (buttons, toggles, sliders) can be usable or not; a
// learner's click reaches only a usable one on a shown object.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/media/sprite.h"
#include "platform/media/texture.h"
#include "platform/scene/registry.h"
#include "platform/ui/text_mesh.h"

namespace sk::ui {

class Canvas : public Component {
public:
    static constexpr std::string_view kName = "Canvas";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Canvas>& c) { c.field("referenceResolution", &Canvas::referenceResolution); }

    glm::vec2 referenceResolution{1080.0f, 1920.0f};
};

class Text : public Component {
public:
    static constexpr std::string_view kName = "Text";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Text>& c) {
        c.field("text", &Text::text)
            .field("fontSize", &Text::fontSize)
            .field("color", &Text::color)
            .field("alignment", &Text::alignment);
    }

    std::string describe() const override { return "text \"" + text + "\""; }
    // Column and row of the anchor: 0 left / upper, 1 centre / middle, 2 right / lower.
    int column() const { return int(alignment) % 3; }
    int row() const { return int(alignment) / 3; }

    // Sets the text unless it is that already: pages set their labels' texts every frame.
    void setText(std::string_view s) {
        if (std::string_view(text) != s) text.assign(s);
    }

    std::string text;
    int fontSize = 36;
    glm::vec4 color{0.1f, 0.1f, 0.1f, 1.0f};
    // Labels and titles are centred; panel bodies and lists read from the top-left corner.
    TextAnchor alignment = TextAnchor::MiddleCenter;
};

class Selectable : public Component {
public:
    bool interactable = true;
    // Usable, and on a shown object.
    bool usable() const { return interactable && isActiveAndEnabled(); }
    // A learner's click; refused (false) when not usable.
    virtual bool click() = 0;
    // A learner moving it to a value; false where the widget does not slide.
    virtual bool slide(float /*value*/) { return false; }
    virtual std::optional<float> sliderValue() const { return std::nullopt; }
};

class Button : public Selectable {
public:
    static constexpr std::string_view kName = "Button";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Button>& c) {
        c.field("interactable", &Button::interactable).field("onClick", &Button::onClick);
    }

    bool click() override;
    std::string describe() const override { return interactable ? "button" : "button, not usable"; }
    Event onClick;
};

class ToggleGroup;

// An on/off switch; a click flips it and fires onValueChanged with the new state, then
// onTurnedOn or onTurnedOff. In a group, turning one on first turns the others off.
class Toggle : public Selectable {
public:
    static constexpr std::string_view kName = "Toggle";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Toggle>& c) {
        c.field("interactable", &Toggle::interactable)
            .field("isOn", &Toggle::isOn_)
            .field("group", &Toggle::group)
            .field("onValueChanged", &Toggle::onValueChanged)
            .field("onTurnedOn", &Toggle::onTurnedOn)
            .field("onTurnedOff", &Toggle::onTurnedOff)
            .operation("SetIsOn", &Toggle::setIsOn);
    }

    bool isOn() const { return isOn_; }
    // Sets the state; fires the events when it changes. A group that does not allow switching
    // off keeps its last lit toggle on.
    void setIsOn(bool on);
    bool click() override;
    std::string describe() const override;
    Event onValueChanged{ArgKind::Bool};
    Event onTurnedOn;
    Event onTurnedOff;
    ToggleGroup* group = nullptr;

private:
    bool isOn_ = false;
};

// Toggles that name this group are lit one at a time. With allowSwitchOff, pressing the lit one
// turns it off and leaves none lit.
class ToggleGroup : public Component {
public:
    static constexpr std::string_view kName = "ToggleGroup";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<ToggleGroup>& c) {
        c.field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
            .operation("SetAllTogglesOff", &ToggleGroup::setAllTogglesOff);
    }

    // The group's toggles of the loaded scene, in scene order.
    std::vector<Toggle*> toggles() const;
    bool anyOn(const Toggle* except = nullptr) const;
    // Turns every toggle of the group off, each firing its events.
    void setAllTogglesOff();

    bool allowSwitchOff = false;
};

// A value within [minValue, maxValue], kept there on every set (and whole where wholeNumbers).
class Slider : public Selectable {
public:
    static constexpr std::string_view kName = "Slider";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Slider>& c) {
        c.field("interactable", &Slider::interactable)
            .field("minValue", &Slider::minValue_)
            .field("maxValue", &Slider::maxValue_)
            .field("wholeNumbers", &Slider::wholeNumbers_)
            .field("value", &Slider::value_)
            .field("onValueChanged", &Slider::onValueChanged);
    }

    float minValue() const { return minValue_; }
    float maxValue() const { return maxValue_; }
    bool wholeNumbers() const { return wholeNumbers_; }
    void setMinValue(float v);
    void setMaxValue(float v);
    void setWholeNumbers(bool on);
    float value() const { return value_; }
    // Clamps (and rounds for whole numbers); fires onValueChanged when the value changes.
    void setValue(float v);
    void setValueWithoutNotify(float v);
    // (value - min) / (max - min); 0 for an empty range.
    float normalizedValue() const;
    void setNormalizedValue(float n);

    void loaded() override { value_ = constrain(value_); }
    bool click() override { return usable(); }
    bool slide(float v) override;
    std::optional<float> sliderValue() const override { return value_; }
    std::string describe() const override;
    Event onValueChanged{ArgKind::Float};

private:
    float constrain(float v) const;
    float minValue_ = 0.0f;
    float maxValue_ = 1.0f;
    bool wholeNumbers_ = false;
    float value_ = 0.0f;
};

// A vertical scroll bar over a panel's content: `content` moves inside `viewport` (its parent
// unless set), value 1 showing the top of the content and 0 its end. Drawn as a track with a
// handle whose length is the part of the content in view.
class Scrollbar : public Selectable {
public:
    static constexpr std::string_view kName = "Scrollbar";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Scrollbar>& c) {
        c.field("interactable", &Scrollbar::interactable)
            .field("content", &Scrollbar::content)
            .field("viewport", &Scrollbar::viewport)
            .field("value", &Scrollbar::value_)
            .field("onValueChanged", &Scrollbar::onValueChanged);
    }

    void loaded() override;
    float value() const { return value_; }
    // Clamps to 0..1, moves the content and fires onValueChanged when the value changes.
    void setValue(float v);
    // Moves the content by `pixels` of the page (positive: towards its end).
    void scrollBy(float pixels);
    // The part of the content in view, 0..1 (1: it all fits).
    float size() const;
    // How far the content can move, in page pixels (0 when it fits).
    float range() const;
    Object* viewportObject() const;

    bool click() override { return usable(); }
    bool slide(float v) override;
    std::optional<float> sliderValue() const override { return value_; }
    std::string describe() const override;
    Event onValueChanged{ArgKind::Float};
    Object* content = nullptr;
    Object* viewport = nullptr;

private:
    void place();
    float value_ = 1.0f;
    float contentY_ = 0.0f;  // the content's authored position, at value 1
};

// Children are drawn only inside this object's rectangle (a scrolled panel's window).
class RectMask2D : public Component {
public:
    static constexpr std::string_view kName = "RectMask2D";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<RectMask2D>&) {}
};

// A picture: a whole one from assets/ (`sprite`), or an image source that code gives it.
class Image : public Component {
public:
    static constexpr std::string_view kName = "Image";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Image>& c) { c.field("sprite", &Image::sprite).field("color", &Image::color); }
    std::string describe() const override;

    // Shows that image source (nullptr: nothing); it stays alive as long as the image shows it.
    void setSource(std::shared_ptr<const media::Sprite> source) {
        source_ = std::move(source);
        sprite = source_ ? source_->texture.get() : nullptr;
    }
    // The image source shown; nullptr when the image shows a scene's picture or nothing.
    const media::Sprite* source() const {
        return source_ && source_->texture.get() == sprite ? source_.get() : nullptr;
    }

    media::Texture* sprite = nullptr;
    glm::vec4 color{1.0f};

private:
    std::shared_ptr<const media::Sprite> source_;
};

// A texture shown as it is: a picture, a camera's render target or a camera feed.
class RawImage : public Component {
public:
    static constexpr std::string_view kName = "RawImage";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<RawImage>& c) {
        c.field("texture", &RawImage::texture).field("color", &RawImage::color);
    }
    std::string describe() const override;

    media::Texture* texture = nullptr;
    glm::vec4 color{1.0f};
};

// A widget's rectangle in its canvas' reference pixels, origin bottom-left, y up. Objects
// without a rect of their own fill their parent's.
struct CanvasRect {
    float x = 0, y = 0, w = 0, h = 0;
};
// The rectangle of a widget object; nullopt when it is not beneath a Canvas.
std::optional<CanvasRect> canvasRect(const Object& o);

// Pointer down and up on a widget, for press-and-hold buttons.
class EventTrigger : public Component {
public:
    static constexpr std::string_view kName = "EventTrigger";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<EventTrigger>& c) {
        c.field("onPointerDown", &EventTrigger::onPointerDown).field("onPointerUp", &EventTrigger::onPointerUp);
    }

    Event onPointerDown;
    Event onPointerUp;
};

void registerWidgets(scene::Registry& registry);

}  // namespace sk::ui
