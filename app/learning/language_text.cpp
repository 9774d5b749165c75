/*
 * Writes a label's German or English text once, as its object awakes, by the stored language
 * setting.
 */
#include "app/learning/language_text.h"

#include "app/shell/language.h"
#include "platform/core/runtime.h"

namespace app {

void LanguageText::describe(sk::scene::ClassBuilder<LanguageText>& c) {
    c.field("label", &LanguageText::label).field("german", &LanguageText::german).field("english", &LanguageText::english);
}

void LanguageText::awake() {
    const auto language = languageThreeWay(runtime().settings());
    // Without a language the label keeps its text and is not even required to be set.
    if (!language) return;
    need(label, "label").text = *language == Language::German ? german : english;
}

}  // namespace app
