// The first scene's controller. Elsewhere it opens the splash at once; on Android it waits for
// the expansion file, copies the data files into the private data folder one by one, pauses a
// second and then opens the splash. It draws the start-up picture and, until extraction has
// begun, the installation error message.
// Each file is streamed into a temp file beside its target and renamed over it when whole, so a
// killed start never leaves a cut-short file; temp files of killed starts are removed at the next
// one. A file larger than kMaxDataFileBytes is refused. When a data file is missing after the
// copies, the start-up page and the splash say so in a line a learner can read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/controller.h"
#include "platform/media/texture.h"
#include "platform/scene/registry.h"
#include "platform/ui/gui.h"

namespace sk::services {
struct PlatformFacts;
}

namespace app {

// The data files copied out of the expansion file, as relative paths under both folders.
inline constexpr std::array<const char*, 3> kDataFiles{"targets/taskcards.dat", "targets/taskcards.xml",
                                                       "targets/taskcards.txt"};
// The image-target database of a whole kit stays far below this; anything larger is not one.
inline constexpr std::uint64_t kMaxDataFileBytes = 64ull * 1024 * 1024;

// On Android, the data files not present in the private data folder; elsewhere none.
std::vector<std::string> missingDataFiles(const sk::services::PlatformFacts& facts);
// The lines that tell a learner which data files are missing, German first, then English.
std::vector<std::string> missingFileLines(const std::vector<std::string>& missing);
// Draws `lines` centred in a band from `top` (a fraction of the screen's height) down.
void drawMissingFileLines(sk::ui::Gui& gui, const std::vector<std::string>& lines, float top);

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
    std::array<std::string, 3> paths{kDataFiles[0], kDataFiles[1], kDataFiles[2]};
    std::vector<std::string> missingLines_;  // filled once the copies are done
};

class SplaschScreen : public sk::Controller {
public:
    static constexpr std::string_view kName = "SplaschScreen";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<SplaschScreen>& c) { c.field("delayTime", &SplaschScreen::delayTime); }

    float delayTime = 5.0f;
    void start() override;
    void onGui() override;

private:
    sk::Routine OpenMainMenu();
    std::vector<std::string> missingLines_;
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
