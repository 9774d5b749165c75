// Pictures: RGBA8 pixels with a size, decoded from PNG (libpng) or JPEG (libjpeg-turbo), told
// apart by their first bytes, never by the file's name, and encodable back to PNG. Rows run top to bottom. `version` counts pixel changes, so a drawing
// host uploads a picture again only when it changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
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
    // A picture file's header is read at once (its size, checked against the limits above); its
    // pixels are decoded the first time they are asked for, on whichever thread asks.
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    static std::shared_ptr<Texture> load(const std::filesystem::path& file, std::string& error);
    // load() with the pixels decoded at once: nullptr with `error` if they cannot be read.
    static std::shared_ptr<Texture> loadDecoded(const std::filesystem::path& file, std::string& error);
    // A PNG or JPEG picture in memory; nullptr with `error` saying what is wrong with it.
    static std::shared_ptr<Texture> decode(std::span<const std::uint8_t> bytes, std::string& error);
    // The same as decode(), for callers that hold a vector.
    static std::shared_ptr<Texture> decodePng(const std::vector<std::uint8_t>& bytes, std::string& error);
    std::vector<std::uint8_t> encodePng() const;

    int width() const { return width_; }
    int height() const { return height_; }
    // A picture whose pixels fail to decode stays transparent at its header's size; why goes to
    // takeDecodeFailures() once.
    std::vector<std::uint8_t>& pixels() { return decodeOnce(true), pixels_; }
    const std::vector<std::uint8_t>& pixels() const { return decodeOnce(true), pixels_; }
    // Decodes the pixels now if they are not yet; false with `error` (naming the file) if they
    // cannot be read. For callers that use the pixels at once and report faults themselves.
    bool decodePixels(std::string& error) const;
    // The lines of pictures whose pixels failed to decode when first asked for, since the last
    // call (from any thread); the runtime writes them to its log.
    static std::vector<std::string> takeDecodeFailures();
    // Copies in a new picture (RGBA8, width * height * 4 bytes) and counts the change; a picture of
    // the size it had reuses its storage.
    void replace(int width, int height, std::span<const std::uint8_t> pixels);
    // Where it came from, for the page description.
    std::string name;
    // A camera draws into it (made from a .json file { "width": W, "height": H }).
    bool renderTarget = false;
    // Bumped by whoever changes the pixels in place (a video, a camera), so a host uploads again.
    std::uint64_t version = 0;
    // A new picture most frames (a camera, a video), shown near its own size: a host keeps no
    // smaller levels of it, which would have to be made again for every picture.
    bool live = false;

private:
    struct Pending;
    Texture(int width, int height, std::shared_ptr<Pending> pending);
    void decodeOnce(bool report) const;

    int width_;
    int height_;
    mutable std::vector<std::uint8_t> pixels_;
    // The file's bytes until its pixels are decoded.
    mutable std::shared_ptr<Pending> pending_;
    mutable std::once_flag decoded_;
    mutable std::string decodeError_;
};

}  // namespace sk::media
