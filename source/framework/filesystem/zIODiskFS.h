#pragma once

#include "framework/filesystem/zIOBaseFS.h"

// The file system of the local disk, over C stdio.
//
// Replacements (OpenDirectReplacement) write a new file beside the target
// and rename it over the target at Close when every write and flush went
// well (PlatformBeginReplacement says what targets are taken: links are
// followed; directories, FIFOs, devices and files that may not be written
// are refused at once, with a line for the first three).
class zIODiskFS : public zIOBaseFS {
public:
    zIODiskFS() = default;
    ~zIODiskFS() override;

    uint32_t GetCapabilities() override;
    bool SetCurrentPath(const char* path) override;
    bool ListDirectory(const char* pattern, ztLinkedList<zString*>& list) override;
    zIOHandle* OpenDirect(const char* path, bool read, bool write, bool append) override;
    zIOHandle* OpenDirectReplacement(const char* path) override;
    uint32_t Read(zIOHandle* handle, void* buffer, uint32_t count) override;
    uint32_t Write(zIOHandle* handle, const void* buffer, uint32_t count) override;
    uint32_t GetSize(zIOHandle* handle) override;
    bool Seek(zIOHandle* handle, int32_t offset, int mode) override;
    uint32_t Rewind(zIOHandle* handle) override;
    uint32_t Tell(zIOHandle* handle) override;
    bool Flush(zIOHandle* handle) override;
    // For a replacement, false also when a write or flush of it failed: the
    // target is then left as it was.
    bool Close(zIOHandle* handle) override;

    // The C stdio mode for a set of open flags ("rb", "wb", "r+b", "a+").
    static const char* ModeFor(bool read, bool write, bool append);
};

extern zIODiskFS GlobalDiskFS;
