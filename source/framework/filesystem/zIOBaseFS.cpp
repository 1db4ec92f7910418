/*
 * Holds the behaviour every file system shares. It keeps the open-handle list, which a derived
 * OpenDirect fills through AddHandle and a derived Close empties through RemoveHandle. It provides
 * ReadAt as a locked seek, read and restore. Open, OpenReplacement and OpenCapture try the path as
 * given first, then Locate it under each search path and open the rewritten path. Locate tests a
 * path by opening and closing it, so it depends on the derived OpenDirect and Close.
 * StripSearchPath removes such a prefix from a normalised path.
 */
#include "framework/filesystem/zIOBaseFS.h"

#include <cerrno>
#include <cstring>

zIOBaseFS::~zIOBaseFS()
{
    // Only the list records go here; the handles are not closed, so a derived destructor calls
    // CloseAll before this runs.
    handles.Clear();
}

zString zIOBaseFS::GetCurrentPath()
{
    return zString();
}

bool zIOBaseFS::SetCurrentPath(const char*)
{
    return false;
}

bool zIOBaseFS::ListDirectory(const char*, ztLinkedList<zString*>&)
{
    return false;
}

uint32_t zIOBaseFS::ReadAt(zIOHandle* handle, uint64_t offset, void* buffer, uint32_t count)
{
    // Seek takes an int32_t, so a larger offset would turn negative (0x80000000 becomes INT32_MIN)
    // and is refused instead.
    if (handle == nullptr || buffer == nullptr || offset > uint64_t(INT32_MAX))
        return 0;
    // The lock makes the seek, read and restore one step against other ReadAt callers of this file
    // system; other uses of the handle are not held off.
    zMutexLock lock(readAtLock);
    // The position is saved so the restore below leaves the handle where its own reads had left
    // it.
    const uint32_t position = Tell(handle);
    if (!Seek(handle, int32_t(offset), 0))
        return 0;
    const uint32_t got = Read(handle, buffer, count);
    Seek(handle, int32_t(position), 0);
    return got;
}

bool zIOBaseFS::CloseAll()
{
    for (ztLinkedList<zIOHandle*>::Node* node = handles.GetFirst(); node != nullptr;) {
        // Close removes and frees this node through RemoveHandle, so the next one is taken before
        // the call.
        ztLinkedList<zIOHandle*>::Node* next = node->next;
        Close(node->value);
        node = next;
    }
    return true;
}

bool zIOBaseFS::OwnsHandle(const zIOHandle* handle) const
{
    for (const ztLinkedList<zIOHandle*>::Node* node = handles.GetFirst(); node != nullptr; node = node->next) {
        if (node->value == handle)
            return true;
    }
    return false;
}

bool zIOBaseFS::AddHandle(zIOHandle* handle)
{
    return handles.Add(handle) != nullptr;
}

bool zIOBaseFS::RemoveHandle(const zIOHandle* handle)
{
    for (ztLinkedList<zIOHandle*>::Node* node = handles.GetFirst(); node != nullptr; node = node->next) {
        if (node->value == handle) {
            // Only the list record is freed; the handle itself stays for the derived Close to
            // delete.
            delete handles.Remove(node);
            return true;
        }
    }
    return false;
}

bool zIOBaseFS::LocateFile(zString& path)
{
    return Locate(path, nullptr);
}

bool zIOBaseFS::Locate(zString& path, const char* triedAsGiven)
{
    // Normalised first so the comparison with the path already tried, and every search-path
    // candidate, use the same form.
    path.NormalizePath();
    // A path the caller has just failed to open is not opened again: a
    // refusal would log its line twice.
    const bool tried = triedAsGiven != nullptr && path.Get() != nullptr && std::strcmp(path.Get(), triedAsGiven) == 0;
    if (zIOHandle* handle = tried ? nullptr : OpenDirect(path.Get(), true, false, false)) {
        Close(handle);
        return true;
    }
    // Search paths are tried in list order and the first that opens wins: prefix "data" and path
    // "x.txt" give "data/x.txt" before normalising.
    for (const ztLinkedList<zString>::Node* node = GlobalSearchPathList.GetFirst(); node != nullptr; node = node->next) {
        zString candidate(node->value);
        candidate.Append("/");
        if (!path.IsEmpty())
            candidate.Append(path.Get());
        candidate.NormalizePath();
        if (zIOHandle* handle = OpenDirect(candidate.Get(), true, false, false)) {
            Close(handle);
            // The path is rewritten only on success; on failure it keeps its normalised form.
            path = candidate;
            return true;
        }
    }
    return false;
}

zIOHandle* zIOBaseFS::Open(const char* path, bool read, bool write, bool append)
{
    if (zIOHandle* handle = OpenDirect(path, read, write, append))
        return handle;
    zString located(path);
    if (path == nullptr || !Locate(located, path))
        return nullptr;
    return OpenDirect(located.Get(), read, write, append);
}

zIOHandle* zIOBaseFS::OpenNewFile(zIOHandle* (zIOBaseFS::*open)(const char*), const char* path)
{
    // Cleared so an ENOENT left over from an earlier call cannot send a refused open on to the
    // search paths.
    errno = 0;
    if (zIOHandle* handle = (this->*open)(path))
        return handle;
    // Only a folder that is not there sends the file to a search path: a
    // refused target (a FIFO, a read-only file) is not looked for elsewhere.
    if (errno != ENOENT)
        return nullptr;
    zString located(path);
    if (path == nullptr || !Locate(located, path))
        return nullptr;
    return (this->*open)(located.Get());
}

zIOHandle* zIOBaseFS::OpenReplacement(const char* path)
{
    return OpenNewFile(&zIOBaseFS::OpenDirectReplacement, path);
}

zIOHandle* zIOBaseFS::OpenCapture(const char* path)
{
    return OpenNewFile(&zIOBaseFS::OpenDirectCapture, path);
}

bool StripSearchPath(zString& path)
{
    if (path.IsEmpty())
        return false;
    path.NormalizePath();
    for (const ztLinkedList<zString>::Node* node = GlobalSearchPathList.GetFirst(); node != nullptr; node = node->next) {
        const zString& prefix = node->value;
        const int32_t length = prefix.GetLength();
        // The prefix must be no longer than the path and match its first bytes.
        if (length > path.GetLength() || std::strncmp(path.Get(), prefix.Get() ? prefix.Get() : "", size_t(length)) != 0)
            continue;
        // "data" must not strip "database/x": the prefix has to end a path component.
        const char after = path.Get()[length];
        // Prefix "data" on "data/x" sees '/' and strips, leaving "/x"; on "database/x" it sees 'b'
        // and skips. An empty prefix strips only a path beginning with '/'.
        if (after != '\0' && after != '/' && (length == 0 || prefix.Get()[length - 1] != '/'))
            continue;
        path = zString(path.Get() + length);
        return true;
    }
    return false;
}
