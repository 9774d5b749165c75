// Fuzz target: a picture file's bytes through the one decoder every outside picture takes (card
// libraries, --camera pictures, snapshots, glTF textures, `sensorkit track`).
#include <span>
#include <string>

#include "platform/media/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string error;
    auto picture = sk::media::Texture::decode(std::span<const std::uint8_t>(data, size), error);
    // A refusal always says why; a picture is never empty.
    if (picture == nullptr && error.empty()) __builtin_trap();
    if (picture != nullptr && (picture->width() <= 0 || picture->height() <= 0)) __builtin_trap();
    return 0;
}
