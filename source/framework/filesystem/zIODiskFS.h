#pragma once

#include "framework/filesystem/zIOBaseFS.h"

// The file system of the local disk, over C stdio. Its sizes and positions
// are 32-bit: a file of 4 GiB or more is refused at open with an error line
// naming it (so "FileExists" answers false and every loader fails on it, as
// on any file the engine cannot read, never reading it as a smaller one), and
// a write that would take a file past 4 GiB - 1 bytes writes only what fits,
// which its writer sees as a short write.
//
// Replacements (OpenDirectReplacement) write a new file beside the target
// and rename it over the target at Close when every write and flush went
// well (PlatformBeginReplacement says what targets are taken: links are
// followed; directories, FIFOs, devices and files that may not be written
// are refused at once, FIFOs and devices with a line saying so). Captures
// (OpenDirectCapture) are replacements that take the target's place at
// CommitCapture and go on growing there; FIFOs and devices are written in
// place.
class zIODiskFS : public zIOBaseFS {
public:
    zIODiskFS() = default;
    ~zIODiskFS() override;

    uint32_t GetCapabilities() override;
    bool SetCurrentPath(const char* path) override;
    bool ListDirectory(const char* pattern, ztLinkedList<zString*>& list) override;
    zIOHandle* OpenDirect(const char* path, bool read, bool write, bool append) override;
    zIOHandle* OpenDirectReplacement(const char* path) override;
    zIOHandle* OpenDirectCapture(const char* path) override;
    bool CommitCapture(zIOHandle* handle) override;
    uint32_t Read(zIOHandle* handle, void* buffer, uint32_t count) override;
    uint32_t Write(zIOHandle* handle, const void* buffer, uint32_t count) override;
    uint32_t GetSize(zIOHandle* handle) override;
    bool Seek(zIOHandle* handle, int32_t offset, int mode) override;
    uint32_t Rewind(zIOHandle* handle) override;
    uint32_t Tell(zIOHandle* handle) override;
    // A positioned read of the file itself: bytes a handle written through
    // still holds in its buffer are not seen (Flush first).
    uint32_t ReadAt(zIOHandle* handle, uint64_t offset, void* buffer, uint32_t count) override;
    bool Flush(zIOHandle* handle) override;
    // For a replacement, false also when a write or flush of it failed: the
    // target is then left as it was. A capture never committed is dropped.
    bool Close(zIOHandle* handle) override;

    // The C stdio mode for a set of open flags ("rb", "wb", "r+b", "a+").
    static const char* ModeFor(bool read, bool write, bool append);

private:
    zIOHandle* OpenNewFileBeside(const char* path, const char* method, bool capture);
};

extern zIODiskFS GlobalDiskFS;
