// Real cameras against a fake Video4Linux device: what the capture settles on among the formats,
// sizes and rates a device offers (and what it refuses), YUYV and motion-JPEG pictures, a stall,
// a device unplugged mid-stream and plugged in again (also on an AR page), and several cameras.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_v4l2.h"
#include "platform/core/log.h"
#include "platform/host/headless/app_session.h"
#include "platform/services/cameras.h"
#include "services_temp_dir.h"

namespace sk::media {
namespace {

using testing::FakeDevice;
using testing::FakeFormat;
using testing::FakeV4l2;

// H264 is listed here only as a format the capture must refuse; the other two are the ones the
// tests expect pictures from.
constexpr std::uint32_t kYuyv = V4L2_PIX_FMT_YUYV, kMjpeg = V4L2_PIX_FMT_MJPEG, kH264 = V4L2_PIX_FMT_H264;

// Builds one fake device for the tests. The order of `formats` is kept, so a case can list a
// format first and still expect another to be picked.
FakeDevice webcam(std::string path, std::string card, std::vector<FakeFormat> formats) {
    FakeDevice d;
    d.path = std::move(path);
    d.card = std::move(card);
    d.formats = std::move(formats);
    return d;
}

// Reads until a picture comes (or `tries` reads found none).
bool readPicture(FrameSource& source, CameraFrame& frame, std::string& error, int tries = 20) {
    // A read can succeed and still bring nothing, which `lastReadEmpty` tells. Only a failed read
    // ends the loop early, with the source's own message left in `error`.
    for (int i = 0; i < tries; ++i) {
        if (!source.read(frame, error)) return false;
        if (!source.lastReadEmpty()) return true;
    }
    // Every read succeeded but was empty, so the source may have set no message; this gives the
    // caller's assertion something to print.
    error = "no picture";
    return false;
}

// Each case opens a source on a fresh fake device, compares the mode that `open` reports with the
// expected one, then reads a picture to see that frames really arrive in that size.
TEST(media_V4l2, SettlesOnThePreferredModeOrRefusesWhatItCannotRead) {
    // The expected modes show the order of preference. In the first case YUYV reaches 1280x720
    // only at 10 pictures a second, so MJPEG at 30 wins. In the second both reach 30 and YUYV wins
    // although it is listed last, at 30 rather than the 60 it also offers. In the fourth, 800x600
    // at 20 beats both 1920x1080 at 5 and 160x120 at 10.
    struct Case {
        const char* what;
        std::vector<FakeFormat> formats;
        std::uint32_t format;  // 0: refused
        int w, h;
        double fps;
    } cases[] = {
        {"720p at 30 only in MJPEG (YUYV is slow there)",
         {{kYuyv, {{640, 480, {30, 15}}, {1280, 720, {10}}}}, {kMjpeg, {{1280, 720, {30}}, {640, 480, {30}}}}},
         kMjpeg, 1280, 720, 30},
        {"YUYV reaches 720p at 30", {{kMjpeg, {{1280, 720, {30}}}}, {kYuyv, {{1280, 720, {60, 30}}}}}, kYuyv, 1280, 720,
         30},
        {"640x480 when there is no 720p", {{kYuyv, {{320, 240, {30}}, {640, 480, {30}}, {1920, 1080, {5}}}}}, kYuyv, 640,
         480, 30},
        {"neither preferred size: the fastest nearest 640x480",
         {{kYuyv, {{1920, 1080, {5}}, {800, 600, {20}}, {160, 120, {10}}}}}, kYuyv, 800, 600, 20},
        {"only H264", {{kH264, {{1280, 720, {30}}}}}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto io = std::make_shared<FakeV4l2>(std::vector{webcam("/dev/video0", "Cam", c.formats)});
        // Shared with the source, which fills it in; it is read only after `open` has succeeded.
        auto mode = std::make_shared<V4l2Mode>();
        auto source = makeV4l2Source("/dev/video0", io, mode);
        std::string error;
        const bool opened = source->open(error);
        // A refused case has no mode or picture to check, so it ends here once the message is seen
        // to name the format the device does offer.
        if (c.format == 0) {
            EXPECT_FALSE(opened) << c.what;
            EXPECT_NE(error.find("offers no picture format sensorkit reads (it offers H264"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(opened) << c.what << ": " << error;
        EXPECT_EQ(mode->pixelFormat, c.format) << c.what;
        EXPECT_EQ(mode->width, c.w) << c.what;
        EXPECT_EQ(mode->height, c.h) << c.what;
        EXPECT_DOUBLE_EQ(mode->fps, c.fps) << c.what;
        CameraFrame frame;
        ASSERT_TRUE(readPicture(*source, frame, error)) << c.what << ": " << error;
        EXPECT_EQ(frame.width, c.w);
        EXPECT_EQ(frame.height, c.h);
    }
}

// The same colour is expected from both formats, so one set of checks covers the YUV conversion
// and the JPEG decoding.
TEST(media_V4l2, YuyvAndMotionJpegWithoutHuffmanTablesGiveThePicturesColour) {
    for (std::uint32_t format : {kYuyv, kMjpeg}) {
        auto io = std::make_shared<FakeV4l2>(std::vector{webcam("/dev/video0", "Cam", {{format, {{640, 480, {30}}}}})});
        auto source = makeV4l2Source("/dev/video0", io);
        std::string error;
        ASSERT_TRUE(source->open(error)) << error;
        CameraFrame frame;
        // More pictures than buffers: each one is handed back to the device.
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(readPicture(*source, frame, error)) << error;
        ASSERT_EQ(frame.pixels.size(), 640u * 480u * 4u);
        // The first pixel, one in the middle and the last. The middle offset is 614400 + 4, the
        // second pixel of row 240: YUYV stores two pixels with one shared colour pair, so this
        // also checks the second of a pair.
        for (size_t at : {size_t(0), frame.pixels.size() / 2 + 4, frame.pixels.size() - 4}) {
            // The margin of 4 allows for rounding in the colour conversion and for JPEG loss;
            // alpha below is not converted, so it must be exact.
            EXPECT_NEAR(frame.pixels[at + 0], 200, 4) << format;
            EXPECT_NEAR(frame.pixels[at + 1], 40, 4) << format;
            EXPECT_NEAR(frame.pixels[at + 2], 60, 4) << format;
            EXPECT_EQ(frame.pixels[at + 3], 255);
        }
        source->close();
    }
}

TEST(media_V4l2, ACutPictureIsSkippedAndTheNextWholeOneRead) {
    for (std::uint32_t format : {kYuyv, kMjpeg}) {
        auto io = std::make_shared<FakeV4l2>(std::vector{webcam("/dev/video0", "Cam", {{format, {{640, 480, {30}}}}})});
        auto source = makeV4l2Source("/dev/video0", io);
        std::string error;
        ASSERT_TRUE(source->open(error)) << error;
        // The next two pictures come short, matching the two empty reads expected below.
        io->cut("/dev/video0", 2);
        CameraFrame frame;
        for (int i = 0; i < 2; ++i) {
            // A cut picture must not fail the read, since a failed read would count as an error of
            // the device rather than one lost picture.
            ASSERT_TRUE(source->read(frame, error)) << error;
            EXPECT_TRUE(source->lastReadEmpty()) << "a cut picture is no picture (" << format << ")";
        }
        ASSERT_TRUE(readPicture(*source, frame, error)) << error;
        // Byte 1226240 is the red of the first pixel in row 479, the last one. A picture filled
        // only in part would show there first.
        EXPECT_NEAR(frame.pixels[640 * 479 * 4], 200, 4) << "the last row of the whole picture (" << format << ")";
    }
}

TEST(media_V4l2, DamagedJpegIsRefusedNotDecodedIntoGarbage) {
    std::vector<std::uint8_t> rgba;
    const std::uint8_t notJpeg[] = {0x00, 0x01, 0x02, 0x03, 0x04};
    EXPECT_FALSE(jpegToRgba(notJpeg, sizeof notJpeg, 4, 4, rgba));
    // Starts as a JPEG should, but its table segment declares 0x0043 = 67 bytes and the data ends
    // after three of them, so the decoder runs out inside a header.
    const std::uint8_t cut[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    EXPECT_FALSE(jpegToRgba(cut, sizeof cut, 4, 4, rgba));
}

TEST(media_V4l2, AStallDeliversNothingAndAnUnpluggedDeviceEndsTheCaptureAsGone) {
    auto io = std::make_shared<FakeV4l2>(std::vector{webcam("/dev/video3", "Cam", {{kYuyv, {{640, 480, {30}}}}})});
    DeviceCamera camera("Cam", makeV4l2Source("/dev/video3", io), Pacing::RealTime);
    std::string error;
    ASSERT_TRUE(camera.start(error)) << error;
    // Polls for up to 300 x 10 ms, about three seconds, and asks once more at the end, so a
    // condition met during the last sleep still counts.
    const auto waitFor = [](auto done) {
        for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return camera.frameCount() >= 2; }));
    io->stall("/dev/video3", true);
    // Lets a picture already under way when the stall began be counted before the number is noted;
    // otherwise it could look like a frame delivered during the stall.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto stalledAt = camera.frameCount();
    // At 30 pictures a second about nine would arrive in this time if the stall had no effect.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(camera.frameCount(), stalledAt);
    EXPECT_FALSE(camera.failed()) << "a stall is not a failure";
    io->stall("/dev/video3", false);
    ASSERT_TRUE(waitFor([&] { return camera.frameCount() > stalledAt; })) << "pictures come again after a stall";

    io->unplug("/dev/video3");
    ASSERT_TRUE(waitFor([&] { return camera.failed(); }));
    EXPECT_NE(camera.takeError().find("camera /dev/video3 is gone (unplugged)"), std::string::npos);
    // The failed capture is stopped before the same camera object is started again on the device
    // that came back.
    camera.stop();
    io->plug("/dev/video3");
    ASSERT_TRUE(camera.start(error)) << error;
    EXPECT_TRUE(waitFor([&] { return camera.frameCount() >= 1 && !camera.failed(); }));
    camera.stop();
}

TEST(media_V4l2, SeveralCamerasAreNamedApartAndOneIsChosenByName) {
    // Two devices share a card name on purpose: the second gets " (2)" in the order listed, which
    // is what makes it possible to choose it.
    auto io = std::make_shared<FakeV4l2>(std::vector{
        webcam("/dev/video0", "USB Cam", {{kYuyv, {{640, 480, {30}}}}}),
        webcam("/dev/video2", "USB Cam", {{kMjpeg, {{1280, 720, {30}}}}}),
        webcam("/dev/video4", "Laptop", {{kYuyv, {{640, 480, {30}}}}}),
    });
    Log log;
    services::CameraOptions o;
    o.v4l2 = io;
    o.chosen = "USB Cam (2)";
    services::Cameras cameras(o, log);
    std::vector<std::string> names;
    for (const auto& d : cameras.devices()) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"USB Cam", "USB Cam (2)", "Laptop"}));
    EXPECT_EQ(cameras.preferred(), "USB Cam (2)");
    EXPECT_TRUE(cameras.choose("Laptop"));
    EXPECT_EQ(cameras.preferred(), "Laptop");
    // An unknown name is refused and leaves the earlier choice in place, as the next line checks.
    EXPECT_FALSE(cameras.choose("Nothing"));
    EXPECT_EQ(cameras.preferred(), "Laptop");

    // A chosen camera that is not there: said once, and the first is used.
    services::CameraOptions missing;
    missing.v4l2 = io;
    missing.chosen = "Phone";
    services::Cameras other(missing, log);
    EXPECT_EQ(other.preferred(), "USB Cam");
    // Asked a second time on purpose: the answer must stay the same without the log line being
    // written again.
    EXPECT_EQ(other.preferred(), "USB Cam");
    // Counts lines with exactly this text, so a repeated message or a changed list of names fails
    // the test.
    int said = 0;
    for (const auto& line : log.lines())
        said += line.text == "camera 'Phone' is not there; the cameras are 'USB Cam', 'USB Cam (2)', 'Laptop'";
    EXPECT_EQ(said, 1);
}

// A module page looking through the fake devices, and ways to run it until something holds.
struct ArPage {
    explicit ArPage(std::shared_ptr<FakeV4l2> io) {
        host::Options o;
        o.headless = true;
        o.echoLog = false;
        o.assetsDir = SK_SOURCE_DIR "/assets";
        // Uses `dir`, which is already constructed here because it is declared before `session`.
        o.dataDir = (dir / "data").string();
        o.scene = "Modul53605";
        o.v4l2 = std::move(io);
        session = std::make_unique<host::AppSession>(o, true);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test goes on.
        EXPECT_TRUE(session->openFirstScene());
    }
    bool logged(const std::string& text) const {
        for (const auto& line : session->log().lines())
            if (line.text == text) return true;
        return false;
    }
    template <class Done>
    bool runUntil(Done done) {
        // Runs up to 400 frames with 5 ms between them, at least two seconds if the condition
        // never holds. The sleep gives the capture real time to deliver pictures.
        for (int i = 0; i < 400 && !done(); ++i) {
            session->runtime().frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // The camera the page looks through, once it has a picture.
    const ar::CameraFrames* camera() {
        // Tracking and its camera may both still be null in the first frames, so each is checked
        // before use.
        runUntil([&] {
            const auto* t = session->cameraTracking();
            return t != nullptr && t->camera() != nullptr && t->camera()->cameraAvailable() &&
                   t->camera()->frameCounter() >= 2;
        });
        // Fetched again after the wait and returned even if the wait ran out, so a non-null result
        // alone does not prove that a picture arrived.
        const auto* t = session->cameraTracking();
        return t != nullptr ? t->camera() : nullptr;
    }

    // Must stay above `session`: members are destroyed in reverse order, so the session ends
    // before its data directory goes.
    services::testing::TempDir dir;
    std::unique_ptr<host::AppSession> session;
};

TEST(media_V4l2, TheArPageSaysTheCameraIsGoneAndTakesItAgainWhenItReturns) {
    auto io = std::make_shared<FakeV4l2>(std::vector{webcam("/dev/video1", "Desk Cam", {{kYuyv, {{640, 480, {30}}}}})});
    ArPage page(io);
    const ar::CameraFrames* camera = page.camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->cameraName(), "Desk Cam");

    io->unplug("/dev/video1");
    ASSERT_TRUE(page.runUntil([&] { return page.logged("camera Desk Cam is gone: its cards are no longer tracked"); }));
    EXPECT_FALSE(page.session->cameraTracking()->camera()->cameraAvailable());
    io->plug("/dev/video1");
    ASSERT_TRUE(page.runUntil([&] { return page.logged("camera Desk Cam is back"); }));
    // Asked for anew instead of reusing the pointer from before the unplugging, which also waits
    // until pictures arrive again.
    camera = page.camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->cameraAvailable());
    EXPECT_EQ(camera->cameraName(), "Desk Cam");
}

TEST(media_V4l2, WithTwoCamerasTheOtherTakesOverWhenTheOneInUseIsUnplugged) {
    auto io = std::make_shared<FakeV4l2>(std::vector{webcam("/dev/video0", "Desk Cam", {{kYuyv, {{640, 480, {30}}}}}),
                                                     webcam("/dev/video2", "Door Cam", {{kMjpeg, {{640, 480, {30}}}}})});
    ArPage page(io);
    ASSERT_NE(page.camera(), nullptr);
    EXPECT_EQ(page.camera()->cameraName(), "Desk Cam");
    io->unplug("/dev/video0");
    ASSERT_TRUE(page.runUntil([&] {
        // The name alone could change before anything is captured; two frames show that the second
        // camera is really delivering.
        const auto* c = page.session->cameraTracking()->camera();
        return c != nullptr && c->cameraName() == "Door Cam" && c->frameCounter() >= 2;
    }));
}

}  // namespace
}  // namespace sk::media
