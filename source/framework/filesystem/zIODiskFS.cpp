#include "framework/filesystem/zIODiskFS.h"

#include "framework/filesystem/zIOHandle.h"
#include "framework/system/zLogStream.h"
#include "platform/PlatformFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

struct zIODiskHandle : zIOHandle {
    FILE* file = nullptr;
    // A replacement's file and target (its file is the one above), and
    // whether a write or flush of it fell short, which keeps the target.
    PlatformReplacement replacement;
    bool failed = false;
    // The replacement is a capture: it takes the target's place only at
    // CommitCapture, and is dropped when closed before.
    bool capture = false;
    bool append = false; // every write goes to the end
};

FILE* FileOf(zIOHandle* handle)
{
    return handle != nullptr ? static_cast<zIODiskHandle*>(handle)->file : nullptr;
}

// The line for a refusal the caller could not guess from the path alone.
void LogRefusal(const char* method, const char* path, const char* use)
{
    const int error = errno;
    if (error == PlatformNotRegularFile)
        LogError(method) << "Cannot " << use << " '" << path << "', it is not a regular file.\n";
    else if (error == PlatformFileTooLarge)
        LogError(method) << "Cannot " << use << " '" << path << "', it is 4 GiB or larger, beyond the engine's 32-bit file sizes.\n";
    errno = error;
}

} // namespace

zIODiskFS::~zIODiskFS()
{
    CloseAll();
    handles.Clear();
}

uint32_t zIODiskFS::GetCapabilities()
{
    return 0x0F;
}

bool zIODiskFS::SetCurrentPath(const char* path)
{
    return path != nullptr && PlatformSetCurrentDirectory(path);
}

bool zIODiskFS::ListDirectory(const char* pattern, ztLinkedList<zString*>& list)
{
    list.Clear();
    std::vector<std::string> names;
    if (pattern == nullptr || !PlatformListDirectory(pattern, names))
        return false;
    for (const std::string& name : names) {
        zString* entry = new (std::nothrow) zString(name.c_str());
        if (entry == nullptr)
            return false;
        if (list.Add(entry) == nullptr) {
            delete entry;
            return false;
        }
    }
    return true;
}

const char* zIODiskFS::ModeFor(bool read, bool write, bool append)
{
    if (append)
        return "a+";
    if (read && write)
        return "r+b"; // update mode: the file must exist and is not truncated
    if (read)
        return "rb";
    if (write)
        return "wb";
    return "b";
}

zIOHandle* zIODiskFS::OpenDirect(const char* path, bool read, bool write, bool append)
{
    if (path == nullptr)
        return nullptr;
    zIODiskHandle* handle = new (std::nothrow) zIODiskHandle;
    if (handle == nullptr) {
        LogError("zIODiskFS::OpenDirect") << "Failed to a create new handle.\n";
        return nullptr;
    }
    handle->file = PlatformOpenFile(path, ModeFor(read, write, append));
    handle->append = append;
    if (handle->file == nullptr)
        LogRefusal("zIODiskFS::OpenDirect", path, read || append ? "read" : "write");
    if (handle->file == nullptr || !AddHandle(handle)) {
        if (handle->file != nullptr)
            std::fclose(handle->file);
        delete handle;
        return nullptr;
    }
    return handle;
}

zIOHandle* zIODiskFS::OpenDirectReplacement(const char* path)
{
    return OpenNewFileBeside(path, "zIODiskFS::OpenDirectReplacement", false);
}

zIOHandle* zIODiskFS::OpenDirectCapture(const char* path)
{
    return OpenNewFileBeside(path, "zIODiskFS::OpenDirectCapture", true);
}

zIOHandle* zIODiskFS::OpenNewFileBeside(const char* path, const char* method, bool capture)
{
    if (path == nullptr)
        return nullptr;
    // A FIFO, a device or a standard stream holds no content a capture could
    // destroy, and a capture into a pipe wants its reader to hear it at once.
    if (capture && PlatformIsSpecialFile(path))
        return OpenDirect(path, false, true, false);
    zIODiskHandle* handle = new (std::nothrow) zIODiskHandle;
    if (handle == nullptr) {
        LogError(method) << "Failed to a create new handle.\n";
        return nullptr;
    }
    if (!PlatformBeginReplacement(path, handle->replacement)) {
        LogRefusal(method, path, "write");
        const int error = errno;
        delete handle;
        errno = error;
        return nullptr;
    }
    handle->file = handle->replacement.file;
    handle->capture = capture;
    if (!AddHandle(handle)) {
        PlatformFinishReplacement(handle->replacement, false);
        delete handle;
        return nullptr;
    }
    return handle;
}

uint32_t zIODiskFS::Read(zIOHandle* handle, void* buffer, uint32_t count)
{
    FILE* file = FileOf(handle);
    if (file == nullptr || buffer == nullptr)
        return 0;
    return uint32_t(std::fread(buffer, 1, count, file));
}

uint32_t zIODiskFS::Write(zIOHandle* handle, const void* buffer, uint32_t count)
{
    FILE* file = FileOf(handle);
    if (file == nullptr || buffer == nullptr)
        return 0;
    // Past 4 GiB the file's size and positions would wrap: only what fits
    // goes. A pipe has no position, and no size to wrap.
    if (static_cast<zIODiskHandle*>(handle)->append)
        std::fseek(file, 0, SEEK_END);
    const long position = std::ftell(file);
    const uint64_t room = position < 0 ? count : uint64_t(position) >= PlatformMaxFileSize ? 0 : PlatformMaxFileSize - uint64_t(position);
    const uint32_t written = uint32_t(std::fwrite(buffer, 1, size_t(std::min<uint64_t>(count, room)), file));
    if (written != count)
        static_cast<zIODiskHandle*>(handle)->failed = true;
    return written;
}

uint32_t zIODiskFS::GetSize(zIOHandle* handle)
{
    FILE* file = FileOf(handle);
    if (file == nullptr)
        return 0;
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    // Only a file grown past 32 bits since it was opened gets here.
    return size < 0 || uint64_t(size) > PlatformMaxFileSize ? 0 : uint32_t(size);
}

bool zIODiskFS::Seek(zIOHandle* handle, int32_t offset, int mode)
{
    FILE* file = FileOf(handle);
    if (file == nullptr)
        return false;
    const int origin = mode == 1 ? SEEK_CUR : mode == 2 ? SEEK_END : SEEK_SET;
    return std::fseek(file, offset, origin) == 0;
}

uint32_t zIODiskFS::Rewind(zIOHandle* handle)
{
    FILE* file = FileOf(handle);
    if (file == nullptr)
        return 0;
    std::fseek(file, 0, SEEK_SET);
    return Tell(handle);
}

uint32_t zIODiskFS::Tell(zIOHandle* handle)
{
    FILE* file = FileOf(handle);
    if (file == nullptr)
        return 0;
    const long position = std::ftell(file);
    return position < 0 || uint64_t(position) > PlatformMaxFileSize ? 0 : uint32_t(position);
}

uint32_t zIODiskFS::ReadAt(zIOHandle* handle, uint64_t offset, void* buffer, uint32_t count)
{
    FILE* file = FileOf(handle);
    if (file == nullptr || buffer == nullptr)
        return 0;
    return uint32_t(PlatformReadFileAt(file, offset, buffer, count));
}

bool zIODiskFS::Flush(zIOHandle* handle)
{
    FILE* file = FileOf(handle);
    if (file == nullptr)
        return false;
    if (std::fflush(file) == 0)
        return true;
    static_cast<zIODiskHandle*>(handle)->failed = true;
    return false;
}

bool zIODiskFS::CommitCapture(zIOHandle* handle)
{
    if (!OwnsHandle(handle))
        return false;
    zIODiskHandle* diskHandle = static_cast<zIODiskHandle*>(handle);
    if (diskHandle->replacement.file == nullptr)
        return true;
    // A save takes its target's place only whole, at its close.
    if (!diskHandle->capture)
        return false;
    FILE* placed = PlatformPlaceReplacement(diskHandle->replacement);
    if (placed == nullptr)
        return false;
    diskHandle->file = placed;
    return true;
}

bool zIODiskFS::Close(zIOHandle* handle)
{
    if (handle == nullptr)
        return false;
    // A handle that is not ours may be another file system's record or one
    // already freed: looking inside it would be unsafe, so it is left alone.
    if (!RemoveHandle(handle)) {
        LogError("zIODiskFS::Close") << "Trying to close a disk handle (" << zString::Format("%p", static_cast<const void*>(handle))
                                     << ") that was not opened on this file system.\n";
        return false;
    }
    zIODiskHandle* diskHandle = static_cast<zIODiskHandle*>(handle);
    bool closed = false;
    if (diskHandle->replacement.file != nullptr && diskHandle->capture) {
        // Dropping it is what closing a capture before its commit asks for.
        PlatformFinishReplacement(diskHandle->replacement, false);
        closed = true;
    } else if (diskHandle->replacement.file != nullptr)
        closed = PlatformFinishReplacement(diskHandle->replacement, !diskHandle->failed);
    else
        closed = diskHandle->file != nullptr && std::fclose(diskHandle->file) == 0;
    delete diskHandle;
    return closed;
}
