// Drawing meshes from cameras with OpenGL 3.3.
#include "platform/host/desktop/renderer.h"

#include "platform/host/desktop/changed_rects.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <vector>

#include "platform/core/log.h"
#include "platform/input/selectable.h"
#include "platform/ui/developer.h"
#include "platform/core/scene.h"
#include "platform/host/desktop/gl_program.h"
#include "platform/host/desktop/gpu_textures.h"
#include "platform/host/desktop/mesh_winding.h"
#include "platform/media/camera.h"
#include "platform/media/renderer.h"
#include "platform/media/view_bounds.h"

namespace sk::host::desktop {

namespace {

// Turns a scene's cameras and meshes into flat lists of passes and items, then draws as little of
// them as the changes since the last frame require. Each frame prepare builds the lists,
// settleTargets marks render textures that can stay as drawn, changedArea compares with the
// previous lists and draw issues the GL calls; each step reads what the earlier ones left in the
// members. Meshes are uploaded on first use and freed once unused for more than kKeepFrames
// frames. Everything that touches GL needs the context current.
constexpr std::int64_t kKeepFrames = 300;

// The normal leaves here at whatever length the matrix gives it; the fragment shader normalises it
// after interpolation.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormal;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vNormal = uNormal * aNormal;
    vUv = vec2(aUv.x, 1.0 - aUv.y);  // uv origin bottom-left; pictures are stored top row first
    gl_Position = uViewProj * uModel * vec4(aPosition, 1.0);
}
)";

// Two-sided: mesh winding is not trusted, so faces are lit whichever side the light meets.
const char* kFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uColor;
uniform bool uHasTexture;
uniform sampler2D uTexture;
uniform vec3 uLight;
out vec4 outColor;
void main() {
    vec4 base = uColor;
    if (uHasTexture) base *= texture(uTexture, vUv);
    float n = length(vNormal) > 0.0 ? abs(dot(normalize(vNormal), uLight)) : 0.5;
    outColor = vec4(base.rgb * (0.38 + 0.62 * n), base.a);
}
)";

// Per-vertex normals from the triangles, for meshes that come without them.
std::vector<glm::vec3> normalsOf(const media::Mesh& m) {
    // The cross products are added without normalising, so larger triangles weigh more. A vertex
    // in no usable triangle keeps a zero normal, which the fragment shader lights with the fixed
    // 0.5, a brightness of 0.69.
    std::vector<glm::vec3> n(m.positions.size(), glm::vec3(0));
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const auto a = m.indices[i], b = m.indices[i + 1], c = m.indices[i + 2];
        if (a >= n.size() || b >= n.size() || c >= n.size()) continue;
        const glm::vec3 f = glm::cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
        n[a] += f;
        n[b] += f;
        n[c] += f;
    }
    return n;
}

// Each run of opaque items between see-through ones, nearest first: the depth test then throws
// away the hidden fragments before they are shaded. See-through items keep their place, and so
// does their order against the opaque ones, so what is blended over what stays the same.
void sortFrontToBack(std::vector<Renderer::Item>::iterator first, std::vector<Renderer::Item>::iterator last,
                     const glm::mat4& viewProj) {
    // Depth is taken at the centre of the item's box. A centre at or behind the camera has no
    // usable quotient and gets -1, the near end of the range.
    const auto depth = [&](const Renderer::Item& item) {
        const glm::vec4 q = viewProj * item.model * glm::vec4((item.lo + item.hi) * 0.5f, 1.0f);
        return q.w > 1e-6f ? q.z / q.w : -1.0f;
    };
    // Kept between calls so that its storage is reused each frame.
    thread_local std::vector<std::pair<float, Renderer::Item>> run;
    while (first != last) {
        // With items O1 O2 T O3 O4, where T is see-through, the first round sorts O1 O2 and the
        // second skips T and sorts O3 O4.
        first = std::find_if(first, last, [](const Renderer::Item& i) { return i.opaque != 0; });
        const auto end = std::find_if(first, last, [](const Renderer::Item& i) { return i.opaque == 0; });
        if (end - first > 1) {
            run.clear();
            for (auto it = first; it != end; ++it) run.emplace_back(depth(*it), *it);
            // Equal depths keep tree order, so an unchanged scene gives the same item order each
            // frame and the byte comparison with the last frame holds.
            std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 0; i < run.size(); ++i) first[std::ptrdiff_t(i)] = run[i].second;
        }
        first = end;
    }
}

}  // namespace

// Compiles the one program all items share and looks up its uniforms. The log is kept by pointer
// and has to outlive the renderer's use of it. On failure program_ stays 0.
bool Renderer::init(Log& log, std::string& error) {
    log_ = &log;
    program_ = linkProgram(kVertexShader, kFragmentShader, "3D", error);
    if (program_ == 0) return false;
    uModel_ = glGetUniformLocation(program_, "uModel");
    uViewProj_ = glGetUniformLocation(program_, "uViewProj");
    uNormal_ = glGetUniformLocation(program_, "uNormal");
    uColor_ = glGetUniformLocation(program_, "uColor");
    uHasTexture_ = glGetUniformLocation(program_, "uHasTexture");
    uLight_ = glGetUniformLocation(program_, "uLight");
    uTexture_ = glGetUniformLocation(program_, "uTexture");
    return true;
}

// The zeroed name makes a second call harmless. The GL context must still be current.
void Renderer::destroy() {
    clearMeshes();
    if (program_ != 0) glDeleteProgram(program_);
    program_ = 0;
}

// Items already collected still carry the deleted vertex array names, so prepare has to run again
// before the next draw. uploads_ is not reset, so meshes uploaded later get new generations even
// if GL hands out the same names.
void Renderer::clearMeshes() {
    for (auto& [mesh, g] : meshes_) {
        glDeleteVertexArrays(1, &g.vao);
        glDeleteBuffers(1, &g.vbo);
        glDeleteBuffers(1, &g.ebo);
    }
    meshes_.clear();
}

// Gives the GPU copy of a mesh, uploading it when needed, or null when there is nothing drawable.
// The pointer leads into meshes_, whose entries stay in place while others are added, so it holds
// until its own entry is erased.
const Renderer::GpuMesh* Renderer::upload(const media::Mesh& mesh, const Object& owner) {
    if (mesh.positions.empty() || mesh.indices.empty()) return nullptr;
    GpuMesh& g = meshes_[&mesh];
    g.lastUse = frame_;
    // A mesh is recognised by the address of its position array and its two counts; the contents
    // are not compared.
    const bool same = g.positions == mesh.positions.data() && g.vertexCount == mesh.positions.size() &&
                      g.indexCount == int(mesh.indices.size());
    // A zero vertex array on a known mesh means its indices were refused earlier. It is turned
    // down again without another check or log entry.
    if (same) return g.vao != 0 ? &g : nullptr;
    // These fields are set before the indices are checked, so that a refused mesh is remembered
    // too.
    g.positions = mesh.positions.data();
    g.vertexCount = mesh.positions.size();
    g.lo = g.hi = mesh.positions.front();
    for (const glm::vec3& p : mesh.positions) {
        g.lo = glm::min(g.lo, p);
        g.hi = glm::max(g.hi, p);
    }
    g.indexCount = int(mesh.indices.size());
    // Indices beyond the vertices would read outside the buffer; such a mesh is not drawn.
    for (auto i : mesh.indices) {
        if (i < mesh.positions.size()) continue;
        if (log_ != nullptr)
            log_->error("window: mesh '" + mesh.name + "' on '" + owner.path() + "' has index " +
                        std::to_string(i) + " beyond its " + std::to_string(mesh.positions.size()) +
                        " vertices; not drawn");
        // An earlier valid upload may have left buffers under this entry. On a first upload the
        // names are 0, which GL ignores when deleting.
        glDeleteVertexArrays(1, &g.vao);
        glDeleteBuffers(1, &g.vbo);
        glDeleteBuffers(1, &g.ebo);
        g.vao = g.vbo = g.ebo = 0;
        return nullptr;
    }
    // Worked out once per upload, since it sorts the vertices and hashes the edges; collect reads
    // the stored answer for each item.
    g.outwardClosed = outwardClosed(mesh);
    // The number goes into each item. When new data is put into the same vertex array, the item's
    // bytes still differ from last frame's and its area is redrawn.
    g.generation = ++uploads_;
    // Normals and uvs count only when there is one per vertex; otherwise normals are computed and
    // uvs are zero.
    const bool hasNormals = mesh.normals.size() == mesh.positions.size();
    const bool hasUvs = mesh.uvs.size() == mesh.positions.size();
    const std::vector<glm::vec3> computed = hasNormals ? std::vector<glm::vec3>() : normalsOf(mesh);
    std::vector<float> vertices;
    vertices.reserve(mesh.positions.size() * 8);
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const glm::vec3 p = mesh.positions[i], n = hasNormals ? mesh.normals[i] : computed[i];
        const glm::vec2 uv = hasUvs ? mesh.uvs[i] : glm::vec2(0);
        vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
    }
    // A changed mesh keeps its GL names and has its buffers refilled.
    if (g.vao == 0) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ebo);
    }
    // The vertex array is bound first because it records the element buffer binding and the
    // attribute pointers made below.
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(std::uint32_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
    // Eight floats make 32 bytes per vertex: position at byte 0, normal at 12, uv at 24.
    const GLsizei stride = 8 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
    // Unbound so that a later element buffer binding cannot change this vertex array.
    glBindVertexArray(0);
    return &g;
}

// For each active ViewBounds whose meshes reach beyond its screen area, gives a world matrix that
// shrinks them about the holder's pivot. Holders that already fit get no entry. Uploading here
// supplies the mesh boxes and also marks the meshes as used this frame.
std::unordered_map<const Object*, glm::mat4> Renderer::boundsFits(const Scene& scene, const glm::mat4& viewProj) {
    std::unordered_map<const Object*, glm::mat4> fits;
    // From the scene's list of bounds: no walk over every object each frame.
    const auto all = scene.componentsOf<media::ViewBounds>();
    // The body is a lambda called on the spot, so that a return in it skips just this one bounds.
    for (size_t i = 0; i < all.size(); ++i) [&](const media::ViewBounds* bounds) {
        const Object& holder = bounds->object();
        if (!bounds->isActiveAndEnabled()) return;
        // The area and the meshes' reach in normalised device coordinates.
        const glm::vec2 a0 = glm::vec2(bounds->area.x, bounds->area.y) * 2.0f - 1.0f;
        // Fractions from 0 to 1 become -1 to 1: 0.1 gives -0.8.
        const glm::vec2 a1 = glm::vec2(bounds->area.z, bounds->area.w) * 2.0f - 1.0f;
        const glm::vec3 pivot = holder.worldPosition();
        const glm::vec4 pc4 = viewProj * glm::vec4(pivot, 1.0f);
        // A pivot behind the camera has no place on the screen to shrink towards.
        if (pc4.w <= 0.0f) return;
        const glm::vec2 pc = glm::vec2(pc4) / pc4.w;
        glm::vec2 lo(pc), hi(pc);
        std::function<void(const Object&)> reach = [&](const Object& o) {
            // An inactive object takes its whole subtree out of the measurement.
            if (!o.activeSelf()) return;
            for (const auto& c : o.components()) {
                auto* r = dynamic_cast<const media::Renderer*>(c.get());
                if (r == nullptr || !r->enabled() || r->mesh() == nullptr) continue;
                const GpuMesh* g = upload(*r->mesh(), o);
                if (g == nullptr) continue;
                const glm::mat4 m = viewProj * o.localToWorld();
                // The bits of the number pick the high or low side per axis: corner 5, binary 101,
                // is high x, low y, high z.
                for (int corner = 0; corner < 8; ++corner) {
                    const glm::vec3 p((corner & 1) ? g->hi.x : g->lo.x, (corner & 2) ? g->hi.y : g->lo.y,
                                      (corner & 4) ? g->hi.z : g->lo.z);
                    const glm::vec4 q = m * glm::vec4(p, 1.0f);
                    // Dividing by a w that is not positive would throw the corner to a wrong place
                    // on the screen, so it is left out.
                    if (q.w <= 0.0f) continue;
                    lo = glm::min(lo, glm::vec2(q) / q.w);
                    hi = glm::max(hi, glm::vec2(q) / q.w);
                }
            }
            for (const auto& child : o.children()) reach(*child);
        };
        reach(holder);
        float f = 1.0f;
        // Each overshooting side asks for the share of its reach that fits, and the smallest share
        // wins. With the pivot at 0, a reach to -1.2 and an edge at -0.8, the factor is 0.8 / 1.2,
        // about 0.67. A pivot outside the area on an overshooting side gives 0.
        for (int i = 0; i < 2; ++i) {
            if (lo[i] < pc[i] && lo[i] < a0[i]) f = std::min(f, std::max(0.0f, pc[i] - a0[i]) / (pc[i] - lo[i]));
            if (hi[i] > pc[i] && hi[i] > a1[i]) f = std::min(f, std::max(0.0f, a1[i] - pc[i]) / (hi[i] - pc[i]));
        }
        if (f >= 1.0f) return;
        // The floor keeps the model from vanishing, even where it then does not fit.
        f = std::max(f, 0.05f);
        // Read from the right: pivot to the origin, scale, and back. The pivot itself stays where
        // it is.
        fits[&holder] = glm::translate(glm::mat4(1.0f), pivot) * glm::scale(glm::mat4(1.0f), glm::vec3(f)) *
                        glm::translate(glm::mat4(1.0f), -pivot);
    }(all[i]);
    return fits;
}

// Appends the items one camera sees to items_ and completes the pass just pushed. The caller must
// push that pass first, since its matrix, start and count are filled in here.
void Renderer::collect(const Scene& scene, const media::Camera& camera, float aspect, GpuTextures& textures) {
    const glm::mat4 viewProj = camera.projection(aspect) * camera.view();
    passes_.back().viewProj = viewProj;
    passes_.back().first = unsigned(items_.size());
    const auto fits = boundsFits(scene, viewProj);
    // A camera whose projection mirrors the picture turns every winding over.
    const bool mirroredView = glm::determinant(viewProj) > 0.0f;
    // The scene's renderers in tree order, from its list: a frame costs per renderer, not per object.
    const auto renderers = scene.componentsOf<media::Renderer>();
    for (size_t i = 0; i < renderers.size(); ++i) {
        const media::Renderer* r = renderers[i];
        const Object& o = r->object();
        if (!o.activeInHierarchy() || !r->enabled() || r->mesh() == nullptr) continue;
        if (!showDeveloper && ui::isDeveloperOnly(o)) continue;
        // A selected model (gesture library) shows in a warm tint, so the learner sees what a pinch scales.
        const input::SelectableObject* selectable = input::selectableObjectAt(const_cast<Object*>(&o));
        const bool selected = selectable != nullptr && selectable->isSelected;
        glm::mat4 model = o.localToWorld();
        // The nearest holder above the object, or the object itself, decides; fits of holders
        // further up are not combined with it.
        if (!fits.empty())
            for (const Object* at = &o; at != nullptr; at = at->parent())
                if (auto fit = fits.find(at); fit != fits.end()) {
                    model = fit->second * model;
                    break;
                }
        const glm::mat3 linear(model);
        // The normal matrix below needs an inverse, which a determinant near zero does not give. A
        // uniform scale of 0.00005 gives 1.25e-13 and is dropped.
        const float det = glm::determinant(linear);
        if (std::abs(det) < 1e-12f) continue;  // scaled flat to nothing
        const GpuMesh* g = upload(*r->mesh(), o);
        if (g == nullptr) continue;
        const media::Material& m = r->material();
        Item item;
        item.vao = g->vao;
        item.generation = g->generation;
        item.indexCount = g->indexCount;
        item.model = model;
        // The inverse transpose keeps normals at right angles to their surfaces under uneven
        // scaling.
        item.normal = glm::transpose(glm::inverse(linear));
        // The tint leaves alpha alone, so selecting a model does not change whether it counts as
        // opaque.
        item.colour = selected ? glm::vec4(glm::mix(glm::vec3(m.color), glm::vec3(1.0f, 0.72f, 0.16f), 0.55f), m.color.a)
                               : m.color;
        item.texture = textures.get(m.mainTexture);
        item.lo = g->lo;
        item.hi = g->hi;
        item.frontFace = 0;
        // This flag decides three things together: front-to-back sorting, back-face culling and
        // whether draw blends the item.
        item.opaque = item.colour.a >= 1.0f && (item.texture == 0 || textures.opaque(m.mainTexture)) ? 1 : 0;
        // Back faces are left out only where they cannot show: an opaque closed mesh wholly in
        // front of the near plane (no camera inside it, no cut opening it up).
        if (g->outwardClosed && item.opaque != 0) {
            // A point is in front of the near plane when z + w is positive in clip space. If all
            // eight corners are, the whole box is, and so is the mesh. The margin grows with w to
            // absorb rounding.
            const glm::mat4 toClip = viewProj * model;
            bool inFront = true;
            for (int corner = 0; corner < 8 && inFront; ++corner) {
                const glm::vec4 q = toClip * glm::vec4((corner & 1) ? g->hi.x : g->lo.x, (corner & 2) ? g->hi.y : g->lo.y,
                                                       (corner & 4) ? g->hi.z : g->lo.z, 1.0f);
                inFront = q.z + q.w > 1e-6f * std::abs(q.w);
            }
            // One mirroring, by the model or by the view, turns the front faces clockwise; two
            // cancel out and leave them counter-clockwise.
            if (inFront) item.frontFace = (det < 0.0f) != mirroredView ? GL_CW : GL_CCW;
        }
        items_.push_back(item);
    }
    passes_.back().count = unsigned(items_.size()) - passes_.back().first;
    // Just this pass's items are sorted; those of earlier passes lie before the start.
    sortFrontToBack(items_.begin() + passes_.back().first, items_.end(), viewProj);
}

// Describes the frame without drawing it, though meshes may be uploaded or freed on the way. The
// description is appended to signature, so equal bytes mean the same passes and items. Returns
// whether some camera draws to the screen. Each call moves the previous lists aside, so it belongs
// once per frame, before settleTargets, changedArea and draw.
bool Renderer::prepare(const Scene& scene, const PixelRect& page, GpuTextures& textures, const media::Camera* feedCamera,
                       const glm::vec3& feedColour, bool feed, const PixelRect& feedRect,
                       std::vector<unsigned char>& signature) {
    ++frame_;
    // Swapping keeps last frame's lists for changedArea and reuses the storage of the ones before.
    passes_.swap(lastPasses_);
    items_.swap(lastItems_);
    passes_.clear();
    items_.clear();
    passTargets_.clear();
    // Each object's first camera, from the scene's list of cameras.
    std::vector<const media::Camera*>& cameras = cameras_;
    cameras.clear();
    const auto all = scene.componentsOf<media::Camera>();
    for (size_t i = 0; i < all.size(); ++i) {
        const media::Camera* c = all[i];
        if (c->object().get<media::Camera>() == c && c->isActiveAndEnabled()) cameras.push_back(c);
    }
    // Lower depth draws first; cameras of equal depth keep the scene's order.
    std::stable_sort(cameras.begin(), cameras.end(), [](auto* a, auto* b) { return a->depth < b->depth; });

    bool drewScreen = false;
    for (const media::Camera* cam : cameras) {
        const glm::vec4 bg = cam == feedCamera ? glm::vec4(feedColour, 1.0f) : cam->backgroundColor;
        // Zeroed in full, because passes are compared byte by byte and a screen pass leaves
        // framebuffer, target and sometimes feed as they are here.
        Pass pass{};
        pass.clearColour = bg;
        if (cam->targetTexture != nullptr) {
            const GpuTextures::Target* t = textures.target(cam->targetTexture);
            // Without a target there is no pass, so nothing is collected for this camera.
            if (t == nullptr) continue;
            pass.framebuffer = t->framebuffer;
            pass.target = t->color;
            pass.viewport = pass.scissor = {0, 0, t->width, t->height};
            pass.clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
            passes_.push_back(pass);
            // Runs parallel to passes_: every pass pushed needs one entry here, null for the
            // screen.
            passTargets_.push_back(cam->targetTexture);
            collect(scene, *cam, float(t->width) / float(t->height), textures);
            continue;
        }
        pass.viewport = pass.scissor = page;
        // The first screen camera paints the page; later ones draw over it.
        pass.clear = drewScreen ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
        pass.clearColour.a = 1.0f;
        if (cam == feedCamera && feed) {
            // The device camera's picture, and the AR camera drawing into just that rectangle.
            pass.viewport = feedRect;
            pass.feed = drewScreen ? 0 : 1;
        }
        passes_.push_back(pass);
        passTargets_.push_back(nullptr);
        collect(scene, *cam, float(pass.viewport.w) / float(pass.viewport.h), textures);
        drewScreen = true;
    }
    // Padding bytes have no defined value and would make equal frames look different. A new field
    // has to keep both structs free of gaps and change these sizes.
    static_assert(sizeof(Pass) == 34 * 4 && sizeof(Item) == 41 * 4, "the frame's description holds no padding");
    const auto append = [&](const void* data, size_t bytes) {
        const auto* b = static_cast<const unsigned char*>(data);
        signature.insert(signature.end(), b, b + bytes);
    };
    // The counts come first so that the bytes can be split into passes and items in just one way.
    const std::uint32_t counts[2] = {std::uint32_t(passes_.size()), std::uint32_t(items_.size())};
    append(counts, sizeof counts);
    append(passes_.data(), passes_.size() * sizeof(Pass));
    append(items_.data(), items_.size() * sizeof(Item));

    // Every pass is to be drawn until settleTargets says otherwise.
    drawPass_.assign(passes_.size(), 1);
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        // Collecting is done by now, so meshes of this frame have a difference of 0. One last used
        // in frame 100 goes in frame 401.
        if (frame_ - it->second.lastUse <= kKeepFrames) {
            ++it;
            continue;
        }
        glDeleteVertexArrays(1, &it->second.vao);
        glDeleteBuffers(1, &it->second.vbo);
        glDeleteBuffers(1, &it->second.ebo);
        it = meshes_.erase(it);
    }
    return drewScreen;
}

namespace {

// Bits are compared, not values: 0.0 and -0.0 count as different, which costs no more than a
// redraw.
bool sameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    // Rectangles that do not meet give a size of 0, not a negative one.
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The window pixels the item's bounding box covers in the pass (a pixel of margin for rounding);
// false when the box reaches behind the camera, so that it cannot be bounded.
bool screenRect(const Renderer::Pass& pass, const Renderer::Item& item, PixelRect& out) {
    const glm::mat4 toClip = pass.viewProj * item.model;
    // Starts inside out, so that the first corner sets both ends.
    glm::vec2 lo(1e30f), hi(-1e30f);
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec4 q = toClip * glm::vec4((corner & 1) ? item.hi.x : item.lo.x, (corner & 2) ? item.hi.y : item.lo.y,
                                               (corner & 4) ? item.hi.z : item.lo.z, 1.0f);
        if (q.w <= 1e-6f) return false;
        const glm::vec2 ndc = glm::vec2(q) / q.w;
        lo = glm::min(lo, ndc);
        hi = glm::max(hi, ndc);
    }
    const PixelRect& v = pass.viewport;
    // After clamping, a box wholly to the right, say from 1.2 to 1.5, has lo 1.2 above hi 1 and is
    // caught as outside the view.
    lo = glm::max(lo, glm::vec2(-1.0f));
    hi = glm::min(hi, glm::vec2(1.0f));
    if (lo.x > hi.x || lo.y > hi.y) {  // outside the view
        out = {0, 0, 0, 0};
        return true;
    }
    // In a viewport 800 wide at x 0, a box from -0.5 to 0.5 covers pixels 200 to 600; with the
    // margin x0 is 199 and x1 is 601.
    const int x0 = int(std::floor(float(v.x) + (lo.x + 1.0f) * 0.5f * float(v.w))) - 1;
    const int y0 = int(std::floor(float(v.y) + (lo.y + 1.0f) * 0.5f * float(v.h))) - 1;
    const int x1 = int(std::ceil(float(v.x) + (hi.x + 1.0f) * 0.5f * float(v.w))) + 1;
    const int y1 = int(std::ceil(float(v.y) + (hi.y + 1.0f) * 0.5f * float(v.h))) + 1;
    out = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

}  // namespace

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    // An empty rectangle is passed over, since its corner at 0, 0 would otherwise stretch the
    // result to the origin.
    if (a.w <= 0 || a.h <= 0) return b;
    if (b.w <= 0 || b.h <= 0) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The first screen pass settles the answer, as later ones clear depth alone. With no screen pass
// nothing clears the page.
bool Renderer::clearsPage(const PixelRect& page) const {
    for (const Pass& pass : passes_) {
        if (pass.framebuffer != 0) continue;
        return (pass.clear & GL_COLOR_BUFFER_BIT) != 0 && pass.scissor.x == page.x && pass.scissor.y == page.y &&
               pass.scissor.w == page.w && pass.scissor.h == page.h;
    }
    return false;
}

bool Renderer::drawsFeed() const {
    return std::any_of(passes_.begin(), passes_.end(), [](const Pass& p) { return p.framebuffer == 0 && p.feed != 0; });
}

// Decides which render textures are drawn this frame. It needs the lists from prepare and has to
// run before changedArea and draw, which both read drawPass_.
void Renderer::settleTargets(const GpuTextures& textures) {
    // Records of textures that no pass draws into any more are dropped, so the map does not keep
    // stale pointers.
    for (auto it = drawnTargets_.begin(); it != drawnTargets_.end();)
        it = std::find(passTargets_.begin(), passTargets_.end(), it->first) == passTargets_.end()
                 ? drawnTargets_.erase(it)
                 : std::next(it);
    for (size_t p = 0; p < passes_.size(); ++p) {
        const media::Texture* target = passTargets_[p];
        if (target == nullptr) continue;
        // Not shown this frame: drawn when it is shown again.
        if (!textures.shown(target)) {
            drawPass_[p] = 0;
            continue;
        }
        const Pass& pass = passes_[p];
        // The bytes of the pass and its items, laid out as draw stores them; both places must
        // build them alike or the comparison fails every frame.
        scratch_.assign(reinterpret_cast<const unsigned char*>(&pass),
                        reinterpret_cast<const unsigned char*>(&pass) + sizeof(Pass));
        scratch_.insert(scratch_.end(), reinterpret_cast<const unsigned char*>(items_.data() + pass.first),
                        reinterpret_cast<const unsigned char*>(items_.data() + pass.first + pass.count));
        const auto* t = const_cast<GpuTextures&>(textures).target(target);
        const auto drawn = drawnTargets_.find(target);
        // Drawn again when there is no record of it, when made or the bytes differ, or when
        // uploads() has moved on. That number is for the textures as a whole, so a change in it
        // redraws each shown target.
        drawPass_[p] = t == nullptr || drawn == drawnTargets_.end() || drawn->second.made != t->made ||
                               drawn->second.uploads != textures.uploads() || drawn->second.description != scratch_
                           ? 1
                           : 0;
    }
}

// Collects the screen areas that differ from last frame. False means the difference cannot be
// bounded and the whole screen has to be drawn; the two output lists may then be partly filled.
bool Renderer::changedArea(const std::vector<unsigned>& changedTextures, ChangedRects& areas,
                           std::vector<unsigned>& changedTargets) const {
    // Items are compared by position in the list, which needs equal counts. When sorting swaps two
    // items, both places differ and the areas of both are added.
    if (passes_.size() != lastPasses_.size() || items_.size() != lastItems_.size()) return false;
    const auto changedTexture = [&](unsigned name) {
        return name != 0 && std::find(changedTextures.begin(), changedTextures.end(), name) != changedTextures.end();
    };
    for (size_t p = 0; p < passes_.size(); ++p) {
        const Pass& pass = passes_[p];
        // A different camera matrix, clear colour or rectangle can affect every pixel of the pass.
        if (!sameBytes(&pass, &lastPasses_[p], sizeof(Pass))) return false;
        // A render texture drawn again changes wherever it is shown.
        if (pass.framebuffer != 0) {
            if (drawPass_[p] != 0) changedTargets.push_back(pass.target);
            continue;
        }
        for (unsigned i = pass.first; i < pass.first + pass.count; ++i) {
            const Item& now = items_[i];
            const Item& before = lastItems_[i];
            // Identical bytes are not enough: the texture may have new contents under the same
            // name.
            if (sameBytes(&now, &before, sizeof(Item)) && !changedTexture(now.texture)) continue;
            // Where it was and where it is: one rectangle, unless it jumped far.
            PixelRect was, is;
            if (!screenRect(pass, before, was) || !screenRect(pass, now, is)) return false;  // behind the camera
            areas.add(intersect(was, pass.scissor));
            areas.add(intersect(is, pass.scissor));
        }
    }
    return true;
}

// Draws the prepared passes into their render textures and the given screen framebuffer. An empty
// set of limits gives zero rounds, so render textures are still drawn but the screen is left
// alone.
void Renderer::draw(unsigned screen, const ChangedRects* limits, GpuTextures& textures,
                    const std::function<void()>& feedPicture) {
    if (passes_.empty()) return;
    glEnable(GL_DEPTH_TEST);
    // Less-or-equal lets a later item at the same depth, or a coplanar one, draw over an earlier
    // one.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    // From above, a little left and in front of the scene, in world space.
    glUniform3fv(uLight_, 1, glm::value_ptr(glm::normalize(glm::vec3(-0.35f, 1.0f, -0.55f))));
    glUniform1i(uTexture_, 0);
    glActiveTexture(GL_TEXTURE0);
    const PixelRect* limit = nullptr;
    // Reads limit when called, so each round gets its own rectangle without passing it along.
    const auto scissor = [&](const PixelRect& r) {
        const PixelRect s = limit != nullptr ? intersect(r, *limit) : r;
        glScissor(s.x, s.y, s.w, s.h);
    };
    // The screen's passes are drawn once per changed rectangle (or once, whole).
    const size_t rounds = limits != nullptr ? limits->size() : 1;
    for (size_t p = 0; p < passes_.size(); ++p) {
        const Pass& pass = passes_[p];
        if (drawPass_[p] == 0) continue;
        if (const media::Texture* target = passTargets_[p]; target != nullptr) {
            // Kept as drawn now, so that an unchanged pass need not be drawn again.
            Drawn& d = drawnTargets_[target];
            const GpuTextures::Target* t = textures.target(target);
            d.made = t != nullptr ? t->made : 0;
            d.uploads = textures.uploads();
            d.description.assign(reinterpret_cast<const unsigned char*>(&pass),
                                 reinterpret_cast<const unsigned char*>(&pass) + sizeof(Pass));
            d.description.insert(d.description.end(), reinterpret_cast<const unsigned char*>(items_.data() + pass.first),
                                 reinterpret_cast<const unsigned char*>(items_.data() + pass.first + pass.count));
        }
        // Render textures are drawn whole; only the screen's passes keep to the limits.
        for (size_t round = 0; round < (pass.framebuffer != 0 ? 1 : rounds); ++round) {
            limit = limits != nullptr && pass.framebuffer == 0 ? &(*limits)[round] : nullptr;
            glBindFramebuffer(GL_FRAMEBUFFER, pass.framebuffer != 0 ? pass.framebuffer : screen);
            glViewport(pass.viewport.x, pass.viewport.y, pass.viewport.w, pass.viewport.h);
            // Clearing obeys the scissor but not the viewport. On the screen that confines it to
            // the page and the limit; a render texture is cleared whole.
            if (pass.framebuffer == 0) {
                glEnable(GL_SCISSOR_TEST);
                scissor(pass.scissor);
            } else {
                glDisable(GL_SCISSOR_TEST);
            }
            const glm::vec4& bg = pass.clearColour;
            glClearColor(bg.r, bg.g, bg.b, bg.a);
            glClear(pass.clear);
            // Once the page is cleared, drawing is narrowed to the viewport, which for the AR
            // camera is smaller than the page.
            if (pass.framebuffer == 0) scissor(pass.viewport);
            if (pass.feed != 0 && feedPicture) {
                feedPicture();
                // The callback may have left another program in use.
                glUseProgram(program_);
            }
            glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, glm::value_ptr(pass.viewProj));
            // No item holds these values, so the first one sets every state afresh, whatever the
            // callback or the last round left. Zero would not do, as it is a real value for all
            // three.
            unsigned texture = ~0u, frontFace = ~0u, blend = ~0u;
            for (unsigned i = pass.first; i < pass.first + pass.count; ++i) {
                const Item& item = items_[i];
                // Drawing only part of the screen, meshes wholly outside it are left out.
                if (limit != nullptr && pass.framebuffer == 0) {
                    PixelRect r;
                    // An item whose rectangle cannot be bounded is drawn rather than skipped.
                    if (screenRect(pass, item, r) && intersect(r, *limit).w * intersect(r, *limit).h == 0) continue;
                }
                if (item.frontFace != frontFace) {
                    if (item.frontFace == 0) {
                        glDisable(GL_CULL_FACE);
                    } else {
                        glEnable(GL_CULL_FACE);
                        glFrontFace(item.frontFace);
                    }
                    frontFace = item.frontFace;
                }
                // Opaque items do without blending, which spares reading back the colour beneath
                // them.
                if (const unsigned b = item.opaque != 0 ? 0 : 1; b != blend) {
                    if (b != 0)
                        glEnable(GL_BLEND);
                    else
                        glDisable(GL_BLEND);
                    blend = b;
                }
                glUniformMatrix4fv(uModel_, 1, GL_FALSE, glm::value_ptr(item.model));
                glUniformMatrix3fv(uNormal_, 1, GL_FALSE, glm::value_ptr(item.normal));
                glUniform4fv(uColor_, 1, glm::value_ptr(item.colour));
                if (item.texture != texture) {
                    // Texture 0 means none: the shader then uses the plain colour and does not
                    // sample.
                    glUniform1i(uHasTexture_, item.texture != 0 ? 1 : 0);
                    glBindTexture(GL_TEXTURE_2D, item.texture);
                    texture = item.texture;
                }
                glBindVertexArray(item.vao);
                glDrawElements(GL_TRIANGLES, item.indexCount, GL_UNSIGNED_INT, nullptr);
            }
            // Back to the state the next clear, callback or pass starts from, whatever the last
            // item needed.
            glDisable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glEnable(GL_BLEND);
        }
    }
    // A render texture may have been the last pass, so the screen is bound again for whatever
    // draws next. Blending stays on.
    glBindFramebuffer(GL_FRAMEBUFFER, screen);
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
}

}  // namespace sk::host::desktop
