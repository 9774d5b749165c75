// TrackedImageInfoManager turns the AR framework's tracked-image reports into the module page's
// state: while the task card is tracked the 3D content beneath it is drawn and touchable, the five
// toggles are usable and the slider and canvas are shown; otherwise the scan picture is shown.
#pragma once

#include "platform/ar/tracked_images.h"
#include "platform/core/controller.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

class TrackedImageInfoManager : public sk::Controller {
public:
    static constexpr std::string_view kName = "TrackedImageInfoManager";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<TrackedImageInfoManager>& c);

    sk::ui::Toggle* button1 = nullptr;
    sk::ui::Toggle* button2 = nullptr;
    sk::ui::Toggle* button3 = nullptr;
    sk::ui::Toggle* button4 = nullptr;
    sk::ui::Toggle* button5 = nullptr;
    sk::ui::Button* buttonBack = nullptr;
    sk::Object* imageDE = nullptr;
    sk::Object* imageEN = nullptr;
    sk::Object* Slider1 = nullptr;
    sk::ui::Slider* slider = nullptr;
    sk::Object* canvas = nullptr;
    // True while the image processed last had the tracking state tracking; read by other controllers.
    bool bTracked = false;

    bool IsTracked() const { return bTracked; }

    void awake() override;
    void onEnable() override;
    void onDisable() override;

private:
    void OnTrackedImagesChanged(const sk::ar::TrackedImagesChangedEventArgs& eventArgs);
    void UpdateInfo(const sk::ar::TrackedImage& trackedImage);
    void ShowLanguagePicture();
    // Renderers (drawing), then colliders (touch and ray hits) beneath this object, inactive ones too.
    void SwitchContent(bool on);

    sk::ar::ARTrackedImageManager* m_TrackedImageManager = nullptr;
};

}  // namespace app
