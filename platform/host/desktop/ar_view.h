// An AR page's camera view: the camera's picture fills the window behind the page, fitted whole
// (a landscape webcam shows its full field), and the 3D content is drawn from the page's AR camera
// into exactly the picture's rectangle, so the card's pose and the picture agree. The picture is
// the one whose tracking findings were delivered last, not the camera's newest. A small status
// line names the camera and how many of the page's cards are tracked, placed where no control
// is. init() and destroy() pair up and need the GL context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ar/card_tracker.h"
#include "platform/host/desktop/page_layout.h"
#include "platform/host/desktop/renderer.h"

namespace sk::ar {
class CameraTrackingSource;
}

namespace sk::host::desktop {

class GpuTextures;

// The mean grey level (0-255) of a camera picture, from a sparse sample of its pixels.
double pictureLevel(const ar::FrameView& f);
// Below this mean, with no card found, the status line asks for more light.
constexpr double kTooDarkLevel = 40;

// Where a picture of `pictureW` x `pictureH` lies when fitted whole and centred into `area`.
PixelRect fitPicture(int pictureW, int pictureH, const PixelRect& area);

class ArView {
public:
    ArView() = default;
    ArView(const ArView&) = delete;
    ArView& operator=(const ArView&) = delete;
    ~ArView() { destroy(); }

    bool init(std::string& error);
    void destroy();

    // Takes the picture to show (tracking nullptr: no camera in use). `arPage`: the page tracks
    // cards; `pageCards`: the reference images of the page, the only ones the status counts;
    // `frozen`: the session paused; `language`: the "Sprache" setting (1 German, 2 English, else
    // both); `cameras`: how many there are to choose from.
    void update(bool arPage, const ar::CameraTrackingSource* tracking, const std::vector<std::string>& pageCards,
                bool frozen, int language, size_t cameras);
    bool hasPicture() const { return shown_; }
    int pictureWidth() const { return width_; }
    int pictureHeight() const { return height_; }
    // The counter of the camera picture shown (0 before the first).
    std::uint64_t pictureCounter() const { return counter_; }
    // Fills the current viewport with the picture.
    void drawBackground();
    // The GL texture's picture cannot be trusted any more (a new runtime or page).
    void forgetUpload() { uploaded_ = 0; }
    // The status line (after the widgets' frame began), clear of `controls`.
    void drawStatus(const PageLayout& layout, const std::vector<WindowRect>& controls);
    // Whether a window point lies on the status line last drawn (a click there picks the next camera).
    bool statusAt(float x, float y) const {
        return statusShown_ && x >= statusSpot_.x0 && x < statusSpot_.x1 && y >= statusSpot_.y0 && y < statusSpot_.y1;
    }
    const std::string& status() const { return status_; }
    // Whether the status line asks for more light (a dark picture, no card found).
    bool tooDark() const { return tooDark_; }

private:
    // The picture is uploaded straight from the tracking's (or camera's) own buffer, valid for
    // the frame update() saw it in, into a texture kept at its size: no copy of it in between.
    const std::uint8_t* pixels_ = nullptr;
    int width_ = 1, height_ = 1;
    std::uint64_t counter_ = 0, uploaded_ = 0;
    unsigned texture_ = 0;
    int textureW_ = 0, textureH_ = 0;
    bool shown_ = false;
    double level_ = 255;  // the shown picture's mean grey level
    bool tooDark_ = false;
    std::string status_;
    WindowRect statusSpot_;
    bool statusShown_ = false;
    unsigned program_ = 0, vao_ = 0, vbo_ = 0;
};

}  // namespace sk::host::desktop
