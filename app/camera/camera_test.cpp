/*
 * Carries a camera picture to the screen, into a file and back to the screen. Starting makes a
 * camera texture, which this controller owns, and gives rawimage a plain pointer to it. A
 * screenshot copies the camera's pixels, encodes them as PNG, writes the file and then reads that
 * file back into Img, so Img shows what is really on disk. A step that fails throws, and the steps
 * after it do not run.
 */
#include "app/camera/camera_test.h"

#include "app/camera/snapshot.h"
#include "platform/core/runtime.h"
#include "platform/services/files.h"
#include "platform/services/platform_facts.h"

namespace app {

void CameraTest::describe(sk::scene::ClassBuilder<CameraTest>& c) {
    c.field("rawimage", &CameraTest::rawimage)
        .field("Img", &CameraTest::Img)
        .operation("StartCamera", &CameraTest::StartCamera)
        .operation("ScreenShot", &CameraTest::ScreenShot)
        .operation("LoadImg", &CameraTest::LoadImg);
}

void CameraTest::start() {
    // A kill while a snapshot was written leaves its temp file beside testimg.png.
    for (const auto& removed : sk::services::files::removeStaleTemps(runtime().facts().persistentDataPath))
        runtime().log().info("Removed the unfinished snapshot " + removed);
    startSteps();
}

void CameraTest::startSteps() {
    // Asked first: without a camera this throws while webcamTexture and rawimage still hold what
    // they had.
    const std::string name = firstCameraName(runtime());
    // The texture it replaces lets go of the camera only once the new one holds it, so a
    // shared capture runs on without reopening the device.
    auto previous = std::move(webcamTexture);
    webcamTexture = std::make_shared<sk::media::CameraTexture>(runtime().cameras(), name);
    need(rawimage, "rawimage").texture = webcamTexture.get();
    webcamTexture->start();
}

// An exception from SaveImage skips the stop, so a failed snapshot does not end the live picture.
void CameraTest::ScreenShot() {
    SaveImage();
    need(webcamTexture.get(), "webcamTexture").stop();
}

void CameraTest::SaveImage() {
    const sk::media::Texture* shown = need(rawimage, "rawimage").texture;
    if (shown == nullptr) throw sk::MissingReference("rawimage shows no texture: nothing to save");
    const int w = shown->width(), h = shown->height();
    if (w <= 0 || h <= 0)
        throw std::runtime_error("the camera has delivered no picture yet: nothing to save");
    sk::media::Texture picture(w, h);
    const sk::media::CameraTexture& camera = need(webcamTexture.get(), "webcamTexture");
    // The copy below uses the size of the shown texture for the camera's pixels, so the two must
    // agree: a 1280 x 720 camera behind a shown 640 x 480 picture is refused here.
    if (camera.width() != w || camera.height() != h)
        throw std::runtime_error("the camera picture is " + std::to_string(camera.width()) + " x " +
                                 std::to_string(camera.height()) + ", the picture rawimage shows " +
                                 std::to_string(w) + " x " + std::to_string(h));
    picture.replace(w, h, camera.pixels());
    const auto png = picture.encodePng();
    // Nothing has been written up to here, so a failed encoding leaves an earlier snapshot file as
    // it was.
    if (png.empty()) throw std::runtime_error("the snapshot could not be encoded as PNG");
    const std::string path = snapshotPath(runtime());
    // The data folder of a first run may not exist yet.
    if (auto error = sk::services::files::createDirectories(runtime().facts().persistentDataPath);
        !error.empty())
        throw std::runtime_error(error);
    if (auto error = sk::services::files::writeAllBytes(path, png); !error.empty())
        throw std::runtime_error(error);
    LoadImg();
}

void CameraTest::LoadImg() {
    // Loaded before Img is touched: when the file cannot be read, Img keeps its picture.
    auto source = loadSnapshot(runtime());
    need(Img, "Img").setSource(std::move(source));
}

}  // namespace app
