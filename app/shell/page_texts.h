// The own words of the pages that have no language controller of their own: the splash's subtitle
// (both languages until one is chosen), the sensor page's header, intro and buttons, the gearbox,
// assemblies, two-part and video pages. Each page controller is a table of labels with their
// German and English text, applied at page start by the three-way check of "Sprache" (with no
// language the labels keep what the scene says). Labels of panels shown later are set too, while
// hidden.
#pragma once

#include <span>
#include <string_view>

#include "app/shell/language.h"
#include "platform/core/controller.h"
#include "platform/core/runtime.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

// One row of a page's table, tying a label to its two texts. The label is a pointer to member, not
// a pointer to a widget, so one static table serves every instance of the page and is resolved
// against a particular object only when the text is set.
template <class Page>
struct PageText {
    // describe declares the label under this name and start passes the same name to need, so
    // binding and lookup share one string.
    const char* field;
    sk::ui::Text* Page::*label;
    const char* german;
    const char* english;
};

// Page supplies kName and kTexts (a table of PageText<Page>).
template <class Page>
class PageTexts : public sk::Controller {
public:
    // Page is still incomplete while this base is instantiated, since each page derives from
    // PageTexts of itself. kName and kTexts may therefore be used only inside function bodies, not
    // in declarations at class level.
    std::string_view typeName() const override { return Page::kName; }
    // Walks the same table as start: a label member without a row is neither declared to the scene
    // nor given a text.
    static void describe(sk::scene::ClassBuilder<Page>& c) {
        for (const auto& t : Page::kTexts) c.field(t.field, t.label);
    }

    void start() override {
        // The setting is read once per start, so a language chosen later reaches these labels only
        // when start runs again.
        const auto language = languageThreeWay(runtime().settings());
        if (!language) return;
        // Valid only because Page is the class that derives from this base; a page naming another
        // class as its argument would make the cast undefined.
        auto& page = static_cast<Page&>(*this);
        for (const auto& t : Page::kTexts)
            need(page.*t.label, t.field).text = *language == Language::German ? t.german : t.english;
    }
};

// A page adds only its name, its label pointers and its table; describe, start and typeName come
// from the base.
class LanguageChangeSplashscreen final : public PageTexts<LanguageChangeSplashscreen> {
public:
    static constexpr std::string_view kName = "LanguageChangeSplashscreen";
    sk::ui::Text* txtSubtitle = nullptr;
    // The bound must equal the number of rows in the definition. Fewer rows still compile, but
    // leave trailing entries with null names and null member pointers, which both loops would
    // visit.
    static const PageText<LanguageChangeSplashscreen> kTexts[1];
};

class LanguageChangeSensorik final : public PageTexts<LanguageChangeSensorik> {
public:
    static constexpr std::string_view kName = "LanguageChangeSensorik";
    sk::ui::Text *txtHeader = nullptr, *txtIntro = nullptr, *txtMain = nullptr, *txtVideo = nullptr,
                 *txtQuiz = nullptr, *txtKamera = nullptr;
    // Six label members, six rows. A new label needs the member, a higher bound and its row
    // together.
    static const PageText<LanguageChangeSensorik> kTexts[6];
};

class LanguageChangeMain final : public PageTexts<LanguageChangeMain> {
public:
    static constexpr std::string_view kName = "LanguageChangeMain";
    sk::ui::Text *txtHeader = nullptr, *txtScaleUp = nullptr, *txtScaleDown = nullptr,
                 *txtTurnLeft = nullptr, *txtTurnRight = nullptr, *txtStep = nullptr, *txtRestart = nullptr,
                 *txtPause = nullptr, *txtSpeedPause = nullptr, *txtSpeed = nullptr, *txtSlowMotion = nullptr,
                 *txtRunning = nullptr, *txtAssemblies = nullptr, *txtTwoParts = nullptr;
    // Fourteen rows, one for each label above.
    static const PageText<LanguageChangeMain> kTexts[14];
};

class LanguageChangeSampleScene final : public PageTexts<LanguageChangeSampleScene> {
public:
    static constexpr std::string_view kName = "LanguageChangeSampleScene";
    sk::ui::Text *txtHeader = nullptr, *txtHint = nullptr, *txtGestureHint = nullptr, *txtHintButton = nullptr,
                 *txtScaleUp = nullptr, *txtScaleDown = nullptr, *txtTurnLeft = nullptr, *txtTurnRight = nullptr,
                 *txtBaugruppen = nullptr, *txtGehaeuse = nullptr, *txtRillenkugellager = nullptr,
                 *txtHandrad = nullptr, *txtRadtraeger = nullptr, *txtSchneckenrad = nullptr,
                 *txtSchneckenwelle = nullptr, *txtWellendichtring = nullptr, *txtWellendichtringSg = nullptr,
                 *txtPauseAll = nullptr, *txtFreeze = nullptr, *txtRunning = nullptr, *txtSpeed = nullptr,
                 *txtPreset1 = nullptr, *txtPreset2 = nullptr, *txtPause2 = nullptr, *txtPause3 = nullptr,
                 *txtPause4 = nullptr;
    // Twenty-six rows for twenty-six labels; count both when changing either.
    static const PageText<LanguageChangeSampleScene> kTexts[26];
};

class LanguageChangeScene2Objekts final : public PageTexts<LanguageChangeScene2Objekts> {
public:
    static constexpr std::string_view kName = "LanguageChangeScene2Objekts";
    sk::ui::Text *txtHeader = nullptr, *txtGehaeuse = nullptr, *txtVerschlussschraube = nullptr,
                 *txtInfo0 = nullptr, *txtInfoGehaeuse1 = nullptr, *txtInfoGehaeuse2 = nullptr,
                 *txtInfoGehaeuse3 = nullptr, *txtInfoGehaeuse4 = nullptr, *txtInfoVerschlussschraube1 = nullptr,
                 *txtInfoVerschlussschraube2 = nullptr, *txtTopicGehaeuse1 = nullptr, *txtTopicGehaeuse2 = nullptr,
                 *txtTopicGehaeuse3 = nullptr, *txtTopicGehaeuse4 = nullptr, *txtTopicVerschlussschraube1 = nullptr,
                 *txtTopicVerschlussschraube2 = nullptr, *txtMessageGehaeuse = nullptr,
                 *txtMessageVerschlussschraube = nullptr, *txtScaleUp = nullptr,
                 *txtScaleDown = nullptr, *txtTurnLeft = nullptr, *txtTurnRight = nullptr;
    // Twenty-two rows: the header, two part names, seven info texts, six topics, two messages and
    // four scale and turn labels.
    static const PageText<LanguageChangeScene2Objekts> kTexts[22];
};

class LanguageChangeVideo final : public PageTexts<LanguageChangeVideo> {
public:
    static constexpr std::string_view kName = "LanguageChangeVideo";
    sk::ui::Text *txtHeader = nullptr, *txtGearboxTitle = nullptr, *txtPlay = nullptr, *txtPause = nullptr,
                 *txtStop = nullptr, *txtKitTitle = nullptr, *txtKitBar = nullptr, *txtSyncTitle = nullptr,
                 *txtSyncPosition = nullptr, *txtSyncSpeed = nullptr;
    // Ten rows, matching the ten labels.
    static const PageText<LanguageChangeVideo> kTexts[10];
};

}  // namespace app
