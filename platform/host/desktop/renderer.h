// The 3D pass: every active camera in rising depth order, render-texture cameras into their frame
// buffers and screen cameras into the page area, each drawing every active, enabled renderer's
// mesh at its object's world transform with one directional light and a depth test.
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
}  // namespace sk::media

namespace sk::host::desktop {

class GpuTextures;

// A rectangle of the window's frame buffer in pixels, origin bottom-left as GL counts.
struct PixelRect {
    int x = 0, y = 0, w = 1, h = 1;
};

class Renderer {
public:
    Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer() { destroy(); }

    // Meshes that cannot be drawn are reported to `log`, once each.
    bool init(Log& log, std::string& error);
    void destroy();

    // Draws the scene's cameras; each clears to its background colour, except `feedCamera` (an AR
    // page's main camera, which shows the device camera's picture), clearing to `feedColour`.
    // `feedPicture`, when set, paints the device camera's picture into `feedRect` (the viewport
    // then) after the clear, and `feedCamera` draws into that rectangle, so that its projection
    // matches the picture. Returns whether any camera drew to the screen.
    // Developer-only objects are drawn only while this is on (the developer overlay).
    bool showDeveloper = false;
    bool draw(const Scene& scene, const PixelRect& page, GpuTextures& textures,
              const media::Camera* feedCamera, const glm::vec3& feedColour,
              const std::function<void()>& feedPicture = {}, const PixelRect& feedRect = {});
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
    };
    // The extra transform that keeps the meshes beneath each shown ViewBounds inside its area.
    std::unordered_map<const Object*, glm::mat4> boundsFits(const Scene& scene, const glm::mat4& viewProj);
    const GpuMesh* upload(const media::Mesh& mesh, const Object& owner);
    void drawFrom(const Scene& scene, const media::Camera& camera, float aspect, GpuTextures& textures);

    Log* log_ = nullptr;
    unsigned program_ = 0;
    int uModel_ = -1, uViewProj_ = -1, uNormal_ = -1, uColor_ = -1, uHasTexture_ = -1, uLight_ = -1;
    std::map<const media::Mesh*, GpuMesh> meshes_;
    std::vector<const media::Camera*> cameras_;  // this frame's, kept for its storage
    std::int64_t frame_ = 0;
};

}  // namespace sk::host::desktop
