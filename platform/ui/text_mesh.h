// 3D text: a string shown as an object of the 3D scene rather than on a canvas. It lies in its
// object's x-y plane, read from the object's -z side (as a camera looking along +z sees it), or
// turns to face the main camera. Sizes are scene units; the anchor says which point of the text
// block sits at the object's origin, the alignment how lines line up within the block.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/scene/registry.h"

namespace sk::ui {

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class TextAlignment { Left, Center, Right };

inline constexpr std::array<std::string_view, 9> kTextAnchorNames{
    "UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
    "MiddleRight", "LowerLeft", "LowerCenter", "LowerRight"};
inline constexpr std::array<std::string_view, 3> kTextAlignmentNames{"Left", "Center", "Right"};

// Where the block's top-left corner lies from the anchor point, in the text plane (x right,
// y up), for a block of `size` (width, height).
inline glm::vec2 anchorCorner(TextAnchor anchor, glm::vec2 size) {
    const int i = int(anchor);
    const float fx = float(i % 3) * 0.5f, fy = float(i / 3) * 0.5f;
    return {-size.x * fx, size.y * fy};
}

}  // namespace sk::ui

namespace sk::scene {

// A name out of a fixed list, such as a text anchor.
template <class E, size_t N>
void readChoice(E& out, const Json& j, const std::array<std::string_view, N>& names) {
    std::string list;
    for (auto n : names) list += (list.empty() ? "" : ", ") + std::string(n);
    if (!j.is_string()) throw FieldError("expected one of " + list);
    for (size_t i = 0; i < N; ++i)
        if (names[i] == j.get<std::string>()) {
            out = E(i);
            return;
        }
    throw FieldError("'" + j.get<std::string>() + "' is not one of " + list);
}

template <>
struct Codec<ui::TextAnchor> {
    static constexpr const char* kind = "choice";
    static void read(ui::TextAnchor& out, const Json& j, ResolveContext&) { readChoice(out, j, ui::kTextAnchorNames); }
};
template <>
struct Codec<ui::TextAlignment> {
    static constexpr const char* kind = "choice";
    static void read(ui::TextAlignment& out, const Json& j, ResolveContext&) {
        readChoice(out, j, ui::kTextAlignmentNames);
    }
};

}  // namespace sk::scene

namespace sk::ui {

class TextMesh : public Component {
public:
    static constexpr std::string_view kName = "TextMesh";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<TextMesh>& c) {
        c.field("text", &TextMesh::text)
            .field("fontSize", &TextMesh::fontSize)
            .field("color", &TextMesh::color)
            .field("anchor", &TextMesh::anchor)
            .field("alignment", &TextMesh::alignment)
            .field("lineWidth", &TextMesh::lineWidth)
            .field("faceCamera", &TextMesh::faceCamera);
    }
    std::string describe() const override { return "3d text \"" + text + "\""; }

    std::string text;
    float fontSize = 0.25f;  // height of one line, scene units
    glm::vec4 color{0.1f, 0.1f, 0.1f, 1.0f};
    TextAnchor anchor = TextAnchor::MiddleCenter;
    TextAlignment alignment = TextAlignment::Center;
    float lineWidth = 0.0f;  // lines wrap at words beyond this width; 0: only at line breaks
    bool faceCamera = false;
};

}  // namespace sk::ui
