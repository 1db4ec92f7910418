/*
 * Wraps a file-system handle as a stream with typed reads and writes. Open asks OpenHandle which
 * file system can open the path and stores it in fs, so every later call on the handle goes to
 * that same file system. OpenReplacement and OpenCapture use only the current file system. Every
 * operation checks that handle is not null, and Close clears it after closing through fs. The
 * static helpers change the global current and fallback file systems, and build Exists, LoadFile,
 * GetFileSize and LocateFile on OpenHandle and Open.
 */
#include "framework/filesystem/zStream.h"

#include "framework/filesystem/zIODiskFS.h"
#include "framework/system/zLogStream.h"
#include "framework/tools/zBytes.h"

#include <new>

zStream::zStream(int32_t byteOrder) : byteOrder(byteOrder) {}

zStream::~zStream()
{
    // The handle goes back to its file system; the result of that close is lost here.
    Close();
}

bool zStream::Open(const char* path, bool read, bool write, bool append)
{
    // The old handle is released through its own file system before fs is overwritten.
    Close();
    handle = OpenHandle(path, read, write, append, fs);
    open = handle != nullptr;
    // OpenHandle leaves fs untouched when nothing opens, and Close does not clear it, so the old
    // file system would still be reported by GetFS.
    if (!open)
        fs = nullptr;
    return open;
}

bool zStream::OpenNewFile(zIOHandle* (zIOBaseFS::*openOn)(const char*), const char* path)
{
    Close();
    // Calls the base's OpenReplacement or OpenCapture, which tries the search paths when the path
    // as given names no folder that exists.
    handle = (GlobalCurrentFS->*openOn)(path);
    open = handle != nullptr;
    fs = open ? GlobalCurrentFS : nullptr;
    return open;
}

bool zStream::OpenReplacement(const char* path)
{
    return OpenNewFile(&zIOBaseFS::OpenReplacement, path);
}

bool zStream::OpenCapture(const char* path)
{
    return OpenNewFile(&zIOBaseFS::OpenCapture, path);
}

bool zStream::CommitCapture()
{
    // fs is set whenever handle is, so it is not tested separately.
    return handle != nullptr && fs->CommitCapture(handle);
}

bool zStream::Close()
{
    if (handle == nullptr)
        return true;
    // The handle goes to the file system that opened it; for a replacement, false means the target
    // was kept.
    const bool closed = fs->Close(handle);
    if (!closed)
        LogError("zStream::Close") << "File system failed to close handle.\n";
    // Cleared whatever the result, so the same handle is never handed to Close twice.
    handle = nullptr;
    open = false;
    return closed;
}

bool zStream::IsOpen() const
{
    return open;
}

uint32_t zStream::Read(void* buffer, uint32_t count)
{
    return handle != nullptr ? fs->Read(handle, buffer, count) : 0;
}

uint32_t zStream::Write(const void* buffer, uint32_t count)
{
    return handle != nullptr ? fs->Write(handle, buffer, count) : 0;
}

bool zStream::Flush()
{
    return handle != nullptr && fs->Flush(handle);
}

uint32_t zStream::GetSize()
{
    return handle != nullptr ? fs->GetSize(handle) : 0;
}

bool zStream::Seek(int32_t offset, int mode)
{
    return handle != nullptr && fs->Seek(handle, offset, mode);
}

uint32_t zStream::Rewind()
{
    return handle != nullptr ? fs->Rewind(handle) : 0;
}

uint32_t zStream::Tell()
{
    return handle != nullptr ? fs->Tell(handle) : 0;
}

uint32_t zStream::ReadAt(uint64_t offset, void* buffer, uint32_t count)
{
    return handle != nullptr ? fs->ReadAt(handle, offset, buffer, count) : 0;
}

bool zStream::ReadU8(uint8_t& value)
{
    return Read(&value, 1) == 1;
}

bool zStream::ReadU16(uint16_t& value)
{
    if (Read(&value, 2) != 2)
        return false;
    // With byte order 1 the bytes 34 12 read as 0x1234; any other order swaps them to 0x3412.
    if (byteOrder != 1)
        SwapBytes(2, &value);
    return true;
}

bool zStream::ReadU32(uint32_t& value)
{
    if (Read(&value, 4) != 4)
        return false;
    if (byteOrder != 1)
        SwapBytes(4, &value);
    return true;
}

bool zStream::WriteU8(uint8_t value)
{
    return Write(&value, 1) == 1;
}

bool zStream::WriteU16(uint16_t value)
{
    // The swap works on the copy passed in, so the caller's value is untouched.
    if (byteOrder != 1)
        SwapBytes(2, &value);
    return Write(&value, 2) == 2;
}

bool zStream::WriteU32(uint32_t value)
{
    if (byteOrder != 1)
        SwapBytes(4, &value);
    return Write(&value, 4) == 4;
}

zIOBaseFS* zStream::SetCurrentFS(zIOBaseFS* fs)
{
    // A caller passing null gets null back, although the disk is now current.
    GlobalCurrentFS = fs != nullptr ? fs : &GlobalDiskFS;
    return fs;
}

zIOBaseFS* zStream::GetCurrentFS()
{
    return GlobalCurrentFS;
}

bool zStream::QueueFallbackFS(zIOBaseFS* fs)
{
    if (fs == nullptr)
        return false;
    // The queue is searched linearly, so a duplicate is found however deep it sits.
    for (const ztLinkedList<zIOBaseFS*>::Node* node = GlobalFallbackFSList.GetFirst(); node != nullptr; node = node->next) {
        if (node->value == fs) {
            LogWarning("zStream::QueueFallbackFS") << "Fallback file system already queued.\n";
            return true;
        }
    }
    return GlobalFallbackFSList.Add(fs) != nullptr;
}

zIOHandle* zStream::OpenHandle(const char* path, bool read, bool write, bool append, zIOBaseFS*& fs)
{
    if (zIOHandle* handle = GlobalCurrentFS->Open(path, read, write, append)) {
        fs = GlobalCurrentFS;
        return handle;
    }
    // Only reads fall back: a file is written where the current file system puts it.
    if (read) {
        for (const ztLinkedList<zIOBaseFS*>::Node* node = GlobalFallbackFSList.GetFirst(); node != nullptr; node = node->next) {
            // Null entries are skipped because the list is global and may be filled by other code
            // than QueueFallbackFS.
            if (node->value == nullptr)
                continue;
            if (zIOHandle* handle = node->value->Open(path, read, write, append)) {
                fs = node->value;
                return handle;
            }
        }
    }
    return nullptr;
}

bool zStream::Exists(const char* path)
{
    zIOBaseFS* fs = nullptr;
    zIOHandle* handle = OpenHandle(path, true, false, false, fs);
    if (handle == nullptr)
        return false;
    // The file only had to open; the result of closing it is not part of the answer.
    fs->Close(handle);
    return true;
}

uint32_t zStream::LoadFile(const char* path, char*& buffer)
{
    buffer = nullptr;
    zStream stream;
    // Read-only, so the fallback file systems are tried too; the stream closes itself on every
    // return.
    if (!stream.Open(path, true, false))
        return 0;
    // For an empty file, size 0 still gets a non-null new char[0], and the read of 0 bytes
    // matches.
    const uint32_t size = stream.GetSize();
    char* data = new (std::nothrow) char[size];
    if (data == nullptr)
        return 0;
    // A file that shrank since its size was taken cannot be delivered whole.
    if (stream.Read(data, size) != size) {
        delete[] data;
        return 0;
    }
    // The buffer is handed over only once the whole file has been read into it.
    buffer = data;
    return size;
}

uint32_t zStream::GetFileSize(const char* path)
{
    zStream stream;
    if (!stream.Open(path, true, false))
        return 0;
    // 0 is also the answer for an empty file, so it cannot tell an empty file from a missing one.
    return stream.GetSize();
}

bool zStream::LocateFile(zString& path)
{
    // The first attempt normalises the path in place, so each fallback receives the normalised
    // form.
    if (GlobalCurrentFS->LocateFile(path))
        return true;
    for (const ztLinkedList<zIOBaseFS*>::Node* node = GlobalFallbackFSList.GetFirst(); node != nullptr; node = node->next) {
        if (node->value != nullptr && node->value->LocateFile(path))
            return true;
    }
    return false;
}
