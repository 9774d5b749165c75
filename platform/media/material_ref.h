// A material that a scene file names in a field: a material file ("materials/x.json"), a material
// of a model file ("models/x.gltf#Steel"), or by its name alone a material of a model the page
// shows ("Steel"). The renderer that gets it draws with that material itself, shared with every
// other user. A name that finds no material is logged with file and field; the page still loads.
#pragma once

#include <string>
#include <vector>

#include "platform/media/mesh.h"
#include "platform/scene/registry.h"

namespace sk {
class Scene;
}

namespace sk::media {

struct MaterialRef {
    std::string name;  // as the scene file spells it
    std::string where;  // file and place, for the log
    Material* material = nullptr;
    bool byName = false;  // waits for the page's models: see resolveMaterials
};

// Finds the materials named alone among those of the scene's models (GltfModel components, in
// scene order) and logs each entry that names no material.
void resolveMaterials(std::vector<MaterialRef>& refs, Scene& scene, Log& log);

}  // namespace sk::media

namespace sk::scene {

template <>
struct Codec<media::MaterialRef> {
    static constexpr const char* kind = "material";
    static void read(media::MaterialRef& out, const Json& j, ResolveContext& ctx);
};

}  // namespace sk::scene
