// The class registry: every component class that scene files may name, with its fields and
// operations declared once, beside the class, in a `describe(ClassBuilder<T>&)` block:
//
//   static void describe(scene::ClassBuilder<LanguageChange>& c) {
//       c.field("cmdDE", &LanguageChange::cmdDE).operation("SetDE", &LanguageChange::SetDE);
//   }
//
// Field kinds follow the member's type: bool, int, float, string, glm vectors, an object
// (Object*), a component (T*), an asset (a type with a static load), an Event, or a list of these.
#pragma once

#include <concepts>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include "platform/core/component.h"
#include "platform/core/controller.h"
#include "platform/core/event.h"
#include "platform/core/object.h"

namespace sk {
// Forward declarations are enough for the references held below. The asset template calls into
// Runtime, so it is defined at the end, after runtime.h is included.
class Scene;
class Runtime;
}  // namespace sk

namespace sk::scene {

using Json = nlohmann::json;
class Registry;

// Why a value does not fit its field; the loader adds file and place.
class FieldError : public std::runtime_error {
public:
    explicit FieldError(const std::string& why) : std::runtime_error(why) {}
};

// What a field's value is resolved against while a scene is built.
class ResolveContext {
public:
    // Keeps references only, so the scene, runtime and registry must outlive the context.
    ResolveContext(Scene& scene, Runtime& runtime, const Registry& registry)
        : scene_(scene), runtime_(runtime), registry_(registry) {}
    Object* object(const std::string& path) const;  // throws FieldError when there is none
    Runtime& runtime() const { return runtime_; }
    const Registry& registry() const { return registry_; }
    // A missing asset is logged here, naming file and place, and leaves the field empty.
    template <class T>
    T* asset(const std::string& relative) const;
    // Must be set before a field is read, or a missing asset is logged against the previous
    // field's place.
    std::string where;  // "file: at /json/path", for log lines

private:
    void logMissingAsset(const std::string& relative, const std::string& why) const;
    Scene& scene_;
    Runtime& runtime_;
    const Registry& registry_;
};

// What a reference field points at, for scripted sessions' @Class.field targets.
struct RefTarget {
    // An object reference fills in only the object. A component reference fills in both, and a
    // null reference leaves both null.
    Object* object = nullptr;
    Component* component = nullptr;
};

// One field of a class with its concrete type erased, so the loader can set it knowing only a
// Component and some JSON.
struct FieldInfo {
    std::string name;
    std::string kind;
    // Casts the component to the registered class without a check, so it must be an instance of
    // the class this entry describes.
    std::function<void(Component&, const Json&, ResolveContext&)> assign;
    // Test it before calling, because an empty std::function throws when called. Asset, event and
    // JSON fields leave it empty as well.
    std::function<std::vector<RefTarget>(const Component&)> refs;  // empty for plain values
};

struct OperationInfo {
    std::string name;
    // The kind the operation takes; bindings are checked against it at load time, before a call is
    // ever made.
    ArgKind arg = ArgKind::None;
    // Casts unchecked like FieldInfo::assign, and throws std::invalid_argument when the argument
    // cannot be converted to the parameter type.
    std::function<void(Component&, const EventArg&)> call;
};

struct ClassInfo {
    std::string name;
    bool controller = false;
    std::function<std::unique_ptr<Component>()> create;
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;

    // Linear search in declaration order, so the first of two equal names wins. The pointer is
    // valid until the vector changes or the class is replaced.
    const FieldInfo* field(std::string_view n) const {
        for (const auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
    const OperationInfo* operation(std::string_view n) const {
        for (const auto& o : operations)
            if (o.name == n) return &o;
        return nullptr;
    }
};

class Registry {
public:
    void add(ClassInfo info);
    // Returns null for an unknown name. The pointer survives later additions of other classes,
    // since std::map does not move its nodes.
    const ClassInfo* find(std::string_view name) const;
    const std::map<std::string, ClassInfo, std::less<>>& classes() const { return classes_; }

private:
    // The transparent std::less<> lets find look up a string_view without building a std::string.
    std::map<std::string, ClassInfo, std::less<>> classes_;
};

// Tells asset pointers from component pointers when a Codec is chosen. A type that both meets this
// and derives from Component would make Codec<T*> ambiguous.
template <class T>
concept Asset = requires(const std::filesystem::path& p, std::string& e) {
    { T::load(p, e) } -> std::convertible_to<std::shared_ptr<T>>;
};

// How a member type is read from JSON, and what it refers to.
template <class M>
struct Codec;

// Codecs do not coerce between JSON types: here 0, 1 and "true" are refused, and the field keeps
// its old value.
template <>
struct Codec<bool> {
    static constexpr const char* kind = "bool";
    static void read(bool& out, const Json& j, ResolveContext&) {
        if (!j.is_boolean()) throw FieldError("expected true or false");
        out = j.get<bool>();
    }
};
// Accepts 3 but refuses 3.0, since the parser stores the latter as a floating-point number.
template <>
struct Codec<int> {
    static constexpr const char* kind = "int";
    static void read(int& out, const Json& j, ResolveContext&) {
        if (!j.is_number_integer()) throw FieldError("expected a whole number");
        out = j.get<int>();
    }
};
// Whole numbers are welcome here, so 3 reads as 3.0f.
template <>
struct Codec<float> {
    static constexpr const char* kind = "float";
    static void read(float& out, const Json& j, ResolveContext&) {
        if (!j.is_number()) throw FieldError("expected a number");
        out = j.get<float>();
    }
};
template <>
struct Codec<std::string> {
    static constexpr const char* kind = "string";
    static void read(std::string& out, const Json& j, ResolveContext&) {
        if (!j.is_string()) throw FieldError("expected a string");
        out = j.get<std::string>();
    }
};
// The length must match exactly: [1, 2] is refused for a three-part vector. Parts are written one
// by one, so a bad third item leaves the first two already changed.
template <int N>
struct Codec<glm::vec<N, float, glm::defaultp>> {
    static constexpr const char* kind = "vector";
    static void read(glm::vec<N, float, glm::defaultp>& out, const Json& j, ResolveContext&) {
        if (!j.is_array() || j.size() != N) throw FieldError("expected a list of " + std::to_string(N) + " numbers");
        for (int i = 0; i < N; ++i) {
            if (!j[i].is_number()) throw FieldError("expected a list of " + std::to_string(N) + " numbers");
            out[i] = j[i].get<float>();
        }
    }
};
// Null clears the reference, while a path that leads nowhere throws. The target must already
// exist, which is why fields are read after the whole object tree is built.
template <>
struct Codec<Object*> {
    static constexpr const char* kind = "object";
    static void read(Object*& out, const Json& j, ResolveContext& ctx) {
        if (j.is_null()) {
            out = nullptr;
            return;
        }
        if (!j.is_string()) throw FieldError("expected an object path such as \"/Canvas/Header\"");
        out = ctx.object(j.get<std::string>());
    }
    static RefTarget ref(Object* o) { return {o, nullptr}; }
};
template <class T>
    requires std::is_base_of_v<Component, T>
struct Codec<T*> {
    static constexpr const char* kind = "component";
    static void read(T*& out, const Json& j, ResolveContext& ctx) {
        if (j.is_null()) {
            out = nullptr;
            return;
        }
        if (!j.is_string()) throw FieldError("expected an object path such as \"/Canvas/Header\"");
        Object* o = ctx.object(j.get<std::string>());
        // The path names the object and the field's type picks the component on it, so the file
        // does not say which component is meant.
        out = o->get<T>();
        if (out == nullptr) throw FieldError("object '" + j.get<std::string>() + "' has no component of the field's kind");
    }
    // The null test guards the call to object(), as an unset field is an ordinary case when
    // references are listed.
    static RefTarget ref(T* c) { return {c != nullptr ? &c->object() : nullptr, c}; }
};
// A reference that reports a destroyed component as gone, set like a plain component field.
template <class T>
    requires std::is_base_of_v<Component, T>
struct Codec<Ref<T>> {
    static constexpr const char* kind = "component";
    static void read(Ref<T>& out, const Json& j, ResolveContext& ctx) {
        // Reads into a plain pointer first, so the field is left as it was when the value is
        // refused.
        T* component = nullptr;
        Codec<T*>::read(component, j, ctx);
        out = component;
    }
    static RefTarget ref(const Ref<T>& r) { return Codec<T*>::ref(r.get()); }
};
// Unlike object and component paths, an asset that fails to load does not throw: the field becomes
// null, the reason is logged, and the scene goes on loading. Components must therefore cope with a
// null asset.
template <Asset T>
struct Codec<T*> {
    static constexpr const char* kind = "asset";
    static void read(T*& out, const Json& j, ResolveContext& ctx) {
        if (j.is_null()) {
            out = nullptr;
            return;
        }
        if (!j.is_string()) throw FieldError("expected an asset path relative to the assets folder");
        out = ctx.asset<T>(j.get<std::string>());
    }
};
template <class X>
struct Codec<std::vector<X>> {
    static constexpr const char* kind = "list";
    static void read(std::vector<X>& out, const Json& j, ResolveContext& ctx) {
        if (!j.is_array()) throw FieldError("expected a list");
        // The file's list replaces defaults set by the component rather than adding to them.
        out.clear();
        for (size_t i = 0; i < j.size(); ++i) {
            X x{};
            try {
                Codec<X>::read(x, j[i], ctx);
            } catch (const FieldError& e) {
                // Prefixes build up through nested lists: a bad value inside a list of lists reads
                // "item 1: item 0: expected a number".
                throw FieldError("item " + std::to_string(i) + ": " + e.what());
            }
            out.push_back(std::move(x));
        }
    }
};
// Structured settings a component reads itself in loaded(), such as an animator's layers.
template <>
struct Codec<Json> {
    // Copies the value, so the component can still read it after the scene document has been
    // destroyed.
    static constexpr const char* kind = "json";
    static void read(Json& out, const Json& j, ResolveContext&) { out = j; }
};
template <>
struct Codec<Event> {
    static constexpr const char* kind = "event";
    static void read(Event& out, const Json& j, ResolveContext& ctx);
};

// True when the codec offers ref, as those for objects and components do. It decides whether a
// field can be used as a reference target.
template <class M>
concept Referring = requires(M m) { Codec<M>::ref(m); };

// Fills in the ClassInfo it was given and returns itself so that declarations chain. It holds a
// reference, so it must not be kept beyond describe().
template <class T>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassInfo& info) : info_(info) {}

    // B may be a base of T, which lets a class declare members it inherits.
    template <class M, class B>
        requires std::is_base_of_v<B, T>
    ClassBuilder& field(std::string name, M B::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.kind = Codec<M>::kind;
        f.assign = [member](Component& c, const Json& j, ResolveContext& ctx) {
            Codec<M>::read(static_cast<T&>(c).*member, j, ctx);
        };
        // References yield one target. Containers of references yield one per item, nulls
        // included, so positions match the list. Containers of plain values, such as a glm vector
        // or a list of floats, leave refs empty.
        if constexpr (Referring<M>) {
            f.refs = [member](const Component& c) {
                return std::vector<RefTarget>{Codec<M>::ref(static_cast<const T&>(c).*member)};
            };
        } else if constexpr (requires { typename M::value_type; } && !std::is_same_v<M, std::string>) {
            if constexpr (Referring<typename M::value_type>) {
                f.refs = [member](const Component& c) {
                    std::vector<RefTarget> out;
                    for (const auto& x : static_cast<const T&>(c).*member)
                        out.push_back(Codec<typename M::value_type>::ref(x));
                    return out;
                };
            }
        }
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // The fired value is dropped, so an operation without a parameter can be bound to an event of
    // whatever kind.
    ClassBuilder& operation(std::string name, void (T::*fn)()) {
        info_.operations.push_back({std::move(name), ArgKind::None,
                                    [fn](Component& c, const EventArg&) { (static_cast<T&>(c).*fn)(); }});
        return *this;
    }
    template <class A>
    ClassBuilder& operation(std::string name, void (T::*fn)(A)) {
        using V = std::decay_t<A>;
        // Decay strips const and reference, so a const std::string& parameter counts as String.
        // Bool is what remains, and the assertion below stops other types from landing there.
        ArgKind kind = std::is_same_v<V, std::string> ? ArgKind::String
                       : std::is_same_v<V, float>     ? ArgKind::Float
                       : std::is_same_v<V, int>       ? ArgKind::Int
                                                      : ArgKind::Bool;
        static_assert(std::is_same_v<V, std::string> || std::is_same_v<V, float> || std::is_same_v<V, int> ||
                      std::is_same_v<V, bool>);
        info_.operations.push_back({std::move(name), kind, [fn](Component& c, const EventArg& a) {
                                        (static_cast<T&>(c).*fn)(convert<V>(a));
                                    }});
        return *this;
    }

private:
    // Tries the exact type first, then converts between the two number kinds. An int 2 becomes
    // 2.0f, and a float 2.9 becomes 2 because the cast truncates toward zero. Strings and bools
    // are not converted, so a mismatch there throws.
    template <class V>
    static V convert(const EventArg& a) {
        if (const V* v = std::get_if<V>(&a)) return *v;
        if constexpr (std::is_same_v<V, float>) {
            if (const int* i = std::get_if<int>(&a)) return float(*i);
        }
        if constexpr (std::is_same_v<V, int>) {
            if (const float* f = std::get_if<float>(&a)) return int(*f);
        }
        throw std::invalid_argument("operation called with the wrong kind of argument");
    }
    ClassInfo& info_;
};

// Registers T under its name T::kName; T provides `static void describe(ClassBuilder<T>&)`.
template <class T>
void registerClass(Registry& registry) {
    // Filled in completely before it is moved into the registry, so a class is not visible there
    // half described.
    ClassInfo info;
    info.name = std::string(T::kName);
    info.controller = std::is_base_of_v<Controller, T>;
    info.create = [] {
        auto c = std::make_unique<T>();
        // Hooks are set here, where the concrete type is still known; callers of create see only a
        // Component.
        if constexpr (std::is_base_of_v<Controller, T>) c->setFrameHooks(frameHooksOf<T>());
        return c;
    };
    ClassBuilder<T> builder(info);
    T::describe(builder);
    registry.add(std::move(info));
}

// Parses an operation argument given as text (scripted sessions).
std::optional<EventArg> parseArg(ArgKind kind, const std::string& text);

}  // namespace sk::scene

#include "platform/core/runtime.h"

namespace sk::scene {

// Gives the field a bare pointer without ownership. A failure is logged with the context's place
// and returned as null.
template <class T>
T* ResolveContext::asset(const std::string& relative) const {
    std::string error;
    auto a = runtime_.assets().get<T>(relative, error);
    if (!a) {
        logMissingAsset(relative, error);
        return nullptr;
    }
    return a.get();
}

}  // namespace sk::scene
