// The window's software mixer (platform/host/desktop/audio.h): what it adds into SDL's stereo
// buffer for clips of other rates and channel counts, loud ones together, and clips that end or loop.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/host/desktop/audio.h"

namespace sk::host::desktop {
namespace {

Voice voice(std::vector<std::int16_t> samples, int rate, int channels) {
    Voice v;
    v.samples = std::make_shared<const std::vector<std::int16_t>>(std::move(samples));
    v.rate = rate;
    v.channels = channels;
    return v;
}

TEST(AudioMix, MonoGoesToBothSidesAndIsStretchedToTheDeviceRate) {
    std::vector<Voice> voices{voice({16384, -16384}, 24000, 1)};
    voices[0].volume = 0.5f;
    std::vector<float> out(8 * 2, 9.0f);
    mixVoices(voices, out.data(), 8, 48000);
    // Each clip frame lasts two device frames; after the clip's two frames comes silence.
    const std::vector<float> want{0.25f, 0.25f, 0.25f, 0.25f, -0.25f, -0.25f, -0.25f, -0.25f,
                                  0,     0,     0,     0,     0,      0,      0,      0};
    EXPECT_EQ(out, want);
    EXPECT_TRUE(voices[0].done);
}

TEST(AudioMix, StereoKeepsItsSidesAndVoicesAddUpToTheLimit) {
    std::vector<Voice> voices{voice({8192, -8192, 8192, -8192}, 48000, 2), voice({32767, 32767}, 48000, 1)};
    std::vector<float> out(2 * 2);
    mixVoices(voices, out.data(), 2, 48000);
    EXPECT_FLOAT_EQ(out[0], 1.0f);                             // 0.25 + 1 clipped
    EXPECT_NEAR(out[1], -0.25f + 32767.0f / 32768.0f, 1e-6f);  // right side of the stereo clip
    EXPECT_FLOAT_EQ(out[2], 1.0f);
}

TEST(AudioMix, ALoopingClipStartsOverAndAFinishedOneStaysQuiet) {
    std::vector<Voice> voices{voice({1000, 2000, 3000}, 48000, 1), voice({4000}, 48000, 1)};
    voices[0].loop = true;
    std::vector<float> out(7 * 2);
    mixVoices(voices, out.data(), 7, 48000);
    const float k = 1.0f / 32768.0f;
    EXPECT_FLOAT_EQ(out[0], 5000 * k);
    EXPECT_FLOAT_EQ(out[2 * 3], 1000 * k);  // the fourth frame is the loop's first again
    EXPECT_FLOAT_EQ(out[2 * 6], 1000 * k);
    EXPECT_FALSE(voices[0].done);
    EXPECT_TRUE(voices[1].done);
    mixVoices(voices, out.data(), 1, 48000);
    EXPECT_FLOAT_EQ(out[0], 2000 * k);  // the loop goes on where it was; the finished clip adds nothing
}

}  // namespace
}  // namespace sk::host::desktop
