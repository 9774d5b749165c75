// Canvas widgets. A Canvas gives its children a reference resolution; every widget object has a
// layout rectangle on it. Selectables (buttons, toggles, sliders) can be usable or not; a
// learner's click reaches only a usable one on a shown object.
#pragma once

#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/scene/registry.h"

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
        c.field("text", &Text::text).field("fontSize", &Text::fontSize).field("color", &Text::color);
    }

    std::string describe() const override { return "text \"" + text + "\""; }

    std::string text;
    int fontSize = 36;
    glm::vec4 color{0.1f, 0.1f, 0.1f, 1.0f};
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
