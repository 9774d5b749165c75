// Shared pieces of the fuzz targets: a scratch folder per process and a whole-file write.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/headless/app_session.h"

namespace sk::fuzz {

inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("sk-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline std::filesystem::path writeInput(const std::string& name, const std::uint8_t* data, size_t size) {
    const auto file = scratch() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return file;
}

// The whole app on the real assets, made once per process and kept (a fuzz run never ends it),
// opened on `scene` when one is given.
inline sk::host::AppSession& appSession(const std::string& scene = {}) {
    static sk::host::AppSession* session = [&] {
        sk::host::Options o;
        o.headless = true;
        o.echoLog = false;
        o.dataDir = (scratch() / "data").string();
        o.assetsDir = std::string(SK_SOURCE_DIR) + "/assets";
        o.scene = scene;
        // A made camera for the camera page; the machine's own never take part.
        o.cameras = {"none", "Testbild=pattern"};
        auto* s = new sk::host::AppSession(o, true);
        if (!scene.empty()) s->openFirstScene();
        return s;
    }();
    return *session;
}

}  // namespace sk::fuzz
