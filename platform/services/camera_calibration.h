// A camera's calibration as OpenCV's calibration tools write it (YAML or XML, with `camera_matrix`
// and, usually, `image_width` and `image_height`), read without OpenCV: only the vertical field
// of view is taken, from the focal length fy and the picture height (2 cy when the file has none).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sk::services {

// The vertical field of view in degrees; nullopt with a reason naming the file.
std::optional<double> readCalibrationFov(const std::filesystem::path& file, std::string& error);
// The same for the file's text; `name` is used in the reason.
std::optional<double> calibrationFov(std::string_view text, const std::string& name, std::string& error);

}  // namespace sk::services
