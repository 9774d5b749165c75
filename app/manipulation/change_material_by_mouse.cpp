/*
 * Swaps a renderer's material as the pointer enters and leaves, using a list resolved on load,
 * before start shows entry 0.
 */
#include "app/manipulation/change_material_by_mouse.h"

#include "platform/core/runtime.h"

namespace app {

void ChangeMaterialByMouse::loaded() { sk::media::resolveMaterials(material, object().scene(), runtime().log()); }

void ChangeMaterialByMouse::start() {
    rend = object().get<sk::media::Renderer>();
    if (!rend) throw sk::MissingReference("rend: no renderer on the object");
    rend->setEnabled(true);
    show(0);
}

void ChangeMaterialByMouse::onPointerEnter() { show(1); }
void ChangeMaterialByMouse::onPointerExit() { show(0); }

void ChangeMaterialByMouse::show(size_t entry) {
    sk::media::Renderer& r = need(rend.get(), "rend");
    // Checked when an entry is shown, not at start: a list with one entry starts normally and
    // throws when the pointer first enters.
    if (entry >= material.size())
        throw sk::MissingReference("material: no entry " + std::to_string(entry) + " (the list has " +
                                   std::to_string(material.size()) + ")");
    const auto& m = material[entry];
    // An entry can be present and still have no material, so a null never reaches the renderer.
    if (m.material == nullptr)
        throw sk::MissingReference("material: entry " + std::to_string(entry) + " \"" + m.name + "\" names no material");
    r.setMaterial(m.material);
}

}  // namespace app
