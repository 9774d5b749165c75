/*
 * Puts the saved snapshot into Img, which stays unchanged when loading throws.
 */
#include "app/camera/open_image.h"

#include "app/camera/snapshot.h"

namespace app {

void OpenImage::LoadImg() {
    auto source = loadSnapshot(runtime());
    need(Img, "Img").setSource(std::move(source));
}

}  // namespace app
