// Fuzz target: a WAV file read by the sound-clip loader.
#include <string>

#include "fuzz_common.h"
#include "platform/media/audio_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string error;
    sk::media::AudioClip::load(sk::fuzz::writeInput("input.wav", data, size), error);
    return 0;
}
