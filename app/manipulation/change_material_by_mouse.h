// Shows its object in material entry 1 while the pointer is over it and in entry 0 otherwise.
// The renderer gets the listed material itself, shared with every other object that uses it.
#pragma once

#include <vector>

#include "platform/core/controller.h"
#include "platform/media/material_ref.h"
#include "platform/media/renderer.h"
#include "platform/scene/registry.h"

namespace app {

class ChangeMaterialByMouse : public sk::Controller {
public:
    static constexpr std::string_view kName = "ChangeMaterialByMouse";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<ChangeMaterialByMouse>& c) {
        c.field("material", &ChangeMaterialByMouse::material);
    }

    std::vector<sk::media::MaterialRef> material;

    void loaded() override;
    void start() override;
    void onPointerEnter() override;
    void onPointerExit() override;

private:
    void show(size_t entry);

    sk::Ref<sk::media::Renderer> rend;
};

}  // namespace app
