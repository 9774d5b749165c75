// The last picture drawn, kept while nothing changes. A frame is described before it is drawn
// (every pass, mesh, transform, colour, draw list and picture upload that decides its pixels); a
// frame described like the one before is drawn once more and its picture kept, and later frames
// that are still the same are copied from it instead of being drawn again. On a software
// rasteriser a still page then costs one copy a frame instead of its meshes and widgets.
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

    // This frame's description, filled by the caller between begin() and reuse().
    std::vector<unsigned char>& description() { return next_; }
    void begin() { next_.clear(); }
    // Puts the kept picture into the window's back buffer of `size` pixels and returns true when
    // this frame's description equals the kept one; false when it has to be drawn.
    bool reuse(glm::ivec2 size);
    // After drawing: keeps the picture when this frame repeated the one before.
    void drawn(glm::ivec2 size);
    // Drops the picture (the GL context goes, or its contents cannot be trusted any more).
    void destroy();
    // Frames copied from the kept picture so far.
    std::uint64_t reused() const { return reused_; }

private:
    std::vector<unsigned char> last_, next_;
    bool repeat_ = false;  // this frame is described as the one before
    bool kept_ = false;    // the picture of `last_` is in the frame buffer below
    unsigned framebuffer_ = 0, color_ = 0;
    glm::ivec2 size_{0};      // the window's, when `last_` was described
    glm::ivec2 keptSize_{0};  // the frame buffer's
    std::uint64_t reused_ = 0;
};

}  // namespace sk::host::desktop
