/*
 * Presents one zArchive as a file system of handles. Connect opens the archive for reading or
 * creates it for writing and fixes the mode; OpenDirect makes a handle per name. A read handle
 * points at the archive's directory entry and, for a deflated entry, holds the whole inflated data
 * in its own buffer, while a stored entry is read from the archive file on each call. A write
 * handle takes exactly one Write, which becomes a new entry. Handles keep their own position, and
 * their entry pointers live in the archive's directory.
 */
#include "framework/filesystem/zIOArchiveFS.h"

#include "framework/filesystem/zIOHandle.h"
#include "framework/system/zLogStream.h"

#include <cstring>
#include <new>

namespace {

// OpenDirect creates every handle of this file system as this type, and each method casts back to
// it without a check.
struct zIOArchiveHandle : zIOHandle {
    zString fileName;
    zArchiveEntry* entry = nullptr; // null for a write handle until its write
    // Read offset in the entry's inflated bytes, from 0 up to the entry's size.
    uint32_t position = 0;
    // Owned by the handle and freed with delete[] when it closes; null for stored entries and
    // write handles.
    uint8_t* buffer = nullptr;      // the inflated data of a deflated entry
};

zIOArchiveHandle* AsArchiveHandle(zIOHandle* handle)
{
    return static_cast<zIOArchiveHandle*>(handle);
}

} // namespace

zIOArchiveFS::~zIOArchiveFS()
{
    // Handles go first because their entry pointers point into the directory that archive.Close
    // deletes.
    CloseAll();
    archive.Close();
    handles.Clear();
}

bool zIOArchiveFS::Connect(const char* path, bool skipScan, bool write, zStream* userStream, bool verbose)
{
    // The current archive and its handles go first; writeMode changes only when the new archive
    // opens.
    CloseAll();
    archive.Close();
    LogHeading("zIOArchiveFS::Connect") << "Filesystem connecting to archive '" << (path != nullptr ? path : "") << "'...\n";
    archive.verbose = verbose;
    const bool connected = write ? archive.CreateNew(path, userStream) : archive.OpenRead(path, skipScan, userStream);
    if (connected)
        writeMode = write;
    return connected;
}

uint32_t zIOArchiveFS::GetCapabilities()
{
    return 0x4B;
}

zIOHandle* zIOArchiveFS::OpenDirect(const char* path, bool read, bool write, bool append)
{
    if (path == nullptr)
        return nullptr;
    // The archive is either written or read, never both, so each handle must match the connected
    // mode.
    if (read && writeMode) {
        LogError("zIOArchiveFS::OpenDirect") << "Cannot create read handle (r/w mode error).\n";
        return nullptr;
    }
    if (write && !writeMode) {
        LogError("zIOArchiveFS::OpenDirect") << "Cannot create write handle (r/w mode error).\n";
        return nullptr;
    }
    if (append) {
        LogError("zIOArchiveFS::OpenDirect") << "Append mode is not supported.\n";
        return nullptr;
    }
    zIOArchiveHandle* handle = new (std::nothrow) zIOArchiveHandle;
    if (handle == nullptr) {
        LogError("zIOArchiveFS::OpenDirect") << "Failed to create new archive handle.\n";
        return nullptr;
    }
    // A write handle needs the name for its one Write.
    handle->fileName = path;

    if (read) {
        handle->entry = archive.FindEntry(path);
        if (handle->entry == nullptr) {
            delete handle;
            return nullptr;
        }
        // Anything but a stored entry goes through the archive's loader, which
        // inflates it or refuses what it cannot read.
        if (handle->entry->compressed != 0) {
            const uint32_t size = handle->entry->size;
            // A size of 0 still gives a non-null zero-length array, which FileRead accepts for an
            // empty entry.
            handle->buffer = new (std::nothrow) uint8_t[size];
            if (handle->buffer == nullptr) {
                LogError("zIOArchiveFS::OpenDirect") << "Failed to allocate stream buffer (size = " << size << ").\n";
                delete handle;
                return nullptr;
            }
            // The loader has said why it refused the entry.
            if (!archive.FileRead(path, handle->buffer, size)) {
                delete[] handle->buffer;
                delete handle;
                return nullptr;
            }
        }
    }
    if (!AddHandle(handle)) {
        LogError("zIOArchiveFS::OpenDirect") << "Failed to create new archive handle.\n";
        // delete[] on a null buffer does nothing, so stored-entry and write handles need no
        // special case.
        delete[] handle->buffer;
        delete handle;
        return nullptr;
    }
    return handle;
}

uint32_t zIOArchiveFS::Read(zIOHandle* base, void* buffer, uint32_t count)
{
    zIOArchiveHandle* handle = AsArchiveHandle(base);
    if (handle == nullptr || handle->entry == nullptr || buffer == nullptr)
        return 0;
    count = ReadEntry(handle, handle->position, buffer, count);
    // Advances only by what was read, so a short read at the end leaves position at the entry's
    // size.
    handle->position += count;
    return count;
}

uint32_t zIOArchiveFS::ReadAt(zIOHandle* base, uint64_t offset, void* buffer, uint32_t count)
{
    zIOArchiveHandle* handle = AsArchiveHandle(base);
    // An offset equal to the size passes and reads 0 bytes; the handle's position does not move.
    if (handle == nullptr || handle->entry == nullptr || buffer == nullptr || offset > handle->entry->size)
        return 0;
    return ReadEntry(handle, uint32_t(offset), buffer, count);
}

uint32_t zIOArchiveFS::ReadEntry(zIOHandle* base, uint32_t at, void* buffer, uint32_t count)
{
    zIOArchiveHandle* handle = AsArchiveHandle(base);
    // at is never above the size: Seek caps position at it and Read advances only by what fits.
    // Example: size 100, at 90 and count 50 read 10 bytes.
    const uint32_t left = handle->entry->size - at;
    if (count > left)
        count = left;
    if (count == 0)
        return 0;
    if (handle->buffer != nullptr) {
        std::memcpy(buffer, handle->buffer + at, count);
        return count;
    }
    // Without an inflated buffer only stored entries can be read, and not while the archive is
    // being written.
    if (archive.IsWriting() || handle->entry->compressed != 0)
        return 0;
    // Every stream of the archive reads the one archive file, each on its
    // own thread: a positioned read, never a seek of the shared file.
    return archive.ReadAt(uint64_t(uint32_t(handle->entry->offset)) + at, buffer, count);
}

uint32_t zIOArchiveFS::Write(zIOHandle* base, const void* buffer, uint32_t count)
{
    zIOArchiveHandle* handle = AsArchiveHandle(base);
    if (handle == nullptr)
        return 0;
    // A second Write is refused because the first already made a finished entry.
    if (handle->entry != nullptr) {
        LogError("zIOArchiveFS::Write") << "Cannot perform subsequent write to file, this file system does not support streaming.\n";
        return 0;
    }
    // Level 6 deflates; MemoryBlockWrite stores the data instead when compression fails.
    if (!archive.MemoryBlockWrite(handle->fileName.Get(), buffer, count, 6)) {
        LogError("zIOArchiveFS::Write") << "Failed to compress data to archive.\n";
        return 0;
    }
    // From here GetSize reports the written size and later writes are refused.
    handle->entry = archive.FindEntry(handle->fileName.Get());
    // Every byte was taken: callers compare the result with what they wrote.
    return count;
}

uint32_t zIOArchiveFS::GetSize(zIOHandle* base)
{
    zIOArchiveHandle* handle = AsArchiveHandle(base);
    return handle != nullptr && handle->entry != nullptr ? handle->entry->size : 0;
}

bool zIOArchiveFS::Seek(zIOHandle* base, int32_t offset, int mode)
{
    zIOArchiveHandle* handle = AsArchiveHandle(base);
    if (handle == nullptr)
        return false;
    // A write handle before its write has size 0, so only offset 0 is reachable.
    const int64_t size = handle->entry != nullptr ? handle->entry->size : 0;
    int64_t target = 0;
    switch (mode) {
    case 0: target = offset; break;
    case 1: target = int64_t(handle->position) + offset; break;
    case 2: target = size + offset; break;
    // An unknown mode leaves the position alone and still reports success.
    default: return true;
    }
    // The target may reach the size but not pass it; 64-bit arithmetic keeps a negative offset
    // from wrapping.
    if (target < 0 || target > size)
        return false;
    handle->position = uint32_t(target);
    return true;
}

uint32_t zIOArchiveFS::Rewind(zIOHandle* base)
{
    zIOArchiveHandle* handle = AsArchiveHandle(base);
    if (handle != nullptr)
        handle->position = 0;
    return 0;
}

uint32_t zIOArchiveFS::Tell(zIOHandle* base)
{
    zIOArchiveHandle* handle = AsArchiveHandle(base);
    return handle != nullptr ? handle->position : 0;
}

bool zIOArchiveFS::Close(zIOHandle* base)
{
    if (base == nullptr)
        return false;
    // Only the address of a handle that is not ours is safe to use.
    if (!RemoveHandle(base)) {
        LogError("zIOArchiveFS::Close") << "Trying to close a handle (" << zString::Format("%p", static_cast<const void*>(base))
                                        << ") that was not opened on this file system.\n";
        return false;
    }
    zIOArchiveHandle* handle = AsArchiveHandle(base);
    // Only the inflated copy is freed; the entry itself stays in the archive's directory.
    delete[] handle->buffer;
    delete handle;
    return true;
}
