// The snapshot file: "/testimg.png" appended to the private data folder, written by CameraTest's
// ScreenShot and shown by both LoadImg operations, also in a later run of the app.
#pragma once

#include <memory>
#include <string>

#include "platform/core/runtime.h"
#include "platform/media/sprite.h"

namespace app {

std::string snapshotPath(const sk::Runtime& runtime);

// The LoadImg steps before the picture is shown: reads the whole file (throws std::runtime_error
// naming it when it cannot be read), decodes it into an 8 x 8 placeholder that takes the file's
// picture and size, and makes an image source of the whole picture with its pivot at (0, 0) and
// 1 pixel per unit. A file that does not decode leaves the placeholder and logs one line naming it.
std::shared_ptr<sk::media::Sprite> loadSnapshot(sk::Runtime& runtime);

// Every camera of the machine; throws sk::IndexOutOfRange when there is none, as taking the
// first entry of an empty list does.
const std::string& firstCameraName(sk::Runtime& runtime);

}  // namespace app
