/*
 * Registers the quiz controllers, the learning checks and the language label with the scene
 * registry.
 */
#include "app/learning/language_text.h"
#include "app/learning/learning_checks.h"
#include "app/learning/quiz.h"
#include "app/register.h"

namespace app {

void registerLearning(sk::scene::Registry& registry) {
    sk::scene::registerClass<textcontrol>(registry);
    // One template with four answer lists gives four separate types, so each needs its own call.
    sk::scene::registerClass<text1>(registry);
    sk::scene::registerClass<text2>(registry);
    sk::scene::registerClass<text3>(registry);
    sk::scene::registerClass<text4>(registry);
    sk::scene::registerClass<nextbutton>(registry);
    sk::scene::registerClass<nextbutton1>(registry);
    // Likewise three types from the Check template, watching 7, 4 and 2 items.
    sk::scene::registerClass<Lernzielkontrolle>(registry);
    sk::scene::registerClass<LernzielkontrolleGehaeuse>(registry);
    sk::scene::registerClass<LernzielkontrolleVerschlussschraube>(registry);
    sk::scene::registerClass<LanguageText>(registry);
}

}  // namespace app
