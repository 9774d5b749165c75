// The tracking controller of the module pages: added images first, then updated ones, each
// applied to the whole page, so the image processed last decides; removed images change nothing.
#include "app/modules/tracked_image_info_manager.h"

#include "app/shell/language.h"
#include "platform/core/runtime.h"
#include "platform/input/collider.h"
#include "platform/media/renderer.h"

namespace app {

// Listens to the AR image manager while the controller is enabled and turns each reported image
// into page state: UpdateInfo sets bTracked, the content beneath the object, the toggles, the
// slider and the scan pictures in one go. awake has to run before onEnable, because it looks up
// the manager that onEnable requires. The page has one state, shared by all images.
void TrackedImageInfoManager::describe(sk::scene::ClassBuilder<TrackedImageInfoManager>& c) {
    using T = TrackedImageInfoManager;
    c.field("button1", &T::button1)
        .field("button2", &T::button2)
        .field("button3", &T::button3)
        .field("button4", &T::button4)
        .field("button5", &T::button5)
        .field("buttonBack", &T::buttonBack)
        .field("imageDE", &T::imageDE)
        .field("imageEN", &T::imageEN)
        .field("Slider1", &T::Slider1)
        .field("slider", &T::slider)
        .field("canvas", &T::canvas)
        .field("bTracked", &T::bTracked);
}

void TrackedImageInfoManager::awake() {
    // Puts up the scan picture before the first report arrives, since UpdateInfo runs only on
    // reports.
    ShowLanguagePicture();
    m_TrackedImageManager = object().get<sk::ar::ARTrackedImageManager>();
}

void TrackedImageInfoManager::onEnable() {
    // The callback captures this, so it must not outlive the controller; onDisable removes it
    // under the same key, *this.
    need(m_TrackedImageManager, "m_TrackedImageManager")
        .subscribe(*this,
                   [this](const sk::ar::TrackedImagesChangedEventArgs& e) { OnTrackedImagesChanged(e); });
}

void TrackedImageInfoManager::onDisable() {
    // Without a manager there is no subscription to end, so null is accepted here.
    if (m_TrackedImageManager != nullptr) m_TrackedImageManager->unsubscribe(*this);
}

void TrackedImageInfoManager::OnTrackedImagesChanged(const sk::ar::TrackedImagesChangedEventArgs& eventArgs) {
    for (const auto& image : eventArgs.added) UpdateInfo(image);
    for (const auto& image : eventArgs.updated) UpdateInfo(image);
}

void TrackedImageInfoManager::UpdateInfo(const sk::ar::TrackedImage& trackedImage) {
    // Every state other than Tracking counts as not tracked and takes the path below.
    if (trackedImage.trackingState == sk::ar::TrackingState::Tracking) {
        bTracked = true;
        SwitchContent(true);
        need(button1, "button1").interactable = true;
        need(button2, "button2").interactable = true;
        need(button3, "button3").interactable = true;
        need(button4, "button4").interactable = true;
        need(button5, "button5").interactable = true;
        need(imageDE, "imageDE").setActive(false);
        need(imageEN, "imageEN").setActive(false);
        need(Slider1, "Slider1").setActive(true);
        need(canvas, "canvas").setActive(true);
        return;
    }
    bTracked = false;
    SwitchContent(false);
    ShowLanguagePicture();
    need(buttonBack, "buttonBack").interactable = true;
    need(Slider1, "Slider1").setActive(false);
    need(canvas, "canvas").setActive(false);
    // Drops the position the user had chosen: when tracking returns, the slider starts at 0.2.
    need(slider, "slider").setValue(0.2f);
}

void TrackedImageInfoManager::ShowLanguagePicture() {
    // One flag and its negation drive both pictures, so one is switched on as the other goes off.
    const bool de = languageTwoWay(runtime().settings()) == Language::German;
    need(imageDE, "imageDE").setActive(de);
    need(imageEN, "imageEN").setActive(!de);
}

void TrackedImageInfoManager::SwitchContent(bool on) {
    // Every tracked frame comes through here: no lists are built.
    object().forEachInChildren<sk::media::Renderer>([on](sk::media::Renderer& r) { r.setEnabled(on); });
    object().forEachInChildren<sk::input::Collider>([on](sk::input::Collider& c) { c.setEnabled(on); });
}

}  // namespace app
