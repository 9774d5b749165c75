// Loading glTF files into Model (tinygltf parses, this file checks every accessor it reads and
// converts to the runtime's axes), sampling animation channels, and GltfModel's node objects.
#include "platform/media/model.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <glm/gtx/matrix_decompose.hpp>
#include <set>
#include <type_traits>

#include "platform/core/object.h"
#include "platform/core/runtime.h"
#include "platform/media/animator.h"
#include "platform/media/texture.h"
#include "platform/scene/json_text.h"
#include "platform/services/files.h"

namespace sk::media {

namespace fs = std::filesystem;

namespace {

// glTF is right-handed; mirroring x gives the runtime's left-handed axes.
glm::vec3 mirror(glm::vec3 v) { return {-v.x, v.y, v.z}; }
// Mirroring x keeps turns about x and reverses those about y and z. A quarter turn about y, (0,
// 0.707, 0, 0.707), becomes (0, -0.707, 0, 0.707). Positions and rotations must both be mirrored,
// or a node's children would swing the wrong way.
glm::vec4 mirrorQuat(glm::vec4 q) { return {q.x, -q.y, -q.z, q.w}; }  // x, y, z, w
// glm's constructor takes w first, while the vectors here keep w last as glTF does.
glm::quat toQuat(glm::vec4 q) { return glm::quat(q.w, q.x, q.y, q.z); }

// Carries the reason a file is refused from any depth of the conversion up to loadFromBytes(),
// which puts the model's path in front and returns nullptr.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads accessors. Every count, offset and stride is checked against its view and buffer, in
// checked arithmetic, before anything is allocated or copied: a count is only believed once the
// file's buffers are known to hold that many elements.
class Accessors {
public:
    // Adds up the bytes of all buffers. A sum that overflows stays at SIZE_MAX instead of wrapping
    // to a small number; elements() uses it as the limit for accessors that have no view.
    explicit Accessors(const tinygltf::Model& g) : g_(g) {
        for (const auto& b : g.buffers)
            if (__builtin_add_overflow(bufferBytes_, b.data.size(), &bufferBytes_)) bufferBytes_ = SIZE_MAX;
    }

    // The accessor's elements as floats, `components` per element; `what` names it in errors.
    std::vector<float> floats(int index, int components, const std::string& what) const {
        return elements<float>(index, components, what);
    }

    // Once this returns, each index is below vertexCount, so convertPrimitive() can subscript the
    // positions with them unchecked.
    std::vector<std::uint32_t> indices(int index, size_t vertexCount, const std::string& what) const {
        auto out = elements<std::uint32_t>(index, 1, what);
        for (const std::uint32_t i : out)
            if (i >= vertexCount) throw LoadError(what + ": index " + std::to_string(i) + " beyond the vertices");
        return out;
    }

private:
    // Where elements lie in a buffer, once checked.
    struct Located {
        // Stays null for an accessor without a view, which tells elements() to leave the zeros in
        // place.
        const unsigned char* base = nullptr;
        size_t stride = 0;
    };

    // An absent reference reaches this as -1, so the sign is tested before the cast to size_t
    // would turn it into a huge index.
    const tinygltf::Accessor& accessor(int index, const std::string& what) const {
        if (index < 0 || size_t(index) >= g_.accessors.size())
            throw LoadError(what + ": no accessor " + std::to_string(index));
        return g_.accessors[size_t(index)];
    }

    // Guards index accessors and sparse indices alike. unsignedAt() relies on it, since it reads
    // whatever is neither a byte nor a short as four bytes.
    static bool unsignedInteger(int type) {
        return type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
               type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    }

    // Throws for types outside these six, so the readers further down never meet a width they do
    // not know.
    static size_t componentSize(int type, const std::string& what) {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_BYTE:
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
            case TINYGLTF_COMPONENT_TYPE_SHORT:
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
            default: throw LoadError(what + ": unsupported component type " + std::to_string(type));
        }
    }

    // The order matters: the type is checked first, then the dense and sparse parts are located,
    // and only then is the output allocated and filled. The result is flat, count * components
    // values, so three VEC3 elements give nine. Sparse values go in last, because they replace
    // dense ones.
    template <class T>
    std::vector<T> elements(int index, int components, const std::string& what) const {
        const tinygltf::Accessor& a = accessor(index, what);
        const std::string name = what + ": accessor " + std::to_string(index);
        const int has = tinygltf::GetNumComponentsInType(std::uint32_t(a.type));
        // tinygltf gives -1 for a type it does not know, which matches no expected count and is
        // refused here too.
        if (has != components)
            throw LoadError(name + " has " + std::to_string(has) + " components per element, expected " +
                            std::to_string(components));
        if constexpr (std::is_same_v<T, std::uint32_t>) {
            if (!unsignedInteger(a.componentType)) throw LoadError(name + ": indices must be unsigned integers");
        }
        const size_t element = componentSize(a.componentType, name) * size_t(components);
        // For 100 VEC3 floats an element is 12 bytes, values is 300 and bytes is 1200. If either
        // product could wrap, a huge count would pass as a small one and the copy would run past
        // the allocation.
        size_t values = 0, bytes = 0;
        if (__builtin_mul_overflow(a.count, size_t(components), &values) ||
            __builtin_mul_overflow(a.count, element, &bytes))
            throw LoadError(name + " has count " + std::to_string(a.count) + ", too large for any file");
        Located dense;
        if (a.bufferView >= 0) {
            // Dense data honours the view's stride, since vertex attributes may be interleaved;
            // the sparse parts below pass false.
            dense = locate(a.bufferView, a.byteOffset, a.count, element, true, name);
        } else if (bytes > bufferBytes_) {
            // Without a view the elements start as zeros; still no more of them than the file carries data for.
            throw LoadError(name + " has count " + std::to_string(a.count) + ", more than the file's buffers hold (" +
                            std::to_string(bufferBytes_) + " bytes)");
        }

        size_t sparseCount = 0;
        Located where, sparseValues;
        int indexType = 0;
        if (a.sparse.isSparse) {
            // Sparse entries replace elements of this accessor, so more entries than elements, or
            // none at all, means a broken file. The sign is settled before the cast to size_t.
            if (a.sparse.count < 1 || size_t(a.sparse.count) > a.count)
                throw LoadError(name + ": sparse count " + std::to_string(a.sparse.count) + " is not within 1.." +
                                std::to_string(a.count));
            sparseCount = size_t(a.sparse.count);
            indexType = a.sparse.indices.componentType;
            if (!unsignedInteger(indexType))
                throw LoadError(name + ": sparse indices must be unsigned integers, not component type " +
                                std::to_string(indexType));
            // Tested while still signed: cast to size_t, an offset of -4 would become a number
            // near the top of the range.
            if (a.sparse.indices.byteOffset < 0 || a.sparse.values.byteOffset < 0)
                throw LoadError(name + ": sparse byte offset below 0");
            where = locate(a.sparse.indices.bufferView, size_t(a.sparse.indices.byteOffset), sparseCount,
                           componentSize(indexType, name), false, name + " (sparse indices)");
            sparseValues = locate(a.sparse.values.bufferView, size_t(a.sparse.values.byteOffset), sparseCount,
                                  element, false, name + " (sparse values)");
        }

        // A value takes at least one byte in the file and four here, so this allocation is at most
        // four times the bytes already found to exist. The zeros are also the real content of an
        // accessor without a view.
        std::vector<T> out(values, T{});
        const size_t size = element / size_t(components);
        if (dense.base != nullptr)
            for (size_t i = 0; i < a.count; ++i)
                for (size_t c = 0; c < size_t(components); ++c)
                    out[i * size_t(components) + c] =
                        value<T>(dense.base + i * dense.stride + c * size, a.componentType, a.normalized);
        // Lays the sparse values over the dense ones. With three components, sparse index 2
        // overwrites out[6] to out[8]. The indices are data in the file, so each is checked as it
        // is read; if one is listed twice, the later value stays.
        for (size_t i = 0; i < sparseCount; ++i) {
            const std::uint32_t at = unsignedAt(where.base + i * where.stride, indexType);
            if (at >= a.count)
                throw LoadError(name + ": sparse index " + std::to_string(at) + " beyond its count " +
                                std::to_string(a.count));
            for (size_t c = 0; c < size_t(components); ++c)
                out[size_t(at) * size_t(components) + c] =
                    value<T>(sparseValues.base + i * sparseValues.stride + c * size, a.componentType, a.normalized);
        }
        return out;
    }

    // `count` elements of `element` bytes from `offset` into a view: all inside the view, the view
    // inside its buffer. Sparse parts are tightly packed whatever the view says.
    Located locate(int viewIndex, size_t offset, size_t count, size_t element, bool strided,
                   const std::string& what) const {
        if (viewIndex < 0 || size_t(viewIndex) >= g_.bufferViews.size())
            throw LoadError(what + ": no buffer view " + std::to_string(viewIndex));
        const tinygltf::BufferView& v = g_.bufferViews[size_t(viewIndex)];
        if (v.buffer < 0 || size_t(v.buffer) >= g_.buffers.size())
            throw LoadError(what + ": buffer view " + std::to_string(viewIndex) + " names no buffer");
        const auto& data = g_.buffers[size_t(v.buffer)].data;
        // A view stride of 0 means tightly packed. With a stride of 32 and 12-byte positions, the
        // reader steps over 20 bytes of other attributes after each element.
        const size_t stride = strided && v.byteStride != 0 ? v.byteStride : element;
        const auto beyond = [&] {
            return LoadError(what + ": " + std::to_string(count) + " elements from byte " + std::to_string(offset) +
                             " lie beyond buffer view " + std::to_string(viewIndex) + " or its buffer " +
                             std::to_string(v.buffer));
        };
        // Elements that overlap would also let a small view stand for a large count, and the limit
        // on the output's size rests on each element having its own bytes.
        if (stride < element) throw LoadError(what + ": buffer view " + std::to_string(viewIndex) +
                                              " has a stride shorter than one element");
        // Three 12-byte elements with stride 16 end at 2 * 16 + 12 = 44, not 48: the last element
        // needs no padding after it, so a view that stops right there is accepted.
        size_t viewEnd = 0, start = 0, span = 0, end = 0;
        if (__builtin_add_overflow(v.byteOffset, v.byteLength, &viewEnd) || viewEnd > data.size()) throw beyond();
        // Must come before the range check, where count - 1 would wrap to the largest size_t. The
        // pointer returned is never read, as there are no elements.
        if (count == 0) return {data.data() + v.byteOffset, stride};
        // offset + (count - 1) * stride + element, every step checked.
        if (__builtin_add_overflow(v.byteOffset, offset, &start) ||
            __builtin_mul_overflow(count - 1, stride, &span) || __builtin_add_overflow(start, span, &end) ||
            __builtin_add_overflow(end, element, &end) || end > viewEnd)
            throw beyond();
        return {data.data() + start, stride};
    }

    // Picks the reader at compile time. Indices stay integers all the way, because a float can no
    // longer hold each whole number above 2^24 and would shift large indices.
    template <class T>
    static T value(const unsigned char* p, int type, bool normalized) {
        if constexpr (std::is_same_v<T, std::uint32_t>)
            return unsignedAt(p, type);
        else
            return component(p, type, normalized);
    }

    // Elements may start at an address that is not a multiple of their size, so they are copied
    // out with memcpy; reading through a cast pointer would be undefined there. The default case
    // is the 32-bit type, the only other one that callers let through.
    static std::uint32_t unsignedAt(const unsigned char* p, int type) {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t s;
                std::memcpy(&s, p, 2);
                return s;
            }
            default: {
                std::uint32_t u;
                std::memcpy(&u, p, 4);
                return u;
            }
        }
    }

    // Reads one component as a float. Normalized integers are scaled to 0..1 when unsigned and to
    // -1..1 when signed; others keep their number, so an unsigned byte of 255 gives 1.0 or 255.0.
    static float component(const unsigned char* p, int type, bool normalized) {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float f;
                std::memcpy(&f, p, 4);
                return f;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                return normalized ? float(p[0]) / 255.0f : float(p[0]);
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const auto b = std::int8_t(p[0]);
                // The signed range has one more step below zero than above: -128 / 127 is about
                // -1.008, which the clamp brings back to -1.
                return normalized ? std::max(float(b) / 127.0f, -1.0f) : float(b);
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t s;
                std::memcpy(&s, p, 2);
                return normalized ? float(s) / 65535.0f : float(s);
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                std::int16_t s;
                std::memcpy(&s, p, 2);
                return normalized ? std::max(float(s) / 32767.0f, -1.0f) : float(s);
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                std::uint32_t u;
                std::memcpy(&u, p, 4);
                return float(u);
            }
            default:
                return 0.0f;
        }
    }

    // A reference, not a copy: the parsed model must outlive this object, and its buffers must not
    // change meanwhile, or the sum below goes stale.
    const tinygltf::Model& g_;
    size_t bufferBytes_ = 0;
};

// Triangle list from a primitive's mode; points and lines have nothing to fill.
std::vector<std::uint32_t> triangles(int mode, std::vector<std::uint32_t> idx) {
    // Keeps the winding of the source, since convertPrimitive() turns every triangle over
    // afterwards in the same way. Fewer than three indices give an empty list in every mode.
    std::vector<std::uint32_t> out;
    switch (mode) {
        case TINYGLTF_MODE_TRIANGLES:
            // Drops an incomplete last triangle: eight indices become six.
            idx.resize(idx.size() - idx.size() % 3);
            return idx;
        case TINYGLTF_MODE_TRIANGLE_STRIP:
            for (size_t i = 2; i < idx.size(); ++i) {
                // Each triangle of a strip winds opposite to the one before, so every second one
                // has its first two corners swapped: indices 0, 1, 2, 3 give (0, 1, 2) and (2, 1,
                // 3).
                if (i % 2 == 0)
                    out.insert(out.end(), {idx[i - 2], idx[i - 1], idx[i]});
                else
                    out.insert(out.end(), {idx[i - 1], idx[i - 2], idx[i]});
            }
            return out;
        case TINYGLTF_MODE_TRIANGLE_FAN:
            // All triangles of a fan share the first corner: 0, 1, 2, 3 give (0, 1, 2) and (0, 2,
            // 3).
            for (size_t i = 2; i < idx.size(); ++i) out.insert(out.end(), {idx[0], idx[i - 1], idx[i]});
            return out;
        default:
            return out;
    }
}

// Converts one primitive to the runtime's axes. The positions come first, because their count n is
// what normals, texture coordinates and indices are checked against. Missing texture coordinates
// leave uvs empty, while missing normals are worked out at the end.
std::shared_ptr<Mesh> convertPrimitive(const Accessors& acc, const tinygltf::Primitive& p,
                                       const std::string& what) {
    auto pos = p.attributes.find("POSITION");
    if (pos == p.attributes.end()) throw LoadError(what + " has no POSITION");
    auto mesh = std::make_shared<Mesh>();
    const auto positions = acc.floats(pos->second, 3, what + " POSITION");
    const size_t n = positions.size() / 3;
    mesh->positions.resize(n);
    for (size_t i = 0; i < n; ++i)
        mesh->positions[i] = mirror({positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]});
    if (auto it = p.attributes.find("NORMAL"); it != p.attributes.end()) {
        const auto normals = acc.floats(it->second, 3, what + " NORMAL");
        // Both arrays hold three floats per vertex, so equal sizes mean equal counts.
        if (normals.size() != positions.size())
            throw LoadError(what + ": NORMAL count differs from POSITION");
        mesh->normals.resize(n);
        for (size_t i = 0; i < n; ++i)
            mesh->normals[i] = mirror({normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]});
    }
    if (auto it = p.attributes.find("TEXCOORD_0"); it != p.attributes.end()) {
        const auto uvs = acc.floats(it->second, 2, what + " TEXCOORD_0");
        if (uvs.size() / 2 != n) throw LoadError(what + ": TEXCOORD_0 count differs from POSITION");
        mesh->uvs.resize(n);
        // glTF counts v from the top of the picture and the runtime from the bottom, so 0.25
        // becomes 0.75.
        for (size_t i = 0; i < n; ++i) mesh->uvs[i] = {uvs[2 * i], 1.0f - uvs[2 * i + 1]};
    }
    std::vector<std::uint32_t> idx;
    if (p.indices >= 0) {
        idx = acc.indices(p.indices, n, what + " indices");
    } else {
        // Without indices the vertices are used in the order they are stored, so the steps below
        // need only one path.
        idx.resize(n);
        for (size_t i = 0; i < n; ++i) idx[i] = std::uint32_t(i);
    }
    // Strips and fans must be expanded before the swap below, which takes the indices in threes.
    mesh->indices = triangles(p.mode, std::move(idx));
    // The mirror turns the winding; swap two corners to keep faces counter-clockwise from outside.
    for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3)
        std::swap(mesh->indices[i + 1], mesh->indices[i + 2]);
    if (mesh->normals.empty()) {
        // Runs after the winding swap, so that the cross products point outwards. A cross product
        // is as long as twice the triangle's area, so large faces weigh more at a shared vertex.
        // In a plain triangle list without indices no vertex is shared, and the faces come out
        // flat.
        mesh->normals.assign(n, glm::vec3(0.0f));
        for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
            const auto a = mesh->indices[i], b = mesh->indices[i + 1], c = mesh->indices[i + 2];
            const glm::vec3 f =
                glm::cross(mesh->positions[b] - mesh->positions[a], mesh->positions[c] - mesh->positions[a]);
            mesh->normals[a] += f;
            mesh->normals[b] += f;
            mesh->normals[c] += f;
        }
        // A vertex used by no triangle, or only by ones without area, has a zero sum. Normalizing
        // that would give NaN, so it gets an upward normal.
        for (auto& v : mesh->normals) v = glm::length(v) > 0 ? glm::normalize(v) : glm::vec3(0, 1, 0);
    }
    return mesh;
}

// Takes the node's transform from its 16-value matrix if it has one, otherwise from the separate
// parts, each of which keeps its neutral value when absent. Both ways end in the same mirroring,
// so t, r and s hold glTF's axes until the last three assignments.
void convertNode(const tinygltf::Node& src, ModelNode& dst) {
    glm::vec3 t(0.0f), s(1.0f);
    glm::vec4 r(0, 0, 0, 1);
    if (src.matrix.size() == 16) {
        glm::mat4 m;
        // glTF stores matrices by column, as glm does: values 12 to 14 are the translation and
        // land in m[3].
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) m[c][row] = float(src.matrix[size_t(c * 4 + row)]);
        glm::vec3 skew;
        glm::vec4 persp;
        glm::quat q;
        // Skew and perspective are dropped, since a node keeps only translation, rotation and
        // scale. If the matrix cannot be taken apart, the rotation stays the identity.
        if (glm::decompose(m, s, q, t, skew, persp)) r = {q.x, q.y, q.z, q.w};
    } else {
        if (src.translation.size() == 3)
            t = {float(src.translation[0]), float(src.translation[1]), float(src.translation[2])};
        if (src.rotation.size() == 4)
            r = {float(src.rotation[0]), float(src.rotation[1]), float(src.rotation[2]),
                 float(src.rotation[3])};
        if (src.scale.size() == 3) s = {float(src.scale[0]), float(src.scale[1]), float(src.scale[2])};
    }
    dst.translation = mirror(t);
    // A rotation of all zeros has no direction to normalize and becomes the identity.
    dst.rotation = glm::length(r) > 0 ? glm::normalize(toQuat(mirrorQuat(r))) : glm::quat(1, 0, 0, 0);
    // Scale is not mirrored: flipping x before and after scaling along the axes cancels out.
    dst.scale = s;
}

// Converts one animation to a clip, each channel with its own keys. Channels that move no node are
// skipped, but a bad reference or bad keys in a used channel refuse the whole model. The checks
// here are what lets AnimationChannel::sample() subscript times and values without testing again.
AnimationClip convertAnimation(const tinygltf::Model& g, const Accessors& acc, const tinygltf::Animation& a,
                               size_t index) {
    AnimationClip clip;
    clip.name = a.name.empty() ? "animation" + std::to_string(index) : a.name;
    const std::string what = "animation '" + clip.name + "'";
    for (size_t ci = 0; ci < a.channels.size(); ++ci) {
        const auto& ch = a.channels[ci];
        const std::string at = what + " channel " + std::to_string(ci);
        ChannelPath path;
        if (ch.target_path == "translation")
            path = ChannelPath::Translation;
        else if (ch.target_path == "rotation")
            path = ChannelPath::Rotation;
        else if (ch.target_path == "scale")
            path = ChannelPath::Scale;
        else
            continue;  // morph weights and extension targets move nothing here
        // glTF allows a channel without a target node; it has nothing to move.
        if (ch.target_node < 0) continue;
        if (size_t(ch.target_node) >= g.nodes.size())
            throw LoadError(at + ": no node " + std::to_string(ch.target_node));
        if (ch.sampler < 0 || size_t(ch.sampler) >= a.samplers.size())
            throw LoadError(at + ": no sampler " + std::to_string(ch.sampler));
        const auto& sm = a.samplers[size_t(ch.sampler)];
        AnimationChannel out;
        out.node = ch.target_node;
        out.path = path;
        if (sm.interpolation.empty() || sm.interpolation == "LINEAR")
            out.interpolation = Interpolation::Linear;
        else if (sm.interpolation == "STEP")
            out.interpolation = Interpolation::Step;
        else if (sm.interpolation == "CUBICSPLINE")
            out.interpolation = Interpolation::CubicSpline;
        else
            throw LoadError(at + ": unknown interpolation '" + sm.interpolation + "'");
        out.times = acc.floats(sm.input, 1, at + " input");
        // Needed before times.back() is read for the clip's length below.
        if (out.times.empty()) throw LoadError(at + ": no keys");
        // Written as a negated >= so that a NaN among several keys is refused too. Equal
        // neighbours are allowed and make the value jump at that time.
        for (size_t i = 1; i < out.times.size(); ++i)
            if (!(out.times[i] >= out.times[i - 1])) throw LoadError(at + ": key times are not ascending");
        const int comps = path == ChannelPath::Rotation ? 4 : 3;
        const auto v = acc.floats(sm.output, comps, at + " output");
        // A cubic spline stores an in-tangent, a value and an out-tangent for each key. Four
        // rotation keys then need 12 entries of four floats, 48 in all.
        const size_t perKey = out.interpolation == Interpolation::CubicSpline ? 3 : 1;
        if (v.size() / size_t(comps) != out.times.size() * perKey)
            throw LoadError(at + ": " + std::to_string(v.size() / size_t(comps)) + " values for " +
                            std::to_string(out.times.size()) + " keys");
        out.values.resize(v.size() / size_t(comps));
        for (size_t i = 0; i < out.values.size(); ++i) {
            const float* e = v.data() + i * size_t(comps);
            // Cubic tangents go through the same conversion as the values: it only changes signs,
            // so a mirrored curve has mirrored tangents. Scale is left as it is, for the reason
            // given in convertNode().
            if (path == ChannelPath::Rotation)
                out.values[i] = mirrorQuat({e[0], e[1], e[2], e[3]});
            else if (path == ChannelPath::Translation)
                out.values[i] = glm::vec4(mirror({e[0], e[1], e[2]}), 0.0f);
            else
                out.values[i] = glm::vec4(e[0], e[1], e[2], 0.0f);
        }
        // The longest channel decides; the shorter ones hold their last value until the clip ends.
        clip.length = std::max(clip.length, double(out.times.back()));
        clip.channels.push_back(std::move(out));
    }
    return clip;
}

// Makes one log line of the parser's messages, which may each end in a newline: "a\nb\n" becomes
// "a;b". The end is trimmed first, so that no ';' is left hanging there.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    for (auto& c : s)
        if (c == '\n') c = ';';
    return s;
}

// Only files inside the model's own folder may be read (its buffers and pictures).
struct Sandbox {
    // Must be canonical already, as loadFromBytes() makes it, because inside() compares it with
    // canonical paths.
    fs::path root;
    // Links and ".." are resolved before comparing, so "sub/../../x" is judged by where it really
    // leads. The comparison goes by whole path parts: "/m/carpet" is not inside "/m/car", though
    // the text begins the same. A path that cannot be resolved counts as outside.
    bool inside(const std::string& file) const {
        std::error_code ec;
        const fs::path p = fs::weakly_canonical(fs::path(file), ec);
        if (ec) return false;
        auto r = root.begin();
        auto q = p.begin();
        for (; r != root.end(); ++r, ++q)
            if (q == p.end() || *q != *r) return false;
        return true;
    }
};

// Existence is answered truthfully so that a file outside is refused by name when it is read.
bool sandboxExists(const std::string& file, void*) {
    // Anything there counts, so that a device or FIFO is refused by sandboxRead with its reason
    // rather than reported as not found.
    std::error_code ec;
    return fs::exists(file, ec);
}

// The path is passed on untouched, so "~" or a variable in a file name keeps its literal meaning.
std::string sandboxExpand(const std::string& file, void*) { return file; }

// Reads a buffer or picture that the model refers to. user is the Sandbox that loadFromBytes()
// registers with the callbacks. Each refusal adds its own line to err, which trimmed() later joins
// into one message.
bool sandboxRead(std::vector<unsigned char>* out, std::string* err, const std::string& file, void* user) {
    if (!static_cast<Sandbox*>(user)->inside(file)) {
        if (err != nullptr) *err += "'" + file + "' lies outside the model's folder\n";
        return false;
    }
    std::string why;
    auto bytes = services::files::readRegularFile(file, services::files::kDefaultReadLimit, why);
    if (!bytes) {
        if (err != nullptr) *err += why + "\n";
        return false;
    }
    *out = std::move(*bytes);
    return true;
}

bool sandboxWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err != nullptr) *err += "models are never written\n";
    return false;
}

// Pictures are kept as their file's bytes here and decoded by the picture codec afterwards.
bool keepImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
               int size, void*) {
    // A negative size is taken as 0, giving an empty image. Success is reported even then, so a
    // bad picture does not fail the whole model; materialPicture() turns it into a warning.
    image->image.assign(bytes, bytes + std::max(size, 0));
    image->as_is = true;
    return true;
}

// The base-colour picture of a material, decoded once per glTF image; nullptr (with a warning on
// the model) when the file names none it can show.
Texture* materialPicture(const tinygltf::Model& g, int textureIndex, const std::string& material,
                         std::vector<std::shared_ptr<Texture>>& decoded, Model& model) {
    // No texture is the normal case for a plain colour, so it gives no warning.
    if (textureIndex < 0) return nullptr;
    const std::string what = "model " + model.name + ": picture of material '" + material + "'";
    if (size_t(textureIndex) >= g.textures.size()) {
        model.warnings.push_back(what + ": no texture " + std::to_string(textureIndex));
        return nullptr;
    }
    const int source = g.textures[size_t(textureIndex)].source;
    if (source < 0 || size_t(source) >= g.images.size()) {
        model.warnings.push_back(what + ": no image " + std::to_string(source));
        return nullptr;
    }
    // The slot belongs to the image, not the texture, so two textures that use one image get the
    // same Texture. After a failed decode the slot stays empty, and the next material that uses
    // the image tries again and adds its own warning.
    auto& picture = decoded[size_t(source)];
    if (!picture) {
        const auto& image = g.images[size_t(source)];
        const std::string name = image.uri.empty() ? "image " + std::to_string(source) : image.uri;
        std::string why = "no picture data (file missing?)";
        if (!image.image.empty()) picture = Texture::decodePng({image.image.begin(), image.image.end()}, why);
        if (!picture) {
            model.warnings.push_back(what + " " + name + " not shown: " + why);
            return nullptr;
        }
        picture->name = name;
    }
    // The caller keeps the ownership: loadFromBytes() moves the slots into model->textures, so
    // this pointer is good as long as the model keeps them.
    return picture.get();
}

}  // namespace

// Gives the channel's value at time t, with rotations as x, y, z, w. Times before the first or
// after the last key give that key's value; in between, the two keys around t are blended as the
// interpolation says.
glm::vec4 AnimationChannel::sample(double t) const {
    const size_t n = times.size();
    // Without keys the result is what changes nothing: no turn, a scale of 1 or no offset.
    if (n == 0)
        return path == ChannelPath::Rotation ? glm::vec4(0, 0, 0, 1)
                                             : glm::vec4(path == ChannelPath::Scale ? 1.0f : 0.0f);
    const bool cubic = interpolation == Interpolation::CubicSpline;
    // The value sits in the middle of a cubic key's three entries: key 2 is values[7], between its
    // tangents at 6 and 8.
    auto key = [&](size_t i) -> const glm::vec4& { return cubic ? values[3 * i + 1] : values[i]; };
    if (n == 1 || t <= double(times.front())) return key(0);
    if (t >= double(times.back())) return key(n - 1);
    // Compare in double: float(t) can round up onto the last key while t is still below it.
    const auto above = std::upper_bound(times.begin(), times.end(), t, [](double v, float k) { return v < double(k); });
    // i is the last key at or before t. For times 0, 1, 2 and t = 1.5, the first later key is 2,
    // so i is 1 and u is 0.5. The min keeps i + 1 in range when no key compares as later, as with
    // a NaN.
    const size_t i = std::min(size_t(above - times.begin()), n - 1) - 1;
    const double t0 = times[i], t1 = times[i + 1], dt = t1 - t0;
    const float u = dt > 0 ? float((t - t0) / dt) : 0.0f;
    switch (interpolation) {
        case Interpolation::Step:
            return key(i);
        case Interpolation::Linear:
            // Quaternions are blended along the arc: mixing their parts one by one would change
            // their length and turn at an uneven speed.
            if (path == ChannelPath::Rotation) {
                const glm::quat q = glm::slerp(toQuat(key(i)), toQuat(key(i + 1)), u);
                return {q.x, q.y, q.z, q.w};
            }
            return glm::mix(key(i), key(i + 1), u);
        case Interpolation::CubicSpline: {
            // Cubic Hermite blend. Halfway, at u = 0.5, both values weigh 0.5 and the tangents
            // 0.125 and -0.125. The file gives tangents per second, so they are multiplied by the
            // span's length to match u, which runs from 0 to 1.
            const float u2 = u * u, u3 = u2 * u, d = float(dt);
            const glm::vec4 p0 = values[3 * i + 1], m0 = d * values[3 * i + 2];
            // The span uses the out-tangent of the key it leaves and the in-tangent of the key it
            // reaches: for i = 0 these are values[2] and values[3].
            const glm::vec4 p1 = values[3 * (i + 1) + 1], m1 = d * values[3 * (i + 1)];
            glm::vec4 v = (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 +
                          (u3 - u2) * m1;
            // The blend works on each part alone and does not keep a quaternion at unit length.
            if (path == ChannelPath::Rotation && glm::length(v) > 0) v = glm::normalize(v);
            return v;
        }
    }
    return key(i);
}

// Names need not be unique in a file; the first clip with the name is returned.
const AnimationClip* Model::clip(std::string_view clipName) const {
    for (const auto& c : clips)
        if (c.name == clipName) return &c;
    return nullptr;
}

std::shared_ptr<Model> Model::load(const fs::path& file, std::string& error) {
    std::string why;
    const auto bytes = services::files::readRegularFile(file.string(), services::files::kDefaultReadLimit, why);
    if (!bytes) {
        error = "model " + file.string() + ": cannot be read (" + why + ")";
        return nullptr;
    }
    return loadFromBytes(*bytes, file, error);
}

// Works in stages: size and nesting are checked on the raw bytes, tinygltf parses them, then
// materials, meshes, nodes and clips are converted. file need not be read again; it names the
// model and fixes the folder its buffers and pictures may come from. On failure the half-built
// model is dropped, and the caller gets nullptr with error set.
std::shared_ptr<Model> Model::loadFromBytes(std::span<const std::uint8_t> bytes, const fs::path& file,
                                            std::string& error) {
    const std::string where = "model " + file.string();
    // The parser takes the length as an unsigned int, so the cast further down would cut a larger
    // size short.
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
        error = where + ": too large for a model (" + std::to_string(bytes.size()) + " bytes)";
        return nullptr;
    }
    // tinygltf recurses over the JSON it reads: deep nesting is refused before it gets there.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    std::string_view json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // In the binary form a 12-byte header is followed by the first chunk's length at byte 12, its
    // type at 16 and its JSON text from 20. Only that text is checked for nesting. A length that
    // reaches past the file is cut by substr() to what is there.
    if (binary) {
        std::uint32_t chunk = 0;
        if (bytes.size() >= 20) std::memcpy(&chunk, bytes.data() + 12, 4);
        json = bytes.size() >= 20 ? json.substr(20, chunk) : std::string_view();
    }
    if (scene::JsonRefusal refusal; !scene::withinDepth(json, refusal)) {
        error = where + ": at " + refusal.where + ": " + refusal.why;
        return nullptr;
    }
    std::error_code ec;
    // The path is made absolute first: a bare "x.gltf" has an empty parent, which would leave no
    // folder to compare with.
    Sandbox box{fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec)};
    tinygltf::TinyGLTF parser;
    // The callbacks keep a pointer to box, a local, so both must stay in this function for as long
    // as the parser loads.
    parser.SetFsCallbacks({&sandboxExists, &sandboxExpand, &sandboxRead, &sandboxWrite, &box});
    parser.SetImageLoader(&keepImage, nullptr);
    tinygltf::Model g;
    std::string err, warn;
    bool ok = false;
    const std::string baseDir = box.root.string();
    const auto length = static_cast<unsigned int>(bytes.size());
    // An exception from the parser takes the same way out as a reported failure: ok stays false
    // and its text becomes the reason.
    try {
        ok = binary ? parser.LoadBinaryFromMemory(&g, &err, &warn, bytes.data(), length, baseDir)
                 : parser.LoadASCIIFromString(&g, &err, &warn, reinterpret_cast<const char*>(bytes.data()), length,
                                              baseDir);
    } catch (const std::exception& e) {
        err = e.what();
    }
    if (!ok) {
        error = where + ": " + (err.empty() ? std::string("not a glTF file") : trimmed(err));
        return nullptr;
    }

    auto model = std::make_shared<Model>();
    model->name = file.stem().string();
    model->defaultMaterial.name = "default";
    try {
        const Accessors acc(g);
        // One slot per image, filled by materialPicture() when a material first needs it. Images
        // that no material shows as its base colour are never decoded.
        std::vector<std::shared_ptr<Texture>> pictures(g.images.size());
        for (size_t i = 0; i < g.materials.size(); ++i) {
            auto m = std::make_shared<Material>();
            m->name = g.materials[i].name.empty() ? "material" + std::to_string(i) : g.materials[i].name;
            const auto& f = g.materials[i].pbrMetallicRoughness.baseColorFactor;
            if (f.size() == 4) m->color = {float(f[0]), float(f[1]), float(f[2]), float(f[3])};
            m->mainTexture = materialPicture(g, g.materials[i].pbrMetallicRoughness.baseColorTexture.index, m->name,
                                             pictures, *model);
            model->materials.push_back(std::move(m));
        }
        // Moving the shared pointers does not move the textures, so the mainTexture pointers set
        // above stay valid.
        for (auto& p : pictures)
            if (p) model->textures.push_back(std::move(p));
        // Meshes are converted once even when several nodes share them.
        std::vector<std::vector<ModelPrimitive>> meshes(g.meshes.size());
        for (size_t mi = 0; mi < g.meshes.size(); ++mi) {
            for (size_t pi = 0; pi < g.meshes[mi].primitives.size(); ++pi) {
                const auto& p = g.meshes[mi].primitives[pi];
                const std::string what = "mesh '" + g.meshes[mi].name + "' primitive " + std::to_string(pi);
                // Points and lines are skipped before any of their accessors is read, so faulty
                // data in them cannot refuse the model.
                if (p.mode < TINYGLTF_MODE_TRIANGLES && p.mode >= 0) continue;
                if (p.material >= int(g.materials.size()))
                    throw LoadError(what + ": no material " + std::to_string(p.material));
                auto mesh = convertPrimitive(acc, p, what);
                // The first primitive has the mesh's own name and later ones a number: "Body",
                // "Body.1", "Body.2".
                mesh->name = g.meshes[mi].name + (pi > 0 ? "." + std::to_string(pi) : "");
                meshes[mi].push_back({std::move(mesh), p.material});
            }
        }
        // All nodes must exist before the loop, as a node may list children that come later in the
        // file and writes their parent at once.
        model->nodes.resize(g.nodes.size());
        for (size_t i = 0; i < g.nodes.size(); ++i) {
            const auto& src = g.nodes[i];
            ModelNode& dst = model->nodes[i];
            dst.name = src.name.empty() ? "node" + std::to_string(i) : src.name;
            std::replace(dst.name.begin(), dst.name.end(), '/', '_');
            convertNode(src, dst);
            if (src.mesh >= 0) {
                if (size_t(src.mesh) >= meshes.size())
                    throw LoadError("node '" + dst.name + "': no mesh " + std::to_string(src.mesh));
                // Copies the list of primitives, while the meshes in it are shared between the
                // nodes.
                dst.primitives = meshes[size_t(src.mesh)];
            }
            for (int c : src.children) {
                if (c < 0 || size_t(c) >= g.nodes.size())
                    throw LoadError("node '" + dst.name + "': no child node " + std::to_string(c));
                if (size_t(c) == i) throw LoadError("node '" + dst.name + "' lists itself as its child");
                // One parent at most makes the nodes a set of trees, apart from loops, which are
                // looked for below. A child listed twice by the same node is refused here too.
                if (model->nodes[size_t(c)].parent >= 0)
                    throw LoadError("node " + std::to_string(c) + " has more than one parent");
                model->nodes[size_t(c)].parent = int(i);
                dst.children.push_back(c);
            }
        }
        if (!g.scenes.empty()) {
            // A default scene that is absent or out of range falls back to the first one.
            const size_t si =
                g.defaultScene >= 0 && size_t(g.defaultScene) < g.scenes.size() ? size_t(g.defaultScene) : 0;
            for (int r : g.scenes[si].nodes) {
                if (r < 0 || size_t(r) >= g.nodes.size())
                    throw LoadError("scene: no node " + std::to_string(r));
                // A root without a parent cannot be part of a loop. Together with the one-parent
                // rule, this is why the walk down from the roots is sure to end.
                if (model->nodes[size_t(r)].parent >= 0)
                    throw LoadError("scene: node " + std::to_string(r) + " is a child of another node");
                model->roots.push_back(r);
            }
        } else {
            // A file without scenes shows each node that has no parent.
            for (size_t i = 0; i < model->nodes.size(); ++i)
                if (model->nodes[i].parent < 0) model->roots.push_back(int(i));
        }
        // Nodes outside the scene are allowed and not shown; among them, a loop of parents means a broken
        // file.
        // Every node becomes an object, and objects nest as deep as the nodes: a deep chain is
        // refused here, before any walk over the objects could run out of stack.
        std::vector<char> seen(model->nodes.size(), 0);
        // An explicit stack keeps this walk itself from recursing. Roots count as depth 1, so a
        // chain of exactly kMaxNodeDepth nodes is accepted.
        std::vector<std::pair<int, int>> stack;  // node, depth
        for (auto it = model->roots.rbegin(); it != model->roots.rend(); ++it) stack.emplace_back(*it, 1);
        while (!stack.empty()) {
            const auto [n, depth] = stack.back();
            stack.pop_back();
            if (depth > kMaxNodeDepth)
                throw LoadError("node '" + model->nodes[size_t(n)].name + "' lies " + std::to_string(depth) +
                                " levels deep; at most " + std::to_string(kMaxNodeDepth) + " are accepted");
            seen[size_t(n)] = 1;
            for (int c : model->nodes[size_t(n)].children) stack.emplace_back(c, depth + 1);
        }
        // Each chain of parents is walked once (2: on the current walk, 3: known to end), so a
        // long chain outside the scene costs its length, not its length squared.
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] != 0) continue;
            std::vector<int> walk;
            int p = int(i);
            // Climbs from a node outside the scene until the chain ends or meets a marked node. If
            // 7 and 8 are each other's parent, both get a 2 and the climb is back at 7, which is
            // still 2: a loop. Reaching a 3 means an earlier walk has already shown that the rest
            // ends.
            while (p >= 0 && seen[size_t(p)] == 0) {
                seen[size_t(p)] = 2;
                walk.push_back(p);
                p = model->nodes[size_t(p)].parent;
            }
            if (p >= 0 && seen[size_t(p)] == 2)
                throw LoadError("node '" + model->nodes[size_t(p)].name + "' is its own ancestor");
            // Must happen before the next walk starts, or that walk would take these nodes for its
            // own and report a loop that is not there.
            for (int w : walk) seen[size_t(w)] = 3;
        }
        for (size_t ai = 0; ai < g.animations.size(); ++ai)
            model->clips.push_back(convertAnimation(g, acc, g.animations[ai], ai));
    } catch (const LoadError& e) {
        error = where + ": " + e.what();
        return nullptr;
    } catch (const std::bad_alloc&) {
        error = where + ": out of memory while converting it";
        return nullptr;
    }
    return model;
}

// Builds the model's nodes as objects below this component's object. nodes_ has one entry per
// model node, at the same index; nodes outside the shown scene keep nullptr there. Parents are
// handled before their children, since a child needs its parent's object to be attached to.
void GltfModel::loaded() {
    nodes_.clear();
    if (model == nullptr) {
        runtime().log().warning("GltfModel on '" + object().path() + "' has no model; nothing is shown");
        return;
    }
    for (const auto& w : model->warnings) runtime().log().warning(w + " (on '" + object().path() + "')");
    nodes_.assign(model->nodes.size(), nullptr);
    // Siblings may have the same name, so an object is given to one node only. If two nodes are
    // called "Wheel" and one such child exists, the first node takes it and the second gets a new
    // object.
    std::set<Object*> used;
    // Depth-first, iteratively: (node, parent object).
    std::vector<std::pair<int, Object*>> todo;
    // Pushed in reverse, so the first root is popped first and new objects are added in the file's
    // order; the children below are pushed the same way.
    for (auto it = model->roots.rbegin(); it != model->roots.rend(); ++it) todo.emplace_back(*it, &object());
    while (!todo.empty()) {
        const auto [index, parent] = todo.back();
        todo.pop_back();
        const ModelNode& node = model->nodes[size_t(index)];
        Object* o = nullptr;
        // An existing child with the node's name is used instead of a new one, so it keeps its own
        // components and children. Its local transform, though, is overwritten with the node's.
        for (const auto& c : parent->children())
            if (c->name() == node.name && !used.count(c.get())) {
                o = c.get();
                break;
            }
        if (o == nullptr) o = parent->addChild(std::make_unique<Object>(node.name, &object().scene()));
        used.insert(o);
        nodes_[size_t(index)] = o;
        o->transform.localPosition = node.translation;
        o->transform.localRotation = node.rotation;
        o->transform.localScale = node.scale;
        // Each primitive has its own material, so a node with three primitives gets three
        // renderers on one object.
        for (const auto& p : node.primitives) {
            auto r = std::make_unique<ModelMeshRenderer>();
            r->set(p.mesh, model->material(p.material));
            r->setEnabled(drawn);
            o->addComponent(std::move(r));
        }
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) todo.emplace_back(*it, o);
    }
    // Animators above may have looked for these objects before they existed.
    for (Object* o = &object(); o != nullptr; o = o->parent())
        for (const auto& c : o->components())
            if (auto* a = dynamic_cast<Animator*>(c.get())) a->rebind();
}

std::string GltfModel::describe() const {
    if (model == nullptr) return "model (none)";
    // This local drawn is a count and hides the member of the same name, the switch that loaded()
    // passes to the renderers.
    size_t parts = 0, drawn = 0;
    for (Object* o : nodes_) {
        if (o == nullptr) continue;
        for (const auto& c : o->components())
            if (auto* r = dynamic_cast<const ModelMeshRenderer*>(c.get())) {
                ++parts;
                // Asks for the renderer's state at the time of the call, so the count follows
                // parts that were switched off after loading.
                if (r->isActiveAndEnabled()) ++drawn;
            }
    }
    return "model " + model->name + ", " + std::to_string(drawn) + " of " + std::to_string(parts) +
           " parts drawn";
}

void registerModels(scene::Registry& registry) { scene::registerClass<GltfModel>(registry); }

}  // namespace sk::media
