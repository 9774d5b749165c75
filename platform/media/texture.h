// Pictures: RGBA8 pixels with a size, decoded from PNG (libpng) or JPEG (libjpeg-turbo), told
// apart by their first bytes, never by the file's name, and encodable back to PNG. Rows run top to bottom. `version` counts pixel changes, so a drawing
// host uploads a picture again only when it changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sk::media {

// Pictures come from outside (card libraries, cameras, snapshots, models): their headers are
// checked against these before a pixel is decoded.
inline constexpr long long kMaxPictureSide = 8192;
inline constexpr long long kMaxPicturePixels = 48LL * 1000 * 1000;
inline constexpr std::size_t kMaxPictureFileBytes = 128u * 1024 * 1024;

class Texture {
public:
    Texture(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height * 4, 0) {}
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    static std::shared_ptr<Texture> load(const std::filesystem::path& file, std::string& error);
    // A PNG or JPEG picture in memory; nullptr with `error` saying what is wrong with it.
    static std::shared_ptr<Texture> decode(std::span<const std::uint8_t> bytes, std::string& error);
    // The same as decode(), for callers that hold a vector.
    static std::shared_ptr<Texture> decodePng(const std::vector<std::uint8_t>& bytes, std::string& error);
    std::vector<std::uint8_t> encodePng() const;

    int width() const { return width_; }
    int height() const { return height_; }
    std::vector<std::uint8_t>& pixels() { return pixels_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Copies in a new picture (RGBA8, width * height * 4 bytes) and counts the change; a picture of
    // the size it had reuses its storage.
    void replace(int width, int height, std::span<const std::uint8_t> pixels);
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
