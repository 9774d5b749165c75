// GL copies of the runtime's pictures, and the frame buffers of render-texture cameras. A picture
// is uploaded on first use and again when its pixels change (its version counter or its buffer);
// entries unused for a while
// are dropped, and everything is dropped when the page or the runtime changes (the pictures are
// then new objects that may sit at old addresses).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace sk::media {
class Texture;
}

namespace sk::host::desktop {

class GpuTextures {
public:
    struct Target {
        unsigned framebuffer = 0, color = 0, depth = 0;
        int width = 0, height = 0;
        std::uint64_t made = 0;  // unique over the targets made: a new one holds nothing drawn
    };

    GpuTextures() = default;
    GpuTextures(const GpuTextures&) = delete;
    GpuTextures& operator=(const GpuTextures&) = delete;
    ~GpuTextures() { clear(); }

    // The GL texture showing `texture` (a render target's colour buffer for render textures); 0 for none.
    unsigned get(const media::Texture* texture);
    // The frame buffer a camera with this render texture draws into, made on first use.
    const Target* target(const media::Texture* texture);
    // Call once a frame: forgets what has not been used for a few seconds.
    void endFrame();
    void clear();
    // Whether get() was asked for this render texture since the last endFrame(), that is, whether
    // this frame shows it.
    bool shown(const media::Texture* texture) const;
    // Whether every pixel of the picture (as last uploaded by get()) is fully opaque; worked out
    // on first asking, once for each change of its pixels.
    bool opaque(const media::Texture* texture);
    // Pictures uploaded so far (first uploads and re-uploads).
    std::uint64_t uploads() const { return uploads_; }
    // The pictures (GL names) uploaded again since the last endFrame(); a first upload counts as
    // an unknown change (see uploads()).
    const std::vector<unsigned>& changedSinceLastFrame() const { return changed_; }
    std::uint64_t firstUploads() const { return firstUploads_; }

private:
    struct Picture {
        unsigned name = 0;
        const void* pixels = nullptr;
        int width = 0, height = 0;
        std::uint64_t version = 0;
        std::int64_t lastUse = 0;
        int opaque = -1;  // unknown, no, yes
        bool live = false;  // uploaded without smaller levels
    };
    std::map<const media::Texture*, Picture> pictures_;
    std::map<const media::Texture*, Target> targets_;
    std::map<const media::Texture*, std::int64_t> targetUse_, targetShown_;
    std::uint64_t targetsMade_ = 0;
    std::int64_t frame_ = 0;
    std::uint64_t uploads_ = 0, firstUploads_ = 0;
    std::vector<unsigned> changed_;
    std::vector<std::uint8_t> levelA_, levelB_;  // mipmap levels being made, kept for their storage
};

}  // namespace sk::host::desktop
