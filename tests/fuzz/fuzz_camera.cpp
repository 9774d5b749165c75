// Fuzz target: --camera values (one a line), as the command line gives them: parsed, and each
// camera they make started, stepped a few frames and stopped, as a page would.
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/core/log.h"
#include "platform/media/device_camera.h"
#include "platform/services/cameras.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static sk::Log log;
    std::vector<std::string> values;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(in, line) && values.size() < 8;) values.push_back(line);
    std::string error;
    auto options = sk::services::parseCameraOptions(values, error);
    if (!options) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    options->hideReal = true;  // the machine's own cameras never take part
    options->stepped = true;
    sk::services::Cameras cameras(*options, log);
    for (const auto& device : cameras.devices()) {
        auto camera = cameras.open(device.name);
        if (!camera) __builtin_trap();
        std::string why;
        if (!camera->start(why)) continue;
        for (int i = 0; i < 3; ++i) camera->step();
        camera->takeError();
        camera->stop();
    }
    return 0;
}
