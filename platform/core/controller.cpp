/*
 * Reaches the runtime through the scene of a component's object, and tells it of a controller's
 * enabled switch only while that object is active.
 */
#include "platform/core/controller.h"

#include "platform/core/runtime.h"

namespace sk {

Runtime& Component::runtime() const { return object_->scene().runtime(); }

bool Component::isActiveAndEnabled() const { return enabled_ && object_ != nullptr && object_->activeInHierarchy(); }

void Controller::setEnabled(bool on) {
    if (on == enabled()) return;
    // Stored before the runtime is called, so hooks run from there already see the new value.
    Component::setEnabled(on);
    // On an inactive object only the flag changes.
    if (!object().activeInHierarchy()) return;
    if (on)
        runtime().enableController(*this);
    else
        runtime().disableController(*this);
}

RoutineHandle Controller::startRoutine(Routine routine) { return runtime().startRoutine(*this, std::move(routine)); }

void Controller::throwMissing(const std::string& field) const {
    throw MissingReference("field '" + field + "' of " + std::string(typeName()) + " on '" + object().path() +
                           "' is not set");
}

}  // namespace sk
