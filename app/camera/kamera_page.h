// The Kamera page's own words in German or English (three-way check of "Sprache" at page start):
// the header, the four buttons' captions, the two photo boxes' captions, a line a learner can read when there is no camera at
// all, and, every frame, the camera table of the page's testwebc (an empty entry shows as "–").
#pragma once

#include <string>
#include <vector>

#include "app/camera/testwebc.h"
#include "platform/core/controller.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

class LanguageChangeKamera : public sk::Controller {
public:
    static constexpr std::string_view kName = "LanguageChangeKamera";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<LanguageChangeKamera>& c);

    sk::ui::Text* txtHeader = nullptr;
    sk::ui::Text* txtStartCamera = nullptr;
    sk::ui::Text* txtScreenShot = nullptr;
    sk::ui::Text* txtLoadImg = nullptr;
    sk::ui::Text* txtOpenImage = nullptr;
    sk::ui::Text* txtSnapshotCaption = nullptr;
    sk::ui::Text* txtOpenedCaption = nullptr;
    sk::ui::Text* txtCameras = nullptr;
    sk::ui::Text* txtStatus = nullptr;
    testwebc* table = nullptr;

    void start() override;
    void update() override;

private:
    bool german_ = true;
    bool tableShown_ = false;
    std::vector<std::string> shownNames_;
};

}  // namespace app
