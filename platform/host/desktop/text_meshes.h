// The 3D texts of a page, drawn after the 3D pass and under the canvases: each glyph of the
// window's fonts (DejaVu Sans, with umlauts) as a quad in the text's plane — its object's, or
// one facing the main camera — projected through the main camera into the page. They are drawn
// far to near and are not hidden by meshes in front of them.
#pragma once

namespace sk {
class Scene;
}

namespace sk::host::desktop {

struct PageLayout;

// Needs a Dear ImGui frame begun (Widgets::beginFrame); draws into its background list.
void drawTextMeshes(const Scene& scene, const PageLayout& layout);

}  // namespace sk::host::desktop
