/*
 * Turns the material name in a scene field into a Material pointer, in two passes. The codec reads
 * the field first: a name with '#' or ending in ".json" is looked up at once, and a bare name is
 * only marked byName. resolveMaterials must run later, when the scene's GltfModel components hold
 * their models, and fills in the marked entries.
 */
#include "platform/media/material_ref.h"

#include "platform/core/object.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/media/model.h"

namespace {

sk::media::Material* findIn(const sk::media::Model& model, const std::string& name) {
    for (const auto& m : model.materials)
        if (m->name == name) return m.get();
    return nullptr;
}

}  // namespace

namespace sk::media {

void resolveMaterials(std::vector<MaterialRef>& refs, Scene& scene, Log& log) {
    for (auto& r : refs) {
        // Entries that are not byName had their lookup, and any log line about the material, in
        // read().
        if (!r.byName || r.material != nullptr) continue;
        scene.visit([&](Object& o) {
            // The visit goes on after a match, so this check makes the first model in visiting
            // order win when several have the name.
            if (r.material != nullptr) return;
            if (auto* g = o.get<GltfModel>(); g != nullptr && g->model != nullptr) r.material = findIn(*g->model, r.name);
        });
        if (r.material == nullptr)
            log.error(r.where + ": \"" + r.name +
                      "\" names no material (no model on this page has one of that name; a material file is "
                      "\"materials/NAME.json\", a model's \"models/FILE.gltf#NAME\")");
    }
}

}  // namespace sk::media

namespace sk::scene {

void Codec<media::MaterialRef>::read(media::MaterialRef& out, const Json& j, ResolveContext& ctx) {
    if (!j.is_string() || j.get<std::string>().empty()) throw FieldError("expected the name of a material");
    out = {};
    out.name = j.get<std::string>();
    out.where = ctx.where;
    const std::string& n = out.name;
    // The '#' is tested before ".json", so "models/x.gltf#a.json" asks the model for material
    // "a.json".
    if (const auto hash = n.find('#'); hash != std::string::npos) {
        const std::string file = n.substr(0, hash), material = n.substr(hash + 1);
        if (media::Model* model = ctx.asset<media::Model>(file)) {
            out.material = findIn(*model, material);
            if (out.material == nullptr) {
                std::string known;
                for (const auto& m : model->materials) known += (known.empty() ? "" : ", ") + m->name;
                ctx.runtime().log().error(ctx.where + ": \"" + n + "\" names no material (" + file + " has " +
                                          (known.empty() ? std::string("none") : known) + ")");
            }
        }
        return;
    }
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0) {
        out.material = ctx.asset<media::Material>(n);
        return;
    }
    out.byName = true;
}

}  // namespace sk::scene
