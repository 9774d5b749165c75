// CameraTest: the live picture of the first camera in a raw image, a snapshot of it saved as
// "/testimg.png" in the private data folder, and that file shown in an image.
#pragma once

#include <memory>

#include "platform/core/controller.h"
#include "platform/media/camera_texture.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

class CameraTest : public sk::Controller {
public:
    static constexpr std::string_view kName = "CameraTest";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<CameraTest>& c);

    sk::ui::RawImage* rawimage = nullptr;
    std::shared_ptr<sk::media::CameraTexture> webcamTexture;
    sk::ui::Image* Img = nullptr;

    // Removes what a snapshot cut short by a kill left, then starts the camera.
    void start() override;
    // Makes and starts a new camera texture.
    void StartCamera() { startSteps(); }
    // Saves a snapshot (which also shows it), then stops the camera.
    void ScreenShot();
    // Shows the snapshot file in Img.
    void LoadImg();

private:
    void startSteps();
    void SaveImage();
};

}  // namespace app
