// The ten module page controllers LanguageChange53601 … LanguageChange53610: they set the captions
// of an AR module page in the chosen language and show one content panel at a time. The behaviour
// lives once in ModulePageController; each member is a ModulePageMember table naming its form, its
// fields and its component texts, and declares to the scene loader only what its table holds.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/controller.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

// Objects a module page controller shows and hides, as the scene's fields name them.
enum class Panel {
    ScanLogoDE,
    ScanLogoEN,
    // Only the small form's panel tables hold ButtonBack; kLargePanels leaves it out, so for 53605
    // to 53610 the field is never declared to the loader.
    ButtonBack,
    LernFolioDE,
    LernFolioEN,
    AufgabeDE,
    AufgabeEN,
    KomponentenDE,
    Kabel,
    KabelEN,
    Scrollbar,
    // kSmallPanels and kSmallPanels53604 hold this single button. 53602 has the two
    // sensor-specific buttons below in its place, one for each of its component entries.
    ButtonDatenblattEN,
    ButtonDatenblattInduktivEN,
    ButtonDatenblattKapazitivEN,
    ButtonsInduktiv,
    Anwendungsbeispiel,
    AnwendungsbeispielEN,
    Anwendungsbeispiel2EN,
    // From here to DatenblattUltraschallEN the panels come in German and English pairs, and only
    // kLargePanels holds them.
    DatenblattInduktiv,
    DatenblattInduktivEN,
    DatenblattLaser,
    DatenblattLaserEN,
    DatenblattUltraschall,
    DatenblattUltraschallEN,
    // Not an object of the scene: it stands for "no button" in a ComponentEntry and appears in no
    // panel table.
    None,
};

// Text labels whose strings a module page controller sets.
enum class Label {
    txtHalter,
    txtZurück,
    txtButtonSpiegelDatenblatt,
    txtInduktiv,
    txtKapazitiv,
    txtSpiegel,
    txtLaser,
    txtUltraschall,
    txtButtonDatenblattLaser,
    txtButtonDatenblattInduktiv,
    txtButtonDatenblattUltraschall,
    // The six labels from here on are in all four label tables, as are txtHalter, txtZurück and
    // txtInduktiv. The other labels belong to some members only.
    txtLF,
    txtAufgabe,
    txtAblaufbeschreibung,
    txtKomponenten,
    txtAufbauanleitung,
    txtAnwendungsbeispiel,
};

// The component operations that differ between members.
enum class ComponentOperation {
    // The value is a key into a member's components, not a promise about the sensor: in 53604 the
    // entry for Induktiv carries the text "Diffuse reflection sensor".
    Induktiv,
    Kapazitiv,
    Lichtschranke,
    Laser,
    Ultraschall,
};

// The form has to fit the tables beside it. Small members give every component entry a datasheet
// button and declare that button as a panel; large members leave the button at None and declare
// six datasheet panels.
enum class Form {
    Small,  // 53601–53604: a sensor's operation also switches the datasheet buttons and the back button
    Large,  // 53605–53610: sensors only set their label; three datasheet operations show the datasheets
};

// A component operation of one member: the label it sets, its texts and, in the small form, the
// English datasheet button it shows.
struct ComponentEntry {
    ComponentOperation operation;
    Label label;
    const char* german;
    const char* english;
    // The default lets the large form's entries stop after the English text. A button named here
    // must also be in the member's panel table, or the loader is never told of its field.
    Panel datasheetButtonEN = Panel::None;
};

// The data of one member, held as views: name, panels, labels and components point to storage
// elsewhere. The arrays below are namespace-scope constants and outlive every controller; a table
// built over local arrays would leave dangling spans.
struct ModulePageMember {
    std::string_view name;
    Form form;
    std::span<const Panel> panels;  // declared order; the scroll bar and the second English example
                                    // are switched exactly where they are declared
    std::span<const Label> labels;  // declared order
    std::span<const ComponentEntry> components;
    // The three flags are filled by position in the tables below, so a new flag belongs after
    // them; putting it between would silently shift the meaning of the existing true and false
    // values.
    bool mirror = false;                // SelectLanguageKomponentenSpiegel (53603)
    bool logsLanguageAtStart = false;   // "Deutsch" / "Englisch" (53602)
    bool logsPointerEachFrame = false;  // "X:" + pointer x (53610)

    bool declares(Panel p) const;
    const ComponentEntry* component(ComponentOperation op) const;
};

// Holds the fields of all ten members together, 24 panels and 17 labels, so that one
// implementation can serve them. A given member declares only part of them: 53604 has 14 panels
// and 9 labels, which makes 23 fields. The rest are not filled by the loader and keep nullptr
// unless other code sets them, so check the member's table before using a field.
class ModulePageController : public sk::Controller {
public:
    // These pointers are not owned: the class declares no destructor, so nothing is deleted with
    // the controller. A new panel needs a field here, a Panel value, and its entry in both
    // panelName and panelMember.
    sk::Object* ScanLogoDE = nullptr;
    sk::Object* ScanLogoEN = nullptr;
    sk::Object* ButtonBack = nullptr;
    sk::Object* LernFolioDE = nullptr;
    sk::Object* LernFolioEN = nullptr;
    sk::Object* AufgabeDE = nullptr;
    sk::Object* AufgabeEN = nullptr;
    sk::Object* KomponentenDE = nullptr;
    sk::Object* Kabel = nullptr;
    sk::Object* KabelEN = nullptr;
    sk::Object* Scrollbar = nullptr;
    sk::Object* ButtonDatenblattEN = nullptr;
    sk::Object* ButtonDatenblattInduktivEN = nullptr;
    sk::Object* ButtonDatenblattKapazitivEN = nullptr;
    sk::Object* ButtonsInduktiv = nullptr;
    sk::Object* Anwendungsbeispiel = nullptr;
    sk::Object* AnwendungsbeispielEN = nullptr;
    sk::Object* Anwendungsbeispiel2EN = nullptr;
    sk::Object* DatenblattInduktiv = nullptr;
    sk::Object* DatenblattInduktivEN = nullptr;
    sk::Object* DatenblattLaser = nullptr;
    sk::Object* DatenblattLaserEN = nullptr;
    sk::Object* DatenblattUltraschall = nullptr;
    sk::Object* DatenblattUltraschallEN = nullptr;

    // The same rule holds for labels: the field, the Label value, labelName and labelMember have
    // to be extended together.
    sk::ui::Text* txtHalter = nullptr;
    sk::ui::Text* txtZurück = nullptr;
    sk::ui::Text* txtButtonSpiegelDatenblatt = nullptr;
    sk::ui::Text* txtInduktiv = nullptr;
    sk::ui::Text* txtKapazitiv = nullptr;
    sk::ui::Text* txtSpiegel = nullptr;
    sk::ui::Text* txtLaser = nullptr;
    sk::ui::Text* txtUltraschall = nullptr;
    sk::ui::Text* txtButtonDatenblattLaser = nullptr;
    sk::ui::Text* txtButtonDatenblattInduktiv = nullptr;
    sk::ui::Text* txtButtonDatenblattUltraschall = nullptr;
    sk::ui::Text* txtLF = nullptr;
    sk::ui::Text* txtAufgabe = nullptr;
    sk::ui::Text* txtAblaufbeschreibung = nullptr;
    sk::ui::Text* txtKomponenten = nullptr;
    sk::ui::Text* txtAufbauanleitung = nullptr;
    sk::ui::Text* txtAnwendungsbeispiel = nullptr;

    void start() override;
    void update() override;

    void SelectScanLogo();
    void SelectLanguageLF();
    void SelectLanguageAufgabe();
    void SelectLanguageKomponentenHalter();
    void SelectLanguageKomponentenKabel();
    void SelectLanguageAnwendungsbeispiel();
    void DeselectAll();
    // These wrappers fix the argument of selectComponent, because an OperationMember takes none.
    // All five exist on every controller, whatever its table holds: 53601 has entries for Induktiv
    // and Kapazitiv only, yet the Laser wrapper can still be called on it from C++.
    void SelectLanguageKomponentenInduktiv() { selectComponent(ComponentOperation::Induktiv); }
    void SelectLanguageKomponentenKapazitiv() { selectComponent(ComponentOperation::Kapazitiv); }
    void SelectLanguageKomponentenLichtschranke() { selectComponent(ComponentOperation::Lichtschranke); }
    void SelectLanguageKomponentenLaser() { selectComponent(ComponentOperation::Laser); }
    void SelectLanguageKomponentenUltraschall() { selectComponent(ComponentOperation::Ultraschall); }
    void SelectLanguageKomponentenSpiegel();
    void SelectLanguageDatenblattInduktiv();
    void SelectLanguageDatenblattLaser();
    void SelectLanguageDatenblattUltraschall();

protected:
    // Keeps a reference to the table and does not copy it, so the table must live as long as the
    // controller. Being protected, it leaves construction to derived classes such as ModulePage.
    explicit ModulePageController(const ModulePageMember& member) : member_(member) {}

    using PanelMember = sk::Object* ModulePageController::*;
    using LabelMember = sk::ui::Text* ModulePageController::*;
    using OperationMember = void (ModulePageController::*)();
    // Pairs the name declared to the scene with the method behind it. The name is a bare pointer,
    // so it needs storage that outlasts this struct, such as a string literal.
    struct NamedOperation {
        const char* name;
        OperationMember fn;
    };
    // These four are static because describeMember runs without a controller. The name and the
    // member pointer for one value must belong together: describeMember pairs them unchecked, and
    // a mismatch would bind a scene name to another field of the same type.
    static const char* panelName(Panel p);
    static PanelMember panelMember(Panel p);
    static const char* labelName(Label l);
    static LabelMember labelMember(Label l);
    // The member's operations in declared order: the seven common ones, then its own.
    static std::vector<NamedOperation> operationsOf(const ModulePageMember& member);

    // The builder is typed for the concrete class T, while the member pointers belong to this base
    // class. That works because a pointer to a base member also applies to classes derived from
    // it.
    template <class T>
    static void describeMember(sk::scene::ClassBuilder<T>& c, const ModulePageMember& member) {
        // The table order becomes the declaration order: panels first, then labels, then
        // operations. For 53601 this gives 15 panels and 9 labels, so 24 fields.
        for (Panel p : member.panels) c.field(panelName(p), panelMember(p));
        for (Label l : member.labels) c.field(labelName(l), labelMember(l));
        // operationsOf builds a new vector for this call, and it is gone when the loop ends; the
        // name and method pointer in each element do not point into it.
        for (const NamedOperation& op : operationsOf(member)) c.operation(op.name, op.fn);
    }

private:
    void show(Panel p, bool on);
    sk::ui::Text& label(Label l);
    void selectComponent(ComponentOperation op);
    void selectDatasheet(Panel german, Panel english);

    // Shared, read-only data. As a reference it can't be rebound, which also removes the implicit
    // copy assignment of the controller.
    const ModulePageMember& member_;
};

// The member tables: everything in which the ten differ. Kept as tables for reading at a glance.
// clang-format off
inline constexpr std::array kSmallLabels{
    Label::txtHalter, Label::txtZurück, Label::txtInduktiv,
    Label::txtLF, Label::txtAufgabe, Label::txtAblaufbeschreibung, Label::txtKomponenten,
    Label::txtAufbauanleitung, Label::txtAnwendungsbeispiel};
// Adds txtKapazitiv to the small set, since the two sensors of 53602 write to separate labels.
inline constexpr std::array kSmallLabels53602{
    Label::txtHalter, Label::txtZurück, Label::txtInduktiv, Label::txtKapazitiv,
    Label::txtLF, Label::txtAufgabe, Label::txtAblaufbeschreibung, Label::txtKomponenten,
    Label::txtAufbauanleitung, Label::txtAnwendungsbeispiel};
// Adds txtSpiegel and txtButtonSpiegelDatenblatt to the small set; 53603, the only member with the
// mirror flag, is the only one to use this table.
inline constexpr std::array kSmallLabels53603{
    Label::txtHalter, Label::txtZurück, Label::txtButtonSpiegelDatenblatt, Label::txtInduktiv, Label::txtSpiegel,
    Label::txtLF, Label::txtAufgabe, Label::txtAblaufbeschreibung, Label::txtKomponenten,
    Label::txtAufbauanleitung, Label::txtAnwendungsbeispiel};
// Adds to the common labels one label for each of the three sensors and one for each of the three
// datasheet buttons. All six large members share it.
inline constexpr std::array kLargeLabels{
    Label::txtHalter, Label::txtZurück, Label::txtLaser, Label::txtInduktiv, Label::txtUltraschall,
    Label::txtButtonDatenblattLaser, Label::txtButtonDatenblattInduktiv, Label::txtButtonDatenblattUltraschall,
    Label::txtLF, Label::txtAufgabe, Label::txtAblaufbeschreibung, Label::txtKomponenten,
    Label::txtAufbauanleitung, Label::txtAnwendungsbeispiel};

// The array length is deduced from the list, here 15, and the span in ModulePageMember takes it
// over, so adding a panel requires no count to be changed.
inline constexpr std::array kSmallPanels{
    Panel::ScanLogoDE, Panel::ScanLogoEN, Panel::ButtonBack, Panel::LernFolioDE, Panel::LernFolioEN,
    Panel::AufgabeDE, Panel::AufgabeEN, Panel::KomponentenDE, Panel::Kabel, Panel::KabelEN, Panel::Scrollbar,
    Panel::ButtonDatenblattEN, Panel::ButtonsInduktiv, Panel::Anwendungsbeispiel, Panel::AnwendungsbeispielEN};
// Differs from kSmallPanels in two places: two sensor-specific datasheet buttons replace
// ButtonDatenblattEN, and a second English example is added at the end. That makes 17 panels
// instead of 15.
inline constexpr std::array kSmallPanels53602{
    Panel::ScanLogoDE, Panel::ScanLogoEN, Panel::ButtonBack, Panel::LernFolioDE, Panel::LernFolioEN,
    Panel::AufgabeDE, Panel::AufgabeEN, Panel::KomponentenDE, Panel::Kabel, Panel::KabelEN, Panel::Scrollbar,
    Panel::ButtonDatenblattInduktivEN, Panel::ButtonDatenblattKapazitivEN, Panel::ButtonsInduktiv,
    Panel::Anwendungsbeispiel, Panel::AnwendungsbeispielEN, Panel::Anwendungsbeispiel2EN};
// 53604 has no scroll bar.
inline constexpr std::array kSmallPanels53604{
    Panel::ScanLogoDE, Panel::ScanLogoEN, Panel::ButtonBack, Panel::LernFolioDE, Panel::LernFolioEN,
    Panel::AufgabeDE, Panel::AufgabeEN, Panel::KomponentenDE, Panel::Kabel, Panel::KabelEN,
    Panel::ButtonDatenblattEN, Panel::ButtonsInduktiv, Panel::Anwendungsbeispiel, Panel::AnwendungsbeispielEN};
// Also 17 panels, but a different set: no back button, scroll bar, ButtonsInduktiv or datasheet
// buttons, and six datasheet panels at the end.
inline constexpr std::array kLargePanels{
    Panel::ScanLogoDE, Panel::ScanLogoEN, Panel::LernFolioDE, Panel::LernFolioEN, Panel::AufgabeDE,
    Panel::AufgabeEN, Panel::KomponentenDE, Panel::Kabel, Panel::KabelEN, Panel::Anwendungsbeispiel,
    Panel::AnwendungsbeispielEN, Panel::DatenblattInduktiv, Panel::DatenblattInduktivEN, Panel::DatenblattLaser,
    Panel::DatenblattLaserEN, Panel::DatenblattUltraschall, Panel::DatenblattUltraschallEN};

// Each component operation: the label it sets, German and English, and (small form) the English
// datasheet button it shows.
inline constexpr std::array k53601Components{
    ComponentEntry{ComponentOperation::Induktiv,  Label::txtInduktiv, "Induktiver Näherungssensor",  "Inductive proximity sensor",  Panel::ButtonDatenblattEN},
    ComponentEntry{ComponentOperation::Kapazitiv, Label::txtInduktiv, "Kapazitiver Näherungssensor", "Capacitive proximity sensor", Panel::ButtonDatenblattEN}};
// Each sensor has its own label and button here. In 53601 both entries write to txtInduktiv and
// name ButtonDatenblattEN, so there the sensor chosen later replaces the text of the earlier one.
inline constexpr std::array k53602Components{
    ComponentEntry{ComponentOperation::Induktiv,  Label::txtInduktiv,  "Induktiver Näherungssensor",  "Inductive proximity sensor",  Panel::ButtonDatenblattInduktivEN},
    ComponentEntry{ComponentOperation::Kapazitiv, Label::txtKapazitiv, "Kapazitiver Näherungssensor", "Capacitive proximity sensor", Panel::ButtonDatenblattKapazitivEN}};
// The light barrier's text goes to txtInduktiv as well, because this member's label table has no
// separate label for it.
inline constexpr std::array k53603Components{
    ComponentEntry{ComponentOperation::Lichtschranke, Label::txtInduktiv, "Reflexionslichtschranke", "Retro - reflective sensor", Panel::ButtonDatenblattEN}};
// Both entries share one label and one button, as in 53601; only the texts of the Induktiv entry
// differ from that table.
inline constexpr std::array k53604Components{
    ComponentEntry{ComponentOperation::Induktiv,  Label::txtInduktiv, "Reflexionslichttaster",       "Diffuse reflection sensor",   Panel::ButtonDatenblattEN},
    ComponentEntry{ComponentOperation::Kapazitiv, Label::txtInduktiv, "Kapazitiver Näherungssensor", "Capacitive proximity sensor", Panel::ButtonDatenblattEN}};
// The entries end after the English text, so datasheetButtonEN stays None. 53605, 53606 and 53607
// share this table, and a changed text shows in all three.
inline constexpr std::array kAnalogComponents{
    ComponentEntry{ComponentOperation::Laser,       Label::txtLaser,       "Laser-Abstandssensor",       "Laser distance sensor"},
    ComponentEntry{ComponentOperation::Induktiv,    Label::txtInduktiv,    "Induktiver Näherungssensor", "Inductive proximity sensor"},
    ComponentEntry{ComponentOperation::Ultraschall, Label::txtUltraschall, "Ultraschallsensor",          "Ultrasonic sensor"}};
// Uses the same operations and labels as kAnalogComponents, with other texts for Laser and
// Induktiv; the Ultraschall entry is the same in both. Shared by 53608, 53609 and 53610.
inline constexpr std::array kIoLinkComponents{
    ComponentEntry{ComponentOperation::Laser,       Label::txtLaser,       "Distanzsensor",           "Distance sensor"},
    ComponentEntry{ComponentOperation::Induktiv,    Label::txtInduktiv,    "Ind. Positionsmesssytem", "Inductive positioning system"},
    ComponentEntry{ComponentOperation::Ultraschall, Label::txtUltraschall, "Ultraschallsensor",       "Ultrasonic sensor"}};

//                                          name                   form         panels             labels             components         mirror logsLanguage logsPointer
inline constexpr ModulePageMember k53601{"LanguageChange53601", Form::Small, kSmallPanels,      kSmallLabels,      k53601Components};
// The flags are positional, so mirror has to be written out as false to reach logsLanguageAtStart.
inline constexpr ModulePageMember k53602{"LanguageChange53602", Form::Small, kSmallPanels53602, kSmallLabels53602, k53602Components,  false, true};
inline constexpr ModulePageMember k53603{"LanguageChange53603", Form::Small, kSmallPanels,      kSmallLabels53603, k53603Components,  true};
inline constexpr ModulePageMember k53604{"LanguageChange53604", Form::Small, kSmallPanels53604, kSmallLabels,      k53604Components};
// 53605, 53606 and 53607 differ in nothing but the name. They still become separate controller
// classes, because ModulePage is instantiated on the table object and not on its contents.
inline constexpr ModulePageMember k53605{"LanguageChange53605", Form::Large, kLargePanels,      kLargeLabels,      kAnalogComponents};
inline constexpr ModulePageMember k53606{"LanguageChange53606", Form::Large, kLargePanels,      kLargeLabels,      kAnalogComponents};
inline constexpr ModulePageMember k53607{"LanguageChange53607", Form::Large, kLargePanels,      kLargeLabels,      kAnalogComponents};
inline constexpr ModulePageMember k53608{"LanguageChange53608", Form::Large, kLargePanels,      kLargeLabels,      kIoLinkComponents};
inline constexpr ModulePageMember k53609{"LanguageChange53609", Form::Large, kLargePanels,      kLargeLabels,      kIoLinkComponents};
inline constexpr ModulePageMember k53610{"LanguageChange53610", Form::Large, kLargePanels,      kLargeLabels,      kIoLinkComponents, false, false, true};
// clang-format on

// A module page controller: its class name, fields and operations come from its member table.
template <const ModulePageMember& Member>
class ModulePage : public ModulePageController {
public:
    // The static name and the virtual typeName both come from the table, so the name known from
    // the type and the one reported by an instance can't drift apart.
    static constexpr std::string_view kName = Member.name;
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<ModulePage>& c) { describeMember(c, Member); }

    // Needs no arguments, since the table is already part of the type.
    ModulePage() : ModulePageController(Member) {}
};

using LanguageChange53601 = ModulePage<k53601>;
using LanguageChange53602 = ModulePage<k53602>;
using LanguageChange53603 = ModulePage<k53603>;
using LanguageChange53604 = ModulePage<k53604>;
using LanguageChange53605 = ModulePage<k53605>;
using LanguageChange53606 = ModulePage<k53606>;
using LanguageChange53607 = ModulePage<k53607>;
using LanguageChange53608 = ModulePage<k53608>;
using LanguageChange53609 = ModulePage<k53609>;
using LanguageChange53610 = ModulePage<k53610>;

}  // namespace app
