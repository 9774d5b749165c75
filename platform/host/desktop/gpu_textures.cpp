// Uploading pictures and making render targets.
#include "platform/host/desktop/gpu_textures.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "platform/media/texture.h"

namespace sk::host::desktop {

namespace {

// An entry last used in frame 10 is still kept when frame_ is 310 and dropped at 311, about five
// seconds at 60 frames a second.
constexpr std::int64_t kKeepFrames = 300;

// Works on the texture bound at the moment. Without smaller levels MAX_LEVEL must be 0: under a
// mipmap filter GL would treat a texture with missing levels as incomplete.
void setSampling(bool levels) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels ? 1000 : 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// One mipmap level from the one above: each pixel the mean of the 2 x 2 it covers (an odd last
// row or column is left out, a side of 1 kept).
void halve(const std::uint8_t* src, int w, int h, std::uint8_t* dst, int w2, int h2) {
    const size_t stride = size_t(w) * 4;
    for (int y = 0; y < h2; ++y) {
        // The clamp lets a height of 1 average its single row with itself. For h = 5, h2 is 2 and
        // rows 0 to 3 are read, row 4 is not. The + 2 below rounds the mean to the nearest value.
        const std::uint8_t* r0 = src + size_t(std::min(2 * y, h - 1)) * stride;
        const std::uint8_t* r1 = src + size_t(std::min(2 * y + 1, h - 1)) * stride;
        std::uint8_t* d = dst + size_t(y) * size_t(w2) * 4;
        for (int x = 0; x < w2; ++x) {
            const size_t a = size_t(std::min(2 * x, w - 1)) * 4, b = size_t(std::min(2 * x + 1, w - 1)) * 4;
            for (int c = 0; c < 4; ++c)
                d[size_t(x) * 4 + size_t(c)] =
                    std::uint8_t((unsigned(r0[a + size_t(c)]) + r0[b + size_t(c)] + r1[a + size_t(c)] + r1[b + size_t(c)] + 2) / 4);
        }
    }
}

}  // namespace

// The pointer leads into targets_ and stays valid until this entry is erased: by a size change
// here, by endFrame() after long disuse, or by clear().
const GpuTextures::Target* GpuTextures::target(const media::Texture* texture) {
    if (texture == nullptr || !texture->renderTarget) return nullptr;
    targetUse_[texture] = frame_;
    auto it = targets_.find(texture);
    if (it != targets_.end() && it->second.width == texture->width() &&
        it->second.height == texture->height())
        return &it->second;
    // The size changed: the old three GL objects go before the entry does, as their names are
    // stored nowhere else.
    if (it != targets_.end()) {
        glDeleteFramebuffers(1, &it->second.framebuffer);
        glDeleteTextures(1, &it->second.color);
        glDeleteRenderbuffers(1, &it->second.depth);
        targets_.erase(it);
    }
    Target t;
    // A remade target gets a new number too, so a caller can tell that its earlier drawing is gone
    // even if GL hands out the same names again.
    t.made = ++targetsMade_;
    t.width = texture->width();
    t.height = texture->height();
    glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    // Until a camera draws into it, a render texture shows as transparent.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The window's frame buffer is bound afterwards; a caller that was drawing elsewhere has to
    // bind its own again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return &(targets_[texture] = t);
}

unsigned GpuTextures::get(const media::Texture* texture) {
    if (texture == nullptr || texture->width() <= 0 || texture->height() <= 0) return 0;
    if (texture->renderTarget) {
        targetShown_[texture] = frame_;
        const Target* t = target(texture);
        return t != nullptr ? t->color : 0;
    }
    // A first request creates the entry with name 0, which is what marks it as fresh below.
    Picture& p = pictures_[texture];
    p.lastUse = frame_;
    const void* pixels = texture->pixels().data();
    // `live` counts as part of the size because it decides whether smaller levels exist; a switch
    // has to allocate the texture anew.
    const bool sameSize = p.width == texture->width() && p.height == texture->height() && p.live == texture->live;
    if (p.name != 0 && p.pixels == pixels && sameSize && p.version == texture->version) return p.name;
    const bool fresh = p.name == 0;
    if (fresh) glGenTextures(1, &p.name);
    glBindTexture(GL_TEXTURE_2D, p.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A changed picture of the same size (a camera's next frame) overwrites the storage in place.
    // The smaller levels are averaged here: a software GL makes them by drawing each level from
    // the one above, waiting for every one. A live picture (a camera's, a video's) has none: it
    // is shown near its own size, and they would be made again for every picture.
    const auto level = [&](int n, int w, int h, const void* data) {
        if (!fresh && sameSize)
            glTexSubImage2D(GL_TEXTURE_2D, n, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
        else
            glTexImage2D(GL_TEXTURE_2D, n, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    };
    int w = texture->width(), h = texture->height();
    level(0, w, h, pixels);
    const std::uint8_t* above = static_cast<const std::uint8_t*>(pixels);
    for (int n = 1; !texture->live && (w > 1 || h > 1); ++n) {
        const int w2 = std::max(1, w / 2), h2 = std::max(1, h / 2);
        // Two buffers take turns because each level is read while the next is written: level 1
        // goes to levelA_, level 2 reads it and goes to levelB_. A 5 x 3 picture gives 2 x 1, then
        // 1 x 1, where the loop ends.
        std::vector<std::uint8_t>& out = (n % 2 != 0) ? levelA_ : levelB_;
        out.resize(size_t(w2) * size_t(h2) * 4);
        halve(above, w, h, out.data(), w2, h2);
        level(n, w2, h2, out.data());
        above = out.data();
        w = w2;
        h = h2;
    }
    // Sampling settings belong to the texture object, so an overwrite in place keeps them.
    if (fresh || !sameSize) setSampling(!texture->live);
    p.live = texture->live;
    p.pixels = pixels;
    p.width = texture->width();
    p.height = texture->height();
    p.version = texture->version;
    // The alpha of the new pixels is unknown until opaque() is asked.
    p.opaque = -1;
    ++uploads_;
    // Only overwrites in place are listed by name; a new or resized picture shows up as a higher
    // firstUploads_ instead.
    if (fresh || !sameSize)
        ++firstUploads_;
    else
        changed_.push_back(p.name);
    return p.name;
}

bool GpuTextures::shown(const media::Texture* texture) const {
    // endFrame() raises frame_, so older marks stop matching without being erased.
    const auto it = targetShown_.find(texture);
    return it != targetShown_.end() && it->second == frame_;
}

bool GpuTextures::opaque(const media::Texture* texture) {
    if (texture == nullptr || texture->renderTarget) return false;
    auto it = pictures_.find(texture);
    // A picture that get() has not uploaded, or that was dropped since, counts as not opaque.
    if (it == pictures_.end() || it->second.name == 0) return false;
    Picture& p = it->second;
    if (p.opaque < 0) {
        const std::vector<std::uint8_t>& px = texture->pixels();
        p.opaque = 1;
        // Alpha is the fourth byte of each pixel: 3, 7, 11 and so on. The first one below 255
        // settles the answer.
        for (size_t i = 3; i < px.size(); i += 4)
            if (px[i] != 255) {
                p.opaque = 0;
                break;
            }
    }
    return p.opaque == 1;
}

void GpuTextures::endFrame() {
    // Raised before the ages are compared, so something used in the frame just ended has age 1.
    // The list of changed names is emptied here as well and has to be read before this call.
    ++frame_;
    changed_.clear();
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (frame_ - it->second.lastUse <= kKeepFrames) {
            ++it;
            continue;
        }
        glDeleteTextures(1, &it->second.name);
        it = pictures_.erase(it);
    }
    for (auto it = targets_.begin(); it != targets_.end();) {
        if (frame_ - targetUse_[it->first] <= kKeepFrames) {
            ++it;
            continue;
        }
        glDeleteFramebuffers(1, &it->second.framebuffer);
        glDeleteTextures(1, &it->second.color);
        glDeleteRenderbuffers(1, &it->second.depth);
        targetUse_.erase(it->first);
        targetShown_.erase(it->first);
        it = targets_.erase(it);
    }
}

// Needs the GL context still current. The destructor calls this again, which does nothing once the
// maps are empty. frame_ and the counters run on, so target numbers are not reused.
void GpuTextures::clear() {
    for (auto& [tex, p] : pictures_) glDeleteTextures(1, &p.name);
    for (auto& [tex, t] : targets_) {
        glDeleteFramebuffers(1, &t.framebuffer);
        glDeleteTextures(1, &t.color);
        glDeleteRenderbuffers(1, &t.depth);
    }
    pictures_.clear();
    targets_.clear();
    targetUse_.clear();
    targetShown_.clear();
}

}  // namespace sk::host::desktop
