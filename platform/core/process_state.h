// Process-wide state: values that live once for the whole app run, outlive every scene switch
// and start again at their initial values when the app is started anew. The runtime owns the
// store, so a restart, which builds a new runtime, begins with an empty one; C++ statics would
// not. One slot per type, made from the type's default initialisers on first use.
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace sk {

class ProcessState {
public:
    ProcessState() = default;
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

    // The one T of this run; the same object until the runtime goes.
    template <class T>
    T& slot() {
        auto& held = slots_[std::type_index(typeid(T))];
        if (!held) held = std::make_shared<T>();
        return *static_cast<T*>(held.get());
    }

private:
    // shared_ptr<void> keeps each slot's own deleter.
    std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace sk
