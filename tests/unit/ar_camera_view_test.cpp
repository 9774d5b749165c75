// An AR page looking through a camera (the card-sequence video the build makes), where a script
// cannot look: the picture to draw is the one whose findings were delivered, Freeze holds that
// picture and the pose, and the device camera's field of view sets the AR camera's and the
// distance at which the card is measured.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "app/modules/tracked_image_info_manager.h"
#include "platform/ar/runtime_manager.h"
#include "platform/core/runtime.h"
#include "platform/host/headless/app_session.h"
#include "platform/media/camera.h"
#include "services_temp_dir.h"

namespace sk {
namespace {

const std::string kVideo = std::string(SK_BUILD_DIR) + "/card-sequence.webm";

class ar_CameraView : public ::testing::Test {
protected:
    void open(double fov = 0) {
        if (!std::filesystem::exists(kVideo)) GTEST_SKIP() << kVideo << " is made by the build";
        host::Options o;
        o.headless = true;
        o.echoLog = false;
        o.assetsDir = SK_SOURCE_DIR "/assets";
        o.dataDir = (dir_ / "data").string();
        o.scene = "Modul53605";
        o.cameras = {"none", "default=" + kVideo};
        o.cameraFov = fov;
        session_ = std::make_unique<host::AppSession>(o, true);
        ASSERT_TRUE(session_->openFirstScene());
    }
    Runtime& rt() { return session_->runtime(); }
    Object& content() { return *rt().scene()->find("/AR Session Origin/Karte"); }
    bool tracked() {
        bool on = false;
        rt().scene()->visit([&on](Object& o) {
            if (auto* m = o.get<app::TrackedImageInfoManager>(); m != nullptr) on = on || m->IsTracked();
        });
        return on;
    }

    services::testing::TempDir dir_;
    std::unique_ptr<host::AppSession> session_;
};

TEST_F(ar_CameraView, FreezeHoldsThePictureAndThePose) {
    open();
    if (IsSkipped()) return;
    for (int i = 0; i < 14; ++i) rt().frame();
    ASSERT_TRUE(tracked());
    const ar::CameraTrackingSource* tracking = session_->cameraTracking();
    ASSERT_NE(tracking, nullptr);
    // Running: the picture shown follows the camera, one picture behind its newest (the
    // tracker's findings for a picture come one frame later).
    const std::uint64_t before = tracking->shownCounter();
    rt().frame();
    EXPECT_EQ(tracking->shownCounter(), before + 1);
    EXPECT_EQ(tracking->shownCounter() + 1, tracking->camera()->frameCounter());

    rt().arSession().setEnabled(false);
    rt().frame();
    const std::uint64_t held = tracking->shownCounter();
    const glm::vec3 at = content().worldPosition();
    const std::vector<std::uint8_t> picture(tracking->shownFrame().rgba,
                                            tracking->shownFrame().rgba + 640 * 480 * 4);
    for (int i = 0; i < 25; ++i) rt().frame();  // the camera's card moves on and is taken away
    ASSERT_NE(tracking->camera(), nullptr) << "frozen, the camera is kept";
    EXPECT_EQ(tracking->shownCounter(), held);
    ASSERT_NE(tracking->shownFrame().rgba, nullptr);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), tracking->shownFrame().rgba));
    EXPECT_EQ(content().worldPosition(), at);
    EXPECT_TRUE(tracked());

    rt().arSession().setEnabled(true);
    for (int i = 0; i < 3; ++i) rt().frame();
    EXPECT_GT(tracking->shownCounter(), held);
    EXPECT_FALSE(tracked()) << "let go, the page sees the table without the card";
}

TEST_F(ar_CameraView, TheCamerasFieldOfViewSetsTheArCameraAndTheCardsDistance) {
    double distance[2] = {0, 0};
    const double fov[2] = {60, 40};
    for (int k = 0; k < 2; ++k) {
        session_.reset();
        open(k == 0 ? 0 : fov[k]);
        if (IsSkipped()) return;
        for (int i = 0; i < 16; ++i) rt().frame();
        ASSERT_TRUE(tracked());
        const auto* arCamera = rt().scene()->find("/AR Camera")->get<media::Camera>();
        EXPECT_FLOAT_EQ(arCamera->fieldOfView, float(fov[k]));
        distance[k] = glm::length(content().worldPosition() - arCamera->object().worldPosition());
    }
    // The same card in the same picture: a narrower view puts it further away, by the ratio of
    // the half-angles' tangents, so it is drawn at the size it has in the picture.
    const double expected = std::tan(30 * std::numbers::pi / 180) / std::tan(20 * std::numbers::pi / 180);
    EXPECT_NEAR(distance[1] / distance[0], expected, 0.05 * expected);
}

}  // namespace
}  // namespace sk
