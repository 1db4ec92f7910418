/*
 * Stores moments of a recorded scene as samples of packed entries, and keeps each record as a list
 * of samples in the order they were taken. A writer calls Lock to reserve room and write an
 * entry's 8-byte header, fills the payload, then calls Unlock, which commits the entry by
 * advancing used. Read walks only committed bytes, so a locked entry stays invisible. Resize and
 * Trim move entries between buffers rounded to GrowthStep. Each record joins a process-wide set
 * when built and leaves it when deleted, so CollectItemUids can scan every live record.
 */
#include "manager/scene/zSceneRecord.h"

#include "core/zad/TavrinGlobals.h"
#include "framework/system/zLogStream.h"
#include "manager/scene/zScene.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

namespace {

// Every record alive, for the scenes choosing UIDs to give again. Never
// freed: a record may go after the statics, while the program ends.
std::unordered_set<const zSceneRecord*>& LiveRecords()
{
    static auto* records = new std::unordered_set<const zSceneRecord*>();
    return *records;
}

} // namespace

zSceneRecordSample::~zSceneRecordSample()
{
    delete[] buffer;
    buffer = nullptr;
    time = -1.0f;
}

uint8_t* zSceneRecordSample::Lock(uint32_t id, uint32_t size)
{
    if (locked) {
        LogError("zSceneRecordSample::Lock") << "Cannot lock a scene sample twice without unlocking first.\n";
        return nullptr;
    }
    // Summed in 64 bits so a size near the 32-bit limit cannot wrap into a small value; e.g. used
    // 4096 and size 200 need 4304.
    const uint64_t needed = uint64_t(used) + uint64_t(size) + HeaderSize;
    if (needed > capacity) {
        // Half as much again at least, so that a sample of n entries is
        // copied a logarithmic number of times rather than every few entries;
        // short of memory for that, the entry alone.
        const uint64_t grown = std::max(needed, uint64_t(capacity) + capacity / 2);
        // Tested before resizing because Resize clamps to MaxCapacity and could succeed with a
        // buffer smaller than needed.
        if (needed > MaxCapacity || (!Resize(grown) && !Resize(needed))) {
            LogError("zSceneRecordSample::Lock")
                << "Failed to increase scene record sample size to accommodate the Lock() operation.\n";
            return nullptr;
        }
    }
    // No entry is locked here, so used is the end of the committed data and the new header goes
    // there.
    uint8_t* header = buffer + used;
    // Little-endian whatever the host: the layout is the record's own.
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(id >> (8 * i));
        header[4 + i] = uint8_t(size >> (8 * i));
    }
    locked = 1;
    lockedSize = size;
    return header + HeaderSize;
}

bool zSceneRecordSample::Resize(uint64_t bytes)
{
    // Rounds up to whole steps: 4304 bytes become 8192, and 0 stays 0.
    uint64_t rounded = (bytes + GrowthStep - 1) / GrowthStep * GrowthStep;
    if (rounded > MaxCapacity)
        rounded = MaxCapacity;
    // Clamping may leave too little room for the committed entries, so the resize is refused.
    if (rounded < used)
        return false;
    uint8_t* moved = new (std::nothrow) uint8_t[rounded > 0 ? rounded : 1];
    if (moved == nullptr)
        return false;
    // Only committed bytes move; Lock and Trim resize only while no entry is locked, so nothing
    // past used is live.
    if (buffer != nullptr)
        std::memcpy(moved, buffer, used);
    delete[] buffer;
    buffer = moved;
    capacity = uint32_t(rounded);
    return true;
}

void zSceneRecordSample::Trim()
{
    if (locked || buffer == nullptr)
        return;
    // E.g. used 5000 fits in 8192, so a 12288-byte buffer shrinks to 8192; an empty sample is left
    // alone.
    const uint64_t fitted = (uint64_t(used) + GrowthStep - 1) / GrowthStep * GrowthStep;
    // Keeping the larger buffer when no smaller one can be had loses nothing.
    if (fitted < capacity && fitted > 0)
        Resize(fitted);
}

bool zSceneRecordSample::CopyFrom(const zSceneRecordSample& source)
{
    // Copying into itself would free the buffer before reading it.
    if (&source == this)
        return true;
    uint8_t* copy = nullptr;
    uint32_t size = 0;
    if (source.buffer != nullptr) {
        // A buffer even without entries: a sample without one is not read.
        size = std::max(source.used, 1u);
        copy = new (std::nothrow) uint8_t[size];
        if (copy == nullptr) {
            LogError("zSceneRecordSample::CopyFrom") << "Failed to allocate a copy of a scene record sample.\n";
            return false;
        }
        std::memcpy(copy, source.buffer, source.used);
    }
    delete[] buffer;
    buffer = copy;
    capacity = size;
    used = source.used;
    // Only source.used bytes were copied, so the copy is never locked even if the source is.
    locked = 0;
    lockedSize = 0;
    time = source.time;
    return true;
}

void zSceneRecordSample::Unlock()
{
    if (!locked) {
        LogError("zSceneRecordSample::Unlock") << "Cannot unlock a scene record sample that is not locked.\n";
        return;
    }
    // E.g. used 0 and a 200-byte payload give used 208, the position of the next header.
    used += lockedSize + HeaderSize;
    locked = 0;
    lockedSize = 0;
}

uint32_t zSceneRecordSample::EntryId(const uint8_t* entry)
{
    // Reassembles the little-endian order that Lock writes.
    return uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(entry[2]) << 16 | uint32_t(entry[3]) << 24;
}

uint32_t zSceneRecordSample::EntrySize(const uint8_t* entry)
{
    // The payload size is the header's second 32-bit word.
    return EntryId(entry + 4);
}

uint32_t zSceneRecordSample::Read(const uint8_t*& entry, uint32_t position) const
{
    if (buffer == nullptr) {
        LogError("zSceneRecordSample::Read") << "Cannot read from an empty sample.\n";
        return 0;
    }
    // E.g. used 208 and position 208 give 216 > 208: the walk ends. A real next position is at
    // least 8, so 0 can mark the end.
    if (uint64_t(position) + HeaderSize > used)
        return 0;
    entry = buffer + position;
    const uint64_t next = uint64_t(position) + HeaderSize + EntrySize(entry);
    // Committed entries always fit; a torn header is not followed.
    return next <= used ? uint32_t(next) : 0;
}

zSceneRecord::zSceneRecord()
{
    LiveRecords().insert(this);
}

zSceneRecord::~zSceneRecord()
{
    LiveRecords().erase(this);
    // A record collected while its scene replays it ends that replay first.
    if (replayingScene != nullptr)
        replayingScene->AbandonReplay(this);
    // The list owns its samples; clearing with true deletes each one with its buffer.
    samples.Clear(true);
}

zSceneRecordSample* zSceneRecord::CreateNewSample(float time)
{
    zSceneRecordSample* sample = new (std::nothrow) zSceneRecordSample();
    if (sample == nullptr) {
        LogError("zSceneRecord::CreateNewSample") << "failed to allocate a new record sample.\n";
        return nullptr;
    }
    // Appended as given: FindSamplesAround assumes times ascend along the list.
    sample->time = time;
    samples.Append(sample);
    return sample;
}

bool zSceneRecord::FindSamplesAround(float time, zSceneRecordSample*& before, zSceneRecordSample*& after) const
{
    zSceneRecordSample* at = First();
    if (at == nullptr)
        return false;
    // Stops at the last sample timed at or before time; with times 1, 2, 3, time 2.5 gives 2 and
    // 3, time 0.5 gives 1 and 2, and time 5 gives 3 and 3.
    while (at->next != nullptr && static_cast<zSceneRecordSample*>(at->next)->time <= time)
        at = static_cast<zSceneRecordSample*>(at->next);
    before = at;
    after = at->next != nullptr ? static_cast<zSceneRecordSample*>(at->next) : at;
    return true;
}

float zSceneRecord::GetDuration() const
{
    if (First() == nullptr)
        return 0.0f;
    // A single sample gives 0.
    return Last()->time - First()->time;
}

int32_t zSceneRecord::DropOlderSamples(float age)
{
    const float now = GetEngineSeconds();
    int32_t dropped = 0;
    zSceneRecordSample* at = First();
    while (at != nullptr) {
        zSceneRecordSample* next = static_cast<zSceneRecordSample*>(at->next);
        // E.g. now 100 and age 30: a sample at 65 goes, one at 70 stays.
        if (age < now - at->time) {
            samples.Remove(at, true);
            ++dropped;
        }
        at = next;
    }
    return dropped;
}

uint64_t zSceneRecord::GetMemoryFootprint() const
{
    uint64_t bytes = sizeof(zSceneRecord);
    for (const zSceneRecordSample* at = First(); at != nullptr; at = static_cast<zSceneRecordSample*>(at->next))
        bytes += sizeof(zSceneRecordSample) + at->capacity;
    return bytes;
}

void zSceneRecord::CollectItemUids(std::unordered_set<int32_t>& uids)
{
    for (const zSceneRecord* record : LiveRecords()) {
        for (const zSceneRecordSample* sample = record->First(); sample != nullptr;
             sample = static_cast<const zSceneRecordSample*>(sample->next)) {
            sample->ForEachItemEntry([&](const uint8_t* payload) {
                // An item payload starts with the item's UID.
                uids.insert(int32_t(uint32_t(payload[0]) | uint32_t(payload[1]) << 8 | uint32_t(payload[2]) << 16
                                    | uint32_t(payload[3]) << 24));
            });
        }
    }
}
