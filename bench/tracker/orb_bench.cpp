// The card features of one camera picture: the tracker's own extractor against OpenCV's ORB with
// the same settings, on a synthetic 1280 x 720 picture with a card (the tracker runs it tile by
// tile; here the whole picture at once, so that only the extractors differ).
#include <benchmark/benchmark.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ar/card_tracker.h"
#include "platform/ar/module/orb_features.h"
#include "tests/tracker/synthetic.h"

namespace sk::bench {
namespace {

const cv::Mat& picture() {
    static const cv::Mat gray = [] {
        const auto cards = ar::readCardLibrary(SK_SOURCE_DIR "/assets/cards").cards;
        test::Synthetic syn(cards, 7);
        const cv::Size size(1280, 720);
        cv::Mat f = syn.background(size);
        std::array<cv::Point2f, 4> corners;
        syn.draw(f, 0, syn.project(0, size, 0.3, 0.1, 0.5, 0.3, {size.width * 0.5f, size.height * 0.5f}, corners));
        cv::Mat g;
        cv::cvtColor(f, g, cv::COLOR_RGBA2GRAY);
        return g;
    }();
    return gray;
}

// range(0): 0 the frame settings (8 levels), 1 the small-frame ones (10 levels, two enlarged).
ar::OrbSettings settings(int which) { return which == 0 ? ar::OrbSettings{2000, 8, 0} : ar::OrbSettings{2000, 10, 2}; }

void BM_OrbOurs(benchmark::State& state) {
    const ar::OrbSettings s = settings(int(state.range(0)));
    ar::OrbExtractor orb;
    for (auto _ : state) {
        orb.detectAndCompute(picture(), s);
        benchmark::DoNotOptimize(orb.keypoints().data());
    }
    state.counters["features"] = double(orb.keypoints().size());
}

void BM_OrbOpenCv(benchmark::State& state) {
    const ar::OrbSettings s = settings(int(state.range(0)));
    cv::setNumThreads(1);
    auto orb = cv::ORB::create(s.features, 1.2f, s.levels, 31, s.firstLevel, 2, cv::ORB::HARRIS_SCORE, 31, s.fastThreshold);
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    for (auto _ : state) {
        orb->detectAndCompute(picture(), cv::noArray(), keypoints, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
    }
    state.counters["features"] = double(keypoints.size());
}

BENCHMARK(BM_OrbOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbOpenCv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sk::bench
