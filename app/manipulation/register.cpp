#include "app/manipulation/user_interface_buttons.h"
#include "app/register.h"

namespace app {

void registerManipulation(sk::scene::Registry& registry) {
    sk::scene::registerClass<UserInterfaceButtons>(registry);
}

}  // namespace app
