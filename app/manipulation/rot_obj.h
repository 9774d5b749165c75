// Turns its object while a pointer that went down on it is dragged: "Mouse X" about the object's
// own up axis, then "Mouse Y" about its (already turned) right axis. Needs a collider.
#pragma once

#include "platform/core/controller.h"
#include "platform/scene/registry.h"

namespace app {

class rotObj : public sk::Controller {
public:
    static constexpr std::string_view kName = "rotObj";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<rotObj>&) {}

    void onPointerDrag() override;

private:
    float rotSpeed = 250.0f;
};

}  // namespace app
