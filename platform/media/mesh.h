// Triangle meshes as renderers hand them to a drawing host, and the materials that colour them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace sk::media {

class Texture;

struct Mesh {
    std::string name;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;    // one per position
    std::vector<glm::vec2> uvs;        // empty or one per position
    std::vector<std::uint32_t> indices;  // triangles, counter-clockwise seen from outside
};

// The built-in solids, unit sized and centred on the origin: "cube", "sphere", "cylinder", "plane"
// (1 x 1 in x and z, facing +y). nullptr for any other name.
std::shared_ptr<const Mesh> primitiveMesh(const std::string& name);

// Colour and picture of a surface. Loaded from JSON ({ "color": [r, g, b, a], "texture": "textures/x.png" })
// or made by models and code.
struct Material {
    std::string name;
    glm::vec4 color{0.8f, 0.8f, 0.8f, 1.0f};
    Texture* mainTexture = nullptr;

    static std::shared_ptr<Material> load(const std::filesystem::path& file, std::string& error);
};

}  // namespace sk::media
