#include "platform/media/texture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/scene/json_text.h"
#include "platform/services/files.h"

namespace sk::media {

namespace {

// Pictures larger than this are refused before any pixel is decoded: a crafted header must not
// make the app allocate gigabytes.
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

std::shared_ptr<Texture> decode(const std::uint8_t* data, size_t size, std::string& error) {
    if (size == 0 || size > size_t(INT32_MAX)) {
        error = size == 0 ? "no picture data" : "picture data too large";
        return nullptr;
    }
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(data, int(size), &w, &h, &channels) == 0) {
        error = std::string("not a readable picture (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || (long long)w * h > kMaxPixels) {
        error = "picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large";
        return nullptr;
    }
    std::uint8_t* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (pixels == nullptr) {
        error = std::string("not a readable picture (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    auto tex = std::make_shared<Texture>(w, h);
    std::memcpy(tex->pixels().data(), pixels, size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    return tex;
}

// A render target described as { "width": W, "height": H }.
std::shared_ptr<Texture> loadRenderTarget(const std::filesystem::path& file, std::string& error) {
    const std::string what = "render texture " + file.string();
    scene::JsonRefusal refusal;
    const auto doc = scene::parseJsonFile(file, refusal);
    if (!doc) {
        error = what + ": at " + refusal.where + ": " + refusal.why;
        return nullptr;
    }
    if (!doc->is_object()) {
        error = what + ": at /: expected { \"width\": 1..8192, \"height\": 1..8192 }";
        return nullptr;
    }
    long long sides[2] = {0, 0};
    const char* keys[2] = {"width", "height"};
    for (int i = 0; i < 2; ++i) {
        const auto it = doc->find(keys[i]);
        if (it != doc->end() && it->is_number_integer()) sides[i] = it->get<long long>();
        if (sides[i] < 1 || sides[i] > 8192) {
            std::string found = it == doc->end() ? "nothing" : it->dump();
            if (found.size() > 40) found = found.substr(0, 37) + "...";
            error = what + ": at /" + keys[i] + ": expected a whole number of pixels from 1 to 8192, found " + found;
            return nullptr;
        }
    }
    auto tex = std::make_shared<Texture>(int(sides[0]), int(sides[1]));
    tex->renderTarget = true;
    return tex;
}

}  // namespace

std::shared_ptr<Texture> Texture::load(const std::filesystem::path& file, std::string& error) {
    std::shared_ptr<Texture> tex;
    if (file.extension() == ".json") {
        tex = loadRenderTarget(file, error);
    } else {
        const auto bytes = services::files::readAllBytes(file.string());
        if (!bytes) {
            error = "cannot read picture " + file.string();
            return nullptr;
        }
        tex = decode(bytes->data(), bytes->size(), error);
        if (!tex) error = file.string() + ": " + error;
    }
    if (tex) tex->name = file.filename().string();
    return tex;
}

std::shared_ptr<Texture> Texture::decodePng(const std::vector<std::uint8_t>& bytes, std::string& error) {
    return decode(bytes.data(), bytes.size(), error);
}

void Texture::replace(int width, int height, std::span<const std::uint8_t> pixels) {
    if (width < 0 || height < 0 || pixels.size() != size_t(width) * size_t(height) * 4)
        throw std::invalid_argument(
            "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
            std::to_string(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4) + " bytes, not " +
            std::to_string(pixels.size()));
    width_ = width;
    height_ = height;
    pixels_.assign(pixels.begin(), pixels.end());
    ++version;
}

std::vector<std::uint8_t> Texture::encodePng() const {
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(context);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, width_, height_, 4, pixels_.data(), width_ * 4);
    return out;
}

}  // namespace sk::media
