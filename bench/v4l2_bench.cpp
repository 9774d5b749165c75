// A real camera's picture turned into RGBA on the capture thread: packed YUYV and motion JPEG, at
// 640 x 480 and 1280 x 720. At 30 pictures a second the capture has 33 ms for each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

#include "platform/media/camera_sources.h"
#include "platform/media/v4l2_camera.h"

namespace sk::bench {
namespace {

// A camera-like picture (the test pattern, scaled up) as JPEG at the quality webcams use.
std::vector<std::uint8_t> jpegOf(int w, int h) {
    // drawPattern() sets the pattern's size along with its pixels, and the scaling below reads
    // both.
    media::CameraFrame pattern;
    media::drawPattern(5, pattern);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before the compressor is created, since creating it can
    // already report an error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0 the library allocates the buffer itself and enlarges it as
    // needed. It belongs to this function afterwards, hence the std::free below.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that must be set first. The quality comes
    // after, or the defaults would replace it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 80, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(size_t(w) * 3);
    while (c.next_scanline < c.image_height) {
        const int sy = int(c.next_scanline) * pattern.height / h;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &pattern.pixels[(size_t(sy) * size_t(pattern.width) + size_t(x * pattern.width / w)) * 4];
            row[size_t(x) * 3] = p[0], row[size_t(x) * 3 + 1] = p[1], row[size_t(x) * 3 + 2] = p[2];
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Writes out what is still held back; only now are `out` and `size` final.
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

void CameraYuyvToRgba(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::uint8_t> yuyv(size_t(w) * size_t(h) * 2, 100), rgba(size_t(w) * size_t(h) * 4);
    // The products wrap at 256, which gives varied bytes instead of one flat colour.
    for (size_t i = 0; i < yuyv.size(); ++i) yuyv[i] = std::uint8_t(i * 7);
    for (auto _ : state) {
        media::yuyvToRgba(yuyv.data(), size_t(w) * 2, w, h, rgba.data());
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(CameraYuyvToRgba)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void CameraMjpegToRgba(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    // Encoded once, ahead of the timed loop, so that only decoding is measured.
    const auto jpeg = jpegOf(w, h);
    std::vector<std::uint8_t> rgba;
    for (auto _ : state) {
        if (!media::jpegToRgba(jpeg.data(), jpeg.size(), w, h, rgba)) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(rgba.data());
    }
    state.counters["jpeg_kB"] = double(jpeg.size()) / 1024.0;
}
BENCHMARK(CameraMjpegToRgba)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sk::bench
