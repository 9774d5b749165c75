#include "platform/host/desktop/mesh_winding.h"

#include <array>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <unordered_map>
#include <vector>

#include "platform/media/mesh.h"

namespace sk::host::desktop {

namespace {

using Position = std::array<std::int64_t, 3>;  // a position on a fine grid

struct PositionHash {
    size_t operator()(const Position& p) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::int64_t v : p) h = (h ^ std::uint64_t(v)) * 1099511628211ull;
        return size_t(h);
    }
};

}  // namespace

bool outwardClosed(const media::Mesh& m) {
    const size_t n = m.positions.size();
    for (auto i : m.indices)
        if (i >= n) return false;
    std::unordered_map<Position, std::uint32_t, PositionHash> byPosition;
    byPosition.reserve(n);
    std::vector<std::uint32_t> weld(n);
    // Rings of generated solids meet where sin and cos are a rounding step off their start: points
    // closer than a millionth of the mesh's size are one. Two points just either side of a grid
    // line stay apart, which can only make the mesh fail the check.
    glm::vec3 lo(0), hi(0);
    if (n > 0) lo = hi = m.positions[0];
    for (const glm::vec3& p : m.positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const double step = std::max(1e-30, double(glm::length(hi - lo)) * 1e-6);
    for (size_t i = 0; i < n; ++i) {
        const glm::dvec3 p = glm::dvec3(m.positions[i]) / step;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || std::abs(p.x) > 1e15 ||
            std::abs(p.y) > 1e15 || std::abs(p.z) > 1e15)
            return false;
        const Position key{std::llround(p.x), std::llround(p.y), std::llround(p.z)};
        weld[i] = byPosition.try_emplace(key, std::uint32_t(i)).first->second;
    }
    std::vector<std::uint32_t> parent(n);
    for (size_t i = 0; i < n; ++i) parent[i] = std::uint32_t(i);
    auto root = [&](std::uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    // Directed edge -> times met; parts that touch (walls of a box made of boxes) meet an edge
    // more than twice, as often each way.
    std::unordered_map<std::uint64_t, int> edges;
    edges.reserve(m.indices.size());
    size_t triangles = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const std::uint32_t v[3] = {weld[m.indices[i]], weld[m.indices[i + 1]], weld[m.indices[i + 2]]};
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        ++triangles;
        for (int k = 0; k < 3; ++k) {
            ++edges[std::uint64_t(v[k]) << 32 | v[(k + 1) % 3]];
            parent[root(v[k])] = root(v[(k + 1) % 3]);
        }
    }
    if (triangles == 0) return false;
    for (const auto& [edge, count] : edges) {
        const auto back = edges.find(edge >> 32 | edge << 32);
        if (back == edges.end() || back->second != count) return false;
    }
    std::unordered_map<std::uint32_t, double> volume;  // six times each part's signed volume
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const std::uint32_t a = weld[m.indices[i]], b = weld[m.indices[i + 1]], c = weld[m.indices[i + 2]];
        if (a == b || b == c || a == c) continue;
        const glm::dvec3 p(m.positions[a]), q(m.positions[b]), r(m.positions[c]);
        volume[root(a)] += glm::dot(p, glm::cross(q, r));
    }
    for (const auto& [part, v] : volume)
        if (!(v > 0.0)) return false;
    return true;
}


}  // namespace sk::host::desktop
