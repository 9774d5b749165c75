// Fuzz target: a glTF model file (JSON or binary) read by the model loader. The seed models'
// buffers are copied beside the input once, so mutated seeds reach the accessor code.
#include <filesystem>
#include <string>

#include "fuzz_common.h"
#include "platform/media/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const bool ready = [] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(std::string(SK_SOURCE_DIR) + "/assets/models", ec))
            if (e.path().extension() == ".bin")
                std::filesystem::copy_file(e.path(), sk::fuzz::scratch() / e.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing, ec);
        return true;
    }();
    (void)ready;
    const bool binary = size >= 4 && std::string(reinterpret_cast<const char*>(data), 4) == "glTF";
    const auto file = sk::fuzz::writeInput(binary ? "input.glb" : "input.gltf", data, size);
    std::string error;
    sk::media::Model::load(file, error);
    return 0;
}
