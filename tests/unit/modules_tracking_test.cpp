// Module pages, where a scripted session cannot look: the renderers and colliders the tracking
// controller switches (inactive objects included), its tracking flag, and the number format of
// 53610's per-frame pointer line. The rest is covered by tests/tours/modules/.
//
// Suites are prefixed "modules_" so that `ctest -R modules` selects them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/modules/tracked_image_info_manager.h"
#include "platform/core/runtime.h"
#include "platform/host/headless/app_session.h"
#include "platform/input/collider.h"
#include "platform/media/renderer.h"
#include "services_temp_dir.h"

namespace sk {
namespace {

using services::testing::TempDir;

class modules_Page : public ::testing::Test {
protected:
    void open(const std::string& assets, const std::string& scene) {
        host::Options options;
        options.headless = true;
        options.assetsDir = assets;
        options.dataDir = (dir_ / "data").string();
        options.scene = scene;
        options.echoLog = false;
        session_ = std::make_unique<host::AppSession>(options, /*recordBrowser=*/true);
        ASSERT_TRUE(session_->openFirstScene());
        rt().frame();
    }
    Runtime& rt() { return session_->runtime(); }
    Object* at(const std::string& path) { return rt().scene()->find(path); }
    // "on"/"off" for every renderer, then every collider, beneath the tracking controller's object.
    std::vector<std::string> content() {
        std::vector<std::string> out;
        Controller* c = rt().findController("TrackedImageInfoManager", true);
        if (c == nullptr) return {"no TrackedImageInfoManager"};
        Object& tracker = c->object();
        for (auto* r : tracker.getInChildren<media::Renderer>()) out.push_back(r->enabled() ? "on" : "off");
        for (auto* c : tracker.getInChildren<input::Collider>()) out.push_back(c->enabled() ? "on" : "off");
        return out;
    }
    void report(const std::string& image, std::optional<ar::TrackingState> state) {
        if (state)
            session_->tracking().track(image, *state);
        else
            session_->tracking().untrack(image);
        rt().frame();
    }
    std::string lastLine() {
        return session_->log().lines().empty() ? "" : session_->log().lines().back().text;
    }

    TempDir dir_;
    std::unique_ptr<host::AppSession> session_;
};

TEST_F(modules_Page, TrackingSwitchesEveryRendererAndColliderBeneathIncludingInactiveOnes) {
    open(SK_SOURCE_DIR "/tests/tours/modules/fixture", "TwoCards");
    ASSERT_NE(at("/Tracker"), nullptr);
    auto* tracker = at("/Tracker")->get<app::TrackedImageInfoManager>();
    ASSERT_NE(tracker, nullptr);
    const std::vector<std::string> off(4, "off"), on(4, "on");
    EXPECT_EQ(content(), off);
    EXPECT_FALSE(tracker->IsTracked());

    report("53601", ar::TrackingState::Tracking);
    EXPECT_EQ(content(), on);
    EXPECT_TRUE(tracker->IsTracked());
    EXPECT_TRUE(tracker->bTracked);
    // The inactive part is switched too, so it is drawn at once when it is shown.
    ASSERT_NE(at("/Tracker/Model/Hidden"), nullptr);
    EXPECT_FALSE(at("/Tracker/Model/Hidden")->activeSelf());

    // Removed-only reports leave the content and the flag as they are.
    report("53601", std::nullopt);
    EXPECT_EQ(content(), on);
    EXPECT_TRUE(tracker->IsTracked());

    report("53601", ar::TrackingState::Limited);
    EXPECT_EQ(content(), off);
    EXPECT_FALSE(tracker->IsTracked());
    report("53601", ar::TrackingState::Tracking);
    report("53601", ar::TrackingState::None);
    EXPECT_EQ(content(), off);
    EXPECT_FALSE(tracker->IsTracked());

    // Updated images come after added ones: the updated 53601 (limited) decides over the new 53602.
    report("53601", ar::TrackingState::Tracking);
    session_->tracking().track("53601", ar::TrackingState::Limited);
    session_->tracking().track("53602", ar::TrackingState::Tracking);
    rt().frame();
    EXPECT_EQ(content(), off);
    EXPECT_FALSE(tracker->IsTracked());
}

TEST_F(modules_Page, TheRealPagesStartWithTheirContentOffAndShowItWhenTheirCardIsTracked) {
    for (const char* scene : {"Modul53601Metall", "Modul53605"}) {
        SCOPED_TRACE(scene);
        open(SK_SOURCE_DIR "/assets", scene);
        const auto before = content();
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before, std::vector<std::string>(before.size(), "off"));
        const std::string card = std::string(scene).substr(5, 5);
        report(card, ar::TrackingState::Tracking);
        EXPECT_EQ(content(), std::vector<std::string>(before.size(), "on"));
    }
}

// A camera's report carries the card's pose: the page's card content stands where the AR camera
// sees the card, facing as the card does; a scripted report (no pose) leaves it in place.
TEST_F(modules_Page, TheCardContentFollowsTheCardsPoseSeenByTheCamera) {
    open(SK_SOURCE_DIR "/assets", "Modul53605");
    auto* manager = at("/AR Session Origin")->get<ar::ARTrackedImageManager>();
    ASSERT_NE(manager, nullptr);
    Object* card = at("/AR Session Origin/Karte");
    Object* camera = at("/AR Camera");
    const glm::vec3 authored = card->transform.localPosition;
    manager->deliver({{"53605", ar::TrackingState::Tracking, std::nullopt}});
    EXPECT_EQ(card->transform.localPosition, authored);
    ar::CardPose pose;
    pose.position = {0.05f, -0.02f, 0.4f};
    pose.rotation = glm::angleAxis(glm::radians(-60.0f), glm::vec3(1, 0, 0));  // lying back, face up
    manager->deliver({{"53605", ar::TrackingState::Tracking, pose}});
    const glm::mat4 expected = camera->localToWorld() * glm::translate(glm::mat4(1.0f), pose.position) *
                               glm::mat4_cast(pose.rotation);
    const glm::mat4 actual = card->localToWorld();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            if (c < 3) EXPECT_NEAR(glm::normalize(glm::vec3(actual[c]))[r], glm::normalize(glm::vec3(expected[c]))[r], 1e-4);
            else EXPECT_NEAR(actual[c][r], expected[c][r], 1e-4);
    EXPECT_EQ(card->transform.localScale, glm::vec3(0.09f)) << "the card keeps its own scale";
    // None keeps the last place.
    ar::CardPose away;
    away.position = {1, 1, 1};
    manager->deliver({{"53605", ar::TrackingState::None, away}});
    EXPECT_NEAR(card->localToWorld()[3][2], expected[3][2], 1e-4);
}

// The pointer's x in the default number format: shortest digits, no exponent for screen
// coordinates.
TEST_F(modules_Page, PointerLineWritesTheHorizontalPositionInTheDefaultNumberFormat) {
    open(SK_SOURCE_DIR "/assets", "Modul53610");
    struct Case {
        float x;
        const char* line;
    };
    const std::vector<Case> cases = {
        {0.0f, "X:0"},       {512.0f, "X:512"},       {512.5f, "X:512.5"},
        {-3.25f, "X:-3.25"}, {0.1f, "X:0.1"},         {1919.75f, "X:1919.75"},
        {1080.0f, "X:1080"}, {123.456f, "X:123.456"}, {0.000001f, "X:1E-06"},
    };
    for (const Case& c : cases) {
        rt().pointer().position.x = c.x;
        rt().pointer().position.y = 700.0f;
        rt().frame();
        EXPECT_EQ(lastLine(), c.line) << c.x;
    }
}

}  // namespace
}  // namespace sk
