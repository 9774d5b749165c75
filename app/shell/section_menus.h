// The sensor section's pages: the entry page's controller, which enables and labels the sensor
// button and opens "Keymenue", and the four menu controllers, which label their menu every frame.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/core/controller.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

struct MenuText {
    const char* german;
    const char* english;
};

// One menu page's class name and texts: the header first, then its buttons from the first entry
// on; unused places stay empty.
struct SectionMenuTable {
    std::string_view name;
    std::array<MenuText, 6> texts;

    constexpr std::size_t count() const {
        std::size_t n = 0;
        while (n < texts.size() && texts[n].german != nullptr) ++n;
        return n;
    }
};

// The shared behaviour of the menu controllers. The longest menu has five entries; a menu
// declares to the scene loader only the labels its table has.
class SectionMenuLanguage : public sk::Controller {
public:
    sk::ui::Text* txtHeader = nullptr;
    sk::ui::Text* txtButton1 = nullptr;
    sk::ui::Text* txtButton2 = nullptr;
    sk::ui::Text* txtButton3 = nullptr;
    sk::ui::Text* txtButton4 = nullptr;
    sk::ui::Text* txtButton5 = nullptr;

    void update() override;

protected:
    explicit SectionMenuLanguage(const SectionMenuTable& table) : table_(table) {}

    template <class T>
    static void describeLabels(sk::scene::ClassBuilder<T>& c, const SectionMenuTable& table) {
        for (std::size_t i = 0; i < table.count(); ++i) c.field(kFieldNames[i], kLabels[i]);
    }

private:
    static constexpr std::array<const char*, 6> kFieldNames{"txtHeader",  "txtButton1", "txtButton2",
                                                            "txtButton3", "txtButton4", "txtButton5"};
    static constexpr std::array<sk::ui::Text* SectionMenuLanguage::*, 6> kLabels{
        &SectionMenuLanguage::txtHeader,  &SectionMenuLanguage::txtButton1, &SectionMenuLanguage::txtButton2,
        &SectionMenuLanguage::txtButton3, &SectionMenuLanguage::txtButton4, &SectionMenuLanguage::txtButton5};

    const SectionMenuTable& table_;
};

inline constexpr SectionMenuTable kKeymenueTexts{"LanguageChangeKeymenue",
                                                 {{{"Sensorik", "Sensors"},
                                                   {"Digitalsensorik", "Digital sensors"},
                                                   {"Analogsensorik", "Analog sensors"},
                                                   {"IO-Link Sensorik", "IO-Link sensors"}}}};

inline constexpr SectionMenuTable kDigitalsensorikTexts{
    "LanguageChangeDigitalsensorik",
    {{{"Digitalsensorik", "Digital sensors"},
      {"53601 vorbeifahrende Metalle", "53601 Passing metals"},
      {"53601 vorbeifahrende Kunststoffe", "53601 Passing plastics"},
      {"53602 Unterscheidung von Kunststoff- und Metallteilen",
       "53602 Differentiation between plastic and metal parts"},
      {"53603 Größensortierung von Metallteilen", "53603 Sizing of metal parts"},
      {"53604 Aussortierung weißer und sehr heller Kunststoffe",
       "53604 Sorting out of white and very light plastics"}}}};

inline constexpr SectionMenuTable kAnalogsensorikTexts{
    "LanguageChangeAnalogsensorik",
    {{{"Analogsensorik", "Analog sensors"},
      {"53605 Palettenlager", "53605 Pallet store"},
      {"53606 Dosenlager", "53606 Can store"},
      {"53607 Prüfung des Behälterdeckels", "53607 Checking the container lid"}}}};

inline constexpr SectionMenuTable kIoLinksensorikTexts{
    "LanguageChangeIoLinksensorik",
    {{{"IO-Link Sensorik", "IO-Link sensors"},
      {"53608 Füllstandserfassung", "53608 Level detection"},
      {"53609 Werkzeuglöseeinheit", "53609 Tool release unit"},
      {"53610 Vermessung", "53610 Surveying"}}}};

// A menu controller: its class name and texts come from its table.
template <const SectionMenuTable& Table>
class SectionMenu : public SectionMenuLanguage {
public:
    static constexpr std::string_view kName = Table.name;
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<SectionMenu>& c) { describeLabels(c, Table); }

    SectionMenu() : SectionMenuLanguage(Table) {}
};

using LanguageChangeKeymenue = SectionMenu<kKeymenueTexts>;
using LanguageChangeDigitalsensorik = SectionMenu<kDigitalsensorikTexts>;
using LanguageChangeAnalogsensorik = SectionMenu<kAnalogsensorikTexts>;
using LanguageChangeIoLinksensorik = SectionMenu<kIoLinksensorikTexts>;

class LanguageChangeSensorEntry : public sk::Controller {
public:
    static constexpr std::string_view kName = "LanguageChangeSensorEntry";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<LanguageChangeSensorEntry>& c);

    sk::ui::Text* txtSensorik = nullptr;
    sk::ui::Button* SensorButton = nullptr;

    void start() override;
    void ChangeSceneToKeymenue();
};

}  // namespace app
