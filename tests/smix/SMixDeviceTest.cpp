// The "soft" mixer on SDL's audio device (the dummy driver in tests): the
// eight buffers cycle between the main thread and the audio thread and no
// mixed frame is lost or mixed twice.
#include "smix/zSMixMixer.h"

#include "core/sound/zSound.h"
#include "core/zad/Tavrin.h"
#include "framework/system/zClock.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

class SMixDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mixer.OpenAudio())
            GTEST_SKIP() << "no audio device (SDL_AUDIODRIVER=dummy expected)";
        ASSERT_NE(nullptr, sound.sample.AllocAs(30 * 48000, zSampleFormat{2, 48000, 16}));
        std::memset(sound.sample.data, 0x11, sound.sample.GetByteSize());
        ASSERT_TRUE(mixer.SetupSound(&sound));
    }

    LogCapture log;
    Tavrin core;
    zSMixMixer mixer{&core, true};
    zSound sound{&core, "long"};
};

TEST_F(SMixDevice, BuffersCycleAndNothingIsLost)
{
    EXPECT_EQ(8, mixer.GetFreeBufferCount());
    ASSERT_TRUE(mixer.StartChannel(9, &sound));
    mixer.Update();
    EXPECT_EQ(8u, mixer.GetBuffersQueued()) << "without a step every free buffer is filled and queued";
    EXPECT_EQ(0, mixer.GetFreeBufferCount());
    // Up to four seconds of frames: the device hands buffers back while the main
    // thread keeps filling them.
    for (int frame = 0; frame < 400 && mixer.GetBuffersQueued() < 20; ++frame) {
        SleepMilliseconds(10);
        mixer.Update();
    }
    EXPECT_GT(mixer.GetBuffersQueued(), 12u) << "buffers came back and were queued again";
    // Every frame mixed went into a queued buffer: the channel advanced by
    // exactly what the device was given.
    EXPECT_EQ(int64_t(mixer.GetBuffersQueued()) * 4096 * 256, mixer.GetChannelPosition(9));
    mixer.CloseAudio();
    EXPECT_EQ(mixer.GetBuffersQueued(), mixer.GetBuffersReclaimed()) << "every queued buffer came back once";
    EXPECT_EQ(8, mixer.GetFreeBufferCount());
    EXPECT_FALSE(log.Contains("Could not reclaim"));
}

TEST_F(SMixDevice, FixedStepMixesOneChunkPerUpdate)
{
    ASSERT_TRUE(mixer.StartChannel(0, &sound));
    mixer.SetFixedStep(166);
    for (int i = 0; i < 5; ++i)
        mixer.Update();
    EXPECT_EQ(5 * 796 * 256, mixer.GetChannelPosition(0));
    EXPECT_EQ(0u, mixer.GetBuffersQueued());
    // A step larger than a buffer counts as one buffer.
    mixer.SetFixedStep(100000);
    mixer.Update();
    EXPECT_EQ(1u, mixer.GetBuffersQueued());
    EXPECT_EQ(4096 * 256, mixer.GetChannelPosition(0)) << "the part that did not fit the buffer is dropped";
    mixer.CloseAudio();
}

TEST_F(SMixDevice, ForeignOrRepeatedBuffersAreNotPushed)
{
    int16_t stray[16];
    mixer.ReclaimBuffer(stray);
    EXPECT_TRUE(log.Contains("Could not reclaim specified buffer."));
    EXPECT_EQ(8, mixer.GetFreeBufferCount());
    mixer.ReclaimBuffer(nullptr);
    EXPECT_EQ(8, mixer.GetFreeBufferCount()) << "null is none of its buffers";
    mixer.CloseAudio();
}

// The audio thread hands buffers back while the main thread mixes: with
// frames longer than a buffer (a heavy frame on a slow machine) most of the
// eight come back during each frame, and every one of them must be filled and
// queued again. SDL's "disk" driver writes what the device plays to a file at
// the device's pace, so a lost buffer shows there as silence that never ends.
TEST(SMixDeviceHandBack, LongFramesOfManyVoicesPlayWithoutGaps)
{
    TempDir dir;
    const std::string played = dir.Path("played.raw");
    // The driver is chosen when the audio opens; the dummy one is put back after.
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    const std::string kept = previous != nullptr ? previous : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    LogCapture log;
    Tavrin core;
    auto mixer = std::make_unique<zSMixMixer>(&core, true);
    const bool opened = mixer->OpenAudio();
    if (previous != nullptr)
        setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    if (!opened)
        GTEST_SKIP() << "SDL's disk audio driver is not available";

    // Looping voices, each a constant level: every mixed frame is loud, so
    // any silence after the first queued buffer is a gap. Many of them, so
    // that each buffer takes its time to mix; fewer where sanitizers make
    // mixing itself slower than the device plays.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int32_t voices = 8;
#else
    const int32_t voices = 63;
#endif
    std::vector<std::unique_ptr<zSound>> sounds;
    for (int32_t channel = 0; channel < voices; ++channel) {
        sounds.push_back(std::make_unique<zSound>(&core, "voice"));
        zSound& sound = *sounds.back();
        ASSERT_NE(nullptr, sound.sample.AllocAs(4800, zSampleFormat{1, 48000, 16}));
        auto* samples = reinterpret_cast<int16_t*>(sound.sample.data);
        for (uint32_t i = 0; i < 4800; ++i)
            samples[i] = int16_t(100 + channel);
        ASSERT_TRUE(mixer->SetupSound(&sound));
        mixer->SetChannelLoop(channel, 1);
        mixer->SetChannelPitch(channel, 1.37f);
        ASSERT_TRUE(mixer->StartChannel(channel, &sound));
    }
    // Frames of 300 ms: three or four buffers come back during each, and
    // the five still queued keep the device playing.
    uint32_t slowestUpdate = 0;
    for (int frame = 0; frame < 16; ++frame) {
        const uint32_t start = GetClockTicks();
        mixer->Update();
        // The first fills all eight, queueing each as it goes.
        if (frame > 0)
            slowestUpdate = std::max(slowestUpdate, GetClockTicks() - start);
        SleepMilliseconds(300);
    }
    const uint64_t queued = mixer->GetBuffersQueued();
    mixer->CloseAudio();
    EXPECT_FALSE(log.Contains("Could not reclaim"));
    EXPECT_EQ(queued, mixer->GetBuffersReclaimed()) << "every queued buffer came back once";
    EXPECT_EQ(8, mixer->GetFreeBufferCount()) << "no buffer lost";
    // The sounds go before the mixer that holds their marks.
    sounds.clear();
    mixer.reset();

    // The queue holds 683 ms: it runs dry only when an update takes longer
    // than what the sleep leaves. A build or machine that slow (a sanitizer's,
    // a loaded one) cannot tell a gap from its own pace: there only the
    // buffers are counted.
    if (slowestUpdate > 2500)
        GTEST_SKIP() << "an update took " << slowestUpdate / 10 << " ms: too slow to hear gaps";
    std::ifstream in(played, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frames = bytes.size() / 4;
    ASSERT_GT(frames, size_t(48000)) << "the device played for at least a second";
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
    size_t first = 0;
    while (first < frames && samples[2 * first] == 0)
        ++first;
    size_t silent = 0;
    for (size_t i = first; i < frames; ++i)
        silent += samples[2 * i] == 0 && samples[2 * i + 1] == 0 ? 1 : 0;
    EXPECT_EQ(0u, silent) << "silent frames after the first queued buffer, of " << frames - first;
}

} // namespace
