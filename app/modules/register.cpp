#include "app/register.h"

namespace app {

void registerModules(sk::scene::Registry&) {}

}  // namespace app
