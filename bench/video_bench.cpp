// Video decoding on one thread: throughput on a 1280 x 720 VP9 clip (decode and RGBA conversion,
// what the player does per frame) and the latency of 200 random frame-exact seeks (median and
// 99th percentile), beside the ffmpeg command-line decoder on the same file in the same run
// (`ffmpeg -threads 1 -i F -f null -`, and with `-pix_fmt rgba` for the same conversion; ours
// decodes with and without converting to RGBA likewise). The
// clip is written into the build folder by sk_make_videos --bench; without ffmpeg installed its
// rows are skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <time.h>

#include "platform/core/log.h"
#include "platform/media/video_decoder.h"

namespace sk::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kClip = fs::path(SK_BENCH_VIDEO);

// CPU seconds of this thread: on a busy machine the fairer measure beside ffmpeg's utime + stime.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::unique_ptr<media::VideoDecoder> openClip(benchmark::State& state) {
    static Log log;
    std::string error;
    auto video = media::openVideo(kClip, log, error);
    if (!video) state.SkipWithError(error.c_str());
    return video;
}

// With `convert` false the pictures stay in the decoder's own format, as with ffmpeg's null output.
void VideoDecode720p(benchmark::State& state, bool convert) {
    auto video = openClip(state);
    if (!video) return;
    std::vector<std::uint8_t> pixels(size_t(video->info().width) * size_t(video->info().height) * 4);
    std::uint8_t* rgba = convert ? pixels.data() : nullptr;
    std::string error;
    std::int64_t number = 0, frames = 0;
    const double cpuBegin = threadCpuSeconds();
    for (auto _ : state) {
        if (!video->seek(0, error)) return state.SkipWithError(error.c_str());
        while (video->next(rgba, number, error) == media::VideoDecoder::Result::Frame) ++frames;
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames/cpu_s"] = double(frames) / (threadCpuSeconds() - cpuBegin);
}
BENCHMARK_CAPTURE(VideoDecode720p, decode_only, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(VideoDecode720p, decode_rgba, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void VideoSeek720p(benchmark::State& state) {
    auto video = openClip(state);
    if (!video) return;
    std::vector<std::uint8_t> rgba(size_t(video->info().width) * size_t(video->info().height) * 4);
    std::string error;
    if (!video->index(error)) return state.SkipWithError(error.c_str());
    const std::int64_t count = video->info().frameCount;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> pick(0, count - 1);
    std::vector<double> ms, cpuMs;
    for (auto _ : state) {
        ms.clear();
        cpuMs.clear();
        for (int i = 0; i < 200; ++i) {
            const std::int64_t n = pick(random);
            const double cpuBegin = threadCpuSeconds();
            const auto begin = Clock::now();
            std::int64_t got = -1;
            if (!video->seek(n, error) || video->next(rgba.data(), got, error) != media::VideoDecoder::Result::Frame ||
                got != n)
                return state.SkipWithError(("seek to " + std::to_string(n) + " failed: " + error).c_str());
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            cpuMs.push_back((threadCpuSeconds() - cpuBegin) * 1000);
        }
    }
    auto quantile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(double(v.size()) * q))];
    };
    state.counters["median_ms"] = quantile(ms, 0.5);
    state.counters["p99_ms"] = quantile(ms, 0.99);
    state.counters["median_cpu_ms"] = quantile(cpuMs, 0.5);
    state.counters["p99_cpu_ms"] = quantile(cpuMs, 0.99);
    // Decoding one keyframe interval (60 frames) from its keyframe, for comparison with a seek.
    std::int64_t got = -1;
    video->seek(0, error);
    const double cpuBegin = threadCpuSeconds();
    const auto begin = Clock::now();
    for (int i = 0; i < 60; ++i) video->next(rgba.data(), got, error);
    state.counters["gop_decode_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    state.counters["gop_decode_cpu_ms"] = (threadCpuSeconds() - cpuBegin) * 1000;
}
BENCHMARK(VideoSeek720p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ffmpeg's own account of its decoding time (-benchmark: rtime), so process start is left out.
void FfmpegCli(benchmark::State& state, const std::string& output) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        return state.SkipWithError("ffmpeg is not installed (apt-get install ffmpeg) - no comparison");
    const std::string command = "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i '" + kClip.string() + "' " +
                                output + " -f null - 2>&1";
    double seconds = 0, cpu = 0;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return state.SkipWithError("cannot run ffmpeg");
        std::string text;
        char buffer[4096];
        while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
        if (pclose(pipe) != 0) return state.SkipWithError(("ffmpeg failed: " + text).c_str());
        std::smatch m;
        if (!std::regex_search(text, m, std::regex("rtime=([0-9.]+)s")))
            return state.SkipWithError("no rtime in ffmpeg's -benchmark output");
        seconds += std::stod(m[1]);
        state.SetIterationTime(std::stod(m[1]));
        if (std::regex_search(text, m, std::regex("utime=([0-9.]+)s stime=([0-9.]+)s")))
            cpu += std::stod(m[1]) + std::stod(m[2]);
    }
    state.counters["frames/s"] = double(300 * state.iterations()) / seconds;
    if (cpu > 0) state.counters["frames/cpu_s"] = double(300 * state.iterations()) / cpu;
}
BENCHMARK_CAPTURE(FfmpegCli, decode_only, std::string())->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(FfmpegCli, decode_rgba, std::string("-pix_fmt rgba"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
}  // namespace sk::bench
