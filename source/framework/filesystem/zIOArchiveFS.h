#pragma once

#include "framework/filesystem/zArchive.h"
#include "framework/filesystem/zIOBaseFS.h"

// An archive seen as a file system: mounted for reading, every file of the
// archive opens by its entry name; mounted for writing, each file written
// becomes one new entry. Each handle keeps its own position and its own
// inflated copy of a deflated entry; stored entries are read from the one
// archive file by positioned reads, so handles on different threads (the
// mixers' decoder threads) never move each other. Opening, closing and
// Connect stay on the main thread; Connect only with no handle in use.
class zIOArchiveFS : public zIOBaseFS {
public:
    zIOArchiveFS() = default;
    ~zIOArchiveFS() override;

    // Closes every handle and the archive, then opens the archive at path for
    // reading (with or without the directory scan) or creates it for writing.
    bool Connect(const char* path, bool skipScan, bool write, zStream* userStream, bool verbose);

    uint32_t GetCapabilities() override;
    zIOHandle* OpenDirect(const char* path, bool read, bool write, bool append) override;
    uint32_t Read(zIOHandle* handle, void* buffer, uint32_t count) override;
    // Only one write per handle: the whole file becomes the entry.
    uint32_t Write(zIOHandle* handle, const void* buffer, uint32_t count) override;
    uint32_t GetSize(zIOHandle* handle) override;
    bool Seek(zIOHandle* handle, int32_t offset, int mode) override;
    uint32_t Rewind(zIOHandle* handle) override;
    uint32_t Tell(zIOHandle* handle) override;
    // Positioned, without a lock: the archive file is read where the entry's
    // bytes are, whatever other readers do.
    uint32_t ReadAt(zIOHandle* handle, uint64_t offset, void* buffer, uint32_t count) override;
    bool Close(zIOHandle* handle) override;

    zArchive& GetArchive() { return archive; }
    bool IsWriteMode() const { return writeMode; }

private:
    // The entry's bytes from at on, at most count: from the inflated buffer,
    // or read from the archive file where they are stored.
    uint32_t ReadEntry(zIOHandle* handle, uint32_t at, void* buffer, uint32_t count);

    zArchive archive;
    bool writeMode = false;
};
