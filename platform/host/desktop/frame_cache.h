// The window's frames are drawn into a kept picture (a frame buffer with a depth buffer) and copied
// to the window. A frame is described before it is drawn (every pass, mesh, transform, colour,
// draw list and picture upload that decides its pixels): a frame described as the one before is
// not drawn at all, and one whose changes lie in a known rectangle (a slider's knob, a turning
// model) is drawn only there, over the rest of the kept picture. On a software rasteriser a still
// page then costs one copy a frame instead of its meshes and widgets.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace sk::host::desktop {

class FrameCache {
public:
    FrameCache() = default;
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;
    ~FrameCache() { destroy(); }

    // This frame's description, filled by the caller after begin().
    std::vector<unsigned char>& description() { return next_; }
    void begin() { next_.clear(); }
    // Whether this frame is described as the last one drawn into the kept picture of `size`
    // pixels; then only present() is needed.
    bool unchanged(glm::ivec2 size);
    // Whether the kept picture holds the last frame, so that drawing only a changed part of it is
    // enough.
    bool holdsLast(glm::ivec2 size) const { return kept_ && size == size_; }
    // Binds the kept picture (made or resized to `size`) for drawing; false (the window bound
    // instead) when the driver cannot make one.
    bool bind(glm::ivec2 size);
    unsigned framebuffer() const { return framebuffer_; }
    // After drawing: copies the kept picture into the window's back buffer and binds the window.
    void present();
    // The window's own back buffer is the kept picture (it keeps its pixels from frame to frame):
    // nothing is made or copied.
    void keepInWindow(bool on) {
        destroy();
        inWindow_ = on;
    }
    // Drops the picture (the GL context goes, or its contents cannot be trusted any more).
    void destroy();
    // Frames not drawn, and frames drawn in part only, so far.
    std::uint64_t reused() const { return reused_; }
    std::uint64_t partial() const { return partial_; }
    void countPartial() { ++partial_; }

private:
    std::vector<unsigned char> last_, next_;
    bool kept_ = false;  // the picture holds the frame `last_` describes
    bool bound_ = false;
    bool inWindow_ = false;
    unsigned framebuffer_ = 0, color_ = 0, depth_ = 0;
    glm::ivec2 size_{0};
    std::uint64_t reused_ = 0, partial_ = 0;
};

}  // namespace sk::host::desktop
