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
#include <vector>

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

// Characters per line of a panel's body at its font size, so that texts wrap the same everywhere.
constexpr size_t kBodyColumns = 60;
constexpr int kBodyFont = 28;
constexpr int kTitleFont = 42;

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

// Word wrap by characters (UTF-8 aware); a word longer than a line stands alone.
std::string wrap(const std::string& paragraph, size_t columns) {
    std::istringstream in(paragraph);
    std::vector<std::string> words;
    std::string word, previous;
    while (in >> word) {
        if (!words.empty() && gluedToPrevious(previous, word))
            words.back() += " " + word;
        else
            words.push_back(word);
        previous = word;
    }
    std::string line, out;
    for (const auto& w : words) {
        if (!line.empty() && codepoints(line) + 1 + codepoints(w) > columns) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w;
    }
    return out + line;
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

std::string bodyText(const std::vector<std::string>& paragraphs) {
    std::string out;
    for (size_t i = 0; i < paragraphs.size(); ++i) out += (i ? "\n" : "") + wrap(paragraphs[i], kBodyColumns);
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

J rectAt(double ax, double ay, double w, double h) {
    J r;
    r["anchor"] = vec({ax, ay});
    r["size"] = vec({w, h});
    return r;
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

// Opaque: a datasheet opens over the components list, which must not show through it.
const std::initializer_list<double> kPanelColour = {0.97, 0.97, 0.95, 1.0};
const std::initializer_list<double> kHintColour = {1.0, 1.0, 1.0, 0.85};

Obj labelled(const std::string& name, J rect, J onClick, const std::string& caption, int fontSize) {
    return std::move(Obj(name)
                         .rect(std::move(rect))
                         .add(button(std::move(onClick)))
                         .child(Obj("Label").add(text(caption, fontSize))));
}

// A content panel: background, title, body and, where nothing else hides it, a close button.
Obj panel(const std::string& name, const std::string& path, const Section& s, J rect, bool closable) {
    Obj p(name);
    p.hidden().add(image(kPanelColour));
    if (!rect.is_null()) p.rect(std::move(rect));
    p.child(Obj("Titel").rect(rectAt(0.5, 0.94, 900, 80)).add(text(s.title, kTitleFont)));
    p.child(Obj("Text").rect(rectAt(0.5, 0.46, 940, 900)).add(text(bodyText(s.body), kBodyFont)));
    if (closable) {
        J close = J::array();
        close.push_back(setActive(path, false));
        p.child(labelled("Schliessen", rectAt(0.95, 0.96, 80, 80), close, "X", 40));
    }
    return p;
}

J panelRect() { return rectAt(0.5, 0.52, 1000, 1060); }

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

    J lc(const std::string& op) const { return call(kC, p_.controller + "." + op); }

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

    Obj controller() const {
        J lcj;
        lcj["type"] = p_.controller;
        auto ref = [&](const std::string& field, const std::string& path) { lcj[field] = path; };
        const std::string k = "/Canvas/KomponentenDE";
        ref("ScanLogoDE", "/Canvas/ScanLogoDE");
        ref("ScanLogoEN", "/Canvas/ScanLogoEN");
        if (p_.small()) ref("ButtonBack", "/Canvas/ButtonBack");
        ref("LernFolioDE", "/Canvas/LernFolioDE");
        ref("LernFolioEN", "/Canvas/LernFolioEN");
        ref("AufgabeDE", "/Canvas/AufgabeDE");
        ref("AufgabeEN", "/Canvas/AufgabeEN");
        ref("KomponentenDE", k);
        ref("Kabel", k + "/Kabel");
        ref("KabelEN", k + "/KabelEN");
        if (p_.scrollbar) ref("Scrollbar", k + "/Scrollbar");
        if (p_.small()) {
            for (const auto& b : p_.buttonsEN()) ref(b, "/Canvas/" + b);
            ref("ButtonsInduktiv", "/Canvas/ButtonsInduktiv");
        }
        ref("Anwendungsbeispiel", "/Canvas/Anwendungsbeispiel");
        ref("AnwendungsbeispielEN", "/Canvas/Anwendungsbeispiel/AnwendungsbeispielEN");
        if (p_.beispielEN2) ref("Anwendungsbeispiel2EN", "/Canvas/Anwendungsbeispiel/Anwendungsbeispiel2EN");
        if (!p_.small()) {
            for (const auto& s : p_.sensors) {
                ref("Datenblatt" + s.key, "/Canvas/Datenblatt" + s.key);
                ref("Datenblatt" + s.key + "EN", "/Canvas/Datenblatt" + s.key + "EN");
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
            c["txtDebug"] = "/CanvasAR/DebugLog";
            c["mySliderAnimation"] = "/Canvas/Slider1/Position";
            c["mySliderSpeed"] = "/Canvas/Slider1/Tempo";
        }
        return c;
    }

    Obj hint(const std::string& name, const std::string& s, bool shown) const {
        Obj o(name);
        if (!shown) o.hidden();
        return std::move(
            o.rect(rectAt(0.5, 0.55, 900, 260)).add(image(kHintColour)).child(Obj("Text").add(text(s, 48))));
    }

    Section fromCommon(const J& j, const char* lang, const std::string& where) const {
        return section(at(j, lang, where), where + "." + lang, p_.article);
    }

    // A panel that shows German and English one after the other (no operation picks a language for it).
    Obj bothLanguages(const std::string& name, const Section& de, const Section& en) const {
        Section s{de.title + " / " + en.title, de.body};
        s.body.push_back("");
        s.body.insert(s.body.end(), en.body.begin(), en.body.end());
        return panel(name, "/Canvas/" + name, s, rectAt(0.5, 0.52, 1000, 1060), true);
    }

    Obj components() const {
        const std::string k = "/Canvas/KomponentenDE";
        Obj panelObj("KomponentenDE");
        panelObj.hidden().rect(panelRect()).add(image(kPanelColour));
        panelObj.child(
            Obj("Titel").rect(rectAt(0.5, 0.94, 900, 80)).add(text(ui(c_, "components"), kTitleFont)));
        int number = 1;
        double y = 0.85;
        auto row = [&](const std::string& name) {
            Obj r(name);
            r.rect(rectAt(0.5, y, 940, 80));
            y -= 0.085;
            return r;
        };
        auto numbered = [&](const std::string& name, J onClick, double ax) {
            return labelled(name, rectAt(ax, 0.5, 80, 76), std::move(onClick), std::to_string(number++), 40);
        };
        {
            Obj r = row("ZeileHalter");
            r.child(numbered("Knopf", J::array({lc("SelectLanguageKomponentenHalter")}), 0.05));
            r.child(Obj("Name").rect(rectAt(0.5, 0.5, 600, 76)).add(text("", 34)));
            panelObj.child(std::move(r));
        }
        for (const auto& group : rows()) {
            const std::string label = group.front()->label;
            Obj r = row("Zeile" + suffixOf(label));
            double ax = 0.05;
            for (const Sensor* s : group) {
                r.child(numbered("Knopf" + s->key, J::array({lc(s->operation)}), ax));
                ax += 0.1;
            }
            r.child(Obj("Name").rect(rectAt(0.55, 0.5, 560, 76)).add(text("", 34)));
            if (!p_.small()) {
                const Sensor& s = *group.front();
                r.child(labelled("KnopfDatenblatt", rectAt(0.89, 0.5, 200, 70),
                                 J::array({lc("SelectLanguageDatenblatt" + s.key)}),
                                 str(c_.datasheetCaption, "authored", "common.json"), 26));
            }
            panelObj.child(std::move(r));
        }
        if (p_.mirrorDatasheet) {
            Obj r = row("ZeileSpiegel");
            r.child(numbered("Knopf", J::array({lc("SelectLanguageKomponentenSpiegel")}), 0.05));
            r.child(Obj("Name").rect(rectAt(0.5, 0.5, 600, 76)).add(text("", 34)));
            r.child(labelled("KnopfDatenblatt", rectAt(0.89, 0.5, 200, 70),
                             J::array({setActive("/Canvas/DatenblattReflektor", true)}),
                             str(c_.datasheetCaption, "authored", "common.json"), 26));
            panelObj.child(std::move(r));
        }
        {
            Obj r = row("ZeileKabel");
            r.child(numbered("Knopf", J::array({lc("SelectLanguageKomponentenKabel")}), 0.05));
            r.child(Obj("Name").rect(rectAt(0.5, 0.5, 600, 76)).add(text(ui(c_, "cables"), 34)));
            panelObj.child(std::move(r));
        }
        // The cable panels sit in the lower half; the scroll bar goes with the longer English one.
        const J& cable = at(c_.cables, p_.cable, "common.json: cables");
        auto cablePanel = [&](const std::string& name, const char* lang) {
            Section s = section(at(cable, lang, "common.json: cables." + p_.cable), "common.json: cables",
                                p_.article);
            Obj o(name);
            o.hidden().rect(rectAt(0.5, 0.22, 940, 440)).add(image({1, 1, 1, 1}));
            o.child(Obj("Titel").rect(rectAt(0.5, 0.93, 880, 50)).add(text(s.title, 32)));
            o.child(Obj("Text").rect(rectAt(0.5, 0.43, 880, 380)).add(text(bodyText(s.body), 24)));
            return o;
        };
        panelObj.child(cablePanel("Kabel", "de"));
        panelObj.child(cablePanel("KabelEN", "en"));
        if (p_.scrollbar) {
            J slider;
            slider["type"] = "Slider";
            slider["value"] = 1;
            panelObj.child(
                std::move(Obj("Scrollbar").hidden().rect(rectAt(0.985, 0.22, 24, 440)).add(slider)));
        }
        return panelObj;
    }

    Obj example() const {
        // The German panel holds the picture of the example; the English ones cover its text.
        Obj de("Anwendungsbeispiel");
        de.hidden().rect(panelRect()).add(image(kPanelColour));
        de.child(Obj("Titel").rect(rectAt(0.5, 0.94, 900, 80)).add(text(p_.beispielDE.title, kTitleFont)));
        auto overlay = [&](const std::string& name, const Section& s, J rect) {
            Obj o(name);
            o.hidden().add(image(kPanelColour));
            if (!rect.is_null()) o.rect(std::move(rect));
            o.child(Obj("Titel").rect(rectAt(0.5, 0.94, 900, 80)).add(text(s.title, kTitleFont)));
            o.child(Obj("Text").rect(rectAt(0.5, 0.46, 940, 860)).add(text(bodyText(s.body), kBodyFont)));
            return o;
        };
        if (!p_.beispielEN2) {
            de.child(Obj("Text")
                         .rect(rectAt(0.5, 0.46, 940, 900))
                         .add(text(bodyText(p_.beispielDE.body), kBodyFont)));
            de.child(overlay("AnwendungsbeispielEN", p_.beispielEN, J()));
        } else {
            // Two parts, one above the other; each English part covers its German one.
            auto part = [&](const std::string& name, const Section& s, double ay) {
                Obj o(name);
                o.rect(rectAt(0.5, ay, 960, 500));
                o.child(Obj("Titel").rect(rectAt(0.5, 0.92, 900, 60)).add(text(s.title, 34)));
                o.child(Obj("Text").rect(rectAt(0.5, 0.42, 940, 400)).add(text(bodyText(s.body), 26)));
                return o;
            };
            de.child(part("Teil1", p_.beispielDE, 0.7));
            de.child(part("Teil2", *p_.beispielDE2, 0.23));
            Obj en1 = overlay("AnwendungsbeispielEN", p_.beispielEN, rectAt(0.5, 0.7, 960, 500));
            Obj en2 = overlay("Anwendungsbeispiel2EN", *p_.beispielEN2, rectAt(0.5, 0.23, 960, 500));
            de.child(std::move(en1));
            de.child(std::move(en2));
        }
        return de;
    }

    Obj canvas() const {
        Obj cv("Canvas");
        J canvasC;
        canvasC["type"] = "Canvas";
        canvasC["referenceResolution"] = vec({kWidth, kHeight});
        cv.add(canvasC);

        const std::string toMenu = "UserInterfaceButtons.ChangeToNonARScene";
        cv.child(Obj("Titel")
                     .rect(rectAt(0.57, 0.955, 740, 140))
                     .add(text(wrap(p_.title.de, 44) + "\n" + wrap(p_.title.en, 44), 26)));
        cv.child(labelled("ButtonBack", rectAt(0.1, 0.955, 190, 90), J::array({call(kC, toMenu, p_.menu)}),
                          authored(c_, "txtZurück"), 30));

        auto openOnly = [&](const std::string& show, const std::string& hide) {
            return J::array(
                {lc("DeselectAll"), setActive("/Canvas/" + hide, false), setActive("/Canvas/" + show, true)});
        };
        cv.child(labelled("ButtonAblaufbeschreibung", rectAt(0.26, 0.895, 520, 80),
                          openOnly("Ablaufbeschreibung", "Aufbauanleitung"),
                          authored(c_, "txtAblaufbeschreibung"), 26));
        cv.child(labelled("ButtonAufbauanleitung", rectAt(0.74, 0.895, 520, 80),
                          openOnly("Aufbauanleitung", "Ablaufbeschreibung"),
                          authored(c_, "txtAufbauanleitung"), 26));

        if (p_.small()) {
            // In German a sensor brings these instead of the back button and the English datasheet button.
            Obj group("ButtonsInduktiv");
            group.hidden();
            group.child(labelled("Zurueck", rectAt(0.1, 0.955, 190, 90),
                                 J::array({call(kC, toMenu, p_.menu)}),
                                 str(at(c_.captions, "txtZurück", "common.json"), "de", "common.json"), 30));
            const double step = 1.0 / double(p_.sensors.size() + 1);
            double ax = step;
            for (const auto& s : p_.sensors) {
                const std::string caption =
                    p_.sensors.size() == 1 ? ui(c_, "datasheetDE") : ui(c_, "datasheetDE") + " " + s.name.de;
                group.child(labelled("Datenblatt" + s.key, rectAt(ax, 0.84, 460, 80),
                                     J::array({setActive("/Canvas/Datenblatt" + s.key, true)}), caption, 24));
                ax += step;
            }
            cv.child(std::move(group));
            const auto buttons = p_.buttonsEN();
            double bx = 1.0 / double(buttons.size() + 1);
            for (const auto& b : buttons) {
                const std::string sheet = b.substr(std::string("Button").size());
                const auto caption =
                    p_.buttonCaptionsEN.count(b) ? p_.buttonCaptionsEN.at(b) : ui(c_, "datasheetEN");
                Obj o = labelled(b, rectAt(bx, 0.84, 460, 80),
                                 J::array({setActive("/Canvas/" + sheet, true)}), caption, 24);
                o.hidden();
                cv.child(std::move(o));
                bx += 1.0 / double(buttons.size() + 1);
            }
        }

        const auto scanHint = bilingual(c_.scanHint, "common.json: scanHint");
        cv.child(hint("ScanHinweisDE", replaceAll(scanHint.de, "{article}", p_.article), true));
        cv.child(hint("ScanHinweisEN", replaceAll(scanHint.en, "{article}", p_.article), false));

        cv.child(panel("ScanLogoDE", "", fromCommon(c_.scanLogo, "de", "common.json: scanLogo"), panelRect(),
                       false));
        cv.child(panel("ScanLogoEN", "", fromCommon(c_.scanLogo, "en", "common.json: scanLogo"), panelRect(),
                       false));
        cv.child(panel("LernFolioDE", "", p_.lernfolioDE, panelRect(), false));
        cv.child(panel("LernFolioEN", "", p_.lernfolioEN, panelRect(), false));
        cv.child(panel("AufgabeDE", "", p_.aufgabeDE, panelRect(), false));
        cv.child(panel("AufgabeEN", "", p_.aufgabeEN, panelRect(), false));
        cv.child(components());
        cv.child(example());
        cv.child(bothLanguages("Ablaufbeschreibung",
                               fromCommon(c_.process, "de", "common.json: processDescription"),
                               fromCommon(c_.process, "en", "common.json: processDescription")));
        cv.child(bothLanguages("Aufbauanleitung", p_.aufbauDE, p_.aufbauEN));

        // Datasheets: nothing but their own close button hides them.
        if (p_.small()) {
            for (const auto& s : p_.sensors) {
                const std::string name = "Datenblatt" + s.key;
                cv.child(panel(name, "/Canvas/" + name, sheetSection(sensors_, s.datasheet, "de"),
                               panelRect(), true));
            }
            for (const auto& b : p_.buttonsEN()) {
                std::vector<std::string> ids;
                for (const auto& s : p_.sensors)
                    if (s.buttonEN == b) ids.push_back(s.datasheet);
                const std::string name = b.substr(std::string("Button").size());
                cv.child(panel(name, "/Canvas/" + name,
                               combinedSheets(sensors_, ids, "en", ui(c_, "datasheetsEN")), panelRect(),
                               true));
            }
        } else {
            for (const auto& s : p_.sensors) {
                const std::string name = "Datenblatt" + s.key;
                cv.child(panel(name, "/Canvas/" + name, sheetSection(sensors_, s.datasheet, "de"),
                               panelRect(), true));
                cv.child(panel(name + "EN", "/Canvas/" + name + "EN",
                               sheetSection(sensors_, s.datasheet, "en"), panelRect(), true));
            }
        }
        if (p_.mirrorDatasheet) {
            const Section de = sheetSection(sensors_, *p_.mirrorDatasheet, "de");
            const Section en = sheetSection(sensors_, *p_.mirrorDatasheet, "en");
            Section s{de.title + " / " + en.title, de.body};
            s.body.push_back("");
            s.body.insert(s.body.end(), en.body.begin(), en.body.end());
            cv.child(panel("DatenblattReflektor", "/Canvas/DatenblattReflektor", s, panelRect(), true));
        }

        cv.child(sliders());

        Obj menu("Menue");
        menu.rect(rectAt(0.5, 0.06, kWidth, 200)).add(image({0.12, 0.3, 0.5, 0.95}));
        struct T {
            const char* name;
            std::string caption;
            J onValueChanged;
        };
        const std::vector<T> toggles = {
            {"ToggleLernfolio", authored(c_, "txtLF"), J::array({lc("SelectLanguageLF")})},
            {"ToggleAufgabe", authored(c_, "txtAufgabe"), J::array({lc("SelectLanguageAufgabe")})},
            {"ToggleKomponenten", authored(c_, "txtKomponenten"),
             J::array({lc("DeselectAll"), setActive("/Canvas/KomponentenDE", true)})},
            {"ToggleAnwendungsbeispiel", authored(c_, "txtAnwendungsbeispiel"),
             J::array({lc("DeselectAll"), setActive("/Canvas/Anwendungsbeispiel", true),
                       lc("SelectLanguageAnwendungsbeispiel")})},
            {"ToggleScan", ui(c_, "scan"), J::array({lc("SelectScanLogo")})},
        };
        double ax = 0.1;
        for (const auto& t : toggles) {
            J toggle;
            toggle["type"] = "Toggle";
            toggle["interactable"] = false;
            toggle["onValueChanged"] = t.onValueChanged;
            menu.child(std::move(Obj(t.name)
                                     .rect(rectAt(ax, 0.5, 205, 180))
                                     .add(toggle)
                                     .child(Obj("Label").add(text(t.caption, 24)))));
            ax += 0.2;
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
                Obj("Slider1").hidden().rect(rectAt(0.26, 0.155, 480, 60)).add(slider(0, 1, 0.2)));
        Obj panelObj("Slider1");
        panelObj.tag("Slider").hidden().rect(rectAt(0.5, 0.152, 1040, 140));
        auto row = [&](const std::string& name, const std::string& tag, const std::string& caption, double ay,
                       J s) {
            panelObj.child(Obj("Label" + name).rect(rectAt(0.09, ay, 170, 60)).add(text(caption, 28)));
            panelObj.child(std::move(Obj(name).tag(tag).rect(rectAt(0.58, ay, 820, 50)).add(std::move(s))));
        };
        row("Position", "SliderAnimation", ui(c_, "animationSlider"), 0.75, slider(0, 1, 0.2));
        row("Tempo", "SliderAnimationSpeed", ui(c_, "speedSlider"), 0.25, slider(0, 2, 1));
        return panelObj;
    }

    // Shown only while the card is tracked: freezing the picture and turning or scaling the model.
    Obj arCanvas() const {
        Obj cv("CanvasAR");
        J canvasC;
        canvasC["type"] = "Canvas";
        canvasC["referenceResolution"] = vec({kWidth, kHeight});
        cv.hidden().add(canvasC);
        cv.child(labelled("Einfrieren", rectAt(0.11, 0.215, 220, 90), J::array({call(kC, "FreezeAR.Freeze")}),
                          ui(c_, "freeze"), 26));
        cv.child(labelled("Hintergrund", rectAt(0.32, 0.215, 220, 90),
                          J::array({call(kC, "ArHintergrundTest.SwitchCameras")}), ui(c_, "background"), 24));
        struct Hold {
            const char* name;
            const char* caption;
            const char* down;
            const char* up;
            double ax;
        };
        const Hold holds[] = {
            {"DrehenLinks", "<", "RotationLeftButtonRepeat", "RotateLeftButtonOff", 0.5},
            {"DrehenRechts", ">", "RotationRightButtonRepeat", "RotateRightButtonOff", 0.62},
            {"Kleiner", "-", "ScaleDownButtonRepeat", "ScaleDownButtonOff", 0.77},
            {"Groesser", "+", "ScaleUpButtonRepeat", "ScaleUpButtonOff", 0.89},
        };
        for (const auto& h : holds) {
            J trigger;
            trigger["type"] = "EventTrigger";
            trigger["onPointerDown"] = J::array({call(kC, std::string("UserInterfaceButtons.") + h.down)});
            trigger["onPointerUp"] = J::array({call(kC, std::string("UserInterfaceButtons.") + h.up)});
            Obj o = labelled(h.name, rectAt(h.ax, 0.215, 110, 90), J::array(), h.caption, 48);
            o.add(trigger);
            cv.child(std::move(o));
        }
        if (p_.stepped()) {
            // No binding: the step controller adds its click handler when it starts.
            cv.child(labelled("Schritt", rectAt(0.74, 0.152, 500, 90), J::array(), ui(c_, "step"), 28));
        } else {
            // Small, just above the panels: AnimSliderSync's diagnostic lines, its "DebugLog" node.
            cv.child(std::move(
                Obj("DebugLog").tag("DebugLog").rect(rectAt(0.5, 0.251, 1000, 40)).add(text("", 16))));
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
        click("/Canvas/KomponentenDE/ZeileHalter/Knopf");
        label("txtHalter", str(c_.holder, lang, "common.json: holder"));
        for (const auto& s : p_.sensors) {
            click(rowPath(s));
            label(s.label, de ? s.name.de : s.name.en);
            sensorButtons(&s, de);
            if (!p_.small()) {
                click("/Canvas/KomponentenDE/Zeile" + suffixOf(s.label) + "/KnopfDatenblatt");
                active("Datenblatt" + s.key, de);
                active("Datenblatt" + s.key + "EN", !de);
                // The sheet lies over the component list: a learner closes it to reach the next row.
                const std::string sheet = "Datenblatt" + s.key + (de ? "" : "EN");
                click("/Canvas/" + sheet + "/Schliessen");
                active(sheet, false);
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

    // What DeselectAll leaves: cable panels, scroll bar, datasheets (closed) and their buttons, the back button.
    void leftAlone(bool de) {
        active("Kabel", de);
        active("KabelEN", !de);
        if (p_.scrollbar) active("Scrollbar", !de);
        if (p_.small()) sensorButtons(nullptr, de);
        if (!p_.small())
            for (const auto& s : p_.sensors) {
                active("Datenblatt" + s.key, false);
                active("Datenblatt" + s.key + "EN", false);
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
