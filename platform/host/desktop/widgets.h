// The 2D pass, drawn with Dear ImGui's draw lists over the 3D: every shown canvas widget fitted
// into the window (texts in DejaVu Sans with umlauts, buttons and toggles with their labels and a
// greyed not-usable state, sliders, pictures, render textures), then what the immediate GUI drew,
// then the host's help overlay. init() and destroy() pair up and need the GL context.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/desktop/page_layout.h"

struct SDL_Window;

namespace sk {
class Log;
class Object;
class Scene;
}  // namespace sk
namespace sk::ui {
class Gui;
class Selectable;
}  // namespace sk::ui

namespace sk::host::desktop {

class GpuTextures;

// The colours of a widget in one state (normal, hovered, pressed, not usable), 0xRRGGBB.
struct WidgetStyle {
    unsigned fill, border, text;
};

// Which widget the pointer is over and which one it holds down, for their looks.
struct Highlight {
    const ui::Selectable* hovered = nullptr;
    const ui::Selectable* pressed = nullptr;
};

class Widgets {
public:
    Widgets() = default;
    Widgets(const Widgets&) = delete;
    Widgets& operator=(const Widgets&) = delete;
    ~Widgets() { destroy(); }

    // A missing font file is logged and the built-in one (without umlauts) used instead. The font
    // gets a glyph for every character the scene files in `scenesDir` use.
    bool init(SDL_Window* window, void* glContext, const std::string& scenesDir, Log& log,
              std::string& error);
    void destroy();

    void beginFrame();
    // The immediate GUI's skin background over the whole window (pages no camera painted).
    void drawGuiBackground(const ui::Gui& gui, const PageLayout& layout);
    void drawCanvases(const Scene& scene, const PageLayout& layout, GpuTextures& textures,
                      const Highlight& highlight);
    // What the last immediate-mode pass drew, over the canvases.
    void drawGui(const ui::Gui& gui, const PageLayout& layout, GpuTextures& textures);
    // A panel with a title and rows of key and meaning in the middle of the window.
    void drawHelp(const PageLayout& layout, const std::string& title,
                  const std::vector<std::pair<std::string, std::string>>& rows);
    // A small note in a corner of the page that none of `controls` covers.
    void drawHint(const PageLayout& layout, const std::string& hint, const std::vector<WindowRect>& controls);
    // The rectangles of the buttons, toggles, sliders and texts the last drawCanvases() drew.
    const std::vector<WindowRect>& controls() const { return controls_; }
    // Ends the frame's draw lists and appends what they draw to `description` (see FrameCache).
    void finish(std::vector<unsigned char>& description);
    // Where the lists finish() ended draw differently from the ones before, in window points
    // (x0, y0, x1, y1; empty when x1 <= x0): false when that cannot be told (a list or a command
    // came or went, or the triangles are others). Whatever shows one of `changedTextures` (GL
    // names) counts as changed.
    bool changedArea(const std::vector<unsigned>& changedTextures, float area[4]) const;
    // Whether the lists finish() ended paint all of `area` (window points x0, y0, x1, y1) with one
    // plain opaque rectangle, so that nothing drawn under them there can show.
    bool covers(const float area[4]) const;
    // Draws the lists finish() ended, only within the `count` rectangles `limits` (window points
    // x0, y0, x1, y1; they must not overlap) if given.
    void render(const float (*limits)[4] = nullptr, size_t count = 0);

private:
    struct Placed {
        float x0, y0, x1, y1;  // window points
    };
    void drawObject(const Object& o, const Fit* fit, bool dim, GpuTextures& textures,
                    const Highlight& highlight);
    // The object's images and raw images; false when it has none.
    bool drawPictures(const Object& o, const Placed& r, const glm::vec4& tint, bool dim,
                      GpuTextures& textures);
    // A button's, toggle's or slider's own look in its state.
    void drawChrome(const ui::Selectable& sel, const Placed& r, const WidgetStyle& style, bool hasPicture,
                    float scale);
    // Centred lines wrapped to the rectangle's width; `top` starts them at its top edge.
    // row and column: 0 top / left, 1 middle / centre, 2 bottom / right.
    void drawText(const Placed& r, const std::string& text, float size, unsigned color, int row, int column);
    ImFont* fontFor(float size) const;

    std::vector<WindowRect> controls_;
    bool ready_ = false;
    std::uint64_t finished_ = 0;  // frames ended
    // The last two frames' lists, all in one: their vertices, indices and commands.
    struct Command {
        float clip[4];
        std::uint64_t texture;
        unsigned elements, indexOffset, vertexOffset, list;
    };
    struct Lists {
        std::vector<unsigned char> vertices, indices;
        std::vector<Command> commands;
        std::vector<int> sizes;  // per list: vertices, indices
        std::vector<size_t> vertexStart, indexStart;  // per list, in the joined buffers
    } lists_, lastLists_;
    ImDrawList* list_ = nullptr;
    // render()'s triangles (their vertices' places in the list), commands and vertices within its
    // limits, one list's at a time
    std::vector<std::uint32_t> kept_;
    std::vector<ImDrawCmd> keptCommands_;
    std::vector<ImDrawVert> keptVertices_;
    std::vector<int> remap_;
    ImDrawList merged_{nullptr};  // render()'s lists joined
    const PageLayout* layout_ = nullptr;
    std::vector<ImFont*> fonts_;  // rising sizes
    std::vector<std::uint16_t> glyphs_;  // the fonts' glyph ranges, read by Dear ImGui until it bakes them
};

}  // namespace sk::host::desktop
