/*
 * Builds a scene from JSON in two passes. The first creates the objects and their components and
 * notes the field values; the second converts those values and then calls loaded() on the
 * components. The split lets a field refer to an object that appears later in the file. The notes
 * point into the parsed document, which must stay alive and unchanged until the second pass ends.
 * A catalogue maps scene names to files, and bad input ends in a SceneError naming file and JSON
 * path.
 */
#include "platform/scene/scene_loader.h"

#include <algorithm>
#include <cctype>

#include "platform/core/scene.h"
#include "platform/scene/json_text.h"
#include "platform/services/files.h"

namespace sk::scene {

namespace {

// Converts a refusal into the exception used throughout loading, so callers receive a document or
// do not continue.
Json parse(std::string_view text, const std::string& file) {
    JsonRefusal refusal;
    auto doc = parseJsonText(text, refusal);
    if (!doc) throw SceneError(file, refusal.where, refusal.why);
    return std::move(*doc);
}

Json parseFile(const std::filesystem::path& file) {
    JsonRefusal refusal;
    auto doc = parseJsonFile(file, refusal);
    if (!doc) throw SceneError(file.string(), refusal.where, refusal.why);
    return std::move(*doc);
}

// A field value waiting for the second pass. It owns nothing but its path: the component belongs
// to its object, the field entry to the registry, and the value to the parsed document.
struct PendingField {
    Component* component;
    const FieldInfo* field;
    const Json* value;
    std::string where;
};

// Serves one scene: call objects() first, then assignFields() once. Nothing here clears the lists,
// so a second call would assign the fields and call loaded() again.
class Builder {
public:
    Builder(const Registry& registry, const std::string& file, Scene& scene, Runtime& runtime)
        : registry_(registry), file_(file), scene_(scene), ctx_(scene, runtime, registry) {}

    // Extends the path as it descends: item 2 of "/objects" is "/objects/2". It and object() call
    // each other for children, and the parser's limit of 256 levels bounds that recursion: an
    // object and its list take two levels, so objects nest at most 127 deep.
    void objects(const Json& list, Object* parent, const std::string& where) {
        if (!list.is_array()) fail(where, "expected a list of objects");
        for (size_t i = 0; i < list.size(); ++i) object(list[i], parent, where + "/" + std::to_string(i));
    }

    void assignFields() {
        for (const auto& p : pending_) {
            // Set for each field, because a missing asset is logged from inside assign and has no
            // other way to learn its place.
            ctx_.where = file_ + ": at " + p.where;
            try {
                p.field->assign(*p.component, *p.value, ctx_);
            } catch (const FieldError& e) {
                fail(p.where, std::string("field '") + p.field->name + "': " + e.what());
            }
        }
        // Runs after the last field is set, so loaded() can rely on the fields of other components
        // too. Parents come before their children, and disabled components are included.
        for (Component* c : components_) c->loaded();
    }

private:
    [[noreturn]] void fail(const std::string& where, const std::string& why) const { throw SceneError(file_, where, why); }

    // Returns a complete vector or throws, so a transform or rect part is not left half written.
    template <int N>
    glm::vec<N, float, glm::defaultp> vec(const Json& j, const std::string& where) const {
        glm::vec<N, float, glm::defaultp> v{};
        if (!j.is_array() || j.size() != N) fail(where, "expected a list of " + std::to_string(N) + " numbers");
        for (int i = 0; i < N; ++i) {
            if (!j[i].is_number()) fail(where, "expected a list of " + std::to_string(N) + " numbers");
            v[i] = j[i].get<float>();
        }
        return v;
    }

    // Name and keys are checked before the object is created; the contents are checked as they are
    // applied. A failure midway leaves a partial tree, which goes away with the scene.
    void object(const Json& j, Object* parent, const std::string& where) {
        if (!j.is_object()) fail(where, "expected an object");
        if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
            fail(where, "an object needs a non-empty \"name\"");
        const std::string name = j["name"].get<std::string>();
        // The slash separates names in object paths: an object called "A/B" could not be told from
        // a child B of A.
        if (name.find('/') != std::string::npos) fail(where + "/name", "an object name may not contain '/'");
        for (const auto& [key, value] : j.items()) {
            if (key != "name" && key != "tag" && key != "active" && key != "transform" && key != "rect" &&
                key != "components" && key != "children")
                fail(where + "/" + key, "unknown key '" + key + "'");
        }
        // The new object is owned by its parent or by the scene, and the pointer here is borrowed.
        Object* o = parent != nullptr ? parent->addChild(std::make_unique<Object>(name, &scene_)) : scene_.createRoot(name);
        if (j.contains("tag")) {
            if (!j["tag"].is_string()) fail(where + "/tag", "expected a string");
            o->tag = j["tag"].get<std::string>();
        }
        if (j.contains("active")) {
            if (!j["active"].is_boolean()) fail(where + "/active", "expected true or false");
            o->setActiveSilently(j["active"].get<bool>());
        }
        if (j.contains("transform")) transform(j["transform"], *o, where + "/transform");
        if (j.contains("rect")) rect(j["rect"], *o, where + "/rect");
        if (j.contains("components")) {
            const Json& cs = j["components"];
            if (!cs.is_array()) fail(where + "/components", "expected a list of components");
            for (size_t i = 0; i < cs.size(); ++i) component(cs[i], *o, where + "/components/" + std::to_string(i));
        }
        // Children follow the object's own components, which puts parents first in the assignment
        // and loaded() order.
        if (j.contains("children")) objects(j["children"], o, where + "/children");
    }

    // Keys that are absent keep the object's defaults, so {} is valid and changes nothing.
    void transform(const Json& j, Object& o, const std::string& where) {
        if (!j.is_object()) fail(where, "expected { \"position\", \"rotation\", \"scale\" }");
        for (const auto& [key, value] : j.items()) {
            const std::string at = where + "/" + key;
            if (key == "position")
                o.transform.localPosition = vec<3>(value, at);
            else if (key == "rotation")
                o.transform.localRotation = eulerToQuat(vec<3>(value, at));
            else if (key == "scale")
                o.transform.localScale = vec<3>(value, at);
            else
                fail(at, "unknown key '" + key + "'");
        }
    }

    void rect(const Json& j, Object& o, const std::string& where) {
        if (!j.is_object()) fail(where, "expected { \"anchor\", \"position\", \"size\" }");
        // Set even for an empty {}, so writing "rect" at all is what marks the object as having
        // one.
        o.rect.present = true;
        for (const auto& [key, value] : j.items()) {
            const std::string at = where + "/" + key;
            // The JSON library iterates keys in sorted order, so "anchor" comes before "anchorMax"
            // and "anchorMin" wherever it stands in the file. With "anchor" [1, 1] and "anchorMin"
            // [0, 0], the minimum ends as (0, 0) and the maximum as (1, 1).
            if (key == "anchor")
                o.rect.anchorMin = o.rect.anchorMax = vec<2>(value, at);
            else if (key == "anchorMin")
                o.rect.anchorMin = vec<2>(value, at);
            else if (key == "anchorMax")
                o.rect.anchorMax = vec<2>(value, at);
            else if (key == "pivot")
                o.rect.pivot = vec<2>(value, at);
            else if (key == "position")
                o.rect.position = vec<2>(value, at);
            else if (key == "size")
                o.rect.size = vec<2>(value, at);
            else
                fail(at, "unknown key '" + key + "'");
        }
    }

    void component(const Json& j, Object& o, const std::string& where) {
        if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
            fail(where, "a component needs a \"type\"");
        const std::string type = j["type"].get<std::string>();
        const ClassInfo* info = registry_.find(type);
        if (info == nullptr) fail(where + "/type", "unknown component type '" + type + "'");
        // Attached first: a controller's setEnabled reaches for its object.
        Component* c = o.addComponent(info->create());
        if (j.contains("enabled")) {
            if (!j["enabled"].is_boolean()) fail(where + "/enabled", "expected true or false");
            // Happens in the first pass, so setEnabled runs while the component's fields still
            // have their defaults.
            c->setEnabled(j["enabled"].get<bool>());
        }
        components_.push_back(c);
        for (const auto& [key, value] : j.items()) {
            // These two keys are handled above, so a class cannot have fields of its own under the
            // names "type" and "enabled".
            if (key == "type" || key == "enabled") continue;
            const FieldInfo* f = info->field(key);
            if (f == nullptr) fail(where + "/" + key, type + " has no field '" + key + "'");
            // Stores the address of the value inside the document, not a copy. Fields are queued
            // in sorted key order rather than file order, so one field's assignment must not
            // depend on another's.
            pending_.push_back({c, f, &value, where + "/" + key});
        }
    }

    const Registry& registry_;
    std::string file_;
    Scene& scene_;
    ResolveContext ctx_;
    // Kept in the order of creation, which is also the order of assignment.
    std::vector<PendingField> pending_;
    std::vector<Component*> components_;
};

}  // namespace

// Checks the catalogue's shape and names only. Whether a listed file exists shows when its scene
// is built.
Catalogue Catalogue::load(const std::filesystem::path& file) {
    Json doc = parseFile(file);
    if (!doc.is_object()) throw SceneError(file.string(), "", "expected { \"first\", \"scenes\" }");
    Catalogue c;
    if (!doc.contains("scenes") || !doc["scenes"].is_object())
        throw SceneError(file.string(), "/scenes", "expected an object of scene name to file");
    for (const auto& [name, value] : doc["scenes"].items()) {
        const std::string at = "/scenes/" + name;
        if (!value.is_string()) throw SceneError(file.string(), at, "expected a file name");
        const std::string f = value.get<std::string>();
        // Files are plain names in the scenes folder: a catalogue entry can never point elsewhere.
        if (f.empty() || f.find('/') != std::string::npos || f.find('\\') != std::string::npos || f == "." ||
            f == "..")
            throw SceneError(file.string(), at, "a scene file must be a plain file name, not '" + f + "'");
        c.files[name] = f;
    }
    if (!doc.contains("first") || !doc["first"].is_string())
        throw SceneError(file.string(), "/first", "expected the name of the first scene");
    c.first = doc["first"].get<std::string>();
    // Catches a mistyped first scene here, rather than when the first build looks it up.
    if (c.files.count(c.first) == 0)
        throw SceneError(file.string(), "/first", "first scene '" + c.first + "' is not listed");
    return c;
}

// Returns the catalogue's own spelling, so "menu" finds "Menu", or an empty string when nothing
// matches.
std::string SceneLoader::sameIgnoringCase(const std::string& name) const {
    // Taking unsigned char matters because std::tolower is undefined for negative values, which a
    // plain char may hold.
    auto lower = [](unsigned char c) { return std::tolower(c); };
    for (const auto& [known, file] : catalogue_.files)
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
            return known;
    return {};
}

// The name must match exactly, case included. An unknown name and an unreadable file both throw,
// so the result is not null.
std::unique_ptr<Scene> SceneLoader::build(const std::string& name, Runtime& runtime) {
    auto it = catalogue_.files.find(name);
    if (it == catalogue_.files.end()) throw SceneError("catalogue", "", "no scene named '" + name + "'");
    const auto file = dir_ / it->second;
    const auto bytes = services::files::readAllBytes(file.string());
    if (!bytes) throw SceneError(file.string(), "", "cannot be read");
    return buildFromText(name, std::string(bytes->begin(), bytes->end()), file.string(), runtime);
}

// Builds from text already in memory; the file argument is used only to label errors. On an
// exception the unique_ptr destroys the unfinished scene, so callers get a complete scene or none.
std::unique_ptr<Scene> SceneLoader::buildFromText(const std::string& name, const std::string& text,
                                                  const std::string& file, Runtime& runtime) const {
    // Declared before the builder so that it outlives the value pointers the builder collects.
    Json doc = parse(text, file);
    if (!doc.is_object() || !doc.contains("objects")) throw SceneError(file, "", "expected { \"objects\": [...] }");
    for (const auto& [key, value] : doc.items())
        if (key != "objects") throw SceneError(file, "/" + key, "unknown key '" + key + "'");
    auto scene = std::make_unique<Scene>(name, &runtime);
    Builder b(registry_, file, *scene, runtime);
    b.objects(doc["objects"], nullptr, "/objects");
    b.assignFields();
    return scene;
}

}  // namespace sk::scene
