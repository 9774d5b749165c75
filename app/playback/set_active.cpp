// setActive: the visibility toggle of its own object.
#include "app/playback/set_active.h"

namespace app {

void setActive::describe(sk::scene::ClassBuilder<setActive>& c) {
    c.field("active", &setActive::active).field("objekt", &setActive::objekt).operation("onActive", &setActive::onActive);
}

void setActive::onActive() {
    const bool show = active;
    active = !active;
    object().setActive(show);
}

}  // namespace app
