// Toggle groups and scroll bars on a small page of their own, driven as a script drives a page.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
#include "services_temp_dir.h"

namespace sk {
namespace {

using services::testing::TempDir;
using services::testing::writeText;

// Two grouped toggles A and B; A's "off" hides /Marker and B's "on" shows it, so /Marker tells
// which of the two ran last. A scroll view whose content is 300 pixels taller than its window,
// and one whose content fits.
constexpr const char* kPage = R"({ "objects": [
  { "name": "Marker" },
  { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
    { "name": "Gruppe", "components": [ { "type": "ToggleGroup", "allowSwitchOff": ALLOW } ] },
    { "name": "A", "rect": { "anchor": [0.2, 0.1], "size": [200, 100] },
      "components": [ { "type": "Toggle", "group": "/Canvas/Gruppe",
        "onTurnedOff": [ { "target": "/Marker", "call": "GameObject.SetActive", "arg": false } ] } ] },
    { "name": "B", "rect": { "anchor": [0.6, 0.1], "size": [200, 100] },
      "components": [ { "type": "Toggle", "group": "/Canvas/Gruppe",
        "onTurnedOn": [ { "target": "/Marker", "call": "GameObject.SetActive", "arg": true } ] } ] },
    { "name": "Aus", "rect": { "anchor": [0.5, 0.3], "size": [200, 100] },
      "components": [ { "type": "Button",
        "onClick": [ { "target": "/Canvas/Gruppe", "call": "ToggleGroup.SetAllTogglesOff" } ] } ] },
    { "name": "Fenster", "rect": { "anchor": [0.5, 0.6], "size": [600, 200] },
      "components": [ { "type": "RectMask2D" } ], "children": [
        { "name": "Inhalt", "rect": { "anchor": [0, 1], "pivot": [0, 1], "size": [600, 500] },
          "components": [ { "type": "Text", "text": "lang" } ] } ] },
    { "name": "Balken", "rect": { "anchor": [0.9, 0.6], "size": [30, 200] },
      "components": [ { "type": "Scrollbar", "content": "/Canvas/Fenster/Inhalt" } ] },
    { "name": "Kurz", "rect": { "anchor": [0.5, 0.85], "size": [600, 200] }, "children": [
        { "name": "Inhalt", "rect": { "anchor": [0, 1], "pivot": [0, 1], "size": [600, 100] } } ] },
    { "name": "KurzBalken", "rect": { "anchor": [0.9, 0.85], "size": [30, 200] },
      "components": [ { "type": "Scrollbar", "content": "/Canvas/Kurz/Inhalt" } ] }
  ] } ] })";

// Writes a scene and its catalogue into a scratch folder, starts a headless session on them and
// feeds it script lines one at a time. A test calls open first, since run needs the driver that
// open creates; each line is then checked as soon as it has run. The refusal test builds its own
// session instead, because open insists that the first scene loads.
class ui_Widgets : public ::testing::Test {
protected:
    void open(bool allowSwitchOff) {
        std::string page = kPage;
        // The search is case-sensitive, so it passes over "allowSwitchOff" and hits the
        // five-letter placeholder after it, leaving a bare JSON true or false.
        page.replace(page.find("ALLOW"), 5, allowSwitchOff ? "true" : "false");
        std::filesystem::create_directories(dir_ / "assets/scenes");
        writeText(dir_ / "assets/scenes/catalogue.json",
                  R"({ "first": "Seite", "scenes": { "Seite": "Seite.json" } })");
        writeText(dir_ / "assets/scenes/Seite.json", page);
        host::Options options;
        options.headless = true;
        options.assetsDir = (dir_ / "assets").string();
        options.dataDir = (dir_ / "data").string();
        options.echoLog = false;
        session_ = std::make_unique<host::AppSession>(options, /*recordBrowser=*/true);
        driver_ = std::make_unique<host::Driver>(*session_, out_);
        // The driver already exists here, but lines may run only once a scene is open. A failed
        // ASSERT leaves open itself, so the first frame is then not run.
        ASSERT_TRUE(session_->openFirstScene());
        run("frames 1");
    }
    void run(const std::string& line) {
        driver_->run(line, ++line_);
        // Checking after each line puts the failing command and the driver's output so far into
        // the message.
        ASSERT_EQ(driver_->failed(), 0) << line << "\n" << out_.str();
    }

    // Members are destroyed from the bottom up: the driver before the session and stream it was
    // built on, and the folder last, after the session that was given paths inside it.
    TempDir dir_;
    std::ostringstream out_;
    std::unique_ptr<host::AppSession> session_;
    std::unique_ptr<host::Driver> driver_;
    // Counts on through a second open, so line numbers stay unique within a test.
    int line_ = 0;
};

TEST_F(ui_Widgets, AGroupLightsOneToggleAndTurnsTheOthersOffFirst) {
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowSwitchOff" : "no switching off");
        // The second pass overwrites both JSON files in the same folder and replaces the session,
        // while the data folder stays the same.
        open(allow);
        run("click /Canvas/A");
        run("expect toggle /Canvas/A on");
        // A goes off (hiding the marker) before B comes on (showing it).
        run("click /Canvas/B");
        run("expect toggle /Canvas/A off");
        run("expect toggle /Canvas/B on");
        // In the opposite order A's handler would hide the marker last, and this would find it
        // inactive.
        run("expect active /Marker true");
        // Pressing the lit one turns it off only where the group allows it.
        run("click /Canvas/B");
        run(std::string("expect toggle /Canvas/B ") + (allow ? "off" : "on"));
        // Brings both passes to the same state: B comes back on where it had gone off, and stays
        // on where it could not. One toggle is therefore lit before the button clears the group.
        run("click /Canvas/B");
        run("click /Canvas/Aus");
        run("expect toggle /Canvas/A off");
        // Expected in both passes: clearing the whole group works even where a click cannot turn
        // the lit toggle off.
        run("expect toggle /Canvas/B off");
    }
}

TEST_F(ui_Widgets, AScrollBarMovesItsContentWithinItsRange) {
    open(false);
    run("expect slider /Canvas/Balken 1");
    // The numbers fit a 1080 x 1920 canvas with y counted upwards from the bottom. The window's
    // centre is at 0.6 * 1920 = 1152, its top at 1252, and content 500 high hanging from there has
    // its lower edge at 752. The left edge is 540 - 300 = 240.
    run("expect rect /Canvas/Fenster/Inhalt 240 752 600 500");
    // The content can travel 500 - 200 = 300 pixels, so 150 is half of it: the bar goes from 1 to
    // 0.5 and the lower edge from 752 to 902.
    run("scroll /Canvas/Fenster/Inhalt 150");
    run("expect slider /Canvas/Balken 0.5");
    run("expect rect /Canvas/Fenster/Inhalt 240 902 600 500");
    // Below the bar's range, so it counts as 0: the content stops at 752 + 300 = 1052, its lower
    // edge level with the window's.
    run("slide /Canvas/Balken -3");
    run("expect rect /Canvas/Fenster/Inhalt 240 1052 600 500");
    // Far more than the 300 pixels available, so the content stops at the top again.
    run("scroll /Canvas/Fenster/Inhalt -1000");
    run("expect slider /Canvas/Balken 1");
    // Content that fits does not move.
    run("scroll /Canvas/Kurz/Inhalt 50");
    run("expect slider /Canvas/KurzBalken 1");
    // The window's top is at 1632 + 100 = 1732, and content 100 high hanging from it starts at
    // 1632, the same place as before the scroll.
    run("expect rect /Canvas/Kurz/Inhalt 240 1632 600 100");
}

TEST_F(ui_Widgets, AnUnknownTextAlignmentIsRefusedWithItsPlace) {
    std::filesystem::create_directories(dir_ / "assets/scenes");
    writeText(dir_ / "assets/scenes/catalogue.json",
              R"({ "first": "Seite", "scenes": { "Seite": "Seite.json" } })");
    writeText(dir_ / "assets/scenes/Seite.json", R"({ "objects": [ { "name": "Canvas",
        "components": [ { "type": "Canvas" } ], "children": [ { "name": "T",
        "components": [ { "type": "Text", "text": "x", "alignment": "Links" } ] } ] } ] })");
    host::Options options;
    options.headless = true;
    options.assetsDir = (dir_ / "assets").string();
    options.dataDir = (dir_ / "data").string();
    options.echoLog = false;
    host::AppSession session(options, true);
    EXPECT_FALSE(session.openFirstScene());
    // Field and value must appear in one log line; two lines naming one each would not count.
    bool named = false;
    for (const auto& line : session.log().lines())
        named = named || (line.text.find("alignment") != std::string::npos &&
                          line.text.find("Links") != std::string::npos);
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace sk
