// Where a page lies in the window. A canvas keeps its reference aspect and is fitted into the
// window (letterboxed); the page is the first shown root canvas' fit, or on pages without one a
// canvas of the default reference size. The runtime sees the page as a phone screen of the page's
// reference size in pixels (origin bottom-left, y up) whatever the window's size, as headless runs
// do; window coordinates are points, origin top-left.
#pragma once

#include <glm/glm.hpp>
#include <vector>

namespace sk {
class Object;
class Scene;
}  // namespace sk

namespace sk::host::desktop {

// A canvas or page fitted into the window: its top-left corner and size in window points, and
// the window points per canvas reference pixel.
struct Fit {
    float x = 0, y = 0, w = 0, h = 0;
    float scale = 1;
    bool contains(glm::vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

Fit fitInto(glm::vec2 reference, glm::vec2 window);

struct PageLayout {
    glm::vec2 window{1, 1};           // window size in points
    float pixelRatio = 1;             // drawable pixels per point, for GL
    Fit page;                         // the page area
    glm::vec2 reference{1080, 1920};  // the page's size in screen pixels as the runtime sees it
    bool developer = false;           // the developer overlay is on: developer-only objects show
    // Where the main camera draws when that is not the page: an AR page's camera picture.
    // Empty (w 0) otherwise.
    Fit view3d;

    static PageLayout of(const Scene* scene, glm::vec2 window, float pixelRatio);

    // The fit of the canvas that `canvasObject` roots.
    Fit canvasFit(const Object& canvasObject) const;
    // A window point in the runtime's screen pixels, origin bottom-left.
    glm::vec2 toScreen(glm::vec2 point) const {
        return {(point.x - page.x) / page.scale, (page.y + page.h - point.y) / page.scale};
    }
    // The rectangle the main camera draws into, and a window point in that camera's screen
    // (pixels of the rectangle's own size, origin bottom-left).
    const Fit& cameraView() const { return view3d.w > 0 ? view3d : page; }
    glm::vec2 cameraSize() const { return view3d.w > 0 ? glm::vec2(view3d.w, view3d.h) : reference; }
    glm::vec2 toCameraScreen(glm::vec2 point) const {
        return view3d.w > 0 ? glm::vec2(point.x - view3d.x, view3d.y + view3d.h - point.y) : toScreen(point);
    }
    // The immediate GUI's screen pixels (origin top-left) as a window point.
    glm::vec2 fromGui(glm::vec2 pixels) const { return glm::vec2(page.x, page.y) + pixels * page.scale; }
};

// A canvas reference point (origin bottom-left, y up) as a window point.
inline glm::vec2 canvasToWindow(const Fit& f, glm::vec2 p) {
    return {f.x + p.x * f.scale, f.y + f.h - p.y * f.scale};
}
inline glm::vec2 windowToCanvas(const Fit& f, glm::vec2 p) {
    return {(p.x - f.x) / f.scale, (f.y + f.h - p.y) / f.scale};
}

// A rectangle in window points, origin top-left.
struct WindowRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool overlaps(const WindowRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// A place for a box of `w` x `h` window points that overlaps none of `controls`: beside the page
// where the window has room, else the page's corners, else down its sides; when every place is
// taken, the page's bottom-left corner.
WindowRect freeSpot(const PageLayout& layout, float w, float h, const std::vector<WindowRect>& controls);

// The root canvas object above (or at) `o`; nullptr when it is not on a canvas.
const Object* rootCanvasOf(const Object& o);

}  // namespace sk::host::desktop
