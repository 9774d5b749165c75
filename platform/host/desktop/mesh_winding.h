// Whether a mesh's back faces can be left out: it is closed and wound counter-clockwise seen from
// outside. Vertices are welded by position first (seams repeat them for their normals); then every
// edge must be met once in each direction, and every connected part must enclose a positive
// volume. Degenerate triangles are left out. An index beyond the vertices makes it false.
#pragma once

namespace sk::media {
struct Mesh;
}

namespace sk::host::desktop {

bool outwardClosed(const media::Mesh& mesh);

}  // namespace sk::host::desktop
