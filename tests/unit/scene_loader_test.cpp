// Scene files and the catalogue: what a malformed file is refused with, what a valid one resolves
// to, asset paths that may not leave the assets folder, and every scene of the real catalogue.
//
// Suites are prefixed "scene_" so that `ctest -R scene` selects them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/controller.h"
#include "platform/core/event.h"
#include "platform/core/runtime.h"
#include "platform/host/headless/app_session.h"
#include "platform/media/animator.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene_loader.h"
#include "platform/services/browser.h"
#include "platform/services/platform_facts.h"
#include "platform/services/settings_store.h"
#include "platform/ui/text_mesh.h"
#include "services_temp_dir.h"

namespace sk::scene {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using services::testing::TempDir;
using services::testing::writeText;

// An asset: the first line of a text file.
class Note {
public:
    // Reports failure by returning null and filling `error`, so a caller has to check the pointer
    // before using it. On success `error` is left untouched. getline drops the line break, so a
    // file holding "fine\n" gives the text "fine", and later lines are ignored.
    static std::shared_ptr<Note> load(const fs::path& file, std::string& error) {
        std::ifstream in(file);
        if (!in) {
            error = "cannot read " + file.string();
            return nullptr;
        }
        auto n = std::make_shared<Note>();
        std::getline(in, n->text);
        return n;
    }
    std::string text;
};

// A controller with a field of every kind and operations of every argument kind.
class Probe : public Controller {
public:
    // The name scene files use for this class, both as a component's "type" and before the dot in
    // a binding's "call", as in "Probe.SetCount".
    static constexpr std::string_view kName = "Probe";
    std::string_view typeName() const override { return kName; }
    // Ties the keys a scene file may use to members. The member's type decides which JSON values
    // are accepted: `count` is an int, so 1.5 is refused, while `speed` is a float and takes a
    // plain 2. A key not listed here, such as "cmdDE", is refused. `pings` and `said` are left out
    // on purpose: they record what the operations did and cannot be set from a file.
    static void describe(ClassBuilder<Probe>& c) {
        c.field("count", &Probe::count)
            .field("speed", &Probe::speed)
            .field("flag", &Probe::flag)
            .field("title", &Probe::title)
            .field("offset", &Probe::offset)
            .field("partner", &Probe::partner)
            .field("target", &Probe::target)
            .field("crew", &Probe::crew)
            .field("picture", &Probe::picture)
            .field("onFire", &Probe::onFire)
            .field("onValue", &Probe::onValue)
            .field("anchor", &Probe::anchor)
            .operation("Ping", &Probe::Ping)
            .operation("SetCount", &Probe::SetCount)
            .operation("SetSpeed", &Probe::SetSpeed)
            .operation("Say", &Probe::Say);
    }

    int count = 0;
    float speed = 0.0f;
    bool flag = false;
    std::string title;
    glm::vec3 offset{0.0f};
    // Written in a file as an object's path and resolved to the Probe on that object. It stays
    // null when the key is absent or its value is null. The pointer does not own its target, so it
    // must not be used after the scene is gone.
    Probe* partner = nullptr;
    Object* target = nullptr;
    std::vector<Probe*> crew;
    // A plain pointer, although Note::load hands out a shared one, so this field does not keep the
    // note alive. It is null when no picture was named or the named one could not be loaded.
    Note* picture = nullptr;
    // Passes no value when it fires. A binding from here to an operation with a parameter
    // therefore needs its own "arg", or the scene is refused.
    Event onFire;
    Event onValue{ArgKind::Float};  // passes a number when it fires, like a slider
    ui::TextAnchor anchor = ui::TextAnchor::MiddleCenter;  // a name out of a fixed list

    int pings = 0;
    std::string said;
    void Ping() { ++pings; }
    void SetCount(int v) { count = v; }
    void SetSpeed(float v) { speed = v; }
    void Say(std::string word) { said = std::move(word); }
};

// A plain component, so that an object can hold something other than a Probe.
class Marker : public Component {
public:
    // With no fields or operations described, a Marker only serves to make an object that exists
    // but holds no Probe. That separates "no object at path" from "has no component of the field's
    // kind".
    static constexpr std::string_view kName = "Marker";
    std::string_view typeName() const override { return kName; }
    static void describe(ClassBuilder<Marker>&) {}
};

// Gives each test a temporary assets folder, a registry that knows Probe and Marker, and a runtime
// to build scenes against. Scene texts go through `loader_`, not through the loader handed to the
// runtime, so no scene file has to be written to disk.
class SceneFiles : public ::testing::Test {
protected:
    SceneFiles() {
        registerClass<Probe>(registry_);
        registerClass<Marker>(registry_);
        fs::create_directories(dir_ / "assets/notes");
        writeText(dir_ / "assets/notes/ok.txt", "fine\n");
        // This file really exists one level above the assets folder, so "../secret.txt" names
        // something readable. Its refusal must then come from the path rule and not from a missing
        // file.
        writeText(dir_ / "secret.txt", "outside the assets folder\n");
        RuntimeParts parts;
        // The runtime gets its own loader with an empty catalogue, so it knows no scene by name.
        // Tests that need a scene build it from text.
        parts.scenes = std::make_unique<SceneLoader>(registry_, dir_ / "assets/scenes", Catalogue{});
        parts.settings = services::SettingsStore::open(dir_ / "settings.sqlite3", log_);
        parts.facts = std::make_unique<services::PlatformFacts>(
            *services::makePlatformFacts("desktop", "", (dir_ / "assets").string(), (dir_ / "data").string()));
        parts.browser = std::make_unique<services::RecordingBrowser>(log_);
        // `loader_` was given no folder of its own. The runtime passed to each build is what
        // carries the folder that "notes/ok.txt" is relative to.
        parts.assetsRoot = dir_ / "assets";
        runtime_ = std::make_unique<Runtime>(std::move(parts), log_);
    }

    // `file` is only the name that messages carry; nothing is read from it. A malformed text
    // leaves here as a SceneError, and a good one as a scene the caller owns.
    std::unique_ptr<Scene> build(const std::string& text, const std::string& file = "test.json") {
        return loader_.buildFromText("Test", text, file, *runtime_);
    }
    // The refusal's message; empty when the text was accepted.
    std::string refusal(const std::string& text, const std::string& file) {
        // Only a SceneError counts as a refusal. An exception of another type passes through and
        // fails the test, so a crash-like error cannot be mistaken for a proper message. A scene
        // that builds is dropped at once.
        try {
            build(text, file);
        } catch (const SceneError& e) {
            return e.what();
        }
        return {};
    }
    // Throws instead of returning null, so a wrong path ends the test with that path in the
    // message and callers can use the reference without a check. The reference is valid only while
    // the scene lives.
    static Probe& probe(const Scene& scene, const std::string& path) {
        Object* o = scene.find(path);
        if (o == nullptr || o->get<Probe>() == nullptr) throw std::runtime_error("no Probe at " + path);
        return *o->get<Probe>();
    }
    // Covers the log since the fixture was set up, not just the last build. A test that builds
    // several scenes has to compare the count before and after each one.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& l : log_.lines())
            if (l.level == LogLevel::Error) out.push_back(l.text);
        return out;
    }

    // The order of these members matters. They are destroyed from the bottom up, so the runtime
    // goes first, while the log, the registry and the temporary folder it was set up with still
    // exist.
    TempDir dir_;
    Log log_;
    Registry registry_;
    // Built before the constructor's body registers Probe and Marker, so it must see classes added
    // to `registry_` later. scene_Deep relies on the same when it adds the animation classes.
    SceneLoader loader_{registry_, {}, {}};
    std::unique_ptr<Runtime> runtime_;
};

using scene_Loader = SceneFiles;

// A scene with a Probe at /objects/0/components/0 carrying `fields`, and an object with only a Marker.
std::string withProbe(const std::string& fields) {
    // `fields` is pasted straight after "type": "Probe", so it has to begin with a comma, as in `,
    // "count": 1.5`. The Marker-only object can be reached as "/Plain".
    return R"({"objects": [{"name": "A", "components": [{"type": "Probe")" + fields +
           R"(}]}, {"name": "Plain", "components": [{"type": "Marker"}]}]})";
}

// `where` is the full JSON path the message must name, with list positions counted from 0.
// `reason` need only be a part of the message.
struct Malformed {
    const char* name;  // also the file name, "<name>.json"
    std::string text;
    const char* where;
    const char* reason;
};

// Uses WithParamInterface because SceneFiles already derives from ::testing::Test. TestWithParam
// would bring in a second Test base and make its members ambiguous.
class scene_Malformed : public SceneFiles, public ::testing::WithParamInterface<Malformed> {};

// The ": " after the path pins down its end. A message naming a deeper place, such as
// /objects/0/components/0/count where only /objects/0/components/0 was expected, does not match.
TEST_P(scene_Malformed, IsRefusedNamingFileJsonPathAndReason) {
    const Malformed& m = GetParam();
    const std::string file = std::string(m.name) + ".json";
    EXPECT_THAT(refusal(m.text, file), AllOf(HasSubstr(file + ": at " + m.where + ": "), HasSubstr(m.reason)));
}

const char* const kP = "/objects/0/components/0";  // where withProbe puts the Probe

// Each text is meant to break one rule, so that the expected reason is the one reported. For a bad
// list item the path stops at the field and the reason gives the position: in ["/A", "/Nowhere"]
// the second entry is "item 1". 1e400 is valid JSON grammar but beyond the range of a double,
// which ends near 1.8e308. The names become test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, scene_Malformed,
    ::testing::Values(
        Malformed{"NotJson", R"({"objects": [ {"name": "A"} )", "/objects/0", "not valid JSON"},
        Malformed{"NumberTooLarge", R"({"objects": [{"name": "A", "transform": {"position": [1, 1e400, 0]}}]})",
                  "/objects/0/transform/position/1", "not valid JSON: number overflow"},
        Malformed{"UnknownTopLevelKey", R"({"objects": [], "lights": []})", "/lights", "unknown key 'lights'"},
        Malformed{"UnknownComponentType", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
                  "/objects/0/components/0/type", "unknown component type 'Nope'"},
        Malformed{"UnknownField", withProbe(R"(, "cmdDE": "/A")"), "/objects/0/components/0/cmdDE",
                  "Probe has no field 'cmdDE'"},
        Malformed{"TextForWholeNumber", withProbe(R"(, "count": "three")"), "/objects/0/components/0/count",
                  "field 'count': expected a whole number"},
        Malformed{"FractionForWholeNumber", withProbe(R"(, "count": 1.5)"), "/objects/0/components/0/count",
                  "expected a whole number"},
        Malformed{"UnknownChoice", withProbe(R"(, "anchor": "Middle")"), "/objects/0/components/0/anchor",
                  "'Middle' is not one of UpperLeft, UpperCenter"},
        Malformed{"ShortVector", withProbe(R"(, "offset": [1, 2])"), "/objects/0/components/0/offset",
                  "expected a list of 3 numbers"},
        Malformed{"TextForEnabled", withProbe(R"(, "enabled": "no")"), "/objects/0/components/0/enabled",
                  "expected true or false"},
        Malformed{"UnresolvedPath", withProbe(R"(, "partner": "/Nowhere")"), "/objects/0/components/0/partner",
                  "no object at path '/Nowhere'"},
        Malformed{"ObjectWithoutThatComponent", withProbe(R"(, "partner": "/Plain")"),
                  "/objects/0/components/0/partner", "has no component of the field's kind"},
        Malformed{"UnresolvedListItem", withProbe(R"(, "crew": ["/A", "/Nowhere"])"), "/objects/0/components/0/crew",
                  "item 1: no object at path '/Nowhere'"},
        Malformed{"UnknownOperation", withProbe(R"(, "onFire": [{"target": "/A", "call": "Probe.Explode"}])"),
                  "/objects/0/components/0/onFire", "class 'Probe' has no operation 'Explode'"},
        Malformed{"WrongArgKind",
                  withProbe(R"(, "onFire": [{"target": "/A", "call": "Probe.SetCount", "arg": "five"}])"),
                  "/objects/0/components/0/onFire", "\"arg\" must be a whole number"},
        Malformed{"ArgForOperationWithoutOne",
                  withProbe(R"(, "onFire": [{"target": "/A", "call": "Probe.Ping", "arg": 1}])"),
                  "/objects/0/components/0/onFire", "Probe.Ping takes no argument"},
        Malformed{"EventCannotSupplyTheArg", withProbe(R"(, "onFire": [{"target": "/A", "call": "Probe.SetCount"}])"),
                  "/objects/0/components/0/onFire", "Probe.SetCount needs a whole number and this event passes nothing"},
        Malformed{"BindingTargetWithoutTheClass",
                  withProbe(R"(, "onFire": [{"target": "/Plain", "call": "Probe.Ping"}])"),
                  "/objects/0/components/0/onFire", "object '/Plain' has no Probe"},
        Malformed{"UnknownObjectKey", R"({"objects": [{"name": "A", "colour": "red"}]})", "/objects/0/colour",
                  "unknown key 'colour'"},
        Malformed{"SlashInName", R"({"objects": [{"name": "A/B"}]})", "/objects/0/name", "may not contain '/'"},
        Malformed{"UnknownTransformKey", R"({"objects": [{"name": "A", "transform": {"skew": [1, 2, 3]}}]})",
                  "/objects/0/transform/skew", "unknown key 'skew'"},
        Malformed{"DeepInsideChildren", R"({"objects": [{"name": "A"}, {"name": "B", "children": [{"name": "C",
                      "components": [{"type": "Marker"}, {"type": "Probe", "speed": "fast"}]}]}]})",
                  "/objects/1/children/0/components/1/speed", "field 'speed': expected a number"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nesting is measured before the text is parsed or walked: far beyond the limit, a scene is refused
// at the path where it passes it, naming the file, instead of overflowing the stack.
class scene_Deep : public SceneFiles {
protected:
    // The base constructor has already run, so the registry exists and only the animation classes
    // need adding. Without them "Animator" would be refused as an unknown component type.
    scene_Deep() { media::registerAnimation(registry_); }
    static std::string repeat(const std::string& s, int n) {
        std::string out;
        out.reserve(s.size() * size_t(n));
        for (int i = 0; i < n; ++i) out += s;
        return out;
    }
    // An Animator whose "layers" holds lists `levels` deep in all.
    static std::string layers(int levels) {
        // The brackets balance, so the text is valid JSON at whatever depth is asked for and can
        // only be refused for its nesting or its content. `layers(1)` gives "layers": [].
        return R"({"objects": [{"name": "A", "components": [{"type": "Animator", "layers": )" + repeat("[", levels) +
               repeat("]", levels) + "}]}]}";
    }
};

TEST_F(scene_Deep, NestingBeyondTheLimitIsRefusedWithFileAndPath) {
    // Each repetition adds two levels, an object and its "children" list, so 10000 of them nest
    // about 20000 deep.
    const std::string children = R"({"objects": [)" + repeat(R"({"name": "N", "children": [)", 10000) +
                                 repeat("]}", 10000) + "]}";
    // The shortened path adds up to the limit: 12 steps at the start, 232 left out and 12 at the
    // end make 256. The root is level 1 and has no step in the path, so a place 256 steps down is
    // level 257, the first one too deep.
    EXPECT_THAT(refusal(children, "Children.json"),
                AllOf(HasSubstr("Children.json: at /objects/0/children/0/children/0/children/0/children/0/children/0/"
                                "... 232 levels .../children/0/children/0/children/0/children/0/children/0/children/0: "),
                      HasSubstr("nested more than 256 levels deep")));
    // The same sum holds for bare lists: "objects", 0, "components", 0, "layers" and seven zeros
    // are the first 12 steps, 232 are left out, and twelve zeros end the path.
    EXPECT_THAT(refusal(layers(300000), "Layers.json"),
                AllOf(HasSubstr("Layers.json: at /objects/0/components/0/layers/0/0/0/0/0/0/0/... 232 levels .../0/0/0/0/0/0/0/0/0/0/0/0: "),
                      HasSubstr("nested more than 256 levels deep")));
    // Up to the limit a file is read as usual: the scene, its objects, the object, its components and
    // the Animator are five levels, and 251 lists make 256.
    EXPECT_EQ(refusal(layers(251), "Layers.json"), "");
    // One list more gives 5 + 252 = 257 levels. Together with the accepted 251 this fixes the
    // limit exactly, so a check that is off by one fails on one side or the other.
    EXPECT_THAT(refusal(layers(252), "Layers.json"), HasSubstr("nested more than 256 levels deep"));
}

TEST_F(scene_Loader, CommentsAreAccepted) {
    // Comments stand before the root, inside an object and after a value in the middle of a list.
    // Reading `count` afterwards shows that the data around them is still taken in.
    auto s = build(R"(// the only page
        { /* its objects */ "objects": [
            { "name": "A", // one object
              "components": [ { "type": "Probe", "count": 4 } ] } ] })");
    EXPECT_EQ(probe(*s, "/A").count, 4);
}

TEST_F(scene_Loader, ValuesAndReferencesResolveOnceTheWholeSceneExists) {
    // "/A" refers to "/Later/Inner", which comes later in the text, so paths can only be resolved
    // after the objects have been created. "/Plain" is inactive and must still be found as a
    // target.
    auto s = build(R"({"objects": [
        {"name": "A", "tag": "Player",
         "transform": {"position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]},
         "components": [{"type": "Probe", "count": -3, "speed": 2, "flag": true, "title": "Hello", "offset": [1, 2.5, -3], "anchor": "LowerRight",
                         "partner": "/Later/Inner", "target": "/Plain", "crew": ["/Later/Inner", "/A"]}]},
        {"name": "Plain", "active": false, "components": [{"type": "Marker"}]},
        {"name": "Later", "children": [{"name": "Inner",
            "components": [{"type": "Marker"}, {"type": "Probe", "partner": null, "target": null}]}]}]})");
    Probe& a = probe(*s, "/A");
    Probe& inner = probe(*s, "/Later/Inner");
    EXPECT_EQ(a.count, -3);
    EXPECT_EQ(a.speed, 2.0f);  // a whole number is a number
    EXPECT_TRUE(a.flag);
    EXPECT_EQ(a.title, "Hello");
    EXPECT_EQ(a.offset, glm::vec3(1.0f, 2.5f, -3.0f));
    EXPECT_EQ(a.anchor, ui::TextAnchor::LowerRight);
    // The component of the field's kind on that object (not its first one), named before it exists.
    EXPECT_EQ(a.partner, &inner);
    // `target` is an Object field, so it accepts an object without a Probe. The same path given to
    // `partner` is refused.
    EXPECT_EQ(a.target, s->find("/Plain"));
    // The list keeps the order written in the file, and a component may list its own object.
    EXPECT_EQ(a.crew, (std::vector<Probe*>{&inner, &a}));
    EXPECT_EQ(inner.partner, nullptr);
    EXPECT_EQ(inner.target, nullptr);
    // The scene has four components, but the two Markers are plain components and so do not appear
    // among the controllers.
    EXPECT_EQ(s->controllers(), (std::vector<Controller*>{&a, &inner}));  // file order

    const Object& o = *s->find("/A");
    EXPECT_EQ(o.tag, "Player");
    EXPECT_FALSE(s->find("/Plain")->activeSelf());
    EXPECT_EQ(o.transform.localPosition, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(o.transform.localScale, glm::vec3(2.0f));
    // The rotation is checked by turning a vector, since a quaternion and its negative stand for
    // the same rotation and comparing components could fail on a correct result. The tolerance is
    // needed because the cosine of 90 degrees is not exactly zero in floats.
    const glm::vec3 forward = o.transform.localRotation * glm::vec3(0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);  // +90 degrees about y turns +z towards +x
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
}

TEST_F(scene_Loader, BindingsCallTheTargetWithTheFixedOrTheFiredValue) {
    // `onFire` passes nothing, so SetCount and Say take their values from "arg", and Ping needs
    // none. `onValue` passes a float, which a binding uses unless it has an "arg" of its own.
    auto s = build(R"({"objects": [
        {"name": "A", "components": [{"type": "Probe",
            "onFire": [{"target": "/B", "call": "Probe.SetCount", "arg": 7},
                       {"target": "/A", "call": "Probe.Say", "arg": "hi"},
                       {"target": "/B", "call": "Probe.Ping"}],
            "onValue": [{"target": "/A", "call": "Probe.SetSpeed"},
                        {"target": "/B", "call": "Probe.SetSpeed", "arg": 2}]}]},
        {"name": "B", "components": [{"type": "Probe"}]}]})");
    Probe& a = probe(*s, "/A");
    Probe& b = probe(*s, "/B");
    a.onFire.invoke(*runtime_);
    EXPECT_EQ(b.count, 7);
    EXPECT_EQ(a.said, "hi");
    EXPECT_EQ(b.pings, 1);
    // Both bindings call SetSpeed, but on different objects: "/A" receives the fired 0.5, while
    // "/B" keeps to its fixed 2 and ignores the fired value.
    a.onValue.invoke(*runtime_, 0.5f);
    EXPECT_EQ(a.speed, 0.5f);
    EXPECT_EQ(b.speed, 2.0f);
    EXPECT_TRUE(errors().empty());
}

// Unlike the malformed texts, a bad asset path does not refuse the scene. The build succeeds, the
// field stays null and one error is logged.
TEST_F(scene_Loader, AssetPathsOutsideTheAssetsFolderAreLoggedAndLeaveTheFieldEmpty) {
    struct Case {
        std::string path;
        const char* reason;
    };
    // The second and fourth paths lead to a file that exists inside the assets folder. They are
    // refused for their form alone, before it matters where they end up.
    const std::vector<Case> cases = {
        {"../secret.txt", "may not leave the assets folder"},
        {"notes/../notes/ok.txt", "may not leave the assets folder"},  // refused even though it stays inside
        {(dir_ / "secret.txt").string(), "must be relative"},
        {(dir_ / "assets/notes/ok.txt").string(), "must be relative"},
        {"notes/missing.txt", "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t before = errors().size();
        // `dump` adds the quotes and escapes the path, so even an absolute path with unusual
        // characters stays valid JSON.
        auto s = build(withProbe(", \"picture\": " + nlohmann::json(c.path).dump()), "pictures.json");
        EXPECT_EQ(probe(*s, "/A").picture, nullptr);
        const auto lines = errors();
        // Exactly one new error is expected for each path. Stopping here on a mismatch also keeps
        // `lines.back()` from being called on an empty list or picking up the line of an earlier
        // case.
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_THAT(lines.back(), AllOf(HasSubstr(std::string("pictures.json: at ") + kP + "/picture"),
                                        HasSubstr("'" + c.path + "'"), HasSubstr(c.reason)));
    }
    // The counterpart to the refusals: with a good path the picture does load, so the null fields
    // above are due to the paths and not to a Note that can never be loaded.
    auto s = build(withProbe(R"(, "picture": "notes/ok.txt")"));
    ASSERT_NE(probe(*s, "/A").picture, nullptr);
    EXPECT_EQ(probe(*s, "/A").picture->text, "fine");
}

// Operation arguments given as text, as scripted sessions pass them: the whole text must fit the kind.
TEST(scene_Args, TextIsReadAsTheOperationsArgumentKindOrRefused) {
    // An `expected` of nullopt means the text must be refused. That differs from EventArg{}, which
    // is an accepted result that carries no value.
    struct Case {
        ArgKind kind;
        const char* text;
        std::optional<EventArg> expected;
    };
    // "12x" and "0.5s" begin with a valid number and are refused for what follows it, so a parser
    // that stops at the first odd character would fail here. 99999999999 is beyond a 32-bit int,
    // which ends at 2147483647, and must be refused instead of wrapped or clamped. "True" shows
    // that case counts.
    const std::vector<Case> cases = {
        {ArgKind::None, "", EventArg{}},
        {ArgKind::String, "Modul 53601", EventArg{std::string("Modul 53601")}},
        {ArgKind::String, "", EventArg{std::string()}},
        {ArgKind::Bool, "true", EventArg{true}},
        {ArgKind::Bool, "false", EventArg{false}},
        {ArgKind::Bool, "True", std::nullopt},
        {ArgKind::Bool, "1", std::nullopt},
        {ArgKind::Int, "-12", EventArg{-12}},
        {ArgKind::Int, "12x", std::nullopt},
        {ArgKind::Int, "1.5", std::nullopt},
        {ArgKind::Int, "99999999999", std::nullopt},
        {ArgKind::Int, "", std::nullopt},
        {ArgKind::Float, "0.5", EventArg{0.5f}},
        {ArgKind::Float, "2", EventArg{2.0f}},
        {ArgKind::Float, "0.5s", std::nullopt},
        {ArgKind::Float, "fast", std::nullopt},
        {ArgKind::Float, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.kind)) + " from '" + c.text + "'");
        EXPECT_EQ(parseArg(c.kind, c.text), c.expected);
    }
}

TEST(scene_Catalogue, RefusesFileNamesThatLeaveTheScenesFolder) {
    TempDir dir;
    const fs::path file = dir / "catalogue.json";
    // The rule is about the form of the name, not where it leads: "notes/../Start.json" would end
    // up in the scenes folder and is still refused. A backslash is refused too, even on systems
    // where it is an ordinary character in a file name.
    for (const std::string bad : {"../Start.json", "sub/Start.json", "/etc/passwd", "..", "notes/../Start.json",
                                  "x\\Start.json", ".", ""}) {
        SCOPED_TRACE(bad);
        // nlohmann reads a braced list as an object when each of its items is a pair starting with
        // a string, which is how the nested lists here become JSON objects. The bad entry sits
        // beside a valid one, so the message has to name the right one of the two.
        writeText(file, nlohmann::json{{"first", "Start"}, {"scenes", {{"Start", "Start.json"}, {"Bad", bad}}}}.dump());
        std::string message;
        try {
            // Only the exception matters here. If the name were accepted, `message` would stay
            // empty and the check below would fail.
            Catalogue::load(file);
        } catch (const SceneError& e) {
            message = e.what();
        }
        EXPECT_THAT(message, AllOf(HasSubstr(file.string() + ": at /scenes/Bad: "), HasSubstr("plain file name")));
    }

    writeText(file, R"(// pages
        { "first": "Start", /* the start page */ "scenes": { "Start": "Start.json", "Menu": "Hauptmenue.json" } })");
    // The same file now holds a valid catalogue with comments in it. "Menu" maps to
    // "Hauptmenue.json", so a scene's name need not match its file's.
    const Catalogue c = Catalogue::load(file);
    EXPECT_EQ(c.first, "Start");
    EXPECT_EQ(c.files, (std::map<std::string, std::string>{{"Menu", "Hauptmenue.json"}, {"Start", "Start.json"}}));
}

// Every scene the app ships, as listed in its catalogue: each builds and runs a frame without an error.
TEST(scene_AppScenes, EveryCatalogueSceneLoadsWithoutAnError) {
    // Declared before the session so that it is destroyed after it: the data folder has to exist
    // for as long as the session may use it.
    TempDir dir;
    host::Options options;
    options.headless = true;
    options.assetsDir = SK_SOURCE_DIR "/assets";
    options.dataDir = (dir / "data").string();
    options.echoLog = false;
    // The camera page needs a camera to start without an error; the machine's own stay hidden.
    options.cameras = {"none", "Testbild=pattern"};
    host::AppSession session(options, /*recordBrowser=*/true);
    // `from` is an index into the session's whole log. Taking the log's length before a step and
    // passing it here afterwards gives just the errors of that step.
    const auto errorsSince = [&](size_t from) {
        std::vector<std::string> out;
        const auto& lines = session.log().lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].level == LogLevel::Error) out.push_back(lines[i].text);
        return out;
    };
    ASSERT_TRUE(session.openFirstScene()) << ::testing::PrintToString(errorsSince(0));

    const auto& files = session.loader().catalogue().files;
    // An empty catalogue would skip the loop below and let the test pass without loading anything.
    ASSERT_FALSE(files.empty());
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name + " (" + file + ")");
        // One session goes through the scenes in order of name, so each starts from the state the
        // one before it left. The mark is taken before loading, so errors raised while switching
        // scenes count against the new one.
        const size_t before = session.log().lines().size();
        session.runtime().loadScene(name);
        session.runtime().frame();
        ASSERT_NE(session.runtime().scene(), nullptr);
        // Guards against a load that fails and leaves the previous scene in place, which the null
        // check alone would not notice.
        EXPECT_EQ(session.runtime().scene()->name(), name);
        EXPECT_EQ(errorsSince(before), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace sk::scene
