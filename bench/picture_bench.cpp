// Decoding outside pictures: the app's decoder (libpng, libjpeg-turbo, header checked first)
// beside stb_image, the one-header decoder a developer would reach for, on the same bytes: a
// 640-pixel card picture as PNG and as JPEG, and the hostile headers refused before decoding.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <stb_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/media/texture.h"
#include "platform/services/files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& cardPng() {
    static const Bytes bytes = *sk::services::files::readAllBytes(std::string(SK_SOURCE_DIR) + "/assets/cards/53605.png");
    return bytes;
}

// The same card as a JPEG (quality 90), encoded once.
const Bytes& cardJpeg() {
    static const Bytes bytes = [] {
        std::string error;
        const auto t = sk::media::Texture::decode(cardPng(), error);
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = JDIMENSION(t->width());
        c.image_height = JDIMENSION(t->height());
        c.input_components = 4;
        c.in_color_space = JCS_EXT_RGBA;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = const_cast<std::uint8_t*>(t->pixels().data()) + size_t(c.next_scanline) * size_t(t->width()) * 4;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        Bytes b(out, out + size);
        std::free(out);
        return b;
    }();
    return bytes;
}

const Bytes& pick(int which) { return which == 0 ? cardPng() : cardJpeg(); }

void DecodeApp(benchmark::State& state) {
    const Bytes& bytes = pick(int(state.range(0)));
    for (auto _ : state) {
        std::string error;
        auto t = sk::media::Texture::decode(bytes, error);
        if (!t) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(DecodeApp)->Arg(0)->Arg(1)->ArgName("png0_jpeg1")->Unit(benchmark::kMicrosecond);

void DecodeStb(benchmark::State& state) {
    const Bytes& bytes = pick(int(state.range(0)));
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        std::uint8_t* p = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
        if (p == nullptr) state.SkipWithError("stb refused the picture");
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(DecodeStb)->Arg(0)->Arg(1)->ArgName("png0_jpeg1")->Unit(benchmark::kMicrosecond);

// A PNG header claiming 4000 x 4000 pixels in 45 bytes: the app refuses it from the header.
void RefuseForgedHeader(benchmark::State& state) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                 0, 0, 0x0F, 0xA0, 0, 0, 0x0F, 0xA0, 8, 6, 0, 0, 0, 0x5B, 0x23, 0x86, 0x0A};
    for (auto _ : state) {
        std::string error;
        auto t = sk::media::Texture::decode(png, error);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(RefuseForgedHeader)->Unit(benchmark::kMicrosecond);

}  // namespace
