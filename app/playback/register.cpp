// Registration of the playback controllers, and of the tracked animation sliders and the camera
// switch of the module pages, which build on them.
#include "app/modules/anim_slider_sync.h"
#include "app/modules/ar_hintergrund_test.h"
#include "app/playback/ablauf1.h"
#include "app/playback/freeze.h"
#include "app/playback/pause_toggles.h"
#include "app/playback/set_active.h"
#include "app/playback/slider_driven.h"
#include "app/playback/speed_presets.h"
#include "app/playback/step_controllers.h"
#include "app/playback/video_controls.h"
#include "app/register.h"

namespace app {

// Adds the playback controllers to the given registry, one call for each type, after handing over
// to registerStepControllers for the step controllers. Several entries are aliases of shared
// templates, and each alias is a type of its own, so it needs its own line even where the code
// behind it is the same.
void registerPlayback(sk::scene::Registry& registry) {
    using sk::scene::registerClass;
    registerStepControllers(registry);
    registerClass<ButtonPause>(registry);
    registerClass<PlayAblauf>(registry);
    // These four differ only in name and resume value, given in sixteenths: 8 / 16 = 0.5 for
    // ButtonPause1, down to 1 / 16 = 0.0625 for ButtonPause4.
    registerClass<ButtonPause1>(registry);
    registerClass<ButtonPause2>(registry);
    registerClass<ButtonPause3>(registry);
    registerClass<ButtonPause4>(registry);
    registerClass<setActive>(registry);
    registerClass<Freeze>(registry);
    registerClass<SliderMaxValueSet>(registry);
    registerClass<SliderMaxValueSet1>(registry);
    registerClass<SliderMaxValueSet2>(registry);
    registerClass<Ablauf1>(registry);
    registerClass<Slider2DAnimation>(registry);
    registerClass<animicontroll5>(registry);
    registerClass<AnimControlGut>(registry);
    registerClass<AnimSliderSync>(registry);
    registerClass<ArHintergrundTest>(registry);
    registerClass<playslider>(registry);
    registerClass<videoControl>(registry);
    registerClass<VideoSliderSync>(registry);
}

}  // namespace app
