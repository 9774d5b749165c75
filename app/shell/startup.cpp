/*
 * Takes the app from its first page through the splash to the main menu. On the first page, update
 * either loads the splash at once or starts the copy routine, which ends by loading it. Both pages
 * share one chain for missing data: check the disk, build the lines, draw them. The lines are kept
 * in missingLines_, so drawing a frame never touches the disk.
 */
#include "app/shell/startup.h"

#include <algorithm>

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
        // update runs repeatedly, and loading keeps it from asking for the splash again before the
        // page has changed.
        if (!loading) StartApp();
        return;
    }
    // Until the path contains ".obb" nothing starts and the check repeats at the next update.
    // obbisok then does two jobs: it keeps the routine from starting twice and takes the error
    // message off the page.
    if (facts.appDataPath.find(".obb") != std::string::npos && !obbisok) {
        startRoutine(CheckSetUp());
        obbisok = true;
    }
}

void AndroidSplitLoadFirstScene::StartApp() {
    loading = true;
    runtime().loadScene("Splashscreen");
}

std::vector<std::string> missingDataFiles(const sk::services::PlatformFacts& facts) {
    std::vector<std::string> out;
    if (!facts.isAndroid) return out;
    // Tests presence only, not content, and keeps the order of kDataFiles.
    for (const char* path : kDataFiles)
        if (!files::fileExists(facts.persistentDataPath + "/" + path)) out.push_back(path);
    return out;
}

std::vector<std::string> missingFileLines(const std::vector<std::string>& missing) {
    if (missing.empty()) return {};
    std::string names;
    // The separator goes before every name but the first: two missing files give
    // "targets/taskcards.dat, targets/taskcards.xml".
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    return {"Daten der App fehlen (" + names + "). Bitte installiere die App neu.",
            "Some of the app's data is missing (" + names + "). Please re-install the app."};
}

void drawMissingFileLines(sk::ui::Gui& gui, const std::vector<std::string>& lines, float top) {
    // Leaves before any group is opened, so the begin and end calls stay paired.
    if (lines.empty()) return;
    const float w = float(gui.screenWidth()), h = float(gui.screenHeight());
    // The band is 15 percent of the screen high: with a height of 1000 and top 0.8 it runs from
    // 800 to 950.
    gui.beginArea({0, h * top, w, h * 0.15f});
    gui.beginVertical();
    gui.flexibleSpace();
    for (const auto& line : lines) {
        gui.beginHorizontal();
        gui.flexibleSpace();
        gui.label(line);
        gui.flexibleSpace();
        gui.endHorizontal();
    }
    gui.flexibleSpace();
    gui.endVertical();
    gui.endArea();
}

sk::Routine AndroidSplitLoadFirstScene::CheckSetUp() {
    // Copies a killed start left half done; their folders are those of the data files.
    std::vector<std::string> folders;
    // The three paths share the folder "targets", so it is swept once. The sweep comes before the
    // first copy, while this run has no temp file of its own there.
    for (const auto& path : paths) {
        const std::string folder = files::directoryName(runtime().facts().persistentDataPath + "/" + path);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);
        for (const auto& removed : files::removeStaleTemps(folder))
            runtime().log().info("Removed the unfinished copy " + removed);
    }
    // Waiting for each routine in turn keeps it to one file at a time.
    for (const auto& path : paths) co_await startRoutine(PullStreamingAssetFromObb(path));
    // A failed copy only logs and returns, so the disk is checked here to find what is missing.
    // The app goes on regardless, and the pause below gives onGui time to show the lines.
    missingLines_ = missingFileLines(missingDataFiles(runtime().facts()));
    co_await sk::WaitSeconds{1.0};
    StartApp();
}

// sapath is taken by value because the coroutine outlives the call and reads it after suspending.
sk::Routine AndroidSplitLoadFirstScene::PullStreamingAssetFromObb(std::string sapath) {
    auto& log = runtime().log();
    const auto& facts = runtime().facts();
    const std::string target = facts.persistentDataPath + "/" + sapath;
    // A file already present is kept as it is, so a later start normally copies nothing.
    if (files::fileExists(target) && !replacefiles) {
        co_await sk::NextFrame{};
        co_return;
    }
    // Streamed into a temp file beside the target, which only a whole copy replaces.
    auto fetch = sk::services::UrlFetch::startToFile(facts.streamingAssetsUrl + "/" + sapath, target, kMaxDataFileBytes);
    while (!fetch->isDone()) co_await sk::NextFrame{};
    // Leaving before commit means the target is not replaced; the caller simply goes on to the
    // next file.
    if (!fetch->error().empty()) {
        log.error("Error unpacking:" + fetch->error() + " path: " + fetch->url());
        co_return;
    }
    log.info("Extracting " + sapath + " to Persistant Data");
    // An empty string from commit means success. The line logged above is written before the
    // outcome is known.
    if (auto error = fetch->commit(); !error.empty()) log.error("Cannot write " + sapath + ": " + error);
    // Releases the fetch before the last wait instead of holding it until the routine ends.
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
    // Drawn at the picture's own pixel size; the flexible spaces on all sides centre it.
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
    // Comes after the page's own area is closed, since it opens another one.
    drawMissingFileLines(gui, missingLines_, 0.8f);
}

void SplaschScreen::start() {
    // Checked afresh, because this controller shares no state with the first page's.
    missingLines_ = missingFileLines(missingDataFiles(runtime().facts()));
    startRoutine(OpenMainMenu());
}

void SplaschScreen::onGui() {
    // Returns before the skin is changed when there is nothing to show.
    if (missingLines_.empty()) return;
    // Dark text over the splash's light page; no background of its own, so the page stays visible.
    static const sk::ui::GuiSkin notice{"notice", 36, {0.62f, 0.08f, 0.08f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    // The skin is static, so the address handed over stays valid after this call.
    runtime().gui().skin(&notice);
    // Between the subtitle and the store badge.
    drawMissingFileLines(runtime().gui(), missingLines_, 0.64f);
}

sk::Routine SplaschScreen::OpenMainMenu() {
    // The wait begins at page start and lasts 5 seconds unless the scene sets delayTime; missing
    // files do not lengthen it.
    co_await sk::WaitSeconds{delayTime};
    runtime().loadScene("Hauptmeneue");
}

}  // namespace app
