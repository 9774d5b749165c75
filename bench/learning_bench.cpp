// The quiz page's frame, headless, with a pick judged and a new question drawn every frame: the
// cost of the six quiz controllers and the seven-item check on the process-wide state.
#include <benchmark/benchmark.h>

#include "bench_temp_dir.h"
#include "platform/host/headless/app_session.h"
#include "platform/input/dispatch.h"

namespace sk::bench {
namespace {

void QuizFrame(benchmark::State& state) {
    ScratchDir dir("quiz-frame");
    host::AppSession session(appOptions(dir, "Quiz"), /*recordBrowser=*/true);
    if (!session.openFirstScene()) {
        state.SkipWithError("Quiz did not load");
        return;
    }
    Runtime& runtime = session.runtime();
    runtime.frame();
    Object* answer = runtime.scene()->find("/Quiz/3");
    Object* next = runtime.scene()->find("/Quiz/OtherQuestion");
    if (answer == nullptr || next == nullptr) {
        state.SkipWithError("the quiz page has no answer 3 or no other-question control");
        return;
    }
    for (auto _ : state) {
        input::sendPointerEvent(runtime, *answer, input::PointerEvent::Down);
        input::sendPointerEvent(runtime, *next, input::PointerEvent::Down);
        runtime.frame();
    }
}

BENCHMARK(QuizFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk::bench
