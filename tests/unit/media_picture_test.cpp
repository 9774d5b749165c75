// Pictures: PNG written and read back pixel for pixel, JPEG read, and files that must be refused
// before any pixels are decoded (other formats under a picture's name, truncated data, headers
// claiming sizes the file cannot hold or the app does not accept).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/texture.h"

namespace sk::media {
namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

std::uint32_t crc32(const std::uint8_t* p, size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG signature and a well-formed IHDR (with its CRC) of the given size, and nothing after it.
Bytes pngHeader(std::uint32_t w, std::uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put32(out, 13);
    const size_t chunk = out.size();
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    put32(out, w);
    put32(out, h);
    out.insert(out.end(), {8, 6, 0, 0, 0});
    put32(out, crc32(out.data() + chunk, out.size() - chunk));
    return out;
}

Bytes encodeJpeg(int w, int h, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(size_t(w) * 3);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3] = std::uint8_t(x * 255 / std::max(1, w - 1));
            row[size_t(x) * 3 + 1] = std::uint8_t(c.next_scanline * 255 / std::max(1, h - 1));
            row[size_t(x) * 3 + 2] = 40;
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(media_Picture, PngRoundTripKeepsEveryPixelAndAlpha) {
    Texture t(3, 2);
    for (size_t i = 0; i < t.pixels().size(); ++i) t.pixels()[i] = std::uint8_t(i * 37 + 5);
    const auto png = t.encodePng();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    std::string error;
    auto back = Texture::decodePng(png, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width(), 3);
    EXPECT_EQ(back->height(), 2);
    EXPECT_EQ(back->pixels(), t.pixels());
}

// JPEG is told by its content, decoded to opaque RGBA, close to what was encoded.
TEST(media_Picture, JpegDecodesToOpaqueRgba) {
    const Bytes jpeg = encodeJpeg(40, 24, 95);
    std::string error;
    auto t = Texture::decode(jpeg, error);
    ASSERT_TRUE(t) << error;
    ASSERT_EQ(t->width(), 40);
    ASSERT_EQ(t->height(), 24);
    const std::uint8_t* last = &t->pixels()[(size_t(23) * 40 + 39) * 4];
    EXPECT_NEAR(last[0], 255, 12);
    EXPECT_NEAR(last[1], 255, 12);
    EXPECT_NEAR(last[2], 40, 12);
    for (size_t i = 3; i < t->pixels().size(); i += 4) ASSERT_EQ(t->pixels()[i], 255);
}

// Each refusal says what is wrong; none of these may crash, hang or allocate the claimed size.
TEST(media_Picture, RefusesBadDataWithAReason) {
    Texture small(4, 4);
    const auto png = small.encodePng();
    const Bytes truncated(png.begin(), png.begin() + long(png.size() / 2));
    // A DHT segment that declares 300 codes, more than a table can hold.
    Bytes dht = {0xFF, 0xD8, 0xFF, 0xC4};
    const int counts = 16, values = 300, length = 2 + 1 + counts + values;
    dht.insert(dht.end(), {std::uint8_t(length >> 8), std::uint8_t(length & 0xFF), 0x00});
    for (int i = 0; i < counts; ++i) dht.push_back(i < 15 ? 20 : 0);  // 15 x 20 codes
    for (int i = 0; i < values; ++i) dht.push_back(std::uint8_t(i));
    dht.insert(dht.end(), {0xFF, 0xD9});
    const Bytes smallJpeg = encodeJpeg(16, 16, 50), largerJpeg = encodeJpeg(160, 120, 90);
    // Its frame header rewritten to claim another size.
    auto forged = [&](int w, int h) {
        Bytes out = smallJpeg;
        for (size_t i = 0; i + 8 < out.size(); ++i)
            if (out[i] == 0xFF && out[i + 1] == 0xC0) {
                out[i + 5] = std::uint8_t(h >> 8), out[i + 6] = std::uint8_t(h & 0xFF);
                out[i + 7] = std::uint8_t(w >> 8), out[i + 8] = std::uint8_t(w & 0xFF);
                break;
            }
        return out;
    };
    Bytes hdr = bytesOf("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8 +X 8\n");
    hdr.insert(hdr.end(), {0x02, 0x02, 0x00, 0x08, 0x85});
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0x10, 32, 8};
    const struct {
        const char* what;
        Bytes bytes;
        const char* says;
    } cases[] = {
        {"empty", {}, "the file is empty"},
        {"garbage", {1, 2, 3, 4}, "not a readable picture: neither PNG nor JPEG (it starts with 01 02 03 04"},
        {"16-bit PGM", bytesOf("P5\n4096 4096\n65535\n"), "not a readable picture: neither PNG nor JPEG"},
        {"Radiance HDR", hdr, "not a readable picture: neither PNG nor JPEG"},
        {"TGA 16384 x 4096", tga, "not a readable picture: neither PNG nor JPEG"},
        {"truncated PNG", truncated, "not a readable picture: damaged PNG ("},
        {"PNG of 0 x 0", pngHeader(0, 0), "picture of 0 x 0 pixels is empty"},
        {"PNG of 60000 x 60000", pngHeader(60000, 60000), "picture of 60000 x 60000 pixels is too large (accepted: at most 8192 x 8192"},
        {"PNG of 8000 x 7000", pngHeader(8000, 7000), "picture of 8000 x 7000 pixels is too large"},
        {"PNG header of 4000 x 4000, no data", pngHeader(4000, 4000), "a PNG of 33 bytes cannot hold 4000 x 4000 pixels"},
        {"JPEG claiming 7000 x 7000", forged(7000, 7000), "picture of 7000 x 7000 pixels is too large"},
        {"JPEG claiming 4000 x 3000", forged(4000, 3000), "cannot hold 4000 x 3000 pixels"},
        {"JPEG with 300 Huffman codes", dht, "not a readable picture: damaged JPEG ("},
        {"JPEG cut after its start", Bytes(smallJpeg.begin(), smallJpeg.begin() + 20), "not a readable picture: damaged JPEG ("},
        {"JPEG cut in its scan", Bytes(largerJpeg.begin(), largerJpeg.begin() + long(largerJpeg.size() * 7 / 10)), "damaged JPEG (the file ends in the middle of the picture)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Texture::decode(c.bytes, error)) << c.what;
        EXPECT_THAT(error, HasSubstr(c.says)) << c.what;
        EXPECT_EQ(error.find("()"), std::string::npos) << c.what << ": " << error;
    }
}

// A file is read only up to its header at load; its pixels decode when first asked for. Pixels
// that turn out damaged leave a transparent picture of the header's size and one log line.
TEST(media_Picture, FilesDecodeWhenFirstUsedAndReportDamageOnce) {
    const auto dir = std::filesystem::temp_directory_path() / ("sk-lazy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return dir / name;
    };
    Texture drawn(64, 48);
    for (size_t i = 0; i < drawn.pixels().size(); ++i) drawn.pixels()[i] = std::uint8_t(i * 7);
    const auto png = drawn.encodePng();
    const Bytes jpeg = encodeJpeg(160, 120, 90);
    (void)Texture::takeDecodeFailures();

    std::string error;
    const auto good = Texture::load(write("good.png", png), error);
    ASSERT_TRUE(good) << error;
    EXPECT_EQ(good->pixels(), drawn.pixels());
    EXPECT_TRUE(Texture::takeDecodeFailures().empty());

    const struct {
        const char* file;
        Bytes bytes;
        int w, h;
        const char* says;
    } cases[] = {
        {"cut.png", Bytes(png.begin(), png.begin() + long(png.size() * 8 / 10)), 64, 48, "damaged PNG ("},
        {"cut.jpeg", Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 7 / 10)), 160, 120,
         "damaged JPEG (the file ends in the middle of the picture)"},
    };
    for (const auto& c : cases) {
        const auto file = write(c.file, c.bytes);
        const auto tex = Texture::load(file, error);
        ASSERT_TRUE(tex) << c.file << ": " << error;
        EXPECT_EQ(tex->width(), c.w) << c.file;
        EXPECT_EQ(tex->height(), c.h) << c.file;
        // Several threads ask at once: one decode, one line, the same transparent pixels for all.
        std::vector<std::thread> readers;
        std::vector<size_t> nonZero(4, 1);
        for (size_t t = 0; t < nonZero.size(); ++t)
            readers.emplace_back([&, t] {
                const auto& px = std::as_const(*tex).pixels();
                nonZero[t] = px.size() == size_t(c.w) * c.h * 4 ? size_t(std::count_if(px.begin(), px.end(), [](auto v) { return v != 0; })) : 99;
            });
        for (auto& r : readers) r.join();
        EXPECT_THAT(nonZero, ::testing::Each(0u)) << c.file;
        (void)tex->pixels();
        const auto lines = Texture::takeDecodeFailures();
        ASSERT_EQ(lines.size(), 1u) << c.file;
        EXPECT_THAT(lines[0], HasSubstr(file.string() + ": not a readable picture: ")) << c.file;
        EXPECT_THAT(lines[0], HasSubstr(c.says)) << c.file;
        // Callers that need the pixels at once get the same line as a refusal.
        error.clear();
        EXPECT_FALSE(Texture::loadDecoded(file, error)) << c.file;
        EXPECT_EQ(error, lines[0]);
        EXPECT_TRUE(Texture::takeDecodeFailures().empty()) << c.file;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sk::media
