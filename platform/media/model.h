// 3D models: a glTF 2.0 file (.gltf with its buffers, or .glb) read with tinygltf into a node
// tree, meshes, materials and animation clips. glTF is right-handed; the loader mirrors x so
// that models arrive in the runtime's left-handed axes (positions, normals, winding, rotations,
// keyframes), and flips v so that texture coordinates count up from the bottom.
// GltfModel places a model in a scene as child objects named after its nodes.
#pragma once

#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/mesh.h"
#include "platform/media/renderer.h"
#include "platform/scene/registry.h"

namespace sk::media {

enum class Interpolation { Linear, Step, CubicSpline };
enum class ChannelPath { Translation, Rotation, Scale };

// One animated property of one node. Values are xyz for translation and scale, quaternion
// x, y, z, w for rotation; CUBICSPLINE keys hold in-tangent, value, out-tangent each.
struct AnimationChannel {
    int node = -1;  // index into Model::nodes
    ChannelPath path = ChannelPath::Translation;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<float> times;  // ascending seconds
    std::vector<glm::vec4> values;

    // The value at `t` seconds; before the first key the first value, after the last the last.
    glm::vec4 sample(double t) const;
};

struct AnimationClip {
    std::string name;
    double length = 0.0;  // the latest key time of any channel
    std::vector<AnimationChannel> channels;
};

struct ModelPrimitive {
    std::shared_ptr<const Mesh> mesh;
    int material = -1;  // index into Model::materials; -1: the default material
};

struct ModelNode {
    std::string name;  // unique within the model is not required; '/' is replaced by '_'
    int parent = -1;
    std::vector<int> children;
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    std::vector<ModelPrimitive> primitives;  // the node's mesh, one entry per glTF primitive
};

// Nodes nest no deeper than this (shipped models nest a few levels).
inline constexpr int kMaxNodeDepth = 256;

class Model {
public:
    // Reads a .gltf or .glb file; nullptr with `error` naming the file and the reason when it is unusable.
    static std::shared_ptr<Model> load(const std::filesystem::path& file, std::string& error);
    // The same from a file's bytes already in memory: `file` names it in errors, and its folder is
    // where its buffers are read from (the only folder they may come from).
    static std::shared_ptr<Model> loadFromBytes(std::span<const std::uint8_t> bytes,
                                                const std::filesystem::path& file, std::string& error);

    std::string name;  // the file's name without extension
    std::vector<ModelNode> nodes;
    std::vector<int> roots;  // top nodes of the model's scene, in file order
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<std::shared_ptr<Texture>> textures;  // the materials' pictures
    std::vector<std::string> warnings;  // what of the file could not be shown (pictures)
    Material defaultMaterial;  // for primitives without one
    std::vector<AnimationClip> clips;

    const AnimationClip* clip(std::string_view clipName) const;
    const Material& material(int index) const {
        return index >= 0 && size_t(index) < materials.size() ? *materials[size_t(index)] : defaultMaterial;
    }
};

// Draws one primitive of a model node with a copy of the model's material, so that a controller
// may change this renderer's colour or picture without touching other parts.
class ModelMeshRenderer : public Renderer {
public:
    static constexpr std::string_view kName = "ModelMeshRenderer";
    std::string_view typeName() const override { return kName; }
    // The model's summary line speaks for its parts on the page.
    std::string describe() const override { return {}; }
    const Mesh* mesh() const override { return mesh_.get(); }
    void set(std::shared_ptr<const Mesh> mesh, const Material& material) {
        mesh_ = std::move(mesh);
        ownMaterial_ = material;
    }

private:
    std::shared_ptr<const Mesh> mesh_;
};

// Puts `model` into the scene when the scene is loaded: a child object beneath this object for
// each node, named after it, placed by the node's translation, rotation and scale, and a
// ModelMeshRenderer on each node with a mesh. A child the scene file already has under that
// name is used instead of a new one, so scenes can give model parts colliders and controllers.
// `drawn` is the made renderers' initial state: content shown only once something switches it on
// (a tracked card) starts with it off.
class GltfModel : public Component {
public:
    static constexpr std::string_view kName = "GltfModel";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<GltfModel>& c) {
        c.field("model", &GltfModel::model).field("drawn", &GltfModel::drawn);
    }
    std::string describe() const override;

    Model* model = nullptr;
    bool drawn = true;

    void loaded() override;
    // The object made for a node (nullptr before loading or for a bad index).
    Object* nodeObject(int node) const {
        return node >= 0 && size_t(node) < nodes_.size() ? nodes_[size_t(node)] : nullptr;
    }

private:
    std::vector<Object*> nodes_;
};

void registerModels(scene::Registry& registry);

}  // namespace sk::media
