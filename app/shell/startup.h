// The first scene's controller. Elsewhere it opens the splash at once; on Android it waits for
// the expansion file, copies the data files into the private data folder one by one, pauses a
// second and then opens the splash. It draws the start-up picture and, until extraction has
// begun, the installation error message.
#pragma once

#include <array>
#include <string>

#include "platform/core/controller.h"
#include "platform/media/texture.h"
#include "platform/scene/registry.h"
#include "platform/ui/gui.h"

namespace app {

class AndroidSplitLoadFirstScene : public sk::Controller {
public:
    static constexpr std::string_view kName = "AndroidSplitLoadFirstScene";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<AndroidSplitLoadFirstScene>& c);

    sk::media::Texture* background = nullptr;
    sk::ui::GuiSkin* mySkin = nullptr;

    void update() override;
    void onGui() override;
    void StartApp();
    sk::Routine CheckSetUp();
    sk::Routine PullStreamingAssetFromObb(std::string sapath);

private:
    bool obbisok = false;
    bool loading = false;
    bool replacefiles = false;
    std::array<std::string, 3> paths{"targets/taskcards.dat", "targets/taskcards.xml", "targets/taskcards.txt"};
};

class SplaschScreen : public sk::Controller {
public:
    static constexpr std::string_view kName = "SplaschScreen";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<SplaschScreen>& c) { c.field("delayTime", &SplaschScreen::delayTime); }

    float delayTime = 5.0f;
    void start() override;

private:
    sk::Routine OpenMainMenu();
};

// Marks the splash's store badge; it has no behaviour.
class AndroidOrIos : public sk::Controller {
public:
    static constexpr std::string_view kName = "AndroidOrIos";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<AndroidOrIos>& c) { c.field("TextGoogle", &AndroidOrIos::TextGoogle); }

    sk::Object* TextGoogle = nullptr;
};

}  // namespace app
