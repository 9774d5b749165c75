// Back faces are culled only for meshes that are closed and wound outward; anything else would
// open holes in a model.
#include "platform/host/desktop/mesh_winding.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/media/mesh.h"

namespace {

using sk::host::desktop::outwardClosed;
using sk::media::Mesh;

// Returns a copy, so each case below can damage its own mesh.
Mesh cube() { return *sk::media::primitiveMesh("cube"); }

// Swapping two corners of each triangle, 0 1 2 to 0 2 1, reverses its winding but leaves its edges
// shared, so a closed mesh stays closed and only its direction is wrong.
Mesh turnedInside(Mesh m) {
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) std::swap(m.indices[i + 1], m.indices[i + 2]);
    return m;
}

// Both meshes in one, the second moved along x.
Mesh together(const Mesh& a, Mesh b) {
    Mesh m = a;
    // Taken before the positions are appended: b's index 0 must land on the first vertex after
    // a's.
    const auto base = std::uint32_t(m.positions.size());
    for (auto& p : b.positions) m.positions.push_back(p + glm::vec3(3, 0, 0));
    m.normals.insert(m.normals.end(), b.normals.begin(), b.normals.end());
    for (auto i : b.indices) m.indices.push_back(base + i);
    return m;
}

// The seam cases need corners matched by position, with a little tolerance, since their vertices
// repeat under different indices.
TEST(MeshWinding, ClosedOutwardMeshesOnly) {
    Mesh open = cube();
    // Dropping the last triangle leaves its three edges with one face each.
    open.indices.resize(open.indices.size() - 3);
    Mesh twiceOneFace = cube();
    twiceOneFace.indices.insert(twiceOneFace.indices.end(), twiceOneFace.indices.begin(),
                                twiceOneFace.indices.begin() + 3);
    Mesh badIndex = cube();
    badIndex.indices[0] = 1000;
    Mesh touching = together(cube(), cube());
    // Vertices from 24 on are the second cube's; its shift of 3 becomes 3 - 2 = 1.
    for (size_t i = 24; i < touching.positions.size(); ++i) touching.positions[i].x -= 2;  // side by side
    Mesh flipped = cube();
    std::swap(flipped.indices[1], flipped.indices[2]);  // one triangle wound the other way
    const struct {
        const char* what;
        Mesh mesh;
        // Expects closed and also wound outward: the inside-out cube is false though it has no
        // hole.
        bool closed;
    } cases[] = {
        {"cube (seams repeat its corners)", cube(), true},
        {"two cubes", together(cube(), cube()), true},
        {"sphere (its seam and poles a rounding step apart)", *sk::media::primitiveMesh("sphere"), true},
        {"cube turned inside out", turnedInside(cube()), false},
        {"a cube and one inside out", together(cube(), turnedInside(cube())), false},
        {"cube without a triangle", open, false},
        {"cube with a triangle twice", twiceOneFace, false},
        {"two cubes sharing a face's corners", touching, true},
        {"cube with one triangle turned", flipped, false},
        {"plane", *sk::media::primitiveMesh("plane"), false},
        {"index beyond the vertices", badIndex, false},
        {"no triangles", Mesh{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(outwardClosed(c.mesh), c.closed) << c.what;
}

}  // namespace
