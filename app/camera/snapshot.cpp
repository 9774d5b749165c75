/*
 * Builds the snapshot's path, turns the saved file into a sprite and finds the first camera's
 * name. A file that cannot be read throws. One that is read but does not decode gives a warning
 * and the placeholder, so the caller still gets a sprite to show.
 */
#include "app/camera/snapshot.h"

#include "platform/core/errors.h"
#include "platform/services/cameras.h"
#include "platform/services/files.h"
#include "platform/services/platform_facts.h"

namespace app {

namespace {

// Grey and white squares, so that a picture that did not load is seen as one.
std::shared_ptr<sk::media::Texture> placeholder() {
    auto t = std::make_shared<sk::media::Texture>(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Rows of 8 pixels with 4 bytes each: x = 3, y = 2 is pixel 19, which starts at byte
            // 76.
            std::uint8_t* p = &t->pixels()[size_t(y * 8 + x) * 4];
            // Halving x and y makes squares of 2 x 2 pixels: (0, 0) sums to 0 and is grey, (2, 0)
            // to 1 and is white, (2, 2) to 2 and is grey again.
            const std::uint8_t v = ((x / 2 + y / 2) % 2) != 0 ? 255 : 160;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return t;
}

}  // namespace

std::string snapshotPath(const sk::Runtime& runtime) {
    return runtime.facts().persistentDataPath + "/testimg.png";
}

std::shared_ptr<sk::media::Sprite> loadSnapshot(sk::Runtime& runtime) {
    const std::string path = snapshotPath(runtime);
    const auto bytes = sk::services::files::readAllBytes(path);
    if (!bytes) throw std::runtime_error("cannot read the snapshot " + path + " (no snapshot taken yet?)");
    std::shared_ptr<sk::media::Texture> picture = placeholder();
    std::string error;
    if (auto decoded = sk::media::Texture::decodePng(*bytes, error))
        picture = std::move(decoded);
    else {
        constexpr std::string_view prefix = "not a readable picture: ";
        // The warning already says these words, so they are cut from the decoder's message.
        if (error.starts_with(prefix)) error.erase(0, prefix.size());
        runtime.log().warning("snapshot " + path + " is not a readable picture (" + error +
                              "); showing the 8 x 8 placeholder");
    }
    picture->name = "testimg.png";
    // Read now, because picture is moved away in the next statement.
    const float w = float(picture->width()), h = float(picture->height());
    return sk::media::Sprite::create(std::move(picture), {0, 0, w, h}, {0, 0}, 1.0f);
}

const std::string& firstCameraName(sk::Runtime& runtime) {
    const auto& devices = runtime.cameras().devices();
    if (devices.empty()) throw sk::IndexOutOfRange("no camera device: the list of cameras is empty");
    return devices.front().name;
}

}  // namespace app
