// 3D texts as projected glyph quads on Dear ImGui's background draw list.
#include "platform/host/desktop/text_meshes.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <vector>

#include "platform/core/scene.h"
#include "platform/ui/developer.h"
#include "platform/host/desktop/page_layout.h"
#include "platform/media/camera.h"
#include "platform/ui/text_mesh.h"

namespace sk::host::desktop {

namespace {

// Holds references only, so the camera and the layout must outlive it.
struct Projector {
    const media::Camera& camera;
    const PageLayout& layout;
    // A world point as a window point; false when it lies behind the camera's near plane.
    bool operator()(const glm::vec3& world, ImVec2& out) const {
        const glm::vec2 size = layout.cameraSize();
        const glm::vec3 s = camera.worldToScreen(world, size.x, size.y);
        if (s.z < camera.nearClip) return false;
        const Fit& v = layout.cameraView();
        // One scale serves both axes. With a camera size 1000 wide shown in a view 500 wide at x
        // 20, a point at 200 lands at 20 + 200 * 0.5 = 120. Screen y counts up from the bottom and
        // window y down from the top, so y is taken off the view's lower edge.
        const float scale = v.w / size.x;
        out = ImVec2(v.x + s.x * scale, v.y + v.h - s.y * scale);
        return true;
    }
};

// One laid-out line; its pointers lead into the mesh's text and hold only while that is unchanged.
struct Line {
    const char *begin, *end;
    float width;  // font pixels
};

// Paragraphs split at line breaks, each wrapped at words to `wrap` font pixels (0: no wrapping).
std::vector<Line> layoutLines(const ImFont& font, const std::string& text, float wrap) {
    std::vector<Line> lines;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (true) {
        const char* stop = std::find(p, end, '\n');
        // The body runs at least once, so an empty paragraph still yields a line and keeps its
        // height in the block.
        do {
            // Scale 1 measures at the font's own baked size, which is why `wrap` must be in font
            // pixels too.
            const char* brk = wrap > 0 ? font.CalcWordWrapPositionA(1.0f, p, stop, wrap) : stop;
            if (brk == p && p < stop) brk = p + 1;  // never stall on a glyph wider than the line
            const char* trimmed = brk;
            while (trimmed > p && trimmed[-1] == ' ') --trimmed;
            lines.push_back({p, trimmed, font.CalcTextSizeA(font.FontSize, FLT_MAX, 0, p, trimmed).x});
            p = brk;
            while (p < stop && *p == ' ') ++p;
        } while (p < stop);
        if (stop == end) break;
        p = stop + 1;
    }
    return lines;
}

// The baked size nearest at or above `pixels`, so glyphs are shrunk rather than blown up.
ImFont* fontFor(float pixels) {
    const ImVector<ImFont*>& fonts = ImGui::GetIO().Fonts->Fonts;
    if (fonts.empty()) return nullptr;
    ImFont* best = nullptr;
    // While the best so far is too small, any larger font replaces it; once it is big enough, only
    // a smaller one that still reaches `pixels` does. Of 16, 32 and 64, a wish for 20 gives 32,
    // and a wish for 100 gives 64, the largest there is.
    for (ImFont* f : fonts)
        if (best == nullptr || (best->FontSize < pixels ? f->FontSize > best->FontSize
                                                        : f->FontSize >= pixels && f->FontSize < best->FontSize))
            best = f;
    return best;
}

// Lays the text out flat in font pixels, then places that plane in the world by `origin`, `right`
// and `up` and projects every glyph corner by itself, so that tilted text gets its perspective.
void drawOne(const ui::TextMesh& t, const media::Camera& camera, const Projector& project, ImDrawList& list) {
    const Object& o = t.object();
    const glm::mat4 model = o.localToWorld();
    const glm::vec3 origin(model[3]);
    glm::vec3 right(model[0]), up(model[1]);
    // Takes the camera's directions but keeps the lengths of the object's own axes, so its scale
    // still counts.
    if (t.faceCamera) {
        const glm::quat view = camera.object().worldRotation();
        right = view * glm::vec3(glm::length(right), 0, 0);
        up = view * glm::vec3(0, glm::length(up), 0);
    }
    ImVec2 a, b;
    if (!project(origin, a) || !project(origin + up * t.fontSize, b)) return;
    // The height of one line on screen in frame buffer pixels, measured along the text's up axis;
    // it picks the font, and text under one pixel is left out.
    const float pixels = std::hypot(b.x - a.x, b.y - a.y) * ImGui::GetIO().DisplayFramebufferScale.y;
    if (pixels < 1.0f) return;
    ImFont* font = fontFor(pixels);
    if (font == nullptr) return;
    // With fontSize 2 and a 32 pixel font a font pixel is 0.0625 units, so a lineWidth of 10 wraps
    // at 160 font pixels.
    const float unit = t.fontSize / font->FontSize;  // plane units per font pixel
    const std::vector<Line> lines = layoutLines(*font, t.text, t.lineWidth > 0 ? t.lineWidth / unit : 0);
    float width = 0;
    for (const Line& l : lines) width = std::max(width, l.width);
    // The block's top-left corner relative to the object's origin, from the size of the whole
    // block in plane units; `at` measures right and down from it.
    const glm::vec2 corner =
        ui::anchorCorner(t.anchor, {width * unit, float(lines.size()) * font->FontSize * unit});
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(ImVec4(t.color.r, t.color.g, t.color.b, t.color.a));
    // A point of the text block in font pixels (x right, y down from its top-left) in the window.
    auto at = [&](float x, float y, ImVec2& out) {
        return project(origin + right * (corner.x + x * unit) + up * (corner.y - y * unit), out);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        // The room this line leaves beside the widest one: none of it goes before a left-aligned
        // line, half before a centred one and all before a right-aligned one.
        const float slack = width - l.width;
        float pen = t.alignment == ui::TextAlignment::Left ? 0 : t.alignment == ui::TextAlignment::Center ? slack / 2 : slack;
        const float top = float(i) * font->FontSize;
        for (const char* s = l.begin; s < l.end;) {
            unsigned int c = 0;
            const int used = ImTextCharFromUtf8(&c, s, l.end);
            // Steps at least one byte, so the loop ends even when nothing could be decoded.
            s += used > 0 ? used : 1;
            const ImFontGlyph* g = font->FindGlyph(ImWchar(c));
            if (g == nullptr) continue;
            ImVec2 q[4];
            // A glyph is drawn only when all four corners lie in front of the near plane;
            // otherwise it is left out whole, but the pen still moves on, so the rest of the line
            // keeps its place.
            if (g->Visible && at(pen + g->X0, top + g->Y0, q[0]) && at(pen + g->X1, top + g->Y0, q[1]) &&
                at(pen + g->X1, top + g->Y1, q[2]) && at(pen + g->X0, top + g->Y1, q[3])) {
                // Reserved only now that the quad is certain: PrimQuadUV fills exactly these 6
                // indices and 4 vertices, and a reservation left unfilled would put stray
                // triangles in the list.
                list.PrimReserve(6, 4);
                list.PrimQuadUV(q[0], q[1], q[2], q[3], ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V0),
                                ImVec2(g->U1, g->V1), ImVec2(g->U0, g->V1), colour);
            }
            pen += g->AdvanceX;
        }
    }
}

}  // namespace

// Must run inside an ImGui frame, since it adds to that frame's background draw list. Without a
// main camera nothing is drawn.
void drawTextMeshes(const Scene& scene, const PageLayout& layout) {
    const media::Camera* camera = media::Camera::main(scene);
    if (camera == nullptr) return;
    // Kept from frame to frame; the scene's text meshes come from its list, not a walk.
    static std::vector<std::pair<float, const ui::TextMesh*>> texts;
    // Emptied before use, so no pointer gathered in an earlier frame is ever followed.
    texts.clear();
    const auto meshes = scene.componentsOf<ui::TextMesh>();
    for (size_t i = 0; i < meshes.size(); ++i) {
        const ui::TextMesh* t = meshes[i];
        const Object& o = t->object();
        if (o.activeInHierarchy() && t->enabled() && !t->text.empty() && (layout.developer || !ui::isDeveloperOnly(o)))
            texts.push_back({camera->worldToScreen(o.worldPosition(), layout.reference.x, layout.reference.y).z, t});
    }
    if (texts.empty()) return;
    // Farthest first, because the draw list has no depth test and later quads cover earlier ones.
    // The stable sort keeps texts of equal depth in the scene list's order, so they do not swap
    // from frame to frame.
    std::stable_sort(texts.begin(), texts.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    const Fit& p = layout.page;
    // Narrows the clip rectangle already in force to the page, so texts cannot spill into the
    // window around it.
    list.PushClipRect(ImVec2(p.x, p.y), ImVec2(p.x + p.w, p.y + p.h), true);
    // The glyphs' texture coordinates refer to the font atlas, so it must be bound while the quads
    // are added; both pushes are undone below in reverse order.
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    const Projector project{*camera, layout};
    for (const auto& [depth, t] : texts) drawOne(*t, *camera, project, list);
    list.PopTextureID();
    list.PopClipRect();
}

}  // namespace sk::host::desktop
