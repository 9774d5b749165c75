// ArHintergrundTest: exchanging the two cameras' render targets.
#include "app/modules/ar_hintergrund_test.h"

#include <utility>

#include "platform/core/runtime.h"

namespace app {

namespace {

std::string drawsInto(const sk::media::Camera& cam) {
    return "'" + cam.object().name() + "' → " +
           (cam.targetTexture != nullptr ? cam.targetTexture->name : "screen");
}

}  // namespace

void ArHintergrundTest::describe(sk::scene::ClassBuilder<ArHintergrundTest>& c) {
    c.field("cam1", &ArHintergrundTest::cam1)
        .field("cam2", &ArHintergrundTest::cam2)
        .operation("SwitchCameras", &ArHintergrundTest::SwitchCameras)
        .operation("SwitchCamerasToBG", &ArHintergrundTest::SwitchCamerasToBG)
        .operation("SwitchCamerasToAR", &ArHintergrundTest::SwitchCamerasToAR);
}

void ArHintergrundTest::exchangeTargets() {
    // Both cameras are checked before either changes, so a missing one changes nothing.
    auto& first = need(cam1, "cam1");
    auto& second = need(cam2, "cam2");
    std::swap(first.targetTexture, second.targetTexture);
    runtime().log().info("Cameras switched: " + drawsInto(first) + ", " + drawsInto(second));
}

}  // namespace app
