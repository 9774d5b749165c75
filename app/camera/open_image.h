// OpenImage: shows the snapshot file, also one taken in an earlier run of the app.
#pragma once

#include "platform/core/controller.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

class OpenImage : public sk::Controller {
public:
    static constexpr std::string_view kName = "OpenImage";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<OpenImage>& c) {
        c.field("Img", &OpenImage::Img).operation("LoadImg", &OpenImage::LoadImg);
    }

    sk::ui::Image* Img = nullptr;

    // The same steps as CameraTest's LoadImg.
    void LoadImg();
};

}  // namespace app
