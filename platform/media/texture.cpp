#include "platform/media/texture.h"

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace sk::media {

namespace {

std::shared_ptr<Texture> fromMat(const cv::Mat& image) {
    cv::Mat rgba;
    switch (image.channels()) {
        case 1: cv::cvtColor(image, rgba, cv::COLOR_GRAY2RGBA); break;
        case 3: cv::cvtColor(image, rgba, cv::COLOR_BGR2RGBA); break;
        case 4: cv::cvtColor(image, rgba, cv::COLOR_BGRA2RGBA); break;
        default: return nullptr;
    }
    if (rgba.depth() != CV_8U) rgba.convertTo(rgba, CV_8U, 1.0 / 256.0);
    auto tex = std::make_shared<Texture>(rgba.cols, rgba.rows);
    for (int y = 0; y < rgba.rows; ++y)
        std::memcpy(tex->pixels().data() + size_t(y) * rgba.cols * 4, rgba.ptr(y), size_t(rgba.cols) * 4);
    return tex;
}

}  // namespace

std::shared_ptr<Texture> Texture::load(const std::filesystem::path& file, std::string& error) {
    if (file.extension() == ".json") {
        std::ifstream in(file);
        auto doc = nlohmann::json::parse(in, nullptr, false, true);
        const bool ok = !doc.is_discarded() && doc.is_object() && doc.value("width", 0) > 0 && doc.value("height", 0) > 0 &&
                        doc.value("width", 0) <= 8192 && doc.value("height", 0) <= 8192;
        if (!ok) {
            error = "render texture " + file.string() + " needs { \"width\": 1..8192, \"height\": 1..8192 }";
            return nullptr;
        }
        auto tex = std::make_shared<Texture>(doc["width"].get<int>(), doc["height"].get<int>());
        tex->name = file.filename().string();
        tex->renderTarget = true;
        return tex;
    }
    cv::Mat image = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    if (image.empty()) {
        error = "cannot read picture " + file.string();
        return nullptr;
    }
    auto tex = fromMat(image);
    if (!tex) error = "unsupported picture format in " + file.string();
    if (tex) tex->name = file.filename().string();
    return tex;
}

std::shared_ptr<Texture> Texture::decodePng(const std::vector<std::uint8_t>& bytes, std::string& error) {
    if (bytes.empty()) {
        error = "no picture data";
        return nullptr;
    }
    cv::Mat image = cv::imdecode(cv::Mat(1, int(bytes.size()), CV_8U, const_cast<std::uint8_t*>(bytes.data())),
                                 cv::IMREAD_UNCHANGED);
    if (image.empty()) {
        error = "not a readable picture";
        return nullptr;
    }
    auto tex = fromMat(image);
    if (!tex) error = "unsupported picture format";
    return tex;
}

std::vector<std::uint8_t> Texture::encodePng() const {
    cv::Mat rgba(height_, width_, CV_8UC4, const_cast<std::uint8_t*>(pixels_.data()));
    cv::Mat bgra;
    cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
    std::vector<std::uint8_t> out;
    cv::imencode(".png", bgra, out);
    return out;
}

}  // namespace sk::media
