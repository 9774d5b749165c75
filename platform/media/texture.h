// Pictures: RGBA8 pixels with a size, decoded from PNG, JPEG, BMP, TGA or GIF (stb_image) and
// encodable back to PNG. Rows run top to bottom.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sk::media {

class Texture {
public:
    Texture(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height * 4, 0) {}

    static std::shared_ptr<Texture> load(const std::filesystem::path& file, std::string& error);
    static std::shared_ptr<Texture> decodePng(const std::vector<std::uint8_t>& bytes, std::string& error);
    std::vector<std::uint8_t> encodePng() const;

    int width() const { return width_; }
    int height() const { return height_; }
    std::vector<std::uint8_t>& pixels() { return pixels_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Where it came from, for the page description.
    std::string name;
    // A camera draws into it (made from a .json file { "width": W, "height": H }).
    bool renderTarget = false;
    // Bumped by whoever changes the pixels in place (a video, a camera), so a host uploads again.
    std::uint64_t version = 0;

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace sk::media
