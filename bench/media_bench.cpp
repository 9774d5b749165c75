// Model costs: one animator frame (advance and sample every moving node) on the shipped models,
// and loading each shipped glTF file from disk (parse, check, convert), uncached.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_temp_dir.h"
#include "platform/core/runtime.h"
#include "platform/media/animator.h"
#include "platform/media/model.h"
#include "platform/scene/registry.h"

namespace sk::bench {
namespace {

namespace fs = std::filesystem;

// The path is fixed at compile time, so the models are found whatever directory the benchmark is
// started from. It must stay above kLoadsRegistered, whose initialiser reads it before main runs.
const fs::path kAssets = fs::path(SK_SOURCE_DIR) / "assets";


// A page holding the model with its animator, playing `clip` on a loop.
void AnimatorFrame(benchmark::State& state, const std::string& file, const std::string& clip) {
    scene::Registry registry;
    media::registerAnimation(registry);
    // The file and clip names are spliced into the JSON unescaped, so neither may hold a quote or
    // a backslash.
    const std::string text = R"({ "objects": [ { "name": "Model", "components": [
        { "type": "GltfModel", "model": "models/)" +
                             file + R"(" },
        { "type": "Animator", "layers": [ { "name": "Base Layer", "states": [ { "name": ")" +
                             clip + R"(", "wrap": "loop" } ] } ] } ] } ] })";
    ScratchDir dir("animator");
    Log log;
    Runtime runtime(benchParts(registry, text, dir, kAssets, log), log);
    if (!runtime.openFirstScene("Bench")) {
        state.SkipWithError("the bench scene was refused");
        return;
    }
    auto* animator = runtime.scene()->find("/Model")->get<media::Animator>();
    // Any log line so far ends the run, since a model or clip with a complaint against it would
    // give a misleading time. With an empty log, "no animator" also stands for a clip that play()
    // refused.
    if (animator == nullptr || !animator->play(clip) || !log.lines().empty()) {
        state.SkipWithError(log.lines().empty() ? "no animator" : log.lines().front().text.c_str());
        return;
    }
    const size_t channels = animator->model->clip(clip)->channels.size();

    // The animator is advanced directly rather than through runtime.frame(), which keeps the rest
    // of the frame out of the time. The fixed step of a sixtieth of a second makes runs
    // comparable.
    for (auto _ : state) animator->advance(1.0 / 60.0, 1.0 / 60.0);

    // One item is one channel of the clip: 1,000 iterations over 50 channels count as 50,000
    // items.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(channels));
    state.counters["channels"] = double(channels);
}

void ModelLoad(benchmark::State& state, const fs::path& file) {
    size_t nodes = 0;
    for (auto _ : state) {
        std::string error;
        auto m = media::Model::load(file, error);
        if (!m) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The model is destroyed at the end of each pass, so the time includes freeing it as well
        // as loading it.
        nodes = m->nodes.size();
        benchmark::DoNotOptimize(m);
    }
    state.counters["nodes"] = double(nodes);
    // The size counts the .gltf and the .bin of the same stem beside it. This file_size overload
    // throws when either is missing.
    state.SetBytesProcessed(
        int64_t(state.iterations()) *
        int64_t(fs::file_size(file) + fs::file_size(fs::path(file).replace_extension(".bin"))));
}

// The gearbox's reassembly keys every one of its moving parts, the most of any clip.
BENCHMARK_CAPTURE(AnimatorFrame, gearbox_reassembly, std::string("gearbox.gltf"),
                  std::string("Default Take6"));
BENCHMARK_CAPTURE(AnimatorFrame, kit_module_pass, std::string("kit_module.gltf"),
                  std::string("Default Take"));

// The rows depend on the files found, so they are registered by this initialiser, before main; the
// bool only gives it something to initialise. With the error code, a models directory that can't
// be opened adds no rows instead of throwing.
const bool kLoadsRegistered = [] {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kAssets / "models", ec))
        if (entry.path().extension() == ".gltf") files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the rows in the same order from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& f : files)
        benchmark::RegisterBenchmark(("ModelLoad/" + f.stem().string()).c_str(), ModelLoad, f)
            ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
}  // namespace sk::bench
