// The shared behaviour of the module page controllers: captions at page start, one panel at a time,
// component labels and datasheets. Every operation but DeselectAll reads "Sprache" when it runs.
#include "app/modules/module_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "app/shell/language.h"
#include "platform/core/runtime.h"

namespace app {

namespace {

// Ties a panel's name to a pointer to member, so one table serves every page object: the member is
// resolved against the page at the time of use.
struct PanelInfo {
    const char* name;
    sk::Object* ModulePageController::*member;
};

struct LabelInfo {
    const char* name;
    sk::ui::Text* ModulePageController::*member;
};

// Both texts are held side by side so that start can set a whole list with one choice of language.
struct Caption {
    Label label;
    const char* german;
    const char* english;
};

// Set at page start, in this order; the task-card caption is the same in both languages.
constexpr std::array kMenuCaptions{
    Caption{Label::txtLF, "Lernfolio", "Lernfolio"},
    Caption{Label::txtAufgabe, "Aufgabe", "Task"},
    Caption{Label::txtAblaufbeschreibung, "AR Ablaufbeschreibung", "AR Process description"},
    Caption{Label::txtKomponenten, "Komponenten", "Components"},
    Caption{Label::txtAufbauanleitung, "Aufbauanleitung", "Assembly instructions"},
    Caption{Label::txtAnwendungsbeispiel, "Anwendungsbeispiel", "Application example"},
    Caption{Label::txtZurück, "Zurück", "Back"},
};
constexpr std::array kDatasheetCaptions{
    Caption{Label::txtButtonDatenblattInduktiv, "Datenblatt", "Datasheet"},
    Caption{Label::txtButtonDatenblattLaser, "Datenblatt", "Datasheet"},
    Caption{Label::txtButtonDatenblattUltraschall, "Datenblatt", "Datasheet"},
};

// What DeselectAll hides, in this order.
constexpr std::array kDeselected{
    Panel::ScanLogoDE,    Panel::ScanLogoEN,         Panel::LernFolioDE,
    Panel::LernFolioEN,   Panel::AufgabeDE,          Panel::AufgabeEN,
    Panel::KomponentenDE, Panel::Anwendungsbeispiel, Panel::AnwendungsbeispielEN};

using C = ModulePageController;

// The enum value is the row index, so the rows must stand in the order of the enumerators: value 2
// gives ButtonBack. Panel::None serves as the size of the table and has no row.
const PanelInfo& panelInfo(Panel p) {
    static const std::array<PanelInfo, size_t(Panel::None)> kPanels{{
        {"ScanLogoDE", &C::ScanLogoDE},
        {"ScanLogoEN", &C::ScanLogoEN},
        {"ButtonBack", &C::ButtonBack},
        {"LernFolioDE", &C::LernFolioDE},
        {"LernFolioEN", &C::LernFolioEN},
        {"AufgabeDE", &C::AufgabeDE},
        {"AufgabeEN", &C::AufgabeEN},
        {"KomponentenDE", &C::KomponentenDE},
        {"Kabel", &C::Kabel},
        {"KabelEN", &C::KabelEN},
        {"Scrollbar", &C::Scrollbar},
        {"ButtonDatenblattEN", &C::ButtonDatenblattEN},
        {"ButtonDatenblattInduktivEN", &C::ButtonDatenblattInduktivEN},
        {"ButtonDatenblattKapazitivEN", &C::ButtonDatenblattKapazitivEN},
        {"ButtonsInduktiv", &C::ButtonsInduktiv},
        {"Anwendungsbeispiel", &C::Anwendungsbeispiel},
        {"AnwendungsbeispielEN", &C::AnwendungsbeispielEN},
        {"Anwendungsbeispiel2EN", &C::Anwendungsbeispiel2EN},
        {"DatenblattInduktiv", &C::DatenblattInduktiv},
        {"DatenblattInduktivEN", &C::DatenblattInduktivEN},
        {"DatenblattLaser", &C::DatenblattLaser},
        {"DatenblattLaserEN", &C::DatenblattLaserEN},
        {"DatenblattUltraschall", &C::DatenblattUltraschall},
        {"DatenblattUltraschallEN", &C::DatenblattUltraschallEN},
    }};
    // at() throws std::out_of_range for Panel::None instead of reading past the end.
    return kPanels.at(size_t(p));
}

// Rows follow the enum order here too, but the size comes from txtAnwendungsbeispiel plus one. A
// label placed after that enumerator would have no row until the size changes with it.
const LabelInfo& labelInfo(Label l) {
    static const std::array<LabelInfo, size_t(Label::txtAnwendungsbeispiel) + 1> kLabels{{
        {"txtHalter", &C::txtHalter},
        {"txtZurück", &C::txtZurück},
        {"txtButtonSpiegelDatenblatt", &C::txtButtonSpiegelDatenblatt},
        {"txtInduktiv", &C::txtInduktiv},
        {"txtKapazitiv", &C::txtKapazitiv},
        {"txtSpiegel", &C::txtSpiegel},
        {"txtLaser", &C::txtLaser},
        {"txtUltraschall", &C::txtUltraschall},
        {"txtButtonDatenblattLaser", &C::txtButtonDatenblattLaser},
        {"txtButtonDatenblattInduktiv", &C::txtButtonDatenblattInduktiv},
        {"txtButtonDatenblattUltraschall", &C::txtButtonDatenblattUltraschall},
        {"txtLF", &C::txtLF},
        {"txtAufgabe", &C::txtAufgabe},
        {"txtAblaufbeschreibung", &C::txtAblaufbeschreibung},
        {"txtKomponenten", &C::txtKomponenten},
        {"txtAufbauanleitung", &C::txtAufbauanleitung},
        {"txtAnwendungsbeispiel", &C::txtAnwendungsbeispiel},
    }};
    return kLabels.at(size_t(l));
}

// Gives the string under which operationsOf lists a component operation. It must gain a case
// together with componentOperationMember below, or a name and its method no longer pair up.
const char* componentOperationName(ComponentOperation op) {
    switch (op) {
        case ComponentOperation::Induktiv:
            return "SelectLanguageKomponentenInduktiv";
        case ComponentOperation::Kapazitiv:
            return "SelectLanguageKomponentenKapazitiv";
        case ComponentOperation::Lichtschranke:
            return "SelectLanguageKomponentenLichtschranke";
        case ComponentOperation::Laser:
            return "SelectLanguageKomponentenLaser";
        case ComponentOperation::Ultraschall:
            return "SelectLanguageKomponentenUltraschall";
    }
    // Reached only by a value that matches no case.
    return "";
}

void (ModulePageController::*componentOperationMember(ComponentOperation op))() {
    switch (op) {
        case ComponentOperation::Induktiv:
            return &C::SelectLanguageKomponentenInduktiv;
        case ComponentOperation::Kapazitiv:
            return &C::SelectLanguageKomponentenKapazitiv;
        case ComponentOperation::Lichtschranke:
            return &C::SelectLanguageKomponentenLichtschranke;
        case ComponentOperation::Laser:
            return &C::SelectLanguageKomponentenLaser;
        case ComponentOperation::Ultraschall:
            return &C::SelectLanguageKomponentenUltraschall;
    }
    return nullptr;
}

// A number in the default format: the shortest digits that read back as the same float, without
// exponent for ordinary magnitudes ("0", "512", "512.5", "-3.25") and with "E-06" for tiny ones.
std::string formatNumber(float v) {
    // Ample for both formats: plain numbers have at most 15 digits before the point, and tiny ones
    // are written with an exponent.
    char buf[64];
    const float magnitude = std::fabs(v);
    // Zero needs its own test because it lies below the 1e-5 limit and would otherwise be written
    // with an exponent. NaN fails every comparison and takes the scientific branch.
    const bool plain = v == 0.0f || (magnitude >= 1e-5f && magnitude < 1e15f);
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v,
                                   plain ? std::chars_format::fixed : std::chars_format::scientific);
    if (ec != std::errc()) return std::to_string(v);
    std::string out(buf, end);
    // Turns 5e-06 into 5E-06. Fixed output has no 'e' and passes unchanged.
    if (auto e = out.find('e'); e != std::string::npos) out[e] = 'E';
    return out;
}

}  // namespace

// Tells whether a page lists this panel, so the operations can leave out the panels that only some
// pages have.
bool ModulePageMember::declares(Panel p) const {
    return std::find(panels.begin(), panels.end(), p) != panels.end();
}

// Returns the first entry for the operation, so a second one for the same operation would never be
// used. The pointer leads into components and holds only as long as that list is unchanged.
const ComponentEntry* ModulePageMember::component(ComponentOperation op) const {
    for (const auto& c : components)
        if (c.operation == op) return &c;
    return nullptr;
}

// These four read one column of the same table rows that show and label use, so names and members
// cannot differ between them.
const char* ModulePageController::panelName(Panel p) { return panelInfo(p).name; }
ModulePageController::PanelMember ModulePageController::panelMember(Panel p) { return panelInfo(p).member; }
const char* ModulePageController::labelName(Label l) { return labelInfo(l).name; }
ModulePageController::LabelMember ModulePageController::labelMember(Label l) { return labelInfo(l).member; }

// Builds the list of operations a page offers from its description: seven common ones, then the
// mirror, one for each component, and three datasheet operations for the large form. A small page
// with two components and no mirror gets 9; a large one with three components and a mirror gets
// 14.
std::vector<ModulePageController::NamedOperation> ModulePageController::operationsOf(
    const ModulePageMember& member) {
    std::vector<NamedOperation> ops{
        {"SelectScanLogo", &C::SelectScanLogo},
        {"SelectLanguageLF", &C::SelectLanguageLF},
        {"SelectLanguageAufgabe", &C::SelectLanguageAufgabe},
        {"SelectLanguageKomponentenHalter", &C::SelectLanguageKomponentenHalter},
        {"SelectLanguageKomponentenKabel", &C::SelectLanguageKomponentenKabel},
        {"SelectLanguageAnwendungsbeispiel", &C::SelectLanguageAnwendungsbeispiel},
        {"DeselectAll", &C::DeselectAll},
    };
    if (member.mirror)
        ops.push_back({"SelectLanguageKomponentenSpiegel", &C::SelectLanguageKomponentenSpiegel});
    // An operation whose component is not listed is not offered, though the method itself exists
    // on every page.
    for (const auto& c : member.components)
        ops.push_back({componentOperationName(c.operation), componentOperationMember(c.operation)});
    if (member.form == Form::Large) {
        ops.push_back({"SelectLanguageDatenblattInduktiv", &C::SelectLanguageDatenblattInduktiv});
        ops.push_back({"SelectLanguageDatenblattLaser", &C::SelectLanguageDatenblattLaser});
        ops.push_back({"SelectLanguageDatenblattUltraschall", &C::SelectLanguageDatenblattUltraschall});
    }
    return ops;
}

// Switches a panel through its table row, handing need the field's name together with the pointer.
// Other panels are untouched, so showing one of a pair calls for a second call that hides the
// other.
void ModulePageController::show(Panel p, bool on) {
    const PanelInfo& info = panelInfo(p);
    need(this->*info.member, info.name).setActive(on);
}

sk::ui::Text& ModulePageController::label(Label l) {
    const LabelInfo& info = labelInfo(l);
    return need(this->*info.member, info.name);
}

// Sets the captions once, in the language stored at that moment. Without a recognised language it
// returns first, so the labels keep their existing texts and nothing is logged.
void ModulePageController::start() {
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    const bool de = *language == Language::German;
    if (member_.logsLanguageAtStart) runtime().log().info(de ? "Deutsch" : "Englisch");
    for (const Caption& c : kMenuCaptions) label(c.label).text = de ? c.german : c.english;
    // Only the large form has its datasheet buttons captioned, so a small page is never asked for
    // these three labels.
    if (member_.form == Form::Large)
        for (const Caption& c : kDatasheetCaptions) label(c.label).text = de ? c.german : c.english;
}

void ModulePageController::update() {
    // The text is built only when the page asks for it. A pointer at x = 512.5 logs "X:512.5".
    if (member_.logsPointerEachFrame)
        runtime().log().info("X:" + formatNumber(runtime().pointer().position.x));
}

// Hides nine panels and no others: the cable panels, Scrollbar, Anwendungsbeispiel2EN, the buttons
// and the datasheets keep their state.
void ModulePageController::DeselectAll() {
    for (Panel p : kDeselected) show(p, false);
}

// Clears first, then shows exactly one of the two logos. Since the two-way check always decides,
// this never ends with both hidden.
void ModulePageController::SelectScanLogo() {
    DeselectAll();
    // The one two-way check of these pages: anything but German shows the English logo.
    const bool de = languageTwoWay(runtime().settings()) == Language::German;
    show(Panel::ScanLogoDE, de);
    show(Panel::ScanLogoEN, !de);
}

// The panels are hidden before the language is checked, so an unrecognised language leaves the
// page without any of the panels DeselectAll covers, rather than with the previous one.
void ModulePageController::SelectLanguageLF() {
    DeselectAll();
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    const bool de = *language == Language::German;
    show(Panel::LernFolioDE, de);
    show(Panel::LernFolioEN, !de);
}

// Same order as SelectLanguageLF: hide first, then show one panel if the language is known.
void ModulePageController::SelectLanguageAufgabe() {
    DeselectAll();
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    const bool de = *language == Language::German;
    show(Panel::AufgabeDE, de);
    show(Panel::AufgabeEN, !de);
}

// Changes only the label's text. It does not call DeselectAll, so the panel that is open stays
// open.
void ModulePageController::SelectLanguageKomponentenHalter() {
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    label(Label::txtHalter).text =
        *language == Language::German ? "Materialprobenhalter" : "Material sample holder";
}

void ModulePageController::SelectLanguageKomponentenKabel() {
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    const bool de = *language == Language::German;
    show(Panel::Kabel, de);
    show(Panel::KabelEN, !de);
    // The scrollbar goes with the English cable panel and is hidden in German. Pages that do not
    // declare it skip the call.
    if (member_.declares(Panel::Scrollbar)) show(Panel::Scrollbar, !de);
}

void ModulePageController::SelectLanguageAnwendungsbeispiel() {
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    // The German panel is left to the scene: this operation only switches the English ones.
    const bool en = *language == Language::English;
    show(Panel::AnwendungsbeispielEN, en);
    if (member_.declares(Panel::Anwendungsbeispiel2EN)) show(Panel::Anwendungsbeispiel2EN, en);
}

// Shared body of the component operations: the entry found for op supplies the label, both texts
// and the English datasheet button. An unknown language returns before anything changes.
void ModulePageController::selectComponent(ComponentOperation op) {
    const ComponentEntry* c = member_.component(op);
    if (c == nullptr) return;  // not declared for this member, so no scene can bind it
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    const bool de = *language == Language::German;
    label(c->label).text = de ? c->german : c->english;
    // On a small page German shows ButtonsInduktiv and hides the other two buttons; English does
    // the opposite. The large form leaves all three alone and never reads datasheetButtonEN.
    if (member_.form == Form::Small) {
        // A small page's entry must name a real panel here, because Panel::None makes the table
        // lookup throw after the label text has already changed.
        show(c->datasheetButtonEN, !de);
        show(Panel::ButtonsInduktiv, de);
        show(Panel::ButtonBack, !de);
    }
}

// The mirror has no entry in components; it has two labels of its own and is offered only when the
// member's mirror flag is set.
void ModulePageController::SelectLanguageKomponentenSpiegel() {
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    const bool de = *language == Language::German;
    label(Label::txtSpiegel).text = de ? "Reflektor" : "Reflector";
    label(Label::txtButtonSpiegelDatenblatt).text = de ? "Datenblatt" : "Datasheet";
}

// Shows one sheet of the pair and hides the other. It touches only the two panels passed in, so a
// sheet opened for a different sensor stays visible until something else hides it.
void ModulePageController::selectDatasheet(Panel german, Panel english) {
    const auto language = languageThreeWay(runtime().settings());
    if (!language) return;
    const bool de = *language == Language::German;
    show(german, de);
    show(english, !de);
}

// This and the two operations below only choose the pair of panels; operationsOf lists them for
// the large form alone.
void ModulePageController::SelectLanguageDatenblattInduktiv() {
    selectDatasheet(Panel::DatenblattInduktiv, Panel::DatenblattInduktivEN);
}
void ModulePageController::SelectLanguageDatenblattLaser() {
    selectDatasheet(Panel::DatenblattLaser, Panel::DatenblattLaserEN);
}
void ModulePageController::SelectLanguageDatenblattUltraschall() {
    selectDatasheet(Panel::DatenblattUltraschall, Panel::DatenblattUltraschallEN);
}

}  // namespace app
