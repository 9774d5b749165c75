// One run of the app as a host starts it: the class registry (platform and app), the scene
// catalogue, the services chosen by the command-line options, and the runtime on top. A
// restart builds all of it anew from the same options, reopening the settings file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ar/camera_tracking.h"
#include "platform/ar/device_camera_frames.h"
#include "platform/ar/tracked_images.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene_loader.h"
#include "platform/services/cameras.h"

namespace sk::host {

struct Options {
    bool headless = false;
    std::string script;
    std::string platform = "desktop";
    std::string appDataPath;
    std::string dataDir;
    std::string settingsPath;
    std::uint64_t seed = 1;
    bool seedGiven = false;  // without --seed every start draws its seed from the system
    double dt = 1.0 / 60.0;
    std::string scene;
    std::vector<std::string> cameras;  // --camera values: none, NAME, NAME=SOURCE
    double cameraFov = 0;               // --camera-fov: vertical degrees; 0: the page's
    std::string cameraCalibration;      // --camera-calibration: an OpenCV calibration file
    std::shared_ptr<media::V4l2Io> v4l2;  // where real cameras are found; nullptr: the machine's
    std::string assetsDir;
    std::string cardsDir;  // empty: the app's library, cards/ in the assets folder
    std::string screenshot;
    bool echoLog = true;
    float axisSensitivity = input::kDefaultAxisSensitivity;  // "Mouse X"/"Mouse Y" units per pixel
};

class AppSession {
public:
    // Throws std::runtime_error with a readable message when the options or the catalogue are unusable.
    AppSession(const Options& options, bool recordBrowser);
    ~AppSession();

    Runtime& runtime() { return *runtime_; }
    Log& log() { return log_; }
    const scene::Registry& registry() const { return registry_; }
    const scene::SceneLoader& loader() const { return *loader_; }
    const Options& options() const { return options_; }
    const std::string& dataDir() const { return dataDir_; }
    // The tracking source that scripted sessions and the window's keys feed.
    ar::ScriptedTrackingSource& tracking() { return tracking_; }
    // The tracker looking through the AR page's camera; nullptr while no camera has been used.
    const ar::CameraTrackingSource* cameraTracking() const { return cameraTracking_.get(); }
    // Addresses the headless browser was asked to open.
    const std::vector<std::string>* openedAddresses() const;

    // Opens the first scene (the catalogue's, or --scene); false when it was refused. A name the
    // catalogue lacks is refused with the catalogue's names.
    bool openFirstScene();
    // For a run that ends on an error: the errors logged so far reach standard error even when the
    // log's echo is off (--quiet silences the echo, not the reason a run ended). Returns 2.
    int endOnErrors();
    // Tears the runtime down and builds it again from the same options, like relaunching the app.
    void restart();

private:
    void build();
    // Frame step 3: holds the AR page's camera open for the card tracker (ar_camera.cpp).
    void followArCamera();

    Options options_;
    bool recordBrowser_;
    Log log_;
    scene::Registry registry_;
    scene::SceneLoader* loader_ = nullptr;
    std::string dataDir_;
    services::CameraOptions cameras_;
    std::unique_ptr<Runtime> runtime_;
    const void* browser_ = nullptr;
    ar::ScriptedTrackingSource tracking_;
    std::unique_ptr<ar::CameraTrackingSource> cameraTracking_;
    std::unique_ptr<ar::DeviceCameraFrames> cameraFrames_;
    bool cameraRefused_ = false;
    double nextCameraLook_ = 0;
    double cameraFov_ = 0;  // vertical degrees of the device camera, 0 unknown
};

// Where the assets folder is when no option names it: beside the build, else the source tree.
std::string defaultAssetsDir();

}  // namespace sk::host
