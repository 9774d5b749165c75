#include "platform/host/desktop/mesh_winding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <unordered_map>
#include <vector>

#include "platform/media/mesh.h"

namespace sk::host::desktop {

bool outwardClosed(const media::Mesh& m) {
    const size_t n = m.positions.size();
    for (auto i : m.indices)
        if (i >= n) return false;
    // Rings of generated solids meet where sin and cos are a rounding step off their start: points
    // closer than a millionth of the mesh's size are one (found along x in sorted order).
    glm::vec3 lo(0), hi(0);
    if (n > 0) lo = hi = m.positions[0];
    for (const glm::vec3& p : m.positions) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const float near = glm::length(hi - lo) * 1e-6f;
    std::vector<std::uint32_t> byX(n);
    for (size_t i = 0; i < n; ++i) byX[i] = std::uint32_t(i);
    std::sort(byX.begin(), byX.end(), [&](auto a, auto b) { return m.positions[a].x < m.positions[b].x; });
    std::vector<std::uint32_t> weld(n);
    for (size_t i = 0; i < n; ++i) weld[i] = std::uint32_t(i);
    const auto same = [&](std::uint32_t v) {
        while (weld[v] != v) v = weld[v] = weld[weld[v]];
        return v;
    };
    for (size_t i = 0; i < n; ++i) {
        const glm::vec3 p = m.positions[byX[i]];
        for (size_t j = i + 1; j < n && m.positions[byX[j]].x - p.x <= near; ++j) {
            // Too many points in one plane across x to compare each pair: not culled.
            if (j - i > 1024) return false;
            const glm::vec3 d = glm::abs(m.positions[byX[j]] - p);
            if (d.y <= near && d.z <= near) {
                const auto a = same(byX[i]), b = same(byX[j]);
                weld[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    for (size_t i = 0; i < n; ++i) weld[i] = same(std::uint32_t(i));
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
