// Runtime: frame order, controller lifecycle, the failure rule, routines, time, scene switches and
// listener lifetimes, on small scenes built from scene-file text with recording controllers.
//
// Suites are prefixed "core_" so that `ctest -R core` selects them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/controller.h"
#include "platform/core/errors.h"
#include "platform/core/event.h"
#include "platform/core/runtime.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene_loader.h"
#include "platform/services/browser.h"
#include "platform/services/platform_facts.h"
#include "platform/services/settings_store.h"
#include "platform/ui/widgets.h"
#include "services_temp_dir.h"

namespace sk {
namespace {

using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

constexpr double kStep = 0.25;  // a binary fraction, so that times add up exactly

// Set by the RuntimeTest constructor and cleared by its destructor. It is a global because
// controllers and free routines have no access to the fixture, and while it is null note() drops
// its line.
Lines* gJournal = nullptr;
void note(const std::string& line) {
    if (gJournal != nullptr) gJournal->push_back(line);
}

// Notes each hook as "<label>.<hook>" (a controller without a label stays quiet). `failIn` names a
// hook that then throws MissingReference for the unset field "partner", after noting it.
class Recorder : public Controller {
public:
    static constexpr std::string_view kName = "Recorder";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Recorder>& c) {
        c.field("label", &Recorder::label)
            .field("failIn", &Recorder::failIn)
            .field("partner", &Recorder::partner)
            .operation("Fail", &Recorder::Fail)
            .operation("Say", &Recorder::Say);
    }

    // Empty means the recorder writes nothing for its hooks. Say and the plugged-in functions
    // still write.
    std::string label;
    std::string failIn;
    // No scene in these tests sets this field, so Fail() throws whenever it is called.
    Recorder* partner = nullptr;
    // Assigned after boot(), which has already run awake and onEnable. That is still in time,
    // because start waits for the first frame.
    std::function<void()> onStart;   // extra behaviour a test plugs in
    std::function<void()> onUpdate;

    void awake() override { hook("awake"); }
    void onEnable() override { hook("onEnable"); }
    void start() override {
        hook("start");
        if (onStart) onStart();
    }
    void update() override {
        hook("update");
        if (onUpdate) onUpdate();
    }
    void onDisable() override { hook("onDisable"); }
    void onGui() override { hook("onGui"); }

    // Serves three callers: hook() for `failIn`, button handlers named in a scene, and the routine
    // failing(). The failure rule is thus tested with the same error from each of them.
    void Fail() { need(partner, "partner"); }
    void Say(std::string word) { note(label + " says " + word); }

private:
    // The line is written before the throw, so a failing call still counts in the journal. Because
    // start() and update() call this first, a failure here also skips onStart or onUpdate.
    void hook(const std::string& name) {
        if (!label.empty()) note(label + "." + name);
        if (failIn == name) Fail();
    }
};

// A platform-style component that advances with the frame (step 7).
class Advancer : public Component {
public:
    static constexpr std::string_view kName = "Advancer";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Advancer>&) {}
    bool advances() const override { return true; }
    void advance(double, double) override { note("advance"); }
};

// Parameters are taken by value because a coroutine copies them into its own frame. A reference to
// the caller's temporary string would dangle after the first wait. ticker("t", 2) writes "t 0", "t
// 1" and "t done" in three successive frames.
Routine ticker(std::string name, int steps) {
    for (int i = 0; i < steps; ++i) {
        note(name + " " + std::to_string(i));
        co_await NextFrame{};
    }
    note(name + " done");
}

// A wait of 0 seconds still suspends: the line comes one frame later, as
// WaitSecondsCountsScaledTime expects.
Routine sleeper(std::string name, double seconds) {
    co_await WaitSeconds{seconds};
    note(name + " woke");
}

// The handle is held by value, so the routine waited on can be looked at even after it has ended.
Routine waiter(std::string name, RoutineHandle other) {
    co_await other;
    note(name + " resumed");
}

// The inner startRoutine runs the ticker to its first wait before this routine suspends, so "c 0"
// directly follows "p start". The new routine also comes after this one in running order.
Routine parent(Recorder* owner) {
    note("p start");
    co_await owner->startRoutine(ticker("c", 1));
    note("p resumed");
}

// The wait before Fail() matters: the exception then leaves while the runtime resumes the routine,
// not inside startRoutine() where start's own error handling would be tested instead. "f after"
// must not appear.
Routine failing(Recorder* owner) {
    note("f before");
    co_await NextFrame{};
    owner->Fail();
    note("f after");
}

using scene::TextScenes;

// The recorder has no label, so its hooks stay quiet and the journal holds just what a test's own
// functions and routines write.
const char* const kQuietA = R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}]}]})";
const char* const kEmpty = R"({"objects": []})";

// Owns everything a runtime needs and runs it one frame at a time. Tests call boot() with scene
// text, plug behaviour into recorders found by path, then compare what frame() or take() returns
// with the expected lines. Failures are read separately from the log through errors().
class RuntimeTest : public ::testing::Test {
protected:
    RuntimeTest() {
        gJournal = &journal_;
        // The registry must know each class before boot(), since scene text refers to components
        // by type name. Fixtures that need more classes register them in their own constructors.
        ui::registerWidgets(registry_);
        scene::registerClass<Recorder>(registry_);
        scene::registerClass<Advancer>(registry_);
    }
    ~RuntimeTest() override {
        runtime_.reset();  // its onDisable calls still write to the journal
        gJournal = nullptr;
    }

    // A fresh runtime on these scenes, with the first one open; the journal starts empty.
    void boot(std::map<std::string, std::string> scenes, const std::string& first = "One") {
        // The old runtime goes first, so the onDisable lines of its teardown land in the journal
        // and are then cleared. The log is not cleared, so errors() covers every boot of a test.
        runtime_.reset();
        journal_.clear();
        RuntimeParts parts;
        parts.scenes = std::make_unique<TextScenes>(registry_, std::move(scenes));
        parts.settings = services::SettingsStore::open(dir_ / "settings.sqlite3", log_);
        parts.facts = std::make_unique<services::PlatformFacts>(
            *services::makePlatformFacts("desktop", "", dir_.path().string(), (dir_ / "data").string()));
        parts.browser = std::make_unique<services::RecordingBrowser>(log_);
        parts.assetsRoot = dir_.path();
        // Each frame advances unscaled time by exactly this step, whatever the real clock does.
        // That makes exact comparison of times possible.
        parts.fixedStep = kStep;
        runtime_ = std::make_unique<Runtime>(std::move(parts), log_);
        if (!runtime_->openFirstScene(first)) throw std::runtime_error("scene '" + first + "' refused");
    }

    Runtime& runtime() { return *runtime_; }
    // Looks in the scene that is current at the call and throws when nothing is found, so results
    // can be used unchecked. A reference is good until its scene is torn down; after a switch,
    // look the object up again.
    Object& obj(const std::string& path) {
        Object* o = runtime_->scene()->find(path);
        if (o == nullptr) throw std::runtime_error("no object " + path);
        return *o;
    }
    Recorder& rec(const std::string& path) {
        // With several recorders on one object this gives the first: rec("/First") in the frame
        // order test is the one labelled "z".
        Recorder* r = obj(path).get<Recorder>();
        if (r == nullptr) throw std::runtime_error("no Recorder on " + path);
        return *r;
    }
    // The journal since the last take.
    Lines take() { return std::exchange(journal_, {}); }
    // One frame, and what it wrote to the journal.
    Lines frame() {
        // Drops what was written since the last take, such as install or setActive() lines. A test
        // that wants to check those must call take() before frame().
        take();
        runtime_->frame();
        return take();
    }
    int count(const std::string& line) const { return int(std::count(journal_.begin(), journal_.end(), line)); }
    // Gathers errors since the test began, not since the last frame. Tests that expect further
    // errors compare with an earlier count.
    Lines errors() const {
        Lines out;
        for (const auto& l : log_.lines())
            if (l.level == LogLevel::Error) out.push_back(l.text);
        return out;
    }

    // Declared before the runtime, so the directory with the settings file, the log and the
    // registry outlive it when members are destroyed in reverse order.
    services::testing::TempDir dir_;
    Log log_;
    scene::Registry registry_;
    Lines journal_;
    std::unique_ptr<Runtime> runtime_;
};

using core_FrameOrder = RuntimeTest;
using core_Lifecycle = RuntimeTest;
using core_Failures = RuntimeTest;
using core_Routines = RuntimeTest;
using core_Time = RuntimeTest;
using core_SceneSwitch = RuntimeTest;
using core_Events = RuntimeTest;

// ---------------------------------------------------------------------------------------------
// Frame order

TEST_F(core_FrameOrder, InstallAwakensEverythingThenEachFrameRunsItsStepsInSceneFileOrder) {
    // The labels run z, m, a, b, against the alphabet, so an order sorted by label would not pass.
    // Two recorders share one object and a child stands before the next top-level object, which
    // pins down component order and depth-first order.
    boot({{"One", R"({"objects": [
        {"name": "First", "components": [{"type": "Recorder", "label": "z"}, {"type": "Recorder", "label": "m"}],
         "children": [{"name": "Child", "components": [{"type": "Recorder", "label": "a"}]}]},
        {"name": "Second", "components": [{"type": "Recorder", "label": "b"}, {"type": "Advancer"}]}]})"}});
    // Every controller is awoken and enabled at install, before any frame (and so before any start).
    EXPECT_EQ(take(), (Lines{"z.awake", "z.onEnable", "m.awake", "m.onEnable", "a.awake", "a.onEnable", "b.awake",
                             "b.onEnable"}));

    Recorder& z = rec("/First");
    // The routine runs to its first wait inside start, so "routine 0" falls between z.start and
    // m.start. Later steps belong to the routine pass, after the updates.
    z.onStart = [&z] { z.startRoutine(ticker("routine", 10)); };
    // A posted call runs once, which is why "event" is missing from the second frame, while the
    // two hooks below run in both.
    runtime().post([] { note("event"); });
    runtime().setArReportHook([] { note("ar"); });
    // The count read here shows that it rises after drawing: 0 in the first frame and 1 in the
    // second.
    runtime().setDrawHook([this] { note("draw after " + std::to_string(runtime().time().frameCount) + " frames"); });

    EXPECT_EQ(frame(), (Lines{"event", "ar",                                            // 2, 3
                              "z.start", "routine 0", "m.start", "a.start", "b.start",  // 4
                              "z.update", "m.update", "a.update", "b.update",           // 5
                              "advance",                                                // 7
                              "z.onGui", "m.onGui", "a.onGui", "b.onGui",               // 8
                              "draw after 0 frames"}));                                 // 9, then 10
    EXPECT_EQ(frame(), (Lines{"ar", "z.update", "m.update", "a.update", "b.update",
                              "routine 1",  // 6: after the updates, before onGui
                              "advance", "z.onGui", "m.onGui", "a.onGui", "b.onGui", "draw after 1 frames"}));
    EXPECT_EQ(runtime().time().frameCount, 2);
    EXPECT_TRUE(errors().empty());
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

TEST_F(core_Lifecycle, ParentActivityReachesOnlyChildrenActiveThemselves) {
    boot({{"One", R"({"objects": [
        {"name": "Parent", "components": [{"type": "Recorder", "label": "p"}], "children": [
            {"name": "Kid", "components": [{"type": "Recorder", "label": "k"}]},
            {"name": "Sleeper", "active": false, "components": [{"type": "Recorder", "label": "s"}]}]}]})"}});
    EXPECT_EQ(take(), (Lines{"p.awake", "p.onEnable", "k.awake", "k.onEnable"}));
    // Uses up the first frame with its start calls, so that a repeated start would show in the
    // later frames.
    frame();

    Object& parent = obj("/Parent");
    parent.setActive(false);
    EXPECT_EQ(take(), (Lines{"p.onDisable", "k.onDisable"}));
    EXPECT_EQ(frame(), Lines{});

    parent.setActive(true);
    EXPECT_EQ(take(), (Lines{"p.onEnable", "k.onEnable"}));  // no second awake; the sleeper stays asleep
    EXPECT_EQ(frame(), (Lines{"p.update", "k.update", "p.onGui", "k.onGui"}));  // no second start

    parent.setActive(true);  // already active: nothing
    // The kid is disabled on its own here, so switching the parent off and on afterwards gives
    // lines for "p" alone. Its own flag stays off and keeps it out of the parent's return.
    obj("/Parent/Kid").setActive(false);
    parent.setActive(false);
    parent.setActive(true);
    EXPECT_EQ(take(), (Lines{"k.onDisable", "p.onDisable", "p.onEnable"}));
}

TEST_F(core_Lifecycle, CreatedInactiveOrDisabledWaitsForItsFirstActivation) {
    boot({{"One", R"({"objects": [
        {"name": "Hidden", "active": false, "components": [{"type": "Recorder", "label": "h"}],
         "children": [{"name": "Inner", "components": [{"type": "Recorder", "label": "i"}]}]},
        {"name": "Shown", "components": [{"type": "Recorder", "label": "d", "enabled": false}]}]})"}});
    // A disabled controller on an active object is awoken but not enabled.
    EXPECT_EQ(take(), (Lines{"d.awake"}));
    EXPECT_EQ(frame(), Lines{});

    // Inner's own flag was on all along. It was held back by its parent, so one call wakes both,
    // the parent first.
    obj("/Hidden").setActive(true);
    EXPECT_EQ(take(), (Lines{"h.awake", "h.onEnable", "i.awake", "i.onEnable"}));
    Recorder& d = rec("/Shown");
    d.setEnabled(true);
    EXPECT_EQ(take(), (Lines{"d.onEnable"}));
    // Starts follow scene order and not the order of waking: "d" was awoken at install, long
    // before "h", yet starts last.
    EXPECT_EQ(frame(), (Lines{"h.start", "i.start", "d.start", "h.update", "i.update", "d.update", "h.onGui",
                              "i.onGui", "d.onGui"}));

    d.setEnabled(false);
    EXPECT_EQ(take(), (Lines{"d.onDisable"}));
    EXPECT_EQ(frame(), (Lines{"h.update", "i.update", "h.onGui", "i.onGui"}));
    d.setEnabled(true);
    EXPECT_EQ(take(), (Lines{"d.onEnable"}));
    EXPECT_EQ(frame(), (Lines{"h.update", "i.update", "d.update", "h.onGui", "i.onGui", "d.onGui"}));  // no second start
}

// ---------------------------------------------------------------------------------------------
// Failures

struct FailingHook {
    const char* hook;
    int calls;  // how often the hook runs in the session of the test: two frames, then a switch
};

class core_FailingHook : public RuntimeTest, public ::testing::WithParamInterface<FailingHook> {};

TEST_P(core_FailingHook, EachCallLogsOneLineAndTheNextControllerStillRuns) {
    const std::string hook = GetParam().hook;
    boot({{"One", R"({"objects": [
              {"name": "Broken", "children": [{"name": "Part", "components": [
                  {"type": "Recorder", "label": "t", "failIn": ")" + hook + R"("}]}]},
              {"name": "After", "components": [{"type": "Recorder", "label": "n"}]}]})"},
          {"Two", kEmpty}});
    runtime().frame();
    runtime().frame();
    // This only requests the switch. The next frame carries it out and runs onDisable on the old
    // controllers. Scene Two has no controllers, so update and onGui stay at two calls and the
    // other hooks at one.
    runtime().loadScene("Two");
    runtime().frame();

    const Lines lines = errors();
    // The count also shows that a failed hook is not retried: a start that throws in the first
    // frame is not called again in the second.
    EXPECT_EQ(int(lines.size()), GetParam().calls);
    for (const auto& line : lines) {
        EXPECT_THAT(line, HasSubstr("Recorder on '/Broken/Part', " + hook + ": "));
        EXPECT_THAT(line, HasSubstr("field 'partner'"));
    }
    // What ran before the throw stays done, and the controller after it gets every one of its calls.
    EXPECT_EQ(count("t." + hook), GetParam().calls);
    EXPECT_EQ(count("n." + hook), GetParam().calls);
}

// The hook's name becomes the last part of the test name, so it must be unique and hold only
// characters that gtest accepts in names.
INSTANTIATE_TEST_SUITE_P(Hooks, core_FailingHook,
                         ::testing::Values(FailingHook{"awake", 1}, FailingHook{"onEnable", 1},
                                           FailingHook{"start", 1}, FailingHook{"update", 2},
                                           FailingHook{"onGui", 2}, FailingHook{"onDisable", 1}),
                         [](const auto& info) { return std::string(info.param.hook); });

TEST_F(core_Failures, EveryHandlerOfAnEventIsItsOwnCall) {
    boot({{"One", R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "a"}]},
        {"name": "B", "components": [{"type": "Recorder", "label": "b"}]},
        {"name": "Button", "components": [{"type": "Button", "onClick": [
            {"target": "/A", "call": "Recorder.Fail"},
            {"target": "/B", "call": "Recorder.Say", "arg": "hi"}]}]}]})"}});
    auto& button = *obj("/Button").get<ui::Button>();
    // The component passed to addListener is the one the log line names if the function throws.
    // Here that is '/A', although the function itself does not touch it.
    button.onClick.addListener(rec("/A"), [] { throw IndexOutOfRange("item 3 of a list of 2"); });
    button.onClick.addListener(rec("/B"), [] { note("b heard"); });
    take();

    ASSERT_TRUE(button.click());
    // The two handlers on A fail and the two on B still run, each after a failing one. Handlers
    // from the scene file run before listeners added in code, as the order of both journal and
    // errors shows.
    EXPECT_EQ(take(), (Lines{"b says hi", "b heard"}));
    const Lines lines = errors();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("Recorder on '/A', Fail: field 'partner'"));
    EXPECT_THAT(lines[1], HasSubstr("Recorder on '/A', listener: item 3 of a list of 2"));
}

// ---------------------------------------------------------------------------------------------
// Frame passes and the cached activity flag

// Controllers that override some of the frame hooks; the registry files each only in its passes.
class UpdateOnly : public Controller {
public:
    static constexpr std::string_view kName = "UpdateOnly";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<UpdateOnly>& c) { c.field("label", &UpdateOnly::label); }
    void update() override { note(label + ".update"); }
    std::string label;
};
class GuiOnly : public Controller {
public:
    static constexpr std::string_view kName = "GuiOnly";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<GuiOnly>& c) { c.field("label", &GuiOnly::label); }
    void onGui() override { note(label + ".onGui"); }
    std::string label;
};
class Silent : public Controller {
public:
    static constexpr std::string_view kName = "Silent";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Silent>&) {}
};
// This class and the next are used in the compile-time checks below and are not registered or
// built. This one has no update of its own, so it checks that an inherited override counts.
class InheritsUpdate : public UpdateOnly {};
class HidesItsUpdate : public Controller {
    void update() override {}
};

// frameHooksOf works on the class at compile time and yields a bit mask. The registry files
// controllers by it, so a hook that went uncounted would leave its controller out of that pass
// with no error at run time.
static_assert(frameHooksOf<Recorder>() == frame_hooks::kAll);
static_assert(frameHooksOf<UpdateOnly>() == frame_hooks::kUpdate);
static_assert(frameHooksOf<GuiOnly>() == frame_hooks::kGui);
static_assert(frameHooksOf<Silent>() == 0);
static_assert(frameHooksOf<InheritsUpdate>() == frame_hooks::kUpdate);
static_assert(frameHooksOf<HidesItsUpdate>() == frame_hooks::kUpdate);  // private: counted, to be safe

// Adds the extra classes once the base constructor has made the registry usable, and before a test
// calls boot().
class core_FramePasses : public RuntimeTest {
protected:
    core_FramePasses() {
        scene::registerClass<UpdateOnly>(registry_);
        scene::registerClass<GuiOnly>(registry_);
        scene::registerClass<Silent>(registry_);
    }
};
using core_ActiveFlag = RuntimeTest;

TEST_F(core_FramePasses, EachPassVisitsOnlyTheControllersWhoseClassHasThatHook) {
    boot({{"One", R"({"objects": [
        {"name": "U", "components": [{"type": "UpdateOnly", "label": "u"}]},
        {"name": "S", "components": [{"type": "Silent"}]},
        {"name": "G", "active": false, "components": [{"type": "GuiOnly", "label": "g"}]},
        {"name": "R", "components": [{"type": "Recorder", "label": "r"}]}]})"}});
    const Scene& scene = *runtime().scene();
    EXPECT_EQ(scene.controllers().size(), 4u);
    EXPECT_EQ(scene.updating(), (std::vector<Controller*>{obj("/U").get<UpdateOnly>(), &rec("/R")}));
    // The passes are filed by class and not by activity: "g" is listed while its object is
    // inactive, and is skipped when the pass runs. Silent appears among the controllers but in
    // neither list.
    EXPECT_EQ(scene.drawing(), (std::vector<Controller*>{obj("/G").get<GuiOnly>(), &rec("/R")}));

    EXPECT_EQ(frame(), (Lines{"r.start", "u.update", "r.update", "r.onGui"}));
    // Only the inactive one is left to start; once shown it starts, then draws in the same frame.
    EXPECT_EQ(scene.unstarted(), (std::vector<Controller*>{obj("/G").get<GuiOnly>()}));
    obj("/G").setActive(true);
    EXPECT_EQ(frame(), (Lines{"u.update", "r.update", "g.onGui", "r.onGui"}));
    EXPECT_TRUE(scene.unstarted().empty());

    // A controller made by hand, not through the registry, takes part in every pass.
    auto made = std::make_unique<Recorder>();
    // The label is set before the component is added, because hooks can run as soon as it joins an
    // active object. Such lines are dropped by the take() inside frame(). The addition goes to the
    // end of each pass, behind "r", although its object stands earlier in the scene.
    made->label = "h";
    obj("/S").addComponent(std::move(made));
    EXPECT_EQ(frame(), (Lines{"h.start", "u.update", "r.update", "h.update", "g.onGui", "r.onGui", "h.onGui"}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(core_ActiveFlag, FollowsTheOwnFlagOfTheObjectAndOfEveryAncestor) {
    boot({{"One", R"({"objects": [
        {"name": "A", "children": [
            {"name": "B", "children": [{"name": "C"}]},
            {"name": "D", "active": false, "children": [{"name": "E"}]}]}]})"}});
    const std::vector<std::string> paths{"/A", "/A/B", "/A/B/C", "/A/D", "/A/D/E"};
    // Looks every object up again and gives one digit for each, in the order of `paths`. "10011"
    // means A, D and E are active and B and C are not.
    auto flags = [&] {
        std::string out;
        for (const auto& p : paths) out += obj(p).activeInHierarchy() ? '1' : '0';
        return out;
    };
    struct Step {
        const char* path;
        bool on;
        const char* flags;  // A, B, C, D, E afterwards
    };
    // Each step changes one own flag and the digits show the effect on the tree. D is switched on
    // while A is off, which changes nothing visible until A returns and gives "11111". C is
    // switched off under an inactive B, so B's return gives "11011", with C still off.
    const Step steps[] = {
        {nullptr, false, "11100"}, {"/A", false, "00000"}, {"/A/D", true, "00000"}, {"/A", true, "11111"},
        {"/A/B", false, "10011"}, {"/A/B/C", false, "10011"}, {"/A/B", true, "11011"}, {"/A/B/C", true, "11111"},
    };
    for (const Step& step : steps) {
        if (step.path != nullptr) obj(step.path).setActive(step.on);
        EXPECT_EQ(flags(), step.flags) << (step.path != nullptr ? step.path : "as built") << " " << step.on;
    }
}

TEST_F(core_ActiveFlag, ReparentingCarriesActivityAndItsLifecycleWithTheObject) {
    boot({{"One", R"({"objects": [
        {"name": "Shown", "children": [{"name": "Kid", "components": [{"type": "Recorder", "label": "k"}],
                                         "children": [{"name": "Grandkid"}]}]},
        {"name": "Hidden", "active": false, "children": [
            {"name": "Sleeper", "components": [{"type": "Recorder", "label": "s"}]}]}]})"}});
    EXPECT_EQ(frame(), (Lines{"k.start", "k.update", "k.onGui"}));
    // These references stay good through the moves below, since setParent moves the object itself.
    // Only its path changes, here to "/Hidden/Kid".
    Object& kid = obj("/Shown/Kid");
    Object& hidden = obj("/Hidden");

    kid.setParent(&hidden);
    EXPECT_FALSE(kid.activeInHierarchy());
    EXPECT_FALSE(obj("/Hidden/Kid/Grandkid").activeInHierarchy());
    EXPECT_EQ(take(), (Lines{"k.onDisable"}));
    EXPECT_EQ(frame(), Lines{});

    kid.setParent(nullptr);  // to the scene's top level
    EXPECT_TRUE(obj("/Kid/Grandkid").activeInHierarchy());
    EXPECT_EQ(take(), (Lines{"k.onEnable"}));
    EXPECT_EQ(frame(), (Lines{"k.update", "k.onGui"}));

    // One never awoken wakes when moved out from under an inactive object, and starts next frame.
    Object& sleeper = obj("/Hidden/Sleeper");
    sleeper.setParent(&obj("/Shown"));
    EXPECT_TRUE(sleeper.activeInHierarchy());
    EXPECT_EQ(take(), (Lines{"s.awake", "s.onEnable"}));
    // The sleeper's start comes before the kid's update, because every pending start in a frame
    // runs ahead of the updates.
    EXPECT_EQ(frame(), (Lines{"s.start", "k.update", "s.update", "k.onGui", "s.onGui"}));

    // A move that keeps it active changes nothing; an inactive object moved stays inactive.
    sleeper.setParent(&kid);
    // Both former children have been moved away by now. The object's own flag is still off, so an
    // active parent does not activate it.
    hidden.setParent(&obj("/Shown"));
    EXPECT_FALSE(hidden.activeInHierarchy());
    EXPECT_EQ(take(), Lines{});
    EXPECT_TRUE(errors().empty());
}

TEST_F(core_ActiveFlag, DestroyedControllersLeaveEveryPass) {
    boot({{"One", R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "label": "a"}],
                                   "children": [{"name": "B", "active": false,
                                                 "components": [{"type": "Recorder", "label": "b"}]}]}]})"},
          {"Two", R"({"objects": [{"name": "N", "components": [{"type": "Recorder", "label": "n"}]}]})"}});
    frame();
    runtime().loadScene("Two");
    // "b" was never enabled and so gets no onDisable. The new scene is installed and runs its
    // whole first frame within the same call.
    EXPECT_EQ(frame(), (Lines{"a.onDisable", "n.awake", "n.onEnable", "n.start", "n.update", "n.onGui"}));
    const Scene& scene = *runtime().scene();
    // Compares whole lists, so a pointer left over from the first scene would show up as an extra
    // entry.
    const std::vector<Controller*> only{&rec("/N")};
    EXPECT_EQ(scene.controllers(), only);
    EXPECT_EQ(scene.updating(), only);
    EXPECT_EQ(scene.drawing(), only);
    EXPECT_TRUE(scene.unstarted().empty());
    EXPECT_EQ(frame(), (Lines{"n.update", "n.onGui"}));
}

// A line logged every frame is echoed once with its count; the kept lines hold every one.
TEST(core_Log, EchoCollapsesRepeatsButKeepsEveryLine) {
    // Declared outside the block so that it outlives the log, which writes to it. The block ends
    // the log before the text is compared, as no later line comes to close the last run of "next".
    std::ostringstream echo;
    {
        Log log;
        log.setEcho(&echo);
        log.info("start");
        for (int i = 0; i < 601; ++i) log.info("X:0");
        log.error("X:0");  // another level is another line
        log.info("next");
        log.info("next");
        // 1 "start", 601 plus 1 error "X:0" and 2 "next" make 605. The echo shows the first of the
        // 601 and counts the other 600.
        EXPECT_EQ(log.lines().size(), 605u);
    }
    EXPECT_EQ(echo.str(), "start\nX:0\n… repeated 600 times\n[error] X:0\nnext\n… repeated 1 time\n");
}

TEST_F(core_ActiveFlag, VisitWalksInTreeOrderTakesNestedWalksAndChildrenAddedOnTheWay) {
    boot({{"One", R"({"objects": [
        {"name": "A", "children": [{"name": "B", "children": [{"name": "C"}]}, {"name": "D"}]},
        {"name": "E"}]})"}});
    std::string order;
    runtime().scene()->visit([&](Object& o) {
        order += o.name();
        // A walk started from within a walk does not disturb the outer one.
        if (o.name() == "B") o.visit([&](Object& inner) { order += "(" + inner.name() + ")"; });
        // A child added on the way is walked as well, in its place.
        if (o.name() == "D") o.addChild(std::make_unique<Object>("F", &o.scene()));
    });
    // A walk begins with the object it is called on, so the inner one gives "(B)(C)". The outer
    // walk then goes on to C and D, finds F as D's new child, and reaches E last.
    EXPECT_EQ(order, "AB(B)(C)CDFE");
}

TEST_F(core_ActiveFlag, AChainOfAnyDepthIsWalkedSwitchedAndDestroyedWithoutRecursion) {
    boot({{"One", R"({"objects": [{"name": "Top"}]})"}});
    Object& top = obj("/Top");
    constexpr int kDepth = 300000;  // deeper than any stack of frames would hold
    Object* last = &top;
    // addChild returns the child it took over, so each round hangs the next object under the
    // previous one and `last` ends at the bottom.
    for (int i = 0; i < kDepth; ++i) last = last->addChild(std::make_unique<Object>("n", &top.scene()));
    int seen = 0;
    top.visit([&](Object&) { ++seen; });
    // One more than the depth, because the walk counts the top object as well.
    EXPECT_EQ(seen, kDepth + 1);
    top.setActive(false);
    EXPECT_FALSE(last->activeInHierarchy());
    top.setActive(true);
    EXPECT_TRUE(last->activeInHierarchy());
    // Asking for the scene that is already open builds it anew. After the next frame `top` and
    // `last` refer to destroyed objects, so the check below looks the top up again.
    runtime().loadScene("One");  // the old scene, chain and all, is torn down
    frame();
    EXPECT_TRUE(obj("/Top").children().empty());
}

TEST(core_Log, KeepsTheNewestLinesOldestFirstOnceTheRingIsFull) {
    Log log;
    for (size_t i = 0; i < Log::kKeep + 3; ++i) log.info("line " + std::to_string(i));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), Log::kKeep);
    EXPECT_EQ(lines.front().text, "line 3");
    EXPECT_EQ(lines.back().text, "line " + std::to_string(Log::kKeep + 2));
    std::uint64_t expected = 3;
    for (const LogLine& line : lines) EXPECT_EQ(line.sequence, expected++);
    EXPECT_EQ(std::distance(lines.begin(), lines.end()), std::ptrdiff_t(Log::kKeep));
    // indexOf turns a sequence number into a place among the kept lines. Sequence numbers keep
    // counting when lines drop out, so with 3 as the oldest, number kKeep sits at kKeep - 3.
    EXPECT_EQ(log.indexOf(Log::kKeep), Log::kKeep - 3);
    EXPECT_EQ(lines[Log::kKeep - 3].text, "line " + std::to_string(Log::kKeep));
}

// ---------------------------------------------------------------------------------------------
// Routines

TEST_F(core_Routines, NextFrameResumesOnceAFrameFromTheNextFrameOn) {
    boot({{"One", kQuietA}});
    Recorder& a = rec("/A");
    RoutineHandle h;
    a.onStart = [&] {
        h = a.startRoutine(ticker("t", 2));
        note("after start");
    };
    EXPECT_EQ(frame(), (Lines{"t 0", "after start"}));  // runs to its first wait at once
    EXPECT_EQ(frame(), (Lines{"t 1"}));
    // The routine has written its last step but is still suspended in the wait after it. It is
    // done once the next frame runs it off its end.
    EXPECT_FALSE(h->done);
    EXPECT_EQ(frame(), (Lines{"t done"}));
    EXPECT_TRUE(h->done);
    EXPECT_EQ(frame(), Lines{});
}

TEST_F(core_Routines, WaitSecondsCountsScaledTime) {
    // At scale 0.5 a frame adds 0.125 s of scaled time, so 1 s takes 8 frames; at scale 2 it adds
    // 0.5 s and takes 2. A wait of 0 s still takes 1 frame, since it cannot end in the frame it
    // began.
    struct Case {
        double scale;
        double seconds;
        int framesLater;  // after the frame it began in, with steps of 0.25 s
    };
    // Begun in frame 3, when scaled and unscaled time have drifted apart (unless the scale is 1).
    for (const Case c : {Case{1.0, 1.0, 4}, Case{0.5, 1.0, 8}, Case{2.0, 1.0, 2}, Case{1.0, 0.0, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " s at scale " << c.scale);
        boot({{"One", kQuietA}});
        runtime().setTimeScale(c.scale);
        Recorder& a = rec("/A");
        a.onUpdate = [this, &a, c] {
            // The count rises at the end of a frame, so it reads 2 during the third. The test
            // holds in that one frame, so a single sleeper is started.
            if (runtime().time().frameCount == 2) a.startRoutine(sleeper("s", c.seconds));
        };
        int woke = 0;
        // The limit keeps a wait that never ends from hanging the test: `woke` then stays 0 and
        // the comparison fails. The longest case ends in frame 3 + 8 = 11.
        for (int f = 1; f <= 20 && woke == 0; ++f)
            if (frame() == Lines{"s woke"}) woke = f;
        EXPECT_EQ(woke, 3 + c.framesLater);
    }
}

TEST_F(core_Routines, WaitNeverEndsWhileTimeStandsStillAndEndsOnceItRunsAgain) {
    boot({{"One", kQuietA}});
    runtime().setTimeScale(0.0);
    Recorder& a = rec("/A");
    a.onStart = [&a] { a.startRoutine(sleeper("s", 1.0)); };
    for (int f = 0; f < 100; ++f) ASSERT_EQ(frame(), Lines{}) << "frame " << f;
    EXPECT_EQ(runtime().time().time, 0.0);
    EXPECT_EQ(runtime().time().unscaledTime, 100 * kStep);

    runtime().setTimeScale(1.0);
    // Time moves on at the end of a frame, so these four frames still see 0, 0.25, 0.5 and 0.75.
    // The fifth is the first to see 1.0, the end of the wait.
    for (int f = 0; f < 4; ++f) EXPECT_EQ(frame(), Lines{});
    EXPECT_EQ(frame(), (Lines{"s woke"}));
}

TEST_F(core_Routines, WaitingOnAnotherRoutineResumesInTheFrameItEnds) {
    boot({{"One", kQuietA}});
    Recorder& a = rec("/A");
    a.onStart = [&a] {
        a.startRoutine(parent(&a));  // waits on a routine it starts, which comes after it
        // The argument is evaluated first, so the ticker starts and writes "t 0" before the waiter
        // exists.
        a.startRoutine(waiter("w", a.startRoutine(ticker("t", 2))));
    };
    EXPECT_EQ(frame(), (Lines{"p start", "c 0", "t 0"}));
    // The parent comes before its child in running order, so at its first turn the child has not
    // ended. It is taken up again later in the same frame, after "t 1", instead of waiting for the
    // next one.
    EXPECT_EQ(frame(), (Lines{"c done", "t 1", "p resumed"}));
    EXPECT_EQ(frame(), (Lines{"t done", "w resumed"}));
}

TEST_F(core_Routines, DeactivatingTheOwnersObjectStopsItsRoutinesForGood) {
    boot({{"One", R"({"objects": [
        {"name": "Parent", "children": [{"name": "Owner", "components": [{"type": "Recorder"}]}]},
        {"name": "Other", "components": [{"type": "Recorder"}]}]})"}});
    Recorder& own = rec("/Parent/Owner");
    Recorder& other = rec("/Other");
    RoutineHandle h;
    own.onStart = [&] { h = own.startRoutine(ticker("own", 100)); };
    other.onStart = [&] { other.startRoutine(ticker("other", 100)); };
    EXPECT_EQ(frame(), (Lines{"own 0", "other 0"}));
    EXPECT_EQ(frame(), (Lines{"own 1", "other 1"}));

    // The owner's own flag is untouched; losing activity through its parent is enough to stop the
    // routine.
    obj("/Parent").setActive(false);
    EXPECT_EQ(frame(), (Lines{"other 2"}));
    EXPECT_TRUE(h->done);  // a routine waiting on it would go on
    // Start is not run a second time and the stopped routine is not resumed, so nothing of "own"
    // comes back.
    obj("/Parent").setActive(true);
    EXPECT_EQ(frame(), (Lines{"other 3"}));
}

TEST_F(core_Routines, ExceptionInsideARoutineLogsOneLineAndEndsIt) {
    boot({{"One", kQuietA}});
    Recorder& a = rec("/A");
    RoutineHandle h;
    a.onStart = [&] {
        // The failing routine is started first, so the lines of "other" show that the pass goes on
        // after the exception.
        h = a.startRoutine(failing(&a));
        a.startRoutine(ticker("other", 100));
    };
    EXPECT_EQ(frame(), (Lines{"f before", "other 0"}));
    EXPECT_EQ(frame(), (Lines{"other 1"}));
    EXPECT_TRUE(h->done);
    EXPECT_EQ(frame(), (Lines{"other 2"}));
    const Lines lines = errors();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("Recorder on '/A', routine: field 'partner'"));
}

// ---------------------------------------------------------------------------------------------
// Time

TEST_F(core_Time, DeltaTimeIsTheStepTimesTheScaleFixedForTheWholeFrame) {
    boot({{"One", kQuietA}});
    std::vector<double> seen;
    rec("/A").onUpdate = [&] {
        seen.push_back(runtime().deltaTime());
        // True only in the first frame. Reading the step before and after the change shows that a
        // new scale waits for the next frame: 0.25 twice, then 0.125 twice.
        if (seen.size() == 1) runtime().setTimeScale(0.5);
        seen.push_back(runtime().deltaTime());
    };
    runtime().frame();
    runtime().frame();
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.25, 0.125, 0.125}));
    // 0.25 from the first frame plus 0.125 from the second; unscaled time counts both in full.
    EXPECT_EQ(runtime().time().time, 0.375);
    EXPECT_EQ(runtime().time().unscaledTime, 0.5);

    // A negative scale and one that is not a number are both refused, each with one error line,
    // and the scale stays at 0.5.
    runtime().setTimeScale(-1.0);
    runtime().setTimeScale(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(runtime().timeScale(), 0.5);
}

// ---------------------------------------------------------------------------------------------
// Scene switch

TEST_F(core_SceneSwitch, LoadSceneOnlyRequestsTheSwitchHappensFirstThingNextFrame) {
    boot({{"One", R"({"objects": [
              {"name": "Req", "components": [{"type": "Recorder", "label": "r"}]},
              {"name": "Late", "components": [{"type": "Recorder", "label": "l"}]},
              {"name": "Off", "active": false, "components": [{"type": "Recorder", "label": "x"}]}]})"},
          {"Two", R"({"objects": [{"name": "New", "components": [{"type": "Recorder", "label": "n"}]}]})"}});
    rec("/Req").onUpdate = [this] {
        runtime().loadScene("Two");
        note("still on " + runtime().scene()->name());
    };
    // The request is made in the middle of the update pass. The frame still finishes on the old
    // scene, including the later controller's update and both onGui calls.
    EXPECT_EQ(frame(), (Lines{"r.start", "l.start", "r.update", "still on One", "l.update", "r.onGui", "l.onGui"}));
    EXPECT_EQ(runtime().scene()->name(), "One");
    EXPECT_EQ(runtime().pendingScene(), "Two");

    // The never-enabled controller gets no onDisable.
    EXPECT_EQ(frame(), (Lines{"r.onDisable", "l.onDisable", "n.awake", "n.onEnable", "n.start", "n.update", "n.onGui"}));
    EXPECT_EQ(runtime().scene()->name(), "Two");
    EXPECT_FALSE(runtime().pendingScene());
    EXPECT_TRUE(errors().empty());
}

TEST_F(core_SceneSwitch, UnknownNameIsLoggedAndNothingChanges) {
    boot({{"One", R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "label": "a"}]}]})"},
          {"Two", kEmpty}});
    runtime().frame();
    for (const std::string name : {"Nope", "one", "../One", "One.json", "/One", ""}) {
        SCOPED_TRACE(name);
        // The log keeps the errors of earlier names, so each round checks for exactly one more.
        const size_t before = errors().size();
        runtime().loadScene(name);
        ASSERT_EQ(errors().size(), before + 1);
        EXPECT_THAT(errors().back(), HasSubstr("'" + name + "'"));
        EXPECT_FALSE(runtime().pendingScene());
    }
    EXPECT_EQ(frame(), (Lines{"a.update", "a.onGui"}));
    EXPECT_EQ(runtime().scene()->name(), "One");

    // Nor does it cancel a request made before it.
    runtime().loadScene("Two");
    // The refused name comes after a valid request, which must survive it.
    runtime().loadScene("Nope");
    runtime().frame();
    EXPECT_EQ(runtime().scene()->name(), "Two");
}

TEST_F(core_SceneSwitch, SwitchResetsTheTimeScale) {
    boot({{"One", kQuietA}, {"Two", kQuietA}});
    runtime().setTimeScale(0.0);
    runtime().loadScene("Two");
    runtime().frame();
    EXPECT_EQ(runtime().timeScale(), 1.0);
    EXPECT_EQ(runtime().deltaTime(), kStep);  // already in the frame that switched
    // No frame ran before the switch, so a full step shows that the old scale of 0 did not apply
    // to the switching frame.
    EXPECT_EQ(runtime().time().time, kStep);
}

TEST_F(core_SceneSwitch, RefusedSceneLeavesTheRunningOneInPlace) {
    // In the broken scene the valid object comes before the faulty one. Its label would show in
    // the journal if hooks ran before the whole scene had been built.
    boot({{"One", R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "label": "a"}]}]})"},
          {"Broken", R"({"objects": [
              {"name": "Ghost", "components": [{"type": "Recorder", "label": "ghost"}]},
              {"name": "Bad", "components": [{"type": "Recorder", "label": "b", "colour": "red"}]}]})"}});
    runtime().frame();
    runtime().setTimeScale(0.5);
    runtime().loadScene("Broken");
    EXPECT_TRUE(errors().empty());  // it is in the catalogue: refused only when built

    // No onDisable for the running scene, and no hook of the half-built one.
    EXPECT_EQ(frame(), (Lines{"a.update", "a.onGui"}));
    EXPECT_EQ(runtime().scene()->name(), "One");
    EXPECT_FALSE(runtime().pendingScene());
    EXPECT_EQ(runtime().timeScale(), 0.5);
    const Lines lines = errors();
    ASSERT_EQ(lines.size(), 1u);
    // The path counts from zero: /objects/1 is the second object, "Bad". The message names the
    // scene's file, the place and the unknown field.
    EXPECT_THAT(lines[0], HasSubstr("Broken.json: at /objects/1/components/0/colour: Recorder has no field 'colour'"));
}

// ---------------------------------------------------------------------------------------------
// Events

TEST_F(core_Events, ListenersStopWithTheComponentTheyWereAddedFor) {
    boot({{"One", kQuietA}, {"Two", kQuietA}});
    Event shared;  // outlives both scenes
    // The recorder given here decides how long the listener lives; the event itself is not tied to
    // any scene.
    shared.addListener(rec("/A"), [] { note("one heard"); });
    shared.invoke(runtime());
    EXPECT_EQ(take(), (Lines{"one heard"}));

    runtime().loadScene("Two");
    runtime().frame();
    // The new scene also has an "/A", but it is a different component. The old listener must not
    // carry over to it just because the path is the same.
    shared.invoke(runtime());
    EXPECT_EQ(take(), Lines{});
    EXPECT_EQ(shared.listenerCount(), 0u);

    // The same event takes a listener for the new component, and a single line shows that the old
    // one did not return.
    shared.addListener(rec("/A"), [] { note("two heard"); });
    shared.invoke(runtime());
    EXPECT_EQ(take(), (Lines{"two heard"}));
    EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace sk
