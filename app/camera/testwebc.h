// testwebc: keeps the list of cameras present when it started, and every frame writes their
// names into CamNames and makes sure CamTexture holds a camera texture for each, by index. Its
// raw image shows the texture of the first camera; the textures are not started.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/controller.h"
#include "platform/media/camera_texture.h"
#include "platform/scene/registry.h"
#include "platform/services/cameras.h"
#include "platform/ui/widgets.h"

namespace app {

class testwebc : public sk::Controller {
public:
    static constexpr std::string_view kName = "testwebc";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<testwebc>& c) {
        c.field("rawimage", &testwebc::rawimage)
            .field("CamNames", &testwebc::CamNames)
            .field("CamTexture", &testwebc::CamTexture);
    }

    std::vector<sk::services::CameraDevice> camDevices;
    std::shared_ptr<sk::media::CameraTexture> webcamTexture;
    sk::ui::RawImage* rawimage = nullptr;
    std::vector<std::string> CamNames{"", ""};
    std::vector<std::shared_ptr<sk::media::CameraTexture>> CamTexture{nullptr, nullptr};

    void start() override;
    void update() override;
};

}  // namespace app
