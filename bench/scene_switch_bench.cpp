// Scene load and switch: the real main-menu scene requested and switched to by the next frame,
// through the app session as the host runs it (class registry, catalogue, services).
#include <benchmark/benchmark.h>

#include "bench_temp_dir.h"
#include "platform/host/headless/app_session.h"

namespace sk::bench {
namespace {

size_t errorCount(const Log& log) {
    size_t n = 0;
    for (const auto& l : log.lines()) n += l.level == LogLevel::Error ? 1 : 0;
    return n;
}

void SceneSwitch(benchmark::State& state) {
    ScratchDir dir("scene-switch");
    host::AppSession session(appOptions(dir), /*recordBrowser=*/true);
    Runtime& runtime = session.runtime();
    runtime.loadScene("Hauptmeneue");
    runtime.frame();  // the first load also fills the asset cache
    if (runtime.scene() == nullptr || runtime.scene()->name() != "Hauptmeneue" || errorCount(session.log()) != 0) {
        state.SkipWithError("Hauptmeneue did not load cleanly");
        return;
    }

    for (auto _ : state) {
        runtime.loadScene("Hauptmeneue");
        runtime.frame();
    }

    if (errorCount(session.log()) != 0) state.SkipWithError("errors while switching");
}

BENCHMARK(SceneSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk::bench
