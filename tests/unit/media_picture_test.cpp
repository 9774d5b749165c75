// Pictures: PNG written and read back pixel for pixel, and files that must be refused before
// any pixels are decoded (garbage, truncated, a header claiming a huge size).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/media/texture.h"

namespace sk::media {
namespace {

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

TEST(media_Picture, RefusesBadDataWithAReason) {
    Texture t(4, 4);
    auto png = t.encodePng();
    std::vector<std::uint8_t> truncated(png.begin(), png.begin() + long(png.size() / 2));
    // A valid PNG signature and IHDR claiming 100000 x 100000 pixels.
    std::vector<std::uint8_t> huge = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::vector<std::uint8_t>> cases = {{}, {1, 2, 3, 4}, truncated, huge};
    for (const auto& bytes : cases) {
        std::string error;
        EXPECT_FALSE(Texture::decodePng(bytes, error)) << bytes.size();
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace sk::media
