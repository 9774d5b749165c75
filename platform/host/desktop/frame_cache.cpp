/*
 * Keeps the last drawn frame in an offscreen framebuffer and decides whether it can be shown
 * again. In a frame the caller fills the description and asks unchanged(); if that fails it calls
 * bind() and draws, and present() ends both paths. `kept_` is true only between a finished drawing
 * and the next bind() or destroy().
 */
#include "platform/host/desktop/frame_cache.h"

#include <epoxy/gl.h>

namespace sk::host::desktop {

bool FrameCache::unchanged(glm::ivec2 size) {
    const bool same = kept_ && size == size_ && next_ == last_;
    // Swapped whatever the result, so this frame becomes the one to compare with; begin() clears
    // the older bytes left in next_.
    last_.swap(next_);
    if (same) ++reused_;
    return same;
}

bool FrameCache::bind(glm::ivec2 size) {
    bound_ = false;
    if (size.x <= 0 || size.y <= 0) return false;
    if (inWindow_) {
        size_ = size;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        kept_ = false;
        bound_ = true;
        return true;
    }
    // Storage is made on first use and again when the window size changes; destroy() also resets
    // size_ and kept_.
    if (framebuffer_ == 0 || size != size_) {
        destroy();
        glGenTextures(1, &color_);
        glBindTexture(GL_TEXTURE_2D, color_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.x, size.y);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            destroy();
            return false;
        }
        size_ = size;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Until the frame is drawn the picture holds neither the last frame nor this one.
    kept_ = false;
    bound_ = true;
    return true;
}

void FrameCache::present() {
    // Without a bind() before it, as for an unchanged frame, kept_ stays as it was and the older
    // picture is copied again.
    if (bound_) kept_ = true;
    bound_ = false;
    if (!kept_ || inWindow_) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    // The scissor test would cut the blit too, and a partly drawn frame would reach the window in
    // part only.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, size_.x, size_.y, 0, 0, size_.x, size_.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Needs the GL context current if objects exist. The zeroed names make a second call harmless.
void FrameCache::destroy() {
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
    if (color_ != 0) glDeleteTextures(1, &color_);
    if (depth_ != 0) glDeleteRenderbuffers(1, &depth_);
    framebuffer_ = color_ = depth_ = 0;
    size_ = {0, 0};
    kept_ = bound_ = false;
}

}  // namespace sk::host::desktop
