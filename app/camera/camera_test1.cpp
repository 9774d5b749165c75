#include "app/camera/camera_test1.h"

#include "app/camera/snapshot.h"
#include "platform/core/runtime.h"
#include "platform/media/renderer.h"
#include "platform/services/cameras.h"

namespace app {

void CameraTest1::start() {
    const auto& devices = runtime().cameras().devices();
    runtime().log().info("Number of web cams connected: " + std::to_string(devices.size()));
    // The renderer is only taken here; a missing one fails where it is first used, after the
    // camera's name has been logged.
    const auto renderers = object().getInChildren<sk::media::Renderer>();
    sk::media::Renderer* found = renderers.empty() ? nullptr : renderers.front();
    texture_ = std::make_shared<sk::media::CameraTexture>(runtime().cameras());
    const std::string& name = firstCameraName(runtime());
    runtime().log().info("The webcam name is " + name);
    texture_->setDeviceName(name);
    if (found == nullptr) throw sk::MissingReference("no renderer on '" + object().path() + "' or beneath it");
    sk::media::Renderer& renderer = *found;
    // The renderer's own copy of its material, so that other objects sharing it keep theirs.
    sk::media::Material& own = renderer.ownMaterial();
    if (&renderer.material() != &own) {
        own = renderer.material();
        renderer.setMaterial(nullptr);
    }
    own.mainTexture = texture_.get();
    // The object shows the camera's live picture.
    texture_->start();
}

}  // namespace app
