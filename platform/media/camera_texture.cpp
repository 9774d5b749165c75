/*
 * Feeds a texture from a device camera. Construction attaches it to the camera service and
 * destruction detaches it; in between, start() takes hold of a capture, update() passes on its
 * newest frame, and stop() lets go. The service is kept as a plain pointer, so a weak token tells
 * whether it still exists.
 */
#include "platform/media/camera_texture.h"

#include <stdexcept>

#include "platform/services/cameras.h"

namespace sk::media {

CameraTexture::CameraTexture(services::Cameras& cameras, std::string deviceName)
    : Texture(0, 0),
      cameras_(&cameras),
      camerasLife_(cameras.lifeToken()),
      deviceName_(std::move(deviceName)) {
    name = deviceName_.empty() ? "camera" : "camera " + deviceName_;
    live = true;
    cameras_->attach(this);
}

CameraTexture::~CameraTexture() {
    // Once the service is gone cameras_ dangles, so releasing camera_ is left to member
    // destruction.
    if (camerasLife_.expired()) return;
    stop();
    cameras_->detach(this);
}

void CameraTexture::setDeviceName(std::string deviceName) {
    if (running_)
        throw std::logic_error("the camera texture of '" + deviceName_ +
                               "' runs; stop it before choosing another camera");
    deviceName_ = std::move(deviceName);
    name = "camera " + deviceName_;
}

void CameraTexture::start() {
    if (running_) return;
    if (camerasLife_.expired()) throw std::runtime_error("the camera service has ended");
    std::string device = deviceName_;
    if (device.empty()) {
        const auto& devices = cameras_->devices();
        if (devices.empty()) throw std::runtime_error("no camera to start: none is connected");
        device = devices.front().name;
    }
    auto camera = cameras_->open(device);
    if (!camera) throw std::runtime_error("no camera named '" + device + "'");
    std::string error;
    // Members change only after this succeeds, so a throw leaves the texture stopped.
    if (!camera->start(error)) throw std::runtime_error("camera '" + device + "' does not start: " + error);
    camera_ = std::move(camera);
    running_ = true;
    // A capture numbers its frames from 1, so 0 lets update() take whichever comes first.
    shown_ = 0;
}

void CameraTexture::stop() {
    if (!running_) return;
    running_ = false;
    // Gives up one hold; the capture runs on while others hold it.
    camera_->stop();
    camera_.reset();
}

void CameraTexture::update() {
    if (!running_) return;
    auto frame = camera_->latest();
    // Sequences 4, 4, 7 over three calls replace the picture twice.
    if (!frame || frame->sequence == shown_) return;
    shown_ = frame->sequence;
    replace(frame->width, frame->height, frame->pixels);
}

}  // namespace sk::media
