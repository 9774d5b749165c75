/*
 * Turns names in scene files into live calls: an event's binding list is checked against the class
 * registry and the scene's objects, and what passes becomes a callable held by the event. Lookups
 * meet in ResolveContext, which reaches scene, runtime and registry. Classes must be registered
 * and the target objects must exist before an event is read. Problems surface as FieldError, to
 * which the caller adds the file and place.
 */
#include "platform/scene/registry.h"

#include <charconv>

#include "platform/core/scene.h"

namespace sk::scene {

// Turns a failed lookup into a FieldError, so callers can use the result without a null check.
Object* ResolveContext::object(const std::string& path) const {
    Object* o = scene_.find(path);
    if (o == nullptr) throw FieldError("no object at path '" + path + "'");
    return o;
}

void ResolveContext::logMissingAsset(const std::string& relative, const std::string& why) const {
    runtime_.log().error(where + ": asset '" + relative + "' not loaded: " + why);
}

// A second class added under the same name replaces the first, which invalidates FieldInfo and
// OperationInfo pointers taken from the earlier entry.
void Registry::add(ClassInfo info) {
    std::string name = info.name;
    classes_[name] = std::move(info);
}

const ClassInfo* Registry::find(std::string_view name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &it->second;
}

namespace {

// Turns a scene file's "arg" into the operation's argument kind.
EventArg argFromJson(ArgKind kind, const Json& j) {
    // A whole number such as 3 is accepted for Float and becomes 3.0f, but 3.0 is refused for Int.
    // A wrong JSON type leaves the switch and reaches the throw below.
    switch (kind) {
        case ArgKind::String:
            if (j.is_string()) return j.get<std::string>();
            break;
        case ArgKind::Float:
            if (j.is_number()) return j.get<float>();
            break;
        case ArgKind::Int:
            if (j.is_number_integer()) return j.get<int>();
            break;
        case ArgKind::Bool:
            if (j.is_boolean()) return j.get<bool>();
            break;
        case ArgKind::None: break;
    }
    throw FieldError(std::string("\"arg\" must be ") + toString(kind));
}

}  // namespace

// A binding is added as soon as it passes, so when binding 2 is refused, bindings 0 and 1 are
// already in the event.
void Codec<Event>::read(Event& out, const Json& j, ResolveContext& ctx) {
    if (!j.is_array()) throw FieldError("expected a list of bindings");
    for (size_t i = 0; i < j.size(); ++i) {
        const Json& b = j[i];
        const std::string at = "binding " + std::to_string(i) + ": ";
        if (!b.is_object()) throw FieldError(at + "expected { \"target\", \"call\", \"arg\" }");
        for (const auto& [key, value] : b.items())
            if (key != "target" && key != "call" && key != "arg") throw FieldError(at + "unknown key '" + key + "'");
        // The presence test must come first: indexing a const JSON object with a missing key is
        // undefined behaviour.
        if (!b.contains("target") || !b["target"].is_string()) throw FieldError(at + "\"target\" must be an object path");
        if (!b.contains("call") || !b["call"].is_string())
            throw FieldError(at + "\"call\" must be \"Class.Operation\"");
        const std::string call = b["call"].get<std::string>();
        // Splits at the first dot: "LanguageChange.SetDE" gives class "LanguageChange" and
        // operation "SetDE".
        const auto dot = call.find('.');
        if (dot == std::string::npos) throw FieldError(at + "\"call\" must be \"Class.Operation\", not '" + call + "'");
        const std::string cls = call.substr(0, dot), op = call.substr(dot + 1);
        if (cls == "GameObject") {
            // Showing or hiding an object straight from a widget, without a controller in between.
            if (op != "SetActive") throw FieldError(at + "GameObject has only the operation SetActive");
            // Without "arg" the fired value decides between showing and hiding, so the event has
            // to pass a bool.
            if (!b.contains("arg") && out.valueKind() != ArgKind::Bool)
                throw FieldError(at + "GameObject.SetActive needs \"arg\": true or false");
            if (b.contains("arg") && !b["arg"].is_boolean())
                throw FieldError(at + "\"arg\" must be true or false");
            Object* target = nullptr;
            try {
                target = ctx.object(b["target"].get<std::string>());
            } catch (const FieldError& e) {
                throw FieldError(at + e.what());
            }
            // Stays empty when there is no "arg", which keeps a fixed false distinct from "use the
            // fired value".
            std::optional<bool> fixed;
            if (b.contains("arg")) fixed = b["arg"].get<bool>();
            out.bind({nullptr, "GameObject.SetActive " + target->path(), [target, fixed](const EventArg& fired) {
                          const bool* on = std::get_if<bool>(&fired);
                          target->setActive(fixed ? *fixed : (on != nullptr && *on));
                      }});
            continue;
        }
        const ClassInfo* info = ctx.registry().find(cls);
        if (info == nullptr) throw FieldError(at + "unknown class '" + cls + "'");
        const OperationInfo* opInfo = info->operation(op);
        if (opInfo == nullptr) throw FieldError(at + "class '" + cls + "' has no operation '" + op + "'");
        Object* target = nullptr;
        try {
            target = ctx.object(b["target"].get<std::string>());
        } catch (const FieldError& e) {
            throw FieldError(at + e.what());
        }
        Component* comp = nullptr;
        // Takes the first component whose type name matches exactly, so with two of the same class
        // the earlier one receives the call.
        for (const auto& c : target->components())
            if (c->typeName() == cls) {
                comp = c.get();
                break;
            }
        if (comp == nullptr) throw FieldError(at + "object '" + target->path() + "' has no " + cls);

        std::optional<EventArg> fixed;
        if (b.contains("arg")) {
            if (opInfo->arg == ArgKind::None) throw FieldError(at + cls + "." + op + " takes no argument");
            try {
                fixed = argFromJson(opInfo->arg, b["arg"]);
            } catch (const FieldError& e) {
                throw FieldError(at + e.what());
            }
        } else if (opInfo->arg != ArgKind::None && opInfo->arg != out.valueKind() &&
                   !(opInfo->arg == ArgKind::Float && out.valueKind() == ArgKind::Int)) {
            throw FieldError(at + cls + "." + op + " needs " + toString(opInfo->arg) + " and this event passes " +
                             toString(out.valueKind()));
        }
        // Points into the registry, so the class entry must stay in place for as long as the event
        // can fire.
        const OperationInfo* o = opInfo;
        out.bind({comp, op, [o, comp, fixed](const EventArg& fired) { o->call(*comp, fixed ? *fixed : fired); }});
    }
}

// Returns nullopt when the text does not fit the kind. For None the text is ignored and a default
// argument is returned.
std::optional<EventArg> parseArg(ArgKind kind, const std::string& text) {
    // One result filled in place: GCC 12 with sanitizers misreads returning temporaries of the variant.
    std::optional<EventArg> out;
    switch (kind) {
        case ArgKind::None: out.emplace(); break;
        case ArgKind::String: out.emplace(text); break;
        case ArgKind::Bool:
            if (text == "true" || text == "false") out.emplace(text == "true");
            break;
        case ArgKind::Int: {
            int v = 0;
            auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // The whole text must be consumed: "12a" stops at 'a' and is refused, and a number too
            // large for int fails through ec.
            if (ec == std::errc() && p == text.data() + text.size()) out.emplace(v);
            break;
        }
        case ArgKind::Float:
            // std::stof throws on empty, non-numeric or out-of-range text, and that becomes
            // nullopt. "1.5x" parses but uses 3 of 4 characters, so it is refused too.
            try {
                size_t used = 0;
                const float v = std::stof(text, &used);
                if (used == text.size()) out.emplace(v);
            } catch (...) {
            }
            break;
    }
    return out;
}

}  // namespace sk::scene
