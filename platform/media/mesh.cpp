/*
 * Builds the four built-in meshes in code and reads material files from JSON. The flat shapes are
 * put together from quad(), while the round ones lay out rings of vertices and then index them,
 * with the winding chosen so that the faces point outwards. primitiveMesh() hands out shared,
 * read-only meshes; Material::load() makes a new Material on each call.
 */
#include "platform/media/mesh.h"

#include <cmath>
#include "platform/scene/json_text.h"
#include <map>
#include <nlohmann/json.hpp>

namespace sk::media {

namespace {

constexpr float kPi = 3.14159265358979f;

// Adds a rectangle centred on c with full edge vectors u and v. It faces along cross(u, v), so
// swapping u and v turns it over: the plane's u = +x and v = -z give +y. Parallel or zero edges
// would leave no normal to normalize.
void quad(Mesh& m, glm::vec3 c, glm::vec3 u, glm::vec3 v) {
    const glm::vec3 n = glm::normalize(glm::cross(u, v));
    const auto base = std::uint32_t(m.positions.size());
    for (glm::vec2 k : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
        m.positions.push_back(c + u * k.x * 0.5f + v * k.y * 0.5f);
        m.normals.push_back(n);
        m.uvs.push_back({(k.x + 1) / 2, (k.y + 1) / 2});
    }
    // The indices are relative to this quad's first vertex, so several quads can share one mesh.
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

std::shared_ptr<Mesh> cube() {
    auto m = std::make_shared<Mesh>();
    m->name = "cube";
    const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    quad(*m, x * 0.5f, z * -1.0f, y);
    quad(*m, x * -0.5f, z, y);
    quad(*m, y * 0.5f, x, z * -1.0f);
    quad(*m, y * -0.5f, x, z);
    quad(*m, z * 0.5f, x, y);
    quad(*m, z * -0.5f, x * -1.0f, y);
    return m;
}

std::shared_ptr<Mesh> sphere(int rings = 16, int segments = 24) {
    auto m = std::make_shared<Mesh>();
    m->name = "sphere";
    for (int r = 0; r <= rings; ++r) {
        const float phi = kPi * float(r) / float(rings);
        // The loop includes s == segments: the seam's position is stored twice, with u = 0 and u =
        // 1, so that the picture does not run backwards across the last strip. The defaults give
        // 17 * 25 = 425 vertices.
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2 * kPi * float(s) / float(segments);
            glm::vec3 n(std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta));
            m->positions.push_back(n * 0.5f);
            m->normals.push_back(n);
            m->uvs.push_back({float(s) / float(segments), float(r) / float(rings)});
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // b lies one ring below a. With 24 segments a row has 25 vertices, so for r = 1, s = 2
            // a is 27 and b is 52.
            const auto a = std::uint32_t(r * (segments + 1) + s), b = a + std::uint32_t(segments + 1);
            for (std::uint32_t i : {a, a + 1, b, a + 1, b + 1, b}) m->indices.push_back(i);
        }
    return m;
}

std::shared_ptr<Mesh> cylinder(int segments = 24) {
    auto m = std::make_shared<Mesh>();
    m->name = "cylinder";
    for (int s = 0; s <= segments; ++s) {
        const float theta = 2 * kPi * float(s) / float(segments);
        glm::vec3 n(std::cos(theta), 0, std::sin(theta));
        for (float y : {-0.5f, 0.5f}) {
            m->positions.push_back(n * 0.5f + glm::vec3(0, y, 0));
            m->normals.push_back(n);
            m->uvs.push_back({float(s) / float(segments), y + 0.5f});
        }
    }
    for (int s = 0; s < segments; ++s) {
        // Bottom and top vertices alternate, so column s starts at 2 * s and its top vertex is the
        // next one.
        const auto a = std::uint32_t(2 * s);
        for (std::uint32_t i : {a, a + 1, a + 2, a + 1, a + 3, a + 2}) m->indices.push_back(i);
    }
    // The caps get vertices of their own, because a rim vertex of the side has a sideways normal
    // and a cap needs one along y.
    for (float y : {-0.5f, 0.5f}) {
        const auto centre = std::uint32_t(m->positions.size());
        const glm::vec3 n(0, y > 0 ? 1 : -1, 0);
        m->positions.push_back({0, y, 0});
        m->normals.push_back(n);
        m->uvs.push_back({0.5f, 0.5f});
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2 * kPi * float(s) / float(segments);
            m->positions.push_back({0.5f * std::cos(theta), y, 0.5f * std::sin(theta)});
            m->normals.push_back(n);
            m->uvs.push_back({0.5f + 0.5f * std::cos(theta), 0.5f + 0.5f * std::sin(theta)});
        }
        for (int s = 0; s < segments; ++s) {
            const auto a = centre + 1 + std::uint32_t(s);
            // Seen from outside, the top and bottom caps run round in opposite directions, so the
            // two corners trade places.
            if (y > 0)
                for (std::uint32_t i : {centre, a + 1, a}) m->indices.push_back(i);
            else
                for (std::uint32_t i : {centre, a, a + 1}) m->indices.push_back(i);
        }
    }
    return m;
}

std::shared_ptr<Mesh> plane() {
    auto m = std::make_shared<Mesh>();
    m->name = "plane";
    quad(*m, glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 0, -1));
    return m;
}

}  // namespace

std::shared_ptr<const Mesh> primitiveMesh(const std::string& name) {
    // Built on the first call and kept until the program ends; C++ makes this initialisation
    // happen once even with several threads.
    static const std::map<std::string, std::shared_ptr<const Mesh>> meshes = {
        {"cube", cube()}, {"sphere", sphere()}, {"cylinder", cylinder()}, {"plane", plane()}};
    auto it = meshes.find(name);
    return it != meshes.end() ? it->second : nullptr;
}

std::shared_ptr<Material> Material::load(const std::filesystem::path& file, std::string& error) {
    scene::JsonRefusal refusal;
    auto parsed = scene::parseJsonFile(file, refusal);
    if (!parsed || !parsed->is_object()) {
        // Two failures share this message: a file that did not parse gives the parser's place and
        // reason, a parsed value that is no object is reported at "/".
        error = "material " + file.string() + ": at " + (parsed ? "/" : refusal.where) + ": " +
                (parsed ? "expected a JSON object" : refusal.why);
        return nullptr;
    }
    const auto& doc = *parsed;
    auto m = std::make_shared<Material>();
    m->name = file.stem().string();
    if (doc.contains("color")) {
        const auto& c = doc["color"];
        if (!c.is_array() || c.size() != 4) {
            error = "material " + file.string() + ": color is [r, g, b, a]";
            return nullptr;
        }
        // An entry that is not a number becomes 1, so [0.5, "x", 0, 1] loads as 0.5, 1, 0, 1.
        // Without a "color" the default grey stays.
        for (int i = 0; i < 4; ++i) m->color[i] = c[i].is_number() ? c[i].get<float>() : 1.0f;
    }
    return m;
}

}  // namespace sk::media
