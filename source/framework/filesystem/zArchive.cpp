/*
 * Reads and writes one archive file through one zStream, either the archive's own fileStream or a
 * caller's stream. OpenRead checks the magic, takes alignment and block size from a "ZARD" header
 * and, unless told to skip, ScanDirectory walks every record to build the directory of
 * zArchiveEntry objects; FileRead then fetches an entry's bytes with positioned reads. CreateNew
 * writes the header, each MemoryBlockWrite appends one record with its data, and Close appends the
 * terminator and block padding. Every field of a record starts at the next multiple of the
 * alignment, so reader and writer must make the same skips.
 */
#include "framework/filesystem/zArchive.h"

#include "framework/system/zLogStream.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

// Written where a name length would be; as it is above MaxNameLength, ScanDirectory stops on it.
constexpr uint32_t Terminator = 0xFFFFFFFFu;
// Deflate cannot shrink data by more than about 1032 to 1: an entry that
// claims more is corrupt, and its size must not be trusted for an allocation.
constexpr uint64_t MaxDeflateRatio = 1032;

// Rounds position up to the next multiple of alignment; zero or negative alignment means no
// padding. Example: position 10 with alignment 8 gives 10 + (8 - 2) = 16, while 16 stays 16.
uint32_t NextMultiple(uint32_t position, int32_t alignment)
{
    if (alignment <= 0 || position % uint32_t(alignment) == 0)
        return position;
    return position + (uint32_t(alignment) - position % uint32_t(alignment));
}

} // namespace

// A closed archive points at GlobalArchiveStream rather than null, so Close and the stream calls
// have a target between archives.
zArchive::zArchive() : stream(&GlobalArchiveStream) {}

zArchive::~zArchive()
{
    Close();
}

// Used by a later CreateNew; OpenRead replaces it with the file's own header value, or 0 for a
// plain archive.
bool zArchive::SetAlignment(int32_t value)
{
    if (value < 0 || value > MaxAlignment)
        return false;
    alignment = value;
    return true;
}

// A block size of 0 means Close adds no block padding.
bool zArchive::SetBlockSize(int32_t value)
{
    if (value < 0 || value > MaxAlignment)
        return false;
    blockSize = value;
    return true;
}

// Linear walk in directory order: the first exact match wins, and entries with empty names are
// never matched.
zArchiveEntry* zArchive::FindEntry(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const ztLinkedList<zArchiveEntry*>::Node* node = directory.GetFirst(); node != nullptr; node = node->next) {
        const zString& entryName = node->value->name;
        if (!entryName.IsEmpty() && std::strcmp(entryName.Get(), name) == 0)
            return node->value;
    }
    return nullptr;
}

// Every zArchiveEntry pointer held elsewhere dangles after this, including those in open
// file-system handles.
void zArchive::ClearEntries()
{
    for (ztLinkedList<zArchiveEntry*>::Node* node = directory.GetFirst(); node != nullptr; node = node->next)
        delete node->value;
    directory.Clear();
}

// Reader side of the alignment: seeks forward to the next aligned position. It fails when that
// lies past fileSize, when the rounding wrapped past 32 bits (target not above position) or when
// the seek fails; an aligned position needs no seek.
bool zArchive::SkipToAlignment(uint32_t fileSize)
{
    const uint32_t position = stream->Tell();
    const uint32_t target = NextMultiple(position, alignment);
    if (target == position)
        return true;
    return target > position && target <= fileSize && stream->Seek(int32_t(target), 0);
}

// Writer side of SkipToAlignment: writes zeros in chunks of up to 256 bytes. Example: position 13
// with alignment 16 writes 3 zeros.
bool zArchive::PadToAlignment()
{
    static const uint8_t zeros[256] = {};
    const uint32_t position = stream->Tell();
    uint32_t left = NextMultiple(position, alignment) - position;
    while (left > 0) {
        const uint32_t count = left < sizeof(zeros) ? left : uint32_t(sizeof(zeros));
        if (stream->Write(zeros, count) != count)
            return false;
        left -= count;
    }
    return true;
}

bool zArchive::OpenRead(const char* fileName, bool skipScan, zStream* userStream)
{
    // The previous archive's entries and stream are released before the new one is read.
    Close();
    const char* shownName = fileName != nullptr ? fileName : "";
    if (userStream != nullptr) {
        if (!userStream->IsOpen()) {
            LogError("zArchive::OpenRead") << "Cannot open archive for reading, user stream is not open.\n";
            return false;
        }
        stream = userStream;
        stream->Rewind();
    } else {
        if (fileName == nullptr) {
            LogError("zArchive::OpenRead") << "No archive to open.\n";
            return false;
        }
        if (!fileStream.Open(fileName, true, false)) {
            LogError("zArchive::OpenRead") << "Failed to open archive '" << fileName << "'.\n";
            return false;
        }
        stream = &fileStream;
    }
    // Every failure below calls Close, which clears this again together with the stream.
    open = true;

    uint32_t magic = 0;
    if (!stream->ReadU32(magic) || (magic != MagicWithHeader && magic != MagicPlain)) {
        LogError("zArchive::OpenRead") << "Invalid archive type '" << shownName << "'.\n";
        Close();
        return false;
    }
    if (magic == MagicWithHeader) {
        uint32_t readAlignment = 0;
        uint32_t readBlockSize = 0;
        // The word is checked as signed, so a value with the top bit set fails as negative, as
        // does one over MaxAlignment.
        bool valid = stream->ReadU32(readAlignment) && int32_t(readAlignment) >= 0 && int32_t(readAlignment) <= MaxAlignment;
        if (valid) {
            // Stored before the skip because SkipToAlignment rounds with it: the block-size word
            // sits at the first aligned offset after the alignment word.
            alignment = int32_t(readAlignment);
            valid = SkipToAlignment(stream->GetSize()) && stream->ReadU32(readBlockSize) && int32_t(readBlockSize) >= 0 &&
                    int32_t(readBlockSize) <= MaxAlignment;
        }
        if (!valid) {
            LogError("zArchive::OpenRead") << "Invalid archive header '" << shownName << "'.\n";
            // Close leaves alignment alone, so the rejected value is cleared here rather than kept
            // for the next archive.
            alignment = 0;
            Close();
            return false;
        }
        blockSize = int32_t(readBlockSize);
        hasHeader = true;
    } else {
        // A plain archive has no padding and no block size, whatever the setters held before.
        alignment = 0;
        blockSize = 0;
        hasHeader = false;
    }

    // With skipScan the directory stays empty, so FindEntry and FileRead find nothing unless the
    // public directory is filled from elsewhere.
    if (!skipScan && !ScanDirectory(shownName)) {
        Close();
        return false;
    }
    return true;
}

// Record layout: name length, name, flag byte, size, a compressed size only when bit 0 of the
// flags is set, then the data, each starting aligned.
bool zArchive::ScanDirectory(const char* fileName)
{
    const uint32_t fileSize = stream->GetSize();
    if (verbose)
        LogInfo("zArchive::OpenRead") << "No index provided, please wait while scanning archive...\n";

    while (stream->Tell() < fileSize) {
        uint32_t nameLength = 0;
        if (!SkipToAlignment(fileSize) || !stream->ReadU32(nameLength))
            break; // nothing but padding after the last entry
        // The terminator ends the scan here as a success; the 0xFF block padding after it is never
        // read.
        if (nameLength > MaxNameLength)
            break;

        char name[MaxNameLength + 1];
        uint8_t flags = 0;
        uint32_t size = 0;
        uint32_t compressedSize = 0;
        bool complete = SkipToAlignment(fileSize) && stream->Read(name, nameLength) == nameLength && SkipToAlignment(fileSize) &&
                        stream->ReadU8(flags) && SkipToAlignment(fileSize) && stream->ReadU32(size);
        // Only bit 0 decides the layout: a flag byte of 2 is read as a stored record but kept as
        // 2, and FileRead later refuses it.
        if (complete && (flags & 1) != 0)
            complete = SkipToAlignment(fileSize) && stream->ReadU32(compressedSize);
        if (complete)
            complete = SkipToAlignment(fileSize);
        name[complete ? nameLength : 0] = '\0';

        const uint32_t position = stream->Tell();
        const uint32_t stored = (flags & 1) != 0 ? compressedSize : size;
        // Offsets are kept as int32_t, so data must start at or below INT32_MAX, and the stored
        // bytes must end inside the file; the sum is taken in 64 bits so it cannot wrap.
        if (!complete || position > uint32_t(INT32_MAX) || uint64_t(position) + stored > fileSize) {
            LogError("zArchive::OpenRead") << "Truncated archive directory in '" << fileName << "'.\n";
            return false;
        }
        // Example: a compressedSize of 100 allows a size up to 100 * 1032 + 64 = 103264.
        if ((flags & 1) != 0 && uint64_t(size) > uint64_t(compressedSize) * MaxDeflateRatio + 64) {
            LogError("zArchive::OpenRead") << "Corrupt entry '" << name << "' in archive '" << fileName << "'.\n";
            return false;
        }

        // A failed allocation drops only this entry: the error is logged and the scan moves on
        // past its data.
        zArchiveEntry* entry = new (std::nothrow) zArchiveEntry;
        if (entry == nullptr || directory.Add(entry) == nullptr) {
            delete entry;
            LogError("zArchive::OpenRead") << "Could not allocate new index entry.\n";
        } else {
            entry->name.AssignRange(name, name + nameLength);
            entry->compressed = flags;
            entry->offset = int32_t(position);
            entry->size = size;
            // Stored entries read from a file repeat size here, while those written by
            // MemoryBlockWrite record 0.
            entry->compressedSize = (flags & 1) != 0 ? compressedSize : size;
            if (verbose) {
                LogInfo("zArchive::OpenRead") << "New entry: '" << entry->name << "'\n";
                LogInfo("zArchive::OpenRead") << "[method = " << unsigned(flags & 1) << ", len = " << size
                                              << ", clen = " << entry->compressedSize << ", offset = " << unsigned(position)
                                              << "].\n";
            }
        }
        // Jumps over the data to the next record; position plus stored was checked against
        // fileSize above.
        if (!stream->Seek(int32_t(position + stored), 0)) {
            LogError("zArchive::OpenRead") << "Truncated archive directory in '" << fileName << "'.\n";
            return false;
        }
    }
    if (verbose)
        LogInfo("zArchive::OpenRead") << "Done, index table built.\n\n";
    return true;
}

bool zArchive::CreateNew(const char* fileName, zStream* userStream)
{
    Close();
    if (userStream != nullptr) {
        if (!userStream->IsOpen()) {
            LogError("zArchive::CreateNew") << "Cannot open archive for writing, user stream is not open.\n";
            return false;
        }
        stream = userStream;
        stream->Rewind();
    } else {
        // The archive replaces a file of that name only once it is closed whole.
        if (fileName == nullptr || !fileStream.OpenReplacement(fileName)) {
            LogError("zArchive::CreateNew") << "Failed to open '" << (fileName != nullptr ? fileName : "") << "' as output archive.\n";
            return false;
        }
        stream = &fileStream;
    }
    open = true;
    writing = true;
    hasHeader = true;
    // The alignment word sits at offset 4 whatever its value: readers look for it there.
    if (!stream->WriteU32(MagicWithHeader) || !stream->WriteU32(uint32_t(alignment)) || !PadToAlignment() ||
        !stream->WriteU32(uint32_t(blockSize))) {
        LogError("zArchive::CreateNew") << "Failed to open '" << (fileName != nullptr ? fileName : "") << "' as output archive.\n";
        // Cleared first so that Close does not append a terminator after a failed header.
        writing = false;
        Close();
        return false;
    }
    return true;
}

bool zArchive::MemoryBlockWrite(const char* name, const void* data, uint32_t size, int level)
{
    const char* shownName = name != nullptr ? name : "";
    if (!writing) {
        LogError("zArchive::MemoryBlockWrite") << "Cannot write '" << shownName << "' (r/w mode error).\n";
        return false;
    }
    const size_t nameLength = name != nullptr ? std::strlen(name) : 0;
    // A longer name would end the directory when read, losing every later entry;
    // an empty one could never be found.
    if (nameLength == 0 || nameLength > MaxNameLength) {
        LogError("zArchive::MemoryBlockWrite") << "Invalid entry name '" << shownName << "' (1 to " << unsigned(MaxNameLength)
                                               << " characters).\n";
        return false;
    }
    // Null data is accepted only for an empty entry.
    if (data == nullptr && size != 0) {
        LogError("zArchive::MemoryBlockWrite") << "No data for '" << name << "'.\n";
        return false;
    }
    // Names must be unique, since FindEntry would only ever return the first.
    if (FindEntry(name) != nullptr) {
        LogError("zArchive::MemoryBlockWrite") << "An entry with alias '" << name << "' already exists.\n";
        return false;
    }
    // Readers take data offsets as signed 32-bit: an entry whose data could
    // start past that is refused before a byte of it is written (the bound
    // counts every field and alignment gap). An archive that outgrows 4 GiB
    // fails its writes on the disk instead.
    const uint64_t dataBound = uint64_t(stream->Tell()) + nameLength + 13 + 6 * uint64_t(alignment);
    // 13 counts the fixed fields (name length, flag byte, size, compressed size), and 6 gaps of
    // under alignment bytes precede the name length, name, flags, size, compressed size and data.
    // Example: Tell 1000, an 8-character name and alignment 16 give 1000 + 8 + 13 + 96 = 1117.
    if (dataBound > uint64_t(INT32_MAX)) {
        LogError("zArchive::MemoryBlockWrite") << "Cannot add '" << name << "': the archive would outgrow its 32-bit offsets.\n";
        return false;
    }
    zArchiveEntry* entry = new (std::nothrow) zArchiveEntry;
    ztLinkedList<zArchiveEntry*>::Node* node = entry != nullptr ? directory.Add(entry) : nullptr;
    if (node == nullptr) {
        delete entry;
        LogError("zArchive::MemoryBlockWrite") << "Failed to allocate new index entry.\n";
        return false;
    }
    entry->name = name;
    entry->size = size;

    bool written = PadToAlignment() && stream->WriteU32(uint32_t(nameLength)) && PadToAlignment() &&
                   stream->Write(name, uint32_t(nameLength)) == nameLength;
    if (verbose)
        LogHeading("zArchive::MemoryBlockWrite") << "Adding '" << name << "' to archive...\n";

    std::unique_ptr<Bytef[]> packed;
    uLongf packedSize = 0;
    if (written && level >= 0) {
        // The output buffer allows size + size / 1000 + 13 bytes; if that exceeds 32 bits, or the
        // allocation or compress2 fails, packed stays null and the entry is stored instead.
        const uint64_t bound = uint64_t(size) + size / 1000 + 13;
        if (bound <= UINT32_MAX)
            packed.reset(new (std::nothrow) Bytef[bound]);
        // compress2 reads this as the buffer's capacity and writes back the compressed length.
        packedSize = uLongf(bound);
        if (packed != nullptr && compress2(packed.get(), &packedSize, static_cast<const Bytef*>(data), size, level) != Z_OK)
            packed.reset();
        if (packed == nullptr && verbose)
            LogInfo("zArchive::MemoryBlockWrite") << "No compression achieved for '" << name << "', adding uncompressed.\n";
    }

    if (written && packed != nullptr) {
        written = PadToAlignment() && stream->WriteU8(1) && PadToAlignment() && stream->WriteU32(size) && PadToAlignment() &&
                  stream->WriteU32(uint32_t(packedSize)) && PadToAlignment();
        entry->compressed = 1;
        // Taken after the last pad, where the data begins.
        entry->offset = int32_t(stream->Tell());
        entry->compressedSize = uint32_t(packedSize);
        if (written && verbose) {
            // Example: 200000 bytes packed to 50000 log 25%.
            const uint64_t ratio = size != 0 ? uint64_t(packedSize) * 100 / size : 0;
            LogInfo("zArchive::MemoryBlockWrite") << "Was " << unsigned(size / 1000) << " KB, is now " << unsigned(packedSize / 1000)
                                                  << " KB (" << unsigned(ratio) << "%).\n";
        }
        written = written && stream->Write(packed.get(), uint32_t(packedSize)) == packedSize;
    } else if (written) {
        // A stored record has no compressed-size word, matching the reader, which reads one only
        // when bit 0 is set.
        written = PadToAlignment() && stream->WriteU8(0) && PadToAlignment() && stream->WriteU32(size) && PadToAlignment();
        entry->compressed = 0;
        entry->offset = int32_t(stream->Tell());
        entry->compressedSize = 0;
        written = written && stream->Write(data, size) == size;
    }
    if (!written) {
        LogError("zArchive::MemoryBlockWrite") << "Failed to write '" << name << "' to the archive.\n";
        // The entry leaves the directory before it is freed, so FindEntry cannot return it.
        delete directory.Remove(node);
        delete entry;
        return false;
    }
    return true;
}

bool zArchive::FileRead(const char* name, void* buffer, uint32_t capacity)
{
    const char* shownName = name != nullptr ? name : "";
    if (writing) {
        LogError("zArchive::FileRead") << "Cannot load '" << shownName << "' (r/w mode error).\n";
        return false;
    }
    const zArchiveEntry* entry = FindEntry(name);
    if (entry == nullptr) {
        LogError("zArchive::FileRead") << "Could not find '" << shownName << "'.\n";
        return false;
    }
    if (entry->compressed > 1) {
        LogError("zArchive::FileRead") << "Unknown storage method (" << unsigned(entry->compressed) << ") for '" << name << "'.\n";
        return false;
    }
    // capacity must cover the whole inflated size; a null buffer is accepted only for an empty
    // entry.
    if (capacity < entry->size || (buffer == nullptr && entry->size != 0)) {
        LogError("zArchive::FileRead") << "Buffer too small for '" << name << "' (size = " << entry->size << ").\n";
        return false;
    }
    // Going through uint32_t widens the offset to 64 bits without sign extension.
    const uint64_t offset = uint32_t(entry->offset);
    if (entry->compressed == 0) {
        if (ReadAt(offset, buffer, entry->size) != entry->size) {
            LogError("zArchive::FileRead") << "Failed to load raw source.\n";
            return false;
        }
        return true;
    }

    // The allocation below adds 16 bytes, so the size is capped to keep that sum from wrapping.
    if (entry->compressedSize > UINT32_MAX - 16) {
        LogError("zArchive::FileRead") << "Compressed size of '" << name << "' is out of range.\n";
        return false;
    }
    std::unique_ptr<Bytef[]> packed(new (std::nothrow) Bytef[entry->compressedSize + 16]);
    if (packed == nullptr) {
        LogError("zArchive::FileRead") << "Failed to allocated compressed memory support.\n";
        return false;
    }
    if (ReadAt(offset, packed.get(), entry->compressedSize) != entry->compressedSize) {
        LogError("zArchive::FileRead") << "Failed to load compressed source.\n";
        return false;
    }
    uLongf unpackedSize = entry->size;
    Bytef scratch = 0; // zlib wants somewhere to write even for an empty entry
    const int result =
        uncompress(entry->size != 0 ? static_cast<Bytef*>(buffer) : &scratch, &unpackedSize, packed.get(), entry->compressedSize);
    // A result shorter than the recorded size is a failure, though buffer may already hold part of
    // it.
    if (result != Z_OK || unpackedSize != entry->size) {
        LogError("zArchive::FileRead") << "Failed to decompress '" << name << "' (zlib error " << result << ").\n";
        return false;
    }
    return true;
}

uint32_t zArchive::ReadAt(uint64_t offset, void* buffer, uint32_t count)
{
    // A zero count returns 0 without calling the stream.
    return count != 0 ? stream->ReadAt(offset, buffer, count) : 0;
}

bool zArchive::Close()
{
    bool finished = true;
    if (writing) {
        finished = stream->WriteU32(Terminator);
        if (finished && blockSize != 0) {
            // The padding adds at least one byte: block size 2048 at position 5000 adds 2048 - 904
            // = 1144 bytes to reach 6144, and at position 4096 it adds a whole further block.
            uint32_t left = uint32_t(blockSize) - stream->Tell() % uint32_t(blockSize);
            uint8_t fill[256];
            std::memset(fill, 0xFF, sizeof(fill));
            while (finished && left > 0) {
                const uint32_t count = left < sizeof(fill) ? left : uint32_t(sizeof(fill));
                finished = stream->Write(fill, count) == count;
                left -= count;
            }
        }
        if (!finished)
            LogError("zArchive::Close") << "Failed to write the end of the archive.\n";
    }
    // Only the archive's own file is closed; a caller's stream stays open. A failed close also
    // makes the result false.
    if (stream == &fileStream && !fileStream.Close())
        finished = false;
    ClearEntries();
    if (writing)
        *GlobalLogStream << "Archive complete, closing.\n";
    // alignment, blockSize and hasHeader keep their values for the next CreateNew.
    stream = &GlobalArchiveStream;
    writing = false;
    open = false;
    return finished;
}
