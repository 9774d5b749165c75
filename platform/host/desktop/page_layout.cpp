// Fitting canvases and pages into the window.
#include "platform/host/desktop/page_layout.h"

#include <algorithm>

#include "platform/core/scene.h"
#include "platform/ui/widgets.h"

namespace sk::host::desktop {

// Fits a reference rectangle into the window at one uniform scale, centred between bars, and
// builds the page layout and overlay placement on that. PageLayout::of takes the first active
// canvas in tree order, stores its reference size and fits it; canvasFit and freeSpot then work
// from the stored window and page. A 1080 x 1920 reference in a 1000 x 960 window gets scale 0.5,
// size 540 x 960 and x 230.
Fit fitInto(glm::vec2 reference, glm::vec2 window) {
    if (reference.x <= 0 || reference.y <= 0) return {0, 0, window.x, window.y, 1};
    const float s = std::min(window.x / reference.x, window.y / reference.y);
    const float w = reference.x * s, h = reference.y * s;
    return {(window.x - w) * 0.5f, (window.y - h) * 0.5f, w, h, s};
}

const Object* rootCanvasOf(const Object& o) {
    const Object* root = nullptr;
    // The walk goes on to the top, so with nested canvases the outermost one wins.
    for (const Object* p = &o; p != nullptr; p = p->parent())
        if (p->get<ui::Canvas>() != nullptr) root = p;
    return root;
}

Fit PageLayout::canvasFit(const Object& canvasObject) const {
    const auto* canvas = canvasObject.get<ui::Canvas>();
    return fitInto(canvas != nullptr ? canvas->referenceResolution : window, window);
}

PageLayout PageLayout::of(const Scene* scene, glm::vec2 window, float pixelRatio) {
    PageLayout l;
    // At least one point each way keeps the scale above zero; toScreen divides by it.
    l.window = glm::max(window, glm::vec2(1));
    l.pixelRatio = pixelRatio > 0 ? pixelRatio : 1;
    l.reference = ui::Canvas().referenceResolution;
    if (scene != nullptr) {
        const Object* found = nullptr;
        for (const auto& root : scene->roots()) {
            root->visit([&](Object& o) {
                // The null test keeps the first match while the visit goes on.
                if (found == nullptr && o.activeInHierarchy() && o.get<ui::Canvas>() != nullptr) found = &o;
            });
            if (found != nullptr) break;
        }
        if (found != nullptr) l.reference = found->get<ui::Canvas>()->referenceResolution;
    }
    l.page = fitInto(l.reference, l.window);
    return l;
}

WindowRect freeSpot(const PageLayout& layout, float w, float h, const std::vector<WindowRect>& controls) {
    const float m = 8;
    const Fit& p = layout.page;
    std::vector<WindowRect> spots;
    // Beside or above the page, where the window has room: nothing of the page is there.
    if (p.x >= w + 2 * m) spots.push_back({m, m, m + w, m + h});
    if (layout.window.x - (p.x + p.w) >= w + 2 * m)
        spots.push_back({layout.window.x - m - w, m, layout.window.x - m, m + h});
    if (p.y >= h + 2 * m) spots.push_back({p.x + m, m, p.x + m + w, m + h});
    if (layout.window.y - (p.y + p.h) >= h + 2 * m)
        spots.push_back({p.x + m, layout.window.y - m - h, p.x + m + w, layout.window.y - m});
    // Corners are taken from the part of the page inside the window.
    const float left = std::max(0.0f, p.x) + m, top = std::max(0.0f, p.y) + m;
    const float right = std::min(layout.window.x, p.x + p.w) - m;
    const float bottom = std::min(layout.window.y, p.y + p.h) - m;
    // The page's corners, then rows down the page's sides.
    const size_t bottomLeft = spots.size();
    spots.push_back({left, bottom - h, left + w, bottom});
    spots.push_back({right - w, bottom - h, right, bottom});
    spots.push_back({left, top, left + w, top + h});
    spots.push_back({right - w, top, right, top + h});
    // Rows step by half a box, so h must be positive for the loop to end.
    for (float y = top + h + m; y + h < bottom - h; y += h / 2) {
        spots.push_back({left, y, left + w, y + h});
        spots.push_back({right - w, y, right, y + h});
    }
    // Spots are tried in the order they were pushed; touching edges do not count as overlap.
    for (const WindowRect& s : spots)
        if (std::none_of(controls.begin(), controls.end(), [&](const WindowRect& c) { return c.overlaps(s); }))
            return s;
    return spots[bottomLeft];
}

}  // namespace sk::host::desktop
