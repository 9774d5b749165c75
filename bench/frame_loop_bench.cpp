// Frame-loop cost: frames of a scene of N objects, each with a trivial controller whose update moves
// its own transform a little. Reported per frame (the benchmark's time) and per controller update.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_temp_dir.h"
#include "platform/core/controller.h"
#include "platform/core/runtime.h"
#include "platform/scene/registry.h"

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


void FrameLoop(benchmark::State& state) {
    const auto controllers = state.range(0);
    scene::Registry registry;
    scene::registerClass<Drifter>(registry);
    nlohmann::json objects = nlohmann::json::array();
    for (int64_t i = 0; i < controllers; ++i)
        objects.push_back({{"name", "Drifter" + std::to_string(i)}, {"components", {{{"type", "BenchDrifter"}}}}});
    const std::string text = nlohmann::json{{"objects", objects}}.dump();

    ScratchDir dir("frame-loop");
    Log log;
    Runtime runtime(benchParts(registry, text, dir, dir.path(), log), log);
    if (!runtime.openFirstScene("Bench")) {
        state.SkipWithError("the bench scene was refused");
        return;
    }
    runtime.frame();  // every start done

    for (auto _ : state) runtime.frame();

    if (!log.lines().empty()) state.SkipWithError(log.lines().front().text.c_str());
    const double updates = double(state.iterations()) * double(controllers);
    state.SetItemsProcessed(int64_t(updates));
    state.counters["per_update"] = benchmark::Counter(updates, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(FrameLoop)->ArgName("controllers")->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk::bench
