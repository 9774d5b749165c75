// The language setting "Sprache" (1 German, 2 English, anything else: not set) and the two
// checks every page uses to pick its German or English variant. Always read from the store.
#pragma once

#include <optional>

#include "platform/services/settings_store.h"

namespace app {

enum class Language { German = 1, English = 2 };
inline constexpr const char* kLanguageKey = "Sprache";
// Read every frame by every menu label: looked up once per store.
inline const sk::services::SettingsStore::Key kLanguageSetting{kLanguageKey};

// Three-way check: German, English, or nothing to apply.
inline std::optional<Language> languageThreeWay(const sk::services::SettingsStore& store) {
    switch (store.getInt(kLanguageSetting)) {
        case 1: return Language::German;
        case 2: return Language::English;
        default: return std::nullopt;
    }
}

// Two-way check: German for 1, English for anything else.
inline Language languageTwoWay(const sk::services::SettingsStore& store) {
    return store.getInt(kLanguageSetting) == 1 ? Language::German : Language::English;
}

}  // namespace app
