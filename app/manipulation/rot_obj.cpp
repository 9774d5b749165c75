#include "app/manipulation/rot_obj.h"

#include "platform/core/runtime.h"

namespace app {

void rotObj::onPointerDrag() {
    const float h = runtime().pointer().axis("Mouse X");
    const float v = runtime().pointer().axis("Mouse Y");
    // The factor is π/180 applied to degrees, so one axis unit turns 4.3633 degrees, not 250.
    object().rotateLocal({0.0f, h * rotSpeed * -0.017453292f, 0.0f});
    object().rotateLocal({v * rotSpeed * 0.017453292f, 0.0f, 0.0f});
}

}  // namespace app
