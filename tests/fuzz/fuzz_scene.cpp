// Fuzz target: scene-file text built by the scene loader against every class of the app. A
// refusal is a SceneError; any other exception escaping the loader is a fault.
#include <memory>
#include <string>

#include "fuzz_common.h"
#include "platform/host/headless/app_session.h"
#include "platform/scene/scene_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static sk::host::AppSession* session = [] {
        sk::host::Options o;
        o.headless = true;
        o.echoLog = false;
        o.dataDir = (sk::fuzz::scratch() / "data").string();
        o.assetsDir = std::string(SK_SOURCE_DIR) + "/assets";
        return new sk::host::AppSession(o, true);
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto scene = session->loader().buildFromText("Fuzz", text, "fuzz.json", session->runtime());
    } catch (const sk::scene::SceneError&) {
    }
    return 0;
}
