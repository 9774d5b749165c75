/*
 * Turns a solid's mesh name and colour into what it draws with, at load.
 */
#include "platform/media/renderer.h"

#include "platform/core/object.h"
#include "platform/core/runtime.h"

namespace sk::media {

void MeshRenderer::loaded() {
    // Copied only here, so later changes to color don't reach the material.
    ownMaterial_.color = color;
    mesh_ = primitiveMesh(meshName);
    // Loading still completes, and mesh() then returns null.
    if (!mesh_)
        runtime().log().error("MeshRenderer on '" + object().path() + "': unknown mesh \"" + meshName +
                              "\" (cube, sphere, cylinder or plane)");
}

void registerRenderers(scene::Registry& registry) { scene::registerClass<MeshRenderer>(registry); }

}  // namespace sk::media
