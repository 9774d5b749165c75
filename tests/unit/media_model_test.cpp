// Models and the animator: a tiny glTF written here (one animated node with LINEAR, STEP,
// CUBICSPLINE and rotation channels) loaded, put into a page by GltfModel and sampled by the
// Animator, checked as a scripted session sees it; malformed files; and every shipped model
// against the clips its pages play.
//
// Suites are prefixed "media_" so that `ctest -R media` selects them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
#include "platform/media/animator.h"
#include "platform/media/model.h"
#include "platform/media/renderer.h"
#include "platform/media/texture.h"
#include "services_temp_dir.h"

namespace sk::media {
namespace {

namespace fs = std::filesystem;
using services::testing::TempDir;
using services::testing::writeText;
using ::testing::AllOf;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// Builds the binary buffer and its accessors for the tiny model.
struct BufferBuilder {
    // Holds the bytes of one buffer; successive floats() calls append to it, and the finished
    // string becomes the .bin file.
    std::string bin;
    // Both lists grow by one entry per floats() call, so a view and its accessor share the same
    // index.
    Json views = Json::array(), accessors = Json::array();
    // Appends the values as one view with one accessor and returns the accessor's index, which is
    // what meshes and samplers refer to. Nine floats as VEC3 give a count of 3. A type other than
    // SCALAR or VEC3 is counted as four components, so just VEC4 fits besides those two.
    int floats(const std::vector<float>& v, const char* type) {
        while (bin.size() % 4) bin.push_back('\0');
        // The offset is the buffer's size before the append, so this entry has to be made before
        // the bytes are added.
        views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", v.size() * 4}});
        bin.append(reinterpret_cast<const char*>(v.data()), v.size() * 4);
        const size_t comps = std::string(type) == "SCALAR" ? 1 : std::string(type) == "VEC3" ? 3 : 4;
        Json a = {{"bufferView", views.size() - 1},
                  {"componentType", 5126},
                  {"count", v.size() / comps},
                  {"type", type}};
        accessors.push_back(a);
        return int(accessors.size() - 1);
    }
};

// "Base" at (0, 1, 0) holds "Box", a triangle. glTF axes: x is mirrored on loading.
//   Slide  LINEAR translation of Box  0 s (0,0,0)  1 s (2,0,0)  2 s (2,4,0)
//   Hop    STEP translation of Box    0 s (0,0,0)  1 s (1,0,0)  2 s (3,0,0)
//   Turn   LINEAR rotation of Box     0 s none     2 s 90 degrees about glTF's y
//   Smooth CUBICSPLINE translation    0 s y 0 with out-tangent 2, 1 s y 1
Json tinyModel(BufferBuilder& b) {
    // The order of these calls fixes the accessor numbers: positions 0, normals 1, the three time
    // lists 2 to 4, then the clip values 5 to 8. The malformed-file cases edit accessors by
    // number, so a new call belongs at the end.
    const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int nrm = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const int t3 = b.floats({0, 1, 2}, "SCALAR"), t2 = b.floats({0, 2}, "SCALAR"),
              t1 = b.floats({0, 1}, "SCALAR");
    const int slide = b.floats({0, 0, 0, 2, 0, 0, 2, 4, 0}, "VEC3");
    const int hop = b.floats({0, 0, 0, 1, 0, 0, 3, 0, 0}, "VEC3");
    // The sine and cosine of 45 degrees, half the wanted angle: the quaternion (0, s, 0, s) turns
    // by 90 degrees about y.
    const float s = std::sqrt(0.5f);
    const int turn = b.floats({0, 0, 0, 1, 0, s, 0, s}, "VEC4");
    // CUBICSPLINE stores three vectors per key: in-tangent, value, out-tangent. Two keys therefore
    // need six VEC3, here with the out-tangent (0, 2, 0) on the first key and the value (0, 1, 0)
    // on the second.
    const int smooth = b.floats({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, "VEC3");
    // Makes an animation with one sampler and one channel aimed at node 1, the "Box", so a clip
    // moves that node and leaves "Base" still.
    auto clip = [](const char* name, int in, int out, const char* path, const char* interp) {
        return Json{{"name", name},
                    {"samplers", {{{"input", in}, {"output", out}, {"interpolation", interp}}}},
                    {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", path}}}}}}};
    };
    // The accessor lists are copied into the document here, after the last floats() call. There is
    // no "buffers" entry yet: the caller adds it, since it knows the file name and the final
    // length. The primitive has no indices, which leaves the loader to make them.
    return {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes",
         {{{"name", "Base"}, {"translation", {0, 1, 0}}, {"children", {1}}}, {{"name", "Box"}, {"mesh", 0}}}},
        {"meshes",
         {{{"name", "Tri"},
           {"primitives", {{{"attributes", {{"POSITION", pos}, {"NORMAL", nrm}}}, {"material", 0}}}}}}},
        {"materials", {{{"name", "Red"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}}}},
        {"animations",
         {clip("Slide", t3, slide, "translation", "LINEAR"), clip("Hop", t3, hop, "translation", "STEP"),
          clip("Turn", t2, turn, "rotation", "LINEAR"),
          clip("Smooth", t1, smooth, "translation", "CUBICSPLINE")}},
        {"accessors", b.accessors},
        {"bufferViews", b.views}};
}

// Writes the .gltf and its .bin under one stem, and the buffer's uri is the bare file name, so the
// two files must stay in the same folder.
void writeTinyModel(const fs::path& dir, const std::string& stem = "tiny") {
    fs::create_directories(dir);
    BufferBuilder b;
    Json doc = tinyModel(b);
    doc["buffers"] = {{{"uri", stem + ".bin"}, {"byteLength", b.bin.size()}}};
    writeText(dir / (stem + ".gltf"), doc.dump());
    writeText(dir / (stem + ".bin"), b.bin);
}

// A page with the tiny model three ways, driven like a scripted session at 0.25 s a frame.
//   /Rig      GltfModel then Animator without layers: one state per clip
//   /Layered  Animator (layers given) before GltfModel; a scene child "Base" reused
//   /Hidden   inactive, with the model
class media_page : public ::testing::Test {
protected:
    // Files come first, then the session, then the driver: opening the first scene reads the
    // catalogue, the page and the model from the temporary assets folder. "Broken" is listed but
    // not opened here, so its bad model does not disturb the other tests.
    void SetUp() override {
        writeTinyModel(dir_ / "assets" / "models");
        writeText(dir_ / "assets" / "models" / "broken.gltf", "{ this is not json");
        fs::create_directories(dir_ / "assets" / "scenes");
        writeText(dir_ / "assets" / "scenes" / "catalogue.json",
                  R"({ "first": "Page", "scenes": { "Page": "Page.json", "Broken": "Broken.json" } })");
        writeText(dir_ / "assets" / "scenes" / "Page.json", R"({ "objects": [
          { "name": "Rig", "components": [ { "type": "GltfModel", "model": "models/tiny.gltf" }, { "type": "Animator" } ] },
          { "name": "Layered", "components": [
              { "type": "Animator", "model": "models/tiny.gltf", "layers": [
                  { "name": "Base", "states": [ { "name": "Idle", "clip": "Hop", "length": 4 } ] },
                  { "name": "Moves", "states": [ { "name": "Slide", "wrap": "loop" }, { "name": "Turn" } ] } ] },
              { "type": "GltfModel", "model": "models/tiny.gltf" } ],
            "children": [ { "name": "Base", "tag": "Part" } ] },
          { "name": "Hidden", "active": false,
            "components": [ { "type": "GltfModel", "model": "models/tiny.gltf" } ] } ] })");
        writeText(dir_ / "assets" / "scenes" / "Broken.json", R"({ "objects": [
          { "name": "Rig", "components": [ { "type": "GltfModel", "model": "models/broken.gltf" }, { "type": "Animator" } ] } ] })");
        host::Options o;
        o.headless = true;
        o.assetsDir = (dir_ / "assets").string();
        o.dataDir = (dir_ / "data").string();
        // A quarter of a second is exact in binary, so sums of frames are exact too and the tests
        // can compare clip times as equal doubles.
        o.dt = 0.25;
        o.echoLog = false;
        session_ = std::make_unique<host::AppSession>(o, true);
        ASSERT_TRUE(session_->openFirstScene());
        driver_ = std::make_unique<host::Driver>(*session_, out_);
    }

    // Runs script lines; every check among them must pass.
    void run(const std::string& script) {
        std::istringstream in(script);
        std::string line;
        // The driver's failure count runs on over the whole test, so a script is judged by whether
        // the count grew while its lines ran.
        const int failedBefore = driver_->failed();
        for (int n = 1; std::getline(in, line); ++n) driver_->run(line, n);
        EXPECT_EQ(driver_->failed(), failedBefore) << script << "\n--- found:\n" << out_.str();
        // Emptied after each script, so that a later failure prints the output of its own lines
        // and not that of earlier ones.
        out_.str("");
    }
    // The path must name an object that carries an Animator, because the result is handed out as a
    // reference.
    Animator& animator(const std::string& path) {
        Object* o = session_->runtime().scene()->find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o->get<Animator>();
    }

    // Members are destroyed in reverse order: the driver goes first, then the session and the
    // stream it was given, and the folder with their files last. Keep this order when adding
    // members.
    TempDir dir_;
    std::ostringstream out_;
    std::unique_ptr<host::AppSession> session_;
    std::unique_ptr<host::Driver> driver_;
};

TEST(media_model, LoadsNodesMeshesMaterialsAndClipsInTheRuntimesAxes) {
    TempDir dir;
    writeTinyModel(dir.path());
    std::string error;
    auto m = Model::load(dir / "tiny.gltf", error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(m->name, "tiny");
    ASSERT_EQ(m->nodes.size(), 2u);
    EXPECT_EQ(m->roots, std::vector<int>{0});
    EXPECT_EQ(m->nodes[1].name, "Box");
    EXPECT_EQ(m->nodes[1].parent, 0);
    EXPECT_EQ(m->nodes[0].translation, glm::vec3(0, 1, 0));
    ASSERT_EQ(m->nodes[1].primitives.size(), 1u);
    const Mesh& tri = *m->nodes[1].primitives[0].mesh;
    // x mirrored, winding swapped: the face still turns its front to its normal.
    EXPECT_EQ(tri.positions[1], glm::vec3(-1, 0, 0));
    // The file gives no indices, so the loader counts 0, 1, 2 and swaps the last two. Mirroring
    // one axis turns a triangle inside out, and the swap undoes that.
    ASSERT_EQ(tri.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    // The edges are crossed in the order of the swapped indices: (0, 1, 0) x (-1, 0, 0) = (0, 0,
    // 1), which points the same way as the normal.
    const glm::vec3 face =
        glm::cross(tri.positions[2] - tri.positions[0], tri.positions[1] - tri.positions[0]);
    EXPECT_GT(glm::dot(face, tri.normals[0]), 0.0f);
    EXPECT_EQ(m->material(m->nodes[1].primitives[0].material).color, glm::vec4(1, 0, 0, 1));

    std::map<std::string, std::pair<double, Interpolation>> clips;
    // A map keyed by name makes the comparison independent of clip order. The lengths expected
    // below are the times of the last keys: 2 s for three clips and 1 s for "Smooth".
    for (const auto& c : m->clips) clips[c.name] = {c.length, c.channels.at(0).interpolation};
    EXPECT_EQ(clips, (std::map<std::string, std::pair<double, Interpolation>>{
                         {"Slide", {2.0, Interpolation::Linear}},
                         {"Hop", {2.0, Interpolation::Step}},
                         {"Turn", {2.0, Interpolation::Linear}},
                         {"Smooth", {1.0, Interpolation::CubicSpline}}}));
}

TEST(media_model, CubicSplineFollowsItsTangents) {
    TempDir dir;
    writeTinyModel(dir.path());
    std::string error;
    auto m = Model::load(dir / "tiny.gltf", error);
    ASSERT_NE(m, nullptr) << error;
    const AnimationChannel& ch = m->clip("Smooth")->channels.at(0);
    // Hermite with p0 0, m0 2, p1 1, m1 0 at u = 0.5: 0.25 + 0.5. Straight mixing would give 0.5.
    EXPECT_NEAR(ch.sample(0.5).y, 0.75, 1e-6);
    // Times outside the keys are clamped: before the first key the first value holds, after the
    // last key the last one, with no running on along the tangents.
    EXPECT_NEAR(ch.sample(-1).y, 0.0, 1e-6);
    EXPECT_NEAR(ch.sample(5).y, 1.0, 1e-6);
}

TEST_F(media_page, NodeObjectsCarryRenderersAndFollowTheirParentsActivity) {
    Object* rig = session_->runtime().scene()->find("/Rig");
    ASSERT_NE(rig, nullptr);
    const auto renderers = rig->getInChildren<Renderer>();
    ASSERT_EQ(renderers.size(), 1u);
    EXPECT_EQ(renderers[0]->object().path(), "/Rig/Base/Box");
    EXPECT_EQ(renderers[0]->mesh()->indices.size(), 3u);
    EXPECT_EQ(renderers[0]->material().color, glm::vec4(1, 0, 0, 1));
    // "Box" has no translation of its own, so finding it at height 1 shows that the position is
    // the world position, with the parent's lift included. "/Hidden/Base" reads as active because
    // its own flag is set, although its parent is switched off.
    run("expect position /Rig/Base 0 1 0\n"
        "expect position /Rig/Base/Box 0 1 0\n"
        "expect active /Hidden/Base true\n");
    EXPECT_FALSE(session_->runtime().scene()->find("/Hidden/Base/Box")->activeInHierarchy());
    // The scene's own "Base" under /Layered became the model's node: one object, its tag kept.
    Object* layered = session_->runtime().scene()->find("/Layered");
    // A count of one shows that the node was matched to the existing child by name; a second
    // "Base" beside it would have left the scene's tag on an object that nothing animates.
    ASSERT_EQ(layered->children().size(), 1u);
    EXPECT_EQ(layered->children()[0]->tag, "Part");
    EXPECT_EQ(layered->getInChildren<Renderer>().size(), 1u);
}

TEST_F(media_page, ClipsMoveTheNodeObjectsOverTime) {
    struct Case {
        const char* state;
        int frames;            // of 0.25 s
        const char* position;  // world position of /Rig/Base/Box
    };
    // glTF x arrives mirrored; Base lifts everything by 1.
    const Case cases[] = {
        {"Slide", 0, "0 1 0"},  {"Slide", 2, "-1 1 0"}, {"Slide", 4, "-2 1 0"},
        {"Slide", 6, "-2 3 0"}, {"Hop", 3, "0 1 0"},    {"Hop", 4, "-1 1 0"},
        {"Hop", 7, "-1 1 0"},   {"Hop", 8, "-3 1 0"},   {"Smooth", 2, "0 1.75 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " after " + std::to_string(c.frames) + " frames");
        // Playing starts the state again at time 0, so the cases do not build on each other. Slide
        // after 6 frames is at 1.5 s, halfway from (2,0,0) to (2,4,0): mirrored and lifted, -2 3
        // 0. Hop keeps its old value up to the key: at 1.75 s it still gives 1, at 2 s it gives 3.
        ASSERT_TRUE(animator("/Rig").play(c.state));
        run("frames " + std::to_string(c.frames) + "\nexpect position /Rig/Base/Box " + c.position + "\n");
    }
}

TEST_F(media_page, RotationChannelTurnsTheNode) {
    // The turn takes 2 s, so four frames reach half of it: 45 degrees, which becomes -45 and reads
    // as 315. Four more frames complete it at -90, read as 270.
    ASSERT_TRUE(animator("/Rig").play("Turn"));
    // 90 degrees about glTF's right-handed y is -90 in the runtime's left-handed axes.
    run("expect rotation /Rig/Base/Box 0 0 0\n"
        "frames 4\n"
        "expect rotation /Rig/Base/Box 0 315 0 0.01\n"
        "frames 4\n"
        "expect rotation /Rig/Base/Box 0 270 0 0.01\n");
}

TEST_F(media_page, OnceClampsAtTheEndAndLoopWraps) {
    Animator& rig = animator("/Rig");
    rig.play("Slide");
    // Twelve frames are 3 s of a 2 s clip. The reported state time goes on to 3 / 2 = 1.5, while
    // the pose and clipTime() stay at the end of the clip.
    run("frames 12\nexpect position /Rig/Base/Box -2 5 0\nexpect state /Rig \"Slide\" 1.5\n");
    EXPECT_DOUBLE_EQ(rig.clipTime(), 2.0);

    Animator& layered = animator("/Layered");
    layered.play("Slide");  // "loop" on the second layer
    // Nine frames are 2.25 s, which wraps to 0.25 s: an eighth of the clip and a quarter of the
    // first move, so x is 0.5, mirrored to -0.5. The normalized time is not wrapped and reads 2.25
    // / 2 = 1.125.
    run("frames 9\nexpect position /Layered/Base/Box -0.5 1 0\n");
    EXPECT_DOUBLE_EQ(layered.clipTime(1), 0.25);
    EXPECT_DOUBLE_EQ(layered.normalizedTime(1), 1.125);
}

TEST_F(media_page, LayersTakeTheirLengthsFromTheClipUnlessSet) {
    const auto& layers = animator("/Layered").layerList();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].name, "Base");
    EXPECT_DOUBLE_EQ(layers[0].states[0].length, 4.0);  // set, though its clip "Hop" lasts 2
    EXPECT_DOUBLE_EQ(layers[1].states[1].length, 2.0);  // "Turn" from its clip

    // Without layers in the scene, the Animator makes a single layer with one state per clip, in
    // the order of the file's animations, and with wrap mode Once.
    const auto& base = animator("/Rig").layerList();
    ASSERT_EQ(base.size(), 1u);
    EXPECT_EQ(base[0].name, "Base Layer");
    std::vector<std::string> names;
    for (const auto& s : base[0].states) {
        names.push_back(s.name);
        EXPECT_EQ(s.wrap, WrapMode::Once);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Slide", "Hop", "Turn", "Smooth"}));
}

TEST_F(media_page, PlayOnLayerMinusOneFindsTheFirstLayerWithTheState) {
    Animator& a = animator("/Layered");
    // The start is given as a fraction of the state: 0.5 of 2 s is 1 s, where the turn shows 315
    // degrees. No frame runs before the check, so play() itself has to set the pose.
    ASSERT_TRUE(a.play("Turn", -1, 0.5f));
    // The first layer has no state by this name and nothing was played on it, so its current state
    // is still empty.
    EXPECT_EQ(a.currentState(0), "");
    EXPECT_EQ(a.currentState(1), "Turn");
    run("expect rotation /Layered/Base/Box 0 315 0 0.01\n");
    EXPECT_FALSE(a.play("Turn", 0));  // asked on the first layer, which lacks it
    // A refused play on one layer must not stop what runs on another.
    EXPECT_EQ(a.currentState(1), "Turn");
    ASSERT_TRUE(a.play("Idle", -1));
    EXPECT_EQ(a.currentState(0), "Idle");
}

TEST_F(media_page, AMissingStateWarnsAndKeepsThePose) {
    Animator& a = animator("/Rig");
    a.play("Slide", -1, 0.5f);
    // With the speed at zero the frames below cannot move anything, so a changed pose or state
    // could come from nothing but the refused play.
    a.setSpeed(0);
    EXPECT_FALSE(a.play("Default Take (99)"));
    // The quotes are escaped twice: once for C++ and once for the script, where the state's name
    // stands in quotes within a quoted argument.
    run("expect log \"Animator on '/Rig' has no state \\\"Default Take (99)\\\"\"\n"
        "frames 4\n"
        "expect state /Rig \"Slide\" 0.5\n"
        "expect position /Rig/Base/Box -2 1 0\n");
}

TEST_F(media_page, SpeedZeroHoldsThePoseAndScrubsByNormalizedTime) {
    Animator& a = animator("/Rig");
    a.setSpeed(0);
    // A quarter of the 2 s clip is 0.5 s, where x is 1, mirrored to -1. Eight frames at speed 0
    // leave both the state time and the pose there.
    a.play("Slide", -1, 0.25f);
    run("frames 8\nexpect state /Rig \"Slide\" 0.25\nexpect position /Rig/Base/Box -1 1 0\n");
    // Scrubbing means playing the same state again at another fraction: 0.75 is 1.5 s, so y is 2
    // plus the lift of 1. The pose follows without a frame being run.
    a.play("Slide", -1, 0.75f);
    run("expect position /Rig/Base/Box -2 3 0\n");
    // Time goes on from the scrubbed place and not from the start: 1.5 s plus two frames is 2 s,
    // where y reaches 4 + 1 = 5.
    a.setSpeed(1);
    run("frames 2\nexpect position /Rig/Base/Box -2 5 0\n");
}

TEST_F(media_page, ABrokenModelIsLoggedAndThePageStillOpens) {
    run("load Broken\n"
        "expect scene Broken\n"
        "expect log \"*Broken.json*models/broken.gltf*not loaded*broken.gltf*\"\n"
        "expect log \"GltfModel on '/Rig' has no model*\"\n");
    // The objects and their components exist without the model, so the Animator can still be
    // asked; it has no clips to make states from, and no node objects appear under "/Rig".
    EXPECT_FALSE(animator("/Rig").play("Slide"));
    EXPECT_TRUE(session_->runtime().scene()->find("/Rig")->children().empty());
}

TEST(media_model, MalformedFilesLoadWithAnErrorNamingFileAndReason) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;  // spoils tiny.gltf / tiny.bin in the folder
        const char* reason;
    };
    // Turns a change to the parsed document into a function that reads, edits and rewrites the
    // file. The change is captured by value, because the returned function is kept in the list and
    // called after the argument is gone.
    auto edit = [](const std::function<void(Json&)>& fn) {
        return [fn](const fs::path& d) {
            Json doc = Json::parse(services::testing::readText(d / "tiny.gltf"));
            fn(doc);
            writeText(d / "tiny.gltf", doc.dump());
        };
    };
    // The edits rely on the numbering of tinyModel(). Input 4 is the time list with two keys, set
    // against the three values of "Slide". In the loop case "Box" takes "Base" as its child,
    // although "Base" already has "Box" as its own.
    const std::vector<Case> cases = {
        {"not JSON", [](const fs::path& d) { writeText(d / "tiny.gltf", "{ \"asset\": "); }, ""},
        {"empty file", [](const fs::path& d) { writeText(d / "tiny.gltf", ""); }, ""},
        {"missing buffer", [](const fs::path& d) { fs::remove(d / "tiny.bin"); }, "tiny.bin"},
        {"buffer cut short", [](const fs::path& d) { writeText(d / "tiny.bin", std::string(40, '\0')); }, ""},
        {"accessor beyond its buffer", edit([](Json& j) { j["accessors"][0]["count"] = 1000; }), ""},
        {"no such accessor",
         edit([](Json& j) { j["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 99; }), ""},
        {"child out of range", edit([](Json& j) { j["nodes"][0]["children"] = {7}; }), ""},
        {"node its own child", edit([](Json& j) { j["nodes"][1]["children"] = {1}; }), "itself"},
        {"nodes in a loop", edit([](Json& j) { j["nodes"][1]["children"] = {0}; }), "child of another"},
        {"unknown interpolation",
         edit([](Json& j) { j["animations"][0]["samplers"][0]["interpolation"] = "BOUNCE"; }),
         "interpolation"},
        {"keys and values differ", edit([](Json& j) { j["animations"][0]["samplers"][0]["input"] = 4; }),
         "values for"},
        {"buffer outside the folder", edit([](Json& j) { j["buffers"][0]["uri"] = "../tiny.bin"; }),
         "outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps one spoiled file from affecting the next case.
        const fs::path d = dir / c.name;
        writeTinyModel(d);
        writeTinyModel(dir.path());  // a good tiny.bin one folder up, for the sandbox case
        c.spoil(d);
        std::string error;
        EXPECT_EQ(Model::load(d / "tiny.gltf", error), nullptr);
        EXPECT_THAT(error,
                    AllOf(HasSubstr("model "), HasSubstr((d / "tiny.gltf").string()), HasSubstr(c.reason)));
    }
    std::string error;
    EXPECT_EQ(Model::load(dir / "none.gltf", error), nullptr);
    EXPECT_THAT(error, HasSubstr("none.gltf: cannot be read"));
}

// The clips each shipped model must have: the pages play them by these names.
TEST(media_model, EveryShippedModelHasExactlyItsClipsAndEachMovesSomething) {
    // Both ends are included: numbered("Default Take", 1, 2, " (", ")") gives "Default Take (1)"
    // and "Default Take (2)".
    auto numbered = [](const std::string& stem, int from, int to, const char* open, const char* close) {
        std::vector<std::string> v;
        for (int i = from; i <= to; ++i) v.push_back(stem + open + std::to_string(i) + close);
        return v;
    };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string take = "Default Take";
    // Names are compared exactly, so "Default take" and "Default Take" are different clips. A page
    // that plays the wrong spelling would find no state.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"kit_module.gltf", join({take}, numbered(take, 1, 10, " (", ")"))},
        {"gearbox.gltf", join({take}, numbered(take, 0, 6, "", ""))},
        {"gearbox_assemblies.gltf", numbered(take, 0, 5, "", "")},
        {"housing.gltf", join(numbered(take, 0, 3, "", ""), {"Default take"})},
        {"housing_bearing.gltf", numbered(take, 1, 2, " (", ")")},
        {"handwheel.gltf", numbered(take, 0, 2, "", "")},
        {"wheel_carrier.gltf", join({take}, numbered(take, 1, 8, " (", ")"))},
        {"worm_wheel_hollow_shaft.gltf", numbered(take, 1, 3, " (", ")")},
        {"worm_shaft.gltf", numbered(take, 1, 4, " (", ")")},
        {"shaft_seal.gltf", numbered(take, 0, 1, "", "")},
        {"shaft_seal_sg.gltf", numbered(take, 1, 2, " (", ")")},
        {"screw_plug.gltf", {"Default take"}},
    };
    const fs::path dir = fs::path(SK_SOURCE_DIR) / "assets" / "models";
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".gltf") found.insert(entry.path().filename().string());
    std::set<std::string> listed;
    for (const auto& [file, clips] : expected) listed.insert(file);
    // Equality works both ways: a listed model that is gone fails, and so does a new .gltf in the
    // folder that has no entry in the table.
    EXPECT_EQ(found, listed);

    for (const auto& [file, clips] : expected) {
        SCOPED_TRACE(file);
        std::string error;
        auto m = Model::load(dir / file, error);
        ASSERT_NE(m, nullptr) << error;
        // Being sets, the names are compared without regard to order, and a clip name that occurs
        // twice counts once.
        std::set<std::string> names;
        for (const auto& c : m->clips) {
            names.insert(c.name);
            EXPECT_GE(c.length, 1.0) << c.name;
            EXPECT_LE(c.length, 3.0) << c.name;
            // Some part ends up somewhere else or passes through another pose on the way.
            bool moves = false;
            // Three times are sampled because a part may return to where it began: compared at the
            // end alone, such a clip would seem to move nothing. One channel that differs from its
            // start by more than 0.001 is enough.
            for (const auto& ch : c.channels)
                for (double t : {c.length / 3, c.length * 2 / 3, c.length})
                    moves = moves || glm::length(ch.sample(t) - ch.sample(0)) > 1e-3f;
            EXPECT_TRUE(moves) << c.name << " moves nothing";
        }
        EXPECT_EQ(names, std::set<std::string>(clips.begin(), clips.end()));
        EXPECT_FALSE(m->roots.empty());
        bool drawn = false;
        for (const auto& n : m->nodes) drawn = drawn || !n.primitives.empty();
        EXPECT_TRUE(drawn);
    }
}

// Base-colour pictures: decoded once and shared by the materials that name them; a picture that
// is missing or broken leaves the material in its colour with a warning, and the model loads.
TEST(media_model, MaterialsCarryTheirBaseColourPictures) {
    TempDir dir;
    BufferBuilder b;
    Json doc = tinyModel(b);
    // The files are written by hand here, since the document needs its pictures and materials
    // added first. The uri must match the name of the .bin written below.
    doc["buffers"] = {{{"uri", "tiny.bin"}, {"byteLength", b.bin.size()}}};
    doc["images"] = {{{"uri", "grain.png"}}, {{"uri", "missing.png"}}, {{"uri", "broken.png"}}};
    doc["textures"] = {{{"source", 0}}, {{"source", 1}}, {{"source", 2}}};
    // Builds a white material that refers to a texture by index; texture i leads to image i in the
    // lists above. Index 7 lies beyond the three textures and stands for a reference to nothing.
    auto textured = [](const char* name, int texture) {
        return Json{{"name", name},
                    {"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 1}}, {"baseColorTexture", {{"index", texture}}}}}};
    };
    doc["materials"] = {textured("Grain", 0), textured("AlsoGrain", 0), textured("Missing", 1),
                        textured("Broken", 2), textured("NoTexture", 7)};
    writeText(dir / "tiny.gltf", doc.dump());
    writeText(dir / "tiny.bin", b.bin);
    Texture grain(3, 2);
    // One byte that differs from the rest marks the picture, so finding 200 after loading shows
    // that the pixels were decoded and not just the size.
    grain.pixels()[0] = 200;
    const auto png = grain.encodePng();
    writeText(dir / "grain.png", std::string(png.begin(), png.end()));
    writeText(dir / "broken.png", "not a picture");

    std::string error;
    auto m = Model::load(dir / "tiny.gltf", error);
    ASSERT_NE(m, nullptr) << error;
    ASSERT_EQ(m->materials.size(), 5u);
    const Texture* t = m->materials[0]->mainTexture;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width(), 3);
    EXPECT_EQ(t->height(), 2);
    EXPECT_EQ(t->pixels()[0], 200);
    // Comparing pointers shows that the second material shares the first one's texture and has no
    // copy of its own.
    EXPECT_EQ(m->materials[1]->mainTexture, t);
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(m->materials[i]->mainTexture, nullptr) << m->materials[i]->name;
    // One warning for each of the three failing materials, in material order, and none for the two
    // that share a good picture.
    ASSERT_EQ(m->warnings.size(), 3u);
    EXPECT_THAT(m->warnings[0], AllOf(HasSubstr("'Missing'"), HasSubstr("missing.png")));
    EXPECT_THAT(m->warnings[1], AllOf(HasSubstr("'Broken'"), HasSubstr("broken.png")));
    EXPECT_THAT(m->warnings[2], AllOf(HasSubstr("'NoTexture'"), HasSubstr("no texture 7")));
}

TEST(media_model, TheBearingHousingShowsItsCastSurface) {
    std::string error;
    auto m = Model::load(fs::path(SK_SOURCE_DIR) / "assets" / "models" / "housing_bearing.gltf", error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_TRUE(m->warnings.empty());
    for (const auto& mat : m->materials) {
        SCOPED_TRACE(mat->name);
        // Two truth values are compared, so the check cuts both ways: "HousingBlue" must have a
        // picture, and a material with another name must have none.
        EXPECT_EQ(mat->mainTexture != nullptr, mat->name == "HousingBlue");
    }
}

// A one-triangle model whose POSITION is accessor 0, as given; buffer 0 holds four sparse indices
// (unsigned int 5 and float 1e30 behind them) and then values, all in one .bin of 128 bytes.
Json craftedModel(const Json& position) {
    // View 0 covers the integer 5, view 1 the huge float, and view 2 the 36 bytes of nine floats,
    // enough for three vertices. The cases pick a view by number to choose which of these the
    // loader meets.
    return {{"asset", {{"version", "2.0"}}},
            {"meshes", {{{"name", "Tri"}, {"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
            {"nodes", {{{"name", "Part"}, {"mesh", 0}}}},
            {"accessors", {position}},
            {"bufferViews",
             {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 4}},
              {{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 4}},
              {{"buffer", 0}, {"byteOffset", 8}, {"byteLength", 36}}}},
            {"buffers", {{{"uri", "crafted.bin"}, {"byteLength", 128}}}}};
}

void writeCraftedModel(const fs::path& dir, const Json& position) {
    fs::create_directories(dir);
    // The string is as long as the declared buffer, so a refusal comes from the accessor and not
    // from a short file.
    std::string bin(128, '\0');
    const std::uint32_t five = 5;
    const float huge = 1e30f;
    std::memcpy(bin.data(), &five, 4);
    std::memcpy(bin.data() + 4, &huge, 4);
    // Writes 0 to 8 as floats from byte 8 on, ending at byte 44, so the first vertex of view 2
    // reads (0, 1, 2).
    for (int i = 0; i < 9; ++i) {
        const float v = float(i);
        std::memcpy(bin.data() + 8 + 4 * i, &v, 4);
    }
    writeText(dir / "crafted.gltf", position.is_null() ? "" : craftedModel(position).dump());
    writeText(dir / "crafted.bin", bin);
}

// Counts the buffers cannot hold, counts that overflow when multiplied out, and sparse parts that
// point anywhere are refused before anything is sized from them, naming the file and the accessor.
TEST(media_model, CountsAndOffsetsBeyondTheBuffersAreRefusedBeforeAnythingIsAllocated) {
    TempDir dir;
    // Leaves out the bufferView on purpose. In glTF such an accessor stands for zeros, so its
    // count is not limited by a view and the loader needs another bound before it sizes anything.
    auto vec3 = [](std::uint64_t count) {
        return Json{{"componentType", 5126}, {"count", count}, {"type", "VEC3"}};
    };
    // Works on a copy of the accessor and takes the replacement values from view 2 each time; the
    // count, the index type and the index view are what the cases vary.
    auto sparse = [](Json a, long long count, int indexType, int indexView) {
        a["sparse"] = {{"count", count},
                       {"indices", {{"bufferView", indexView}, {"componentType", indexType}}},
                       {"values", {{"bufferView", 2}}}};
        return a;
    };
    struct Case {
        const char* name;
        Json position;
        const char* reason;
    };
    // Each case breaks one bound. Three four-byte indices need 12 bytes while view 0 has 4, and
    // the stored index 5 lies outside a count of 3. The reasons quote the numbers, so a case
    // cannot pass by failing an earlier check.
    const std::vector<Case> cases = {
        {"count 1e8 without a view", vec3(100000000), "count 100000000, more than the file's buffers hold"},
        {"count 1e12 without a view", vec3(1000000000000), "count 1000000000000, more than"},
        {"count 2^31-1 without a view", vec3(2147483647), "count 2147483647, more than"},
        {"count 1e12 in a view", [&] { Json a = vec3(1000000000000); a["bufferView"] = 2; return a; }(), "beyond buffer view 2"},
        // 6148914691236517206 * 3 wraps to 2 in 64 bits.
        {"count times components wraps",
         sparse(vec3(6148914691236517206ull), 1, 5125, 0),
         "count 6148914691236517206, too large"},
        {"sparse count beyond its view", sparse(vec3(3), 2000000000, 5125, 0), "sparse count 2000000000 is not within 1..3"},
        {"sparse count beyond the buffer", sparse(vec3(3), 3, 5125, 0), "(sparse indices): 3 elements from byte 0 lie beyond buffer view 0"},
        {"sparse indices as floats", sparse(vec3(3), 1, 5126, 1), "sparse indices must be unsigned integers"},
        {"sparse index beyond the count", sparse(vec3(3), 1, 5125, 0), "sparse index 5 beyond its count 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir / c.name;
        writeCraftedModel(d, c.position);
        std::string error;
        EXPECT_EQ(Model::load(d / "crafted.gltf", error), nullptr);
        EXPECT_THAT(error, AllOf(HasSubstr((d / "crafted.gltf").string()), HasSubstr("POSITION: accessor 0"),
                                 HasSubstr(c.reason)));
    }
    // The same sparse parts within their bounds make a model: index 5 of six vertices gets (0, 1, 2),
    // mirrored in x on loading.
    Json fine = sparse(vec3(6), 1, 5125, 0);
    // The stored index 5 is now the last of six vertices, which makes this the edge that must
    // still be accepted.
    writeCraftedModel(dir / "fine", fine);
    std::string error;
    auto m = Model::load(dir / "fine" / "crafted.gltf", error);
    ASSERT_NE(m, nullptr) << error;
    const auto& positions = m->nodes[0].primitives[0].mesh->positions;
    ASSERT_EQ(positions.size(), 6u);
    EXPECT_EQ(positions[5], glm::vec3(-0.0f, 1.0f, 2.0f));
    // A vertex without a sparse entry keeps the zero that an accessor without a view starts from.
    EXPECT_EQ(positions[4], glm::vec3(0.0f));
}

// tinygltf recurses over the JSON it reads, so deep nesting is refused before it is parsed.
TEST(media_model, DeeplyNestedJsonIsRefusedBeforeParsing) {
    TempDir dir;
    // The brackets are balanced, so the text is well-formed JSON and the depth is the reason for
    // refusing it. Placing them in "extras" shows that the limit also covers data the model does
    // not use.
    writeText(dir / "deep.gltf", R"({"asset": {"version": "2.0"}, "nodes": [{"name": "a", "extras": )" +
                                     std::string(300000, '[') + std::string(300000, ']') + "}]}");
    std::string error;
    EXPECT_EQ(Model::load(dir / "deep.gltf", error), nullptr);
    EXPECT_THAT(error, AllOf(HasSubstr("deep.gltf: at /nodes/0/extras/0/0/0"), HasSubstr("nested more than 256 levels")));
}

// Nodes as one parent-child chain: JSON only four levels deep, but as objects as deep as the
// chain. A deep chain in the scene is refused with its depth; the same chain outside the scene
// (never made into objects) loads, and a loop of parents is named.
TEST(media_model, NodeChainsAreBoundedInDepthAndCheckedInOnePass) {
    // Writes the nodes as text, each with the next one as its child. For n = 3 the children are 1,
    // 2 and none; with loop set, the last node points back to 0. The scene argument is the JSON
    // list of root nodes, so "[]" leaves the whole chain out of the scene.
    auto chain = [](int n, const std::string& scene, bool loop) {
        std::string nodes;
        for (int i = 0; i < n; ++i) {
            if (i > 0) nodes += ',';
            const int child = i + 1 < n ? i + 1 : (loop ? 0 : -1);
            nodes += child >= 0 ? R"({"children":[)" + std::to_string(child) + "]}" : "{}";
        }
        return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":)" + scene + R"(}],"nodes":[)" + nodes + "]}";
    };
    TempDir dir;
    // The pair "deep" and "fits" marks the limit from both sides: 256 levels load, and a longer
    // chain is reported at level 257, the first one too many. "outside" has the length of "deep",
    // so the limit must apply to the scene's depth and not to the number of nodes.
    const struct {
        const char* name;
        std::string text;
        const char* says;  // nullptr: loads
    } cases[] = {
        {"deep", chain(300000, "[0]", false), "lies 257 levels deep; at most 256 are accepted"},
        {"fits", chain(256, "[0]", false), nullptr},
        {"outside", chain(300000, "[]", false), nullptr},
        {"loop", chain(50, "[]", true), "is its own ancestor"},
    };
    for (const auto& c : cases) {
        writeText(dir / (std::string(c.name) + ".gltf"), c.text);
        std::string error;
        const auto m = Model::load(dir / (std::string(c.name) + ".gltf"), error);
        if (c.says == nullptr) {
            EXPECT_NE(m, nullptr) << c.name << ": " << error;
        } else {
            EXPECT_EQ(m, nullptr) << c.name;
            EXPECT_THAT(error, AllOf(HasSubstr(std::string(c.name) + ".gltf"), HasSubstr(c.says))) << c.name;
        }
    }
}

// A buffer that is there but not a regular file is refused with what it is, never read (a FIFO
// would wait for a writer) and never reported as not found.
TEST(media_model, BuffersThatAreNotRegularFilesAreNamed) {
    TempDir dir;
    // No process opens the other end, so opening this pipe in the ordinary way to read it would
    // wait without end. The loader has to look at the kind of file first.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    writeText(dir / "m.gltf", R"({"asset":{"version":"2.0"},"buffers":[{"uri":"pipe.bin","byteLength":12}]})");
    std::string error;
    EXPECT_EQ(Model::load(dir / "m.gltf", error), nullptr);
    EXPECT_THAT(error, HasSubstr("pipe.bin' is a pipe (FIFO), not a regular file"));
    // The generic message would send a reader looking for a missing file although the file is
    // there.
    EXPECT_THAT(error, Not(HasSubstr("File not found")));
}

// The loader's entry point for bytes already in memory reads the buffers beside the named file.
TEST(media_model, LoadsFromBytesWithItsBuffersFromTheNamedFolder) {
    TempDir dir;
    writeTinyModel(dir.path());
    const std::string text = services::testing::readText(dir / "tiny.gltf");
    std::string error;
    // No file called elsewhere.gltf is written: the path supplies the folder in which tiny.bin is
    // looked up, and the name for messages. The text stays alive in the local string for as long
    // as the call reads it.
    auto m = Model::loadFromBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                  dir / "elsewhere.gltf", error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(m->clips.size(), 4u);
    // Empty input must end in an error that names the file, like other input that cannot be
    // loaded.
    EXPECT_EQ(Model::loadFromBytes({}, dir / "empty.gltf", error), nullptr);
    EXPECT_THAT(error, HasSubstr("empty.gltf"));
}

}  // namespace
}  // namespace sk::media
