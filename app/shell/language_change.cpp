/*
 * Keeps a language number in the settings and the menu's three labels in step with it. A click on
 * either button reaches Set, which stores and saves the number before ApplyTexts reads it back
 * from the store. At start a missing or unknown number is first replaced by German, so the labels
 * are then written from a stored choice.
 */
#include "app/shell/language_change.h"

#include "app/shell/language.h"
#include "platform/core/runtime.h"

namespace app {

void LanguageChange::describe(sk::scene::ClassBuilder<LanguageChange>& c) {
    c.field("cmdDE", &LanguageChange::cmdDE)
        .field("cmdEN", &LanguageChange::cmdEN)
        .field("txtHeader", &LanguageChange::txtHeader)
        .field("txtSensorik", &LanguageChange::txtSensorik)
        .field("txtAGB", &LanguageChange::txtAGB)
        .operation("SetDE", &LanguageChange::SetDE)
        .operation("SetEN", &LanguageChange::SetEN);
}

void LanguageChange::start() {
    need(cmdDE, "cmdDE").onClick.addListener(*this, [this] { TaskOnClickDE(); });
    need(cmdEN, "cmdEN").onClick.addListener(*this, [this] { TaskOnClickEN(); });
    CheckLanguage();
    ApplyTexts();
}

void LanguageChange::CheckLanguage() {
    const int value = runtime().settings().getInt(kLanguageKey);
    // Set calls this check again; the recursion ends there because the store now holds 1.
    if (value != 1 && value != 2) SetDE();
}

void LanguageChange::ApplyTexts() {
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    const bool de = *language == Language::German;
    need(txtHeader, "txtHeader").text = de ? "Hauptmenü" : "Main Menu";
    need(txtSensorik, "txtSensorik").text = de ? "Sensorik" : "Sensors";
    need(txtAGB, "txtAGB").text = de ? "AGBs" : "Terms and Conditions";
}

void LanguageChange::Set(int value) {
    auto& store = runtime().settings();
    store.setInt(kLanguageKey, value);
    store.save();
    CheckLanguage();
    ApplyTexts();
}

void LanguageChange::SetDE() { Set(1); }
void LanguageChange::SetEN() { Set(2); }

}  // namespace app
