// The OpenAL mixer over OpenAL Soft's null output (ALSOFT_DRIVERS=null): the
// output is discarded but sources play in real time, so source states,
// queued stream buffers and their refills are those of a real device.
#include "al/zALMixer.h"

#include "core/sound/zMixerStreamInterface.h"
#include "core/sound/zSound.h"
#include "core/zad/Tavrin.h"
#include "framework/math/zVector.h"
#include "framework/system/zClock.h"
#include "support/LogCapture.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Set by a test to make the next nothrow allocation on this thread fail. It is thread_local so
// allocations made by other threads, such as the audio library's own, are not affected.
thread_local bool failNextNothrowNew = false;

} // namespace

// Replaces the global nothrow operator new for the whole test binary. When the flag is set, this
// call returns null once. Otherwise it forwards to the throwing operator new and turns any
// exception into null, as the nothrow form must.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (failNextNothrowNew) {
        // Cleared before returning, so only one allocation fails and the code under test can go on
        // allocating afterwards.
        failNextNothrowNew = false;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Each test gets a fresh log capture, core and mixer. Members are built in declaration order, so
// the core exists before the mixer that takes its address, and the mixer is destroyed first.
class ALMixer : public ::testing::Test {
protected:
    // Every fixture test starts with an open device. OpensTheDefaultDeviceOnce reads the log this
    // call leaves.
    void SetUp() override { ASSERT_TRUE(mixer.OpenAudio()); }

    // Gives the sound a sample of the given shape and sets every byte to 0x10, so the buffer holds
    // known, non-zero content. For example, 1000 frames of 8-bit mono come to 1000 bytes, which
    // SoundSetup reads back as AL_SIZE.
    void Fill(zSound& sound, int32_t frames, int32_t channels, int32_t bits, int32_t rate = 48000)
    {
        ASSERT_NE(nullptr, sound.sample.AllocAs(frames, zSampleFormat{channels, rate, bits}));
        std::memset(sound.sample.data, 0x10, sound.sample.GetByteSize());
    }

    // Queries the channel's OpenAL source directly, bypassing the mixer's own bookkeeping. The -1
    // is returned if OpenAL does not write the value.
    ALint SourceInt(int32_t channel, ALenum what)
    {
        ALint value = -1;
        alGetSourcei(mixer.GetSource(channel), what, &value);
        return value;
    }

    // Runs frames of the base update until the condition holds or a time out.
    template <class Condition> bool UpdateUntil(Condition condition, int milliseconds = 3000)
    {
        // Polls every 5 ms, so the default 3000 ms allows up to 600 Update calls. The time spent
        // in Update is not counted, so the real wait can be longer. The final check after the loop
        // gives the condition one more chance.
        for (int waited = 0; waited < milliseconds; waited += 5) {
            mixer.Update();
            if (condition())
                return true;
            SleepMilliseconds(5);
        }
        return condition();
    }

    LogCapture log;
    Tavrin core;
    zALMixer mixer{&core, true};
};

// The fallback message must appear exactly once. Channels 0 and 63 bound the 64 channels the log
// reports, and both must have a source. A second OpenAudio on an open mixer must log nothing.
TEST_F(ALMixer, OpensTheDefaultDeviceOnce)
{
    EXPECT_TRUE(log.Contains("Starting OpenAL1.1 mixer..."));
    int fallbacks = 0;
    for (const std::string& line : log.lines)
        fallbacks += line.find("Failed to open default device, performances might suffer.") != std::string::npos;
    EXPECT_EQ(1, fallbacks) << "no \"Generic Software\" device: the fallback is logged once";
    EXPECT_TRUE(log.Contains("Device: "));
    EXPECT_TRUE(log.Contains("64 mixer channel."));
    EXPECT_TRUE(log.Contains("Done."));
    EXPECT_FALSE(mixer.HasEAX());
    EXPECT_FALSE(log.Contains("EAX2.0"));
    for (int32_t channel : {0, 63})
        EXPECT_NE(0u, mixer.GetSource(channel));

    const size_t lines = log.lines.size();
    EXPECT_TRUE(mixer.OpenAudio());
    EXPECT_EQ(lines, log.lines.size()) << "open already: nothing logged";
}

TEST_F(ALMixer, MasterGainGoesThroughTheListener)
{
    // Each row lists the gain set, the listener gain OpenAL then holds, and what the mixer reads
    // back. 1.0 gives 0.8 and reads 1.0, and 0.5 gives 0.4 and reads 0.5: the listener gain is the
    // set gain times 0.8, and reading divides by 0.8. Both 0 and -3 end at a floor of 0.01, which
    // reads back as 0.01 / 0.8 = 0.0125.
    const struct {
        float set;
        float listener;
        float read;
    } cases[] = {{1.0f, 0.8f, 1.0f}, {0.0f, 0.01f, 0.0125f}, {0.5f, 0.4f, 0.5f}, {-3.0f, 0.01f, 0.0125f}};
    for (const auto& c : cases) {
        mixer.SetMasterGain(c.set);
        ALfloat listener = 0.0f;
        alGetListenerf(AL_GAIN, &listener);
        EXPECT_FLOAT_EQ(c.listener, listener) << c.set;
        EXPECT_FLOAT_EQ(c.read, mixer.GetMasterGain()) << c.set;
    }
    mixer.SetMasterGain(0.6f);
    mixer.Mute();
    // Muting reads back the floor value, 0.0125, and Unmute restores the gain set before it, 0.6.
    EXPECT_FLOAT_EQ(0.0125f, mixer.GetMasterGain());
    mixer.Unmute();
    EXPECT_FLOAT_EQ(0.6f, mixer.GetMasterGain());
}

TEST_F(ALMixer, ListenerTakesPositionVelocityAndOrientationRows)
{
    const zVector position(1.0f, 2.0f, 3.0f);
    const zVector velocity(-4.0f, 0.5f, 0.0f);
    zMatrix3 orientation;
    // OpenAL's orientation is the "at" vector followed by "up". Here "at" comes from row 2, (0,
    // -1, 0), and "up" from row 1, (0, 0, 1), which the expected six floats check.
    orientation.SetRows(zVector(1, 0, 0), zVector(0, 0, 1), zVector(0, -1, 0));
    mixer.SetListenerMatrix(&position, &velocity, &orientation);
    mixer.SetListenerMatrix(nullptr, nullptr, nullptr); // changes nothing
    ALfloat p[3] = {}, v[3] = {}, o[6] = {};
    alGetListenerfv(AL_POSITION, p);
    alGetListenerfv(AL_VELOCITY, v);
    alGetListenerfv(AL_ORIENTATION, o);
    EXPECT_EQ((std::vector<float>{1, 2, 3}), std::vector<float>(p, p + 3));
    EXPECT_EQ((std::vector<float>{-4, 0.5f, 0}), std::vector<float>(v, v + 3));
    EXPECT_EQ((std::vector<float>{0, -1, 0, 0, 0, 1}), std::vector<float>(o, o + 6)) << "at is row 2, up is row 1";
}

TEST_F(ALMixer, SourceStatesFollowTheChannel)
{
    zSound sound(&core, "tone");
    Fill(sound, 48000, 1, 16);
    ASSERT_TRUE(mixer.SetupSound(&sound));
    EXPECT_EQ(zMixer::ChannelIdle, mixer.GetChannelState(4));
    ASSERT_TRUE(mixer.StartChannel(4, &sound));
    EXPECT_EQ(&sound, mixer.GetChannelSound(4));
    EXPECT_EQ(zMixer::ChannelPlaying, mixer.GetChannelState(4));
    mixer.PauseChannel(4);
    // The paused state is compared as the raw value 3.
    EXPECT_EQ(3, mixer.GetChannelState(4));
    mixer.ResumeChannel(4);
    EXPECT_EQ(zMixer::ChannelPlaying, mixer.GetChannelState(4));
    mixer.StopChannel(4);
    EXPECT_EQ(zMixer::ChannelIdle, mixer.GetChannelState(4));

    // A short sound plays to its end and its channel is free again.
    zSound blip(&core, "blip");
    // 480 stereo frames at 48000 Hz last 10 ms, so the sound ends within a few polls and frees its
    // channel.
    Fill(blip, 480, 2, 16);
    ASSERT_TRUE(mixer.SetupSound(&blip));
    const int32_t channel = mixer.StartSound(&blip);
    ASSERT_GE(channel, 0);
    EXPECT_TRUE(UpdateUntil([&] { return mixer.GetChannelState(channel) == zMixer::ChannelIdle; }));

    // The channel record is applied to the source at start.
    mixer.SetChannelGain(7, 0.25f);
    mixer.SetChannelPitch(7, 1.5f);
    mixer.SetChannelLoop(7, 1);
    ASSERT_TRUE(mixer.StartChannel(7, &sound));
    ALfloat gain = 0.0f, pitch = 0.0f;
    alGetSourcef(mixer.GetSource(7), AL_GAIN, &gain);
    alGetSourcef(mixer.GetSource(7), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(0.25f, gain);
    EXPECT_FLOAT_EQ(1.5f, pitch);
    EXPECT_EQ(AL_TRUE, SourceInt(7, AL_LOOPING));
}

TEST_F(ALMixer, SoundSetup)
{
    zSound mono8(&core, "mono8");
    Fill(mono8, 1000, 1, 8);
    ASSERT_TRUE(mixer.SetupSound(&mono8));
    ASSERT_NE(nullptr, mono8.mixerData);
    ALint size = 0;
    alGetBufferi(static_cast<zALSoundHandle*>(mono8.mixerData)->buffer, AL_SIZE, &size);
    EXPECT_EQ(1000, size);
    EXPECT_FALSE(mixer.SetupSound(&mono8)) << "set up already";
    mixer.FreeSound(&mono8);
    EXPECT_EQ(nullptr, mono8.mixerData);
    EXPECT_TRUE(mixer.SetupSound(&mono8));

    zSound wide(&core, "wide");
    // A 24-bit sample is logged as unsupported, yet SetupSound still returns true and attaches a
    // handle.
    Fill(wide, 100, 1, 24);
    EXPECT_TRUE(mixer.SetupSound(&wide)) << "logged, still set up";
    EXPECT_TRUE(log.Contains("Unsupported PCM format in sample 'wide'."));
    EXPECT_NE(nullptr, wide.mixerData);

    zSound noHandle(&core, "none");
    Fill(noHandle, 10, 1, 16);
    EXPECT_FALSE(mixer.StartChannel(0, &noHandle)) << "never set up";
    // Forces the handle allocation in SetupSound to fail. The sound must then stay without mixer
    // data.
    failNextNothrowNew = true;
    EXPECT_FALSE(mixer.SetupSound(&noHandle)) << "the handle could not be allocated";
    failNextNothrowNew = false;
    EXPECT_EQ(nullptr, noHandle.mixerData);

    // A sound freed while it plays leaves its source.
    ASSERT_TRUE(mixer.StartChannel(2, &mono8));
    mixer.FreeSound(&mono8);
    EXPECT_EQ(nullptr, mixer.GetChannelSound(2));
    EXPECT_EQ(zMixer::ChannelIdle, mixer.GetChannelState(2));
}

TEST_F(ALMixer, ChannelIndicesOutsideTheRangeAreRefused)
{
    zSound sound(&core, "s");
    Fill(sound, 100, 1, 16);
    ASSERT_TRUE(mixer.SetupSound(&sound));
    const dAV_AudioFormat format{44100, 16, true};
    // Covers negative indices, 64 (one past the last channel), a large index and INT32_MIN. The
    // state query returns 0 for each. The void calls are only required to return without touching
    // any source.
    for (int32_t channel : {-1, -63, 64, 4096, INT32_MIN}) {
        EXPECT_FALSE(mixer.StartChannel(channel, &sound)) << channel;
        EXPECT_EQ(0, mixer.GetChannelState(channel)) << channel;
        EXPECT_FALSE(mixer.StreamStart(channel, format)) << channel;
        mixer.StopChannel(channel);
        mixer.PauseChannel(channel);
        mixer.ResumeChannel(channel);
        mixer.StreamRefill(channel);
        mixer.StreamStop(channel);
        mixer.SetChannelGain(channel, 0.1f);
        mixer.SetChannelPitch(channel, 0.1f);
        mixer.SetChannelPan(channel, 0.1f);
        mixer.SetChannelLoop(channel, 1);
        mixer.SetChannelLoopPoint(channel, 1);
        EXPECT_FALSE(mixer.StartChannelStream(channel, "x.ogg"));
        EXPECT_FALSE(mixer.TryLockChannel(channel));
    }
}

// A stream interface fed by the test instead of a decoder.
class FedStream : public zMixerStreamInterface {
public:
    // Reports 1 while `playing` is set and 0 once a test clears it.
    // StreamPlayedToItsEndFreesItsChannel uses this to end the content.
    FedStream(zMixer* mixer, int32_t channel) : zMixerStreamInterface(mixer, channel) {}
    int32_t GetContentState() override { return playing ? 1 : 0; }
    bool playing = true;
};

class ALStream : public ALMixer {
protected:
    // Installs the test stream directly in the channel record before StreamStart, with a format of
    // 44100 Hz and 16 bits. StopChannel or the end of the content clears the record again.
    FedStream* Attach(int32_t channel)
    {
        auto* stream = new FedStream(&mixer, channel);
        mixer.channels[channel].streamInterface = stream;
        EXPECT_TRUE(mixer.StreamStart(channel, dAV_AudioFormat{44100, 16, true}));
        return stream;
    }

    // Asserts that the stream accepted every byte, so a short write fails the test at once.
    static void Feed(FedStream* stream, uint32_t bytes)
    {
        std::vector<uint8_t> data(bytes, 0x20);
        ASSERT_EQ(bytes, stream->Write(data.data(), bytes, 0));
    }
};

// Buffers hold 8192 bytes, two 4096-byte blocks. A single block queues nothing. After 4 blocks in
// total, 2 buffers are queued and 6 of the 8 remain free. Setting the loop flag on the channel
// still leaves the streaming source non-looping.
TEST_F(ALStream, RefillQueuesWholeBuffersOnly)
{
    FedStream* stream = Attach(3);
    mixer.SetChannelLoop(3, 1);
    EXPECT_EQ(AL_FALSE, SourceInt(3, AL_LOOPING)) << "a stream never loops its source";
    Feed(stream, 4096); // one block: less than a buffer
    mixer.StreamRefill(3);
    EXPECT_EQ(0u, mixer.GetStreamBuffersQueued(3));
    EXPECT_EQ(8, mixer.GetStreamFreeCount(3));
    Feed(stream, 3 * 4096);
    mixer.StreamRefill(3);
    EXPECT_EQ(2u, mixer.GetStreamBuffersQueued(3));
    EXPECT_EQ(6, mixer.GetStreamFreeCount(3));
    EXPECT_EQ(2, SourceInt(3, AL_BUFFERS_QUEUED));
    EXPECT_EQ(zMixer::ChannelPlaying, mixer.GetChannelState(3));
    mixer.StopChannel(3);
    EXPECT_FALSE(mixer.IsStreaming(3));
    EXPECT_EQ(nullptr, mixer.channels[3].streamInterface);
    EXPECT_EQ(0, SourceInt(3, AL_BUFFERS_QUEUED));
}

TEST_F(ALStream, EveryStreamStartsItsOwnSource)
{
    // Both streams start before either is refilled: one flag for the whole
    // mixer would leave the second one silent.
    FedStream* first = Attach(10);
    FedStream* second = Attach(11);
    Feed(first, 8192);
    Feed(second, 8192);
    mixer.StreamRefill(10);
    mixer.StreamRefill(11);
    EXPECT_EQ(zMixer::ChannelPlaying, mixer.GetChannelState(10));
    EXPECT_EQ(zMixer::ChannelPlaying, mixer.GetChannelState(11));
}

// Writes until the stream takes less than a full block, keeping it full. GetStreamBuffersQueued
// counts every buffer queued so far. Passing 12 while the source never holds more than 8 shows
// that played buffers were unqueued and queued again.
TEST_F(ALStream, BuffersComeBackAndAreRefilled)
{
    FedStream* stream = Attach(20);
    // Keep the ring fed for a while: played buffers are unqueued and the
    // refill queues them again, up to eight at a time.
    bool reused = UpdateUntil(
        [&] {
            std::vector<uint8_t> data(4096, 0);
            while (stream->Write(data.data(), 4096, 0) == 4096) {
            }
            EXPECT_LE(SourceInt(20, AL_BUFFERS_QUEUED), 8);
            return mixer.GetStreamBuffersQueued(20) > 12;
        },
        4000);
    EXPECT_TRUE(reused) << mixer.GetStreamBuffersQueued(20) << " buffers queued";
}

TEST_F(ALStream, StreamPlayedToItsEndFreesItsChannel)
{
    FedStream* stream = Attach(30);
    // 5 × 4096 + 1000 = 21480 bytes. This is 2.6 buffers of 8192, so the partial end is padded and
    // 3 buffers are queued in all.
    Feed(stream, 5 * 4096 + 1000); // a partial block: padded at the end
    mixer.Update();
    // The first Update has already queued the data. Clearing `playing` then makes the content
    // state 0, and the mixer releases the stream once the source drains.
    stream->playing = false;
    EXPECT_TRUE(UpdateUntil([&] { return mixer.channels[30].streamInterface == nullptr; }));
    EXPECT_TRUE(log.Contains("[|] Release stream interface."));
    EXPECT_FALSE(mixer.IsStreaming(30));
    EXPECT_EQ(3u, mixer.GetStreamBuffersQueued(30));
    EXPECT_EQ(zMixer::ChannelIdle, mixer.GetChannelState(30));
}

TEST_F(ALStream, DecodedFileStreamsToItsEnd)
{
    const int32_t channel = mixer.StartStream(TAVRIN_TEST_DATA "/media/tone.ogg");
    ASSERT_GE(channel, 0);
    EXPECT_TRUE(UpdateUntil([&] { return mixer.channels[channel].streamInterface == nullptr; }, 5000));
    // One second of 22050 Hz stereo: 88200 bytes, ten whole buffers and the
    // padded end.
    EXPECT_GE(mixer.GetStreamBuffersQueued(channel), 10u);
    EXPECT_LE(mixer.GetStreamBuffersQueued(channel), 11u);
    EXPECT_EQ(channel, mixer.GetFreeChannel());
}

// A stream started on a channel takes it over from whatever played there: it
// queues, plays to its end and is released, and the channel names no sound.
struct TakeOverCase {
    const char* name;
    // What the channel plays before the stream starts on it.
    void (*before)(zALMixer& mixer, zSound& sound, int32_t channel);
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const TakeOverCase& c, std::ostream* out)
{
    *out << c.name;
}

class ALStreamTakeOver : public ALMixer, public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(ALStreamTakeOver, StreamPlaysAndIsReleasedAsOnAFreshChannel)
{
    zSound sound(&core, "blip");
    Fill(sound, 4800, 1, 16);
    ASSERT_TRUE(mixer.SetupSound(&sound));
    const int32_t channel = 0;
    GetParam().before(mixer, sound, channel);
    // A channel the sound left free is the one "MixerStreamStart" takes.
    const char* path = TAVRIN_TEST_DATA "/media/tone.ogg";
    // StartStream picks the free channel itself. It is used only when the "before" step left
    // channel 0 free; otherwise StartChannelStream forces the stream onto channel 0.
    if (mixer.GetFreeChannel() == channel)
        ASSERT_EQ(channel, mixer.StartStream(path));
    else
        ASSERT_TRUE(mixer.StartChannelStream(channel, path));
    EXPECT_EQ(nullptr, mixer.GetChannelSound(channel));
    bool streamed = false;
    EXPECT_TRUE(UpdateUntil(
        [&] {
            // Latched: once the source has been seen as streaming with queued buffers, the flag
            // stays true after the stream is released.
            streamed = streamed || (SourceInt(channel, AL_SOURCE_TYPE) == AL_STREAMING && SourceInt(channel, AL_BUFFERS_QUEUED) > 0);
            return mixer.channels[channel].streamInterface == nullptr;
        },
        5000));
    EXPECT_TRUE(streamed) << "the source played the stream's buffers";
    // One second of 22050 Hz stereo, 88200 bytes: 22 blocks once the last is padded.
    EXPECT_EQ(22u * 4096u, mixer.GetStreamBytesQueued(channel));
    EXPECT_EQ(zMixer::ChannelIdle, mixer.GetChannelState(channel));
    EXPECT_EQ(nullptr, mixer.GetChannelSound(channel));
    EXPECT_EQ(channel, mixer.GetFreeChannel());
    // No error line may appear. On failure, the last log line is printed.
    EXPECT_FALSE(log.Contains("[!] ")) << log.lines.back();
}

INSTANTIATE_TEST_SUITE_P(
    Before, ALStreamTakeOver,
    ::testing::Values(
        TakeOverCase{"SoundPlayedToItsEnd",
                     [](zALMixer& mixer, zSound& sound, int32_t channel) {
                         // Waits up to 2000 × 5 ms for a 0.1 s sound (4800 frames at 48000 Hz).
                         // The state is read without Update, straight from the source.
                         ASSERT_TRUE(mixer.StartChannel(channel, &sound));
                         for (int i = 0; i < 2000 && mixer.GetChannelState(channel) != zMixer::ChannelIdle; ++i)
                             SleepMilliseconds(5);
                         ASSERT_EQ(zMixer::ChannelIdle, mixer.GetChannelState(channel));
                     }},
        TakeOverCase{"LoopingSoundStillPlaying",
                     [](zALMixer& mixer, zSound& sound, int32_t channel) {
                         // Looping is on when the sound starts, so it is still playing when the
                         // stream takes the channel. The loop flag in the channel record is
                         // cleared just after the start.
                         mixer.SetChannelLoop(channel, 1);
                         ASSERT_TRUE(mixer.StartChannel(channel, &sound));
                         mixer.SetChannelLoop(channel, 0);
                     }},
        TakeOverCase{"PausedSound",
                     [](zALMixer& mixer, zSound& sound, int32_t channel) {
                         ASSERT_TRUE(mixer.StartChannel(channel, &sound));
                         mixer.PauseChannel(channel);
                     }},
        TakeOverCase{"AnotherStream",
                     [](zALMixer& mixer, zSound&, int32_t channel) {
                         // An mp3 stream is already on channel 0 when the ogg stream replaces it.
                         ASSERT_TRUE(mixer.StartChannelStream(channel, TAVRIN_TEST_DATA "/media/tone.mp3"));
                     }}),
    [](const ::testing::TestParamInfo<TakeOverCase>& info) { return std::string(info.param.name); });

// A queue OpenAL refuses (here a sound's buffer attached behind the mixer's
// back) stops the channel with one error line instead of going on silently.
TEST_F(ALStream, RefusedQueueStopsTheChannelOnce)
{
    zSound sound(&core, "blip");
    Fill(sound, 480, 1, 16);
    ASSERT_TRUE(mixer.SetupSound(&sound));
    FedStream* stream = Attach(12);
    // Binds the sound's static buffer to the streaming source, bypassing the mixer. OpenAL then
    // refuses to queue stream buffers on that source.
    alSourcei(mixer.GetSource(12), AL_BUFFER, ALint(static_cast<zALSoundHandle*>(sound.mixerData)->buffer));
    Feed(stream, 4 * 4096);
    mixer.Update();
    EXPECT_EQ(nullptr, mixer.channels[12].streamInterface);
    EXPECT_FALSE(mixer.IsStreaming(12));
    EXPECT_EQ(zMixer::ChannelIdle, mixer.GetChannelState(12));
    // A second Update on the stopped channel must not log the error again. The count below expects
    // exactly one such line.
    mixer.Update();
    int errors = 0;
    for (const std::string& line : log.lines)
        errors += line.find("[!] zALMixer::StreamRefill") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1, errors);
    EXPECT_TRUE(log.Contains("OpenAL refused to queue a stream buffer on channel 12"));
}

// Every decoder hands the mixer 16-bit stereo: a mono file queues as many
// bytes as a stereo one of the same length, and so plays for its own length.
struct LengthCase {
    const char* file;
    // 28 × 1152 and 40 × 1152 are whole counts of 1152 frames; the ogg files decode to 22050
    // frames.
    uint64_t frames; // sample frames the file decodes to
};

void PrintTo(const LengthCase& c, std::ostream* out)
{
    *out << c.file;
}

class ALStreamLength : public ALMixer, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ALStreamLength, QueuesEveryFrameAsStereo)
{
    const int32_t channel = mixer.StartStream((std::string(TAVRIN_TEST_DATA "/media/") + GetParam().file).c_str());
    ASSERT_GE(channel, 0);
    EXPECT_TRUE(UpdateUntil([&] { return mixer.channels[channel].streamInterface == nullptr; }, 5000));
    // Four bytes a frame, the last block padded to 4096 bytes.
    const uint64_t bytes = GetParam().frames * 4;
    // The byte count is rounded up to whole 4096-byte blocks. For tone.mp3, 46080 frames make
    // 184320 bytes, exactly 45 blocks. For tone.mp2, 129024 bytes is 31.5 blocks, which rounds up
    // to 32 blocks, or 131072 bytes.
    EXPECT_EQ((bytes + 4095) / 4096 * 4096, mixer.GetStreamBytesQueued(channel));
}

INSTANTIATE_TEST_SUITE_P(Files, ALStreamLength,
                         ::testing::Values(LengthCase{"tone.mp2", 28 * 1152}, LengthCase{"tone.mp3", 40 * 1152},
                                           LengthCase{"tone_stereo.mp3", 40 * 1152}, LengthCase{"tone.ogg", 22050},
                                           LengthCase{"tone_mono.ogg", 22050}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                             std::string name = info.param.file;
                             // Dots are replaced because gtest parameter names may hold only
                             // letters, digits and underscores.
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(ALClosed, NothingHappensWhileClosed)
{
    // Built with no core and never opened. Each call must refuse or do nothing, and CloseAudio
    // must accept a mixer that was never opened.
    zALMixer mixer(nullptr, false);
    zSound sound(nullptr, "s");
    EXPECT_FALSE(mixer.SetupSound(&sound));
    EXPECT_FALSE(mixer.StartChannel(0, &sound));
    EXPECT_EQ(0, mixer.GetChannelState(0));
    EXPECT_FALSE(mixer.StreamStart(0, {}));
    mixer.SetListenerMatrix(nullptr, nullptr, nullptr);
    mixer.CloseAudio();
}

} // namespace
