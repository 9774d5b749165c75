// The checks (`expect ...`) on the runtime, the page's widgets, objects, animators, sound and video.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/ar/runtime_manager.h"
#include "platform/core/controller.h"
#include "platform/host/headless/commands.h"
#include "platform/input/dispatch.h"
#include "platform/media/animator.h"
#include "platform/media/audio_source.h"
#include "platform/media/video_player.h"
#include "platform/services/files.h"
#include "platform/services/settings_store.h"
#include "platform/ui/gui.h"
#include "platform/ui/text_mesh.h"
#include "platform/ui/widgets.h"

namespace sk::host {

namespace {

// Closest angle difference in degrees.
double angleGap(double a, double b) {
    // The fmod folds whole turns away, and a remainder above 180 is measured the other way round.
    // For 350 and 10 the difference is 340, so the gap is 20; for -90 and 270 it is 360, which
    // folds to 0. The result stays within 0 to 180.
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// Without a scene the placeholder "(none)" is compared and reported, so the check fails with a
// readable message instead of reading a null scene.
void sceneCheck(Driver& d, const Words& a, const Target&) {
    const std::string found = d.runtime().scene() != nullptr ? d.runtime().scene()->name() : "(none)";
    d.check(found == a[0], "scene " + a[0], found);
}

void settingCheck(Driver& d, const Words& a, const Target&) {
    double v = 0;
    if (!parseDouble(a[1], v)) return d.fail("expect setting takes a whole number");
    const int found = d.runtime().settings().getInt(a[0]);
    // The stored int is widened to double for the comparison, so the typed number is never
    // narrowed or rounded before it is matched.
    d.check(double(found) == v, a[0] + " = " + a[1], std::to_string(found));
}

void timeScaleCheck(Driver& d, const Words& a, const Target&) {
    double v = 0;
    if (!parseDouble(a[0], v)) return d.fail("expect timescale takes a number");
    // The tolerance of 1e-6 is fixed here; unlike the slider and vector checks, this one takes no
    // EPS word.
    d.check(std::fabs(d.runtime().timeScale() - v) < 1e-6, "time scale " + a[0], num(d.runtime().timeScale()));
}

void arCheck(Driver& d, const Words& a, const Target&) {
    const std::string found(ar::toString(d.runtime().arManager().state()));
    // The word is compared with the text ar::toString gives, so the names in the usage line of the
    // "ar" row must stay equal to those strings.
    d.check(found == a[0], "AR " + a[0], found);
}

void sessionCheck(Driver& d, const Words& a, const Target&) {
    const std::string found = d.runtime().arSession().enabled() ? "enabled" : "disabled";
    d.check(found == a[0], "session " + a[0], found);
}

// Serves both "log" and "no-log". The cursor is a reference into the driver and holds a line's
// sequence number, not its index, so indexOf has to translate it before the lines are walked. Only
// a wanted match moves it; a passing or failing "no-log" leaves it alone, and so does a "log" that
// finds nothing.
void logCheck(Driver& d, const std::string& pattern, bool wanted) {
    const Log& log = d.runtime().log();
    size_t& cursor = d.logCursor();
    const auto& lines = log.lines();
    for (size_t i = log.indexOf(cursor); i < lines.size(); ++i) {
        if (!globMatch(pattern, lines[i].text)) continue;
        if (!wanted) return d.fail("expected no log line \"" + pattern + "\", found \"" + lines[i].text + "\"");
        // Stepping one past the matched line makes each match count once: two "expect log" checks
        // with the same pattern need two separate lines. Lines skipped before the match are also
        // behind the cursor from now on.
        cursor = lines[i].sequence + 1;
        return d.pass();
    }
    if (!wanted) return d.pass();
    std::string recent;
    const size_t from = std::max(log.indexOf(cursor), lines.size() > 5 ? lines.size() - 5 : 0);
    for (size_t i = from; i < lines.size(); ++i) recent += "\n    " + lines[i].text;
    d.fail("expected log line \"" + pattern + "\", found " + (recent.empty() ? "no new lines" : recent));
}

// Both "gui" and "no-gui" stop at the first matching text item, which passes the one and fails the
// other. The count in the failure message covers items of every kind, not just texts.
void guiCheck(Driver& d, const std::string& pattern, bool wanted) {
    const auto& items = d.runtime().gui().items();
    for (const auto& it : items) {
        if (it.kind == ui::GuiItem::Kind::Text && globMatch(pattern, it.text)) {
            if (wanted) return d.pass();
            return d.fail("expected no gui text \"" + pattern + "\", found \"" + it.text + "\"");
        }
    }
    if (!wanted) return d.pass();
    d.fail("expected gui text \"" + pattern + "\", found " + std::to_string(items.size()) + " items");
}

void fileCheck(Driver& d, const std::string& path, bool wanted) {
    const std::filesystem::path rel(path);
    // The test looks at whole path components, so "a/../b" is refused while a name such as "a..b"
    // goes through.
    for (const auto& part : rel)
        if (part == "..") return d.fail("a file path may not leave the data folder");
    // relative_path drops a leading root, so "/save/x.txt" and "save/x.txt" both mean the same
    // file below the data folder.
    const std::string full = d.session().dataDir() + "/" + rel.relative_path().string();
    const bool exists = services::files::fileExists(full);
    d.check(exists == wanted, wanted ? "file " + path : "no file " + path, exists ? "it exists" : "none");
}

// Every recorded address is searched, not just the newest, and a match is not used up, so the same
// check can pass again later. A null list counts as nothing opened; on a mismatch the last address
// is the one reported.
void browserCheck(Driver& d, const Words& a, const Target&) {
    const auto* opened = d.session().openedAddresses();
    std::string found = "nothing opened";
    if (opened != nullptr && !opened->empty()) {
        for (const auto& address : *opened)
            if (globMatch(a[0], address)) return d.pass();
        found = opened->back();
    }
    d.fail("expected browser at \"" + a[0] + "\", found " + found);
}

// Looks for the text in a fixed order: the component the target names, if it is a ui::Text, then
// the first ui::Text getInChildren returns, and after that the same two steps for ui::TextMesh. A
// target with both kinds is therefore judged by its ui::Text. A named component of another type
// does not fail the check; the search falls back to its object.
void textCheck(Driver& d, const Words& a, const Target& t) {
    ui::Text* text = t.component != nullptr ? dynamic_cast<ui::Text*>(t.component) : nullptr;
    if (text == nullptr) {
        auto texts = t.object->getInChildren<ui::Text>();
        if (!texts.empty()) text = texts.front();
    }
    const std::string* found = text != nullptr ? &text->text : nullptr;
    // Texts shown in the 3D scene read the same way.
    if (found == nullptr) {
        auto* mesh = t.component != nullptr ? dynamic_cast<ui::TextMesh*>(t.component) : nullptr;
        if (mesh == nullptr) {
            auto meshes = t.object->getInChildren<ui::TextMesh>();
            if (!meshes.empty()) mesh = meshes.front();
        }
        if (mesh != nullptr) found = &mesh->text;
    }
    // Having no text component at all is reported apart from a mismatch. An empty string in an
    // existing component still reaches the glob match below.
    if (found == nullptr) return d.fail("no text at " + a[0]);
    d.check(globMatch(a[1], *found), "text \"" + a[1] + "\"", "\"" + *found + "\"");
}

void activeCheck(Driver& d, const Words& a, const Target& t) {
    bool v = false;
    if (!parseBool(a[1], v)) return d.fail("expect active takes true or false");
    d.check(t.object->activeSelf() == v, a[0] + " active " + a[1], t.object->activeSelf() ? "true" : "false");
}

void usableCheck(Driver& d, const Words& a, const Target& t) {
    bool v = false;
    if (!parseBool(a[1], v)) return d.fail("expect usable takes true or false");
    // Only the interactable flag of the selectable found from this object is compared. Whether
    // another widget covers it plays no part here, unlike in the click and slide commands.
    ui::Selectable* sel = input::selectableAt(t.object);
    if (sel == nullptr) return d.fail("no button, toggle or slider at " + a[0]);
    d.check(sel->interactable == v, a[0] + " usable " + a[1], sel->interactable ? "true" : "false");
}

void sliderCheck(Driver& d, const Words& a, const Target& t) {
    double v = 0, eps = 1e-4;
    // The third word is parsed only when it was given; otherwise eps keeps its default of 1e-4.
    if (!parseDouble(a[1], v) || (a.size() == 3 && !parseDouble(a[2], eps))) return d.fail("expect slider takes numbers");
    ui::Selectable* sel = input::selectableAt(t.object);
    // A missing selectable and one without a slider value both end up as nullopt, so a button at
    // the target gives the same "no slider" failure as an empty object.
    auto value = sel != nullptr ? sel->sliderValue() : std::nullopt;
    if (!value) return d.fail("no slider at " + a[0]);
    d.check(std::fabs(double(*value) - v) <= eps, "slider " + a[1], num(*value));
}

enum class Vec { Scale, Position, Rotation };

// Scale is read from the local transform, while position and rotation are world values, so a
// parent's movement changes the last two but not the first. EPS applies to each axis separately,
// not to the length of the difference.
void vectorCheck(Driver& d, const Words& a, const Target& t, Vec which, const char* name) {
    double want[3] = {}, eps = 1e-3;
    if (!parseDouble(a[1], want[0]) || !parseDouble(a[2], want[1]) || !parseDouble(a[3], want[2]) ||
        (a.size() == 5 && !parseDouble(a[4], eps)))
        return d.fail(std::string("expect ") + name + " takes numbers");
    const glm::vec3 v = which == Vec::Scale      ? t.object->transform.localScale
                        : which == Vec::Position ? t.object->worldPosition()
                                                 : quatToEuler(t.object->worldRotation());
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        // Angles need the wrapped gap: 359.9995 against 0 is about 0.0005 apart and passes with
        // the default eps of 1e-3, where a plain difference would be nearly 360. The Euler triples
        // are compared axis by axis, so another triple for the same orientation does not match.
        const double gap = which == Vec::Rotation ? angleGap(v[i], want[i]) : std::fabs(v[i] - want[i]);
        ok = ok && gap <= eps;
    }
    d.check(ok, std::string(name) + " " + a[1] + " " + a[2] + " " + a[3], num(v.x) + " " + num(v.y) + " " + num(v.z));
}

// The animator must sit on the target object itself, since get is used rather than a search of the
// children. The time is optional, and EPS can only follow a time.
void stateCheck(Driver& d, const Words& a, const Target& t) {
    auto* anim = t.object->get<media::Animator>();
    if (anim == nullptr) return d.fail("no animator on " + a[0]);
    double nt = 0, eps = 0.02;
    if ((a.size() >= 3 && !parseDouble(a[2], nt)) || (a.size() == 4 && !parseDouble(a[3], eps)))
        return d.fail("expect state takes numbers after the state");
    const std::string state = anim->currentState();
    const double found = anim->normalizedTime();
    // Without a time word only the state name counts. The time is compared as it is, with no
    // wrapping: 1.25 against 0.25 differs by 1 and fails.
    const bool ok = state == a[1] && (a.size() < 3 || std::fabs(found - nt) <= eps);
    d.check(ok, "state \"" + a[1] + "\"" + (a.size() >= 3 ? " at " + a[2] : std::string()),
            "\"" + state + "\" at " + num(found));
}

void playingCheck(Driver& d, const Words& a, const Target& t) {
    bool v = false;
    if (!parseBool(a[1], v)) return d.fail("expect playing takes true or false");
    bool playing = false;
    // A video player takes precedence: on an object holding both, the audio source is not
    // consulted.
    if (auto* video = t.object->get<media::VideoPlayer>())
        playing = video->isPlaying();
    else if (auto* source = t.object->get<media::AudioSource>())
        playing = source->isPlaying();
    else
        return d.fail("no audio source or video player on " + a[0]);
    d.check(playing == v, a[0] + " playing " + a[1], playing ? "true" : "false");
}

}  // namespace

// Adds one row per check to table.checks. The handlers index their words without testing the size
// again, so the two counts in a row must agree with what its handler reads: "slider" allows 2 to 3
// because sliderCheck treats a third word as EPS. The flag after the counts must be true for a
// handler that uses its Target. The order of the rows is the order in the help text.
void addCoreChecks(CommandTable& table) {
    auto& c = table.checks;
    c.push_back({"scene", "scene NAME", 1, 1, false, sceneCheck,
                 "the page shown is NAME"});
    c.push_back({"text", "text TARGET \"S\"", 2, 2, true, textCheck,
                 "the text or 3D text at TARGET reads S (* matches any run)"});
    c.push_back({"active", "active TARGET true|false", 2, 2, true, activeCheck,
                 "the object's own shown flag"});
    c.push_back({"usable", "usable TARGET true|false", 2, 2, true, usableCheck,
                 "the widget can be used"});
    c.push_back({"slider", "slider TARGET V [EPS]", 2, 3, true, sliderCheck,
                 "the slider's value, within EPS"});
    c.push_back({"setting", "setting KEY V", 2, 2, false, settingCheck,
                 "the settings store holds V under KEY"});
    c.push_back({"timescale", "timescale V", 1, 1, false, timeScaleCheck,
                 "the global time scale"});
    c.push_back({"ar", "ar no-loader|initialised|deinitialised", 1, 1, false, arCheck,
                 "the AR runtime's state"});
    c.push_back({"session", "session enabled|disabled", 1, 1, false, sessionCheck,
                 "the AR session is enabled or disabled"});
    c.push_back({"state", "state TARGET \"STATE\" [NT [EPS]]", 2, 4, true, stateCheck,
                 "the animator on TARGET: its state and normalised time"});
    c.push_back({"playing", "playing TARGET true|false", 2, 2, true, playingCheck,
                 "the audio source or video player on TARGET plays"});
    // The handler field is a plain function pointer, so these lambdas must stay without captures.
    // They fix the extra arguments that let three rows share vectorCheck.
    c.push_back({"scale", "scale TARGET X Y Z [EPS]", 4, 5, true,
                 [](Driver& d, const Words& a, const Target& t) { vectorCheck(d, a, t, Vec::Scale, "scale"); },
                 "local scale of TARGET, within EPS"});
    c.push_back({"position", "position TARGET X Y Z [EPS]", 4, 5, true,
                 [](Driver& d, const Words& a, const Target& t) { vectorCheck(d, a, t, Vec::Position, "position"); },
                 "world position of TARGET, within EPS"});
    c.push_back({"rotation", "rotation TARGET X Y Z [EPS]", 4, 5, true,
                 [](Driver& d, const Words& a, const Target& t) { vectorCheck(d, a, t, Vec::Rotation, "rotation"); },
                 "euler angles of TARGET in degrees, within EPS"});
    c.push_back({"log", "log \"LINE\"", 1, 1, false, [](Driver& d, const Words& a, const Target&) { logCheck(d, a[0], true); },
                 "a line logged since the last matched expect log"});
    c.push_back({"no-log", "no-log \"LINE\"", 1, 1, false,
                 [](Driver& d, const Words& a, const Target&) { logCheck(d, a[0], false); },
                 "no such line logged since the last matched expect log"});
    c.push_back({"file", "file PATH", 1, 1, false, [](Driver& d, const Words& a, const Target&) { fileCheck(d, a[0], true); },
                 "PATH exists in the private data folder"});
    c.push_back({"no-file", "no-file PATH", 1, 1, false,
                 [](Driver& d, const Words& a, const Target&) { fileCheck(d, a[0], false); },
                 "PATH does not exist in the private data folder"});
    c.push_back({"gui", "gui \"S\"", 1, 1, false, [](Driver& d, const Words& a, const Target&) { guiCheck(d, a[0], true); },
                 "the last immediate-mode pass drew S"});
    c.push_back({"no-gui", "no-gui \"S\"", 1, 1, false,
                 [](Driver& d, const Words& a, const Target&) { guiCheck(d, a[0], false); },
                 "the last immediate-mode pass did not draw S"});
    c.push_back({"browser", "browser \"URL\"", 1, 1, false, browserCheck,
                 "the browser was asked to open URL"});
    // A check named "quit" can exist beside the command "quit" because checks and commands are
    // kept in separate lists.
    c.push_back({"quit", "quit", 0, 0, false,
                 [](Driver& d, const Words&, const Target&) { d.check(d.runtime().quitRequested(), "quit", "still running"); },
                 "the app asked to quit"});
}

}  // namespace sk::host
