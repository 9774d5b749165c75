// The sensor section's controllers: menu labels by the three-way language check, applied every
// frame, and the entry page's sensor button.
#include "app/shell/section_menus.h"

#include "app/shell/language.h"
#include "platform/core/runtime.h"

namespace app {

void SectionMenuLanguage::update() {
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    const bool de = *language == Language::German;
    // Header first, then the buttons upwards; a missing label stops here and is logged.
    for (std::size_t i = 0; i < table_.count(); ++i) {
        const MenuText& t = table_.texts[i];
        need(this->*kLabels[i], kFieldNames[i]).setText(de ? t.german : t.english);
    }
}

void LanguageChangeSensorEntry::describe(sk::scene::ClassBuilder<LanguageChangeSensorEntry>& c) {
    c.field("txtSensorik", &LanguageChangeSensorEntry::txtSensorik)
        .field("SensorButton", &LanguageChangeSensorEntry::SensorButton)
        .operation("ChangeSceneToKeymenue", &LanguageChangeSensorEntry::ChangeSceneToKeymenue);
}

void LanguageChangeSensorEntry::start() {
    need(SensorButton, "SensorButton").interactable = true;
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    need(txtSensorik, "txtSensorik").setText(*language == Language::German ? "Sensorik" : "Sensors");
}

void LanguageChangeSensorEntry::ChangeSceneToKeymenue() { runtime().loadScene("Keymenue"); }

}  // namespace app
