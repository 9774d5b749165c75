// Frame-loop cost: frames of a scene of N objects, each with one controller, reported per frame
// (the benchmark's time) and per controller update (per_update).
//  FrameLoop   a trivial controller whose update moves its own transform a little;
//  MenuLabels  the peer workload (bench/peer_compare.sh): each controller reads the language
//              setting and sets its label's text, as the section menus do every frame;
//  Mixed       one controller in ten has an update, the others only hooks that run once (the
//              pages' usual mix), so the frame's cost is that of the controllers with work to do.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/shell/language.h"
#include "bench_temp_dir.h"
#include "platform/core/controller.h"
#include "platform/core/runtime.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace sk::bench {
namespace {

class Drifter : public Controller {
public:
    static constexpr std::string_view kName = "BenchDrifter";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Drifter>& c) { c.field("velocity", &Drifter::velocity); }

    void update() override {
        Transform& t = object().transform;
        t.localPosition += velocity * float(runtime().deltaTime());
        if (t.localPosition.x > 10.0f) t.localPosition.x -= 20.0f;
    }
    glm::vec3 velocity{1.0f, 0.5f, 0.25f};
};

// The peer's menu.gd: read the language, apply the label's text for it.
class MenuLabel : public Controller {
public:
    static constexpr std::string_view kName = "BenchMenuLabel";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<MenuLabel>& c) { c.field("label", &MenuLabel::label); }

    void update() override {
        const auto language = app::languageThreeWay(runtime().settings());
        if (!language) return;
        need(label, "label").setText(*language == app::Language::German ? "Digitalsensorik" : "Digital sensors");
    }
    ui::Text* label = nullptr;
};

// A controller with work only when it wakes, as most of a page's buttons and panels have.
class Waker : public Controller {
public:
    static constexpr std::string_view kName = "BenchWaker";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Waker>&) {}
    void awake() override { ++woken; }
    int woken = 0;
};

// Runs frames of the page `objects` describes; per_update counts `updates` controllers a frame.
void runFrames(benchmark::State& state, const scene::Registry& registry, const nlohmann::json& objects,
               int64_t updates, void (*prepare)(Runtime&) = nullptr) {
    const std::string text = nlohmann::json{{"objects", objects}}.dump();
    ScratchDir dir("frame-loop");
    Log log;
    Runtime runtime(benchParts(registry, text, dir, dir.path(), log), log);
    if (prepare != nullptr) prepare(runtime);
    if (!runtime.openFirstScene("Bench")) {
        state.SkipWithError("the bench scene was refused");
        return;
    }
    runtime.frame();  // every start done

    for (auto _ : state) runtime.frame();

    if (!log.lines().empty()) state.SkipWithError(log.lines().front().text.c_str());
    const double done = double(state.iterations()) * double(updates);
    state.SetItemsProcessed(int64_t(done));
    // Always set, so that every row of a CSV report has the same columns (the empty page: 0).
    state.counters["per_update"] =
        updates > 0 ? benchmark::Counter(done, benchmark::Counter::kIsRate | benchmark::Counter::kInvert)
                    : benchmark::Counter(0.0);
}

void FrameLoop(benchmark::State& state) {
    const auto controllers = state.range(0);
    scene::Registry registry;
    scene::registerClass<Drifter>(registry);
    nlohmann::json objects = nlohmann::json::array();
    for (int64_t i = 0; i < controllers; ++i)
        objects.push_back({{"name", "Drifter" + std::to_string(i)}, {"components", {{{"type", "BenchDrifter"}}}}});
    runFrames(state, registry, objects, controllers);
}

void MenuLabels(benchmark::State& state) {
    const auto controllers = state.range(0);
    scene::Registry registry;
    ui::registerWidgets(registry);
    scene::registerClass<MenuLabel>(registry);
    nlohmann::json objects = nlohmann::json::array();
    for (int64_t i = 0; i < controllers; ++i) {
        const std::string name = "Label" + std::to_string(i);
        objects.push_back({{"name", name},
                           {"components", {{{"type", "Text"}}, {{"type", "BenchMenuLabel"}, {"label", "/" + name}}}}});
    }
    runFrames(state, registry, objects, controllers, [](Runtime& runtime) { runtime.settings().setInt("Sprache", 2); });
}

void Mixed(benchmark::State& state) {
    const auto controllers = state.range(0);
    scene::Registry registry;
    scene::registerClass<Drifter>(registry);
    scene::registerClass<Waker>(registry);
    nlohmann::json objects = nlohmann::json::array();
    for (int64_t i = 0; i < controllers; ++i)
        objects.push_back({{"name", "Object" + std::to_string(i)},
                           {"components", {{{"type", i % 10 == 0 ? "BenchDrifter" : "BenchWaker"}}}}});
    runFrames(state, registry, objects, controllers);
}

BENCHMARK(FrameLoop)->ArgName("controllers")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(MenuLabels)->ArgName("controllers")->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Mixed)->ArgName("controllers")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk::bench
