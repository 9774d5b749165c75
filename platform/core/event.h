// An event of a widget (a click, a value change, a pointer press). Scene files bind it to
// operations of controllers; code adds listeners at run time, each tied to the life of the
// component it was added for, so none fires after its owner is gone. Every handler runs as one
// guarded call: a throw in one does not stop the others.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace sk {

class Component;
class Runtime;

using EventArg = std::variant<std::monostate, std::string, float, int, bool>;
enum class ArgKind { None, String, Float, Int, Bool };
const char* toString(ArgKind kind);

class Event {
public:
    explicit Event(ArgKind value = ArgKind::None) : value_(value) {}
    // The kind of value the widget passes when it fires (slider: float, toggle: bool).
    ArgKind valueKind() const { return value_; }

    struct Binding {
        Component* target;  // the controller the scene bound
        std::string operation;
        std::function<void(const EventArg& fired)> call;
    };
    void bind(Binding binding) { bindings_.push_back(std::move(binding)); }
    const std::vector<Binding>& bindings() const { return bindings_; }

    void addListener(const Component& owner, std::function<void(const EventArg&)> fn);
    void addListener(const Component& owner, std::function<void()> fn) {
        addListener(owner, [f = std::move(fn)](const EventArg&) { f(); });
    }
    void removeAllListeners() { listeners_.clear(); }
    size_t listenerCount() const;

    void invoke(Runtime& runtime, const EventArg& fired = {});

private:
    struct Listener {
        std::weak_ptr<void> life;
        const Component* owner;
        std::function<void(const EventArg&)> fn;
    };
    ArgKind value_;
    std::vector<Binding> bindings_;
    std::vector<Listener> listeners_;
};

}  // namespace sk
