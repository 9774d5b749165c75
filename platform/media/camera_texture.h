// A camera texture: a picture fed by a device camera. It is made for a camera's name (or without
// one and given a name later), started and stopped, and asked whether it runs; while it runs,
// the camera service hands it the newest frame once per engine frame, and it takes that frame's
// size. A stopped texture keeps its last picture. Before its first frame it is 0 x 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/device_camera.h"
#include "platform/media/texture.h"
#include "platform/scene/registry.h"

namespace sk::services {
class Cameras;
}

namespace sk::media {

class CameraTexture : public Texture {
public:
    explicit CameraTexture(services::Cameras& cameras, std::string deviceName = {});
    ~CameraTexture() override;

    const std::string& deviceName() const { return deviceName_; }
    // Chooses the camera for the next start; refused (std::logic_error) while running.
    void setDeviceName(std::string name);

    // Starts the capture of its camera (the first camera when it has no name). Throws
    // std::runtime_error naming the camera when there is none of that name or it cannot be opened.
    void start();
    void stop();
    bool isRunning() const { return running_; }
    // Sequence number of the frame shown (0: none yet).
    std::uint64_t frameSequence() const { return shown_; }
    // The capture it reads, while running; nullptr otherwise.
    const std::shared_ptr<DeviceCamera>& camera() const { return camera_; }

    // Takes the camera's newest frame if it is newer than the one shown (camera service, main thread).
    void update();

private:
    services::Cameras* cameras_;
    std::weak_ptr<void> camerasLife_;
    std::string deviceName_;
    std::shared_ptr<DeviceCamera> camera_;
    bool running_ = false;
    std::uint64_t shown_ = 0;
};

}  // namespace sk::media

namespace sk::scene {

// A list of camera textures in a scene file holds only empty entries: textures are made at run time.
template <>
struct Codec<std::shared_ptr<media::CameraTexture>> {
    static constexpr const char* kind = "camera texture";
    static void read(std::shared_ptr<media::CameraTexture>& out, const Json& j, ResolveContext&) {
        if (!j.is_null())
            throw FieldError("camera textures are made at run time; write null for an empty entry");
        out.reset();
    }
};

}  // namespace sk::scene
