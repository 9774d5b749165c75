// The video decoder and player: the picture after forward and backward seeks carries the frame
// number asked for (read from the pixel code every made video has), the player's picture follows
// its frame and clock, sound is read whole, and unusable files are refused with their reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
#include "platform/media/video_decoder.h"
#include "platform/media/video_player.h"
#include "services_temp_dir.h"
#include "tools/frame_code.h"

namespace sk::media {
namespace {

namespace fs = std::filesystem;
using services::testing::TempDir;
using services::testing::writeText;

const fs::path kAssets = fs::path(SK_SOURCE_DIR) / "assets";
const fs::path kFixtures = fs::path(SK_SOURCE_DIR) / "tests/fixtures/video/videos";

TEST(media_video, SeeksForwardAndBackwardShowExactlyTheFrameAsked) {
    Log log;
    std::string error;
    auto video = openVideo(kAssets / "videos/kit_sensor.webm", log, error);
    ASSERT_NE(video, nullptr) << error;
    const VideoInfo& info = video->info();
    // The picture is 320 x 240; the frame code has rows of its own above it.
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.codeRows, tools::frameCodeRows(320));
    EXPECT_EQ(info.height, 240 + info.codeRows);
    EXPECT_DOUBLE_EQ(info.frameRate, 30.0);
    EXPECT_EQ(info.frameCount, 300);
    EXPECT_FALSE(info.frameCountEstimated);
    std::vector<std::uint8_t> rgba(size_t(info.width) * size_t(info.height) * 4);
    std::int64_t number = -1;
    auto seeks = [&](const std::string& pass) {
        // Keyframes every 30 frames: on one, just before and after one, far ahead, back, the
        // ends, and the same frame twice.
        for (std::int64_t n : {0, 150, 37, 299, 298, 30, 29, 31, 151, 5, 5, 6, 120, 119}) {
            ASSERT_TRUE(video->seek(n, error)) << pass << n << ": " << error;
            ASSERT_EQ(video->next(rgba.data(), number, error), VideoDecoder::Result::Frame) << pass << n << ": " << error;
            EXPECT_EQ(number, n) << pass;
            EXPECT_EQ(tools::readFrameCode(rgba.data(), info.width), n) << pass << "seek to " << n;
        }
        // Decoding on from a seek gives the frames after it, then the end.
        ASSERT_TRUE(video->seek(27, error)) << error;
        for (int n = 27; n < 33; ++n) {
            ASSERT_EQ(video->next(rgba.data(), number, error), VideoDecoder::Result::Frame) << pass << error;
            EXPECT_EQ(tools::readFrameCode(rgba.data(), info.width), n) << pass << "decoding on to " << n;
        }
        ASSERT_TRUE(video->seek(297, error)) << error;
        for (int n : {297, 298, 299}) {
            ASSERT_EQ(video->next(rgba.data(), number, error), VideoDecoder::Result::Frame) << pass;
            EXPECT_EQ(tools::readFrameCode(rgba.data(), info.width), n) << pass << "decoding on to " << n;
        }
        EXPECT_EQ(video->next(rgba.data(), number, error), VideoDecoder::Result::End) << pass;
        EXPECT_FALSE(video->seek(300, error));
        EXPECT_NE(error.find("frame 300 is not in the video"), std::string::npos) << error;
    };
    seeks("decoding: ");
    // Kept pictures, and the decoder taking over where none is kept, give the same frames: with
    // room for a few of them (about 30 of 300) and for all.
    video->keepDecodedFrames(size_t(4) << 20);
    seeks("a few kept, first: ");
    seeks("a few kept, again: ");
    video->keepDecodedFrames(size_t(64) << 20);
    seeks("all kept, first: ");
    seeks("all kept, again: ");
}

TEST(media_video, SoundIsReadWholeAndCut) {
    Log log;
    std::string error;
    auto video = openVideo(kAssets / "videos/gearbox.webm", log, error);
    ASSERT_NE(video, nullptr) << error;
    ASSERT_TRUE(video->info().hasAudio);
    EXPECT_EQ(video->info().audioRate, 48000);
    EXPECT_EQ(video->info().audioChannels, 1);
    std::vector<std::int16_t> samples;
    ASSERT_TRUE(video->readAudio(samples, 3600, error)) << error;
    // 8 s of sound, give or take the encoder's last packet.
    EXPECT_NEAR(double(samples.size()) / 48000, 8.0, 0.03);
    ASSERT_TRUE(video->readAudio(samples, 1.5, error)) << error;
    EXPECT_EQ(samples.size(), size_t(1.5 * 48000));
    auto silent = openVideo(kFixtures / "tiny.webm", log, error);
    ASSERT_NE(silent, nullptr) << error;
    EXPECT_FALSE(silent->info().hasAudio);
    EXPECT_TRUE(silent->readAudio(samples, 10, error));
    EXPECT_TRUE(samples.empty());
}

// 12 minutes of 384 kHz stereo silence in an 800 KB file: kept at 48 kHz and cut at the sample
// budget, instead of 2.2 GB of samples at the file's own rate.
TEST(media_video, SoundIsBoundedInRateAndLength) {
    Log log;
    std::string error;
    auto video = openVideo(fs::path(SK_BUILD_DIR) / "hostile-videos/long_sound.mkv", log, error);
    ASSERT_NE(video, nullptr) << error;
    ASSERT_TRUE(video->info().hasAudio);
    EXPECT_EQ(video->info().audioRate, 48000);
    EXPECT_EQ(video->info().audioChannels, 2);
    std::vector<std::int16_t> samples;
    ASSERT_TRUE(video->readAudio(samples, 20 * 60, error)) << error;
    EXPECT_EQ(samples.size(), size_t(kMaxAudioSamples));
    EXPECT_LE(samples.capacity(), size_t(kMaxAudioSamples) + 8192);
    ASSERT_TRUE(video->readAudio(samples, 2, error)) << error;
    EXPECT_EQ(samples.size(), size_t(2 * 48000 * 2));
}

// Refused at opening or at the index, always with the file's name and the reason.
TEST(media_video, UnusableFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* file;
        const char* reason;
    };
    for (const Case& c : std::vector<Case>{
             {"missing.webm", "cannot be opened as a video"},
             {"not_a_video.webm", "cannot be opened as a video (Invalid data"},
             {"zero_frames.webm", "ends after its header: it holds no frames"},
             {"unsupported_codec.webm", "unsupported codec"},
             {"truncated.webm", "holds 10 of the 24 frames its header names"},
             {"corrupt.webm", "holds 7 of the 24 frames its header names"},
         }) {
        Log log;
        std::string error;
        const fs::path file = kFixtures / c.file;
        auto video = openVideo(file, log, error);
        if (video != nullptr) {
            EXPECT_FALSE(video->index(error)) << c.file;
        }
        EXPECT_NE(error.find(file.string() + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
    }
    // Refused before a frame is decoded; a FIFO is not opened, which would wait for a writer.
    services::testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.webm").c_str(), 0600), 0);
    for (const auto& [file, reason] : {std::pair{fs::path(SK_BUILD_DIR) / "hostile-videos/huge.mkv",
                                                 "picture of 8192 x 8192 pixels is too large (accepted: at most 4096"},
                                       std::pair{dir / "pipe.webm", "not a regular file"}}) {
        Log log;
        std::string error;
        EXPECT_EQ(openVideo(file, log, error), nullptr) << file;
        EXPECT_NE(error.find(file.string() + ": " + reason), std::string::npos) << error;
    }
}

TEST(media_video, ModuleIsLookedForBesideTheExecutableOrWhereTheEnvironmentSays) {
    const auto found = videoModuleCandidates();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().filename(), "libsk_video.so");
    setenv("SENSORKIT_VIDEO_MODULE", "/elsewhere/libsk_video.so", 1);
    const auto chosen = videoModuleCandidates();
    unsetenv("SENSORKIT_VIDEO_MODULE");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front(), fs::path("/elsewhere/libsk_video.so"));
}

// A user's own file by its absolute path, on a renderer's material: the picture is the frame the
// player shows, after jumps both ways and while it plays.
TEST(media_video, PlayerPictureIsTheFrameItShows) {
    TempDir dir;
    fs::create_directories(dir / "assets" / "scenes");
    writeText(dir / "assets" / "scenes" / "catalogue.json", R"({ "first": "Page", "scenes": { "Page": "Page.json" } })");
    const std::string clip = (kAssets / "videos/kit_sensor.webm").string();
    writeText(dir / "assets" / "scenes" / "Page.json", R"({ "objects": [
      { "name": "Screen", "components": [
        { "type": "MeshRenderer", "mesh": "plane" },
        { "type": "VideoPlayer", "source": ")" + clip + R"(", "renderer": "/Screen" } ] } ] })");
    host::Options o;
    o.headless = true;
    o.assetsDir = (dir / "assets").string();
    o.dataDir = (dir / "data").string();
    o.echoLog = false;
    host::AppSession session(o, true);
    ASSERT_TRUE(session.openFirstScene());
    std::ostringstream out;
    host::Driver d(session, out);
    auto* player = session.runtime().scene()->find("/Screen")->get<VideoPlayer>();
    auto* renderer = session.runtime().scene()->find("/Screen")->get<MeshRenderer>();
    ASSERT_NE(player, nullptr);
    player->prepare();
    EXPECT_EQ(player->frameCount(), 300u);  // known as the request returns
    d.run("frames 1", 1);
    ASSERT_TRUE(player->isPrepared());
    ASSERT_EQ(renderer->material().mainTexture, player->texture());
    // The code is read from the whole decoded frame; the picture shown leaves its rows out.
    auto shown = [&] { return tools::readFrameCode(player->decodedFrame().data(), player->texture()->width()); };
    EXPECT_EQ(player->texture()->height(), 240);
    EXPECT_EQ(player->decodedFrame().size(), size_t(320) * size_t(240 + tools::frameCodeRows(320)) * 4);
    EXPECT_EQ(shown(), 0);
    // The shown picture's top rows are the kit drawing, not the code's black band with white cells.
    const auto& top = player->texture()->pixels();
    int dark = 0;
    for (int x = 0; x < 320; ++x) dark += top[size_t(x) * 4] < 40 && top[size_t(x) * 4 + 1] < 40 ? 1 : 0;
    EXPECT_LT(dark, 160) << "the shown picture starts with the frame code's band";
    std::uint64_t version = player->texture()->version;
    for (std::int64_t n : {200, 12, 13, 299, 0, 150}) {
        player->setFrame(n);
        d.run("frames 1", 2);
        EXPECT_EQ(player->frame(), n);
        EXPECT_EQ(shown(), n);
        EXPECT_GT(player->texture()->version, version);
        version = player->texture()->version;
    }
    player->setFrame(-4);
    d.run("frames 1", 3);
    EXPECT_EQ(shown(), 0);
    player->setFrame(1000);
    d.run("frames 1", 4);
    EXPECT_EQ(shown(), 299);
    player->setFrame(100);
    player->play();
    d.run("frames 61", 5);  // the clock runs from the frame after the start: 60 frames, one second
    EXPECT_EQ(player->frame(), 130);
    EXPECT_EQ(shown(), 130);
    EXPECT_EQ(d.failed(), 0) << out.str();
}

}  // namespace
}  // namespace sk::media
