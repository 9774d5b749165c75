// A reference field that tolerates an object without the component: the scene still loads, one
// error line names the file and the field, and the field stays empty. For settings that only
// narrow what a controller does, where refusing the whole page would cost the learner more.
#pragma once

#include <string>

#include "platform/core/log.h"
#include "platform/scene/registry.h"

namespace sk::scene {

template <class T>
struct SoftRef {
    Ref<T> ref;
    T* get() const { return ref.get(); }
    explicit operator bool() const { return ref.get() != nullptr; }
};

template <class T>
struct Codec<SoftRef<T>> {
    static constexpr const char* kind = "component";
    static void read(SoftRef<T>& out, const Json& j, ResolveContext& ctx) {
        out = {};
        if (j.is_null()) return;
        if (!j.is_string()) throw FieldError("expected an object path such as \"/Canvas/Header\"");
        Object* o = ctx.object(j.get<std::string>());
        T* c = o->get<T>();
        if (c == nullptr) {
            ctx.runtime().log().error(ctx.where + ": object '" + j.get<std::string>() + "' has no " +
                                      std::string(T::kName) + "; the field is left empty");
            return;
        }
        out.ref = c;
    }
    static RefTarget ref(const SoftRef<T>& r) { return {r.get() != nullptr ? &r.get()->object() : nullptr, r.get()}; }
};

}  // namespace sk::scene
