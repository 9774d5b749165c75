#include "app/camera/testwebc.h"

#include "platform/core/errors.h"
#include "platform/core/runtime.h"

namespace app {

void testwebc::start() { camDevices = runtime().cameras().devices(); }

void testwebc::update() {
    for (size_t i = 0; i < camDevices.size(); ++i) {
        const std::string& name = camDevices[i].name;
        const auto beyond = [&](const char* table, size_t size) {
            return sk::IndexOutOfRange(std::string(table) + " has " + std::to_string(size) +
                                       " entries; camera " + std::to_string(i) + " '" + name +
                                       "' does not fit");
        };
        if (i >= CamNames.size()) throw beyond("CamNames", CamNames.size());
        CamNames[i] = name;
        if (i >= CamTexture.size()) throw beyond("CamTexture", CamTexture.size());
        // A texture is made once per entry, and again when the camera at that index changes.
        auto& texture = CamTexture[i];
        if (!texture || texture->deviceName() != name) {
            texture = std::make_shared<sk::media::CameraTexture>(runtime().cameras(), name);
            // The raw image shows the first camera's texture.
            if (i == 0) webcamTexture = texture;
        }
        if (texture->isRunning()) runtime().log().info(name + "   läuft");
    }
    need(rawimage, "rawimage").texture = webcamTexture.get();
}

}  // namespace app
