/*
 * Drives OpenAL for the zALMixer. OpenAudio opens a device, a context and one source per channel,
 * and CloseAudio tears them down in reverse order. A resident sound plays by attaching its single
 * buffer to the channel's source in StartChannel. A stream first detaches any such buffer in
 * StreamStart, then cycles eight buffers through the source's queue: each StreamRefill unqueues
 * the finished ones and fills the free ones from the channel's stream interface. Channel settings
 * are kept in the channels records as well as on the source, so StartChannel can apply them again
 * after it rebinds a source.
 */
#include "al/zALMixer.h"

#include "core/sound/zMixerStreamInterface.h"
#include "core/sound/zSound.h"
#include "framework/math/zVector.h"
#include "framework/system/zLogStream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The device is held in the header as an opaque void pointer; this casts it back for the ALC
// calls.
ALCdevice* Device(void* device)
{
    return static_cast<ALCdevice*>(device);
}

// The error of the last OpenAL call, for a log line.
zString ALErrorText(ALenum error)
{
    // Four hex digits after a 0x prefix: an error value of 255 prints as 0x00FF.
    return zString::Format("0x%04X", unsigned(error));
}

} // namespace

zALMixer::zALMixer(Tavrin* owner, bool makeCurrent) : zMixer(owner, makeCurrent) {}

zALMixer::~zALMixer()
{
    // A device can still be held with audioOpen at 0 when OpenAudio failed partway, at the
    // sources, so that case is closed too.
    if (audioOpen != 0 || device != nullptr)
        CloseAudio();
}

bool zALMixer::OpenAudio()
{
    // A second call returns true at once without touching the device or context.
    if (audioOpen != 0)
        return true;
    *GlobalLogStream << "Starting OpenAL1.1 mixer...\n";
    // The named device is tried first. The default device (a null name) is opened only when that
    // fails, after a warning.
    device = alcOpenDevice("Generic Software");
    if (device == nullptr) {
        LogWarning("zALMixer::OpenAudio") << "Failed to open default device, performances might suffer.\n";
        device = alcOpenDevice(nullptr);
        if (device == nullptr) {
            LogError("zALMixer::OpenAudio") << "Failed to open default OpenAL device.\n";
            return false;
        }
    }
    const ALCchar* name = alcGetString(Device(device), ALC_DEVICE_SPECIFIER);
    *GlobalLogStream << "Device: " << (name != nullptr ? name : "") << "\n";
    // A context must be current before any al call below. On failure, CloseAudio releases the
    // device opened above along with any half-made context.
    context = alcCreateContext(Device(device), nullptr);
    if (context == nullptr || alcMakeContextCurrent(static_cast<ALCcontext*>(context)) != ALC_TRUE) {
        LogError("zALMixer::OpenAudio") << "Failed to create OpenAL context.\n";
        CloseAudio();
        return false;
    }
    // Kept as 0 or 1 for HasEAX.
    eaxAvailable = alIsExtensionPresent("EAX2.0") == AL_TRUE ? 1 : 0;
    if (eaxAvailable != 0)
        *GlobalLogStream << "Audio device supports EAX2.0.\n";
    *GlobalLogStream << ChannelCount << " mixer channel.\n";
    // Clears any error left by earlier calls, so the check after alGenSources sees only its own
    // result.
    alGetError();
    alGenSources(ChannelCount, sources);
    if (alGetError() != AL_NO_ERROR) {
        // Zeroed names tell CloseAudio and the channel setters that no sources exist. CloseAudio
        // tests sources[0] as that mark.
        std::memset(sources, 0, sizeof(sources));
        LogError("zALMixer::OpenAudio") << "Failed to allocate OpenAL sources.\n";
        return false;
    }
    ResetChannels();
    // The listener gain is set directly: audioOpen is not set yet.
    alListenerf(AL_GAIN, 0.8f);
    *GlobalLogStream << "Done.\n\n";
    // Set only after every step has succeeded, so any earlier return leaves the mixer reported as
    // closed.
    audioOpen = 1;
    return true;
}

void zALMixer::CloseAudio()
{
    // Channels stop while the sources and context still exist. Each stream's buffers are then
    // released through its source before the sources themselves are deleted.
    StopAllChannels();
    // Streams whose interfaces went already still hold buffers.
    for (int32_t i = 0; i < ChannelCount; ++i)
        StreamStop(i);
    if (context != nullptr) {
        // sources[0] is non-zero only after alGenSources succeeded, since a failure zeroes the
        // whole array.
        if (sources[0] != 0)
            alDeleteSources(ChannelCount, sources);
        std::memset(sources, 0, sizeof(sources));
        // The context stops being current before it is destroyed, and the device closes only after
        // its context is gone.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(context));
    }
    if (device != nullptr)
        alcCloseDevice(Device(device));
    // Every handle and flag returns to its starting value, so OpenAudio can run again.
    device = nullptr;
    context = nullptr;
    eaxAvailable = 0;
    audioOpen = 0;
}

void zALMixer::SetListenerMatrix(const zVector* position, const zVector* velocity, const zMatrix3* orientation)
{
    if (audioOpen == 0)
        return;
    if (position != nullptr)
        alListener3f(AL_POSITION, position->x, position->y, position->z);
    if (velocity != nullptr)
        alListener3f(AL_VELOCITY, velocity->x, velocity->y, velocity->z);
    if (orientation != nullptr) {
        // OpenAL takes six floats: the facing ("at") vector, then the up vector. Row 2 of the
        // matrix is used as the facing and row 1 as up.
        const zVector at = orientation->GetRow(2);
        const zVector up = orientation->GetRow(1);
        const ALfloat values[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
        alListenerfv(AL_ORIENTATION, values);
    }
}

bool zALMixer::StartChannel(int32_t channel, zSound* sound)
{
    if (audioOpen == 0 || sound == nullptr || sound->mixerData == nullptr ||
        !IsValidChannel(channel, "zALMixer::StartChannel"))
        return false;
    // Whatever the channel played, including a stream, stops before its source is rebound.
    StopChannel(channel);
    const ALuint source = sources[channel];
    // Zero gain, then pause and stop, silence the source before its buffer changes. The stored
    // gain is put back once play has started.
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcePause(source);
    alSourceStop(source);
    // Clears pending errors so the first AL_BUFFER check reports only its own result.
    alGetError();
    const ALuint buffer = static_cast<zALSoundHandle*>(sound->mixerData)->buffer;
    // Up to four tries at attaching the buffer. A play failure after a successful attach is not
    // retried: the buffer is detached and the call returns false.
    for (int attempt = 0; attempt < 4; ++attempt) {
        alSourcei(source, AL_BUFFER, ALint(buffer));
        if (alGetError() == AL_NO_ERROR) {
            alSourcePlay(source);
            if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
                LogWarning("zALMixer::StartChannel") << "Failed to play sound '" << sound->id.Get() << "' on channel " << channel
                                                     << " (OpenAL error " << ALErrorText(error) << ").\n";
                alSourceStop(source);
                alSourcei(source, AL_BUFFER, 0);
                alGetError();
                return false;
            }
            // The channel record keeps loop, gain, pitch and pan from sound to sound. Applying
            // them again here restores the gain forced to 0 above and sets AL_LOOPING from the
            // stored loop flag.
            const zMixerChannel& record = channels[channel];
            SetChannelLoop(channel, record.loop);
            SetChannelGain(channel, record.gain);
            SetChannelPitch(channel, record.pitch);
            SetChannelPan(channel, record.pan);
            // Recorded only after play has succeeded.
            channels[channel].sound = sound;
            return true;
        }
        *GlobalLogStream << "StartChannel() retrying.\n";
    }
    LogWarning("zALMixer::StartChannel") << "Failed to attach sound '" << sound->id.Get() << "' to channel "
                                         << channel << ".\n";
    return false;
}

void zALMixer::StopChannel(int32_t channel)
{
    if (audioOpen == 0 || !IsValidChannel(channel, "zALMixer::StopChannel"))
        return;
    alGetError();
    StopChannelStream(channel);
    alSourceStop(sources[channel]);
}

void zALMixer::PauseChannel(int32_t channel)
{
    if (audioOpen != 0 && IsValidChannel(channel, "zALMixer::PauseChannel"))
        alSourcePause(sources[channel]);
}

void zALMixer::ResumeChannel(int32_t channel)
{
    if (audioOpen != 0 && IsValidChannel(channel, "zALMixer::ResumeChannel"))
        alSourcePlay(sources[channel]);
}

int32_t zALMixer::GetChannelState(int32_t channel)
{
    // A zero source name means the mixer is closed or has no sources, so no OpenAL query is made.
    if (!IsValidChannel(channel, "zALMixer::GetChannelState") || sources[channel] == 0)
        return 0;
    ALint state = 0;
    alGetSourcei(sources[channel], AL_SOURCE_STATE, &state);
    // AL_INITIAL (never played) and AL_STOPPED both count as idle. StreamRefill relies on this to
    // restart a stream that ran dry.
    switch (state) {
    case AL_INITIAL:
    case AL_STOPPED:
        return ChannelIdle;
    case AL_PLAYING:
        return ChannelPlaying;
    case AL_PAUSED:
        return 3;
    default:
        return 0;
    }
}

void zALMixer::SetMasterGain(float gain)
{
    // Needs only a context, not audioOpen. Example: gain 1.0 sets the listener to 0.8, and gain 0
    // sets the floor of 0.01.
    if (context != nullptr)
        alListenerf(AL_GAIN, std::max(gain * 0.8f, 0.01f));
}

float zALMixer::GetMasterGain()
{
    if (context == nullptr)
        return 0.0f;
    ALfloat gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    // Undoes the 0.8 factor, so 0.8 reads back as 1.0. The 0.01 floor reads back as 0.0125, so a
    // gain set to 0 does not read back as 0.
    return gain * 1.25f;
}

void zALMixer::SetChannelPitch(int32_t channel, float pitch)
{
    if (!IsValidChannel(channel, "zALMixer::SetChannelPitch"))
        return;
    // The value is stored in the channel record even when there is no source, so StartChannel can
    // apply it later. SetChannelGain does the same.
    if (sources[channel] != 0)
        alSourcef(sources[channel], AL_PITCH, pitch);
    channels[channel].pitch = pitch;
}

void zALMixer::SetChannelGain(int32_t channel, float gain)
{
    if (!IsValidChannel(channel, "zALMixer::SetChannelGain"))
        return;
    if (sources[channel] != 0)
        alSourcef(sources[channel], AL_GAIN, gain);
    channels[channel].gain = gain;
}

void zALMixer::SetChannelPan(int32_t channel, float pan)
{
    if (IsValidChannel(channel, "zALMixer::SetChannelPan"))
        channels[channel].pan = pan;
}

void zALMixer::SetChannelLoop(int32_t channel, int32_t loop)
{
    if (!IsValidChannel(channel, "zALMixer::SetChannelLoop"))
        return;
    if (sources[channel] != 0) {
        // A stream loops by rewinding its content, never by its source.
        const bool looping = streams[channel].staging == nullptr && loop != 0;
        alSourcei(sources[channel], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    }
    channels[channel].loop = loop;
}

bool zALMixer::StreamStart(int32_t channel, const dAV_AudioFormat& format)
{
    if (audioOpen == 0 || !IsValidChannel(channel, "zALMixer::StreamStart"))
        return false;
    StreamRecord& stream = streams[channel];
    // Already streaming: returns true without resetting the queue, so repeated calls change
    // nothing.
    if (stream.staging != nullptr)
        return true;
    // Buffers queue only on a source that holds no sound's buffer: a source
    // that played a sound keeps it attached, even stopped, and would refuse
    // every queue.
    const ALuint source = sources[channel];
    alGetError();
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogError("zALMixer::StreamStart") << "Failed to free channel " << channel << " for a stream (OpenAL error "
                                          << ALErrorText(error) << ").\n";
        return false;
    }
    // The channel holds no resident sound once its buffer is detached.
    channels[channel].sound = nullptr;
    stream.next = 0;
    stream.freeCount = StreamBufferCount;
    // If this allocation fails, staging stays null, so IsStreaming reports false and StreamRefill
    // does nothing for the channel.
    stream.staging = new (std::nothrow) uint8_t[StreamBufferBytes];
    if (stream.staging == nullptr) {
        LogError("zALMixer::StreamStart") << "Failed to allocate stream staging block.\n";
        return false;
    }
    stream.format = format;
    alGetError();
    alGenBuffers(StreamBufferCount, stream.names);
    if (alGetError() != AL_NO_ERROR) {
        LogError("zALMixer::StreamStart") << "Failed to generate stream buffers.\n";
        delete[] stream.staging;
        stream.staging = nullptr;
        // Undoes the staging allocation so the channel counts as not streaming.
        std::memset(stream.names, 0, sizeof(stream.names));
        return false;
    }
    // All eight names start on the free stack: next at 0 and freeCount at 8 cover slots 0 to 7.
    std::memcpy(stream.buffers, stream.names, sizeof(stream.names));
    stream.playbackStarted = false;
    // The counters restart with each stream. StreamStop leaves them alone, so they stay readable
    // after a stream ends.
    stream.queued = 0;
    stream.queuedBytes = 0;
    return true;
}

void zALMixer::StreamRefill(int32_t channel)
{
    if (audioOpen == 0 || !IsValidChannel(channel, "zALMixer::StreamRefill"))
        return;
    StreamRecord& stream = streams[channel];
    if (stream.staging == nullptr)
        return;
    // Every call whose failure would change what plays is checked: a refused
    // one stops the channel with one error line, where going on would loop
    // on a queue that never fills, or replay whatever the source still holds.
    const ALuint source = sources[channel];
    const char* failed = nullptr;
    ALenum error = AL_NO_ERROR;
    // Records only the first failing call. Once failed is set, later checks return false without
    // reading alGetError, so error keeps the code of that first failure.
    auto check = [&](const char* call) {
        if (failed == nullptr && (error = alGetError()) != AL_NO_ERROR)
            failed = call;
        return failed == nullptr;
    };
    // Clears earlier errors so the first check judges only the query below.
    alGetError();
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    if (!check("unqueue"))
        processed = 0;
    // Never unqueues more than the eight buffers can hold free, even if OpenAL reports more
    // processed.
    for (; processed > 0 && stream.freeCount < StreamBufferCount; --processed) {
        // Pushes the unqueued name back on the free stack, just below next. Example: with all
        // eight queued, next is 0 and freeCount 0. One processed buffer lands in slot 7, next
        // becomes 7 and freeCount 1, and the following fill takes slot 7 and moves next back to 0.
        const int32_t slot = (stream.next + StreamBufferCount - 1) % StreamBufferCount;
        // OpenAL writes the name of the oldest processed buffer into this slot, which may differ
        // from the name the slot held before.
        alSourceUnqueueBuffers(source, 1, &stream.buffers[slot]);
        if (!check("unqueue"))
            break;
        stream.next = slot;
        ++stream.freeCount;
    }
    // A source that ran dry starts again once its queue is full.
    if (failed == nullptr && stream.freeCount == 0 && GetChannelState(channel) == ChannelIdle) {
        alSourcePlay(source);
        check("play");
    }

    zMixerStreamInterface* input = channels[channel].streamInterface;
    if (input != nullptr && failed == nullptr) {
        // The ring is shared with the decoder thread, so every read happens between LockBuffer and
        // UnlockBuffer.
        zMemoryRingBuffer* ring = input->LockBuffer();
        while (stream.freeCount > 0) {
            // The bytes waiting are the ring's used blocks times its block size.
            const uint64_t readable = uint64_t(ring->GetBlockCount() - ring->GetFreeBlockCount()) * ring->GetBlockSize();
            // Whole buffers while the stream goes on; once it has ended, what
            // is left plays too, or its last block would never be heard.
            const uint32_t bytes = readable >= StreamBufferBytes ? StreamBufferBytes : input->ended != 0 ? uint32_t(readable) : 0;
            // Example: 5000 readable bytes give 0 while the stream goes on, which ends the loop
            // until more arrive, and 5000 once it has ended. 20000 give 8192. A short read also
            // ends the loop.
            if (bytes == 0 || ring->Read(stream.staging, bytes) != bytes)
                break;
            const ALuint buffer = stream.buffers[stream.next];
            alBufferData(buffer, AL_FORMAT_STEREO16, stream.staging, ALsizei(bytes), stream.format.rate);
            if (!check("fill"))
                break;
            alSourceQueueBuffers(source, 1, &buffer);
            if (!check("queue"))
                break;
            // A buffer leaves the free stack only after it is queued, so a fill or queue failure
            // leaves it free.
            --stream.freeCount;
            stream.next = (stream.next + 1) % StreamBufferCount;
            ++stream.queued;
            stream.queuedBytes += bytes;
            // Only the first queued buffer starts playback. Later restarts go through the idle
            // check above.
            if (!stream.playbackStarted) {
                alSourcePlay(source);
                if (!check("play"))
                    break;
                stream.playbackStarted = true;
            }
        }
        // Before any stop: deleting the interface joins its decoder thread,
        // which may be waiting for this lock.
        input->UnlockBuffer();
    }
    // StopChannel runs after the unlock, and only once per refill however many calls failed.
    if (failed != nullptr) {
        LogError("zALMixer::StreamRefill") << "OpenAL refused to " << failed << " a stream buffer on channel " << channel
                                           << " (error " << ALErrorText(error) << "): the stream stops.\n";
        StopChannel(channel);
    }
}

void zALMixer::StreamStop(int32_t channel)
{
    // No audioOpen check, so the staging block is freed even on a closed mixer. CloseAudio calls
    // this before clearing the context.
    if (!IsValidChannel(channel, "zALMixer::StreamStop"))
        return;
    StreamRecord& stream = streams[channel];
    if (stream.staging == nullptr)
        return;
    // Staging is freed first, so the channel counts as not streaming even if the OpenAL release
    // below fails.
    delete[] stream.staging;
    stream.staging = nullptr;
    // With no context or no source, no OpenAL call is made and only the bookkeeping is reset.
    if (context != nullptr && sources[channel] != 0) {
        alGetError();
        alSourceStop(sources[channel]);
        // A stopped source lets go of its whole queue.
        alSourcei(sources[channel], AL_BUFFER, 0);
        // names holds all eight buffers, whatever stale values the buffers slots carry.
        alDeleteBuffers(StreamBufferCount, stream.names);
        // Buffers still attached are not deleted: they leak, but nothing plays.
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            LogError("zALMixer::StreamStop") << "OpenAL refused to release the stream buffers of channel " << channel << " (error "
                                             << ALErrorText(error) << ").\n";
    }
    // Back to the resting state: eight free buffers starting at slot 0.
    std::memset(stream.names, 0, sizeof(stream.names));
    std::memset(stream.buffers, 0, sizeof(stream.buffers));
    stream.freeCount = StreamBufferCount;
    stream.next = 0;
    stream.playbackStarted = false;
}

uint32_t zALMixer::GetSource(int32_t channel) const
{
    // Range-checked directly. Like the getters below, this returns 0 or false for any channel
    // outside 0 to ChannelCount − 1.
    return channel >= 0 && channel < ChannelCount ? sources[channel] : 0;
}

uint64_t zALMixer::GetStreamBuffersQueued(int32_t channel) const
{
    return channel >= 0 && channel < ChannelCount ? streams[channel].queued : 0;
}

uint64_t zALMixer::GetStreamBytesQueued(int32_t channel) const
{
    return channel >= 0 && channel < ChannelCount ? streams[channel].queuedBytes : 0;
}

int32_t zALMixer::GetStreamFreeCount(int32_t channel) const
{
    return channel >= 0 && channel < ChannelCount ? streams[channel].freeCount : 0;
}

bool zALMixer::IsStreaming(int32_t channel) const
{
    return channel >= 0 && channel < ChannelCount && streams[channel].staging != nullptr;
}
