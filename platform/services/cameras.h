// The cameras of the machine as the app sees them: the virtual ones given on the command line
// (`--camera NAME=SOURCE`, in the order given) first, then the real Video4Linux devices unless
// `--camera none` hides them. Real devices are looked for on the first question after the app
// starts or a page opens, never at start. A real camera is named by its device's own name (its
// card name, "HD Pro Webcam C920"), with " (2)", " (3)" for further ones of the same name. The AR
// pages look through the chosen camera (`--camera NAME`, or picked in the window), else the first.
//
// A camera is opened by name; every consumer of one name shares its one capture (a camera
// texture on a page and the card tracker read the same frames). Once per engine frame the
// runtime calls update(), which steps stepped captures, reports capture failures and hands
// each running camera texture the newest frame.
//
//   auto& cameras = runtime.cameras();
//   const std::string name = cameras.devices().front().name;
//   auto camera = cameras.open(name);               // shared with every other consumer
//   std::string error;
//   if (!camera->start(error)) log.error(error);    // one hold; stop() lets go
//   if (auto frame = camera->latest())              // never waits; nullptr before the first
//       use(frame->width, frame->height, frame->pixels, frame->sequence);
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/device_camera.h"

namespace sk {
class Log;
}
namespace sk::media {
class CameraTexture;
class V4l2Io;
}

namespace sk::services {

enum class CameraKind { Device, Picture, Folder, Pattern, Video };

struct CameraDevice {
    std::string name;
    CameraKind kind = CameraKind::Device;
    std::string source;  // the device node, file or folder; empty for the pattern
};

struct CameraOptions {
    std::vector<CameraDevice> virtualCameras;
    bool hideReal = false;
    std::string chosen;  // `--camera NAME`: the camera the AR pages use
    // Where real devices are found; nullptr: the machine's, through libv4l2 (tests bring a fake).
    std::shared_ptr<media::V4l2Io> v4l2;
    // File-backed cameras advance one source frame per engine frame (fixed-step runs).
    bool stepped = false;
};

// Reads the `--camera` values: "none", NAME (the camera to use, at most one), or NAME=SOURCE with
// SOURCE "pattern", a picture file, a folder of pictures or a video file. nullopt with a message naming the value and what is wrong.
std::optional<CameraOptions> parseCameraOptions(const std::vector<std::string>& values, std::string& error);

class Cameras {
public:
    Cameras(CameraOptions options, Log& log);
    ~Cameras();
    Cameras(const Cameras&) = delete;
    Cameras& operator=(const Cameras&) = delete;

    // Every camera with its name; names are unique.
    const std::vector<CameraDevice>& devices();
    // The next devices() looks for real cameras again (a page opens, a lost camera is looked for).
    void relist() { listed_ = false; }
    // The camera the AR pages look through: the chosen one while it is there, else the first;
    // empty when there is none. Valid until the cameras are listed again.
    const std::string& preferred();
    // Chooses the camera of that name (false when there is none); "" goes back to the first.
    bool choose(const std::string& name);
    const std::string& chosen() const { return options_.chosen; }
    // The shared capture of the camera of that name (not started); nullptr for an unknown name.
    std::shared_ptr<media::DeviceCamera> open(const std::string& name);
    bool stepped() const { return options_.stepped; }

    // Once per engine frame, on the main thread.
    void update();

    // Camera textures announce themselves so that update() feeds them.
    void attach(media::CameraTexture* texture);
    void detach(media::CameraTexture* texture);
    std::weak_ptr<void> lifeToken() const { return life_; }

private:
    CameraOptions options_;
    Log& log_;
    std::vector<CameraDevice> devices_;
    bool listed_ = false;
    bool warnedChoice_ = false;
    std::map<std::string, std::weak_ptr<media::DeviceCamera>> open_;
    std::vector<media::CameraTexture*> textures_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace sk::services
