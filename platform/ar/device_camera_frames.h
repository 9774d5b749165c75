// A device camera as the card tracker sees it: one hold on the camera's shared capture, and the
// newest frame taken once per engine frame on the main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ar/camera_tracking.h"
#include "platform/media/device_camera.h"

namespace sk::ar {

class DeviceCameraFrames final : public CameraFrames {
public:
    explicit DeviceCameraFrames(std::shared_ptr<media::DeviceCamera> camera) : camera_(std::move(camera)) {}
    ~DeviceCameraFrames() override {
        if (started_) camera_->stop();
    }
    DeviceCameraFrames(const DeviceCameraFrames&) = delete;
    DeviceCameraFrames& operator=(const DeviceCameraFrames&) = delete;

    // Takes a hold on the capture; false with a reason when the camera cannot be opened.
    bool start(std::string& error) { return started_ = camera_->start(error); }
    // Takes the newest frame (main thread, once per engine frame).
    void refresh() { frame_ = camera_->latest(); }

    std::string cameraName() const override { return camera_->name(); }
    bool cameraAvailable() const override { return started_ && !camera_->failed(); }
    std::uint64_t frameCounter() const override { return frame_ ? frame_->sequence : 0; }
    FrameView currentFrame() const override {
        return frame_ ? FrameView{frame_->pixels.data(), frame_->width, frame_->height} : FrameView{};
    }

private:
    std::shared_ptr<media::DeviceCamera> camera_;
    std::shared_ptr<const media::CameraFrame> frame_;
    bool started_ = false;
};

}  // namespace sk::ar
