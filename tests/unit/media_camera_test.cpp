// Device cameras and camera textures: stepped captures repeat exactly and advance one source
// frame per step, consumers of one camera share its capture, a real-time capture delivers on its
// own, pictures count their changes, and --camera values are checked with a clear message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/media/camera_sources.h"
#include "platform/media/camera_texture.h"
#include "platform/services/cameras.h"
#include "services_temp_dir.h"

namespace sk::media {
namespace {

using services::CameraKind;
using services::CameraOptions;
using services::Cameras;
using services::testing::TempDir;

// Checks the capture chain by what comes out of it: a FrameSource feeds a DeviceCamera, Cameras
// hands such cameras out by name, and a CameraTexture takes its pictures from one. With stepped
// pacing a picture arrives when step() or Cameras::update() is called, so these cases can state
// exact frame numbers without sleeping. Failures come back as text in an error argument, or as an
// exception from CameraTexture::start(), and the cases match the part of the text that names the
// cause. Checked-in pictures are found through SK_SOURCE_DIR, while broken or odd files are made
// in a TempDir.
std::string fixture(const std::string& name) {
    return std::string(SK_SOURCE_DIR) + "/tests/fixtures/camera/" + name;
}

// Puts "none" ahead of the given values, so that the machine's own devices stay out of the list
// and a case can count exactly the cameras it named. The vector is taken by value, so the caller's
// list is not changed by the insertion.
CameraOptions options(std::vector<std::string> values, bool stepped) {
    values.insert(values.begin(), "none");
    std::string error;
    auto o = services::parseCameraOptions(values, error);
    EXPECT_TRUE(o) << error;
    o->stepped = stepped;
    return *o;
}

TEST(media_DeviceCamera, SteppedCaptureShowsOneSourceFramePerStepAndRepeatsExactly) {
    std::vector<std::vector<std::uint8_t>> runs[2];
    // Each run builds a new camera and a new source, so equal results mean the pictures depend on
    // the step number alone and not on state left by the first run.
    for (auto& run : runs) {
        DeviceCamera camera("T", makePatternSource(), Pacing::Stepped);
        std::string error;
        ASSERT_TRUE(camera.start(error)) << error;
        // A started stepped camera has no picture until its first step, so consumers must expect
        // null here.
        EXPECT_EQ(camera.latest(), nullptr);
        for (int i = 0; i < 4; ++i) {
            camera.step();
            const auto frame = camera.latest();
            ASSERT_NE(frame, nullptr);
            // Sequence numbers start at 1 while the pattern is drawn from 0: the first step gives
            // sequence 1 with the picture of drawPattern(0), the fourth gives sequence 4 with
            // drawPattern(3).
            EXPECT_EQ(frame->sequence, std::uint64_t(i + 1));
            CameraFrame expected;
            drawPattern(std::uint64_t(i), expected);
            EXPECT_EQ(frame->pixels, expected.pixels) << "step " << i;
            run.push_back(frame->pixels);
        }
        camera.stop();
    }
    EXPECT_EQ(runs[0], runs[1]);
    // Without this check a pattern that never changed would pass the comparison of the two runs.
    EXPECT_NE(runs[0][0], runs[0][1]) << "the pattern moves";
}

TEST(media_DeviceCamera, ConsumersOfOneCameraShareItsCapture) {
    Log log;
    Cameras cameras(options({"A=pattern", "B=" + fixture("frames")}, true), log);
    ASSERT_EQ(cameras.devices().size(), 2u);
    EXPECT_EQ(cameras.devices()[0].name, "A");
    EXPECT_EQ(cameras.devices()[1].kind, CameraKind::Folder);
    EXPECT_EQ(cameras.open("A"), cameras.open("A"));
    EXPECT_EQ(cameras.open("C"), nullptr);

    CameraTexture page(cameras, "A"), tracker(cameras, "A");
    page.start();
    tracker.start();
    // The cameras are compared as pointers: both textures must hold the same object, since two
    // captures of one device could each have delivered a first frame and looked alike.
    ASSERT_EQ(page.camera(), tracker.camera());
    EXPECT_EQ(page.camera()->holders(), 2);
    const std::uint64_t before = page.version;
    // One update must advance the shared camera by one frame, not by one per holder; both textures
    // then show frame 1.
    cameras.update();
    EXPECT_EQ(page.width(), kPatternWidth);
    EXPECT_EQ(page.frameSequence(), 1u);
    EXPECT_EQ(tracker.pixels(), page.pixels());
    EXPECT_GT(page.version, before);

    // One consumer stops: it keeps its last picture, the other one goes on.
    const auto camera = page.camera();
    // This takes the holders from two to one, and the capture must survive it. The next update
    // moves the tracker to frame 2 while the stopped page stays at frame 1.
    page.stop();
    EXPECT_TRUE(camera->isRunning());
    cameras.update();
    EXPECT_EQ(page.frameSequence(), 1u);
    EXPECT_EQ(tracker.frameSequence(), 2u);
    EXPECT_EQ(page.width(), kPatternWidth);
    tracker.stop();
    // The last holder has let go, which is what ends the capture. The camera pointer fetched
    // before the first stop keeps the question answerable.
    EXPECT_FALSE(camera->isRunning());

    // A frame that has not changed is not taken again: the window uploads nothing new.
    CameraTexture still(cameras, "B");
    still.start();
    cameras.update();
    const std::uint64_t taken = still.version;
    EXPECT_EQ(still.width(), 32);
    still.stop();
    cameras.update();
    EXPECT_EQ(still.version, taken);
}

TEST(media_DeviceCamera, RealTimeCaptureDeliversFramesOnItsOwn) {
    DeviceCamera camera("T", makePatternSource(), Pacing::RealTime);
    std::string error;
    ASSERT_TRUE(camera.start(error)) << error;
    camera.step();  // does nothing in real time
    // The wait polls until three frames have arrived, which keeps the test quick on a fast
    // machine. The five-second deadline makes a capture that delivers nothing fail at the count
    // check instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (camera.frameCount() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(camera.frameCount(), 3u);
    ASSERT_NE(camera.latest(), nullptr);
    EXPECT_EQ(camera.latest()->width, kPatternWidth);
    camera.stop();
    EXPECT_FALSE(camera.isRunning());
}

TEST(media_DeviceCamera, SourcesThatCannotStartSayWhy) {
    TempDir dir;
    Log log;
    std::filesystem::create_directories(dir / "texts");
    {
        std::ofstream(dir / "broken.png") << "not a picture";
        std::ofstream(dir / "texts" / "notes.txt") << "text";
    }
    // Making a source does not report a problem; the failure appears when the camera starts it.
    // The sources are unique pointers, so the loop takes the cases by non-const reference and
    // moves each source into its camera.
    struct Case {
        std::unique_ptr<FrameSource> source;
        const char* says;
    } cases[] = {
        {makePictureSource((dir / "broken.png").string()), "broken.png"},
        {makePictureSource((dir / "gone.png").string()), "gone.png"},
        {makeFolderSource((dir / "texts").string()), "no pictures in folder"},
        {makeVideoSource("clip.mp4", log), "clip.mp4"},
    };
    for (auto& c : cases) {
        DeviceCamera camera("X", std::move(c.source), Pacing::Stepped);
        std::string error;
        EXPECT_FALSE(camera.start(error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(camera.isRunning());
    }
    // With an empty list no camera exists, so a texture asking for an unknown name and one given
    // no name both have nothing to start on and must throw.
    Cameras cameras(options({}, true), log);
    CameraTexture texture(cameras, "Nobody");
    EXPECT_THROW(texture.start(), std::runtime_error);
    CameraTexture unnamed(cameras);
    EXPECT_THROW(unnamed.start(), std::runtime_error);
    EXPECT_FALSE(unnamed.isRunning());
}

// A folder camera whose next picture has become a FIFO since the folder was listed: the read
// fails with a line naming it instead of waiting in open() for a writer that never comes.
TEST(media_DeviceCamera, AFifoInAFolderEndsTheCaptureWithoutBlocking) {
    TempDir dir;
    std::filesystem::copy_file(fixture("desk_640x480.png"), dir / "a.png");
    std::filesystem::copy_file(fixture("desk_640x480.png"), dir / "b.png");
    auto source = makeFolderSource(dir.path().string());
    std::string error;
    ASSERT_TRUE(source->open(error)) << error;
    // The swap happens after open(), so the source still expects a picture called b.png. The first
    // read delivers a.png and the second meets the pipe.
    std::filesystem::remove(dir / "b.png");
    ASSERT_EQ(::mkfifo((dir / "b.png").c_str(), 0600), 0);
    CameraFrame frame;
    EXPECT_TRUE(source->read(frame, error)) << error;
    EXPECT_FALSE(source->read(frame, error));
    EXPECT_NE(error.find("b.png' is a pipe (FIFO), not a regular file"), std::string::npos) << error;
}

// A source that hangs in read() (a stalled disk, a device that never answers): the step gives up
// after the camera's patience and reports it gone, and stopping does not wait for the thread.
TEST(media_DeviceCamera, AHangingSourceIsReportedGoneAndStoppingDoesNotWait) {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    // The gate is shared between the test and the source, because the capture thread may still be
    // waiting on it after the camera object has been destroyed.
    auto gate = std::make_shared<Gate>();
    class Hanging : public FrameSource {
    public:
        explicit Hanging(std::shared_ptr<Gate> g) : gate_(std::move(g)) {}
        bool open(std::string&) override { return true; }
        bool read(CameraFrame&, std::string& error) override {
            std::unique_lock lock(gate_->m);
            // The wait tests the flag, so it ignores spurious wake-ups and returns at once if the
            // gate was opened before the thread got here.
            gate_->cv.wait(lock, [&] { return gate_->open; });
            error = "released";
            return false;
        }
        double framePeriod() const override { return 0.01; }

    private:
        std::shared_ptr<Gate> gate_;
    };
    {
        // The camera is destroyed at the end of this block, before the gate is opened. If stop()
        // or the destructor joined the thread, the test would never get past the closing brace.
        DeviceCamera camera("H", std::make_unique<Hanging>(gate), Pacing::Stepped);
        std::string error;
        ASSERT_TRUE(camera.start(error));
        camera.step();
        EXPECT_TRUE(camera.failed());
        EXPECT_NE(camera.takeError().find("the source seems stuck"), std::string::npos);
        camera.step();  // reported once, not waited for again
        camera.stop();
        EXPECT_FALSE(camera.start(error));
        EXPECT_NE(error.find("cannot be started again"), std::string::npos) << error;
    }
    // The camera is gone; its thread still holds what it needs and ends once the read returns.
    {
        // The flag changes under the mutex, so the waiting thread cannot miss it between testing
        // the flag and going to sleep.
        std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
}

TEST(services_Cameras, CameraOptionsAreCheckedWithAClearMessage) {
    TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    {
        std::ofstream(dir / "notes.txt") << "text";
        // The file is empty and yet accepted as a video in the second case, so option checking
        // must not depend on readable video content.
        std::ofstream(dir / "clip.mp4") << "";
    }
    struct Case {
        std::vector<std::string> values;
        const char* says;  // nullptr: accepted
    } cases[] = {
        {{"none"}, nullptr},
        {{"A=pattern", "B=" + fixture("desk_640x480.png"), "C=" + fixture("frames"),
          "D=" + (dir / "clip.mp4").string()},
         nullptr},
        {{"Webcam"}, nullptr},
        {{"Webcam", "Other"}, "one camera can be chosen"},
        {{"=pattern"}, "expected NAME=SOURCE"},
        {{"A="}, "expected NAME=SOURCE"},
        {{"none=pattern"}, "'none' cannot name a camera"},
        {{"A=pattern", "A=pattern"}, "a camera named 'A' is given already"},
        {{"A=/no/such/file.png"}, "there is no file or folder '/no/such/file.png'"},
        {{"A=" + (dir / "empty").string()}, "holds no pictures"},
        {{"A=" + (dir / "notes.txt").string()}, "is not a picture, a folder of pictures or a video file"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto parsed = services::parseCameraOptions(c.values, error);
        if (c.says == nullptr) {
            EXPECT_TRUE(parsed) << error;
            continue;
        }
        ASSERT_FALSE(parsed) << c.values.back();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Finding the text at position 0 means the message begins with the option's name, so a
        // user sees which argument is at fault.
        EXPECT_EQ(error.rfind("--camera '", 0), 0u) << error;
    }
    // The accepted mixed list is parsed again to look at the result: the kinds must come out in
    // the order given, and without "none" the real devices are not hidden.
    std::string error;
    const auto parsed = services::parseCameraOptions(cases[1].values, error);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->virtualCameras.size(), 4u);
    const CameraKind kinds[] = {CameraKind::Pattern, CameraKind::Picture, CameraKind::Folder,
                                CameraKind::Video};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(parsed->virtualCameras[i].kind, kinds[i]) << i;
    EXPECT_FALSE(parsed->hideReal);
}

TEST(media_Picture, ReplaceCountsTheChangeAndChecksTheSize) {
    Texture t(2, 2);
    const std::uint64_t v = t.version;
    // Four bytes a pixel make 3 x 1 x 4 = 12 bytes, which fits. The 3 x 2 call below would need
    // 24, so it throws, and it must do so before touching the size or the version.
    t.replace(3, 1, std::vector<std::uint8_t>(12, 7));
    EXPECT_EQ(t.width(), 3);
    EXPECT_EQ(t.height(), 1);
    EXPECT_EQ(t.version, v + 1);
    EXPECT_THROW(t.replace(3, 2, std::vector<std::uint8_t>(12, 7)), std::invalid_argument);
    EXPECT_EQ(t.width(), 3);
    EXPECT_EQ(t.version, v + 1);
}

}  // namespace
}  // namespace sk::media
