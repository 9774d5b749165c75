/*
 * Breaks a widget's text into lines and measures it with a Dear ImGui font. textInsets works out
 * the room to keep free at the sides, asking checkBox whether a box takes the left end; layoutText
 * then fills the width it is given, and widestWord gives the narrowest width that splits no word.
 * The functions share no state and change none of their inputs.
 */
#include "platform/host/desktop/text_layout.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string_view>

#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace sk::host::desktop {

float widestWord(const ImFont& font, const std::string& text, float size) {
    float widest = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find_first_of(" \n", at), text.size());
        if (end > at)
            widest = std::max(widest, font.CalcTextSizeA(size, FLT_MAX, 0, &text[at], &text[end]).x);
        at = end + 1;
    }
    return widest;
}

namespace {

// The marker that opens a list item ("1. ", "12. ", "• "), or 0 bytes where the paragraph is none.
size_t listMarker(const char* p, const char* stop) {
    const char* q = p;
    while (q < stop && *q >= '0' && *q <= '9') ++q;
    // At most three digits count, so "2024. " opens a plain paragraph, not a list item.
    if (q > p && q - p <= 3 && q + 1 < stop && q[0] == '.' && q[1] == ' ') return size_t(q + 2 - p);
    // The bullet takes three bytes in UTF-8 and the space one; at least one more byte must follow.
    if (stop - p > 4 && std::string_view(p, 4) == "\u2022 ") return 4;
    return 0;
}

}  // namespace

// The lines point into `text`, which must stay alive and unchanged as long as the block is used.
TextBlock layoutText(const ImFont& font, const std::string& text, float size, float width, bool hanging) {
    TextBlock b;
    const float scale = size / font.FontSize;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (true) {
        const char* stop = std::find(p, end, '\n');
        if (p == stop) b.lines.push_back({p, p, 0, 0});
        // A list item's later lines start under its text, not under its number.
        const size_t marker = hanging ? listMarker(p, stop) : 0;
        const float indent = marker > 0 ? font.CalcTextSizeA(size, FLT_MAX, 0, p, p + marker).x : 0.0f;
        float at = 0;
        while (p < stop) {
            const char* brk = font.CalcWordWrapPositionA(scale, p, stop, std::max(1.0f, width - at));
            // Not even one character fits: take a whole one, with its UTF-8 continuation bytes, so
            // that the loop moves on.
            if (brk <= p) {
                brk = p + 1;
                while (brk < stop && (static_cast<unsigned char>(*brk) & 0xC0) == 0x80) ++brk;
            }
            const char* e = brk;
            while (e > p && e[-1] == ' ') --e;
            b.lines.push_back({p, e, font.CalcTextSizeA(size, FLT_MAX, 0, p, e).x, at});
            p = brk;
            while (p < stop && *p == ' ') ++p;
            at = indent;
        }
        // Tested before stepping past the break, so "a\n" gives two lines, the second empty, and
        // an empty text gives one.
        if (stop == end) break;
        p = stop + 1;
    }
    b.lineHeight = size * kLineSpacing;
    // The last line has no gap below it: three lines at size 20 are 3 * 22.4 - 2.4 = 64.8 high.
    b.height = b.lineHeight * float(b.lines.size()) - (b.lineHeight - size);
    return b;
}

bool checkBox(const ui::Toggle& toggle, float w, float h) { return toggle.group == nullptr && w >= h * 2.2f; }

TextInsets textInsets(const Object& o, float w, float h, float size) {
    TextInsets in;
    const auto* sel = o.get<ui::Selectable>();
    const ui::Toggle* owner = dynamic_cast<const ui::Toggle*>(sel);
    // A label without a rect of its own takes its parent's toggle, since it is drawn in that
    // toggle's frame.
    if (owner == nullptr && !o.rect.present && o.parent() != nullptr) owner = o.parent()->get<ui::Toggle>();
    if (owner != nullptr && checkBox(*owner, w, h)) in.left = h;
    const bool label = sel != nullptr || (o.parent() != nullptr &&
                                          o.parent()->get<ui::Selectable>() != nullptr && !o.rect.present);
    if (label) {
        // For w 200, h 40 and size 20 the pad is min(8, 12) = 8, so a check box's label gets 48 on
        // the left and 8 on the right.
        const float pad = std::min(w * 0.04f, size * 0.6f);
        in.left += pad;
        in.right += pad;
    }
    return in;
}

}  // namespace sk::host::desktop
