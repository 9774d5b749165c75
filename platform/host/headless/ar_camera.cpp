// The AR page's camera: while a page with a tracked-image manager is shown and the AR runtime
// runs, the first camera is held open and its pictures go to the card tracker; leaving the page
// lets the camera go. Without any camera the page waits for scripted reports (or the T key).
// The camera used is the chosen one, else the first; a real one that goes away is looked for
// again once a second.
#include <algorithm>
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
            if (m->arCamera == nullptr) continue;
            // The device camera's own field of view, when known, is the AR camera's.
            if (cameraFov_ > 0) m->arCamera->fieldOfView = float(cameraFov_);
            fieldOfView = m->arCamera->fieldOfView;
        }
    }
    if (!arPage || !rt.arManager().running()) {
        if (cameraFrames_) {
            cameraTracking_->setCamera(nullptr, false);
            cameraFrames_.reset();
        }
        cameraRefused_ = false;
        return;
    }
    // A camera chosen in the window (or the chosen one showing up, or another when the one in use
    // is unplugged and no longer listed) takes over from the one in use.
    if (const std::string& want = rt.cameras().preferred();
        cameraFrames_ && !want.empty() && want != cameraFrames_->cameraName()) {
        cameraTracking_->setCamera(nullptr);
        cameraFrames_.reset();
        cameraRefused_ = false;
    }
    // A real camera that went away is looked for once a second, and taken again when it is back.
    if (cameraFrames_ && !cameraFrames_->cameraAvailable()) {
        const double now = rt.time().unscaledTime;
        const std::string name = cameraFrames_->cameraName();
        const auto& known = rt.cameras().devices();
        const auto it = std::find_if(known.begin(), known.end(), [&](const auto& d) { return d.name == name; });
        // A file camera that broke stays broken; a device may come back (then it is listed again).
        if ((it != known.end() && it->kind != services::CameraKind::Device) || now < nextCameraLook_) return;
        nextCameraLook_ = now + 1.0;
        rt.cameras().relist();
        const auto& devices = rt.cameras().devices();
        if (std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d.name == name; })) return;
        auto camera = rt.cameras().open(name);
        std::string error;
        auto frames = camera ? std::make_unique<ar::DeviceCameraFrames>(std::move(camera)) : nullptr;
        if (!frames || !frames->start(error)) return;
        log_.info("camera " + name + " is back");
        cameraTracking_->setCamera(nullptr);
        cameraFrames_ = std::move(frames);
        cameraTracking_->setCamera(cameraFrames_.get());
    }
    if (!cameraFrames_ && !cameraRefused_) {
        const std::string name = rt.cameras().preferred();
        if (name.empty()) return;  // no camera: the page waits for scripted reports
        auto camera = rt.cameras().open(name);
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
    // Frozen: the camera keeps running, but the picture shown and tracked stays the last one.
    if (!rt.arSession().enabled()) return;
    // The tracker measures poses with the field of view the page draws them with.
    if (fieldOfView > 0) cameraTracking_->setFieldOfView(fieldOfView);
    cameraFrames_->refresh();
}

}  // namespace sk::host
