// Sound clips from WAV files: the sample formats that are read and how they become 16-bit
// samples, the files that are refused and why, the shipped step sounds, and a source on a page
// that plays a loaded clip to its end.
//
// Suites are prefixed "media_" so that `ctest -R media` selects them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
#include "platform/media/audio_source.h"
#include "services_temp_dir.h"

namespace sk::media {
namespace {

namespace fs = std::filesystem;
using services::testing::TempDir;
using services::testing::writeText;
using ::testing::AllOf;
using ::testing::HasSubstr;

// Writes the lowest bytes of v, smallest first, as WAV files store numbers: le(0x1234, 2) gives 34
// 12. Bytes above the count are dropped.
std::string le(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i)));
    return s;
}
// The size field counts the body without the padding byte. "abc" is stored with size 3 but takes
// four bytes, so that the next chunk starts at an even offset.
std::string chunk(const std::string& id, const std::string& body) {
    return id + le(std::uint32_t(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string fmt(int format, int channels, int rate, int bits) {
    // Bytes in one frame, all channels together. For 16-bit stereo at 44100 Hz that is 4, which
    // makes the byte rate 176400. The division rounds down, so 12-bit mono gives 1.
    const int align = channels * bits / 8;
    return chunk("fmt ", le(std::uint32_t(format), 2) + le(std::uint32_t(channels), 2) +
                             le(std::uint32_t(rate), 4) + le(std::uint32_t(rate * align), 4) +
                             le(std::uint32_t(align), 2) + le(std::uint32_t(bits), 2));
}
std::string riff(const std::string& chunks) {
    // The size covers everything after itself, so the four letters of "WAVE" count along with the
    // chunks.
    return "RIFF" + le(std::uint32_t(4 + chunks.size()), 4) + "WAVE" + chunks;
}
std::string pcm16(std::initializer_list<int> samples) {
    std::string s;
    // The detour through 16 bits keeps the two's complement form: -1000 becomes 0xFC18 and is
    // stored as 18 FC.
    for (int v : samples) s += le(std::uint32_t(std::uint16_t(std::int16_t(v))), 2);
    return s;
}
std::string float32(std::initializer_list<float> samples) {
    std::string s;
    for (float f : samples) {
        std::uint32_t u;
        // Copies the bit pattern, where a cast would convert the value: 0.5 becomes 0x3F000000,
        // while a cast would give 0.
        std::memcpy(&u, &f, 4);
        s += le(u, 4);
    }
    return s;
}

TEST(media_audio, ReadsTheCommonSampleFormatsAsSixteenBit) {
    struct Case {
        const char* name;
        std::string file;
        int channels, rate;
        std::vector<std::int16_t> samples;
    };
    // WAVE_FORMAT_EXTENSIBLE: 22 more bytes, the sub-format's first two naming PCM.
    const std::string extensible =
        chunk("fmt ", le(0xFFFE, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) +
                          le(22, 2) + le(16, 2) + le(0, 4) + le(1, 2) + std::string(14, '\0'));
    // Expected values follow from the conversion. Unsigned 8-bit is centred on 128, so 0xFF gives
    // (255 - 128) * 256 = 32512 and 0 gives -32768. 24-bit loses its lowest byte, 0x123456 to
    // 0x1234. Floats are scaled by 32767, rounded and limited, so 0.5 gives 16384 and 2.0 stops at
    // 32767. The 8-bit bytes need an explicit length because one of them is zero.
    const std::vector<Case> cases = {
        {"PCM 16 mono",
         riff(fmt(1, 1, 22050, 16) + chunk("data", pcm16({0, 1000, -1000}))),
         1,
         22050,
         {0, 1000, -1000}},
        {"PCM 16 stereo",
         riff(fmt(1, 2, 44100, 16) + chunk("data", pcm16({1, -1, 2, -2}))),
         2,
         44100,
         {1, -1, 2, -2}},
        {"PCM 8 is unsigned",
         riff(fmt(1, 1, 8000, 8) + chunk("data", std::string("\x80\xff\x00", 3))),
         1,
         8000,
         {0, 32512, -32768}},
        {"PCM 24 keeps the top bits",
         riff(fmt(1, 1, 8000, 24) + chunk("data", le(0x123456, 3))),
         1,
         8000,
         {0x1234}},
        {"float 32",
         riff(fmt(3, 1, 8000, 32) + chunk("data", float32({0.5f, -1.0f, 2.0f}))),
         1,
         8000,
         {16384, -32767, 32767}},
        {"extensible PCM", riff(extensible + chunk("data", pcm16({7}))), 1, 8000, {7}},
        {"odd chunk padded before the data",
         riff(fmt(1, 1, 8000, 16) + chunk("LIST", "abc") + chunk("data", pcm16({5, 6}))),
         1,
         8000,
         {5, 6}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir / "s.wav", c.file);
        std::string error;
        auto clip = AudioClip::load(dir / "s.wav", error);
        // An ASSERT, because the lines below use the clip; its message carries the loader's own
        // reason.
        ASSERT_NE(clip, nullptr) << error;
        EXPECT_EQ(clip->name, "s");
        EXPECT_EQ(clip->channels, c.channels);
        EXPECT_EQ(clip->sampleRate, c.rate);
        EXPECT_EQ(clip->samples, c.samples);
        // samples holds all channels one after another, so the count is divided by the channels
        // first: four stereo samples are two frames, 2 / 44100 s.
        EXPECT_DOUBLE_EQ(clip->length(), double(c.samples.size()) / c.channels / c.rate);
    }
}

TEST(media_audio, RefusesBrokenFilesNamingFileAndReason) {
    const std::string good = fmt(1, 1, 8000, 16);
    const std::string data = pcm16({1, 2, 3, 4});
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    // Each file is meant to fail for the one reason beside it. The cut file keeps the 12-byte
    // header, the format chunk, the 8-byte data header and 3 of the 8 promised bytes. Three
    // samples in three channels make a whole frame, so only the channel count is wrong there; the
    // same three in stereo leave half a frame.
    const std::vector<Case> cases = {
        {"empty", "", "not a WAV file"},
        {"garbage", "this is not a sound at all, just words", "not a WAV file"},
        {"RIFF but not WAVE", "RIFF" + le(4, 4) + "AVI ", "not a WAV file"},
        {"data cut short", riff(good + chunk("data", data)).substr(0, 12 + good.size() + 8 + 3), "cut short"},
        {"no format", riff(chunk("data", data)), "no format chunk"},
        {"no data", riff(good), "no data chunk"},
        {"ADPCM", riff(fmt(2, 1, 8000, 4) + chunk("data", data)), "unsupported sample format 2"},
        {"12 bit", riff(fmt(1, 1, 8000, 12) + chunk("data", data)), "12 bits"},
        {"three channels", riff(fmt(1, 3, 8000, 16) + chunk("data", pcm16({1, 2, 3}))), "3 channels"},
        {"half a frame", riff(fmt(1, 2, 8000, 16) + chunk("data", pcm16({1, 2, 3}))), "not whole frames"},
        {"no sample rate", riff(fmt(1, 1, 0, 16) + chunk("data", data)), "sample rate 0"},
        {"format chunk too small", riff(chunk("fmt ", "abcd") + chunk("data", data)),
         "format chunk too small"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir / "bad.wav", c.file);
        std::string error;
        EXPECT_EQ(AudioClip::load(dir / "bad.wav", error), nullptr);
        // The message must hold both the full path and the reason, so that a log line alone tells
        // which file to mend.
        EXPECT_THAT(error, AllOf(HasSubstr((dir / "bad.wav").string()), HasSubstr(c.reason)));
    }
    // This name was never written, so the loader has to report a file it cannot read, not one with
    // bad content.
    std::string error;
    EXPECT_EQ(AudioClip::load(dir / "none.wav", error), nullptr);
    EXPECT_THAT(error, HasSubstr("none.wav: cannot be read"));
}

// Zero crossings per second, twice the pitch of a plain tone.
double crossingsPerSecond(const AudioClip& c) {
    // Counts changes between negative and not negative, with zero on the positive side. A tone of
    // 440 Hz crosses twice per period, so half a second gives about 440 crossings and a result
    // near 880. The clip must be mono, since interleaved channels would be compared with each
    // other, and must not be empty, since its length is the divisor.
    int n = 0;
    for (size_t i = 1; i < c.samples.size(); ++i) n += (c.samples[i - 1] < 0) != (c.samples[i] < 0);
    return n / c.length();
}

TEST(media_audio, TheStepSoundsRiseInPitchAndTheClickIsShort) {
    const fs::path dir = fs::path(SK_SOURCE_DIR) / "assets" / "sounds";
    // Starts at 0, so the first step passes with any crossing at all; each later one is held
    // against the step before it. The doubled pitch does not matter, because only the ratio is
    // tested. A semitone is a factor of about 1.0595, a little above the 1.05 asked for.
    double last = 0;
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE("step" + std::to_string(k));
        std::string error;
        auto clip = AudioClip::load(dir / ("step" + std::to_string(k) + ".wav"), error);
        ASSERT_NE(clip, nullptr) << error;
        EXPECT_EQ(clip->sampleRate, 22050);
        EXPECT_EQ(clip->channels, 1);
        EXPECT_GE(clip->length(), 0.3);
        EXPECT_LE(clip->length(), 0.8);
        const double pitch = crossingsPerSecond(*clip);
        EXPECT_GT(pitch, last * 1.05);  // at least a semitone above the step before
        last = pitch;
    }
    std::string error;
    auto click = AudioClip::load(dir / "click.wav", error);
    ASSERT_NE(click, nullptr) << error;
    EXPECT_LT(click->length(), 0.1);
}

TEST(media_audio, ASourcePlaysItsLoadedClipToTheEnd) {
    TempDir dir;
    fs::create_directories(dir / "assets" / "sounds");
    fs::create_directories(dir / "assets" / "scenes");
    // 0.5 s at 8000 Hz.
    writeText(dir / "assets" / "sounds" / "half.wav",
              riff(fmt(1, 1, 8000, 16) + chunk("data", std::string(8000, '\0'))));
    writeText(dir / "assets" / "scenes" / "catalogue.json",
              R"({ "first": "Page", "scenes": { "Page": "Page.json" } })");
    writeText(dir / "assets" / "scenes" / "Page.json", R"({ "objects": [
      { "name": "Chime", "components": [ { "type": "AudioSource", "clip": "sounds/half.wav", "playOnAwake": true } ] },
      { "name": "Gone", "components": [ { "type": "AudioSource", "clip": "sounds/none.wav" } ] } ] })");
    host::Options o;
    o.headless = true;
    o.assetsDir = (dir / "assets").string();
    o.dataDir = (dir / "data").string();
    // Four frames of 0.125 s make exactly the clip's 0.5 s, and the value has no rounding error in
    // binary. After three frames, at 0.375 s, the source must still play; after the fourth it must
    // have stopped.
    o.dt = 0.125;
    o.echoLog = false;
    host::AppSession session(o, true);
    ASSERT_TRUE(session.openFirstScene());
    std::ostringstream out;
    host::Driver d(session, out);
    int n = 0;
    // The first line checks that a missing clip is logged with its page and file name while the
    // page still opens. The others follow the sound: playing from the start without a command,
    // still playing after three frames, silent after one more.
    for (const char* line :
         {"expect log \"*Page.json*sounds/none.wav*not loaded*\"", "expect playing /Chime true", "frames 3",
          "expect playing /Chime true", "frames 1", "expect playing /Chime false"})
        d.run(line, ++n);
    // Failed checks only add to the driver's count, so all six lines run and the collected output
    // explains any failure.
    EXPECT_EQ(d.failed(), 0) << out.str();
    EXPECT_EQ(session.runtime().scene()->find("/Chime")->get<AudioSource>()->clip->name, "half");
}

}  // namespace
}  // namespace sk::media
