// ArHintergrundTest: switches the view between the AR camera and a background camera by exchanging
// the two cameras' render targets (the screen or a render texture). Each of the three operations
// flips the arrangement, whatever its name says, so any two calls in a row restore it.
#pragma once

#include "platform/core/controller.h"
#include "platform/media/camera.h"
#include "platform/scene/registry.h"

namespace app {

class ArHintergrundTest final : public sk::Controller {
public:
    static constexpr std::string_view kName = "ArHintergrundTest";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<ArHintergrundTest>& c);

    sk::media::Camera* cam1 = nullptr;
    sk::media::Camera* cam2 = nullptr;

    void SwitchCameras() { exchangeTargets(); }
    void SwitchCamerasToBG() { exchangeTargets(); }
    void SwitchCamerasToAR() { exchangeTargets(); }

private:
    void exchangeTargets();
};

}  // namespace app
