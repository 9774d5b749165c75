// Camera costs on the main thread: one engine frame's camera update (step a stepped capture and
// copy its newest 640 x 480 frame into a camera texture), and a photo's PNG encoding.
#include <benchmark/benchmark.h>

#include "platform/core/log.h"
#include "platform/media/camera_sources.h"
#include "platform/media/camera_texture.h"
#include "platform/services/cameras.h"

namespace sk::bench {
namespace {

services::CameraOptions patternCamera(bool stepped) {
    services::CameraOptions o;
    o.hideReal = true;
    o.stepped = stepped;
    o.virtualCameras.push_back({"T", services::CameraKind::Pattern, {}});
    return o;
}

// Stepped: the worker draws ahead, the step hands one frame on and the texture copies it.
void CameraFrameStepped(benchmark::State& state) {
    Log log;
    services::Cameras cameras(patternCamera(true), log);
    media::CameraTexture texture(cameras, "T");
    texture.start();
    for (auto _ : state) {
        cameras.update();
        benchmark::DoNotOptimize(texture.pixels().data());
    }
    state.counters["frames"] = double(texture.frameSequence());
}
BENCHMARK(CameraFrameStepped)->Unit(benchmark::kMicrosecond);

// Real time: most engine frames find no new camera frame and cost next to nothing.
void CameraFrameRealTime(benchmark::State& state) {
    Log log;
    services::Cameras cameras(patternCamera(false), log);
    media::CameraTexture texture(cameras, "T");
    texture.start();
    for (auto _ : state) {
        cameras.update();
        benchmark::DoNotOptimize(texture.pixels().data());
    }
}
BENCHMARK(CameraFrameRealTime)->Unit(benchmark::kMicrosecond);

void SnapshotEncode(benchmark::State& state) {
    media::CameraFrame frame;
    media::drawPattern(17, frame);
    media::Texture picture(frame.width, frame.height);
    picture.replace(frame.width, frame.height, frame.pixels);
    for (auto _ : state) benchmark::DoNotOptimize(picture.encodePng());
}
BENCHMARK(SnapshotEncode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sk::bench
