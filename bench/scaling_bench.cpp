// Frame cost per object as a page grows: headless frames of the whole app session (frame steps,
// AR reports and camera, the page's passes) on a page of N text objects with nothing to do. The
// per_object counter should stay flat from 100 to 100,000: a frame must not walk every object.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench_temp_dir.h"

namespace sk::bench {
namespace {

void writePage(const ScratchDir& dir, int64_t objects) {
    std::filesystem::create_directories(dir / "assets/scenes");
    std::ofstream(dir / "assets/scenes/catalogue.json") << R"({"first": "Bench", "scenes": {"Bench": "Bench.json"}})";
    std::ofstream page(dir / "assets/scenes/Bench.json");
    page << R"({"objects": [)";
    for (int64_t i = 0; i < objects; ++i)
        page << (i > 0 ? "," : "") << R"({"name": "T)" << i << R"(", "components": [{"type": "Text", "text": "label"}]})";
    page << "]}";
}

void PageOfTexts(benchmark::State& state) {
    const auto objects = state.range(0);
    ScratchDir dir("scaling");
    writePage(dir, objects);
    host::Options options = appOptions(dir);
    options.assetsDir = (dir / "assets").string();
    options.cameras = {"none"};
    host::AppSession session(options, /*recordBrowser=*/true);
    if (!session.openFirstScene()) {
        state.SkipWithError("the bench page was refused");
        return;
    }
    Runtime& rt = session.runtime();
    rt.frame();
    for (auto _ : state) rt.frame();
    state.counters["per_object"] =
        benchmark::Counter(double(state.iterations()) * double(objects), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(PageOfTexts)->ArgName("objects")->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk::bench
