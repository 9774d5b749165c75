#include "app/shell/startup.h"

#include "platform/core/runtime.h"
#include "platform/services/files.h"
#include "platform/services/platform_facts.h"
#include "platform/services/url_fetch.h"

namespace app {

namespace files = sk::services::files;

void AndroidSplitLoadFirstScene::describe(sk::scene::ClassBuilder<AndroidSplitLoadFirstScene>& c) {
    c.field("background", &AndroidSplitLoadFirstScene::background)
        .field("mySkin", &AndroidSplitLoadFirstScene::mySkin)
        .operation("StartApp", &AndroidSplitLoadFirstScene::StartApp);
}

void AndroidSplitLoadFirstScene::update() {
    const auto& facts = runtime().facts();
    if (!facts.isAndroid) {
        if (!loading) StartApp();
        return;
    }
    if (facts.appDataPath.find(".obb") != std::string::npos && !obbisok) {
        startRoutine(CheckSetUp());
        obbisok = true;
    }
}

void AndroidSplitLoadFirstScene::StartApp() {
    loading = true;
    runtime().loadScene("Splashscreen");
}

sk::Routine AndroidSplitLoadFirstScene::CheckSetUp() {
    for (const auto& path : paths) co_await startRoutine(PullStreamingAssetFromObb(path));
    co_await sk::WaitSeconds{1.0};
    StartApp();
}

sk::Routine AndroidSplitLoadFirstScene::PullStreamingAssetFromObb(std::string sapath) {
    auto& log = runtime().log();
    const auto& facts = runtime().facts();
    const std::string target = facts.persistentDataPath + "/" + sapath;
    if (files::fileExists(target) && !replacefiles) {
        co_await sk::NextFrame{};
        co_return;
    }
    auto fetch = sk::services::UrlFetch::start(facts.streamingAssetsUrl + "/" + sapath);
    while (!fetch->isDone()) co_await sk::NextFrame{};
    if (!fetch->error().empty()) {
        log.info("Error unpacking:" + fetch->error() + " path: " + fetch->url());
        co_return;
    }
    log.info("Extracting " + sapath + " to Persistant Data");
    const std::string folder = files::directoryName(target);
    if (!files::directoryExists(folder)) {
        if (auto error = files::createDirectories(folder); !error.empty()) {
            log.error("Cannot create folder for " + sapath + ": " + error);
            co_return;
        }
    }
    if (auto error = files::writeAllBytes(target, fetch->bytes()); !error.empty())
        log.error("Cannot write " + sapath + ": " + error);
    fetch.reset();
    co_await sk::NextFrame{};
}

void AndroidSplitLoadFirstScene::onGui() {
    auto& gui = runtime().gui();
    const auto& picture = need(background, "background");
    gui.skin(&need(mySkin, "mySkin"));
    gui.beginArea({0, 0, float(gui.screenWidth()), float(gui.screenHeight())});
    gui.beginHorizontal();
    gui.flexibleSpace();
    gui.beginVertical();
    gui.flexibleSpace();
    gui.beginHorizontal();
    gui.flexibleSpace();
    gui.label(&picture, float(picture.width()), float(picture.height()));
    gui.flexibleSpace();
    gui.endHorizontal();
    if (!obbisok) {
        gui.beginHorizontal();
        gui.flexibleSpace();
        gui.label("There is an installation error with this application, Please re-install!");
        gui.flexibleSpace();
        gui.endHorizontal();
    }
    gui.flexibleSpace();
    gui.endVertical();
    gui.flexibleSpace();
    gui.endHorizontal();
    gui.endArea();
}

void SplaschScreen::start() { startRoutine(OpenMainMenu()); }

sk::Routine SplaschScreen::OpenMainMenu() {
    co_await sk::WaitSeconds{delayTime};
    runtime().loadScene("Hauptmeneue");
}

}  // namespace app
