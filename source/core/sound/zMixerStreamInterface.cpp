/*
 * Connects a mixer channel to a decoded media stream. The interface acts as the audio driver of a
 * dAV_Stream, and a decoder thread pumps that stream so its PCM lands in a ring buffer of
 * fixed-size blocks. zMixer::SetupChannelStreamInterface builds it in this order: construct
 * (allocates the ring), then Create (opens the file and starts the back-end's stream), then
 * StartDecoder. Two locks split the shared state: streamLock serialises calls into the stream, and
 * bufferLock guards the ring and the partial-block count. The destructor joins the thread before
 * closing the stream.
 */
#include "core/sound/zMixerStreamInterface.h"

#include "core/sound/zMixer.h"
#include "dav/core/dAV_Stream.h"
#include "framework/system/zClock.h"
#include "framework/system/zLogStream.h"

#include <new>

zMixerStreamInterface::zMixerStreamInterface(zMixer* owner, int32_t channelIndex) : mixer(owner), channel(channelIndex)
{
    // If this allocation fails, Create sees a block count of 0 and refuses.
    ring.Allocate(BlockSize, BlockCount);
}

zMixerStreamInterface::~zMixerStreamInterface()
{
    // The thread must be joined before content is deleted, because its loop calls content->Update.
    decoderThread.keepRunning.store(false, std::memory_order_release);
    decoderThread.Wait();
    *GlobalLogStream << "Stream interface decoder thread joined.\n";
    if (content != nullptr) {
        content->Close();
        delete content;
        content = nullptr;
    }
    ring.Free();
}

bool zMixerStreamInterface::Create(const char* path)
{
    if (ring.GetBlockCount() == 0)
        return false;
    // There is no video driver; this interface is the audio driver, so decoded PCM arrives through
    // Write.
    content = new (std::nothrow) dAV_Stream(nullptr, this);
    if (content == nullptr) {
        LogError("zMixerStreamInterface::Create") << "Failed to allocate stream.\n";
        return false;
    }
    if (!content->Open(path)) {
        content->Close();
        delete content;
        content = nullptr;
        return false;
    }
    // When this returns false the stream is left open; the destructor closes and deletes it.
    return mixer->StreamStart(channel, content->GetAudioFormat());
}

bool zMixerStreamInterface::StartDecoder()
{
    if (!decoderThread.Create())
        return false;
    decoderThread.Resume();
    return true;
}

bool zMixerStreamInterface::DecoderThreadProc()
{
    while (decoderThread.keepRunning.load(std::memory_order_acquire)) {
        // Each pass advances the stream by one tick (0.1 ms) under streamLock, then sleeps 1 ms
        // with the lock released.
        streamLock.Lock();
        if (content != nullptr)
            content->Update(1);
        streamLock.Unlock();
        SleepMilliseconds(1);
    }
    return true;
}

uint32_t zMixerStreamInterface::Write(const void* data, uint32_t byteCount, int32_t)
{
    zMutexLock lock(bufferLock);
    // ring.Write returns the bytes it could not store. Only the bytes taken are counted, and the
    // stream offers the rest again later.
    const uint32_t taken = byteCount - ring.Write(data, byteCount);
    if (BlockSize != 0)
        partialBytes = uint32_t((uint64_t(partialBytes) + taken) % BlockSize);
    bytesWritten.fetch_add(taken, std::memory_order_relaxed);
    return taken;
}

bool zMixerStreamInterface::IsBufferFull(uint32_t blockCount, uint32_t freeBlocks)
{
    if (blockCount == 0)
        return true;
    // The free share in whole percent, computed in 16.16 fixed point. With 3 free of 8 blocks,
    // 2457600 >> 16 = 37, so 63 % is used and the buffer counts as full. With 4 free of 8 the
    // result is exactly 50, which is not full.
    const uint32_t freePercent = ((freeBlocks * 6553600u) / blockCount) >> 16;
    return 100u - freePercent > 50u;
}

bool zMixerStreamInterface::IsBufferFull()
{
    zMutexLock lock(bufferLock);
    return IsBufferFull(ring.GetBlockCount(), ring.GetFreeBlockCount());
}

zMemoryRingBuffer* zMixerStreamInterface::LockBuffer(bool alreadyLocked)
{
    // When the caller does not hold bufferLock, it is taken here and left held; the caller
    // releases it when done with the ring.
    if (!alreadyLocked)
        bufferLock.Lock();
    return &ring;
}

int32_t zMixerStreamInterface::GetContentState()
{
    return content != nullptr ? content->GetState() : dAV_Stream::Closed;
}

bool zMixerStreamInterface::SeekContent(int32_t milliseconds)
{
    return content != nullptr && content->Seek(milliseconds);
}

void zMixerStreamInterface::MarkEnded()
{
    static const uint8_t silence[BlockSize] = {};
    // Pads a half-filled last block with silence so that it completes, then resets the count to 0.
    ended = 1;
    zMutexLock lock(bufferLock);
    if (partialBytes == 0)
        return;
    // A partly written block always has its own room left in the ring.
    const uint32_t padding = BlockSize - partialBytes;
    ring.Write(silence, padding);
    partialBytes = 0;
}

bool zMixer::SetupChannelStreamInterface(int32_t channel, const char* path)
{
    if (!IsValidChannel(channel, "zMixer::SetupChannelStreamInterface"))
        return false;
    StreamStop(channel);
    // A previous interface goes first, with its decoder thread and open file;
    // a sound the channel played stops in the back-end's StreamStart.
    delete channels[channel].streamInterface;
    channels[channel].streamInterface = nullptr;

    auto* stream = new (std::nothrow) zMixerStreamInterface(this, channel);
    if (stream == nullptr) {
        LogError("zMixer::SetupChannelStreamInterface") << "Failed to allocate chanel stream interface.\n";
        return false;
    }
    // Stored before Create; each failure path below clears it again.
    channels[channel].streamInterface = stream;
    if (!stream->Create(path)) {
        delete stream;
        channels[channel].streamInterface = nullptr;
        LogError("zMixer::SetupChannelStreamInterface") << "Failed to open content stream.\n";
        return false;
    }
    if (!stream->StartDecoder()) {
        // Create already started the back-end's stream, so it is stopped before the interface is
        // deleted.
        StreamStop(channel);
        delete stream;
        channels[channel].streamInterface = nullptr;
        LogError("zMixer::SetupChannelStreamInterface") << "Failed to start stream decoder thread.\n";
        return false;
    }
    return true;
}
