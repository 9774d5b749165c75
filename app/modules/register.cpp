// The AR module pages' controllers, registered explicitly.
#include "app/register.h"

#include "app/modules/module_page.h"
#include "app/modules/tracked_image_info_manager.h"

namespace app {

// Adds the module page controllers and the image tracking controller to the given registry, one
// call for each type. The list is written by hand and not derived from the member tables, so a new
// ModulePage alias needs its own line here.
void registerModules(sk::scene::Registry& registry) {
    using sk::scene::registerClass;
    registerClass<LanguageChange53601>(registry);
    registerClass<LanguageChange53602>(registry);
    registerClass<LanguageChange53603>(registry);
    registerClass<LanguageChange53604>(registry);
    registerClass<LanguageChange53605>(registry);
    registerClass<LanguageChange53606>(registry);
    registerClass<LanguageChange53607>(registry);
    registerClass<LanguageChange53608>(registry);
    registerClass<LanguageChange53609>(registry);
    registerClass<LanguageChange53610>(registry);
    registerClass<TrackedImageInfoManager>(registry);
}

}  // namespace app
