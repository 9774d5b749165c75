/*
 * Fires an event in two rounds, first the scene's bindings and then the listeners added by code.
 * Each listener carries its owner's life token, by which expired ones are left out of the count
 * and erased at the next invoke().
 */
#include "platform/core/event.h"

#include <algorithm>

#include "platform/core/runtime.h"

namespace sk {

const char* toString(ArgKind kind) {
    switch (kind) {
        case ArgKind::None: return "nothing";
        case ArgKind::String: return "a string";
        case ArgKind::Float: return "a number";
        case ArgKind::Int: return "a whole number";
        case ArgKind::Bool: return "true or false";
    }
    return "?";
}

void Event::addListener(const Component& owner, std::function<void(const EventArg&)> fn) {
    listeners_.push_back({owner.lifeToken(), &owner, std::move(fn)});
}

size_t Event::listenerCount() const {
    return size_t(std::count_if(listeners_.begin(), listeners_.end(), [](const Listener& l) { return !l.life.expired(); }));
}

void Event::invoke(Runtime& runtime, const EventArg& fired) {
    std::erase_if(listeners_, [](const Listener& l) { return l.life.expired(); });
    // Copies: a handler may add listeners or switch pages while we go.
    auto bindings = bindings_;
    for (auto& b : bindings) runtime.guard(b.target, b.operation, [&] { b.call(fired); });
    // Copied after the bindings ran, so a listener added by a binding still fires now, while one
    // added by a listener waits for the next invoke().
    auto listeners = listeners_;
    for (auto& l : listeners) {
        // An earlier handler may have ended this owner's life since the purge above.
        if (l.life.expired()) continue;
        runtime.guard(l.owner, "listener", [&] { l.fn(fired); });
    }
}

}  // namespace sk
