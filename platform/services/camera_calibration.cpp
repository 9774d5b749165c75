/*
 * Works out a camera's vertical field of view by searching the calibration text for keys, without
 * a YAML or XML parser. readCalibrationFov checks and reads the file, then passes its text to
 * calibrationFov, which finds keys with afterKey and reads the values behind them with
 * numbersAfter. Both helpers trade in positions within the same text, with npos for an absent key.
 * A failure returns nullopt and puts the reason in error.
 */
#include "platform/services/camera_calibration.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <system_error>
#include <vector>

namespace sk::services {

namespace {

constexpr std::uintmax_t kMaxBytes = 1 << 20;

bool numberStart(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }

// Up to `count` numbers from `at` on, skipping the punctuation between them ([ ] , : < > and
// whitespace); stops at anything else.
std::vector<double> numbersAfter(std::string_view text, size_t at, size_t count) {
    std::vector<double> out;
    while (at < text.size() && out.size() < count) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '[' || c == ':') {
            ++at;
            continue;
        }
        // A closing ']' or the '<' of an end tag stops the list here, so the result can be shorter
        // than count and callers check its size.
        if (!numberStart(c)) break;
        double v = 0;
        const char* begin = text.data() + at;
        // from_chars takes no leading plus sign, so it is stepped over first.
        const auto [end, ec] = std::from_chars(begin + (c == '+' ? 1 : 0), text.data() + text.size(), v);
        if (ec != std::errc()) break;
        out.push_back(v);
        at = size_t(end - text.data());
    }
    return out;
}

// The position just after the key `key` (YAML "key:" or XML "<key ...>"), npos when absent.
size_t afterKey(std::string_view text, std::string_view key, size_t from = 0) {
    for (size_t at = text.find(key, from); at != std::string_view::npos; at = text.find(key, at + 1)) {
        const size_t end = at + key.size();
        // Refuses a match that is the tail of a longer word: looking for "data" passes over
        // "metadata:".
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        if (end >= text.size()) return std::string_view::npos;
        if (text[end] == ':') return end + 1;
        // For XML the position after '>' is returned, which skips attributes; an end tag has '/'
        // before the key and does not match.
        if (at > 0 && text[at - 1] == '<' && (text[end] == '>' || text[end] == ' ')) {
            const size_t close = text.find('>', end);
            return close == std::string_view::npos ? close : close + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<double> calibrationFov(std::string_view text, const std::string& name, std::string& error) {
    size_t matrix = afterKey(text, "camera_matrix");
    if (matrix == std::string_view::npos) matrix = afterKey(text, "cameraMatrix");
    if (matrix == std::string_view::npos) {
        error = name + " has no camera_matrix";
        return std::nullopt;
    }
    // Searching from the matrix key onward keeps the data of an earlier block from being taken.
    const size_t data = afterKey(text, "data", matrix);
    const auto k = data == std::string_view::npos ? std::vector<double>() : numbersAfter(text, data, 9);
    if (k.size() != 9) {
        error = name + ": camera_matrix needs 9 numbers in its data";
        return std::nullopt;
    }
    // The nine numbers are the 3x3 matrix row by row, so index 4 is the middle of the second row
    // and index 5 its last.
    const double fy = k[4], cy = k[5];
    double height = 2 * cy;
    if (const size_t h = afterKey(text, "image_height"); h != std::string_view::npos) {
        const auto v = numbersAfter(text, h, 1);
        if (!v.empty()) height = v[0];
    }
    // The negated comparisons also refuse NaN, which "-nan" in the text would produce.
    if (!(fy > 0) || !(height > 0) || !std::isfinite(fy) || !std::isfinite(height)) {
        error = name + ": camera_matrix has no usable focal length fy or picture height";
        return std::nullopt;
    }
    // With height 480 and fy 480 this is 2 * atan(0.5), about 53.1 degrees.
    const double fov = 2 * std::atan(height / (2 * fy)) * 180 / std::numbers::pi;
    if (fov < 5 || fov > 170) {
        error = name + ": a vertical field of view of " + std::to_string(fov) + " degrees is not a camera's";
        return std::nullopt;
    }
    return fov;
}

std::optional<double> readCalibrationFov(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) > kMaxBytes || ec) {
        error = file.string() + " is not a calibration file (a regular file up to 1 MB)";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // An empty file marks text as failed, not in, so it goes on and is refused for having no
    // camera_matrix.
    if (!in) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    return calibrationFov(text.str(), file.string(), error);
}

}  // namespace sk::services
