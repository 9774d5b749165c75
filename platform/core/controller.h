// Controllers are the app's behaviour: components with lifecycle hooks the runtime calls on the
// main thread in frame order. Hooks that throw end that one call; the runtime logs it.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/core/component.h"
#include "platform/core/errors.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace sk {

// The frame passes a controller takes part in. The registry narrows them to the hooks its class
// overrides (see frameHooksOf), so a page's frame visits only controllers with work to do; a
// controller made by hand takes part in all.
namespace frame_hooks {
inline constexpr std::uint8_t kStart = 1;
inline constexpr std::uint8_t kUpdate = 2;
inline constexpr std::uint8_t kGui = 4;
inline constexpr std::uint8_t kAll = kStart | kUpdate | kGui;
}  // namespace frame_hooks

class Controller : public Component {
public:
    bool isController() const override { return true; }
    void setEnabled(bool on) override;

    std::uint8_t frameHooks() const { return frameHooks_; }
    // Only before the controller is attached to an object: the scene files it in its passes then.
    void setFrameHooks(std::uint8_t hooks) { frameHooks_ = hooks; }

    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void onDisable() {}
    virtual void onGui() {}
    virtual void onPointerDown() {}
    virtual void onPointerDrag() {}
    virtual void onPointerEnter() {}
    virtual void onPointerExit() {}

    // Starts a step-wise routine owned by this controller; it runs to its first wait at once.
    RoutineHandle startRoutine(Routine routine);

protected:
    // The reference a scene should have set; throws MissingReference naming the field when it is empty.
    template <class T>
    T& need(T* ref, const char* field) const {
        if (ref == nullptr) throwMissing(field);
        return *ref;
    }
    [[noreturn]] void throwMissing(const std::string& field) const;

private:
    friend class Runtime;
    friend class Object;
    friend class Scene;
    bool awoken_ = false;
    bool started_ = false;
    bool enableCalled_ = false;
    std::uint8_t frameHooks_ = frame_hooks::kAll;
};

// The frame hooks that T (or a base between it and Controller) overrides; a hook that cannot be
// named from here (private, overloaded) counts as overridden.
template <class T>
constexpr std::uint8_t frameHooksOf() {
    std::uint8_t hooks = 0;
    if constexpr (!requires { requires std::is_same_v<decltype(&T::start), void (Controller::*)()>; })
        hooks |= frame_hooks::kStart;
    if constexpr (!requires { requires std::is_same_v<decltype(&T::update), void (Controller::*)()>; })
        hooks |= frame_hooks::kUpdate;
    if constexpr (!requires { requires std::is_same_v<decltype(&T::onGui), void (Controller::*)()>; })
        hooks |= frame_hooks::kGui;
    return hooks;
}

}  // namespace sk
