// How the window lays a text out in its widget: the inset from the widget's frame, paragraphs
// split at line breaks and wrapped at word boundaries. The layout check measures with the same
// code, so what it calls fitting is what the window draws.
#pragma once

#include <string>
#include <vector>

struct ImFont;

namespace sk {
class Object;
}
namespace sk::ui {
class Toggle;
}

namespace sk::host::desktop {

struct TextLine {
    const char* begin;
    const char* end;
    float width;
    float indent;  // from the left edge: a list item's later lines hang under its text
};

struct TextBlock {
    std::vector<TextLine> lines;
    float lineHeight = 0;
    float height = 0;  // from the top of the first line to the foot of the last
};

inline constexpr float kLineSpacing = 1.12f;

// The width of the widest word at `size`; words are never split.
float widestWord(const ImFont& font, const std::string& text, float size);
// Lines of `text` at `size` wrapped to `width`. With `hanging`, paragraphs that open with "1. " or
// "• " are list items whose later lines are indented by that marker.
TextBlock layoutText(const ImFont& font, const std::string& text, float size, float width,
                     bool hanging = false);

// A wide toggle on its own is a check box with its label; a narrow one, or one of a group, is a
// tab that fills in when on.
bool checkBox(const ui::Toggle& toggle, float w, float h);

// Space kept free at the left and right of a text of `size` in an object of w x h (any unit):
// labels of a selectable keep clear of its frame, a check box's label starts after the box.
struct TextInsets {
    float left = 0, right = 0;
};
TextInsets textInsets(const Object& o, float w, float h, float size);

}  // namespace sk::host::desktop
