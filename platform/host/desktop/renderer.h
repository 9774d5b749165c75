// The 3D pass: every active camera in rising depth order, render-texture cameras into their frame
// buffers and screen cameras into the page area, each drawing every active, enabled renderer's
// mesh at its object's world transform with one directional light and a depth test. Back faces
// of closed, outward-wound opaque meshes are culled (half the triangles for a software rasteriser).
// init() and destroy() pair up and need the GL context.
#pragma once

#include <unordered_map>
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <map>
#include <string>
#include <vector>

namespace sk {
class Log;
class Object;
class Scene;
}  // namespace sk
namespace sk::media {
struct Mesh;
class Camera;
class Texture;
}  // namespace sk::media

namespace sk::host::desktop {

class ChangedRects;
class GpuTextures;

// A rectangle of the window's frame buffer in pixels, origin bottom-left as GL counts.
struct PixelRect {
    int x = 0, y = 0, w = 1, h = 1;
};

// The smallest rectangle holding both (an empty one holds nothing).
PixelRect unite(const PixelRect& a, const PixelRect& b);

class Renderer {
public:
    Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer() { destroy(); }

    // Meshes that cannot be drawn are reported to `log`, once each.
    bool init(Log& log, std::string& error);
    void destroy();

    // A frame is prepared, then drawn. prepare() works out what the scene's cameras show (and
    // uploads what they need) without drawing, and appends a description of that to `signature`:
    // two frames with equal descriptions draw the same pixels. Each camera clears to its
    // background colour, except `feedCamera` (an AR page's main camera, which shows the device
    // camera's picture), clearing to `feedColour`. With `feed`, the device camera's picture is
    // painted into `feedRect` (the viewport then) after the clear, and `feedCamera` draws into that
    // rectangle, so that its projection matches the picture. Returns whether any camera draws to
    // the screen. Developer-only objects are drawn only while showDeveloper is on.
    bool showDeveloper = false;
    bool prepare(const Scene& scene, const PixelRect& page, GpuTextures& textures, const media::Camera* feedCamera,
                 const glm::vec3& feedColour, bool feed, const PixelRect& feedRect,
                 std::vector<unsigned char>& signature);
    // Whether the prepared frame's first screen camera clears all of `page` to its colour.
    bool clearsPage(const PixelRect& page) const;
    // Whether a screen pass draws the device camera's picture (which covers its viewport).
    bool drawsFeed() const;
    // Which render textures the frame draws again: those it shows whose pass differs from the one
    // last drawn into them (or something was uploaded since). Call after the frame's widgets asked
    // for their pictures, before changedArea() and draw().
    void settleTargets(const GpuTextures& textures);
    // Where the screen's pixels may differ from the frame prepared before this one, given the
    // pictures (GL names) uploaded since: false when that cannot be told (a camera moved, a mesh
    // reached behind a camera), else the changed rectangles are added to `areas` (none when
    // nothing on the screen changed), and the render textures (GL names) drawn differently are
    // added to `changedTargets`.
    bool changedArea(const std::vector<unsigned>& changedTextures, ChangedRects& areas,
                     std::vector<unsigned>& changedTargets) const;
    // Draws what the last prepare() found, screen cameras into `screen` (a frame buffer), within
    // `limits` only when they are given; `feedPicture` paints the device camera's picture.
    void draw(unsigned screen, const ChangedRects* limits, GpuTextures& textures,
              const std::function<void()>& feedPicture = {});
    // Forgets the uploaded meshes (the page or the runtime changed).
    void clearMeshes();

private:
    struct GpuMesh {
        unsigned vao = 0, vbo = 0, ebo = 0;
        int indexCount = 0;
        const void* positions = nullptr;
        size_t vertexCount = 0;
        std::int64_t lastUse = 0;
        glm::vec3 lo{0.0f}, hi{0.0f};  // the mesh's bounding box
        // Closed, every edge shared by two triangles in opposite order, wound counter-clockwise
        // seen from outside: its back faces are never seen from outside, so they need not be drawn.
        bool outwardClosed = false;
        unsigned generation = 0;  // of its buffers' contents, unique over the renderer's uploads
    };

public:
    // What a frame draws, as prepare() works it out. One mesh to draw; only 4-byte fields, so that its bytes (the frame's description) hold no padding.
    struct Item {
        unsigned vao, generation;
        int indexCount;
        glm::mat4 model;
        glm::mat3 normal;
        glm::vec4 colour;
        unsigned texture;
        glm::vec3 lo, hi;  // the mesh's bounding box
        // 0: both sides drawn; GL_CCW or GL_CW: the front faces' winding on screen, back faces culled.
        unsigned frontFace;
        // 1: wholly opaque (colour and picture), drawn without blending, which costs a read of
        // every covered pixel on a software rasteriser and changes nothing at alpha 1.
        unsigned opaque;
    };
    // One camera's pass: its frame buffer, where it clears (scissor) and draws (viewport), what it
    // clears, and its items (first .. first + count).
    struct Pass {
        unsigned framebuffer;  // 0: the window
        unsigned target;       // a render texture's colour texture
        PixelRect viewport, scissor;
        glm::vec4 clearColour;
        unsigned clear;  // GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT or only the depth
        unsigned feed;   // paints the device camera's picture first
        glm::mat4 viewProj;
        unsigned first, count;
    };

private:
    // The extra transform that keeps the meshes beneath each shown ViewBounds inside its area.
    std::unordered_map<const Object*, glm::mat4> boundsFits(const Scene& scene, const glm::mat4& viewProj);
    const GpuMesh* upload(const media::Mesh& mesh, const Object& owner);
    void collect(const Scene& scene, const media::Camera& camera, float aspect, GpuTextures& textures);

    Log* log_ = nullptr;
    unsigned program_ = 0;
    int uModel_ = -1, uViewProj_ = -1, uNormal_ = -1, uColor_ = -1, uHasTexture_ = -1, uLight_ = -1, uTexture_ = -1;
    std::map<const media::Mesh*, GpuMesh> meshes_;
    std::vector<const media::Camera*> cameras_;  // this frame's, kept for its storage
    std::vector<Pass> passes_, lastPasses_;
    // Per pass: its render texture (or nullptr), and whether this frame draws it.
    std::vector<const media::Texture*> passTargets_;
    std::vector<unsigned char> drawPass_;
    // What was last drawn into each render texture: its pass and items, the target's serial and
    // the picture uploads counted then.
    struct Drawn {
        std::vector<unsigned char> description;
        std::uint64_t made = 0, uploads = 0;
    };
    std::map<const media::Texture*, Drawn> drawnTargets_;
    std::vector<unsigned char> scratch_;
    std::vector<Item> items_, lastItems_;
    std::int64_t frame_ = 0;
    unsigned uploads_ = 0;
};

}  // namespace sk::host::desktop
