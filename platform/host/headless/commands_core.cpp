// The acting commands of the runtime, the pages' widgets, tracking and the window.
#include <cmath>
#include <ostream>

#include "platform/ar/tracked_images.h"
#include "platform/core/controller.h"
#include "platform/host/headless/commands.h"
#include "platform/host/headless/page_dump.h"
#include "platform/input/dispatch.h"
#include "platform/input/selectable.h"
#include "platform/services/settings_store.h"
#include "platform/ui/gui.h"
#include "platform/ui/widgets.h"

namespace sk::host {

namespace {

// A window hook answering "" on success; refused as headless without a window.
template <class Hook, class... A>
bool callHook(Driver& d, const Hook& hook, const char* name, A&&... a) {
    // An unset hook is how a session without a window shows up here. Callers advance a frame only
    // when this returns true, so a refused action does not move time on.
    if (!hook) {
        d.fail(std::string(name) + " needs the window host");
        return false;
    }
    if (auto error = hook(std::forward<A>(a)...); !error.empty()) {
        d.fail(error);
        return false;
    }
    return true;
}

void framesCmd(Driver& d, const Words& a, const Target&) {
    int n = 0;
    // Zero is accepted and asks the driver for no frames. The upper bound keeps a mistyped count
    // from running for a very long time.
    if (!parseCount(a[0], kMaxFrames, n))
        return d.fail("frames takes a whole number from 0 to " + num(kMaxFrames));
    d.frames(n);
}

void waitCmd(Driver& d, const Words& a, const Target&) {
    double s = 0;
    const double dt = d.session().options().dt;
    if (!parseDouble(a[0], s) || s < 0 || s / dt > kMaxFrames)
        return d.fail("wait takes seconds from 0 to " + num(kMaxFrames * dt));
    // Rounds up to whole frames, so at least the requested time passes: at 1/60 s, 0.01 s is 0.6
    // of a frame and becomes 1. Subtracting 1e-9 absorbs division noise, so a quotient a hair
    // above 60 gives 60 frames and not 61.
    d.frames(int(std::ceil(s / dt - 1e-9)));
}

void loadCmd(Driver& d, const Words& a, const Target&) {
    d.runtime().loadScene(a[0]);
    // One frame is run after the request, so the next script line acts after the loop has had a
    // turn. Most acting commands here end the same way.
    d.frames(1);
}

void dumpCmd(Driver& d, const Words&, const Target&) { d.out() << dumpPage(d.runtime()); }

void restartCmd(Driver& d, const Words&, const Target&) {
    d.session().restart();
    // The window is told only after the session has restarted. This hook is optional: a session
    // without a window skips it silently, unlike the commands that go through callHook.
    if (d.window().restarted) d.window().restarted();
}

void helpCmd(Driver& d, const Words&, const Target&) { d.out() << helpText(); }

void quitCmd(Driver& d, const Words&, const Target&) { d.endPrompt(); }

void screenshotCmd(Driver& d, const Words& a, const Target&) { callHook(d, d.window().screenshot, "screenshot", a[0]); }

void frameStatsCmd(Driver& d, const Words&, const Target&) {
    // This hook returns the text to print rather than an error, so callHook, which reads a
    // non-empty answer as a failure, cannot be used.
    if (!d.window().frameStats) return d.fail("framestats needs the window host");
    d.out() << d.window().frameStats() << '\n';
}

void keyCmd(Driver& d, const Words& a, const Target&) {
    if (callHook(d, d.window().key, "key", a[0])) d.frames(1);
}

// Whole window pixels for clickat and resize.
bool pixels(Driver& d, const Words& a, const char* name, int& x, int& y) {
    // Zero passes here, and so does anything up to 100000; further limits are left to the hook,
    // whose error text is reported by callHook.
    if (!parseCount(a[0], 1e5, x) || !parseCount(a[1], 1e5, y)) {
        d.fail(std::string(name) + " takes whole numbers of window pixels");
        return false;
    }
    return true;
}

void clickAtCmd(Driver& d, const Words& a, const Target&) {
    int x = 0, y = 0;
    // The order matters: the numbers are parsed first, then the hook runs, and the frame follows
    // only if both succeeded.
    if (pixels(d, a, "clickat", x, y) && callHook(d, d.window().clickAt, "clickat", x, y)) d.frames(1);
}

void resizeCmd(Driver& d, const Words& a, const Target&) {
    int x = 0, y = 0;
    if (pixels(d, a, "resize", x, y) && callHook(d, d.window().resize, "resize", x, y)) d.frames(1);
}

void settingCmd(Driver& d, const Words& a, const Target&) {
    double v = 0;
    // The limit is the largest 32-bit int, tested before the cast because converting a double
    // outside the int range is undefined. The test is symmetric, so -2147483647 is the lowest
    // value accepted.
    if (!parseDouble(a[1], v) || v != std::floor(v) || std::fabs(v) > 2147483647.0)
        return d.fail("setting takes a whole number");
    d.runtime().settings().setInt(a[0], int(v));
    // Saving at once means the value does not depend on some later save, for example when
    // "restart" is the next command.
    d.runtime().settings().save();
}

// Splits at the first dot, so "A.b.c" means class A and operation "b.c". The names are checked
// against the registry before a controller is looked up, which separates an unknown operation from
// a known one whose controller is not active on this page. No frame is run afterwards.
void callCmd(Driver& d, const Words& a, const Target&) {
    const auto dot = a[0].find('.');
    if (dot == std::string::npos) return d.fail("call needs Class.Operation");
    const std::string cls = a[0].substr(0, dot), op = a[0].substr(dot + 1);
    const auto* info = d.session().registry().find(cls);
    const auto* opInfo = info != nullptr ? info->operation(op) : nullptr;
    if (opInfo == nullptr) return d.fail("no operation " + shortened(a[0]));
    Controller* c = d.runtime().findController(cls, true);
    if (c == nullptr) return d.fail("no active " + cls + " on this page");
    auto arg = scene::parseArg(opInfo->arg, a.size() == 2 ? a[1] : std::string());
    // A word must be given exactly when the operation takes an argument. The counts are tested
    // beside the parse result so that a surplus word is refused and a missing one is not passed on
    // as an empty string.
    if (!arg || (opInfo->arg == ArgKind::None && a.size() == 2) || (opInfo->arg != ArgKind::None && a.size() != 2))
        return d.fail(a[0] + " takes " + toString(opInfo->arg));
    // The call runs inside the runtime's guard, together with the controller and the operation
    // name. Dereferencing arg is valid because an empty result was refused above.
    d.runtime().guard(c, op, [&] { opInfo->call(*c, *arg); });
}

void trackCmd(Driver& d, const Words& a, const Target&) {
    // Several IMAGE STATE pairs go into one report, in the order given.
    if (a.size() % 2 != 0) return d.fail("usage: track IMAGE none|limited|tracking [IMAGE STATE ...]");
    // All states are checked before the first one is applied, so a typing error in the third pair
    // leaves tracking untouched. It also makes the dereference in the next loop valid.
    for (size_t i = 0; i + 1 < a.size(); i += 2)
        if (!ar::parseTrackingState(a[i + 1])) return d.fail("a tracking state is none, limited or tracking");
    for (size_t i = 0; i + 1 < a.size(); i += 2) d.session().tracking().track(a[i], *ar::parseTrackingState(a[i + 1]));
    // A single frame after the whole loop is what puts all the pairs into one report; a frame
    // inside the loop would split them.
    d.frames(1);
}

void untrackCmd(Driver& d, const Words& a, const Target&) {
    d.session().tracking().untrack(a[0]);
    d.frames(1);
}

// The size comes from the immediate-mode gui's screen and is handed to the pointer test in
// reachable.
glm::vec2 screenSize(Runtime& rt) { return {float(rt.gui().screenWidth()), float(rt.gui().screenHeight())}; }

// A 3D object as the window's pointer reaches it: refused, with the reason, where the window
// could not hit it (no collider, switched off, covered by a widget, behind another object).
bool reachable(Driver& d, const Target& t, std::string_view action) {
    std::string refusal;
    if (input::pointerPointOn(*d.runtime().scene(), *t.object, screenSize(d.runtime()), action, refusal)) return true;
    d.fail(refusal);
    return false;
}

// Several targets are pressed in the order given within one frame, as quick taps in the window can be.
// A tap also selects the selectable there (gesture library) and deselects the others.
void tapCmd(Driver& d, const Words& a, const Target& t) {
    // The row resolves only the first word, which arrives as t; the remaining words are resolved
    // here.
    std::vector<Target> all(a.size());
    all[0] = t;
    for (size_t i = 1; i < a.size(); ++i) {
        std::string error;
        if (!d.resolve(a[i], all[i], error)) return d.fail(error);
    }
    // Reachability is settled for every target before any is pressed. One refusal therefore
    // cancels the whole tap, and a press cannot affect the test of a later target.
    for (const Target& each : all)
        if (!reachable(d, each, "tap")) return;
    for (const Target& each : all) {
        // Selection comes before the Down event for each object, so a handler of that event runs
        // with the selection already changed.
        input::tapSelect(d.runtime(), each.object);
        input::sendPointerEvent(d.runtime(), *each.object, input::PointerEvent::Down);
    }
    d.frames(1);
}

// The pointer moves onto the object: off the one it was over first, as in the window.
void hoverCmd(Driver& d, const Words&, const Target& t) {
    if (!reachable(d, t, "hover")) return;
    // The driver remembers the hovered object between commands, and hover and unhover keep it in
    // step with the events sent. Going from A to B sends Exit to A, then Enter to B, and stores B.
    // Hovering the same object twice is refused, so Enter is not sent again without an Exit.
    Object* old = d.hovered();
    if (old == t.object) return d.fail("hover refused: the pointer is already over " + t.object->path());
    if (old != nullptr) input::sendPointerEvent(d.runtime(), *old, input::PointerEvent::Exit);
    input::sendPointerEvent(d.runtime(), *t.object, input::PointerEvent::Enter);
    d.setHovered(t.object);
    d.frames(1);
}

// Only the object the pointer is over can be left; its collider may have gone off meanwhile.
void unhoverCmd(Driver& d, const Words&, const Target& t) {
    if (d.hovered() != t.object)
        return d.fail("unhover refused: the pointer is not over " + t.object->path() + " (hover it first)");
    input::sendPointerEvent(d.runtime(), *t.object, input::PointerEvent::Exit);
    // Clearing the remembered object keeps the next hover from sending a second Exit to it.
    d.setHovered(nullptr);
    d.frames(1);
}

// A widget under an opaque panel cannot be reached by a learner's pointer.
// Widgets that are missing, hidden or not usable are refused after this, with their own reason.
bool uncovered(Driver& d, const Target& t, std::string_view action) {
    std::string refusal;
    const ui::Selectable* sel = input::reachableSelectable(t.object, action, refusal);
    // Returning true with no selectable does not mean the action will work: the refusal text is
    // dropped here and the input call that follows in the caller gives its own error.
    if (sel == nullptr || d.runtime().scene() == nullptr) return true;
    // The cover test uses the selectable's object, not the target's, because the selectable found
    // may sit on a different object than the one named.
    if (Object* cover = input::widgetCovering(*d.runtime().scene(), sel->object())) {
        d.fail(std::string(action) + " refused: " + sel->object().path() + " is covered by " + cover->path());
        return false;
    }
    return true;
}

// The cover test has to come first, since clickWidget acts on the page as soon as it accepts the
// widget. Press and slide follow the same pattern.
void clickCmd(Driver& d, const Words&, const Target& t) {
    std::string error;
    if (!uncovered(d, t, "click")) return;
    if (!input::clickWidget(d.runtime(), t.object, error)) return d.fail(error);
    d.frames(1);
}

// Shared by press and release, which differ only in the down flag and the word used in a refusal.
// A release is also refused when the widget is covered.
void pressCmd(Driver& d, const Target& t, bool down) {
    std::string error;
    if (!uncovered(d, t, down ? "press" : "release")) return;
    if (!input::pressWidget(d.runtime(), t.object, down, error)) return d.fail(error);
    d.frames(1);
}

void slideCmd(Driver& d, const Words& a, const Target& t) {
    double v = 0;
    if (!parseDouble(a[1], v)) return d.fail("slide takes a number");
    std::string error;
    if (!uncovered(d, t, "slide")) return;
    // The value is passed on as a float without a range test here; a refusal by slideWidget comes
    // back through error.
    if (!input::slideWidget(d.runtime(), t.object, float(v), error)) return d.fail(error);
    d.frames(1);
}

}  // namespace

// Adds the rows of the acting commands. The handlers rely on the word counts given here and do not
// test them again, apart from optional or repeated words. With the target flag set, the first word
// arrives resolved as t but is still a[0], so "slide" counts 2 words and reads its value from
// a[1].
void addCoreCommands(CommandTable& table) {
    auto& c = table.commands;
    c.push_back({"frames", "frames N", 1, 1, false, framesCmd,
                 "advance the frame loop N frames (1/60 s each unless --dt says otherwise)"});
    c.push_back({"wait", "wait SECONDS", 1, 1, false, waitCmd,
                 "advance the frame loop by SECONDS of unscaled time"});
    c.push_back({"load", "load SCENE", 1, 1, false, loadCmd,
                 "switch to the page SCENE (the catalogue's names)"});
    c.push_back({"click", "click TARGET", 1, 1, true, clickCmd,
                 "a learner's click on the button, toggle or slider at TARGET or above it"});
    c.push_back({"press", "press TARGET", 1, 1, true, [](Driver& d, const Words&, const Target& t) { pressCmd(d, t, true); },
                 "pointer down on the widget at TARGET (press-and-hold buttons)"});
    c.push_back({"release", "release TARGET", 1, 1, true, [](Driver& d, const Words&, const Target& t) { pressCmd(d, t, false); },
                 "pointer up on the widget at TARGET"});
    c.push_back({"slide", "slide TARGET VALUE", 2, 2, true, slideCmd,
                 "move the slider at TARGET to VALUE as a learner would"});
    // The -1 lifts the upper limit on words, so tapCmd sizes its list from the words it receives.
    c.push_back({"tap", "tap TARGET [TARGET ...]", 1, -1, true, tapCmd,
                 "pointer down on 3D objects with colliders, in one frame"});
    c.push_back({"hover", "hover TARGET", 1, 1, true, hoverCmd,
                 "the pointer moves onto a 3D object"});
    c.push_back({"unhover", "unhover TARGET", 1, 1, true, unhoverCmd,
                 "the pointer leaves the 3D object it is over"});
    // The flag is false because the first word is an image name handed to tracking, not an object
    // on the page. The minimum of 2 ensures one full pair; trackCmd itself refuses an odd count.
    c.push_back({"track", "track IMAGE none|limited|tracking [IMAGE STATE ...]", 2, -1, false, trackCmd,
                 "an AR report: the card images in these tracking states"});
    c.push_back({"untrack", "untrack IMAGE", 1, 1, false, untrackCmd,
                 "an AR report: the card image removed"});
    c.push_back({"call", "call Class.Operation [ARG]", 1, 2, false, callCmd,
                 "run a controller's operation at once, as a bound button would"});
    c.push_back({"setting", "setting KEY VALUE", 2, 2, false, settingCmd,
                 "write a whole number into the settings store"});
    c.push_back({"restart", "restart", 0, 0, false, restartCmd,
                 "tear the app down and start it again with the same data folder"});
    c.push_back({"dump", "dump", 0, 0, false, dumpCmd,
                 "print the page: widgets, texts, shown or hidden, usable or not"});
    c.push_back({"screenshot", "screenshot FILE", 1, 1, false, screenshotCmd,
                 "save the window's picture as PNG (window only)"});
    c.push_back({"clickat", "clickat X Y", 2, 2, false, clickAtCmd,
                 "click at window pixels (window only)"});
    c.push_back({"resize", "resize WIDTH HEIGHT", 2, 2, false, resizeCmd,
                 "resize the window (window only)"});
    c.push_back({"key", "key NAME", 1, 1, false, keyCmd,
                 "press and let go a key, e.g. T, F1, Escape (window only)"});
    c.push_back({"framestats", "framestats", 0, 0, false, frameStatsCmd,
                 "print frame times since the last call (window only)"});
    c.push_back({"help", "help", 0, 0, false, helpCmd,
                 "list the commands and checks"});
    c.push_back({"quit", "quit", 0, 0, false, quitCmd,
                 "end the session"});
    // A second name for the same handler; a change to quitCmd affects both words.
    c.push_back({"exit", "exit", 0, 0, false, quitCmd,
                 "end the session"});
}

}  // namespace sk::host
