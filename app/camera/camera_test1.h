// CameraTest1: lists the cameras in the log and puts a texture of the first camera on the
// material of the first renderer on its object or beneath it.
#pragma once

#include <memory>

#include "platform/core/controller.h"
#include "platform/media/camera_texture.h"
#include "platform/scene/registry.h"

namespace app {

class CameraTest1 : public sk::Controller {
public:
    static constexpr std::string_view kName = "CameraTest1";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<CameraTest1>&) {}

    void start() override;

private:
    // The material holds a plain pointer; the texture lives as long as this controller.
    std::shared_ptr<sk::media::CameraTexture> texture_;
};

}  // namespace app
