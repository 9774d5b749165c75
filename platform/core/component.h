// A component is attached to one scene object. Controllers (the app's behaviour) and the
// platform's widgets, renderers and players are components. Each carries a life token so that
// listeners registered on its behalf stop firing once it is gone.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sk {

class Object;
class Runtime;

class Component {
public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // The registered class name, as scene files spell it.
    virtual std::string_view typeName() const = 0;
    virtual bool isController() const { return false; }

    Object& object() const { return *object_; }
    Runtime& runtime() const;

    bool enabled() const { return enabled_; }
    virtual void setEnabled(bool on) { enabled_ = on; }
    // Enabled and on an object active in the hierarchy.
    bool isActiveAndEnabled() const;

    std::weak_ptr<void> lifeToken() const { return life_; }

    // Called once the scene loader has set every field, before the scene starts.
    virtual void loaded() {}

    // One line on what a learner sees of this component, for the page description; empty: nothing.
    virtual std::string describe() const { return {}; }

    // Platform components that advance with the frame (animators, sound, video) override these.
    virtual bool advances() const { return false; }
    virtual void advance(double /*deltaTime*/, double /*unscaledDelta*/) {}

private:
    friend class Object;
    Object* object_ = nullptr;
    bool enabled_ = true;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// A reference that knows when its component is gone: get() answers nullptr then.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* c) : ptr_(c), life_(c != nullptr ? c->lifeToken() : std::weak_ptr<void>()) {}  // NOLINT: implicit by design
    T* get() const { return ptr_ != nullptr && !life_.expired() ? ptr_ : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }

private:
    T* ptr_ = nullptr;
    std::weak_ptr<void> life_;
};

}  // namespace sk
