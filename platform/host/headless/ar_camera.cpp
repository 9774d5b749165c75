// The AR page's camera: while a page with a tracked-image manager is shown and the AR runtime
// runs, the first camera is held open and its pictures go to the card tracker; leaving the page
// lets the camera go. Without any camera the page waits for scripted reports (or the T key).
#include <filesystem>

#include "platform/ar/device_camera_frames.h"
#include "platform/ar/runtime_manager.h"
#include "platform/host/headless/app_session.h"
#include "platform/services/cameras.h"

namespace sk::host {

namespace fs = std::filesystem;

void AppSession::followArCamera() {
    Runtime& rt = *runtime_;
    bool arPage = false;
    double fieldOfView = 0;
    if (rt.scene() != nullptr) {
        const auto managers = rt.scene()->componentsOf<ar::ARTrackedImageManager>();
        for (size_t i = 0; i < managers.size(); ++i) {
            const ar::ARTrackedImageManager* m = managers[i];
            if (!m->isActiveAndEnabled()) continue;
            arPage = true;
            if (m->arCamera != nullptr) fieldOfView = m->arCamera->fieldOfView;
        }
    }
    if (!arPage || !rt.arManager().running() || !rt.arSession().enabled()) {
        if (cameraFrames_) {
            cameraTracking_->setCamera(nullptr);
            cameraFrames_.reset();
        }
        cameraRefused_ = false;
        return;
    }
    if (!cameraFrames_ && !cameraRefused_) {
        const auto& devices = rt.cameras().devices();
        if (devices.empty()) return;
        auto camera = rt.cameras().open(devices.front().name);
        if (!camera) return;
        auto frames = std::make_unique<ar::DeviceCameraFrames>(std::move(camera));
        std::string error;
        if (!frames->start(error)) {
            log_.error("AR camera: " + error);
            cameraRefused_ = true;  // once per page
            return;
        }
        if (!cameraTracking_) {
            ar::CameraTrackingSource::Options o;
            o.cards = options_.cardsDir.empty() ? fs::path(options_.assetsDir) / "cards" : fs::path(options_.cardsDir);
            // A stepped camera (scripted runs) gets each picture's findings one frame later, always.
            o.waitForResults = rt.cameras().stepped();
            cameraTracking_ = std::make_unique<ar::CameraTrackingSource>(std::move(o), log_);
            cameraTracking_->setClock([this] { return runtime_->time().unscaledTime; });
        }
        cameraFrames_ = std::move(frames);
        cameraTracking_->setCamera(cameraFrames_.get());
    }
    if (!cameraFrames_) return;
    // The tracker measures poses with the field of view the page draws them with.
    if (fieldOfView > 0) cameraTracking_->setFieldOfView(fieldOfView);
    cameraFrames_->refresh();
}

}  // namespace sk::host
