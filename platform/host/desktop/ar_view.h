// An AR page's camera view: the camera's picture behind the page's 3D content, drawn with the
// same vertical field of view the tracker assumes (the picture fills the page's height), and a
// small status line naming the camera and how many cards are tracked. init() and destroy() pair
// up and need the GL context.
#pragma once

#include <cstdint>
#include <string>

#include "platform/media/texture.h"

namespace sk::ar {
class CameraTrackingSource;
}

namespace sk::host::desktop {

class GpuTextures;
struct PageLayout;

class ArView {
public:
    ArView() = default;
    ArView(const ArView&) = delete;
    ArView& operator=(const ArView&) = delete;
    ~ArView() { destroy(); }

    bool init(std::string& error);
    void destroy();

    // Takes the camera's newest picture (nullptr: not an AR page, or no camera).
    void update(const ar::CameraTrackingSource* tracking);
    bool hasPicture() const { return shown_; }
    // Fills the current viewport with the picture, its height to the viewport's.
    void drawBackground(GpuTextures& textures, int viewportWidth, int viewportHeight);
    // The status line at the page's bottom left (after the widgets' frame began).
    void drawStatus(const PageLayout& layout) const;

private:
    media::Texture picture_{1, 1};
    std::uint64_t counter_ = 0;
    bool shown_ = false;
    std::string status_;
    unsigned program_ = 0, vao_ = 0, vbo_ = 0;
    int uScale_ = -1;
};

}  // namespace sk::host::desktop
