// Fuzz target: scene-file text built by the scene loader against every class of the app. A
// refusal is a SceneError; any other exception escaping the loader is a fault.
#include <memory>
#include <string>

#include "fuzz_common.h"
#include "platform/scene/scene_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    sk::host::AppSession& session = sk::fuzz::appSession();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto scene = session.loader().buildFromText("Fuzz", text, "fuzz.json", session.runtime());
    } catch (const sk::scene::SceneError&) {
    }
    return 0;
}
