// Writes the kit's 3D models (assets/models/*.gltf with a .bin beside each, and their README)
// and the step sounds (assets/sounds/*.wav). Run from the repository root:
//   build/sk_make_models
// Models are built from simple solids in the runtime's left-handed axes and mirrored into glTF's
// right-handed ones on writing. Every clip keys every animated part, so a clip played from its
// start shows the same pose whatever played before. The outputs are committed; running it again
// reproduces them byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/transform.h"
#include "platform/media/model.h"
#include "platform/media/texture.h"

namespace {

namespace fs = std::filesystem;
using glm::vec2;
using glm::vec3;
using Json = nlohmann::ordered_json;

constexpr float kPi = 3.14159265358979f;

// p, n and uv run in parallel, one entry per corner, and idx holds triples of positions in them.
// Corners are repeated where normals differ, so a box has 24 of them and 36 indices. add() and
// mesh() walk p and read n and uv at the same index, so a new builder has to fill all three to the
// same length.
struct Geometry {
    std::vector<vec3> p, n;
    std::vector<vec2> uv;
    std::vector<std::uint32_t> idx;  // counter-clockwise seen from outside
};

// Appends a flat rectangle centred on c. u and v are its full edges, so the corners lie at c ± u/2
// ± v/2. The outside is the side cross(u, v) points to: swapping u and v turns the face inside
// out, and parallel or zero edges give no usable normal.
void quad(Geometry& g, vec3 c, vec3 u, vec3 v) {
    const vec3 n = glm::normalize(glm::cross(u, v));
    const auto base = std::uint32_t(g.p.size());
    for (vec2 k : {vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, 1)}) {
        g.p.push_back(c + u * k.x * 0.5f + v * k.y * 0.5f);
        g.n.push_back(n);
        g.uv.push_back({(k.x + 1) / 2, (k.y + 1) / 2});
    }
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) g.idx.push_back(base + i);
}

// s is the full size, so an x of 2 reaches from -1 to 1. Each pair of edges is signed so that its
// cross product points away from the centre: cross(-z, y) gives +x for the first face, cross(z, y)
// gives -x for the second.
Geometry box(vec3 s) {
    Geometry g;
    const vec3 x(s.x, 0, 0), y(0, s.y, 0), z(0, 0, s.z);
    quad(g, x * 0.5f, -z, y);
    quad(g, -x * 0.5f, z, y);
    quad(g, y * 0.5f, x, -z);
    quad(g, -y * 0.5f, x, z);
    quad(g, z * 0.5f, x, y);
    quad(g, -z * 0.5f, -x, y);
    return g;
}

// Turns a profile (radius, height) about the y axis. The profile runs counter-clockwise in the
// (radius, height) half-plane, so each edge's outside lies to its right. `flat` gives faceted
// sides (a hexagon with 6 segments) instead of round ones.
Geometry lathe(const std::vector<vec2>& profile, int segments, bool flat = false) {
    Geometry g;
    // Angle 0 lies on +x and a growing angle moves towards +z. The corner order of the triangles
    // below relies on this direction.
    auto at = [](vec2 q, float t) { return vec3(q.x * std::cos(t), q.y, q.x * std::sin(t)); };
    auto angle = [&](int s) { return 2 * kPi * float(s) / float(segments); };
    for (size_t e = 0; e + 1 < profile.size(); ++e) {
        const vec2 a = profile[e], b = profile[e + 1];
        const vec2 d = b - a;
        // An edge of no length has no direction to take a normal from, so a repeated profile point
        // is passed over instead of giving NaN normals.
        if (glm::length(d) <= 0) continue;
        // The edge turned a quarter to its right. A cylinder's side goes up, so d is (0, h) and n2
        // is (1, 0), away from the axis; its bottom edge runs outwards, so d is (r, 0) and n2 is
        // (0, -1), downwards.
        const vec2 n2 = glm::normalize(vec2(d.y, -d.x));
        auto normal = [&](float t) {
            return glm::normalize(vec3(n2.x * std::cos(t), n2.y, n2.x * std::sin(t)));
        };
        const float v0 = float(e) / float(profile.size() - 1), v1 = float(e + 1) / float(profile.size() - 1);
        // Round sides share a column of corners between neighbouring faces; flat ones need their own.
        const int columns = flat ? 2 * segments : segments + 1;
        // Corners are made afresh for each profile edge, which keeps the normals sharp where two
        // edges meet. A cylinder gets a crisp rim; a torus or sphere is smooth around the axis but
        // banded along its profile.
        const auto base = std::uint32_t(g.p.size());
        for (int c = 0; c < columns; ++c) {
            // Flat sides use columns in pairs: c = 0, 1, 2, 3 gives s = 0, 1, 1, 2, and both
            // columns of a pair take the normal at the middle of their side. Round sides repeat
            // the first position in a last column at s = segments, which lets the texture's u run
            // on to 1.
            const int s = flat ? c / 2 + c % 2 : c;
            const float t = angle(s), tn = flat ? angle(c / 2) + kPi / float(segments) : t;
            for (vec2 q : {a, b}) {
                g.p.push_back(at(q, t));
                g.n.push_back(normal(tn));
                g.uv.push_back({float(s) / float(segments), q == a ? v0 : v1});
            }
        }
        for (int s = 0; s < segments; ++s) {
            // Each column holds two corners, the a end and then the b end, so c0 + 1 is the b
            // corner of the same column. In the flat case side s owns columns 2s and 2s + 1.
            const auto c0 = base + std::uint32_t(2 * (flat ? 2 * s : s)), c1 = c0 + 2;
            // Corners on the axis collapse; leave out the triangle that would have no area.
            if (b.x > 0) g.idx.insert(g.idx.end(), {c0, c0 + 1, c1 + 1});
            if (a.x > 0) g.idx.insert(g.idx.end(), {c0, c1 + 1, c1});
        }
    }
    return g;
}

// The profile starts and ends on the axis, which closes both caps. r is the radius to the corners,
// not to the middle of a flat side: 6 flat segments with r = 0.03 measure 0.06 from corner to
// corner.
Geometry cylinder(float r, float h, int seg = 24, bool flat = false) {
    return lathe({{0, -h / 2}, {r, -h / 2}, {r, h / 2}, {0, h / 2}}, seg, flat);
}
// The first profile point is repeated at the end so that the inner wall is drawn too; that edge
// runs downwards, which makes it face the axis. ri must be smaller than ro, or the profile runs
// the other way round and the faces turn inwards.
Geometry tube(float ri, float ro, float h, int seg = 32, bool flat = false) {
    return lathe({{ri, -h / 2}, {ro, -h / 2}, {ro, h / 2}, {ri, h / 2}, {ri, -h / 2}}, seg, flat);
}
// R reaches from the axis to the middle of the ring's section and r is the radius of that section,
// so r has to stay below R. Starting at the lowest point with a growing angle gives the
// counter-clockwise profile lathe() needs.
Geometry torus(float R, float r, int seg = 32, int sides = 12) {
    std::vector<vec2> prof;
    for (int i = 0; i <= sides; ++i) {
        const float a = -kPi / 2 + 2 * kPi * float(i) / float(sides);
        prof.push_back({R + r * std::cos(a), r * std::sin(a)});
    }
    return lathe(prof, seg);
}
Geometry sphere(float r, int seg = 16, int rings = 8) {
    std::vector<vec2> prof;
    for (int i = 0; i <= rings; ++i) {
        const float a = -kPi / 2 + kPi * float(i) / float(rings);
        prof.push_back({std::max(0.0f, r * std::cos(a)), r * std::sin(a)});
    }
    // The cosine of a rounded quarter turn is not exactly zero. lathe() drops the empty triangles
    // at the poles only when the radius is exactly 0, so both ends are set by hand.
    prof.front().x = prof.back().x = 0;
    return lathe(prof, seg);
}

// Places `m` by a rotation (Euler degrees) and an offset and appends it to `into`.
Geometry& add(Geometry& into, const Geometry& m, vec3 offset = vec3(0), vec3 degrees = vec3(0)) {
    // The turn comes before the offset, so m turns about its own origin and is then moved. m must
    // be a different object from into, because its size bounds the loop while into grows.
    const glm::quat q = sk::eulerToQuat(degrees);
    const auto base = std::uint32_t(into.p.size());
    for (size_t i = 0; i < m.p.size(); ++i) {
        into.p.push_back(q * m.p[i] + offset);
        into.n.push_back(glm::normalize(q * m.n[i]));
        into.uv.push_back(m.uv[i]);
    }
    for (auto i : m.idx) into.idx.push_back(base + i);
    return into;
}
Geometry placed(const Geometry& m, vec3 offset, vec3 degrees = vec3(0)) {
    Geometry g;
    return add(g, m, offset, degrees);
}
// Solids are made about y; these lay them along x or z.
const vec3 kAlongX(0, 0, -90), kAlongZ(90, 0, 0);

// A plate in the xy plane (thickness along z) with a square hole in its middle.
Geometry plateWithHole(float w, float h, float t, float hole) {
    Geometry g;
    // Two full-height strips flank the hole and two short ones close it above and below, so the
    // boxes meet without overlapping. With w = 0.7 and hole = 0.18, side is 0.26 and the strips
    // are centred at ±0.22, reaching from 0.09 to 0.35. hole must be smaller than w and h.
    const float side = (w - hole) / 2, cap = (h - hole) / 2;
    add(g, box({side, h, t}), {-(hole + side) / 2, 0, 0});
    add(g, box({side, h, t}), {(hole + side) / 2, 0, 0});
    add(g, box({hole, cap, t}), {0, (hole + cap) / 2, 0});
    add(g, box({hole, cap, t}), {0, -(hole + cap) / 2, 0});
    return g;
}

// A toothed wheel about y: a disc with a bore and `teeth` blocks round its rim.
Geometry gearWheel(float bore, float r, float width, int teeth) {
    Geometry g = tube(bore, r, width, 48);
    for (int i = 0; i < teeth; ++i) {
        // A tooth takes half of its share of the rim, and its depth of 0.06 is centred on r, so it
        // stands out by 0.03. With 24 teeth and r = 0.38 the teeth are 15 degrees apart, about
        // 0.05 wide, and reach out to 0.41.
        const float deg = 360.0f * float(i) / float(teeth);
        const float a = glm::radians(deg);
        // A positive y turn takes +z towards +x, so the tooth at angle a sits at (sin a, 0, cos a).
        add(g, box({2 * kPi * r / float(teeth) * 0.5f, width * 0.9f, 0.06f}),
            {r * std::sin(a), 0, r * std::cos(a)}, {0, deg, 0});
    }
    return g;
}

// A worm: a shaft about y with a thread of slanted rings over its middle.
Geometry worm(float r, float len, float threadLen, int turns) {
    Geometry g = cylinder(r, len, 24);
    for (int i = 0; i < turns; ++i) {
        // Rings sit in the middle of equal slices, so they lie evenly about y = 0: for threadLen
        // 0.5 and 6 turns they start at about -0.208 and are 0.083 apart. Each is a closed ring
        // sunk 0.002 into the shaft, so no gap shows.
        const float y = -threadLen / 2 + threadLen * (float(i) + 0.5f) / float(turns);
        add(g, torus(r + 0.02f, 0.022f, 32, 8), {0, y, 0}, {6, 0, 0});
    }
    return g;
}

// The wheel's axis is y, and R reaches to the middle of the rim. A spoke runs from radius 0.08,
// just inside the hub's 0.09, to R, so both ends are buried: for R = 0.3 it is 0.22 long and
// centred at 0.19. R has to be above 0.08.
Geometry handwheel(float R) {
    Geometry g = torus(R, 0.028f, 40, 10);
    add(g, tube(0.05f, 0.09f, 0.1f, 24));
    for (int i = 0; i < 3; ++i) {
        const float deg = 120.0f * float(i);
        const float a = glm::radians(deg);
        add(g, box({0.03f, 0.025f, R - 0.08f}),
            {std::sin(a) * (R + 0.08f) / 2, 0, std::cos(a) * (R + 0.08f) / 2}, {0, deg, 0});
    }
    return g;
}

// An open box (no lid) of outer size s and wall thickness w, centred on the origin.
Geometry openHousing(vec3 s, float w) {
    // The open side is +y. The z walls are shortened by w at each end to fit between the x walls,
    // and all four walls start at the bottom of the floor, so s.y is the full height with the
    // floor included.
    Geometry g;
    add(g, box({s.x, w, s.z}), {0, -s.y / 2 + w / 2, 0});
    add(g, box({w, s.y, s.z}), {-s.x / 2 + w / 2, 0, 0});
    add(g, box({w, s.y, s.z}), {s.x / 2 - w / 2, 0, 0});
    add(g, box({s.x - 2 * w, s.y, w}), {0, 0, -s.z / 2 + w / 2});
    add(g, box({s.x - 2 * w, s.y, w}), {0, 0, s.z / 2 - w / 2});
    return g;
}

// The head is centred on the origin and the shank hangs from its underside along -y, so a bolt's
// position is the middle of its head. across is measured from corner to corner, as cylinder()
// takes the corner radius. The thread is four tilted rings: for shankLen 0.08 the first lies
// 0.0096 below the head and the others follow at steps of 0.016.
Geometry hexBolt(float across, float headH, float shankR, float shankLen) {
    Geometry g = cylinder(across / 2, headH, 6, true);
    add(g, cylinder(shankR, shankLen, 16), {0, -(headH + shankLen) / 2, 0});
    for (int i = 0; i < 4; ++i)
        add(g, torus(shankR, 0.006f, 16, 6), {0, -headH / 2 - shankLen * (float(i) + 0.6f) / 5, 0},
            {5, 0, 0});
    return g;
}

// Parts refer to a material by this name. writeModel() rejects a model in which a part with a mesh
// names one that is missing from the table.
struct MaterialSpec {
    const char* name;
    glm::vec4 color;
};
const std::vector<MaterialSpec> kMaterials = {
    {"Aluminium", {0.78f, 0.80f, 0.82f, 1}},    {"Steel", {0.62f, 0.64f, 0.68f, 1}},
    {"BearingSteel", {0.45f, 0.47f, 0.50f, 1}}, {"Belt", {0.12f, 0.12f, 0.13f, 1}},
    {"Brass", {0.80f, 0.66f, 0.30f, 1}},        {"Bronze", {0.72f, 0.47f, 0.22f, 1}},
    {"PlasticRed", {0.85f, 0.18f, 0.15f, 1}},   {"Black", {0.08f, 0.08f, 0.09f, 1}},
    {"LampGreen", {0.20f, 0.95f, 0.30f, 1}},    {"HousingBlue", {0.16f, 0.32f, 0.58f, 1}},
    {"CoverBlue", {0.26f, 0.44f, 0.72f, 1}},    {"Rubber", {0.18f, 0.16f, 0.15f, 1}},
    {"Orange", {0.95f, 0.55f, 0.10f, 1}},
};

// Materials that carry a picture as well as their colour, which the picture's grey tints.
struct PictureSpec {
    // Both model and material have to match exactly for the picture to be used. The picture is
    // written beside the model and linked by its bare file name.
    const char* model;
    const char* material;
    const char* file;
};
const std::vector<PictureSpec> kPictures = {{"housing_bearing.gltf", "HousingBlue", "cast_surface.png"}};

// A cast surface: light grey grain from a fixed sequence, darker towards the edge.
std::vector<std::uint8_t> castSurface() {
    constexpr int n = 32;
    sk::media::Texture t(n, n);
    std::uint32_t seed = 12345;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The product wraps at 32 bits, which is defined for unsigned numbers, so the sequence
            // repeats exactly. It runs on from row to row, so another size or loop order changes
            // the whole picture.
            seed = seed * 1664525u + 1013904223u;
            const int edge = std::min({x, y, n - 1 - x, n - 1 - y});
            // The shift keeps the top five bits, 0 to 31. The edge term adds 0 on the border and
            // 24 from four pixels inwards. Border pixels thus span 205 to 236 and inner ones 229
            // to 260, hence the cap at 255 before the value is narrowed to a byte.
            const int v = 205 + int(seed >> 27) + std::min(edge, 4) * 6;
            std::uint8_t* px = t.pixels().data() + (size_t(y) * n + size_t(x)) * 4;
            px[0] = px[1] = px[2] = std::uint8_t(std::min(v, 255));
            px[3] = 255;
        }
    return t.encodePng();
}

// A part's pose relative to where it sits assembled: an offset in its parent's axes and a turn
// about its own spin axis.
struct Pose {
    // The default pose means fitted in place. angle is in degrees and is not reduced to one turn:
    // 720 means two full turns, and the sign gives the direction.
    vec3 offset{0.0f};
    float angle = 0.0f;
};

// Parts form a tree by name. A part's place in the model's list becomes its node number, so names
// must be unique within a model, while a parent may stand before or after its children. A part
// without a mesh is a group that carries its children, and its material is not looked at.
struct Part {
    std::string name;
    std::string parent;  // "" for a top node
    std::optional<Geometry> mesh;
    std::string material;
    vec3 position{0.0f};  // assembled
    vec3 rotation{0.0f};  // Euler degrees
    vec3 spin{0, 1, 0};   // own axis that clips turn it about
    // A clip that neither moves nor holds this part also puts it here. In a model that starts
    // taken apart, a clip therefore has to name the parts that should already be fitted.
    Pose initial;         // where the file places it before any clip plays
};

// Step keeps a pose until the next key. Cubic eases the offset only; the turn still runs evenly
// from key to key.
enum class Interp { Linear, Step, Cubic };

// The keys may start after 0 and stop before the clip ends, as keysOf() fills both ends. Give a
// node one track per clip: of several, the last one replaces the others.
struct Track {
    std::string node;
    Interp interp = Interp::Linear;
    std::vector<std::pair<float, Pose>> keys;  // times in seconds, ascending
};

// writeModel() accepts lengths from 1 to 3 seconds and wants at least one track that changes
// something. If a part is in hold and also has a track with keys, the track wins.
struct Clip {
    std::string name;
    float length;
    std::string shows;                 // one line for the README
    std::map<std::string, Pose> hold;  // parts that stay put, where not at their initial pose
    std::vector<Track> tracks;
};

struct ModelSpec {
    std::string file;
    std::string title;
    std::vector<Part> parts;
    std::vector<Clip> clips;
};

// Short forms for the clip tables below. The angle is in degrees, and the two times of motion()
// count from the start of the clip; they are not a start and a duration.
Pose at(vec3 offset, float angle = 0) { return {offset, angle}; }
Pose turned(float angle) { return {vec3(0), angle}; }
Track motion(const std::string& node, Pose from, Pose to, float t0, float t1,
             Interp interp = Interp::Linear) {
    return {node, interp, {{t0, from}, {t1, to}}};
}

// Serves positions, offsets and normals alike. A rotation behaves differently: in a mirror that
// flips x, a turn about x stays as it is while turns about y and z reverse, so mirrorQuat()
// negates y and z but not x.
vec3 mirror(vec3 v) { return {-v.x, v.y, v.z}; }
// glTF quaternion x, y, z, w of a runtime rotation, mirrored in x.
glm::vec4 mirrorQuat(glm::quat q) { return {q.x, -q.y, -q.z, q.w}; }

double round6(double v) {
    const double r = std::round(v * 1e6) / 1e6;
    return r == 0 ? 0.0 : r;  // never "-0.0"
}
Json numbers(std::initializer_list<float> vs) {
    Json a = Json::array();
    for (float v : vs) a.push_back(round6(double(v)));
    return a;
}

// Builds the JSON document and its binary buffer side by side. mesh() asks for accessors, an
// accessor asks for a view, and a view appends bytes; each returns the index of what it added,
// which the caller stores as a link. Entries must therefore keep their places once added.
class GltfWriter {
public:
    Json doc;
    std::vector<std::uint8_t> bin;

    GltfWriter() {
        doc["asset"] = {{"version", "2.0"}, {"generator", "sk_make_models"}};
        for (const char* k :
             {"scenes", "nodes", "meshes", "materials", "accessors", "bufferViews", "animations"})
            doc[k] = Json::array();
    }

    // Zero bytes first bring the buffer to a multiple of 4, as glTF wants data aligned to its
    // element size: after three short indices, 6 bytes, the next view starts at 8. Vertex and
    // index data pass a target, animation data none. Bytes are copied as they lie in memory, so
    // the host has to be little-endian, like glTF.
    int view(const void* data, size_t bytes, std::optional<int> target) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        // The offset has to be read here, after the padding and before the data is appended.
        Json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}};
        if (target) v["target"] = *target;
        const auto* b = static_cast<const std::uint8_t*>(data);
        bin.insert(bin.end(), b, b + bytes);
        doc["bufferViews"].push_back(v);
        return int(doc["bufferViews"].size() - 1);
    }

    // data is a flat list whose length is a multiple of comps, and comps, 1 to 4, also picks the
    // type name. With minMax set the list must not be empty, since the search starts from its
    // first element. glTF requires the range for positions and for key times, and those calls ask
    // for it.
    int accessor(const std::vector<float>& data, int comps, bool minMax,
                 std::optional<int> target = std::nullopt) {
        static const char* kTypes[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
        Json a = {{"bufferView", view(data.data(), data.size() * 4, target)},
                  {"componentType", 5126},
                  {"count", data.size() / size_t(comps)},
                  {"type", kTypes[comps]}};
        if (minMax) {
            Json lo = Json::array(), hi = Json::array();
            for (int c = 0; c < comps; ++c) {
                float mn = data[size_t(c)], mx = data[size_t(c)];
                for (size_t i = size_t(c); i < data.size(); i += size_t(comps)) {
                    mn = std::min(mn, data[i]);
                    mx = std::max(mx, data[i]);
                }
                // Left unrounded, unlike the node values: the range has to match the stored
                // floats, and a rounded minimum could lie above the smallest of them.
                lo.push_back(double(mn));
                hi.push_back(double(mx));
            }
            a["min"] = lo;
            a["max"] = hi;
        }
        doc["accessors"].push_back(a);
        return int(doc["accessors"].size() - 1);
    }

    int indices(const std::vector<std::uint32_t>& idx) {
        // One large index widens the whole list, because an accessor has a single element type.
        // componentType below follows the same choice; if the two disagreed, a reader would split
        // the bytes wrongly.
        const bool small = std::all_of(idx.begin(), idx.end(), [](std::uint32_t i) { return i < 65536; });
        int v;
        if (small) {
            std::vector<std::uint16_t> s(idx.begin(), idx.end());
            v = view(s.data(), s.size() * 2, 34963);
        } else {
            v = view(idx.data(), idx.size() * 4, 34963);
        }
        doc["accessors"].push_back({{"bufferView", v},
                                    {"componentType", small ? 5123 : 5125},
                                    {"count", idx.size()},
                                    {"type", "SCALAR"}});
        return int(doc["accessors"].size() - 1);
    }

    int mesh(const std::string& name, const Geometry& g, int material) {
        std::vector<float> p, n, uv;
        for (size_t i = 0; i < g.p.size(); ++i) {
            // Normals get the same flip as positions, or the light would fall on the wrong side. v
            // is turned round as well: the solids count it from the bottom up, glTF from the top
            // down.
            const vec3 q = mirror(g.p[i]), m = mirror(g.n[i]);
            p.insert(p.end(), {q.x, q.y, q.z});
            n.insert(n.end(), {m.x, m.y, m.z});
            uv.insert(uv.end(), {g.uv[i].x, 1.0f - g.uv[i].y});
        }
        // The mirror turns the winding; swap two corners so glTF sees counter-clockwise fronts.
        std::vector<std::uint32_t> idx = g.idx;
        for (size_t i = 0; i + 2 < idx.size(); i += 3) std::swap(idx[i + 1], idx[i + 2]);
        // A braced list is evaluated from left to right, so the buffer receives positions,
        // normals, texture coordinates and indices in that order. Repeatable output depends on it.
        Json prim = {{"attributes",
                      {{"POSITION", accessor(p, 3, true, 34962)},
                       {"NORMAL", accessor(n, 3, false, 34962)},
                       {"TEXCOORD_0", accessor(uv, 2, false, 34962)}}},
                     {"indices", indices(idx)},
                     {"material", material}};
        doc["meshes"].push_back({{"name", name}, {"primitives", Json::array({prim})}});
        return int(doc["meshes"].size() - 1);
    }
};

// The right-hand factor acts first: the part spins about its own axis and is then tilted by its
// assembled rotation. Nodes and clip keys both come through here, so an angle means the same in
// each.
glm::quat restRotation(const Part& p, float angle) {
    return sk::eulerToQuat(p.rotation) * sk::axisAngle(p.spin, angle);
}

// The keys of one part in one clip, covering the clip from 0 to its length.
std::vector<std::pair<float, Pose>> keysOf(const Clip& clip, const Part& part, Interp& interp) {
    // Set before the search because the caller passes the variable uninitialised. A part without a
    // track keeps Linear and gets two equal keys: its held pose or, failing that, its initial one.
    interp = Interp::Linear;
    std::vector<std::pair<float, Pose>> keys;
    for (const auto& t : clip.tracks)
        if (t.node == part.name) {
            interp = t.interp;
            keys = t.keys;
        }
    if (keys.empty()) {
        auto h = clip.hold.find(part.name);
        const Pose p = h != clip.hold.end() ? h->second : part.initial;
        return {{0.0f, p}, {clip.length, p}};
    }
    // Both ends repeat the nearest key. A move from 0.5 to 1.1 s in a 3 s clip becomes keys at 0,
    // 0.5, 1.1 and 3, so the part waits first and rests afterwards.
    if (keys.front().first > 0) keys.insert(keys.begin(), {0.0f, keys.front().second});
    if (keys.back().first < clip.length) keys.push_back({clip.length, keys.back().second});
    return keys;
}

// Linear keys split so that no step turns more than 90 degrees (slerp takes the short way).
std::vector<std::pair<float, Pose>> subdivided(const std::vector<std::pair<float, Pose>>& keys) {
    std::vector<std::pair<float, Pose>> out{keys.front()};
    for (size_t i = 1; i < keys.size(); ++i) {
        const auto& [t0, a] = keys[i - 1];
        const auto& [t1, b] = keys[i];
        // 360 degrees gives 4 steps and -1080 gives 12; unsplit, both would start and end on the
        // same rotation and show no turn. Taking off 1e-4 keeps a quotient a hair above 4 from
        // becoming 5, and the lower bound of 1 keeps the end key of a move without a turn.
        const int n = std::max(1, int(std::ceil(std::fabs(b.angle - a.angle) / 90.0f - 1e-4f)));
        for (int k = 1; k <= n; ++k) {
            const float u = float(k) / float(n);
            out.push_back(
                {t0 + (t1 - t0) * u, {glm::mix(a.offset, b.offset, u), a.angle + (b.angle - a.angle) * u}});
        }
    }
    return out;
}

// anim must already contain both arrays. samplers refers into anim, and adding a new key to an
// ordered object can move its entries in memory, which would leave that reference dangling. values
// holds comps numbers per key, or three times as many for CUBICSPLINE.
void writeChannel(GltfWriter& w, Json& anim, int node, const char* path, const std::vector<float>& times,
                  const std::vector<float>& values, int comps, const char* interpolation) {
    Json& samplers = anim["samplers"];
    samplers.push_back({{"input", w.accessor(times, 1, true)},
                        {"interpolation", interpolation},
                        {"output", w.accessor(values, comps, false)}});
    anim["channels"].push_back(
        {{"sampler", samplers.size() - 1}, {"target", {{"node", node}, {"path", path}}}});
}

// Compares each key with the first of its own track and allows for rounding. Held poses do not
// count, so a clip whose tracks stand still is reported even if hold puts parts elsewhere.
bool animatesSomething(const Clip& clip) {
    for (const auto& t : clip.tracks)
        for (const auto& [time, pose] : t.keys)
            if (glm::length(pose.offset - t.keys.front().second.offset) > 1e-4f ||
                std::fabs(pose.angle - t.keys.front().second.angle) > 1e-3f)
                return true;
    return false;
}

// Returns an empty string on success, otherwise the reason. The model is built and checked in
// memory before the first file is opened, so a bad name, material or clip leaves the earlier files
// as they were. A failing rename throws instead of returning a text.
std::string writeModel(const ModelSpec& m, const fs::path& dir) {
    GltfWriter w;
    std::map<std::string, int> nodeIndex, materialIndex;
    std::vector<std::pair<fs::path, std::vector<std::uint8_t>>> pictures;
    // Names are numbered before any node is built, so a parent may be listed later than its child.
    // The number is also the node's index, because the nodes are pushed in the same order, one for
    // each part.
    for (size_t i = 0; i < m.parts.size(); ++i) {
        if (nodeIndex.count(m.parts[i].name)) return "duplicate part " + m.parts[i].name;
        nodeIndex[m.parts[i].name] = int(i);
    }
    for (const auto& p : m.parts) {
        // Materials are numbered in order of first use, and parts that name the same one share the
        // entry. Groups are skipped here, so their empty material name is not looked up.
        if (!p.mesh || materialIndex.count(p.material)) continue;
        auto mat = std::find_if(kMaterials.begin(), kMaterials.end(),
                                [&](const MaterialSpec& s) { return p.material == s.name; });
        if (mat == kMaterials.end()) return "unknown material " + p.material;
        materialIndex[p.material] = int(w.doc["materials"].size());
        Json pbr = {{"baseColorFactor", numbers({mat->color.r, mat->color.g, mat->color.b, mat->color.a})},
                    {"metallicFactor", 0.3},
                    {"roughnessFactor", 0.6}};
        for (const auto& pic : kPictures) {
            if (m.file != pic.model || p.material != pic.material) continue;
            if (!w.doc.contains("images")) w.doc["images"] = w.doc["textures"] = Json::array();
            // Read before the push, the size is the index the new texture is about to get. The
            // image link in the next line works the same way.
            pbr["baseColorTexture"] = {{"index", w.doc["textures"].size()}};
            w.doc["textures"].push_back({{"source", w.doc["images"].size()}});
            w.doc["images"].push_back({{"uri", pic.file}});
            pictures.emplace_back(dir / pic.file, castSurface());
        }
        w.doc["materials"].push_back({{"name", mat->name}, {"pbrMetallicRoughness", pbr}});
    }
    Json roots = Json::array();
    for (size_t i = 0; i < m.parts.size(); ++i) {
        const Part& p = m.parts[i];
        // The file's rest pose includes the initial offset and turn, so a viewer that plays no
        // clip shows the part where initial puts it.
        const vec3 t = mirror(p.position + p.initial.offset);
        const glm::vec4 q = mirrorQuat(restRotation(p, p.initial.angle));
        Json node = {{"name", p.name},
                     {"translation", numbers({t.x, t.y, t.z})},
                     {"rotation", numbers({q.x, q.y, q.z, q.w})}};
        if (p.mesh) node["mesh"] = w.mesh(p.name, *p.mesh, materialIndex[p.material]);
        Json children = Json::array();
        // glTF links from parent to children while parts name their parent, so the relation is
        // turned round by a search. c serves directly as the child's node number.
        for (size_t c = 0; c < m.parts.size(); ++c)
            if (m.parts[c].parent == p.name) children.push_back(c);
        if (!children.empty()) node["children"] = children;
        if (p.parent.empty())
            roots.push_back(i);
        else if (!nodeIndex.count(p.parent))
            return "part " + p.name + " has an unknown parent " + p.parent;
        w.doc["nodes"].push_back(node);
    }
    w.doc["scene"] = 0;
    w.doc["scenes"].push_back({{"name", m.title}, {"nodes", roots}});

    // Every part that any clip moves is keyed in every clip.
    std::set<std::string> moving;
    for (const auto& c : m.clips) {
        for (const auto& t : c.tracks) moving.insert(t.node);
        for (const auto& [name, pose] : c.hold) moving.insert(name);
    }
    // Catches a misspelt name in a track or a hold, which keysOf() would pass over silently. It
    // also makes sure nodeIndex[name] below finds an entry instead of adding one with index 0.
    for (const auto& name : moving)
        if (!nodeIndex.count(name)) return "a clip moves the unknown part " + name;
    for (const auto& c : m.clips) {
        if (c.length < 1.0f || c.length > 3.0f) return "clip " + c.name + " is not 1 to 3 s long";
        if (!animatesSomething(c)) return "clip " + c.name + " moves nothing";
        Json anim = {{"name", c.name}, {"channels", Json::array()}, {"samplers", Json::array()}};
        for (const auto& name : moving) {
            const int ni = nodeIndex[name];
            const Part& pt = m.parts[size_t(ni)];
            Interp interp;
            const auto keys = keysOf(c, pt, interp);
            // glTF wants ascending key times, and motion() does not compare its two times, so
            // swapped ones come to light here.
            for (size_t i = 1; i < keys.size(); ++i)
                if (keys[i].first < keys[i - 1].first)
                    return "clip " + c.name + ": keys of " + name + " out of order";
            // A key replaces the node's whole translation or rotation and does not add to it, so
            // the assembled position and rotation go into each value.
            auto translation = [&](const Pose& p) { return mirror(pt.position + p.offset); };
            auto rotation = [&](const Pose& p) { return mirrorQuat(restRotation(pt, p.angle)); };
            std::vector<float> times, tv, rv;
            if (interp == Interp::Cubic) {
                // Zero tangents: each move eases in and out of its keys.
                for (const auto& [time, pose] : keys) {
                    times.push_back(time);
                    const vec3 v = translation(pose);
                    // A cubic key stores three vectors: incoming tangent, value, outgoing tangent.
                    // With zero tangents a move from 0 to 1 has reached about 0.16 after a quarter
                    // of the time and 0.5 halfway.
                    tv.insert(tv.end(), {0, 0, 0, v.x, v.y, v.z, 0, 0, 0});
                }
                writeChannel(w, anim, ni, "translation", times, tv, 3, "CUBICSPLINE");
                // The turn needs key times of its own, because splitting it can add keys the
                // offset does not have.
                times.clear();
                for (const auto& [time, pose] : subdivided(keys)) {
                    times.push_back(time);
                    const glm::vec4 q = rotation(pose);
                    rv.insert(rv.end(), {q.x, q.y, q.z, q.w});
                }
                writeChannel(w, anim, ni, "rotation", times, rv, 4, "LINEAR");
            } else {
                // Step keys stay unsplit, since poses added between two keys would show as extra
                // jumps.
                const auto ks = interp == Interp::Step ? keys : subdivided(keys);
                for (const auto& [time, pose] : ks) {
                    times.push_back(time);
                    const vec3 v = translation(pose);
                    const glm::vec4 q = rotation(pose);
                    tv.insert(tv.end(), {v.x, v.y, v.z});
                    rv.insert(rv.end(), {q.x, q.y, q.z, q.w});
                }
                const char* how = interp == Interp::Step ? "STEP" : "LINEAR";
                writeChannel(w, anim, ni, "translation", times, tv, 3, how);
                writeChannel(w, anim, ni, "rotation", times, rv, 4, how);
            }
        }
        w.doc["animations"].push_back(anim);
    }
    const std::string binName = fs::path(m.file).stem().string() + ".bin";
    // Filled in last, when meshes and clips have added their bytes and the size is final. The link
    // is a bare file name, so both files have to stay in one directory.
    w.doc["buffers"] = Json::array({{{"uri", binName}, {"byteLength", w.bin.size()}}});

    const fs::path gltf = dir / m.file, bin = dir / binName;
    for (const auto& [path, bytes] :
         {std::pair{gltf, w.doc.dump(1) + "\n"}, std::pair{bin, std::string(w.bin.begin(), w.bin.end())}}) {
        // Writing under a temporary name leaves the previous file in place if the run breaks off
        // while writing. The inner block ends the stream's life, and so closes the file, before
        // the rename.
        const fs::path tmp = path.string() + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary);
            out << bytes;
            if (!out) return "cannot write " + tmp.string();
        }
        fs::rename(tmp, path);
    }
    for (const auto& [path, bytes] : pictures) {
        const fs::path tmp = path.string() + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out) return "cannot write " + tmp.string();
        }
        fs::rename(tmp, path);
    }
    // Read it back as the app will.
    std::string error;
    // The files are already in place here, so an error from this point on concerns the new files
    // on disk, not the ones they replaced.
    auto loaded = sk::media::Model::load(gltf, error);
    if (!loaded) return error;
    for (const auto& c : m.clips)
        if (loaded->clip(c.name) == nullptr) return "clip " + c.name + " did not survive loading";
    return {};
}

// initial keeps its default, the assembled pose; a caller that wants another sets it on
// m.parts.back() straight afterwards. position counts from the parent's origin, and spin is the
// upright axis unless given.
Part part(std::string name, std::string parent, std::optional<Geometry> mesh, std::string material,
          vec3 position, vec3 rotation = vec3(0), vec3 spin = vec3(0, 1, 0)) {
    Part p;
    p.name = std::move(name);
    p.parent = std::move(parent);
    p.mesh = std::move(mesh);
    p.material = std::move(material);
    p.position = position;
    p.rotation = rotation;
    p.spin = spin;
    return p;
}

// The task module: two workpieces ride the conveyor past a proximity sensor; the signal lamp
// shows when the sensor switches.
ModelSpec kitModule() {
    // Heights stack up: the plate's top is at 0.06, the supports reach to 0.20, the belt's top is
    // at 0.23, and a workpiece 0.1 high centred at 0.28 stands on it. The sensor is at x = 0 and
    // the workpieces start at -0.6, so an offset of 0.6 brings one level with it and 1.2 takes it
    // as far beyond.
    ModelSpec m{"kit_module.gltf", "Task module", {}, {}};
    m.parts.push_back(part("Module", "", std::nullopt, "", vec3(0)));
    m.parts.push_back(part("BasePlate", "Module", box({2.0f, 0.06f, 1.2f}), "Aluminium", {0, 0.03f, 0}));
    Geometry supports;
    add(supports, box({0.06f, 0.14f, 0.4f}), {-0.7f, 0, 0});
    add(supports, box({0.06f, 0.14f, 0.4f}), {0.7f, 0, 0});
    m.parts.push_back(part("BeltSupports", "Module", supports, "Aluminium", {0, 0.13f, 0}));
    m.parts.push_back(part("ConveyorBelt", "Module", box({1.6f, 0.06f, 0.4f}), "Belt", {0, 0.2f, 0}));
    // The cylinder is already laid along z inside its mesh, so the spin axis is z as well; about
    // the default y it would tumble.
    m.parts.push_back(part("RollerLeft", "ConveyorBelt", placed(cylinder(0.05f, 0.42f), vec3(0), kAlongZ),
                           "Steel", {-0.8f, 0, 0}, vec3(0), {0, 0, 1}));
    m.parts.push_back(part("RollerRight", "ConveyorBelt", placed(cylinder(0.05f, 0.42f), vec3(0), kAlongZ),
                           "Steel", {0.8f, 0, 0}, vec3(0), {0, 0, 1}));
    Geometry holder;
    add(holder, box({0.05f, 0.6f, 0.05f}), {0, 0.3f, 0});
    add(holder, box({0.05f, 0.05f, 0.35f}), {0, 0.575f, 0.15f});
    m.parts.push_back(part("SensorHolder", "Module", holder, "Aluminium", {0, 0.06f, -0.3f}));
    Geometry sensor = cylinder(0.04f, 0.16f);
    add(sensor, cylinder(0.045f, 0.02f, 6, true), {0, 0.05f, 0});
    // Counted from the holder's foot, this is y = 0.56 and z = 0 in the module. As a child of the
    // holder the sensor goes down with it, so the clips move SensorHolder alone.
    m.parts.push_back(part("Sensor", "SensorHolder", sensor, "Brass", {0, 0.5f, 0.3f}));
    m.parts.push_back(
        part("WorkpieceMetal", "Module", box({0.12f, 0.1f, 0.12f}), "Steel", {-0.6f, 0.28f, -0.09f}));
    m.parts.push_back(
        part("WorkpiecePlastic", "Module", box({0.12f, 0.1f, 0.12f}), "PlasticRed", {-0.6f, 0.28f, 0.09f}));
    m.parts.push_back(part("SignalLamp", "Module", cylinder(0.04f, 0.3f), "Black", {0.85f, 0.21f, -0.45f}));
    m.parts.push_back(part("LampLight", "SignalLamp", cylinder(0.035f, 0.08f), "LampGreen", {0, 0.19f, 0}));
    // Raised, the light spans 0.15 to 0.23 above the body's centre, right on top of the body.
    // Lowered by 0.09 it spans 0.06 to 0.14 and, being thinner, disappears inside.
    m.parts.back().initial = at({0, -0.09f, 0});  // sunk into the lamp: off

    const Pose off = at({0, -0.09f, 0}), on = at(vec3(0));
    // Travel divided by the roller's radius of 0.05 gives radians, then degrees: about -1146 per
    // unit, so 0.6 of travel gives about -688. The negative sign moves the roller's top towards
    // +x, with the workpieces. The radius has to match the cylinders above.
    const float rollPerUnit = -180.0f / kPi / 0.05f;  // degrees a roller turns per unit of belt travel
    auto belt = [&](Clip& c, float from, float to, float t0, float t1) {
        for (const char* r : {"RollerLeft", "RollerRight"})
            c.tracks.push_back(motion(r, turned(0), turned((to - from) * rollPerUnit), t0, t1));
    };
    auto piece = [&](const char* node, float from, float to, float t0, float t1) {
        return motion(node, at({from, 0, 0}), at({to, 0, 0}), t0, t1);
    };
    // Step keys make the light jump in or out instead of gliding through the lamp body.
    auto lamp = [&](std::vector<std::pair<float, Pose>> keys) {
        return Track{"LampLight", Interp::Step, std::move(keys)};
    };
    const vec3 lowered(0, -0.06f, 0);

    Clip take{"Default Take",
              3.0f,
              "the metal workpiece rides past the sensor; the lamp lights while it is beneath",
              {},
              {}};
    take.tracks.push_back(piece("WorkpieceMetal", 0, 1.2f, 0, 3));
    belt(take, 0, 1.2f, 0, 3);
    // The piece rides 0.4 a second and is level with the sensor at 1.5 s. At 1.25 and 1.75 s it is
    // 0.1 short of it and 0.1 past it, which is the piece's half width of 0.06 plus the sensor's
    // radius of 0.04.
    take.tracks.push_back(lamp({{0, off}, {1.25f, on}, {1.75f, off}}));
    m.clips.push_back(take);

    Clip c1{"Default Take (1)", 2.0f, "the metal workpiece rides to the sensor", {}, {}};
    c1.tracks.push_back(piece("WorkpieceMetal", 0, 0.6f, 0, 2));
    belt(c1, 0, 0.6f, 0, 2);
    m.clips.push_back(c1);

    // The numbered clips follow on from each other, and a part not named falls back to its initial
    // pose. Each clip therefore has to repeat what earlier ones changed: without this hold the
    // metal piece would jump back to the start of the belt.
    Clip c2{"Default Take (2)",
            1.0f,
            "the sensor switches: the lamp lights",
            {{"WorkpieceMetal", at({0.6f, 0, 0})}},
            {}};
    c2.tracks.push_back(lamp({{0, off}, {0.3f, on}}));
    m.clips.push_back(c2);

    Clip c3{"Default Take (3)", 2.0f, "the metal workpiece leaves the sensor; the lamp goes out", {}, {}};
    c3.tracks.push_back(piece("WorkpieceMetal", 0.6f, 1.2f, 0, 2));
    belt(c3, 0.6f, 1.2f, 0, 2);
    c3.tracks.push_back(lamp({{0, on}, {0.4f, off}}));
    m.clips.push_back(c3);

    Clip c4{"Default Take (4)",
            2.0f,
            "the plastic workpiece rides to the sensor; the lamp stays out",
            {{"WorkpieceMetal", at({1.2f, 0, 0})}},
            {}};
    c4.tracks.push_back(piece("WorkpiecePlastic", 0, 0.6f, 0, 2));
    belt(c4, 0, 0.6f, 0, 2);
    m.clips.push_back(c4);

    Clip c5{"Default Take (5)",
            1.5f,
            "the sensor is lowered towards the plastic workpiece and switches",
            {{"WorkpieceMetal", at({1.2f, 0, 0})}, {"WorkpiecePlastic", at({0.6f, 0, 0})}},
            {}};
    // The holder is down at 1.0 s and the lamp switches at 1.1 s, so the light follows the
    // movement. Both then rest until the clip ends at 1.5 s.
    c5.tracks.push_back(motion("SensorHolder", at(vec3(0)), at(lowered), 0, 1.0f, Interp::Cubic));
    c5.tracks.push_back(lamp({{0, off}, {1.1f, on}}));
    m.clips.push_back(c5);

    Clip c6{"Default Take (6)",
            2.0f,
            "the plastic workpiece leaves the lowered sensor; the lamp goes out",
            {{"WorkpieceMetal", at({1.2f, 0, 0})}, {"SensorHolder", at(lowered)}},
            {}};
    c6.tracks.push_back(piece("WorkpiecePlastic", 0.6f, 1.2f, 0, 2));
    belt(c6, 0.6f, 1.2f, 0, 2);
    c6.tracks.push_back(lamp({{0, on}, {0.4f, off}}));
    m.clips.push_back(c6);

    Clip c7{"Default Take (7)",
            1.5f,
            "the sensor is raised again",
            {{"WorkpieceMetal", at({1.2f, 0, 0})}, {"WorkpiecePlastic", at({1.2f, 0, 0})}},
            {}};
    c7.tracks.push_back(motion("SensorHolder", at(lowered), at(vec3(0)), 0, 1.5f, Interp::Cubic));
    m.clips.push_back(c7);

    Clip c8{"Default Take (8)", 3.0f, "the belt runs back and carries both workpieces to the start", {}, {}};
    c8.tracks.push_back(piece("WorkpieceMetal", 1.2f, 0, 0, 3));
    c8.tracks.push_back(piece("WorkpiecePlastic", 1.2f, 0, 0, 3));
    // Travel from 1.2 to 0 is negative, so the same factor turns the rollers the other way.
    belt(c8, 1.2f, 0, 0, 3);
    m.clips.push_back(c8);

    Clip c9{"Default Take (9)", 2.0f, "both workpieces ride to the sensor together; the lamp lights", {}, {}};
    c9.tracks.push_back(piece("WorkpieceMetal", 0, 0.6f, 0, 2));
    c9.tracks.push_back(piece("WorkpiecePlastic", 0, 0.6f, 0, 2));
    belt(c9, 0, 0.6f, 0, 2);
    c9.tracks.push_back(lamp({{0, off}, {1.9f, on}}));
    m.clips.push_back(c9);

    Clip c10{"Default Take (10)", 2.0f, "both workpieces ride on to the end; the lamp goes out", {}, {}};
    c10.tracks.push_back(piece("WorkpieceMetal", 0.6f, 1.2f, 0, 2));
    c10.tracks.push_back(piece("WorkpiecePlastic", 0.6f, 1.2f, 0, 2));
    belt(c10, 0.6f, 1.2f, 0, 2);
    c10.tracks.push_back(lamp({{0, on}, {0.4f, off}}));
    m.clips.push_back(c10);
    return m;
}

// Parts shared by the gearbox models: a worm shaft along x above a worm wheel about z.
constexpr float kWheelY = -0.48f;
// The box is 1.25 high and reaches down to -1.0; the cover, 0.05 thick and centred at 0.275, rests
// on its rim. The worm's axis is y = 0 and kWheelY is counted from there: the wheel's teeth reach
// up to -0.07 and the thread down to about -0.10, so the two mesh.
const vec3 kHousingAt(0, -0.375f, 0);  // its top edge at y = 0.25
// Bearing bosses where the shafts pass the walls, in the housing's own axes.
Geometry housingBody() {
    // The boss centres are written in gearbox coordinates, and taking off kHousingAt converts
    // them: the worm's bosses come to y = 0.375 and the wheel's to -0.105 in the housing's axes.
    Geometry g = openHousing({1.3f, 1.25f, 0.7f}, 0.05f);
    for (float x : {-0.65f, 0.65f})
        add(g, tube(0.06f, 0.14f, 0.08f, 32), vec3(x, 0, 0) - kHousingAt, kAlongX);
    for (float z : {-0.35f, 0.35f})
        add(g, tube(0.06f, 0.14f, 0.08f, 32), vec3(0, kWheelY, z) - kHousingAt, kAlongZ);
    return g;
}

// The parent's origin has to lie on the worm's axis. The bearings are siblings of the shaft, not
// children: turning the shaft leaves them still, but a clip that takes the shaft out has to move
// them as well.
void wormShaftParts(ModelSpec& m, const std::string& parent) {
    m.parts.push_back(part("WormShaft", parent, placed(worm(0.06f, 1.9f, 0.5f, 6), vec3(0), kAlongX), "Steel",
                           vec3(0), vec3(0), {1, 0, 0}));
    for (auto [name, x] : {std::pair{"BearingLeft", -0.6f}, std::pair{"BearingRight", 0.6f}})
        m.parts.push_back(part(name, parent, placed(tube(0.06f, 0.11f, 0.05f), vec3(0), kAlongX),
                               "BearingSteel", {x, 0, 0}, vec3(0), {1, 0, 0}));
}
// Separate from wormShaftParts() because one model shows the shaft without it. It is a sibling of
// the shaft, so a clip that runs the gear has to turn both.
void handwheelPart(ModelSpec& m, const std::string& parent) {
    m.parts.push_back(part("Handwheel", parent, placed(handwheel(0.3f), vec3(0), kAlongX), "Black",
                           {-0.9f, 0, 0}, vec3(0), {1, 0, 0}));
}
// Heights are counted from the worm's axis; a model whose parent already sits on the wheel's axis
// has to take kWheelY off again. Wheel and hollow shaft are siblings, so they need matching tracks
// to turn together.
void wormWheelParts(ModelSpec& m, const std::string& parent) {
    m.parts.push_back(part("WormWheel", parent, placed(gearWheel(0.06f, 0.38f, 0.1f, 24), vec3(0), kAlongZ),
                           "Bronze", {0, kWheelY, 0}, vec3(0), {0, 0, 1}));
    m.parts.push_back(part("HollowShaft", parent, placed(tube(0.04f, 0.06f, 0.9f), vec3(0), kAlongZ), "Steel",
                           {0, kWheelY, 0}, vec3(0), {0, 0, 1}));
    for (auto [name, z] : {std::pair{"BearingFront", -0.3f}, std::pair{"BearingBack", 0.3f}})
        m.parts.push_back(part(name, parent, placed(tube(0.06f, 0.11f, 0.05f), vec3(0), kAlongZ),
                               "BearingSteel", {0, kWheelY, z}, vec3(0), {0, 0, 1}));
    for (auto [name, z] : {std::pair{"ShaftSealFront", -0.4f}, std::pair{"ShaftSealBack", 0.4f}})
        m.parts.push_back(part(name, parent, placed(tube(0.06f, 0.1f, 0.03f), vec3(0), kAlongZ), "Rubber",
                               {0, kWheelY, z}, vec3(0), {0, 0, 1}));
}

// The whole worm gearbox, taken apart step by step and put together again.
ModelSpec gearbox() {
    ModelSpec m{"gearbox.gltf", "Worm gearbox", {}, {}};
    m.parts.push_back(part("Gearbox", "", std::nullopt, "", vec3(0)));
    m.parts.push_back(part("Housing", "Gearbox", housingBody(), "HousingBlue", kHousingAt));
    m.parts.push_back(part("Cover", "Gearbox", box({1.3f, 0.05f, 0.7f}), "CoverBlue", {0, 0.275f, 0}));
    handwheelPart(m, "Gearbox");
    wormShaftParts(m, "Gearbox");
    wormWheelParts(m, "Gearbox");
    m.parts.push_back(part("ScrewPlug", "Gearbox",
                           placed(hexBolt(0.09f, 0.04f, 0.03f, 0.08f), vec3(0), {0, 0, -90}), "Steel",
                           {0.695f, -0.8f, 0}, vec3(0), {1, 0, 0}));

    const Pose coverOff = at({0, 0.6f, 0}), plugOut = at({0.3f, 0, 0}, -1080), wheelOff = at({-0.6f, 0, 0});
    // The offsets clear what stands in the way: the worm shaft's near end comes to x = 0.75, past
    // the boss that ends at 0.69; the hollow shaft's to z = 0.55, past 0.39; and the raised
    // wheel's lowest tooth to about y = 0.41, above the rim at 0.25.
    const Pose shaftOut = at({1.7f, 0, 0}), hollowOut = at({0, 0, 1.0f}), wheelOut = at({0, 1.3f, 0});
    const std::vector<std::string> wormGroup = {"WormShaft", "BearingLeft", "BearingRight"};
    const std::vector<std::string> hollowGroup = {"HollowShaft", "BearingFront", "BearingBack",
                                                  "ShaftSealFront", "ShaftSealBack"};
    // Parts taken off in earlier steps stay off.
    auto removed = [&](int steps) {
        // steps counts the parts or groups already off, in the order the clips remove them:
        // removed(2) has the cover and the plug away while the handwheel is pulled. The motions
        // end on the same poses, so each clip begins where the one before it stopped.
        std::map<std::string, Pose> h;
        if (steps > 0) h["Cover"] = coverOff;
        if (steps > 1) h["ScrewPlug"] = plugOut;
        if (steps > 2) h["Handwheel"] = wheelOff;
        if (steps > 3)
            for (const auto& n : wormGroup) h[n] = shaftOut;
        if (steps > 4)
            for (const auto& n : hollowGroup) h[n] = hollowOut;
        return h;
    };

    Clip take{"Default Take",
              3.0f,
              "the gearbox runs: the handwheel turns the worm shaft, which turns the worm wheel",
              {},
              {}};
    for (const char* n : {"Handwheel", "WormShaft"})
        take.tracks.push_back(motion(n, turned(0), turned(720), 0, 3));
    // The wheel has 24 teeth and advances one tooth, 15 degrees, for each turn of the worm, so two
    // turns give 30 degrees. A different tooth count in wormWheelParts() needs a different angle
    // here.
    for (const char* n : {"WormWheel", "HollowShaft"})
        take.tracks.push_back(motion(n, turned(0), turned(-30), 0, 3));
    m.clips.push_back(take);

    Clip t0{"Default Take0", 2.0f, "the cover is lifted off", removed(0), {}};
    t0.tracks.push_back(motion("Cover", at(vec3(0)), coverOff, 0, 2, Interp::Cubic));
    m.clips.push_back(t0);
    Clip t1{"Default Take1", 1.5f, "the screw plug is screwed out", removed(1), {}};
    t1.tracks.push_back(motion("ScrewPlug", at(vec3(0)), plugOut, 0, 1.5f));
    m.clips.push_back(t1);
    Clip t2{"Default Take2", 1.5f, "the handwheel is pulled off the worm shaft", removed(2), {}};
    t2.tracks.push_back(motion("Handwheel", at(vec3(0)), wheelOff, 0, 1.5f));
    m.clips.push_back(t2);
    Clip t3{"Default Take3", 2.0f, "the worm shaft slides out with its bearings", removed(3), {}};
    for (const auto& n : wormGroup) t3.tracks.push_back(motion(n, at(vec3(0)), shaftOut, 0, 2));
    m.clips.push_back(t3);
    Clip t4{"Default Take4",
            2.0f,
            "the hollow shaft comes out with its bearings and shaft seal rings",
            removed(4),
            {}};
    for (const auto& n : hollowGroup) t4.tracks.push_back(motion(n, at(vec3(0)), hollowOut, 0, 2));
    m.clips.push_back(t4);
    Clip t5{"Default Take5", 2.0f, "the worm wheel is lifted out", removed(5), {}};
    t5.tracks.push_back(motion("WormWheel", at(vec3(0)), wheelOut, 0, 2, Interp::Cubic));
    m.clips.push_back(t5);
    Clip t6{"Default Take6", 3.0f, "the gearbox is put together again, last part first", {}, {}};
    // The order of removal is reversed, and each move starts 0.1 s before the previous one ends.
    // Parts still to come wait at their removed pose, because keysOf() carries their first key
    // back to 0.
    t6.tracks.push_back(motion("WormWheel", wheelOut, at(vec3(0)), 0, 0.6f));
    for (const auto& n : hollowGroup) t6.tracks.push_back(motion(n, hollowOut, at(vec3(0)), 0.5f, 1.1f));
    for (const auto& n : wormGroup) t6.tracks.push_back(motion(n, shaftOut, at(vec3(0)), 1.0f, 1.6f));
    t6.tracks.push_back(motion("Handwheel", wheelOff, at(vec3(0)), 1.5f, 2.0f));
    t6.tracks.push_back(motion("ScrewPlug", plugOut, at(vec3(0)), 1.9f, 2.5f));
    t6.tracks.push_back(motion("Cover", coverOff, at(vec3(0)), 2.4f, 3.0f, Interp::Cubic));
    m.clips.push_back(t6);
    return m;
}

// The gearbox as its three assemblies, which move as wholes.
ModelSpec gearboxAssemblies() {
    ModelSpec m{"gearbox_assemblies.gltf", "Worm gearbox assemblies", {}, {}};
    m.parts.push_back(part("Assemblies", "", std::nullopt, "", vec3(0)));
    // Groups without a mesh stand for the assemblies, so one track moves a whole assembly. The
    // parts inside get no keys and follow their parent.
    m.parts.push_back(part("HousingAssembly", "Assemblies", std::nullopt, "", vec3(0)));
    m.parts.push_back(part("Housing", "HousingAssembly", housingBody(), "HousingBlue", kHousingAt));
    m.parts.push_back(
        part("Cover", "HousingAssembly", box({1.3f, 0.05f, 0.7f}), "CoverBlue", {0, 0.275f, 0}));
    m.parts.push_back(part("WormShaftAssembly", "Assemblies", std::nullopt, "", vec3(0), vec3(0), {1, 0, 0}));
    wormShaftParts(m, "WormShaftAssembly");
    handwheelPart(m, "WormShaftAssembly");
    // The wheel assembly turns about the hollow shaft's axis, so its origin sits there.
    m.parts.push_back(
        part("WormWheelAssembly", "Assemblies", std::nullopt, "", {0, kWheelY, 0}, vec3(0), {0, 0, 1}));
    wormWheelParts(m, "WormWheelAssembly");
    // These parts were placed from the worm's axis, but their parent already sits at kWheelY.
    // Taking it off leaves them at y = 0 on the parent's own axis; otherwise they would hang at
    // twice the depth.
    for (auto& p : m.parts)
        if (p.parent == "WormWheelAssembly") p.position.y -= kWheelY;

    const Pose shaftOut = at({1.8f, 0, 0}), wheelOut = at({0, 1.4f, 0});
    Clip t0{"Default Take0", 3.0f, "the assemblies come together into the gearbox", {}, {}};
    t0.tracks.push_back(motion("WormWheelAssembly", wheelOut, at(vec3(0)), 0, 1.5f, Interp::Cubic));
    t0.tracks.push_back(motion("WormShaftAssembly", shaftOut, at(vec3(0)), 1.5f, 3.0f, Interp::Cubic));
    m.clips.push_back(t0);
    Clip t1{"Default Take1", 2.0f, "the worm shaft assembly slides out of the housing", {}, {}};
    t1.tracks.push_back(motion("WormShaftAssembly", at(vec3(0)), shaftOut, 0, 2));
    m.clips.push_back(t1);
    Clip t2{"Default Take2",
            2.0f,
            "the worm wheel assembly is lifted out",
            {{"WormShaftAssembly", shaftOut}},
            {}};
    t2.tracks.push_back(motion("WormWheelAssembly", at(vec3(0)), wheelOut, 0, 2));
    m.clips.push_back(t2);
    Clip t3{"Default Take3",
            2.0f,
            "the empty housing turns round",
            {{"WormShaftAssembly", shaftOut}, {"WormWheelAssembly", wheelOut}},
            {}};
    t3.tracks.push_back(motion("HousingAssembly", turned(0), turned(180), 0, 2));
    m.clips.push_back(t3);
    Clip t4{"Default Take4",
            2.0f,
            "the worm shaft assembly turns to show its bearings and handwheel",
            {{"WormWheelAssembly", wheelOut}},
            {}};
    // Both keys share the offset, so the assembly turns on the spot it was pulled out to.
    // turned(360) would bring it back into the housing.
    t4.tracks.push_back(motion("WormShaftAssembly", shaftOut, at(shaftOut.offset, 360), 0, 2));
    m.clips.push_back(t4);
    Clip t5{"Default Take5",
            2.0f,
            "the worm wheel assembly turns about its hollow shaft",
            {{"WormShaftAssembly", shaftOut}},
            {}};
    t5.tracks.push_back(motion("WormWheelAssembly", wheelOut, at(wheelOut.offset, 360), 0, 2));
    m.clips.push_back(t5);
    return m;
}

// The housing with its cover and cover screws.
ModelSpec housing() {
    ModelSpec m{"housing.gltf", "Housing", {}, {}};
    m.parts.push_back(part("HousingSet", "", std::nullopt, "", vec3(0)));
    m.parts.push_back(part("Housing", "HousingSet", housingBody(), "HousingBlue", kHousingAt));
    m.parts.push_back(part("Cover", "HousingSet", box({1.3f, 0.05f, 0.7f}), "CoverBlue", {0, 0.275f, 0}));
    const std::vector<std::string> screws = {"CoverScrew1", "CoverScrew2", "CoverScrew3", "CoverScrew4"};
    // i % 2 picks the side in x and i / 2 the side in z, so the first screw stands at (-0.58,
    // -0.28) and the last at (0.58, 0.28). At y = 0.315 the head, 0.03 high, rests on the cover's
    // top at 0.30.
    for (size_t i = 0; i < screws.size(); ++i)
        m.parts.push_back(part(screws[i], "HousingSet", hexBolt(0.06f, 0.03f, 0.015f, 0.08f), "Steel",
                               {i % 2 ? 0.58f : -0.58f, 0.315f, i / 2 ? 0.28f : -0.28f}));

    // screwsUp is unscrewed plus the cover's lift of 0.5, so the screws end 0.15 above their place
    // in the cover. Both keep -720, as a different angle would spin the screws while they are
    // merely carried.
    const Pose unscrewed = at({0, 0.15f, 0}, -720), screwsUp = at({0, 0.65f, 0}, -720),
               coverUp = at({0, 0.5f, 0});
    auto hold = [&](Pose screw, std::optional<Pose> cover) {
        std::map<std::string, Pose> h;
        for (const auto& s : screws) h[s] = screw;
        if (cover) h["Cover"] = *cover;
        return h;
    };
    Clip t0{"Default Take0", 2.5f, "the cover is put back and screwed down", {}, {}};
    t0.tracks.push_back(motion("Cover", coverUp, at(vec3(0)), 0, 1.2f, Interp::Cubic));
    for (const auto& s : screws)
        t0.tracks.push_back({s, Interp::Linear, {{0, screwsUp}, {1.2f, unscrewed}, {2.5f, at(vec3(0))}}});
    m.clips.push_back(t0);
    Clip t1{"Default Take1", 1.5f, "the four cover screws are screwed out", {}, {}};
    for (const auto& s : screws) t1.tracks.push_back(motion(s, at(vec3(0)), unscrewed, 0, 1.5f));
    m.clips.push_back(t1);
    Clip t2{"Default Take2", 2.0f, "the cover is lifted off", {}, {}};
    t2.tracks.push_back(motion("Cover", at(vec3(0)), coverUp, 0, 2, Interp::Cubic));
    // The screws use the cover's times and easing, so their distance to the cover stays the same
    // all the way up.
    for (const auto& s : screws) t2.tracks.push_back(motion(s, unscrewed, screwsUp, 0, 2, Interp::Cubic));
    m.clips.push_back(t2);
    Clip t3{"Default Take3",
            2.5f,
            "the open housing turns half round to show its bores",
            hold(screwsUp, coverUp),
            {}};
    t3.tracks.push_back(motion("Housing", turned(0), turned(180), 0, 2.5f));
    m.clips.push_back(t3);
    Clip lower{"Default take", 3.0f, "the closed housing turns once round", {}, {}};
    lower.tracks.push_back(motion("HousingSet", turned(0), turned(360), 0, 3));
    m.clips.push_back(lower);
    return m;
}

// A housing wall with its bearing seat and a grooved ball bearing pressed into it.
ModelSpec housingBearing() {
    ModelSpec m{"housing_bearing.gltf", "Housing with grooved ball bearing", {}, {}};
    m.parts.push_back(part("HousingBearing", "", std::nullopt, "", vec3(0)));
    // The plate is made with its thickness along z; this turn lays the thickness along x, the
    // bearing's axis.
    Geometry wall = placed(plateWithHole(0.7f, 0.7f, 0.08f, 0.18f), vec3(0), {0, 90, 0});
    add(wall, tube(0.11f, 0.2f, 0.14f, 40), vec3(0), kAlongX);
    m.parts.push_back(part("Housing", "HousingBearing", wall, "HousingBlue", vec3(0)));
    m.parts.push_back(part("Bearing", "HousingBearing", std::nullopt, "", vec3(0), vec3(0), {1, 0, 0}));
    m.parts.back().initial = at({-0.6f, 0, 0});
    m.parts.push_back(part("OuterRing", "Bearing", placed(tube(0.095f, 0.11f, 0.05f, 40), vec3(0), kAlongX),
                           "BearingSteel", vec3(0)));
    m.parts.push_back(part("InnerRing", "Bearing", placed(tube(0.05f, 0.065f, 0.05f, 40), vec3(0), kAlongX),
                           "BearingSteel", vec3(0)));
    // Nine balls, 40 degrees apart, on a circle of 0.08, midway between the facing ring walls at
    // 0.065 and 0.095. They form one mesh, so they move as one with the bearing.
    Geometry balls;
    for (int i = 0; i < 9; ++i) {
        const float a = 2 * kPi * float(i) / 9;
        add(balls, sphere(0.016f, 12, 6), {0, 0.08f * std::cos(a), 0.08f * std::sin(a)});
    }
    m.parts.push_back(part("Balls", "Bearing", balls, "Steel", vec3(0)));

    const Pose out = at({-0.6f, 0, 0});
    Clip c1{"Default Take (1)", 2.0f, "the bearing is pulled out of its seat", {}, {}};
    // 360 degrees looks the same as 0, so the clip starts from the plain fitted pose and turns
    // back once on the way out. The next clip takes the same path in the other direction.
    c1.tracks.push_back(motion("Bearing", at(vec3(0), 360), out, 0, 2));
    m.clips.push_back(c1);
    Clip c2{"Default Take (2)", 2.0f, "the grooved ball bearing is pressed into the housing's seat", {}, {}};
    c2.tracks.push_back(motion("Bearing", out, at(vec3(0), 360), 0, 2, Interp::Cubic));
    m.clips.push_back(c2);
    return m;
}

// The handwheel, put onto its shaft and turned.
ModelSpec handwheelModel() {
    ModelSpec m{"handwheel.gltf", "Handwheel", {}, {}};
    m.parts.push_back(part("HandwheelSet", "", std::nullopt, "", vec3(0)));
    m.parts.push_back(part("Shaft", "HandwheelSet", placed(cylinder(0.05f, 1.0f), vec3(0), kAlongX), "Steel",
                           {0.3f, 0, 0}, vec3(0), {1, 0, 0}));
    // Counted from the shaft's middle, so the key lies at x = -0.08 in the model and stands 0.015
    // out of the shaft. As the shaft's child it turns along with it.
    m.parts.push_back(part("FeatherKey", "Shaft", box({0.15f, 0.02f, 0.03f}), "Steel", {-0.38f, 0.055f, 0}));
    m.parts.push_back(part("Handwheel", "HandwheelSet", placed(handwheel(0.3f), vec3(0), kAlongX), "Black",
                           {-0.15f, 0, 0}, vec3(0), {1, 0, 0}));
    m.parts.back().initial = at({-0.6f, 0, 0});
    m.parts.push_back(part("Handle", "Handwheel", placed(cylinder(0.025f, 0.14f), vec3(0), kAlongX), "Orange",
                           {-0.07f, 0.3f, 0}));

    const Pose off = at({-0.6f, 0, 0});
    Clip t0{"Default Take0", 2.0f, "the handwheel is pulled off the shaft", {}, {}};
    t0.tracks.push_back(motion("Handwheel", at(vec3(0)), off, 0, 2));
    m.clips.push_back(t0);
    Clip t1{"Default Take1", 2.0f, "the handwheel slides onto the shaft over the feather key", {}, {}};
    t1.tracks.push_back(motion("Handwheel", off, at(vec3(0)), 0, 2, Interp::Cubic));
    m.clips.push_back(t1);
    Clip t2{"Default Take2", 2.0f, "the handwheel turns the shaft once round", {}, {}};
    // Wheel and shaft are siblings, so both need the same turn; one alone would slip against the
    // other.
    t2.tracks.push_back(motion("Handwheel", turned(0), turned(360), 0, 2));
    t2.tracks.push_back(motion("Shaft", turned(0), turned(360), 0, 2));
    m.clips.push_back(t2);
    return m;
}

// The wheel carrier, put together part by part; the last clip turns the finished wheel.
ModelSpec wheelCarrier() {
    ModelSpec m{"wheel_carrier.gltf", "Wheel carrier", {}, {}};
    m.parts.push_back(part("WheelCarrier", "", std::nullopt, "", vec3(0)));
    Geometry carrier = box({0.3f, 0.6f, 0.4f});
    add(carrier, box({0.3f, 0.1f, 0.8f}), {0, -0.35f, 0});
    m.parts.push_back(part("Carrier", "WheelCarrier", carrier, "HousingBlue", vec3(0)));
    // One row for each assembly step, in the order of fitting. Row k is moved by the clip numbered
    // k + 1 and described by what[k], so a new row needs its text at the same place.
    struct Step {
        const char* name;
        Geometry mesh;
        const char* material;
        float x;       // assembled position along the axle
        float startX;  // offset along x before it is fitted
        bool turns;    // turns with the wheel
    };
    // Along x the parts meet face to face: the hub ends at 0.36, the washer fills 0.36 to 0.38 and
    // the nut begins there. A change in thickness shifts the rows after it.
    const std::vector<Step> steps = {
        {"Axle", placed(cylinder(0.05f, 0.8f), vec3(0), kAlongX), "Steel", 0.2f, 1.2f, false},
        {"BearingLeft", placed(tube(0.05f, 0.1f, 0.06f), vec3(0), kAlongX), "BearingSteel", -0.19f, -0.8f,
         false},
        {"BearingRight", placed(tube(0.05f, 0.1f, 0.06f), vec3(0), kAlongX), "BearingSteel", 0.19f, 0.8f,
         false},
        {"Hub", placed(tube(0.05f, 0.14f, 0.12f), vec3(0), kAlongX), "Steel", 0.3f, 1.0f, true},
        {"Wheel",
         [] {
             Geometry w = tube(0.14f, 0.32f, 0.12f, 48);
             add(w, torus(0.36f, 0.05f, 48, 12));
             return placed(w, vec3(0), kAlongX);
         }(),
         "Black", 0.3f, 1.4f, true},
        {"Washer", placed(tube(0.05f, 0.09f, 0.02f), vec3(0), kAlongX), "Steel", 0.37f, 1.2f, true},
        {"Nut", placed(tube(0.05f, 0.09f, 0.06f, 6, true), vec3(0), kAlongX), "Steel", 0.41f, 1.3f, true},
        {"Cap", placed(cylinder(0.1f, 0.05f), vec3(0), kAlongX), "Orange", 0.47f, 1.4f, true},
    };
    for (const auto& s : steps) {
        m.parts.push_back(part(s.name, "WheelCarrier", s.mesh, s.material, {s.x, 0, 0}, vec3(0), {1, 0, 0}));
        m.parts.back().initial = at({s.startX, 0, 0});
    }
    const char* what[] = {"the axle is pushed through the carrier",
                          "the left bearing is pressed onto the axle",
                          "the right bearing is pressed onto the axle",
                          "the hub slides onto the axle",
                          "the wheel slides onto the hub",
                          "the washer is put on",
                          "the nut is screwed on",
                          "the cap is pressed on"};
    for (size_t k = 0; k < steps.size(); ++k) {
        // The wheel, k = 4, and the nut, k = 6, get 2 s. The nut depends on this, as its last key
        // lies at 2.0 s.
        Clip c{
            "Default Take (" + std::to_string(k + 1) + ")", k == 4 || k == 6 ? 2.0f : 1.5f, what[k], {}, {}};
        // Parts of earlier steps are held in place. Those of later steps are not named and so wait
        // at their startX.
        for (size_t j = 0; j < k; ++j) c.hold[steps[j].name] = at(vec3(0));
        const Pose start = at({steps[k].startX, 0, 0});
        // The nut slides to 0.1 before its seat in the first second and covers the rest with two
        // turns in the next.
        if (std::string(steps[k].name) == "Nut")
            c.tracks.push_back(
                {"Nut", Interp::Linear, {{0, start}, {1.0f, at({0.1f, 0, 0})}, {2.0f, at(vec3(0), 720)}}});
        else
            c.tracks.push_back(motion(steps[k].name, start, at(vec3(0)), 0, c.length, Interp::Cubic));
        m.clips.push_back(c);
    }
    Clip take{"Default Take", 3.0f, "the finished wheel turns twice on its axle", {}, {}};
    // The initial pose of these parts is apart, so the ones that do not turn have to be held in
    // place by name.
    for (const auto& s : steps)
        if (s.turns)
            take.tracks.push_back(motion(s.name, turned(0), turned(720), 0, 3));
        else
            take.hold[s.name] = at(vec3(0));
    // Goes in front of the step clips, which all move back by one index.
    m.clips.insert(m.clips.begin(), take);
    return m;
}

// The worm wheel and its hollow shaft, joined by a feather key.
ModelSpec wormWheelHollowShaft() {
    ModelSpec m{"worm_wheel_hollow_shaft.gltf", "Worm wheel and hollow shaft", {}, {}};
    m.parts.push_back(part("WormWheelHollowShaft", "", std::nullopt, "", vec3(0)));
    m.parts.push_back(part("HollowShaft", "WormWheelHollowShaft",
                           placed(tube(0.04f, 0.06f, 0.9f), vec3(0), kAlongZ), "Steel", vec3(0), vec3(0),
                           {0, 0, 1}));
    m.parts.push_back(
        part("FeatherKey", "WormWheelHollowShaft", box({0.025f, 0.02f, 0.15f}), "Steel", {0, 0.065f, 0}));
    m.parts.back().initial = at({0, 0.4f, 0});
    m.parts.push_back(part("WormWheel", "WormWheelHollowShaft",
                           placed(gearWheel(0.06f, 0.38f, 0.1f, 24), vec3(0), kAlongZ), "Bronze", vec3(0),
                           vec3(0), {0, 0, 1}));
    m.parts.back().initial = at({0, 0, -0.9f});

    const Pose keyOut = at({0, 0.4f, 0}), wheelOff = at({0, 0, -0.9f});
    Clip c1{"Default Take (1)", 2.0f, "the worm wheel comes off and the feather key is taken out", {}, {}};
    // The wheel is fully off at 1.2 s, and only then does the key start to rise out of the space
    // the wheel covered.
    c1.tracks.push_back(motion("WormWheel", at(vec3(0)), wheelOff, 0, 1.2f));
    c1.tracks.push_back(motion("FeatherKey", at(vec3(0)), keyOut, 1.2f, 2.0f));
    m.clips.push_back(c1);
    Clip c2{"Default Take (2)", 1.5f, "the feather key drops into the hollow shaft's keyway", {}, {}};
    c2.tracks.push_back(motion("FeatherKey", keyOut, at(vec3(0)), 0, 1.5f, Interp::Cubic));
    m.clips.push_back(c2);
    Clip c3{"Default Take (3)",
            2.0f,
            "the worm wheel slides onto the hollow shaft over the key",
            {{"FeatherKey", at(vec3(0))}},
            {}};
    c3.tracks.push_back(motion("WormWheel", wheelOff, at(vec3(0)), 0, 2, Interp::Cubic));
    m.clips.push_back(c3);
    return m;
}

// The worm shaft with its two bearings.
ModelSpec wormShaft() {
    ModelSpec m{"worm_shaft.gltf", "Worm shaft", {}, {}};
    m.parts.push_back(part("WormShaftSet", "", std::nullopt, "", vec3(0)));
    wormShaftParts(m, "WormShaftSet");
    // The helper leaves the bearings fitted. Here they start 0.7 further out, at ±1.3, past the
    // shaft's ends at ±0.95.
    for (auto& p : m.parts)
        if (p.name == "BearingLeft")
            p.initial = at({-0.7f, 0, 0});
        else if (p.name == "BearingRight")
            p.initial = at({0.7f, 0, 0});

    const Pose leftOff = at({-0.7f, 0, 0}), rightOff = at({0.7f, 0, 0});
    Clip c1{"Default Take (1)", 2.0f, "both bearings are pulled off the worm shaft", {}, {}};
    c1.tracks.push_back(motion("BearingLeft", at(vec3(0)), leftOff, 0, 2));
    c1.tracks.push_back(motion("BearingRight", at(vec3(0)), rightOff, 0, 2));
    m.clips.push_back(c1);
    Clip c2{"Default Take (2)", 1.5f, "the left bearing is pressed onto the worm shaft", {}, {}};
    c2.tracks.push_back(motion("BearingLeft", leftOff, at(vec3(0)), 0, 1.5f, Interp::Cubic));
    m.clips.push_back(c2);
    Clip c3{"Default Take (3)",
            1.5f,
            "the right bearing is pressed onto the worm shaft",
            {{"BearingLeft", at(vec3(0))}},
            {}};
    c3.tracks.push_back(motion("BearingRight", rightOff, at(vec3(0)), 0, 1.5f, Interp::Cubic));
    m.clips.push_back(c3);
    Clip c4{"Default Take (4)",
            2.0f,
            "the worm shaft turns twice in its bearings",
            {{"BearingLeft", at(vec3(0))}, {"BearingRight", at(vec3(0))}},
            {}};
    c4.tracks.push_back(motion("WormShaft", turned(0), turned(720), 0, 2));
    m.clips.push_back(c4);
    return m;
}

// One group carries the three rings, so a single track moves the seal. along and axis have to name
// the same direction, the first as the turn that lays the rings down, the second as a vector. The
// lip's inner edge is 0.072 - 0.012 = 0.06, the radius of the shaft in both models that use this.
void sealParts(ModelSpec& m, const std::string& parent, vec3 at_, vec3 along, vec3 axis) {
    m.parts.push_back(part("ShaftSeal", parent, std::nullopt, "", at_, vec3(0), axis));
    m.parts.push_back(part("SealCase", "ShaftSeal", placed(tube(0.075f, 0.12f, 0.04f, 40), vec3(0), along),
                           "Steel", vec3(0)));
    m.parts.push_back(part("SealLip", "ShaftSeal", placed(torus(0.072f, 0.012f, 40, 8), vec3(0), along),
                           "Rubber", vec3(0)));
    m.parts.push_back(part("GarterSpring", "ShaftSeal", placed(torus(0.088f, 0.006f, 40, 6), vec3(0), along),
                           "Steel", vec3(0)));
}

// A shaft seal ring slid onto its shaft.
ModelSpec shaftSeal() {
    ModelSpec m{"shaft_seal.gltf", "Shaft seal ring", {}, {}};
    m.parts.push_back(part("ShaftSealSet", "", std::nullopt, "", vec3(0)));
    m.parts.push_back(
        part("Shaft", "ShaftSealSet", placed(cylinder(0.06f, 1.0f), vec3(0), kAlongX), "Steel", vec3(0)));
    sealParts(m, "ShaftSealSet", {0.2f, 0, 0}, kAlongX, {1, 0, 0});
    // The helper leaves the seal on its seat. An offset of 0.9 starts it at x = 1.1, clear of the
    // shaft's end at 0.5.
    for (auto& p : m.parts)
        if (p.name == "ShaftSeal") p.initial = at({0.9f, 0, 0});
    const Pose off = at({0.9f, 0, 0});
    Clip t0{"Default Take0", 1.5f, "the shaft seal ring slides back off the shaft", {}, {}};
    t0.tracks.push_back(motion("ShaftSeal", at(vec3(0)), off, 0, 1.5f));
    m.clips.push_back(t0);
    Clip t1{"Default Take1", 2.0f, "the shaft seal ring slides onto the shaft to its seat", {}, {}};
    t1.tracks.push_back(motion("ShaftSeal", off, at(vec3(0)), 0, 2, Interp::Cubic));
    m.clips.push_back(t1);
    return m;
}

// The worm gearbox's shaft seal ring, pressed over the hollow shaft into the housing's bore.
ModelSpec shaftSealGearbox() {
    ModelSpec m{"shaft_seal_sg.gltf", "Shaft seal ring of the worm gearbox", {}, {}};
    m.parts.push_back(part("ShaftSealGearbox", "", std::nullopt, "", vec3(0)));
    Geometry wall = plateWithHole(0.8f, 0.8f, 0.08f, 0.16f);
    add(wall, tube(0.12f, 0.2f, 0.12f, 40), vec3(0), kAlongZ);
    m.parts.push_back(part("HousingWall", "ShaftSealGearbox", wall, "HousingBlue", vec3(0)));
    m.parts.push_back(part("HollowShaft", "ShaftSealGearbox",
                           placed(tube(0.04f, 0.06f, 1.0f), vec3(0), kAlongZ), "Steel", {0, 0, -0.2f}));
    // The seal is 0.04 wide, so its outer face lies at z = -0.06, level with the end of the boss.
    // The boss's bore of 0.12 equals the outer radius of the seal's case.
    sealParts(m, "ShaftSealGearbox", {0, 0, -0.04f}, kAlongZ, {0, 0, 1});
    for (auto& p : m.parts)
        if (p.name == "ShaftSeal") p.initial = at({0, 0, -0.8f});
    const Pose out = at({0, 0, -0.8f});
    Clip c1{"Default Take (1)", 1.5f, "the shaft seal ring is drawn out of the bore", {}, {}};
    c1.tracks.push_back(motion("ShaftSeal", at(vec3(0)), out, 0, 1.5f));
    m.clips.push_back(c1);
    Clip c2{"Default Take (2)",
            2.0f,
            "the shaft seal ring is pushed over the hollow shaft and pressed into the bore",
            {},
            {}};
    c2.tracks.push_back(motion("ShaftSeal", out, at(vec3(0)), 0, 2, Interp::Cubic));
    m.clips.push_back(c2);
    return m;
}

// The screw plug in a wall of the housing, with its sealing washer.
ModelSpec screwPlug() {
    ModelSpec m{"screw_plug.gltf", "Screw plug", {}, {}};
    m.parts.push_back(part("ScrewPlugSet", "", std::nullopt, "", vec3(0)));
    m.parts.push_back(part("HousingWall", "ScrewPlugSet",
                           placed(plateWithHole(0.6f, 0.6f, 0.06f, 0.07f), vec3(0), {90, 0, 0}),
                           "HousingBlue", vec3(0)));
    // The wall's top is at 0.03, the washer fills 0.03 to 0.042, and the plug's head, 0.05 high
    // and centred at 0.067, starts where the washer ends.
    m.parts.push_back(
        part("SealWasher", "ScrewPlugSet", tube(0.035f, 0.07f, 0.012f), "Brass", {0, 0.036f, 0}));
    m.parts.push_back(
        part("ScrewPlug", "ScrewPlugSet", hexBolt(0.12f, 0.05f, 0.03f, 0.12f), "Steel", {0, 0.067f, 0}));
    // Unscrewing turns anticlockwise seen from above: a negative turn about y.
    Clip c{"Default take", 3.0f, "the screw plug is screwed out and its sealing washer lifted off", {}, {}};
    // Three turns raise the plug by 0.3 until 2.2 s; it then rises straight. The last key repeats
    // -1080, because going back to 0 would turn the plug in again while it lifts.
    c.tracks.push_back(
        {"ScrewPlug",
         Interp::Linear,
         {{0, at(vec3(0))}, {2.2f, at({0, 0.3f, 0}, -1080)}, {3.0f, at({0, 0.45f, 0}, -1080)}}});
    c.tracks.push_back(motion("SealWasher", at(vec3(0)), at({0, 0.2f, 0}), 1.8f, 3.0f));
    m.clips.push_back(c);
    return m;
}

// Returns false if the file cannot be written. Numbers are taken apart by shifts, low byte first,
// so the result does not depend on the host's byte order, unlike the buffer copies in GltfWriter.
bool writeWav(const fs::path& file, const std::vector<std::int16_t>& samples, int rate) {
    std::string out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(char(v & 0xff));
        out.push_back(char(v >> 8));
    };
    const auto bytes = std::uint32_t(samples.size() * 2);
    out += "RIFF";
    // The size counts what follows this field: 36 more bytes of header and then the samples.
    u32(36 + bytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(std::uint32_t(rate));
    // Bytes per second, and in the next line bytes per sample frame; both assume one channel of
    // two bytes. Another channel count or depth has to change these and the data size together.
    u32(std::uint32_t(rate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(bytes);
    for (auto s : samples) u16(std::uint16_t(s));
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary);
        f << out;
        if (!f) return false;
    }
    fs::rename(tmp, file);
    return true;
}

// A chime: a struck tone with two overtones, decaying, faded out at the end.
std::vector<std::int16_t> chime(double freq, double seconds, int rate) {
    std::vector<std::int16_t> s(size_t(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        // The first 5 ms rise from zero and the last 20 ms fall to it. A tone cut in or off at
        // full strength would crack.
        const double attack = std::min(1.0, t / 0.005), release = std::min(1.0, (seconds - t) / 0.02);
        const double env = attack * release * std::exp(-t * 5.0);
        const double w = 2 * 3.14159265358979 * freq * t;
        // The overtones fade sooner than the base tone, so the sound starts bright and softens.
        // The shares add up to 0.95, which leaves the clamp nothing to cut, and the factor of
        // 30000 stays under the 16-bit limit of 32767.
        const double v = 0.6 * std::sin(w) + 0.25 * std::sin(2 * w) * std::exp(-t * 4) +
                         0.1 * std::sin(3 * w) * std::exp(-t * 8);
        s[i] = std::int16_t(std::lround(std::clamp(v * env, -1.0, 1.0) * 30000));
    }
    return s;
}

// At 22050 Hz this gives 882 samples. The tones decay so fast that about 0.4 percent is left after
// 40 ms, so unlike the chime it needs no fade at the end.
std::vector<std::int16_t> click(int rate) {
    std::vector<std::int16_t> s(size_t(0.04 * rate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        const double v = (0.7 * std::sin(2 * 3.14159265358979 * 2200 * t) +
                          0.3 * std::sin(2 * 3.14159265358979 * 5300 * t)) *
                         std::exp(-t * 140) * std::min(1.0, t / 0.001);
        s[i] = std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 28000));
    }
    return s;
}

// Prints the children of parent and, below each, its own children two spaces deeper, in list
// order. An empty parent matches the top nodes, so the first call starts there.
void describeTree(const ModelSpec& m, const std::string& parent, int depth, std::ostringstream& out) {
    for (const auto& p : m.parts) {
        if (p.parent != parent) continue;
        out << std::string(size_t(depth) * 2, ' ') << "- `" << p.name << "`" << (p.mesh ? "" : " (group)")
            << "\n";
        describeTree(m, p.name, depth + 1, out);
    }
}

// Node trees and clip tables come from the specs and follow their changes. The introduction is
// plain text: the number, names and format of the sounds have to be edited here when main()
// changes.
std::string readme(const std::vector<ModelSpec>& models) {
    std::ostringstream out;
    out << "# Models\n\n"
           "Written by `build/sk_make_models` (tools/make_models.cpp), run from the repository root; do not "
           "edit by\n"
           "hand. Each model is a glTF 2.0 file with its buffer in the `.bin` file of the same name. A scene "
           "shows a\n"
           "model with a `GltfModel` component (its node tree becomes child objects named after the nodes) "
           "and\n"
           "plays its clips with an `Animator` on the same object. Each clip keys every part that any clip "
           "of\n"
           "its model moves, so playing a clip from its start gives the same pose whatever played before.\n\n"
           "Sounds in `assets/sounds/`: `step1.wav` … `step10.wav` (chimes rising in pitch, one per step) "
           "and\n"
           "`click.wav`, 22050 Hz mono 16-bit.\n";
    for (const auto& m : models) {
        out << "\n## " << m.file << " — " << m.title << "\n\nNodes:\n\n";
        describeTree(m, "", 0, out);
        for (const auto& pic : kPictures)
            if (m.file == pic.model)
                out << "\nMaterial \"" << pic.material << "\" carries the picture `" << pic.file
                    << "` (grey, tinted by its colour).\n";
        out << "\nClips:\n\n| clip | length | shows |\n|---|---|---|\n";
        for (const auto& c : m.clips) {
            char len[16];
            std::snprintf(len, sizeof len, "%.1f s", double(c.length));
            out << "| \"" << c.name << "\" | " << len << " | " << c.shows << " |\n";
        }
    }
    return out.str();
}

}  // namespace

int main() {
    const fs::path models = "assets/models", sounds = "assets/sounds";
    // The paths are relative, so this check comes before the directories are made; otherwise a run
    // from elsewhere would start a stray assets tree.
    if (!fs::is_directory("assets")) {
        std::cerr << "sk_make_models: run from the repository root (no assets/ here)\n";
        return 1;
    }
    fs::create_directories(models);
    fs::create_directories(sounds);
    const std::vector<ModelSpec> specs = {
        kitModule(),      gearbox(),        gearboxAssemblies(), housing(),
        housingBearing(), handwheelModel(), wheelCarrier(),      wormWheelHollowShaft(),
        wormShaft(),      shaftSeal(),      shaftSealGearbox(),  screwPlug()};
    int failures = 0;
    // A model that returns an error does not stop the others. Errors are counted and turn the exit
    // code to 1.
    for (const auto& m : specs) {
        const std::string error = writeModel(m, models);
        if (!error.empty()) {
            std::cerr << "sk_make_models: " << m.file << ": " << error << "\n";
            ++failures;
        } else {
            std::cout << "wrote " << (models / m.file).string() << " (" << m.parts.size() << " nodes, "
                      << m.clips.size() << " clips)\n";
        }
    }
    {
        std::ofstream out(models / "README.md", std::ios::binary);
        out << readme(specs);
    }
    constexpr int kRate = 22050;
    // A major scale from C5: each step rings a little higher and a little longer.
    const int semitones[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16};
    for (int k = 1; k <= 10; ++k) {
        // k counts from 1 for the file name and from 0 in the table, which needs one entry for
        // each step. Step 8 is 12 semitones up, so 523.25 doubles to 1046.5 Hz.
        const double freq = 523.25 * std::pow(2.0, semitones[k - 1] / 12.0);
        if (!writeWav(sounds / ("step" + std::to_string(k) + ".wav"), chime(freq, 0.35 + 0.04 * k, kRate),
                      kRate))
            ++failures;
    }
    if (!writeWav(sounds / "click.wav", click(kRate), kRate)) ++failures;
    std::cout << "wrote " << sounds.string() << "/step1.wav … step10.wav, click.wav\n";
    return failures == 0 ? 0 : 1;
}
