/*
 * Opens each audio fixture through dAV_Stream with a RecordingAudioDriver, plays it to the end
 * with PlayToEnd and checks the format and PCM the driver received against the table given to
 * INSTANTIATE_TEST_SUITE_P. The parameterised tests differ only in how the driver is set up:
 * roomy, default, or full from the start. Two more tests play the program-stream fixtures with a
 * video driver and check the frame count, format and rate, and compare the first frame written
 * with a reference RGB decode.
 */
#include "dav/DavTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One row of the table; frames counts sample frames, written for the MPEG files as audio frames
// times 1152 samples, so tone.mp2 gives 28 * 1152 = 32256.
struct AudioFixture {
    const char* file;
    int32_t rate;
    bool stereo;
    size_t frames; // sample frames the file decodes to
    const char* demuxer;
    bool distinctChannels = false; // a stereo file whose two channels differ
};

// Names the case in test listings and failure messages.
void PrintTo(const AudioFixture& c, std::ostream* out)
{
    *out << c.file;
}

class AudioFixtureTest : public testing::TestWithParam<AudioFixture> {};

TEST_P(AudioFixtureTest, DecodesEveryFrameInTheFileFormat)
{
    const AudioFixture& fixture = GetParam();
    RecordingAudioDriver audio;
    audio.fullAt = 16384;
    dAV_Stream stream(nullptr, &audio);
    LogCapture capture;
    ASSERT_TRUE(stream.Open(MediaPath(fixture.file).c_str()));
    // The log names the demuxer chosen, so a file picked up by the wrong demuxer fails here even
    // if its audio decodes.
    EXPECT_TRUE(capture.Contains(std::string("SelectAudioDemuxer(): Using '") + fixture.demuxer + "'."));
    // The container tells the format before any PCM is played.
    EXPECT_EQ(stream.GetAudioFormat().rate, fixture.rate);
    EXPECT_EQ(stream.GetAudioFormat().stereo, fixture.stereo);

    ASSERT_TRUE(PlayToEnd(stream, &audio));
    ASSERT_EQ(audio.formats.size(), 1u);
    EXPECT_EQ(audio.formats[0].rate, fixture.rate);
    EXPECT_EQ(audio.formats[0].bits, 16);
    EXPECT_EQ(audio.formats[0].stereo, fixture.stereo);
    // Frames() is compared exactly, so a dropped or duplicated block of samples anywhere in the
    // file fails the case.
    EXPECT_EQ(audio.Frames(), fixture.frames);
    // The PCM must be a whole number of frames: no partial frame may reach the driver.
    EXPECT_EQ(audio.pcm.size() % size_t(audio.current.GetFrameBytes()), 0u);
}

// Every source reaches the driver as 16-bit stereo, four bytes a frame: a
// single channel is in both halves, or a mixer taking stereo would play it
// in half its time.
TEST_P(AudioFixtureTest, DeliversTwoChannelsWhateverTheSource)
{
    const AudioFixture& fixture = GetParam();
    RecordingAudioDriver audio;
    dAV_Stream stream(nullptr, &audio);
    ASSERT_TRUE(stream.Open(MediaPath(fixture.file).c_str()));
    ASSERT_TRUE(PlayToEnd(stream, &audio));
    // Four bytes a frame: tone.mp2 must give 32256 * 4 = 129024 bytes.
    ASSERT_EQ(audio.pcm.size(), fixture.frames * 4);
    std::vector<int16_t> samples(audio.pcm.size() / 2);
    std::memcpy(samples.data(), audio.pcm.data(), audio.pcm.size());
    size_t differ = 0;
    // Compares the left and right sample of each frame; differ counts the frames whose halves are
    // not equal.
    for (size_t i = 0; i < samples.size(); i += 2)
        differ += samples[i] != samples[i + 1] ? 1 : 0;
    if (!fixture.stereo) {
        EXPECT_EQ(differ, 0u) << "the one channel in both";
    }
    if (fixture.distinctChannels) {
        // samples holds two entries a frame, so more than a quarter of its size means more than
        // half the frames differ.
        EXPECT_GT(differ, samples.size() / 4) << "two channels of their own";
    }
}

TEST_P(AudioFixtureTest, FormatIsKnownBeforeAnythingIsDecoded)
{
    const AudioFixture& fixture = GetParam();
    RecordingAudioDriver audio;
    audio.fullAt = 1;
    audio.held = 1; // full from the start: the prefill decodes nothing
    dAV_Stream stream(nullptr, &audio);
    ASSERT_TRUE(stream.Open(MediaPath(fixture.file).c_str()));
    // Nothing was decoded, so the format checked below can only have come from the container.
    EXPECT_TRUE(audio.pcm.empty());
    EXPECT_EQ(stream.GetAudioFormat().rate, fixture.rate);
    EXPECT_EQ(stream.GetAudioFormat().bits, 16);
    EXPECT_EQ(stream.GetAudioFormat().stereo, fixture.stereo);
}

INSTANTIATE_TEST_SUITE_P(Files, AudioFixtureTest,
    testing::Values(AudioFixture{"tone.mp2", 32000, false, 28 * 1152, "MPEG-Audio elementary stream demuxer"},
        AudioFixture{"tone.mp3", 44100, false, 40 * 1152, "MPEG-Audio elementary stream demuxer"},
        AudioFixture{"tone_stereo.mp3", 44100, true, 40 * 1152, "MPEG-Audio elementary stream demuxer", true},
        AudioFixture{"tone.ogg", 22050, true, 22050, "OGG Vorbis stream demuxer"},
        AudioFixture{"tone_mono.ogg", 22050, false, 22050, "OGG Vorbis stream demuxer"},
        AudioFixture{"av_mpeg1.mpg", 32000, false, 28 * 1152, "MPEG-PS demuxer"},
        AudioFixture{"av_mpeg2.vob", 48000, false, 42 * 1152, "MPEG-PS demuxer"}),
    [](const testing::TestParamInfo<AudioFixture>& info) {
        // Test names must be identifiers, so "tone.mp2" becomes "tone_mp2".
        std::string name = info.param.file;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(StreamFixture, ProgramStreamDecodesEveryVideoFrame)
{
    for (const char* file : {"av_mpeg1.mpg", "av_mpeg2.vob"}) {
        SCOPED_TRACE(file);
        RecordingVideoDriver video;
        RecordingAudioDriver audio;
        dAV_Stream stream(&video, &audio);
        ASSERT_TRUE(stream.Open(MediaPath(file).c_str()));
        ASSERT_TRUE(PlayToEnd(stream, &audio));
        // Every one of the 25 pictures is both written and presented by the end of playback.
        EXPECT_EQ(video.framesWritten, 25);
        EXPECT_EQ(video.framesPresented, 25);
        ASSERT_FALSE(video.formats.empty());
        EXPECT_EQ(video.formats[0].kind, 2);
        EXPECT_EQ(video.formats[0].width, 64);
        EXPECT_EQ(video.formats[0].height, 40);
        EXPECT_EQ(video.formats[0].chromaWidth, 32);
        EXPECT_EQ(video.formats[0].chromaHeight, 20);
        EXPECT_EQ(stream.GetFramePeriod(), 400);
        EXPECT_EQ(video.frameRate, 250000);
    }
}

TEST(StreamFixture, FirstVideoFrameMatchesAReferenceDecode)
{
    const std::vector<uint8_t> reference = ReadFileBytes(MediaPath("av_mpeg1_frame0.rgb"));
    ASSERT_EQ(reference.size(), 64u * 48u * 3u);
    RecordingVideoDriver video;
    dAV_Stream stream(&video, nullptr);
    ASSERT_TRUE(stream.Open(MediaPath("av_mpeg1.mpg").c_str()));
    // Four bytes a pixel over 40 rows, while the reference holds 48; only the first 40 rows are
    // compared below.
    ASSERT_EQ(video.firstFrame.size(), 64u * 40u * 4u);
    int worst = 0;
    long total = 0;
    for (size_t pixel = 0; pixel < 64u * 40u; ++pixel) {
        // Ours is B, G, R, 0; the reference R, G, B.
        for (int channel = 0; channel < 3; ++channel) {
            // Channel 0 (R) is read from byte 2 of our pixel, channel 2 (B) from byte 0.
            const int difference = std::abs(int(video.firstFrame[pixel * 4 + size_t(2 - channel)]) - int(reference[pixel * 3 + size_t(channel)]));
            worst = std::max(worst, difference);
            total += difference;
        }
        EXPECT_EQ(video.firstFrame[pixel * 4 + 3], 0);
    }
    // Both decoders read the same pictures; only the colour conversion's rounding differs.
    EXPECT_LE(worst, 8);
    // The mean absolute difference over all 64 * 40 * 3 channel values must stay at or below 2.
    EXPECT_LE(double(total) / (64.0 * 40.0 * 3.0), 2.0);
}

} // namespace
