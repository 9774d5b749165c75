// The scene's handle on the AR session. Each AR page brings its own, which starts the session
// enabled, as a freshly built page would in an engine; the state itself lives in the runtime.
#pragma once

#include "platform/ar/runtime_manager.h"
#include "platform/core/controller.h"
#include "platform/core/runtime.h"
#include "platform/scene/registry.h"

namespace sk::ar {

class ARSession : public Controller {
public:
    static constexpr std::string_view kName = "ARSession";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<ARSession>&) {}

    void awake() override { runtime().arSession().setEnabled(true); }

    bool sessionEnabled() const { return runtime().arSession().enabled(); }
    void setSessionEnabled(bool on) { runtime().arSession().setEnabled(on); }
    void reset() { runtime().arSession().reset(); }
};

inline void registerAr(scene::Registry& registry) { scene::registerClass<ARSession>(registry); }

}  // namespace sk::ar
