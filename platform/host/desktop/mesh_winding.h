// Whether a mesh's back faces can be left out: it is closed and wound counter-clockwise seen from
// outside. Vertices closer than a millionth of the mesh's size are welded first (seams repeat
// them for their normals, rings meet a rounding step off their start); then every
// edge must be met as often in one direction as in the other (closed solids, also where solids
// touch), and every connected part must enclose a positive volume. Degenerate triangles are left
// out. An index beyond the vertices makes it false. (A part turned inside out that touches a
// larger outward one passes; models are not made so.)
#pragma once

namespace sk::media {
struct Mesh;
}

namespace sk::host::desktop {

bool outwardClosed(const media::Mesh& mesh);

}  // namespace sk::host::desktop
