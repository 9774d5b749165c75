// Canvas widgets, the immediate GUI and the help overlay on Dear ImGui draw lists.
#include "platform/host/desktop/widgets.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/host/desktop/fonts.h"
#include "platform/host/desktop/gpu_textures.h"
#include "platform/host/desktop/text_layout.h"
#include "platform/ui/developer.h"
#include "platform/ui/gui.h"
#include "platform/ui/type_scale.h"
#include "platform/ui/widgets.h"

namespace sk::host::desktop {

namespace {

// Baked sizes; a text takes the nearest one at or above its size and is scaled down to it.
const float kFontSizes[] = {14, 22, 34, 52, 80};

// The factor multiplies the colour's own alpha instead of replacing it: a text colour with alpha
// 0.5 drawn at 0.42 ends up at 0.21.
ImU32 rgba(const glm::vec4& c, float alpha = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}
// Takes the colour as 0xRRGGBB, so 0x2F6FD0 becomes red 47, green 111, blue 208; the opacity comes
// only from alpha.
ImU32 rgb(unsigned hex, float alpha = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(float((hex >> 16) & 0xFF) / 255.0f,
                                                 float((hex >> 8) & 0xFF) / 255.0f,
                                                 float(hex & 0xFF) / 255.0f, alpha));
}
// The id is the GL name widened to pointer size and is not an address. changedArea relies on this
// when it looks up a command's texture among plain GL names.
ImTextureID textureId(unsigned glName) {
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(glName));
}

// styleOf returns references to these four objects, and drawObject picks a picture's tint by
// comparing their addresses. A copy with equal colours would match none of them and get the
// disabled tint.
constexpr WidgetStyle kNormal{0xFBFCFD, 0x8E9AA8, 0x1A1A1A};
constexpr WidgetStyle kHovered{0xEAF2FE, 0x3B78D8, 0x1A1A1A};
constexpr WidgetStyle kPressed{0xC9DAF3, 0x2A5FB4, 0x1A1A1A};
constexpr WidgetStyle kDisabled{0xE4E6E9, 0xC4C9CF, 0x8A8F96};
// Marks what is on or filled: the slider's track up to its knob, a ticked box, a tab that is on.
// Unusable widgets take the grey 0xA9AFB7 in its place.
constexpr unsigned kAccent = 0x2F6FD0;

// The order is the priority: an unusable widget looks disabled even while it is pressed or
// hovered, and pressed wins over hovered. s must not be null.
const WidgetStyle& styleOf(const ui::Selectable* s, const Highlight& h) {
    if (!s->usable()) return kDisabled;
    if (h.pressed == s) return kPressed;
    if (h.hovered == s) return kHovered;
    return kNormal;
}

}  // namespace

// Fails only when a backend does not start. A missing font or glyph is just a warning, and on
// success fonts_ holds at least one font, which fontFor depends on.
bool Widgets::init(SDL_Window* window, void* glContext, const std::string& scenesDir, Log& log,
                   std::string& error) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With null names ImGui keeps no settings or log file in the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    if (!ImGui_ImplSDL2_InitForOpenGL(window, glContext) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
        error = "cannot start Dear ImGui on this window";
        ImGui::DestroyContext();
        return false;
    }
    // Set only once both backends run, because destroy() shuts both down whenever this is true.
    ready_ = true;
    std::error_code ec;
    const std::set<char32_t> used = sceneCharacters(scenesDir);
    // Kept in a member because the atlas stores only the pointer to the ranges and reads them when
    // it is built, after the loop below has ended.
    glyphs_ = glyphRanges(used);
    // The cast below hands the ranges over as ImWchar, which works only while both element types
    // have the same size.
    static_assert(sizeof(ImWchar) == sizeof(glyphs_[0]));
    // On failure file_size returns the largest value, which is above 0, so ec decides. It is
    // tested second because the call on the left is what sets it. The check comes first because
    // ImGui asserts on a font file it cannot open.
    if (std::filesystem::file_size(SK_UI_FONT, ec) > 0 && !ec) {
        // Goes through the sizes in ascending order, so fonts_ is ascending too; fontFor takes the
        // first that is large enough.
        for (float size : kFontSizes) {
            ImFontConfig cfg;
            // The two small sizes are rasterised at double width for smoother stems; the larger
            // ones do without, which keeps the atlas smaller.
            cfg.OversampleH = size <= 22 ? 2 : 1;
            cfg.OversampleV = 1;
            if (ImFont* f = io.Fonts->AddFontFromFileTTF(SK_UI_FONT, size, &cfg,
                                                         reinterpret_cast<const ImWchar*>(glyphs_.data())))
                fonts_.push_back(f);
        }
    }
    // Glyphs can be looked up only after Build has filled the fonts' tables. Checking the first
    // font is enough, as all sizes come from the same file with the same ranges.
    if (!fonts_.empty() && io.Fonts->Build()) {
        std::string lacking;
        // Characters above 0xFFFF are reported before the cast: in a 16-bit ImWchar, 0x1F600 would
        // be cut to 0xF600 and another character would be looked up.
        for (char32_t c : used)
            if (c > 0xFFFF || fonts_.front()->FindGlyphNoFallback(ImWchar(c)) == nullptr)
                lacking += (lacking.empty() ? "" : ", ") + describeCharacter(c);
        if (!lacking.empty())
            log.warning(std::string("window: the font ") + SK_UI_FONT + " has no glyph for " + lacking +
                        ", which the scenes use; they show as ?");
    }
    if (fonts_.empty()) {
        log.warning(std::string("window: font ") + SK_UI_FONT +
                    " not found (fonts-dejavu-core); texts use the " + "built-in font, without umlauts");
        // Keeps fonts_ from being empty. With this single entry fontFor returns the same font for
        // every size and ImGui scales it.
        fonts_.push_back(io.Fonts->AddFontDefault());
    }
    return true;
}

// Does nothing before a successful init or when called again. The backends go first because they
// keep their state in the context, and fonts_ is cleared because its pointers belong to the atlas
// that goes with the context.
void Widgets::destroy() {
    if (!ready_) return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    fonts_.clear();
    ready_ = false;
}

// The backends come before ImGui::NewFrame, which needs the display size and time that the SDL
// backend sets. list_ can be drawn into from here until finish() clears it.
void Widgets::beginFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    list_ = ImGui::GetBackgroundDrawList();
}

// Ends the frame, copies its geometry into lists_ and appends the same data to description, which
// is not cleared first. It has to run before changedArea and covers, which read the copy, and
// before render, which may crop ImGui's own lists; the copy keeps the whole frame.
void Widgets::finish(std::vector<unsigned char>& description) {
    ImGui::Render();
    list_ = nullptr;
    // A callback command gets a texture number made from this counter, so it differs from the one
    // in the frame before. That makes both the description and the comparison in changedArea see a
    // change.
    ++finished_;
    const ImDrawData* data = ImGui::GetDrawData();
    // The previous frame moves to lastLists_, and the buffers of the one before it are emptied and
    // refilled, so their memory is reused.
    std::swap(lists_, lastLists_);
    Lists& l = lists_;
    l.vertices.clear();
    l.indices.clear();
    l.commands.clear();
    l.sizes.clear();
    l.vertexStart.clear();
    l.indexStart.clear();
    // Padding bytes have no set value and could make equal frames compare as different. A vertex
    // is 8 + 8 + 4 = 20 bytes, a command 16 for the clip, 8 for the texture and four times 4,
    // which is 40.
    static_assert(sizeof(ImDrawVert) == 20 && sizeof(Command) == 40, "compared byte for byte: no padding");
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        // Starts are counted in elements, not bytes: after a first list of 100 vertices (2000
        // bytes) the second list starts at 100. A command's offsets count from its own list, so
        // readers add these starts.
        l.vertexStart.push_back(l.vertices.size() / sizeof(ImDrawVert));
        l.indexStart.push_back(l.indices.size() / sizeof(ImDrawIdx));
        // Sizes are kept per list because the totals stay the same when geometry moves from one
        // list to the next.
        l.sizes.push_back(list->VtxBuffer.Size);
        l.sizes.push_back(list->IdxBuffer.Size);
        const auto* v = reinterpret_cast<const unsigned char*>(list->VtxBuffer.Data);
        l.vertices.insert(l.vertices.end(), v, v + size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        const auto* x = reinterpret_cast<const unsigned char*>(list->IdxBuffer.Data);
        l.indices.insert(l.indices.end(), x, x + size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            Command c{{cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w},
                      std::uint64_t(std::uintptr_t(cmd.TextureId)),
                      cmd.ElemCount,
                      cmd.IdxOffset,
                      cmd.VtxOffset,
                      unsigned(i)};
            // A callback draws what its pointer says: no frame that holds one is taken as a repeat.
            if (cmd.UserCallback != nullptr) c.texture = ~finished_;
            l.commands.push_back(c);
        }
    }
    const auto append = [&](const void* bytes, size_t size) {
        const auto* b = static_cast<const unsigned char*>(bytes);
        description.insert(description.end(), b, b + size);
    };
    // The same geometry at another window size or pixel scale is a different picture, so both are
    // part of the description.
    const float frame[4] = {data->DisplaySize.x, data->DisplaySize.y, data->FramebufferScale.x,
                            data->FramebufferScale.y};
    append(frame, sizeof frame);
    // The lengths go ahead of the arrays, so bytes that move across the border between two arrays
    // still change the description.
    const std::uint64_t sizes[3] = {l.vertices.size(), l.indices.size(), l.commands.size()};
    append(sizes, sizeof sizes);
    append(l.sizes.data(), l.sizes.size() * sizeof(int));
    append(l.vertices.data(), l.vertices.size());
    append(l.indices.data(), l.indices.size());
    append(l.commands.data(), l.commands.size() * sizeof(Command));
}

// Compares the last two finished frames and puts the box around all differing triangles into area
// as x0, y0, x1, y1. Returns false when the frames differ in structure and no box can be given;
// area is then not to be used. Triangles drawn with a texture in changedTextures count as changed
// even where their vertices are equal.
bool Widgets::changedArea(const std::vector<unsigned>& changedTextures, float area[4]) const {
    // Starts inside out, so the first triangle sets all four sides. If nothing changed the
    // function still returns true and area stays inverted, with x0 above x1; callers have to take
    // that as empty.
    area[0] = area[1] = 1e30f;
    area[2] = area[3] = -1e30f;
    const Lists &now = lists_, &before = lastLists_;
    // Equal indices and list sizes mean that triangle t joins the same vertex numbers in both
    // frames. Only then can the loop below compare vertex by vertex.
    if (now.sizes != before.sizes || now.indices != before.indices ||
        now.commands.size() != before.commands.size() || now.vertices.size() != before.vertices.size())
        return false;
    // This covers clip, texture and offsets, so the loop can use the current command for the old
    // frame as well.
    if (!now.commands.empty() &&
        std::memcmp(now.commands.data(), before.commands.data(), now.commands.size() * sizeof(Command)) != 0)
        return false;
    const std::vector<size_t>&listVertex = now.vertexStart, &listIndex = now.indexStart;
    const auto* idx = reinterpret_cast<const ImDrawIdx*>(now.indices.data());
    const auto* a = reinterpret_cast<const ImDrawVert*>(now.vertices.data());
    const auto* b = reinterpret_cast<const ImDrawVert*>(before.vertices.data());
    const size_t vertices = now.vertices.size() / sizeof(ImDrawVert);
    for (const Command& c : now.commands) {
        // A texture can get new content under the same GL name, which no comparison of vertices or
        // commands shows.
        const bool textureChanged =
            std::find(changedTextures.begin(), changedTextures.end(), c.texture) != changedTextures.end();
        // For example, a list that starts at index 600 and a command with offset 30 give 630 as
        // the first index. The index values themselves count from base.
        const size_t first = listIndex[c.list] + c.indexOffset, base = listVertex[c.list] + c.vertexOffset;
        const size_t indices = now.indices.size() / sizeof(ImDrawIdx);
        for (size_t t = first; t + 3 <= first + c.elements && t + 3 <= indices; t += 3) {
            const size_t k[3] = {base + idx[t], base + idx[t + 1], base + idx[t + 2]};
            // An index beyond the copied vertices cannot be compared, so the answer falls back to
            // no known area.
            if (k[0] >= vertices || k[1] >= vertices || k[2] >= vertices) return false;
            bool changed = textureChanged;
            // Compares whole vertices, so a new colour or texture coordinate counts just like a
            // new position.
            for (size_t j : k) changed = changed || std::memcmp(&a[j], &b[j], sizeof(ImDrawVert)) != 0;
            if (!changed) continue;
            // The triangle where it was and where it is, inside the command's clip.
            float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
            for (size_t j : k)
                for (const ImDrawVert* w : {&a[j], &b[j]}) {
                    // Both positions count, as the old place has to be repainted too: a quad from
                    // x 10 to 12 that moves to 18 to 20 gives a box from 10 to 20.
                    lo[0] = std::min(lo[0], w->pos.x);
                    lo[1] = std::min(lo[1], w->pos.y);
                    hi[0] = std::max(hi[0], w->pos.x);
                    hi[1] = std::max(hi[1], w->pos.y);
                }
            lo[0] = std::max(lo[0], c.clip[0]);
            lo[1] = std::max(lo[1], c.clip[1]);
            hi[0] = std::min(hi[0], c.clip[2]);
            hi[1] = std::min(hi[1], c.clip[3]);
            // A change that lies wholly outside the clip was not visible and does not widen the
            // area.
            if (lo[0] > hi[0] || lo[1] > hi[1]) continue;
            area[0] = std::min(area[0], lo[0]);
            area[1] = std::min(area[1], lo[1]);
            area[2] = std::max(area[2], hi[0]);
            area[3] = std::max(area[3], hi[1]);
        }
    }
    return true;
}

// Tells whether one opaque, axis-aligned rectangle of the last finished frame covers the whole
// area. The answer errs towards false: two rectangles that only cover it together, or one with
// rounded corners, are not recognised.
bool Widgets::covers(const float area[4]) const {
    const Lists& now = lists_;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Converted just as finish() converts a command's texture, so the two numbers can be compared.
    const auto font = std::uint64_t(std::uintptr_t(atlas->TexID));
    // Plain shapes copy this coordinate unaltered into their vertices, so the exact float
    // comparison below holds.
    const ImVec2 white = atlas->TexUvWhitePixel;
    const auto* idx = reinterpret_cast<const ImDrawIdx*>(now.indices.data());
    const auto* v = reinterpret_cast<const ImDrawVert*>(now.vertices.data());
    const size_t vertices = now.vertices.size() / sizeof(ImDrawVert), indices = now.indices.size() / sizeof(ImDrawIdx);
    for (const Command& c : now.commands) {
        // A plain filled rectangle is a quad of the atlas's white texel: (0 1 2) (0 2 3), its
        // corners clockwise from the top left.
        if (c.texture != font) continue;
        const size_t first = now.indexStart[c.list] + c.indexOffset, base = now.vertexStart[c.list] + c.vertexOffset;
        // Looks at six indices but moves on by three, since shapes with an odd number of triangles
        // may come before a rectangle in the same command.
        for (size_t t = first; t + 6 <= first + c.elements && t + 6 <= indices; t += 3) {
            const size_t k = base + idx[t];
            // Indices 40 41 42 40 42 43 pass; 40 41 42 43 44 45 are two separate triangles and do
            // not. The first test makes sure that all four corners lie inside the vertex array.
            if (k + 3 >= vertices || idx[t + 1] != idx[t] + 1 || idx[t + 2] != idx[t] + 2 || idx[t + 3] != idx[t] ||
                idx[t + 4] != idx[t] + 2 || idx[t + 5] != idx[t] + 3)
                continue;
            const ImDrawVert* q = v + k;
            bool plain = true;
            // One corner below full alpha is enough to let what lies beneath show through, so all
            // four must be at 255.
            for (int j = 0; j < 4 && plain; ++j)
                plain = (q[j].col >> IM_COL32_A_SHIFT & 0xFF) == 0xFF && q[j].uv.x == white.x && q[j].uv.y == white.y;
            // Top and bottom edges must be level and the sides upright; otherwise corners 0 and 2
            // would not describe the covered box.
            if (!plain || q[1].pos.y != q[0].pos.y || q[3].pos.x != q[0].pos.x || q[2].pos.x != q[1].pos.x ||
                q[2].pos.y != q[3].pos.y)
                continue;
            // Within its clip, a point short on every side for the rasteriser's edge rules.
            const float x0 = std::max(q[0].pos.x, c.clip[0]) + 1.0f, y0 = std::max(q[0].pos.y, c.clip[1]) + 1.0f;
            // A rectangle from (0, 0) to (800, 600) therefore counts as covering 1 to 799 by 1 to
            // 599.
            const float x1 = std::min(q[2].pos.x, c.clip[2]) - 1.0f, y1 = std::min(q[2].pos.y, c.clip[3]) - 1.0f;
            if (x0 <= area[0] && y0 <= area[1] && x1 >= area[2] && y1 >= area[3]) return true;
        }
    }
    return false;
}

// Draws the last finished frame, whole when limits is null, otherwise only inside the count
// rectangles given as x0, y0, x1, y1. Cropping rewrites ImGui's draw lists in place, so a second
// call for the same frame finds only what the first one kept.
void Widgets::render(const float (*limits)[4], size_t count) {
    ImDrawData* data = ImGui::GetDrawData();
    if (limits != nullptr)
        for (int i = 0; i < data->CmdListsCount; ++i) {
            ImDrawList* list = data->CmdLists[i];
            // Each command once per limit, with only its triangles that reach into that limit, in
            // their order: a software GL sets up every triangle it is given, even those its
            // scissor then throws away whole. The limits do not overlap, so no pixel is blended twice.
            kept_.clear();
            keptCommands_.clear();
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                // A callback has no triangles to crop, so it stays once, in its place among the
                // commands, and is not repeated per limit.
                if (cmd.UserCallback != nullptr) {
                    keptCommands_.push_back(cmd);
                    continue;
                }
                const unsigned end = std::min(cmd.IdxOffset + cmd.ElemCount, unsigned(list->IdxBuffer.Size));
                for (size_t n = 0; n < count; ++n) {
                    const float* limit = limits[n];
                    ImDrawCmd part = cmd;
                    // The new clip is the overlap of both rectangles: a clip from x 200 to 400 and
                    // a limit from 100 to 300 leave 200 to 300.
                    part.ClipRect.x = std::max(cmd.ClipRect.x, limit[0]);
                    part.ClipRect.y = std::max(cmd.ClipRect.y, limit[1]);
                    part.ClipRect.z = std::min(cmd.ClipRect.z, limit[2]);
                    part.ClipRect.w = std::min(cmd.ClipRect.w, limit[3]);
                    if (part.ClipRect.z <= part.ClipRect.x || part.ClipRect.w <= part.ClipRect.y) continue;
                    const unsigned first = unsigned(kept_.size());
                    for (unsigned t = cmd.IdxOffset; t + 3 <= end; t += 3) {
                        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
                        // A triangle with an index outside the vertex buffer cannot be measured,
                        // so it is kept, and the renumbering below is then given up.
                        bool known = true;
                        for (unsigned j = t; j < t + 3; ++j) {
                            const unsigned k = cmd.VtxOffset + list->IdxBuffer[int(j)];
                            if (k >= unsigned(list->VtxBuffer.Size)) {
                                known = false;
                                break;
                            }
                            const ImVec2 p = list->VtxBuffer[int(k)].pos;
                            lo[0] = std::min(lo[0], p.x);
                            lo[1] = std::min(lo[1], p.y);
                            hi[0] = std::max(hi[0], p.x);
                            hi[1] = std::max(hi[1], p.y);
                        }
                        // A point of margin for the rasteriser's rounding.
                        if (known && (hi[0] + 1.0f < limit[0] || lo[0] - 1.0f > limit[2] || hi[1] + 1.0f < limit[1] ||
                                      lo[1] - 1.0f > limit[3]))
                            continue;
                        // Stored with the command's vertex offset added, in 32 bits, so that
                        // indices from all commands of the list share one numbering. They are made
                        // relative again before they go into the narrower index buffer.
                        for (unsigned j = t; j < t + 3; ++j) kept_.push_back(cmd.VtxOffset + list->IdxBuffer[int(j)]);
                    }
                    // Points into kept_, which becomes the list's new index buffer. A triangle
                    // that reaches into two limits is in there twice, once for each part.
                    part.IdxOffset = first;
                    part.ElemCount = unsigned(kept_.size()) - first;
                    if (part.ElemCount > 0) keptCommands_.push_back(part);
                }
            }
            // Only the vertices those triangles use: the GL copies and shades every vertex in the
            // range a draw's indices span.
            remap_.assign(size_t(list->VtxBuffer.Size), -1);
            keptVertices_.clear();
            bool compact = true;
            // Numbers the vertices in order of first use: 12 13 14 12 14 15 becomes 0 1 2 0 2 3,
            // and four vertices are kept. In remap_, -1 stands for not kept so far.
            for (const std::uint32_t k : kept_) {
                if (k >= unsigned(list->VtxBuffer.Size)) {
                    compact = false;
                    break;
                }
                if (remap_[k] < 0) {
                    remap_[k] = int(keptVertices_.size());
                    keptVertices_.push_back(list->VtxBuffer[int(k)]);
                }
            }
            // A 16-bit index can name 65536 vertices, 0 to 65535. With more than that the old
            // vertices and offsets stay in use.
            compact = compact && keptVertices_.size() <= size_t(1) << (8 * sizeof(ImDrawIdx));
            list->IdxBuffer.resize(int(kept_.size()));
            for (ImDrawCmd& part : keptCommands_) {
                if (part.UserCallback != nullptr) continue;
                // Without renumbering, taking the offset off gives back the original index, which
                // is known to fit the index type.
                for (unsigned j = part.IdxOffset; j < part.IdxOffset + part.ElemCount; ++j)
                    list->IdxBuffer[int(j)] = ImDrawIdx(compact ? unsigned(remap_[kept_[j]]) : kept_[j] - part.VtxOffset);
                // The new numbers count from the start of the list, so a leftover offset would
                // shift every vertex.
                if (compact) part.VtxOffset = 0;
            }
            list->CmdBuffer.resize(int(keptCommands_.size()));
            for (size_t j = 0; j < keptCommands_.size(); ++j) list->CmdBuffer[int(j)] = keptCommands_[j];
            if (compact) {
                // Only now can the list's vertices be replaced: the loops above still read them,
                // and keptVertices_ holds copies.
                list->VtxBuffer.resize(int(keptVertices_.size()));
                if (!keptVertices_.empty())
                    std::memcpy(list->VtxBuffer.Data, keptVertices_.data(), keptVertices_.size() * sizeof(ImDrawVert));
            }
        }
    if (data->CmdListsCount <= 1) {
        ImGui_ImplOpenGL3_RenderDrawData(data);
        return;
    }
    // All lists as one, in their order: the backend fills one vertex buffer per list, and a
    // software GL waits for every draw still reading that buffer before it is filled again.
    merged_.VtxBuffer.resize(data->TotalVtxCount);
    merged_.IdxBuffer.resize(data->TotalIdxCount);
    merged_.CmdBuffer.resize(0);
    int vertices = 0, indices = 0;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        // The totals were counted before any cropping and serve only as a first size. A triangle
        // kept for several limits can push the indices beyond them, so the buffers grow here and
        // are cut to the real size after the loop.
        if (vertices + list->VtxBuffer.Size > merged_.VtxBuffer.Size)
            merged_.VtxBuffer.resize(vertices + list->VtxBuffer.Size);
        if (indices + list->IdxBuffer.Size > merged_.IdxBuffer.Size)
            merged_.IdxBuffer.resize(indices + list->IdxBuffer.Size);
        if (!list->VtxBuffer.empty())
            std::memcpy(merged_.VtxBuffer.Data + vertices, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        if (!list->IdxBuffer.empty())
            std::memcpy(merged_.IdxBuffer.Data + indices, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (ImDrawCmd cmd : list->CmdBuffer) {
            // Only the offsets move; the index values stay as they are because the draw adds the
            // vertex offset. After a list of 100 vertices, a command with offset 0 gets 100.
            cmd.VtxOffset += unsigned(vertices);
            cmd.IdxOffset += unsigned(indices);
            merged_.CmdBuffer.push_back(cmd);
        }
        vertices += list->VtxBuffer.Size;
        indices += list->IdxBuffer.Size;
    }
    merged_.VtxBuffer.resize(vertices);
    merged_.IdxBuffer.resize(indices);
    // The draw data belongs to ImGui, and one is a local variable. The original pointer and count
    // are put back after the call so that no pointer to this stack frame stays behind.
    ImDrawList** lists = data->CmdLists;
    const int listCount = data->CmdListsCount;
    ImDrawList* one = &merged_;
    data->CmdLists = &one;
    data->CmdListsCount = 1;
    ImGui_ImplOpenGL3_RenderDrawData(data);
    data->CmdLists = lists;
    data->CmdListsCount = listCount;
}

// With all sizes loaded, a size of 20 gives the 22 font and one of 100 the 80 font, enlarged.
// fonts_ must not be empty.
ImFont* Widgets::fontFor(float size) const {
    for (ImFont* f : fonts_)
        if (f->FontSize >= size) return f;
    return fonts_.back();
}

// row and column are 0, 1 or 2 for start, middle and end, as each step adds half of the free
// space. A block 40 high in a rectangle of 100 starts at 0, 30 or 60.
void Widgets::drawText(const Placed& r, const std::string& text, float size, unsigned color, int row,
                       int column) {
    if (text.empty() || size < 1.0f) return;
    // Insets can leave a rectangle without width; the minimum keeps the wrap width positive.
    const float wrap = std::max(1.0f, r.x1 - r.x0);
    // Words are not split: a word wider than the rectangle shrinks the text (down to 40 %); the
    // layout check reports every text that needs this.
    const float widest = widestWord(*fontFor(size), text, size);
    // At size 20 with a widest word of 200 and 100 to fit in, the size becomes 20 * 100 / 200 *
    // 0.97 = 9.7. A word of 300 would need 6.5 and stops at the floor of 8. The 0.97 leaves a
    // little room, as widths do not scale exactly.
    if (widest > wrap) size = std::max(size * 0.4f, size * wrap / widest * 0.97f);
    // Chosen again because the reduced size may have a closer baked font.
    ImFont* font = fontFor(size);
    const TextBlock block = layoutText(*font, text, size, wrap, column == 0);
    float y = r.y0 + (r.y1 - r.y0 - block.height) * 0.5f * float(row);
    for (const TextLine& l : block.lines) {
        // The indent is taken out of the free space before it is shared: in a width of 200, a line
        // of 100 with indent 20 starts at 20, 60 or 100.
        const float x = r.x0 + l.indent + (r.x1 - r.x0 - l.indent - l.width) * 0.5f * float(column);
        // Whole coordinates keep the glyphs sharp. Only the drawn position is rounded while y
        // keeps its fraction, so rounding errors do not add up over many lines.
        list_->AddText(font, size, ImVec2(std::round(x), std::round(y)), color, l.begin, l.end);
        y += block.lineHeight;
    }
}

// Draws the object's enabled images in component order, each over the whole rectangle. The result
// tells drawChrome to leave out its own button body; it is true even when the texture was not
// available and a plain colour was drawn.
bool Widgets::drawPictures(const Object& o, const Placed& r, const glm::vec4& tint, bool dim,
                           GpuTextures& textures) {
    bool hasPicture = false;
    for (const auto& c : o.components()) {
        const media::Texture* picture = nullptr;
        glm::vec4 colour;
        // The part of the picture shown, in texture coordinates (rows top to bottom).
        ImVec2 uv0(0, 0), uv1(1, 1);
        if (auto* img = dynamic_cast<const ui::Image*>(c.get())) {
            picture = img->sprite;
            colour = img->color;
            if (const media::Sprite* s = img->source();
                s != nullptr && picture->width() > 0 && picture->height() > 0) {
                const float w = float(picture->width()), h = float(picture->height());
                // The sprite's rect counts pixels from the bottom, texture coordinates here from
                // the top. In a 256 by 256 picture, x 64, y 0, width 64, height 32 gives (0.25,
                // 0.875) to (0.5, 1).
                uv0 = ImVec2(s->rect.x / w, 1.0f - (s->rect.y + s->rect.w) / h);
                uv1 = ImVec2((s->rect.x + s->rect.z) / w, 1.0f - s->rect.y / h);
            }
        } else if (auto* raw = dynamic_cast<const ui::RawImage*>(c.get())) {
            picture = raw->texture;
            colour = raw->color;
        } else {
            continue;
        }
        if (!c->enabled()) continue;
        hasPicture = true;
        colour *= tint;
        if (dim) colour.a *= 0.5f;
        const unsigned name = textures.get(picture);
        if (name == 0) {
            list_->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), rgba(colour));
            continue;
        }
        // Render textures hold GL's bottom-up rows.
        if (picture->renderTarget) std::swap(uv0.y, uv1.y);
        list_->AddImage(textureId(name), ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), uv0, uv1, rgba(colour));
    }
    return hasPicture;
}

// Draws the body of a widget according to its kind; scrollbar and slider are tested first and
// ignore hasPicture. scale turns canvas units into window units, so outlines are 3 canvas units
// wide but at least 1 in the window.
void Widgets::drawChrome(const ui::Selectable& sel, const Placed& r, const WidgetStyle& style,
                         bool hasPicture, float scale) {
    const float h = r.y1 - r.y0, w = r.x1 - r.x0;
    const float round = std::min(h, w) * 0.14f;
    const float line = std::max(1.0f, scale * 3.0f);
    if (auto* bar = dynamic_cast<const ui::Scrollbar*>(&sel)) {
        // A track the height of the bar; the handle's length is the part of the content in view.
        const float track = h * bar->size();
        // Value 0 puts the handle at the bottom and 1 at the top. With a height of 200 and size
        // 0.25 the handle is 50 long and starts 150 or 0 below the top edge.
        const float y0 = r.y0 + (h - track) * (1.0f - bar->value());
        const float inset = std::max(1.0f, w * 0.2f);
        list_->AddRectFilled(ImVec2(r.x0 + inset, r.y0), ImVec2(r.x1 - inset, r.y1), rgb(0xDDE1E6), w / 2);
        list_->AddRectFilled(ImVec2(r.x0, y0), ImVec2(r.x1, y0 + track),
                             sel.usable() ? rgb(style.border) : rgb(0xC4C9CF), w / 2);
    } else if (auto* slider = dynamic_cast<const ui::Slider*>(&sel)) {
        const float radius = std::max(4.0f, h * 0.32f);
        // The knob's centre stays one radius away from both ends, so the knob does not leave the
        // rectangle. At 200 by 50 the radius is 16 and the centre runs from 16 to 184.
        const float cy = (r.y0 + r.y1) * 0.5f, x0 = r.x0 + radius, x1 = r.x1 - radius;
        const float track = std::max(3.0f, h * 0.16f);
        const float at = x0 + (x1 - x0) * std::clamp(slider->normalizedValue(), 0.0f, 1.0f);
        list_->AddRectFilled(ImVec2(x0, cy - track / 2), ImVec2(x1, cy + track / 2), rgb(0xC9CED6),
                             track / 2);
        list_->AddRectFilled(ImVec2(x0, cy - track / 2), ImVec2(at, cy + track / 2),
                             sel.usable() ? rgb(kAccent) : rgb(0xA9AFB7), track / 2);
        // Shadow, fill and outline are drawn in this order because later shapes cover earlier
        // ones.
        list_->AddCircleFilled(ImVec2(at, cy + line * 0.6f), radius, rgb(0x000000, 0.18f));
        list_->AddCircleFilled(ImVec2(at, cy), radius, rgb(style.fill));
        list_->AddCircle(ImVec2(at, cy), radius, rgb(style.border), 0, line);
    } else {
        // A wide toggle is a check box with its label; a narrow one (a tab) fills in when on.
        auto* toggle = dynamic_cast<const ui::Toggle*>(&sel);
        const bool box = toggle != nullptr && checkBox(*toggle, w, h);
        const bool filled = toggle != nullptr && !box && toggle->isOn();
        // A picture takes the place of the shadow, body and outline; the check box below is still
        // drawn over it.
        if (!hasPicture) {
            const unsigned fill = filled ? (sel.usable() ? kAccent : 0xA9AFB7) : style.fill;
            list_->AddRectFilled(ImVec2(r.x0, r.y0 + line), ImVec2(r.x1, r.y1 + line), rgb(0x000000, 0.16f),
                                 round);
            list_->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), rgb(fill), round);
            list_->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), rgb(filled ? 0x1F4F9A : style.border),
                           round, 0, line);
        }
        if (box) {
            // At a height of 40 the box is 20 wide, starts 10 from the left and has 10 above and
            // below it.
            const float side = h * 0.5f, pad = side * 0.5f;
            const ImVec2 b0(r.x0 + pad, (r.y0 + r.y1 - side) * 0.5f), b1(b0.x + side, b0.y + side);
            const bool on = toggle->isOn();
            list_->AddRectFilled(b0, b1, on ? rgb(sel.usable() ? kAccent : 0xA9AFB7) : rgb(0xFFFFFF),
                                 side * 0.18f);
            list_->AddRect(b0, b1, rgb(on ? style.border : 0x6B7580), side * 0.18f, 0, line);
            if (on) {
                // Fractions of the box's side, with y growing downwards: the middle point is the
                // lowest, and the right arm is the longer one.
                const ImVec2 tick[3] = {ImVec2(b0.x + side * 0.22f, b0.y + side * 0.52f),
                                        ImVec2(b0.x + side * 0.42f, b0.y + side * 0.72f),
                                        ImVec2(b0.x + side * 0.8f, b0.y + side * 0.3f)};
                list_->AddPolyline(tick, 3, rgb(0xFFFFFF), 0, std::max(1.5f, side * 0.14f));
            }
        }
    }
}

// Needs beginFrame first, as everything goes into list_. controls_ is rebuilt on each call, and
// layout_ is set only while the objects are being drawn because it points to the caller's layout.
void Widgets::drawCanvases(const Scene& scene, const PageLayout& layout, GpuTextures& textures,
                           const Highlight& highlight) {
    layout_ = &layout;
    controls_.clear();
    for (const auto& root : scene.roots()) drawObject(*root, nullptr, false, textures, highlight);
    layout_ = nullptr;
}

// Draws an object and then its children, so children lie on top. fit stays null until a Canvas is
// met on the way down; until then nothing is drawn but children are still visited. A Canvas inside
// another keeps the outer one's fit.
void Widgets::drawObject(const Object& o, const Fit* fit, bool dim, GpuTextures& textures,
                         const Highlight& highlight) {
    // Returning here leaves out the whole subtree, not just this object.
    if (!o.activeSelf() || (!layout_->developer && o.tag == ui::kDeveloperOnlyTag)) return;
    Fit own;
    if (fit == nullptr && o.get<ui::Canvas>() != nullptr) {
        own = layout_->canvasFit(o);
        // own lives as long as this call, which includes the recursion into the children that use
        // the pointer.
        fit = &own;
    }
    auto* sel = o.get<ui::Selectable>();
    // Passed on to the children, so the labels inside an unusable widget fade with it.
    const bool dimHere = dim || (sel != nullptr && !sel->usable());
    const auto rect = fit != nullptr ? ui::canvasRect(o) : std::nullopt;
    if (rect) {
        // Canvas y grows upwards and window y downwards, so the top left corner comes from rect->y
        // + rect->h.
        const glm::vec2 a = canvasToWindow(*fit, {rect->x, rect->y + rect->h});
        const glm::vec2 b = canvasToWindow(*fit, {rect->x + rect->w, rect->y});
        const Placed r{a.x, a.y, b.x, b.y};
        const float h = r.y1 - r.y0, w = r.x1 - r.x0;
        const WidgetStyle* style = sel != nullptr ? &styleOf(sel, highlight) : nullptr;
        // A widget's own picture takes the state's tint, as a colour-tinted button does.
        const glm::vec4 tint = style == nullptr || style == &kNormal ? glm::vec4(1)
                               : style == &kHovered                  ? glm::vec4(0.92f, 0.95f, 1.0f, 1)
                               : style == &kPressed                  ? glm::vec4(0.75f, 0.8f, 0.9f, 1)
                                                                     : glm::vec4(0.8f, 0.8f, 0.8f, 0.55f);
        // The halving is only for objects without a Selectable. A widget's picture shows its state
        // through the tint, which already lowers alpha to 0.55 when disabled.
        const bool hasPicture = drawPictures(o, r, tint, dim && sel == nullptr, textures);
        if (sel != nullptr) {
            drawChrome(*sel, r, *style, hasPicture, fit->scale);
            controls_.push_back({r.x0, r.y0, r.x1, r.y1});
        }
        // Labels on a filled tab turn white.
        bool onFilled = false;
        const ui::Toggle* owner = dynamic_cast<const ui::Toggle*>(sel);
        // A label without a rect of its own takes the toggle of its parent, so it turns white as
        // well when that tab is on.
        if (owner == nullptr && !o.rect.present && o.parent() != nullptr)
            owner = o.parent()->get<ui::Toggle>();
        if (owner != nullptr) onFilled = !checkBox(*owner, w, h) && owner->isOn();
        for (const auto& c : o.components()) {
            auto* text = dynamic_cast<const ui::Text*>(c.get());
            if (text == nullptr || !text->enabled()) continue;
            // Font sizes are given in canvas units: 20 at a scale of 0.5 is drawn at 10.
            const float size = float(text->fontSize) * fit->scale;
            const TextInsets in = textInsets(o, w, h, size);
            const Placed tr{r.x0 + in.left, r.y0, r.x1 - in.right, r.y1};
            const glm::vec4 colour = onFilled ? glm::vec4(1) : text->color;
            drawText(tr, text->text, size, rgba(colour, dimHere ? 0.42f : 1.0f), text->row(), text->column());
            // A widget's rectangle was already noted above, so only texts outside a widget are
            // added here, and empty ones are left out as nothing shows.
            if (sel == nullptr && !text->text.empty()) controls_.push_back({r.x0, r.y0, r.x1, r.y1});
        }
        if (o.get<ui::RectMask2D>() != nullptr) {
            // Children show only inside the mask; the clip is dropped after them.
            list_->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
            for (const auto& child : o.children()) drawObject(*child, fit, dimHere, textures, highlight);
            list_->PopClipRect();
            // The children are drawn by now; going on would draw them a second time without the
            // mask.
            return;
        }
    }
    for (const auto& child : o.children()) drawObject(*child, fit, dimHere, textures, highlight);
}

// Fills the whole window, and only when the GUI has items and a skin. list_ paints in call order,
// so this has to come before whatever is meant to show on top of it.
void Widgets::drawGuiBackground(const ui::Gui& gui, const PageLayout& layout) {
    if (gui.items().empty() || gui.lastSkin() == nullptr) return;
    list_->AddRectFilled(ImVec2(0, 0), ImVec2(layout.window.x, layout.window.y),
                         rgba(gui.lastSkin()->background));
}

void Widgets::drawGui(const ui::Gui& gui, const PageLayout& layout, GpuTextures& textures) {
    for (const auto& it : gui.items()) {
        const glm::vec2 a = layout.fromGui({it.rect.x, it.rect.y});
        const glm::vec2 b = layout.fromGui({it.rect.x + it.rect.w, it.rect.y + it.rect.h});
        if (it.kind == ui::GuiItem::Kind::Picture) {
            // A picture without a texture is skipped here, whereas drawPictures fills its
            // rectangle with colour.
            if (const unsigned name = textures.get(it.texture); name != 0)
                list_->AddImage(textureId(name), ImVec2(a.x, a.y), ImVec2(b.x, b.y));
            continue;
        }
        // Laid out with estimated text widths: kept inside the page and wrapped where it is too wide.
        const Fit& p = layout.page;
        // On a page at x 0 with width 400, a text from -20 to 450 is set between 4 and 396.
        const Placed r{std::max(a.x, p.x + 4), a.y, std::min(b.x, p.x + p.w - 4), b.y};
        // Row 0 and column 1 put the text at the top of its rectangle, centred across.
        drawText(r, it.text, float(it.fontSize) * p.scale, rgba(it.color), 0, 1);
    }
}

// Uses the foreground list, which ImGui draws over everything else. All rows are measured before
// anything is drawn, because the panel is centred and needs its full height first.
void Widgets::drawHelp(const PageLayout& layout, const std::string& title,
                       const std::vector<std::pair<std::string, std::string>>& rows) {
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    // A window 450 wide gives a text size of 15 and a gap of 9; below 360 and above 540 the size
    // stays at 12 and 18.
    const float size = std::clamp(layout.window.x / 30.0f, 12.0f, 18.0f), gap = size * 0.6f;
    ImFont* font = fontFor(size);
    float keyWidth = 0;
    for (const auto& row : rows)
        keyWidth = std::max(keyWidth, font->CalcTextSizeA(size, FLT_MAX, 0, row.first.c_str()).x);
    const float w = std::min(layout.window.x - 24.0f, size * 32.0f);
    // The three sizes taken off are the left margin, the space between the columns and the right
    // margin; the second column's x below uses the first two.
    const float wrap = w - keyWidth - size * 3;
    std::vector<float> heights;
    // Title, two gaps, and a margin above and below: at size 15 that is 17.25 + 18 + 30 = 65.25
    // before the rows are added. The start of the rows below repeats these distances, so both must
    // change together.
    float h = size * 1.15f + gap * 2 + size * 2;
    for (const auto& row : rows) {
        heights.push_back(font->CalcTextSizeA(size, FLT_MAX, wrap, row.second.c_str()).y);
        h += heights.back() + gap;
    }
    const float x = (layout.window.x - w) * 0.5f, y = (layout.window.y - h) * 0.5f;
    fg->AddRectFilled(ImVec2(0, 0), ImVec2(layout.window.x, layout.window.y), rgb(0x000000, 0.35f));
    fg->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), rgb(0x1F2933, 0.95f), size * 0.6f);
    fg->AddText(font, size * 1.15f, ImVec2(x + size, y + size), rgb(0xFFFFFF), title.c_str());
    float at = y + size + size * 1.15f + gap * 2;
    for (size_t i = 0; i < rows.size(); ++i) {
        fg->AddText(font, size, ImVec2(x + size, at), rgb(0x9CC3FF), rows[i].first.c_str());
        fg->AddText(font, size, ImVec2(x + size * 2 + keyWidth, at), rgb(0xFFFFFF), rows[i].second.c_str(),
                    nullptr, wrap);
        // Moves on by the height measured above with the same font, size and wrap width, so
        // wrapped descriptions do not run into the next row.
        at += heights[i] + gap;
    }
}

void Widgets::drawHint(const PageLayout& layout, const std::string& hint, const std::vector<WindowRect>& controls) {
    const float size = 14;
    ImFont* font = fontFor(size);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, hint.c_str());
    // The 12 and 8 are twice the padding of 6 and 4 used below. The spot is for the whole box, and
    // the text starts inside it by one padding.
    const WindowRect spot = freeSpot(layout, extent.x + 12, extent.y + 8, controls);
    const ImVec2 p(spot.x0 + 6, spot.y0 + 4);
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    fg->AddRectFilled(ImVec2(p.x - 6, p.y - 4), ImVec2(p.x + extent.x + 6, p.y + extent.y + 4),
                      rgb(0x1F2933, 0.8f), 6);
    fg->AddText(font, size, p, rgb(0xFFFFFF), hint.c_str());
}

}  // namespace sk::host::desktop
