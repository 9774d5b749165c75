// Controllers are the app's behaviour: components with lifecycle hooks the runtime calls on the
// main thread in frame order. Hooks that throw end that one call; the runtime logs it.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/errors.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace sk {

class Controller : public Component {
public:
    bool isController() const override { return true; }
    void setEnabled(bool on) override;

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
};

}  // namespace sk
