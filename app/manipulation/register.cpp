/*
 * Passes the five controller classes of this folder to the scene registry, one registerClass call
 * for each, so a single call of registerManipulation covers them all and nothing is stored here.
 */
#include "app/manipulation/change_material_by_mouse.h"
#include "app/manipulation/focus.h"
#include "app/manipulation/rot_obj.h"
#include "app/manipulation/scale_obj.h"
#include "app/manipulation/user_interface_buttons.h"
#include "app/register.h"

namespace app {

void registerManipulation(sk::scene::Registry& registry) {
    sk::scene::registerClass<UserInterfaceButtons>(registry);
    sk::scene::registerClass<rotObj>(registry);
    sk::scene::registerClass<scaleObj>(registry);
    sk::scene::registerClass<ChangeMaterialByMouse>(registry);
    sk::scene::registerClass<focus>(registry);
}

}  // namespace app
