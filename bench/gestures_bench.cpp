// A frame of the assemblies page while two fingers pinch: the pinch scales, the Relative scale
// converts through the main camera, every model's controllers run. Through the app session as
// the host runs it; the fingers breathe in and out so every frame measures a real pinch.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_temp_dir.h"
#include "platform/host/headless/app_session.h"
#include "platform/input/selectable.h"

namespace sk::bench {
namespace {

void PinchFrame(benchmark::State& state) {
    ScratchDir dir("pinch-frame");
    host::AppSession session(appOptions(dir), /*recordBrowser=*/true);
    Runtime& runtime = session.runtime();
    runtime.loadScene("SampleScene");
    runtime.frame();
    Object* carrier = runtime.scene() != nullptr ? runtime.scene()->find("/Models/Radtraeger") : nullptr;
    if (carrier == nullptr) {
        state.SkipWithError("SampleScene did not load");
        return;
    }
    input::applyTap(*runtime.scene(), carrier);  // the Relative scale works only while it is selected
    input::Fingers& fingers = runtime.fingers();
    fingers.down(0, {440, 1100}, false);
    fingers.down(1, {640, 1100}, false);
    int frame = 0;
    for (auto _ : state) {
        const float spread = 100.0f + 40.0f * std::sin(float(frame++) * 0.2f);
        fingers.move(0, {540 - spread, 1100});
        fingers.move(1, {540 + spread, 1100});
        runtime.frame();
    }
}

BENCHMARK(PinchFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk::bench
