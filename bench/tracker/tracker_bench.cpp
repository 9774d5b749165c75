// The card tracker's cost per camera picture, through its module as the app loads it, at two
// picture sizes and three library sizes: a steady card (followed by flow), a card coming into
// view (detection), and a picture with no card; beside them the plain SIFT pipeline's detection.
// The *Dim rows are the steady and entering card in a dim room (dark and noisy pictures, which
// the tracker smooths first).
// BM_FramesUntilTracking counts the pictures from the first one that shows the whole of a card
// sliding into view until the card is reported tracking (negative: found while still cut by the
// picture's edge; an error row when it is never found).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "bench/tracker/plain_sift.h"
#include "platform/ar/card_tracker.h"
#include "tests/tracker/synthetic.h"

namespace sk::bench {
namespace {

using ar::CardTracker;
using ar::ReferenceCard;

// 1, 11 or 20 cards: the app's ten, then mirrored copies (as distinct to ORB as new cards).
std::vector<ReferenceCard> library(int count) {
    static const auto app = ar::readCardLibrary(SK_SOURCE_DIR "/assets/cards").cards;
    std::vector<ReferenceCard> out;
    for (int i = 0; i < count; ++i) {
        ReferenceCard c = app[size_t(i) % app.size()];
        if (i >= int(app.size())) {
            cv::Mat m(c.height, c.width, CV_8UC4, c.rgba.data()), flipped;
            cv::flip(m, flipped, 1);
            c.name += "m";
            c.rgba.assign(flipped.data, flipped.data + flipped.total() * 4);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// SK_TRACKER_MODULE names another build of the module, to set two side by side on one machine.
std::unique_ptr<CardTracker> tracker(const std::vector<ReferenceCard>& cards) {
    std::string error;
    const char* other = std::getenv("SK_TRACKER_MODULE");
    auto t = ar::createCardTracker(error, other != nullptr && *other != 0 ? other : SK_BUILD_DIR "/libsk_tracker.so");
    if (t) t->load(cards, {});
    return t;
}

cv::Size frameSize(int which) { return which == 0 ? cv::Size(640, 480) : cv::Size(1280, 720); }

// A card covering about a quarter of the picture, moving a little from picture to picture.
std::vector<cv::Mat> steadyFrames(test::Synthetic& syn, cv::Size size, int frames) {
    const cv::Mat bg = syn.background(size);
    std::vector<cv::Mat> out;
    for (int i = 0; i < frames; ++i) {
        cv::Mat f = bg.clone();
        std::array<cv::Point2f, 4> corners;
        const double a = 0.2 * std::sin(i * 0.3);
        syn.draw(f, 0, syn.project(0, size, 0.3, a * 0.2, 0.5, 0.3 + a * 0.1, {size.width * (0.5 + 0.02 * a), size.height * 0.5}, corners));
        out.push_back(f);
    }
    return out;
}

// The same pictures as a webcam takes them in a dim room: a fifth of the level, strong noise.
std::vector<cv::Mat> dimmed(const std::vector<cv::Mat>& frames) {
    cv::RNG rng(5);
    std::vector<cv::Mat> out;
    for (const auto& f : frames) {
        cv::Mat d(f.size(), CV_16SC4), noise(f.size(), CV_16SC4), o;
        f.convertTo(d, CV_16SC4, 0.2);
        rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar(8, 8, 8, 0));
        d += noise;
        d.convertTo(o, CV_8UC4);
        out.push_back(o);
    }
    return out;
}

double processCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// Time is a picture's wall time; detection shares its work out to the tracker's threads, so the
// counter cpu_ms is the time of every thread of the process together, per picture.
void run(benchmark::State& state, const std::vector<cv::Mat>& frames, CardTracker& t, bool resetEach) {
    size_t i = 0;
    double time = 0;
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        if (resetEach) t.reset();
        const cv::Mat& f = frames[i++ % frames.size()];
        benchmark::DoNotOptimize(t.process({f.data, f.cols, f.rows}, time));
        time += 1.0 / 30;
    }
    state.counters["cpu_ms"] = (processCpuMs() - cpu0) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.SetLabel(std::to_string(frames[0].cols) + "x" + std::to_string(frames[0].rows) + ", " +
                   std::to_string(state.range(1)) + " cards");
}

void BM_SteadyCard(benchmark::State& state) {
    const auto cards = library(int(state.range(1)));
    auto t = tracker(cards);
    test::Synthetic syn(cards, 1);
    const auto frames = steadyFrames(syn, frameSize(int(state.range(0))), 30);
    t->process({frames[0].data, frames[0].cols, frames[0].rows}, 0);
    run(state, frames, *t, false);
}

void BM_CardEntering(benchmark::State& state) {
    const auto cards = library(int(state.range(1)));
    auto t = tracker(cards);
    test::Synthetic syn(cards, 2);
    run(state, steadyFrames(syn, frameSize(int(state.range(0))), 8), *t, true);
}

void BM_SteadyCardDim(benchmark::State& state) {
    const auto cards = library(int(state.range(1)));
    auto t = tracker(cards);
    test::Synthetic syn(cards, 1);
    const auto frames = dimmed(steadyFrames(syn, frameSize(int(state.range(0))), 30));
    t->process({frames[0].data, frames[0].cols, frames[0].rows}, 0);
    run(state, frames, *t, false);
}

void BM_CardEnteringDim(benchmark::State& state) {
    const auto cards = library(int(state.range(1)));
    auto t = tracker(cards);
    test::Synthetic syn(cards, 2);
    run(state, dimmed(steadyFrames(syn, frameSize(int(state.range(0))), 8)), *t, true);
}

void BM_EmptyPicture(benchmark::State& state) {
    const auto cards = library(int(state.range(1)));
    auto t = tracker(cards);
    test::Synthetic syn(cards, 3);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(syn.background(frameSize(int(state.range(0)))));
    run(state, frames, *t, false);
}

// The plain SIFT pipeline on the same pictures as BM_CardEntering: what detection costs it.
void BM_PlainSiftEntering(benchmark::State& state) {
    const auto cards = library(int(state.range(1)));
    PlainSift plain(cards);
    test::Synthetic syn(cards, 2);
    const auto frames = steadyFrames(syn, frameSize(int(state.range(0))), 8);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(plain.detect(frames[i++ % frames.size()]));
    state.SetLabel(std::to_string(frames[0].cols) + "x" + std::to_string(frames[0].rows) + ", " +
                   std::to_string(state.range(1)) + " cards");
}

// A card slides in from the left edge at a learner's pace (a card width in about a second).
void BM_FramesUntilTracking(benchmark::State& state) {
    const auto cards = library(int(state.range(1)));
    const cv::Size size = frameSize(int(state.range(0)));
    test::Synthetic syn(cards, 4);
    const cv::Mat bg = syn.background(size);
    std::vector<cv::Mat> frames;
    int firstShown = -1;
    for (int i = 0; i < 45; ++i) {
        cv::Mat f = bg.clone();
        std::array<cv::Point2f, 4> corners;
        const double x = -0.3 * size.width + i * size.width / 45.0;
        syn.draw(f, 0, syn.project(0, size, 0.35, 0.05, 0, 0.2, {x, size.height * 0.5}, corners));
        if (firstShown < 0 && corners[0].x > 0 && corners[3].x > 0) firstShown = i;  // wholly in view
        frames.push_back(f);
    }
    double frameCount = 0;
    for (auto _ : state) {
        auto t = tracker(cards);
        int until = -1;
        for (int i = 0; i < int(frames.size()) && until < 0; ++i) {
            const auto r = t->process({frames[size_t(i)].data, size.width, size.height}, i / 30.0);
            for (const auto& c : r)
                if (c.state == ar::TrackingState::Tracking) until = i;
        }
        // Negative: reported tracking before the whole card was in view.
        frameCount = until - firstShown;
        if (until < 0) state.SkipWithError("the card sliding in was never reported tracking");
    }
    state.counters["frames"] = frameCount;
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                   std::to_string(state.range(1)) + " cards");
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int s : {0, 1})
        for (int n : {1, 11, 20}) b->Args({s, n});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SteadyCard)->Apply(sizes);
BENCHMARK(BM_CardEntering)->Apply(sizes);
BENCHMARK(BM_EmptyPicture)->Apply(sizes);
BENCHMARK(BM_SteadyCardDim)->Args({0, 11})->Args({1, 11})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardEnteringDim)->Args({0, 11})->Args({1, 11})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSiftEntering)->Args({0, 11})->Args({1, 11})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesUntilTracking)->Apply(sizes)->Iterations(1);

}  // namespace
}  // namespace sk::bench
