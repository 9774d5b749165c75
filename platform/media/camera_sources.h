// The cameras made from files, for machines without a camera and for repeatable sessions: one
// picture (a still camera), a folder of pictures played in name order and over again, and the
// made test pattern, a moving picture; video files through the video module's decoder, played
// over and over at the video's own frame rate (in stepped runs, one video frame per engine frame).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/device_camera.h"

namespace sk {
class Log;
}

namespace sk::media {

// Real-time rate of the folder and pattern cameras (stepped runs show one frame per engine frame).
inline constexpr double kFileCameraFps = 30.0;
// A folder camera whose pictures fit in this many bytes (RGBA) is read once and then played from
// memory; a video camera keeps this many bytes of decoded pictures.
inline constexpr size_t kReplayBytes = size_t(64) << 20;
inline constexpr int kPatternWidth = 640;
inline constexpr int kPatternHeight = 480;

std::unique_ptr<FrameSource> makePictureSource(std::string file);
std::unique_ptr<FrameSource> makeFolderSource(std::string folder);
std::unique_ptr<FrameSource> makePatternSource();
// The log hears once per run that the video module is missing.
std::unique_ptr<FrameSource> makeVideoSource(std::string file, Log& log);

// Frame `index` of the test pattern: colour bars, a grey ramp, a square that moves a few pixels
// each frame and the index as a row of bits, so consecutive frames always differ.
void drawPattern(std::uint64_t index, CameraFrame& out);

// By file name: PNG and JPEG pictures (their content is checked when read), and the containers
// the video module plays.
bool isPictureFile(const std::string& path);
bool isVideoFile(const std::string& path);
// The picture files directly in `folder`, sorted by name; a folder that cannot be listed gives
// what it could, with `error` (when given) saying why.
std::vector<std::string> picturesInFolder(const std::string& folder, std::string* error = nullptr);

}  // namespace sk::media
