// Writes the eleven AR module pages (assets/scenes/Modul536xx*.json) and one scripted session per
// page (tests/tours/modules/page_*.tour) from the bilingual content in assets/content/modules/.
// Run from the repository root:
//   build/sk_make_module_pages
// The outputs are committed; running it again reproduces them byte for byte. The pages' layout is
// made here, their texts come from the content files.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/type_scale.h"

namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

const fs::path kContent = "assets/content/modules";
const fs::path kScenes = "assets/scenes";
const fs::path kTours = "tests/tours/modules";

// Reference pixels of the pages' canvas (portrait).
constexpr double kWidth = 1080;
constexpr double kHeight = 1920;

// The kit model's size in its own units (base plate 2 x 1.2, sensor holder top at 0.66) and the
// card's scale, which makes the base plate 0.18 m wide, the printed task card's width.
constexpr double kKitWidth = 2.0;
constexpr double kKitHeight = 0.66;
constexpr double kKitDepth = 1.2;
constexpr double kCardScale = 0.09;

namespace type = sk::ui::type;

struct ContentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

J readJson(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ContentError(file.string() + ": cannot be read");
    std::ostringstream buf;
    buf << in.rdbuf();
    try {
        return J::parse(buf.str(), nullptr, true, true);
    } catch (const J::parse_error& e) {
        throw ContentError(file.string() + ": not valid JSON: " + e.what());
    }
}

// The value at a key, or a clear error naming file and key.
const J& at(const J& j, const std::string& key, const std::string& where) {
    if (!j.is_object() || !j.contains(key)) throw ContentError(where + ": missing \"" + key + "\"");
    return j[key];
}
std::string str(const J& j, const std::string& key, const std::string& where) {
    const J& v = at(j, key, where);
    if (!v.is_string()) throw ContentError(where + ": \"" + key + "\" must be a string");
    return v.get<std::string>();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

size_t codepoints(const std::string& s) {
    return size_t(std::count_if(s.begin(), s.end(),
                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Whether a word must stay on the line of the word before it: a lone symbol ("%", "…", "·") or a
// short unit after a number ("30 V", "200 mm").
bool gluedToPrevious(const std::string& previous, const std::string& word) {
    const bool symbol = codepoints(word) == 1 && !std::isalnum(static_cast<unsigned char>(word[0]));
    const bool unit = !previous.empty() && std::isdigit(static_cast<unsigned char>(previous.back())) &&
                      codepoints(word) <= 3 && !std::isdigit(static_cast<unsigned char>(word[0]));
    return symbol || unit;
}

// A panel's texts: a title and paragraphs ("" for a blank line).
struct Section {
    std::string title;
    std::vector<std::string> body;
};

Section section(const J& j, const std::string& where, const std::string& article) {
    Section s;
    s.title = replaceAll(str(j, "title", where), "{article}", article);
    const J& body = at(j, "body", where);
    if (!body.is_array()) throw ContentError(where + ": \"body\" must be a list of paragraphs");
    for (const auto& p : body) {
        if (!p.is_string()) throw ContentError(where + ": every paragraph must be a string");
        s.body.push_back(replaceAll(p.get<std::string>(), "{article}", article));
    }
    return s;
}

// Paragraphs one a line; the window wraps them to the panel's width.
std::string glued(const std::string& paragraph);
std::string bodyText(const std::vector<std::string>& paragraphs) {
    std::string out;
    for (size_t i = 0; i < paragraphs.size(); ++i) out += (i ? "\n" : "") + glued(paragraphs[i]);
    return out;
}

struct Bilingual {
    std::string de, en;
};
Bilingual bilingual(const J& j, const std::string& where) {
    return {str(j, "de", where), str(j, "en", where)};
}

// Scene objects

J vec(std::initializer_list<double> v) {
    J a = J::array();
    for (double x : v) {
        if (x == double(static_cast<long long>(x)))
            a.push_back(static_cast<long long>(x));
        else
            a.push_back(x);
    }
    return a;
}

class Obj {
public:
    explicit Obj(std::string name) : name_(std::move(name)) {}
    Obj& tag(std::string t) { return tag_ = std::move(t), *this; }
    Obj& hidden() { return active_ = false, *this; }
    Obj& rect(J r) { return rect_ = std::move(r), *this; }
    Obj& transform(J t) { return transform_ = std::move(t), *this; }
    Obj& add(J component) { return components_.push_back(std::move(component)), *this; }
    Obj& child(Obj c) { return children_.push_back(std::move(c)), *this; }

    J json() const {
        J j;
        j["name"] = name_;
        if (!tag_.empty()) j["tag"] = tag_;
        if (!active_) j["active"] = false;
        if (!transform_.is_null()) j["transform"] = transform_;
        if (!rect_.is_null()) j["rect"] = rect_;
        if (!components_.empty()) j["components"] = components_;
        if (!children_.empty()) {
            J cs = J::array();
            for (const auto& c : children_) cs.push_back(c.json());
            j["children"] = cs;
        }
        return j;
    }

private:
    std::string name_, tag_;
    bool active_ = true;
    J transform_, rect_;
    J components_ = J::array();
    std::vector<Obj> children_;
};

J call(const std::string& target, const std::string& operation, std::optional<std::string> arg = {}) {
    J b;
    b["target"] = target;
    b["call"] = operation;
    if (arg) b["arg"] = *arg;
    return b;
}
J setActive(const std::string& target, bool on) {
    J b;
    b["target"] = target;
    b["call"] = "GameObject.SetActive";
    b["arg"] = on;
    return b;
}

J text(const std::string& s, int fontSize) {
    J c;
    c["type"] = "Text";
    c["text"] = s;
    c["fontSize"] = fontSize;
    return c;
}
J image(std::initializer_list<double> color) {
    J c;
    c["type"] = "Image";
    c["color"] = vec(color);
    return c;
}
J button(J onClick) {
    J c;
    c["type"] = "Button";
    if (!onClick.empty()) c["onClick"] = std::move(onClick);
    return c;
}

const std::initializer_list<double> kPanelColour = {0.97, 0.97, 0.95, 1.0};
const std::initializer_list<double> kHintColour = {1.0, 1.0, 1.0, 0.85};

// A rectangle from the parent's bottom-left corner, in page pixels.
J box(double x, double y, double w, double h) {
    J r;
    r["anchor"] = vec({0, 0});
    r["pivot"] = vec({0, 0});
    r["position"] = vec({x, y});
    r["size"] = vec({w, h});
    return r;
}
// Scrolled content: hangs from the top-left corner of its viewport.
J topBox(double w, double h) {
    J r;
    r["anchor"] = vec({0, 1});
    r["pivot"] = vec({0, 1});
    r["size"] = vec({w, h});
    return r;
}

J aligned(J textComponent, const char* alignment) {
    textComponent["alignment"] = alignment;
    return textComponent;
}

// A label that shows its German or English text once its object is first shown; German as authored.
J languageText(const std::string& path, const Bilingual& b) {
    J c;
    c["type"] = "LanguageText";
    c["label"] = path;
    c["german"] = b.de;
    c["english"] = b.en;
    return c;
}

Obj labelled(const std::string& name, J rect, J onClick, const std::string& caption, int fontSize) {
    return std::move(Obj(name)
                         .rect(std::move(rect))
                         .add(button(std::move(onClick)))
                         .child(Obj("Label").add(text(caption, fontSize))));
}
Obj labelled(const std::string& name, const std::string& path, J rect, J onClick, const Bilingual& caption,
             int fontSize) {
    Obj o = labelled(name, std::move(rect), std::move(onClick), caption.de, fontSize);
    return std::move(o.add(languageText(path + "/Label", caption)));
}

// How tall a text runs at `fontSize` in `width` page pixels, estimated on the generous side (the
// layout check measures the real thing with the window's font).
double textHeight(const std::string& s, int fontSize, double width) {
    const double perLine = std::max(1.0, std::floor(width / (fontSize * 0.5)));
    double lines = 0;
    std::istringstream in(s);
    std::string paragraph;
    while (std::getline(in, paragraph))
        lines += std::max(1.0, std::ceil(double(codepoints(paragraph)) / perLine));
    return lines * fontSize * 1.12 + fontSize * 0.5;
}

constexpr double kScrollbarWidth = 28;

// A text in a rectangle of w x h at (x, y); where it does not fit, a masked viewport whose content
// scrolls with a scroll bar at its right. The scroll bar is hidden while `scrollbarShown` is false.
void textArea(Obj& parent, const std::string& name, const std::string& s, int fontSize, double x, double y,
              double w, double h, bool scrollbarShown = true, std::optional<Bilingual> both = std::nullopt,
              const std::string& path = "") {
    const double needed = std::max(textHeight(s, fontSize, w - kScrollbarWidth - 16),
                                   both ? std::max(textHeight(both->de, fontSize, w - kScrollbarWidth - 16),
                                                   textHeight(both->en, fontSize, w - kScrollbarWidth - 16))
                                        : 0.0);
    if (needed <= h && !both) {
        parent.child(Obj(name).rect(box(x, y, w, h)).add(aligned(text(s, fontSize), "UpperLeft")));
        return;
    }
    if (needed <= h) {
        parent.child(Obj(name)
                         .rect(box(x, y, w, h))
                         .add(aligned(text(s, fontSize), "UpperLeft"))
                         .add(languageText(path + "/" + name, *both)));
        return;
    }
    const double cw = w - kScrollbarWidth - 16;
    Obj view(name);
    view.rect(box(x, y, cw, h)).add(J{{"type", "RectMask2D"}});
    Obj content("Inhalt");
    content.rect(topBox(cw, needed)).add(aligned(text(s, fontSize), "UpperLeft"));
    if (both) content.add(languageText(path + "/" + name + "/Inhalt", *both));
    view.child(std::move(content));
    parent.child(std::move(view));
    J bar;
    bar["type"] = "Scrollbar";
    bar["content"] = path + "/" + name + "/Inhalt";
    Obj b("Scrollbar");
    if (!scrollbarShown) b.hidden();
    parent.child(std::move(b.rect(box(x + w - kScrollbarWidth, y, kScrollbarWidth, h)).add(bar)));
}

// Words that stay on one line: a lone symbol or a short unit after a number ("30 V") is joined to
// the word before it by a no-break space.
std::string glued(const std::string& paragraph) {
    std::istringstream in(paragraph);
    std::string word, previous, out;
    while (in >> word) {
        if (!out.empty()) out += gluedToPrevious(previous, word) ? "\u00A0" : " ";
        out += word;
        previous = word;
    }
    return out;
}

// One module page

struct Sensor {
    std::string key;  // object names: Zeile…, Knopf…, Datenblatt…
    std::string operation, label;
    Bilingual name;
    std::string datasheet;
    std::string buttonEN;  // small form: the English datasheet button's field
};

// What drives the kit model of a page: a step controller stepped by a button, or AnimSliderSync
// with its two sliders.
const std::set<std::string> kStepControllers = {"ButtonCount53601", "ButtonCount53602", "ButtonCount53603",
                                                "ButtonCount53605"};
const std::string kSliderSync = "AnimSliderSync";

struct Page {
    std::string file, scene, article, controller, form, menu, cable;
    std::string modelController;  // one of kStepControllers, or kSliderSync
    Bilingual title;
    bool scrollbar = false;
    Section lernfolioDE, lernfolioEN, aufgabeDE, aufgabeEN, aufbauDE, aufbauEN, beispielDE, beispielEN;
    std::optional<Section> beispielDE2, beispielEN2;  // a two-part application example
    std::vector<Sensor> sensors;
    std::optional<std::string> mirrorDatasheet;
    std::map<std::string, std::string> buttonCaptionsEN;  // small form: English datasheet button → caption
    bool small() const { return form == "small"; }
    bool stepped() const { return modelController != kSliderSync; }
    // The small form's English datasheet buttons, in the order the sensors name them.
    std::vector<std::string> buttonsEN() const {
        std::vector<std::string> out;
        for (const auto& s : sensors)
            if (std::find(out.begin(), out.end(), s.buttonEN) == out.end()) out.push_back(s.buttonEN);
        return out;
    }
};

Page readPage(const fs::path& file) {
    const J j = readJson(file);
    const std::string w = file.string();
    Page p;
    p.file = file.filename().string();
    p.scene = str(j, "scene", w);
    p.article = str(j, "article", w);
    p.controller = str(j, "controller", w);
    p.modelController = str(j, "modelController", w);
    if (p.modelController != kSliderSync && !kStepControllers.count(p.modelController))
        throw ContentError(w +
                           ": \"modelController\" is AnimSliderSync or one of ButtonCount53601, "
                           "ButtonCount53602, ButtonCount53603, ButtonCount53605");
    p.form = str(j, "form", w);
    if (p.form != "small" && p.form != "large") throw ContentError(w + ": \"form\" is small or large");
    p.menu = str(j, "menu", w);
    p.cable = str(j, "cable", w);
    p.title = bilingual(at(j, "title", w), w + ": title");
    p.scrollbar = j.value("scrollbar", false);
    auto pair = [&](const char* key, Section& de, Section& en) {
        const J& s = at(j, key, w);
        de = section(at(s, "de", w + ": " + key), w + ": " + key + ".de", p.article);
        en = section(at(s, "en", w + ": " + key), w + ": " + key + ".en", p.article);
    };
    pair("lernfolio", p.lernfolioDE, p.lernfolioEN);
    pair("aufgabe", p.aufgabeDE, p.aufgabeEN);
    pair("aufbauanleitung", p.aufbauDE, p.aufbauEN);
    pair("anwendungsbeispiel", p.beispielDE, p.beispielEN);
    const J& ex = at(j, "anwendungsbeispiel", w);
    if (ex.contains("de2") != ex.contains("en2"))
        throw ContentError(w + ": anwendungsbeispiel needs both de2 and en2");
    if (ex.contains("en2")) {
        p.beispielDE2 = section(ex["de2"], w + ": anwendungsbeispiel.de2", p.article);
        p.beispielEN2 = section(ex["en2"], w + ": anwendungsbeispiel.en2", p.article);
    }
    for (const auto& s : at(j, "sensors", w)) {
        const std::string sw = w + ": sensor";
        Sensor x{str(s, "key", sw), str(s, "operation", sw), str(s, "label", sw),
                 bilingual(s, sw),  str(s, "datasheet", sw), s.value("buttonEN", std::string())};
        if (!p.small() && x.key != "Laser" && x.key != "Induktiv" && x.key != "Ultraschall")
            throw ContentError(sw + " " + x.key +
                               ": the large form's keys are Laser, Induktiv and Ultraschall");
        if (p.small() && x.buttonEN.empty())
            throw ContentError(sw + " " + x.key + ": the small form needs \"buttonEN\"");
        p.sensors.push_back(std::move(x));
    }
    if (j.contains("mirror")) p.mirrorDatasheet = str(j["mirror"], "datasheet", w + ": mirror");
    if (j.contains("buttonCaptionsEN"))
        for (const auto& [k, v] : j["buttonCaptionsEN"].items()) p.buttonCaptionsEN[k] = v.get<std::string>();
    return p;
}

struct Common {
    J captions;  // label → {authored, de, en}
    J datasheetCaption, holder, mirror, scanHint, ui;
    J scanLogo, process, cables;
};

// Text rows of a datasheet: "Typ: …" lines, wrapped.
std::vector<std::string> sheetRows(const J& sheet, const std::string& where) {
    std::vector<std::string> out;
    for (const auto& row : at(sheet, "rows", where)) {
        if (!row.is_array() || row.size() != 2) throw ContentError(where + ": a row is [name, value]");
        out.push_back(row[0].get<std::string>() + ": " + row[1].get<std::string>());
    }
    return out;
}

Section sheetSection(const J& sensors, const std::string& id, const char* lang) {
    const std::string where = "sensors.json: " + id;
    const J& sheet = at(at(sensors, id, "sensors.json"), lang, where);
    return {str(sheet, "title", where), sheetRows(sheet, where)};
}

// Several datasheets in one panel (one English button for two sensors).
Section combinedSheets(const J& sensors, const std::vector<std::string>& ids, const char* lang,
                       const std::string& title) {
    if (ids.size() == 1) return sheetSection(sensors, ids[0], lang);
    Section s{title, {}};
    for (const auto& id : ids) {
        Section one = sheetSection(sensors, id, lang);
        if (!s.body.empty()) s.body.push_back("");
        s.body.push_back(one.title);
        for (auto& r : one.body) s.body.push_back("  " + r);
    }
    return s;
}

std::string ui(const Common& c, const std::string& key) { return str(c.ui, key, "common.json: ui"); }

// Datasheet captions ("txtButton…") share one text; the other captions have their own.
std::string captionText(const Common& c, const std::string& label, const char* which) {
    if (label.rfind("txtButton", 0) == 0)
        return str(c.datasheetCaption, which, "common.json: datasheetCaption");
    return str(at(c.captions, label, "common.json: captions"), which, "common.json: captions." + label);
}
std::string authored(const Common& c, const std::string& label) { return captionText(c, label, "authored"); }

std::string suffixOf(const std::string& label) { return label.substr(3); }  // "txtInduktiv" → "Induktiv"

// Bands of the page, bottom to top, in page pixels: the toggles (two rows), the AR buttons, the
// sliders, the panels, the datasheet buttons, the two extra panels' buttons and the title bar.
constexpr double kMenuHeight = 250;
constexpr double kArRowY = 262, kArRowHeight = 90;
constexpr double kSliderY = 362, kSliderHeight = 135;
constexpr double kPanelX = 40, kPanelY = 507, kPanelW = 1000, kPanelH = 960;
constexpr double kSheetButtonsY = 1477, kButtonRowHeight = 100;
constexpr double kExtrasY = 1587;
constexpr double kTitleBarY = 1700, kTitleBarHeight = 212;

// Inside a panel: the title at the top left, the close button in the top-right corner, the body below.
constexpr double kInset = 30;
constexpr double kCloseSide = 90;
constexpr double kTitleHeight = 120;

J panelRect() { return box(kPanelX, kPanelY, kPanelW, kPanelH); }

class PageBuilder {
public:
    PageBuilder(const Page& p, const Common& c, const J& sensors) : p_(p), c_(c), sensors_(sensors) {}

    J scene() {
        J objects = J::array();
        objects.push_back(Obj("AR Session").add(J{{"type", "ARSession"}}).json());
        objects.push_back(controller().json());
        objects.push_back(cameras("AR Camera", "MainCamera", {0, 0.6, -0.7}, std::nullopt).json());
        objects.push_back(
            cameras("Hintergrund Kamera", "", {0, 1.5, -1.5}, "textures/modules/hintergrund.json").json());
        objects.push_back(tracker().json());
        objects.push_back(canvas().json());
        objects.push_back(arCanvas().json());
        J scene;
        scene["objects"] = objects;
        return scene;
    }

private:
    const Page& p_;
    const Common& c_;
    const J& sensors_;

    static constexpr const char* kC = "/Controller";
    static constexpr const char* kK = "/Canvas/KomponentenDE";
    static constexpr const char* kMenu = "/Canvas/Menue";

    J lc(const std::string& op) const { return call(kC, p_.controller + "." + op); }
    Bilingual uiPair(const std::string& key) const {
        return bilingual(at(c_.ui, key, "common.json: ui"), "common.json: ui." + key);
    }

    // Sensors that share a label share one row of the components panel.
    std::vector<std::vector<const Sensor*>> rows() const {
        std::vector<std::vector<const Sensor*>> out;
        for (const auto& s : p_.sensors) {
            auto it = std::find_if(out.begin(), out.end(),
                                   [&](const auto& r) { return r.front()->label == s.label; });
            if (it == out.end())
                out.push_back({&s});
            else
                it->push_back(&s);
        }
        return out;
    }

    // Every datasheet panel of the page, by path; they lie over the components list.
    std::vector<std::string> datasheets() const {
        std::vector<std::string> out;
        const std::string k = kK;
        if (p_.small()) {
            for (const auto& s : p_.sensors) out.push_back(k + "/Datenblatt" + s.key);
            for (const auto& b : p_.buttonsEN())
                out.push_back(k + "/" + b.substr(std::string("Button").size()));
        } else {
            for (const auto& s : p_.sensors) {
                out.push_back(k + "/Datenblatt" + s.key);
                out.push_back(k + "/Datenblatt" + s.key + "EN");
            }
        }
        if (p_.mirrorDatasheet) out.push_back(k + "/DatenblattReflektor");
        return out;
    }
    // Before a datasheet opens: the others and the cable panels go, so one sheet shows at a time.
    void clearSheets(J& list) const {
        for (const auto& d : datasheets()) list.push_back(setActive(d, false));
        list.push_back(setActive(std::string(kK) + "/Kabel", false));
        list.push_back(setActive(std::string(kK) + "/KabelEN", false));
    }
    // What a toggle closes besides the controller's panels: the two extra panels.
    void clearExtras(J& list) const {
        list.push_back(setActive("/Canvas/Ablaufbeschreibung", false));
        list.push_back(setActive("/Canvas/Aufbauanleitung", false));
    }
    J closeAll() const { return J::array({lc("DeselectAll"), call(kMenu, "ToggleGroup.SetAllTogglesOff")}); }

    Obj controller() const {
        J lcj;
        lcj["type"] = p_.controller;
        auto ref = [&](const std::string& field, const std::string& path) { lcj[field] = path; };
        const std::string k = kK;
        ref("ScanLogoDE", "/CanvasAR/ScanLogoDE");
        ref("ScanLogoEN", "/CanvasAR/ScanLogoEN");
        if (p_.small()) ref("ButtonBack", "/Canvas/ButtonBack");
        ref("LernFolioDE", "/Canvas/LernFolioDE");
        ref("LernFolioEN", "/Canvas/LernFolioEN");
        ref("AufgabeDE", "/Canvas/AufgabeDE");
        ref("AufgabeEN", "/Canvas/AufgabeEN");
        ref("KomponentenDE", k);
        ref("Kabel", k + "/Kabel");
        ref("KabelEN", k + "/KabelEN");
        if (p_.scrollbar) ref("Scrollbar", k + "/KabelEN/Scrollbar");
        if (p_.small()) {
            for (const auto& b : p_.buttonsEN()) ref(b, "/Canvas/" + b);
            ref("ButtonsInduktiv", "/Canvas/ButtonsInduktiv");
        }
        ref("Anwendungsbeispiel", "/Canvas/Anwendungsbeispiel");
        ref("AnwendungsbeispielEN", "/Canvas/Anwendungsbeispiel/AnwendungsbeispielEN");
        if (p_.beispielEN2)
            ref("Anwendungsbeispiel2EN",
                "/Canvas/Anwendungsbeispiel/AnwendungsbeispielEN/Anwendungsbeispiel2EN");
        if (!p_.small()) {
            for (const auto& s : p_.sensors) {
                ref("Datenblatt" + s.key, k + "/Datenblatt" + s.key);
                ref("Datenblatt" + s.key + "EN", k + "/Datenblatt" + s.key + "EN");
            }
        }
        // Labels
        ref("txtHalter", k + "/ZeileHalter/Name");
        ref("txtZurück", "/Canvas/ButtonBack/Label");
        for (const auto& row : rows())
            ref(row.front()->label, k + "/Zeile" + suffixOf(row.front()->label) + "/Name");
        if (p_.mirrorDatasheet) {
            ref("txtSpiegel", k + "/ZeileSpiegel/Name");
            ref("txtButtonSpiegelDatenblatt", k + "/ZeileSpiegel/KnopfDatenblatt/Label");
        }
        if (!p_.small())
            for (const auto& s : p_.sensors)
                ref("txtButtonDatenblatt" + s.key,
                    k + "/Zeile" + suffixOf(s.label) + "/KnopfDatenblatt/Label");
        ref("txtLF", "/Canvas/Menue/ToggleLernfolio/Label");
        ref("txtAufgabe", "/Canvas/Menue/ToggleAufgabe/Label");
        ref("txtAblaufbeschreibung", "/Canvas/ButtonAblaufbeschreibung/Label");
        ref("txtKomponenten", "/Canvas/Menue/ToggleKomponenten/Label");
        ref("txtAufbauanleitung", "/Canvas/ButtonAufbauanleitung/Label");
        ref("txtAnwendungsbeispiel", "/Canvas/Menue/ToggleAnwendungsbeispiel/Label");

        J freeze;
        freeze["type"] = "FreezeAR";
        freeze["_arSession"] = "/AR Session";
        freeze["myTransform"] = "/AR Session Origin";
        J switcher;
        switcher["type"] = "ArHintergrundTest";
        switcher["cam1"] = "/AR Camera";
        switcher["cam2"] = "/Hintergrund Kamera";
        return std::move(
            Obj("Controller").add(lcj).add(freeze).add(J{{"type", "UserInterfaceButtons"}}).add(switcher));
    }

    // The AR camera draws to the screen; the background camera into a picture until they are switched.
    static Obj cameras(const std::string& name, const std::string& tag,
                       std::initializer_list<double> position, std::optional<std::string> target) {
        J cam;
        cam["type"] = "Camera";
        if (target) cam["targetTexture"] = *target;
        J t;
        t["position"] = vec(position);
        t["rotation"] = vec({40, 0, 0});
        Obj o(name);
        if (!tag.empty()) o.tag(tag);
        return std::move(o.transform(t).add(cam));
    }

    Obj tracker() const {
        J manager;
        manager["type"] = "ARTrackedImageManager";
        manager["referenceLibrary"] = J::array({p_.article});
        // Seen through a camera, the card carries its content.
        manager["trackedContent"] = "/AR Session Origin/Karte";
        manager["arCamera"] = "/AR Camera";
        J info;
        info["type"] = "TrackedImageInfoManager";
        const char* toggles[] = {"ToggleLernfolio", "ToggleAufgabe", "ToggleKomponenten",
                                 "ToggleAnwendungsbeispiel", "ToggleScan"};
        for (int i = 0; i < 5; ++i)
            info["button" + std::to_string(i + 1)] = std::string("/Canvas/Menue/") + toggles[i];
        info["buttonBack"] = "/Canvas/ButtonBack";
        info["imageDE"] = "/Canvas/ScanHinweisDE";
        info["imageEN"] = "/Canvas/ScanHinweisEN";
        info["Slider1"] = "/Canvas/Slider1";
        // With AnimSliderSync the animation slider goes back to 0.2 when the card is lost, so the
        // model starts its loop over from there; the speed slider keeps the learner's pace.
        info["slider"] = p_.stepped() ? "/Canvas/Slider1" : "/Canvas/Slider1/Position";
        // The AR canvas holds the scan panel, so that "card recognised" goes when the card does.
        info["canvas"] = "/CanvasAR";

        // The kit model stands on the card. "Karte" turns the model's units into the card's metres, so
        // that the model itself has scale 1 and each press of a scale button changes it by 3 %.
        J gltf;
        gltf["type"] = "GltfModel";
        gltf["model"] = "models/kit_module.gltf";
        gltf["drawn"] = false;  // the tracking controller draws it once the card is tracked
        J collider;
        collider["type"] = "BoxCollider";
        collider["enabled"] = false;
        collider["center"] = vec({0, kKitHeight / 2, 0});
        collider["size"] = vec({kKitWidth, kKitHeight, kKitDepth});
        Obj model("Modell");
        model.tag("Model").add(gltf).add(J{{"type", "Animator"}}).add(collider).add(modelController());
        J card;
        card["scale"] = vec({kCardScale, kCardScale, kCardScale});
        return std::move(Obj("AR Session Origin")
                             .add(manager)
                             .add(info)
                             .child(std::move(Obj("Karte").transform(card).child(std::move(model)))));
    }

    // The step controller, stepped by the AR canvas's step button, or AnimSliderSync with the sliders
    // beneath /Canvas/Slider1 (already where InitSliders puts them) and the debug text.
    J modelController() const {
        J c;
        c["type"] = p_.modelController;
        if (p_.stepped()) {
            c["myButton"] = "/CanvasAR/Schritt";
        } else {
            c["txtDebug"] = "/CanvasAR/DebugLog/Text";
            c["mySliderAnimation"] = "/Canvas/Slider1/Position";
            c["mySliderSpeed"] = "/Canvas/Slider1/Tempo";
        }
        return c;
    }

    Obj hint(const std::string& name, const std::string& s, bool shown) const {
        Obj o(name);
        if (!shown) o.hidden();
        return std::move(o.rect(box(90, 830, 900, 260))
                             .add(image(kHintColour))
                             .child(Obj("Text").add(text(s, type::kHeading))));
    }

    Section fromCommon(const J& j, const char* lang, const std::string& where) const {
        return section(at(j, lang, where), where + "." + lang, p_.article);
    }

    // A content panel at `path`: background, title, close button and the body in the space below.
    Obj panel(const std::string& path, const Section& s, J close, J rect = panelRect(),
              std::optional<Section> other = std::nullopt) const {
        const std::string name = path.substr(path.rfind('/') + 1);
        Obj p(name);
        p.hidden().add(image(kPanelColour)).rect(std::move(rect));
        const double titleH =
            addTitle(p, path, s.title, other ? std::optional<std::string>(other->title) : std::nullopt);
        p.child(labelled("Schliessen",
                         box(kPanelW - kCloseSide - 15, kPanelH - kCloseSide - 15, kCloseSide, kCloseSide),
                         std::move(close), ui(c_, "close"), type::kHeading));
        const double top = kPanelH - kInset - titleH - 15;
        std::optional<Bilingual> both;
        if (other) both = Bilingual{bodyText(s.body), bodyText(other->body)};
        textArea(p, "Text", bodyText(s.body), type::kBody, kInset, kInset, kPanelW - 2 * kInset, top - kInset,
                 true, both, path);
        return p;
    }
    // The title keeps clear of the close button; a long one takes a third line. Returns its height.
    double addTitle(Obj& p, const std::string& path, const std::string& de,
                    std::optional<std::string> en) const {
        constexpr double w = kPanelW - 2 * kInset - kCloseSide - 20;
        double h = kTitleHeight;
        for (const std::string& s : {de, en.value_or("")})
            if (textHeight(s, type::kHeading, w) > kTitleHeight) h = kTitleHeight + type::kHeading * 1.12;
        Obj t("Titel");
        t.rect(box(kInset, kPanelH - kInset - h, w, h)).add(aligned(text(de, type::kHeading), "MiddleLeft"));
        if (en) t.add(languageText(path + "/Titel", {de, *en}));
        p.child(std::move(t));
        return h;
    }

    Obj components() const {
        const std::string k = kK;
        Obj panelObj("KomponentenDE");
        panelObj.hidden().rect(panelRect()).add(image(kPanelColour));
        const Bilingual title = uiPair("components");
        addTitle(panelObj, k, title.de, title.en);
        panelObj.child(labelled(
            "Schliessen", box(kPanelW - kCloseSide - 15, kPanelH - kCloseSide - 15, kCloseSide, kCloseSide),
            closeAll(), ui(c_, "close"), type::kHeading));
        int number = 1;
        double y = kPanelH - kInset - kTitleHeight - 15;
        constexpr double kRow = 96, kGap = 8, kRowW = kPanelW - 2 * kInset;
        auto row = [&](const std::string& name) {
            Obj r(name);
            y -= kRow;
            r.rect(box(kInset, y, kRowW, kRow));
            y -= kGap;
            return r;
        };
        auto numbered = [&](const std::string& name, J onClick, double x) {
            return labelled(name, box(x, 0, kRow, kRow), std::move(onClick), std::to_string(number++),
                            type::kLabel);
        };
        auto name = [](double x, double w, J t) {
            return std::move(Obj("Name").rect(box(x, 0, w, kRow)).add(aligned(std::move(t), "MiddleLeft")));
        };
        constexpr double kSheetW = 300;
        {
            Obj r = row("ZeileHalter");
            r.child(numbered("Knopf", J::array({lc("SelectLanguageKomponentenHalter")}), 0));
            // Until a number is pressed the names are empty: the first row says what to do.
            r.child(name(kRow + 20, kRowW - kRow - 20, text("", type::kBody))
                        .add(languageText(k + "/ZeileHalter/Name", uiPair("componentsHint"))));
            panelObj.child(std::move(r));
        }
        for (const auto& group : rows()) {
            const std::string label = group.front()->label;
            Obj r = row("Zeile" + suffixOf(label));
            double x = 0;
            for (const Sensor* s : group) {
                r.child(numbered("Knopf" + s->key, J::array({lc(s->operation)}), x));
                x += kRow + 10;
            }
            const double right = p_.small() ? kRowW : kRowW - kSheetW - 10;
            r.child(name(x + 10, right - x - 10, text("", type::kBody)));
            if (!p_.small()) {
                const Sensor& s = *group.front();
                J open = J::array();
                clearSheets(open);
                open.push_back(lc("SelectLanguageDatenblatt" + s.key));
                r.child(labelled("KnopfDatenblatt", box(kRowW - kSheetW, 0, kSheetW, kRow), open,
                                 str(c_.datasheetCaption, "authored", "common.json"), type::kLabel));
            }
            panelObj.child(std::move(r));
        }
        if (p_.mirrorDatasheet) {
            Obj r = row("ZeileSpiegel");
            r.child(numbered("Knopf", J::array({lc("SelectLanguageKomponentenSpiegel")}), 0));
            r.child(name(kRow + 20, kRowW - kRow - kSheetW - 30, text("", type::kBody)));
            J open = J::array();
            clearSheets(open);
            open.push_back(setActive(k + "/DatenblattReflektor", true));
            // The page start labels only the large pages' datasheet buttons; this one follows the
            // language as soon as the panel is shown, not only after the reflector is chosen.
            Obj sheet = labelled("KnopfDatenblatt", box(kRowW - kSheetW, 0, kSheetW, kRow), open,
                                 str(c_.datasheetCaption, "authored", "common.json"), type::kLabel);
            sheet.add(languageText(k + "/ZeileSpiegel/KnopfDatenblatt/Label",
                                   bilingual(c_.datasheetCaption, "common.json: datasheetCaption")));
            r.child(std::move(sheet));
            panelObj.child(std::move(r));
        }
        {
            Obj r = row("ZeileKabel");
            r.child(numbered("Knopf", J::array({lc("SelectLanguageKomponentenKabel")}), 0));
            const Bilingual cables = uiPair("cables");
            r.child(name(kRow + 20, kRowW - kRow - 20, text(cables.de, type::kBody))
                        .add(languageText(k + "/ZeileKabel/Name", cables)));
            panelObj.child(std::move(r));
        }
        // The cable panels fill the space below the rows; their pin lists scroll.
        const J& cable = at(c_.cables, p_.cable, "common.json: cables");
        const double cableH = y - 10;
        auto cablePanel = [&](const std::string& name, const char* lang, bool scrollbarShown) {
            Section s = section(at(cable, lang, "common.json: cables." + p_.cable), "common.json: cables",
                                p_.article);
            Obj o(name);
            o.hidden().rect(box(kInset, 10, kRowW, cableH)).add(image({1, 1, 1, 1}));
            o.child(Obj("Titel")
                        .rect(box(20, cableH - 60, kRowW - 40, 50))
                        .add(aligned(text(s.title, type::kBody), "MiddleLeft")));
            textArea(o, "Text", bodyText(s.body), type::kCaption, 20, 10, kRowW - 40, cableH - 80,
                     scrollbarShown, std::nullopt, k + "/" + name);
            return o;
        };
        panelObj.child(cablePanel("Kabel", "de", true));
        // On 53601–53603 the page's controller shows the English scroll bar with the English panel.
        panelObj.child(cablePanel("KabelEN", "en", !p_.scrollbar));

        // Datasheets lie over the list and close back to it.
        auto sheet = [&](const std::string& name, const Section& s) {
            const std::string path = k + "/" + name;
            return panel(path, s, J::array({setActive(path, false)}), box(0, 0, kPanelW, kPanelH));
        };
        if (p_.small()) {
            for (const auto& s : p_.sensors)
                panelObj.child(sheet("Datenblatt" + s.key, sheetSection(sensors_, s.datasheet, "de")));
            for (const auto& b : p_.buttonsEN()) {
                std::vector<std::string> ids;
                for (const auto& s : p_.sensors)
                    if (s.buttonEN == b) ids.push_back(s.datasheet);
                panelObj.child(sheet(b.substr(std::string("Button").size()),
                                     combinedSheets(sensors_, ids, "en", ui(c_, "datasheetsEN"))));
            }
        } else {
            for (const auto& s : p_.sensors) {
                panelObj.child(sheet("Datenblatt" + s.key, sheetSection(sensors_, s.datasheet, "de")));
                panelObj.child(sheet("Datenblatt" + s.key + "EN", sheetSection(sensors_, s.datasheet, "en")));
            }
        }
        if (p_.mirrorDatasheet) {
            const Section de = sheetSection(sensors_, *p_.mirrorDatasheet, "de");
            const Section en = sheetSection(sensors_, *p_.mirrorDatasheet, "en");
            const std::string path = k + "/DatenblattReflektor";
            panelObj.child(
                panel(path, de, J::array({setActive(path, false)}), box(0, 0, kPanelW, kPanelH), en));
        }
        return panelObj;
    }

    Obj example() const {
        // The German panel; the English one covers it whole, title included.
        const std::string path = "/Canvas/Anwendungsbeispiel";
        if (!p_.beispielEN2) {
            Obj de = panel(path, p_.beispielDE, closeAll());
            de.child(panel(path + "/AnwendungsbeispielEN", p_.beispielEN, closeAll(),
                           box(0, 0, kPanelW, kPanelH)));
            return de;
        }
        // Two parts, one above the other; the second English part lies in the English panel's lower half.
        const double titleH =
            std::max(textHeight(p_.beispielDE.title, type::kHeading, kPanelW - 2 * kInset - kCloseSide - 20),
                     textHeight(p_.beispielEN.title, type::kHeading,
                                kPanelW - 2 * kInset - kCloseSide - 20)) > kTitleHeight
                ? kTitleHeight + type::kHeading * 1.12
                : kTitleHeight;
        const double top = kPanelH - kInset - titleH - 15, half = (top - kInset) / 2;
        // The first part's title is the panel's.
        auto part = [&](Obj& parent, const std::string& name, const std::string& parentPath, const Section& s,
                        double y, bool titled) {
            Obj o(name);
            o.rect(box(kInset, y, kPanelW - 2 * kInset, half - 10));
            if (titled)
                o.child(Obj("Titel")
                            .rect(box(0, half - 10 - 70, kPanelW - 2 * kInset, 70))
                            .add(aligned(text(s.title, type::kBody), "MiddleLeft")));
            textArea(o, "Text", bodyText(s.body), type::kBody, 0, 0, kPanelW - 2 * kInset,
                     half - (titled ? 90 : 10), true, std::nullopt, parentPath + "/" + name);
            parent.child(std::move(o));
        };
        Obj de("Anwendungsbeispiel");
        de.hidden().add(image(kPanelColour)).rect(panelRect());
        addTitle(de, path, p_.beispielDE.title, std::nullopt);
        de.child(labelled("Schliessen",
                          box(kPanelW - kCloseSide - 15, kPanelH - kCloseSide - 15, kCloseSide, kCloseSide),
                          closeAll(), ui(c_, "close"), type::kHeading));
        part(de, "Teil1", path, p_.beispielDE, kInset + half, false);
        part(de, "Teil2", path, *p_.beispielDE2, kInset, true);
        const std::string enPath = path + "/AnwendungsbeispielEN";
        Obj en("AnwendungsbeispielEN");
        en.hidden().add(image(kPanelColour)).rect(box(0, 0, kPanelW, kPanelH));
        addTitle(en, enPath, p_.beispielEN.title, std::nullopt);
        en.child(labelled("Schliessen",
                          box(kPanelW - kCloseSide - 15, kPanelH - kCloseSide - 15, kCloseSide, kCloseSide),
                          closeAll(), ui(c_, "close"), type::kHeading));
        part(en, "Teil1", enPath, p_.beispielEN, kInset + half, false);
        Obj en2("Anwendungsbeispiel2EN");
        en2.hidden().add(image(kPanelColour)).rect(box(0, 0, kPanelW, kInset + half));
        part(en2, "Teil2", enPath + "/Anwendungsbeispiel2EN", *p_.beispielEN2, kInset, true);
        en.child(std::move(en2));
        de.child(std::move(en));
        return de;
    }

    Obj canvas() const {
        Obj cv("Canvas");
        J canvasC;
        canvasC["type"] = "Canvas";
        canvasC["referenceResolution"] = vec({kWidth, kHeight});
        cv.add(canvasC);

        const std::string toMenu = "UserInterfaceButtons.ChangeToNonARScene";
        // The title lies over the camera picture, so it has a plate of its own. A title that would
        // take three lines in either language is set a size smaller, so it stays inside its plate.
        const double titleW = 800;
        const int titleSize = std::max(textHeight(p_.title.de, type::kTitle, titleW),
                                       textHeight(p_.title.en, type::kTitle, titleW)) > kTitleBarHeight
                                  ? type::kHeading
                                  : type::kTitle;
        cv.child(Obj("Titel")
                     .rect(box(230, kTitleBarY, 840, kTitleBarHeight))
                     .add(image(kPanelColour))
                     .child(Obj("Text")
                                .rect(box(20, 0, titleW, kTitleBarHeight))
                                .add(aligned(text(p_.title.de, titleSize), "MiddleLeft"))
                                .add(languageText("/Canvas/Titel/Text", p_.title))));
        const J backRect = box(10, kTitleBarY + 45, 200, 125);
        cv.child(labelled("ButtonBack", backRect, J::array({call(kC, toMenu, p_.menu)}),
                          authored(c_, "txtZurück"), type::kLabel));

        auto openExtra = [&](const std::string& show, const std::string& hide) {
            return J::array({call(kMenu, "ToggleGroup.SetAllTogglesOff"), lc("DeselectAll"),
                             setActive("/Canvas/" + hide, false), setActive("/Canvas/" + show, true)});
        };
        cv.child(labelled("ButtonAblaufbeschreibung", box(10, kExtrasY, 525, kButtonRowHeight),
                          openExtra("Ablaufbeschreibung", "Aufbauanleitung"),
                          authored(c_, "txtAblaufbeschreibung"), type::kLabel));
        cv.child(labelled("ButtonAufbauanleitung", box(545, kExtrasY, 525, kButtonRowHeight),
                          openExtra("Aufbauanleitung", "Ablaufbeschreibung"),
                          authored(c_, "txtAufbauanleitung"), type::kLabel));

        // A datasheet button above the panels opens the components with that sheet over them.
        auto openSheet = [&](const std::string& sheet) {
            J list = J::array();
            J on = call("/Canvas/Menue/ToggleKomponenten", "Toggle.SetIsOn");
            on["arg"] = true;
            list.push_back(on);
            clearSheets(list);
            list.push_back(setActive(std::string(kK) + "/" + sheet, true));
            return list;
        };
        auto rowRect = [](size_t i, size_t n) {
            const double w = (kWidth - 20 - 10 * double(n - 1)) / double(n);
            return box(10 + double(i) * (w + 10), kSheetButtonsY, w, kButtonRowHeight);
        };
        if (p_.small()) {
            // In German a sensor brings these instead of the back button and the English datasheet button.
            Obj group("ButtonsInduktiv");
            group.hidden();
            group.child(labelled("Zurueck", backRect, J::array({call(kC, toMenu, p_.menu)}),
                                 str(at(c_.captions, "txtZurück", "common.json"), "de", "common.json"),
                                 type::kLabel));
            for (size_t i = 0; i < p_.sensors.size(); ++i) {
                const Sensor& s = p_.sensors[i];
                const std::string caption =
                    p_.sensors.size() == 1 ? ui(c_, "datasheetDE") : ui(c_, "datasheetDE") + " " + s.name.de;
                group.child(labelled("Datenblatt" + s.key, rowRect(i, p_.sensors.size()),
                                     openSheet("Datenblatt" + s.key), caption, type::kLabel));
            }
            cv.child(std::move(group));
            const auto buttons = p_.buttonsEN();
            for (size_t i = 0; i < buttons.size(); ++i) {
                const std::string& b = buttons[i];
                const auto caption =
                    p_.buttonCaptionsEN.count(b) ? p_.buttonCaptionsEN.at(b) : ui(c_, "datasheetEN");
                Obj o = labelled(b, rowRect(i, buttons.size()),
                                 openSheet(b.substr(std::string("Button").size())), caption, type::kLabel);
                o.hidden();
                cv.child(std::move(o));
            }
        }

        const auto scanHint = bilingual(c_.scanHint, "common.json: scanHint");
        cv.child(hint("ScanHinweisDE", replaceAll(scanHint.de, "{article}", p_.article), true));
        cv.child(hint("ScanHinweisEN", replaceAll(scanHint.en, "{article}", p_.article), false));

        cv.child(panel("/Canvas/LernFolioDE", p_.lernfolioDE, closeAll()));
        cv.child(panel("/Canvas/LernFolioEN", p_.lernfolioEN, closeAll()));
        cv.child(panel("/Canvas/AufgabeDE", p_.aufgabeDE, closeAll()));
        cv.child(panel("/Canvas/AufgabeEN", p_.aufgabeEN, closeAll()));
        cv.child(components());
        cv.child(example());
        // No operation picks a language for these two: their texts follow the setting themselves.
        for (const auto& [name, de, en] :
             {std::tuple{std::string("Ablaufbeschreibung"),
                         fromCommon(c_.process, "de", "common.json: processDescription"),
                         fromCommon(c_.process, "en", "common.json: processDescription")},
              std::tuple{std::string("Aufbauanleitung"), p_.aufbauDE, p_.aufbauEN}}) {
            const std::string path = "/Canvas/" + name;
            cv.child(panel(path, de, J::array({lc("DeselectAll"), setActive(path, false)}), panelRect(), en));
        }

        cv.child(sliders());

        Obj menu("Menue");
        J group;
        group["type"] = "ToggleGroup";
        group["allowSwitchOff"] = true;
        menu.rect(box(0, 0, kWidth, kMenuHeight)).add(image({0.12, 0.3, 0.5, 0.95})).add(group);
        struct T {
            const char* name;
            std::string caption;
            J onTurnedOn;
            J rect;
        };
        auto on = [&](std::initializer_list<J> calls, bool sheets = false) {
            J list = J::array();
            clearExtras(list);
            if (sheets)
                for (const auto& d : datasheets()) list.push_back(setActive(d, false));
            for (const auto& c : calls) list.push_back(c);
            return list;
        };
        // Two rows: three tabs above, the long "Anwendungsbeispiel" and the scan tab below.
        const double w3 = (kWidth - 40) / 3, h = 110;
        const std::vector<T> toggles = {
            {"ToggleLernfolio", authored(c_, "txtLF"), on({lc("SelectLanguageLF")}), box(10, 130, w3, h)},
            {"ToggleAufgabe", authored(c_, "txtAufgabe"), on({lc("SelectLanguageAufgabe")}),
             box(20 + w3, 130, w3, h)},
            {"ToggleKomponenten", authored(c_, "txtKomponenten"),
             on({lc("DeselectAll"), setActive(kK, true)}, true), box(30 + 2 * w3, 130, w3, h)},
            {"ToggleAnwendungsbeispiel", authored(c_, "txtAnwendungsbeispiel"),
             on({lc("DeselectAll"), setActive("/Canvas/Anwendungsbeispiel", true),
                 lc("SelectLanguageAnwendungsbeispiel")}),
             box(10, 10, 20 + 2 * w3, h)},
            {"ToggleScan", ui(c_, "scan"), on({lc("SelectScanLogo")}), box(30 + 2 * w3, 10, w3, h)},
        };
        for (const auto& t : toggles) {
            J toggle;
            toggle["type"] = "Toggle";
            toggle["interactable"] = false;
            toggle["group"] = kMenu;
            toggle["onTurnedOn"] = t.onTurnedOn;
            toggle["onTurnedOff"] = J::array({lc("DeselectAll")});
            menu.child(std::move(
                Obj(t.name).rect(t.rect).add(toggle).child(Obj("Label").add(text(t.caption, type::kLabel)))));
        }
        cv.child(std::move(menu));
        return cv;
    }

    // The tracking controller's Slider1, shown while the card is tracked. With AnimSliderSync it is the
    // panel tagged "Slider" that holds the animation slider (tagged "SliderAnimation") and the speed
    // slider (tagged "SliderAnimationSpeed"); beside a step button it is a lone slider.
    Obj sliders() const {
        auto slider = [](double min, double max, double value) {
            J s;
            s["type"] = "Slider";
            if (min != 0) s["minValue"] = min;
            if (max != 1) s["maxValue"] = max;
            s["value"] = value;
            return s;
        };
        if (p_.stepped())
            return std::move(
                Obj("Slider1").hidden().rect(box(20, kSliderY + 15, 520, 60)).add(slider(0, 1, 0.2)));
        Obj panelObj("Slider1");
        panelObj.tag("Slider").hidden().rect(box(20, kSliderY, 1040, kSliderHeight));
        auto row = [&](const std::string& name, const std::string& tag, const Bilingual& caption, double y,
                       J s) {
            const std::string label = "Label" + name;
            // On a plate of its own: behind it is the camera picture, light or dark.
            panelObj.child(Obj(label)
                               .rect(box(0, y, 200, 60))
                               .add(image(kPanelColour))
                               .child(Obj("Text")
                                          .add(text(caption.de, type::kCaption))
                                          .add(languageText("/Canvas/Slider1/" + label + "/Text", caption))));
            panelObj.child(std::move(Obj(name).tag(tag).rect(box(220, y + 5, 810, 50)).add(std::move(s))));
        };
        row("Position", "SliderAnimation", uiPair("animationSlider"), 70, slider(0, 1, 0.2));
        row("Tempo", "SliderAnimationSpeed", uiPair("speedSlider"), 5, slider(0, 2, 1));
        return panelObj;
    }

    // Shown only while the card is tracked: the scan panel, freezing the picture and turning or
    // scaling the model.
    Obj arCanvas() const {
        Obj cv("CanvasAR");
        J canvasC;
        canvasC["type"] = "Canvas";
        canvasC["referenceResolution"] = vec({kWidth, kHeight});
        cv.hidden().add(canvasC);
        cv.child(panel("/CanvasAR/ScanLogoDE", fromCommon(c_.scanLogo, "de", "common.json: scanLogo"),
                       closeAll()));
        cv.child(panel("/CanvasAR/ScanLogoEN", fromCommon(c_.scanLogo, "en", "common.json: scanLogo"),
                       closeAll()));
        cv.child(labelled("Einfrieren", "/CanvasAR/Einfrieren", box(10, kArRowY, 280, kArRowHeight),
                          J::array({call(kC, "FreezeAR.Freeze")}), uiPair("freeze"), type::kLabel));
        cv.child(labelled("Hintergrund", "/CanvasAR/Hintergrund", box(300, kArRowY, 300, kArRowHeight),
                          J::array({call(kC, "ArHintergrundTest.SwitchCameras")}), uiPair("background"),
                          type::kLabel));
        struct Hold {
            const char* name;
            const char* caption;
            const char* down;
            const char* up;
            double x;
        };
        const Hold holds[] = {
            {"DrehenLinks", "<", "RotationLeftButtonRepeat", "RotateLeftButtonOff", 610},
            {"DrehenRechts", ">", "RotationRightButtonRepeat", "RotateRightButtonOff", 725},
            {"Kleiner", "\u2212", "ScaleDownButtonRepeat", "ScaleDownButtonOff", 840},
            {"Groesser", "+", "ScaleUpButtonRepeat", "ScaleUpButtonOff", 955},
        };
        for (const auto& h : holds) {
            J trigger;
            trigger["type"] = "EventTrigger";
            trigger["onPointerDown"] = J::array({call(kC, std::string("UserInterfaceButtons.") + h.down)});
            trigger["onPointerUp"] = J::array({call(kC, std::string("UserInterfaceButtons.") + h.up)});
            Obj o =
                labelled(h.name, box(h.x, kArRowY, 105, kArRowHeight), J::array(), h.caption, type::kHeading);
            o.add(trigger);
            cv.child(std::move(o));
        }
        if (p_.stepped()) {
            // No binding: the step controller adds its click handler when it starts.
            cv.child(labelled("Schritt", "/CanvasAR/Schritt", box(560, kSliderY, 500, 90), J::array(),
                              uiPair("step"), type::kLabel));
        } else {
            // AnimSliderSync's diagnostic lines, under its "DebugLog" node: for developers only, in
            // the band the large form leaves free above the panels (the small form's datasheet
            // buttons are there: it goes to the panels' foot).
            const double y = p_.small() ? kPanelY + 10 : kSheetButtonsY;
            cv.child(std::move(Obj("DebugLog")
                                   .tag("DebugLog")
                                   .rect(box(20, y, 1040, kButtonRowHeight))
                                   .child(Obj("Text")
                                              .tag("DeveloperOnly")
                                              .add(aligned(text("", type::kCaption), "UpperLeft")))));
        }
        return cv;
    }
};

// The page's scripted session: every caption, panel operation and tracking switch of the page, with
// no language, in German and in English, through the page's own buttons where a learner has one.

class TourWriter {
public:
    TourWriter(const Page& p, const Common& c) : p_(p), c_(c), lc_("@" + p.controller + ".") {}

    std::string write() {
        line("# " + p_.scene +
             ": captions, panels and tracking with no language set, in German and in English.");
        line("# Generated by sk_make_module_pages from assets/content/modules/pages/" + p_.file +
             "; do not edit.");
        line("#: --scene " + p_.scene);
        unset();
        german();
        english();
        return out_.str();
    }

private:
    const Page& p_;
    const Common& c_;
    const std::string lc_;
    std::ostringstream out_;
    std::set<std::string> shownEN_;
    std::optional<std::string> lastSheet_;  // the large form's datasheet opened last
    static constexpr const char* kT = "@TrackedImageInfoManager.";

    void line(const std::string& s) { out_ << s << '\n'; }
    void blank() { out_ << '\n'; }
    void active(const std::string& field, bool on) {
        line("expect active " + lc_ + field + (on ? " true" : " false"));
    }
    void trackerActive(const std::string& field, bool on) {
        line(std::string("expect active ") + kT + field + (on ? " true" : " false"));
    }
    static std::string quote(const std::string& s) {
        std::string q = "\"";
        for (char ch : s) {
            if (ch == '"' || ch == '\\') q += '\\';
            q += ch;
        }
        return q + "\"";
    }
    void label(const std::string& field, const std::string& s) {
        line("expect text " + lc_ + field + " " + quote(s));
    }
    void click(const std::string& path) { line("click " + path); }
    // The tracking controller's slider after a frame that set it to `v`. With AnimSliderSync it is the
    // running animation slider: that frame has already moved it on by 0.2 per second at speed 1.
    void sliderIs(double v) {
        std::ostringstream s;
        s << "expect slider " << kT << "slider " << (p_.stepped() ? v : v + 0.2 / 60.0);
        if (!p_.stepped()) s << " 0.0001";
        line(s.str());
    }

    // The kit model's controller is wired: the step button plays the first step, or the model
    // follows the animation slider. tests/tours/modules/kit_*.tour go through the whole behaviour.
    void kitModel() {
        blank();
        const std::string model = "@" + p_.modelController;
        if (p_.stepped()) {
            line("# The step button on the tracked page plays the kit model's first step.");
            line("expect state " + model + " \"\"");
            click("/CanvasAR/Schritt");
            line("expect log \"1\"");
            line("expect state " + model + " \"Default Take (1)\" 0");
            return;
        }
        line("# Tracked once, the kit model follows the animation slider.");
        line("slide " + model + ".mySliderAnimation 0.5");
        line("expect state " + model + " \"Default Take\" 0.5 0.0001");
        line("expect text " + model + ".txtDebug \"*Animator Name: Modell *Animator Aktiv: True *\"");
    }

    std::vector<std::string> captionLabels() const {
        std::vector<std::string> out = {"txtLF",          "txtAufgabe",         "txtAblaufbeschreibung",
                                        "txtKomponenten", "txtAufbauanleitung", "txtAnwendungsbeispiel",
                                        "txtZurück"};
        if (!p_.small())
            for (const char* k : {"txtButtonDatenblattInduktiv", "txtButtonDatenblattLaser",
                                  "txtButtonDatenblattUltraschall"})
                out.push_back(k);
        return out;
    }
    std::string caption(const std::string& label, const char* lang) const {
        return captionText(c_, label, lang);
    }
    std::string rowPath(const Sensor& s) const {
        return "/Canvas/KomponentenDE/Zeile" + suffixOf(s.label) + "/Knopf" + s.key;
    }
    void toggles(bool usable) {
        for (int i = 1; i <= 5; ++i)
            line(std::string("expect usable ") + kT + "button" + std::to_string(i) +
                 (usable ? " true" : " false"));
    }
    void tracked(bool on, const char* pictureLanguage) {
        trackerActive("imageDE", !on && std::string(pictureLanguage) == "de");
        trackerActive("imageEN", !on && std::string(pictureLanguage) == "en");
        trackerActive("Slider1", on);
        trackerActive("canvas", on);
    }
    void deselected() {
        for (const char* f : {"ScanLogoDE", "ScanLogoEN", "LernFolioDE", "LernFolioEN", "AufgabeDE",
                              "AufgabeEN", "KomponentenDE", "Anwendungsbeispiel", "AnwendungsbeispielEN"})
            active(f, false);
    }
    // What a small-form sensor switches: English datasheet button(s), German buttons, back button.
    // English buttons stay shown once shown, so the walk keeps the set it has shown so far.
    void sensorButtons(const Sensor* chosen, std::optional<bool> german) {
        if (!p_.small()) return;
        if (chosen != nullptr && german) {
            if (*german)
                shownEN_.erase(chosen->buttonEN);
            else
                shownEN_.insert(chosen->buttonEN);
        }
        for (const auto& b : p_.buttonsEN()) active(b, shownEN_.count(b) != 0);
        if (!german) {
            active("ButtonsInduktiv", false);
            active("ButtonBack", true);
            return;
        }
        active("ButtonsInduktiv", *german);
        active("ButtonBack", !*german);
    }

    void unset() {
        blank();
        line("# No language: the captions authored in the scene stay and the English scan picture shows.");
        line("frames 1");
        line("expect setting Sprache 0");
        for (const auto& l : captionLabels()) label(l, authored(c_, l));
        tracked(false, "en");
        toggles(false);
        line(std::string("expect usable ") + kT + "buttonBack true");
        line("track " + p_.article + " tracking");
        toggles(true);
        tracked(true, "en");
        blank();
        line("# The scan logo falls back to English; every other operation changes nothing.");
        click("/Canvas/Menue/ToggleScan");
        active("ScanLogoDE", false);
        active("ScanLogoEN", true);
        click("/Canvas/Menue/ToggleKomponenten");
        active("ScanLogoEN", false);
        active("KomponentenDE", true);
        click("/Canvas/KomponentenDE/ZeileHalter/Knopf");
        label("txtHalter", "");
        for (const auto& s : p_.sensors) {
            click(rowPath(s));
            label(s.label, "");
            sensorButtons(nullptr, std::nullopt);
            if (!p_.small()) {
                click("/Canvas/KomponentenDE/Zeile" + suffixOf(s.label) + "/KnopfDatenblatt");
                active("Datenblatt" + s.key, false);
                active("Datenblatt" + s.key + "EN", false);
            }
        }
        if (p_.mirrorDatasheet) {
            click("/Canvas/KomponentenDE/ZeileSpiegel/Knopf");
            label("txtSpiegel", "");
            label("txtButtonSpiegelDatenblatt", authored(c_, "txtButtonSpiegelDatenblatt"));
        }
        click("/Canvas/KomponentenDE/ZeileKabel/Knopf");
        active("Kabel", false);
        active("KabelEN", false);
        if (p_.scrollbar) active("Scrollbar", false);
        click("/Canvas/Menue/ToggleAnwendungsbeispiel");
        active("KomponentenDE", false);
        active("Anwendungsbeispiel", true);
        active("AnwendungsbeispielEN", false);
        if (p_.beispielEN2) active("Anwendungsbeispiel2EN", false);
        blank();
        line("# Opening the task card or the task hides every panel and shows none.");
        click("/Canvas/Menue/ToggleLernfolio");
        deselected();
        click("/Canvas/Menue/ToggleAufgabe");
        deselected();
        line("track " + p_.article + " limited");
        toggles(true);
        tracked(false, "en");
        sliderIs(0.2);
    }

    void walk(bool de) {
        shownEN_.clear();
        lastSheet_.reset();
        const char* lang = de ? "de" : "en";
        const std::string DE = de ? "DE" : "EN", other = de ? "EN" : "DE";
        for (const auto& l : captionLabels()) label(l, caption(l, lang));
        tracked(false, lang);
        line("track " + p_.article + " tracking");
        toggles(true);
        tracked(true, lang);
        click("/Canvas/Menue/ToggleScan");
        active("ScanLogo" + DE, true);
        active("ScanLogo" + other, false);
        click("/Canvas/Menue/ToggleLernfolio");
        active("ScanLogo" + DE, false);
        active("LernFolio" + DE, true);
        active("LernFolio" + other, false);
        line("expect text " + lc_ + "LernFolio" + DE + " " +
             quote((de ? p_.lernfolioDE : p_.lernfolioEN).title));
        click("/Canvas/Menue/ToggleAufgabe");
        active("LernFolio" + DE, false);
        active("Aufgabe" + DE, true);
        active("Aufgabe" + other, false);
        line("expect text " + lc_ + "Aufgabe" + DE + " " + quote((de ? p_.aufgabeDE : p_.aufgabeEN).title));
        click("/Canvas/Menue/ToggleKomponenten");
        active("Aufgabe" + DE, false);
        active("KomponentenDE", true);
        // Before a number is pressed the list says what to do, in the page's language.
        label("txtHalter", str(at(c_.ui, "componentsHint", "common.json: ui"), lang, "common.json: ui"));
        if (p_.mirrorDatasheet) label("txtButtonSpiegelDatenblatt", str(c_.datasheetCaption, lang, "common.json"));
        click("/Canvas/KomponentenDE/ZeileHalter/Knopf");
        label("txtHalter", str(c_.holder, lang, "common.json: holder"));
        for (const auto& s : p_.sensors) {
            click(rowPath(s));
            label(s.label, de ? s.name.de : s.name.en);
            sensorButtons(&s, de);
            if (!p_.small()) {
                // A datasheet lies over the list; it closes back to it, and opening one closes the others.
                click("/Canvas/KomponentenDE/Zeile" + suffixOf(s.label) + "/KnopfDatenblatt");
                active("Datenblatt" + s.key, de);
                active("Datenblatt" + s.key + "EN", !de);
                if (lastSheet_) {
                    active("Datenblatt" + *lastSheet_, false);
                    active("Datenblatt" + *lastSheet_ + "EN", false);
                }
                lastSheet_ = s.key;
                // The sheet covers the rows below it: a learner closes it to reach the next one.
                click("/Canvas/KomponentenDE/Datenblatt" + s.key + (de ? "" : "EN") + "/Schliessen");
                active("Datenblatt" + s.key + (de ? "" : "EN"), false);
                active("KomponentenDE", true);
                if (&s == &p_.sensors.back()) lastSheet_.reset();
            }
        }
        if (p_.mirrorDatasheet) {
            click("/Canvas/KomponentenDE/ZeileSpiegel/Knopf");
            label("txtSpiegel", str(c_.mirror, lang, "common.json: mirror"));
            label("txtButtonSpiegelDatenblatt", str(c_.datasheetCaption, lang, "common.json"));
        }
        click("/Canvas/KomponentenDE/ZeileKabel/Knopf");
        active("Kabel", de);
        active("KabelEN", !de);
        if (p_.scrollbar) active("Scrollbar", !de);
        click("/Canvas/Menue/ToggleAnwendungsbeispiel");
        active("KomponentenDE", false);
        active("Anwendungsbeispiel", true);
        active("AnwendungsbeispielEN", !de);
        if (p_.beispielEN2) active("Anwendungsbeispiel2EN", !de);
    }

    // What DeselectAll leaves: cable panels, scroll bar, datasheets and their buttons, the back button.
    void leftAlone(bool de) {
        active("Kabel", de);
        active("KabelEN", !de);
        if (p_.scrollbar) active("Scrollbar", !de);
        if (p_.small()) sensorButtons(nullptr, de);
        if (!p_.small())
            for (const auto& s : p_.sensors) {
                active("Datenblatt" + s.key, de && lastSheet_ == s.key);
                active("Datenblatt" + s.key + "EN", !de && lastSheet_ == s.key);
            }
        if (p_.beispielEN2) active("Anwendungsbeispiel2EN", !de);
    }

    void backToMenu(const std::string& button) {
        click(button);
        line("frames 1");
        line("expect scene " + p_.menu);
        line("expect ar deinitialised");
    }

    void german() {
        blank();
        line("# German: German captions, picture and panels, each opened through the page's own buttons.");
        line("setting Sprache 1");
        line("load " + p_.scene);
        walk(true);
        blank();
        line("# Panels the task leaves alone stay as they were.");
        click("/Canvas/Menue/ToggleAufgabe");
        active("Anwendungsbeispiel", false);
        active("AufgabeDE", true);
        leftAlone(true);
        blank();
        if (p_.small()) {
            line("# After a sensor, the German buttons bring their own way back to the menu.");
            backToMenu("/Canvas/ButtonsInduktiv/Zurueck");
        } else {
            backToMenu("/Canvas/ButtonBack");
        }
    }

    void english() {
        blank();
        line("# English, entered from the menu as a learner would.");
        line("setting Sprache 2");
        line("call UserInterfaceButtons.ChangeToARScene " + p_.scene);
        line("frames 1");
        line("expect scene " + p_.scene);
        line("expect ar initialised");
        walk(false);
        blank();
        line(
            "# The tracked page's own buttons: freezing the picture and switching to the background camera.");
        click("/CanvasAR/Einfrieren");
        line("expect session disabled");
        click("/CanvasAR/Einfrieren");
        line("expect session enabled");
        click("/CanvasAR/Hintergrund");
        line("expect log \"Cameras switched: 'AR Camera' → *, 'Hintergrund Kamera' → screen\"");
        kitModel();
        blank();
        line("# DeselectAll hides the application example and leaves the rest as it is.");
        line("call " + p_.controller + ".DeselectAll");
        deselected();
        leftAlone(false);
        blank();
        line("# A language changed while the page is open reaches the operations, not the captions.");
        line("setting Sprache 1");
        line("frames 3");
        for (const auto& l : captionLabels()) label(l, caption(l, "en"));
        line("call " + p_.controller + ".SelectLanguageAufgabe");
        active("AufgabeDE", true);
        active("AufgabeEN", false);
        blank();
        line("# Limited or lost tracking hides the content again and puts the slider back at every report.");
        line(std::string("slide ") + kT + "slider 0.7");
        sliderIs(0.7);
        line("track " + p_.article + " limited");
        sliderIs(0.2);
        tracked(false, "de");
        toggles(true);
        line("track " + p_.article + " tracking");
        tracked(true, "de");
        line(std::string("slide ") + kT + "slider 0.9");
        line("track " + p_.article + " none");
        sliderIs(0.2);
        tracked(false, "de");
        line("track " + p_.article + " tracking");
        line("untrack " + p_.article);
        tracked(true, "de");
        line("setting Sprache 2");
        blank();
        backToMenu("/Canvas/ButtonBack");
    }
};

// One line, with a blank after ':' and ',' as the hand-written scenes have.
std::string flat(const J& j) {
    if (!j.is_object() && !j.is_array()) return j.dump(-1, ' ', false);
    if (j.empty()) return j.is_object() ? "{}" : "[]";
    const bool obj = j.is_object();
    std::string s = obj ? "{ " : "[";
    size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
        if (i) s += ", ";
        if (obj) s += J(it.key()).dump(-1, ' ', false) + ": ";
        s += flat(*it);
    }
    return s + (obj ? " }" : "]");
}

// JSON laid out like the hand-written scenes: a value stays on one line where it fits.
void layout(const J& j, size_t indent, std::string& out) {
    constexpr size_t kColumns = 110;
    const std::string one = flat(j);
    if (indent + codepoints(one) <= kColumns || (!j.is_object() && !j.is_array())) {
        out += one;
        return;
    }
    const std::string pad(indent + 2, ' ');
    const bool obj = j.is_object();
    out += obj ? "{\n" : "[\n";
    size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
        out += pad;
        if (obj) out += J(it.key()).dump(-1, ' ', false) + ": ";
        layout(*it, indent + 2, out);
        out += i + 1 < j.size() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + (obj ? "}" : "]");
}

void writeFile(const fs::path& file, const std::string& contents) {
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << contents;
        if (!out) throw ContentError(file.string() + ": cannot be written");
    }
    fs::rename(tmp, file);
}

}  // namespace

int main() {
    try {
        if (!fs::is_directory(kContent) || !fs::is_directory(kScenes))
            throw ContentError("run from the repository root: " + kContent.string() + " not found");
        const J common = readJson(kContent / "common.json");
        const J sensors = readJson(kContent / "sensors.json");
        const std::string cw = "common.json";
        Common c{at(common, "captions", cw), at(common, "datasheetCaption", cw),   at(common, "holder", cw),
                 at(common, "mirror", cw),   at(common, "scanHint", cw),           at(common, "ui", cw),
                 at(common, "scanLogo", cw), at(common, "processDescription", cw), at(common, "cables", cw)};

        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(kContent / "pages"))
            if (e.path().extension() == ".json") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        if (files.empty()) throw ContentError((kContent / "pages").string() + ": no page files");
        fs::create_directories(kTours);
        std::set<std::string> scenes;
        for (const auto& f : files) {
            const Page p = readPage(f);
            if (!scenes.insert(p.scene).second)
                throw ContentError(f.string() + ": scene " + p.scene + " given twice");
            PageBuilder builder(p, c, sensors);
            const std::string header =
                "// AR module page " + p.scene + " (task card " + p.article +
                "). Generated by sk_make_module_pages from\n// assets/content/modules/pages/" + p.file +
                "; edit the content and run the tool again.\n";
            writeFile(
                kScenes / (p.scene + ".json"), header + [&] {
                    std::string o;
                    layout(builder.scene(), 0, o);
                    return o;
                }() + "\n");
            writeFile(kTours / ("page_" + p.scene + ".tour"), TourWriter(p, c).write());
            std::cout << "wrote " << p.scene << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "sk_make_module_pages: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
