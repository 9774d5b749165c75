/*
 * Enters the shell's controllers in the scene registry, one call per class. The shown controllers
 * carry their own kName and describe, so this list holds nothing but types.
 */
#include "app/register.h"
#include "app/shell/language_change.h"
#include "app/shell/navigation.h"
#include "app/shell/page_texts.h"
#include "app/shell/section_menus.h"
#include "app/shell/startup.h"

namespace app {

void registerShell(sk::scene::Registry& registry) {
    using sk::scene::registerClass;
    registerClass<LanguageChange>(registry);
    registerClass<AndroidSplitLoadFirstScene>(registry);
    registerClass<SplaschScreen>(registry);
    registerClass<AndroidOrIos>(registry);
    registerClass<ChangeScene>(registry);
    registerClass<FreezeAR>(registry);
    registerClass<URL>(registry);
    registerClass<LanguageChangeSensorEntry>(registry);
    // This and the next three are aliases of SectionMenu with different tables, which makes them
    // distinct classes that each need a call.
    registerClass<LanguageChangeKeymenue>(registry);
    registerClass<LanguageChangeDigitalsensorik>(registry);
    registerClass<LanguageChangeAnalogsensorik>(registry);
    registerClass<LanguageChangeIoLinksensorik>(registry);
    // The page-text controllers start here; their base template is not registered itself.
    registerClass<LanguageChangeSplashscreen>(registry);
    registerClass<LanguageChangeSensorik>(registry);
    registerClass<LanguageChangeMain>(registry);
    registerClass<LanguageChangeSampleScene>(registry);
    registerClass<LanguageChangeScene2Objekts>(registry);
    registerClass<LanguageChangeVideo>(registry);
}

}  // namespace app
