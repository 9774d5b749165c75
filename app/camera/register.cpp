/*
 * Makes the camera controllers known to the scene registry, one call per class, so a controller
 * added here needs a line of its own in registerCamera.
 */
#include "app/register.h"

#include "app/camera/camera_test.h"
#include "app/camera/camera_test1.h"
#include "app/camera/kamera_page.h"
#include "app/camera/open_image.h"
#include "app/camera/testwebc.h"

namespace app {

void registerCamera(sk::scene::Registry& registry) {
    using sk::scene::registerClass;
    registerClass<CameraTest>(registry);
    registerClass<OpenImage>(registry);
    registerClass<CameraTest1>(registry);
    registerClass<testwebc>(registry);
    registerClass<LanguageChangeKamera>(registry);
}

}  // namespace app
