/*
 * Exercises zIOArchiveFS, a file system that serves the entries of one archive file. The fixture
 * writes an archive holding a stored entry and a deflated entry, and each test connects a fresh
 * zIOArchiveFS to that file in read mode or write mode. Reads go through OpenDirect, Read and Seek
 * on handles, or through zStream once zStream::SetCurrentFS has chosen the file system. The tests
 * check the logged lines through LogCapture, the open-handle count the file system keeps, the
 * single write each write handle allows, the refusal of damaged entries, and reads made from
 * several threads at once.
 */
#include "framework/filesystem/zIOArchiveFS.h"

#include "framework/filesystem/zIODiskFS.h"
#include "support/FileSystemGuard.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Members are built in declaration order, so guard is built before dir and outlives it; packed is
// the text the deflated entry must read back as.
class zIOArchiveFSFixture : public ::testing::Test {
protected:
    // An archive of a stored and a deflated file, written through the file system itself.
    std::string MakeArchive()
    {
        // Connecting with the third argument true mounts in write mode, as IsWriteMode confirms in
        // a later test, so entries can be added.
        const std::string file = dir.Path("data.zar");
        zIOArchiveFS writer;
        EXPECT_TRUE(writer.Connect(file.c_str(), false, true, nullptr, false));
        // A last argument of -1 stores the ten bytes; the many-threads test passes 1 for its
        // deflated entry.
        EXPECT_TRUE(writer.GetArchive().MemoryBlockWrite("raw.txt", "0123456789", 10, -1));
        // This entry goes in through a write handle, whose one Write compresses the data into the
        // archive.
        zIOHandle* handle = writer.OpenDirect("packed.txt", false, true, false);
        EXPECT_NE(handle, nullptr);
        // A single Write carries the whole entry, because this file system refuses any later write
        // on the same handle.
        EXPECT_EQ(writer.Write(handle, packed.data(), uint32_t(packed.size())), packed.size());
        EXPECT_TRUE(writer.Close(handle));
        return file;
    }

    FileSystemGuard guard;
    TempDir dir;
    // 400 'p' bytes followed by "end", 403 bytes in all, so a seek from the end can be checked
    // against three distinct bytes.
    const std::string packed = std::string(400, 'p') + "end";
};

std::string ReadWhole(zStream& stream)
{
    // The buffer is sized from GetSize and then cut to the count Read returns, so a short read
    // gives a shorter string instead of trailing zero bytes.
    std::string text(stream.GetSize(), '\0');
    text.resize(stream.Read(text.data(), uint32_t(text.size())));
    return text;
}

} // namespace

TEST_F(zIOArchiveFSFixture, FilesReadBackThroughStreams)
{
    const std::string file = MakeArchive();
    zIOArchiveFS fs;
    LogCapture capture;
    // The last argument true makes Connect log its progress, including a "New entry" line for each
    // entry it finds.
    ASSERT_TRUE(fs.Connect(file.c_str(), false, false, nullptr, true));
    EXPECT_TRUE(capture.Contains("[H] zIOArchiveFS::Connect (") &&
                capture.Contains("Filesystem connecting to archive '" + file + "'...\n"));
    EXPECT_TRUE(capture.Contains("New entry: 'packed.txt'\n"));
    EXPECT_EQ(fs.GetCapabilities(), 0x4Bu);
    // The archive has no directories: there is no current path, setting one fails and listing
    // fails.
    EXPECT_TRUE(fs.GetCurrentPath().IsEmpty());
    EXPECT_FALSE(fs.SetCurrentPath("/"));
    ztLinkedList<zString*> names;
    EXPECT_FALSE(fs.ListDirectory("*", names));

    // From here on, zStream opens resolve their names through fs.
    zStream::SetCurrentFS(&fs);
    zStream raw;
    zStream deflated;
    ASSERT_TRUE(raw.Open("raw.txt", true, false));
    ASSERT_TRUE(deflated.Open("packed.txt", true, false));
    EXPECT_EQ(ReadWhole(deflated), packed);
    // Interleaved reads of a stored entry keep their own position.
    char part[4] = {};
    EXPECT_EQ(raw.Read(part, 3), 3u);
    EXPECT_EQ(std::string(part, 3), "012");
    // Mode 2 counts from the end: 403 - 3 puts the position at 400, so a 4-byte read returns only
    // the 3 bytes left.
    EXPECT_TRUE(deflated.Seek(-3, 2));
    EXPECT_EQ(deflated.Read(part, 4), 3u);
    EXPECT_EQ(std::string(part, 3), "end");
    // The raw stream resumes at 3, unaffected by the reads and seek on the deflated stream.
    EXPECT_EQ(raw.Read(part, 4), 4u);
    EXPECT_EQ(std::string(part, 4), "3456");
    EXPECT_EQ(raw.Tell(), 7u);
    // At position 7 only 3 of the 10 bytes remain, and the read after that returns nothing.
    EXPECT_EQ(raw.Read(part, 4), 3u) << "reads stop at the entry's end";
    EXPECT_EQ(raw.Read(part, 4), 0u);
    EXPECT_EQ(raw.Rewind(), 0u);
    EXPECT_EQ(raw.Read(part, 1), 1u);
    EXPECT_EQ(part[0], '0');
    // Only the two streams hold handles; the 1-byte reads and the rewind opened none.
    EXPECT_EQ(fs.GetOpenHandleCount(), 2);

    char* buffer = nullptr;
    // LoadFile allocates the buffer it fills, and the caller frees it with delete[].
    EXPECT_EQ(zStream::LoadFile("raw.txt", buffer), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    delete[] buffer;
}

// Modes 0, 1 and 2 count from the start, the current position and the end of the 10-byte entry.
// Each case first moves to 3. A target outside 0..10 is refused and leaves the position at 3. For
// example, mode 1 with 7 reaches 10 and is accepted, while 8 would reach 11. Mode 7 is accepted
// without moving.
TEST_F(zIOArchiveFSFixture, SeekStaysInsideTheEntry)
{
    const std::string file = MakeArchive();
    zIOArchiveFS fs;
    ASSERT_TRUE(fs.Connect(file.c_str(), false, false, nullptr, false));
    zIOHandle* handle = fs.OpenDirect("raw.txt", true, false, false);
    ASSERT_NE(handle, nullptr);
    struct Case {
        uint32_t from;
        int32_t offset;
        int mode;
        bool accepted;
        uint32_t position;
    } const cases[] = {
        {3, 10, 0, true, 10}, {3, 11, 0, false, 3}, {3, -1, 0, false, 3}, {3, 0, 0, true, 0},
        {3, 7, 1, true, 10},  {3, 8, 1, false, 3},  {3, -3, 1, true, 0},  {3, -4, 1, false, 3},
        {3, 0, 2, true, 10},  {3, -10, 2, true, 0}, {3, -11, 2, false, 3}, {3, 1, 2, false, 3},
        {3, 5, 7, true, 3},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fs.Seek(handle, int32_t(c.from), 0));
        // The offset and mode are streamed into the failure message to name the failing case.
        EXPECT_EQ(fs.Seek(handle, c.offset, c.mode), c.accepted) << c.offset << " mode " << c.mode;
        EXPECT_EQ(fs.Tell(handle), c.position) << c.offset << " mode " << c.mode;
    }
    EXPECT_EQ(fs.GetSize(handle), 10u);
    EXPECT_TRUE(fs.Close(handle));
}

// A read-mounted archive refuses write and append handles and logs why. A write-mounted one
// refuses read handles. A name that is not in the archive gives null without logging anything.
TEST_F(zIOArchiveFSFixture, HandlesFollowTheMountMode)
{
    const std::string file = MakeArchive();
    zIOArchiveFS fs;
    ASSERT_TRUE(fs.Connect(file.c_str(), false, false, nullptr, false));
    struct Case {
        bool read, write, append;
        const char* message;
    } const readModeCases[] = {
        {false, true, false, "Cannot create write handle (r/w mode error).\n"},
        {true, true, false, "Cannot create write handle (r/w mode error).\n"},
        {true, false, true, "Append mode is not supported.\n"},
    };
    for (const Case& c : readModeCases) {
        LogCapture capture;
        EXPECT_EQ(fs.OpenDirect("raw.txt", c.read, c.write, c.append), nullptr);
        EXPECT_TRUE(capture.Contains("[!] zIOArchiveFS::OpenDirect (") && capture.Contains(c.message)) << c.message;
    }
    {
        LogCapture capture;
        // Entry names match case exactly: "Raw.txt" does not find "raw.txt".
        EXPECT_EQ(fs.OpenDirect("Raw.txt", true, false, false), nullptr);
        EXPECT_EQ(fs.OpenDirect(nullptr, true, false, false), nullptr);
        EXPECT_TRUE(capture.lines.empty()) << "a missing entry is not an error";
    }
    // None of the refused opens left a handle behind.
    EXPECT_EQ(fs.GetOpenHandleCount(), 0);

    zIOArchiveFS writer;
    ASSERT_TRUE(writer.Connect(dir.Path("new.zar").c_str(), false, true, nullptr, false));
    EXPECT_TRUE(writer.IsWriteMode());
    LogCapture capture;
    EXPECT_EQ(writer.OpenDirect("x", true, false, false), nullptr);
    EXPECT_TRUE(capture.Contains("Cannot create read handle (r/w mode error).\n"));
}

TEST_F(zIOArchiveFSFixture, EachWriteHandleWritesOnce)
{
    const std::string file = dir.Path("written.zar");
    {
        zIOArchiveFS fs;
        ASSERT_TRUE(fs.Connect(file.c_str(), false, true, nullptr, false));
        zStream::SetCurrentFS(&fs);
        zStream out;
        ASSERT_TRUE(out.Open("scene.zml", false, true));
        // A new write handle has size 0 until its one Write sets it.
        EXPECT_EQ(out.GetSize(), 0u);
        EXPECT_EQ(out.Write("<ZML=1.0>", 9), 9u);
        EXPECT_EQ(out.GetSize(), 9u);
        LogCapture capture;
        // The second Write on the same handle returns 0 and logs that streaming is not supported.
        EXPECT_EQ(out.Write("more", 4), 0u);
        EXPECT_TRUE(capture.Contains("[!] zIOArchiveFS::Write (") &&
                    capture.Contains("Cannot perform subsequent write to file, this file system does not support streaming.\n"));
        char byte = 0;
        // A write handle cannot be read.
        EXPECT_EQ(out.Read(&byte, 1), 0u);

        zStream again;
        // A second handle for the same name opens, but its Write fails because the alias already
        // exists, so the first content stays.
        ASSERT_TRUE(again.Open("scene.zml", false, true));
        EXPECT_EQ(again.Write("x", 1), 0u);
        EXPECT_TRUE(capture.Contains("An entry with alias 'scene.zml' already exists.\n"));
        EXPECT_TRUE(capture.Contains("Failed to compress data to archive.\n"));
        // The current file system is reset before fs is destroyed at the end of this block.
        zStream::SetCurrentFS(nullptr);
    }
    zIOArchiveFS fs;
    ASSERT_TRUE(fs.Connect(file.c_str(), false, false, nullptr, false));
    // Reconnecting in read mode finds exactly one entry, holding the first write.
    EXPECT_EQ(fs.GetArchive().directory.GetCount(), 1);
    char text[9];
    ASSERT_TRUE(fs.GetArchive().FileRead("scene.zml", text, 9));
    EXPECT_EQ(std::string(text, 9), "<ZML=1.0>");
}

TEST_F(zIOArchiveFSFixture, MountedArchiveFallsBackToTheDiskForReadsOnly)
{
    const std::string file = MakeArchive();
    dir.Write("disk.txt", "on disk");
    zIOArchiveFS fs;
    ASSERT_TRUE(fs.Connect(file.c_str(), false, false, nullptr, true));
    zStream::SetCurrentFS(&fs);
    // Opens that fail on the archive fall back to GlobalDiskFS, which searches the directories in
    // GlobalSearchPathList.
    zStream::QueueFallbackFS(&GlobalDiskFS);
    GlobalSearchPathList.Add(zString(dir.Path().c_str()));

    zStream in;
    ASSERT_TRUE(in.Open("disk.txt", true, false));
    // disk.txt is not in the archive, so the stream ends up on the disk file system.
    EXPECT_EQ(in.GetFS(), &GlobalDiskFS);
    EXPECT_EQ(ReadWhole(in), "on disk");
    // Reopening the same stream on an archive entry moves it back to fs.
    ASSERT_TRUE(in.Open("packed.txt", true, false));
    EXPECT_EQ(in.GetFS(), &fs);
    in.Close();

    LogCapture capture;
    zStream out;
    // A write open does not fall back to the disk: it fails with the archive's mode error, and the
    // disk file keeps its content.
    EXPECT_FALSE(out.Open(dir.Path("disk.txt").c_str(), false, true));
    EXPECT_TRUE(capture.Contains("Cannot create write handle (r/w mode error).\n"));
    EXPECT_EQ(dir.Read("disk.txt"), "on disk");
}

// An entry the loader refuses is reported once, by the loader, with the true
// reason: no failed allocation is claimed for it.
TEST_F(zIOArchiveFSFixture, BrokenEntriesAreRefusedWithOneTrueLine)
{
    const std::string file = MakeArchive();
    struct Case {
        const char* name;
        void (*damage)(zArchiveEntry& entry);
        const char* line;
    } const cases[] = {
        {"inflates to fewer bytes than its size", [](zArchiveEntry& e) { e.size += 10; },
         "[!] zArchive::FileRead Failed to decompress 'packed.txt' (zlib error "},
        {"inflates to more bytes than its size", [](zArchiveEntry& e) { e.size -= 10; },
         "[!] zArchive::FileRead Failed to decompress 'packed.txt' (zlib error "},
        {"unknown storage method", [](zArchiveEntry& e) { e.compressed = 2; },
         "[!] zArchive::FileRead Unknown storage method (2) for 'packed.txt'.\n"},
        {"data cut short", [](zArchiveEntry& e) { e.compressedSize -= 4; },
         "[!] zArchive::FileRead Failed to decompress 'packed.txt' (zlib error "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zIOArchiveFS fs;
        ASSERT_TRUE(fs.Connect(file.c_str(), false, false, nullptr, false));
        // Only the in-memory directory entry is altered, so the file stays intact and each case
        // connects anew.
        c.damage(*fs.GetArchive().FindEntry("packed.txt"));
        LogCapture capture;
        EXPECT_EQ(fs.OpenDirect("packed.txt", true, false, false), nullptr);
        EXPECT_EQ(fs.GetOpenHandleCount(), 0);
        // Exactly one line is logged, from the loader and none from the file system.
        ASSERT_EQ(capture.lines.size(), 1u);
        // The place in the code is left out of the comparison.
        std::string line = capture.lines[0];
        // The text from " (" through the matching ")" is cut out: "A (where) B" becomes "A B".
        const size_t open = line.find(" (");
        const size_t close = line.find(") ", open);
        ASSERT_NE(close, std::string::npos) << line;
        line.erase(open, close + 1 - open);
        // rfind at 0 is a prefix test, since the zlib error code that follows can vary.
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
    }
}

TEST_F(zIOArchiveFSFixture, ForeignHandlesAreRefused)
{
    const std::string file = MakeArchive();
    zIOArchiveFS fs;
    ASSERT_TRUE(fs.Connect(file.c_str(), false, false, nullptr, false));
    LogCapture capture;
    zIOHandle* handle = fs.OpenDirect("raw.txt", true, false, false);
    ASSERT_NE(handle, nullptr);
    zIOArchiveFS other;
    // A handle from another file system is refused and logged, and it stays open on its owner.
    EXPECT_FALSE(other.Close(handle));
    EXPECT_TRUE(capture.Contains("[!] zIOArchiveFS::Close (") && capture.Contains(") that was not opened on this file system.\n"));
    EXPECT_TRUE(fs.Close(handle));
    // A second close of the same handle is refused.
    EXPECT_FALSE(fs.Close(handle));
    EXPECT_FALSE(fs.Close(nullptr));

    // A failed connection leaves no archive behind.
    EXPECT_FALSE(fs.Connect(dir.Path("missing.zar").c_str(), false, false, nullptr, false));
    // Even the entry from the earlier successful connection is no longer found.
    EXPECT_EQ(fs.OpenDirect("raw.txt", true, false, false), nullptr);
}

TEST_F(zIOArchiveFSFixture, ReconnectingAndDestroyingCloseEveryHandle)
{
    const std::string file = MakeArchive();
    zIOArchiveFS* fs = new zIOArchiveFS;
    ASSERT_TRUE(fs->Connect(file.c_str(), false, false, nullptr, false));
    ASSERT_NE(fs->OpenDirect("packed.txt", true, false, false), nullptr);
    // Reconnecting closes the handle opened before it.
    ASSERT_TRUE(fs->Connect(file.c_str(), false, false, nullptr, false));
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
    ASSERT_NE(fs->OpenDirect("packed.txt", true, false, false), nullptr);
    ASSERT_NE(fs->OpenDirect("raw.txt", true, false, false), nullptr);
    delete fs; // the handles and their buffers go with it (checked by the leak sanitizer)
    // No disk handle is left open on GlobalDiskFS after the archive file system is deleted.
    EXPECT_EQ(GlobalDiskFS.GetOpenHandleCount(), 0);
}

namespace {

// Bytes that tell every entry and offset apart.
std::string Pattern(int entry, size_t size)
{
    // Each byte mixes the entry number and the offset. The i * 131 term repeats every 256 bytes,
    // and the (i >> 9) * 7 term shifts it every 512 bytes, so neighbouring blocks differ.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + size_t(entry) * 977 + (i >> 9) * 7) & 0xFF);
    return bytes;
}

} // namespace

// Stored entries are read from the one archive file: handles read on threads
// of their own (as the mixers' decoder threads read their streams) while the
// main thread inflates a deflated entry, and each gets its own entry's bytes.
TEST_F(zIOArchiveFSFixture, ReadersOnManyThreadsGetTheirOwnBytes)
{
    // Eight stored entries of 256 KiB each are read at once while the main thread keeps inflating
    // a ninth, deflated one.
    constexpr int Readers = 8;
    constexpr size_t EntrySize = 256 * 1024;
    const std::string file = dir.Path("many.zar");
    {
        zIOArchiveFS writer;
        ASSERT_TRUE(writer.Connect(file.c_str(), false, true, nullptr, false));
        for (int i = 0; i < Readers; ++i) {
            const std::string bytes = Pattern(i, EntrySize);
            // -1 stores an entry; the 1 below deflates it.
            ASSERT_TRUE(writer.GetArchive().MemoryBlockWrite(("stored" + std::to_string(i)).c_str(), bytes.data(),
                                                             uint32_t(bytes.size()), -1));
        }
        const std::string bytes = Pattern(Readers, EntrySize);
        ASSERT_TRUE(writer.GetArchive().MemoryBlockWrite("deflated", bytes.data(), uint32_t(bytes.size()), 1));
    }
    zIOArchiveFS fs;
    ASSERT_TRUE(fs.Connect(file.c_str(), false, false, nullptr, false));
    zIOHandle* handles[Readers] = {};
    for (int i = 0; i < Readers; ++i) {
        handles[i] = fs.OpenDirect(("stored" + std::to_string(i)).c_str(), true, false, false);
        // Every handle is opened on the main thread, and each reader uses only its own.
        ASSERT_NE(nullptr, handles[i]);
    }

    std::atomic<int> ready{0};
    std::atomic<int> done{0};
    std::atomic<size_t> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Readers; ++i) {
        threads.emplace_back([&, i] {
            const std::string expected = Pattern(i, EntrySize);
            // Each reader waits until all have counted in, so their reads overlap.
            ++ready;
            while (ready.load() < Readers) {
            }
            // 509 does not divide 262144: 515 full chunks leave 9 bytes for a short last read.
            char chunk[509];
            size_t at = 0;
            // Each chunk is compared at the running offset, and the loop stops at the first read
            // that returns 0.
            for (uint32_t got; (got = fs.Read(handles[i], chunk, sizeof(chunk))) > 0; at += got) {
                if (expected.compare(at, got, chunk, got) != 0)
                    ++wrong;
                // Readers take turns often, as decoder threads sleeping
                // between steps do, even on a busy machine.
                std::this_thread::yield();
            }
            // A reader that got fewer or more bytes than the entry holds also counts as wrong.
            if (at != EntrySize)
                ++wrong;
            ++done;
        });
    }
    const std::string deflated = Pattern(Readers, EntrySize);
    int inflated = 0;
    // The deflated entry is opened, read and closed at least once, and again until every reader
    // has finished.
    while (done.load() < Readers || inflated == 0) {
        ++inflated;
        zIOHandle* handle = fs.OpenDirect("deflated", true, false, false);
        std::string bytes(EntrySize, '\0');
        // A null handle, a short read or wrong bytes each count once.
        if (handle == nullptr || fs.Read(handle, bytes.data(), uint32_t(EntrySize)) != EntrySize || bytes != deflated)
            ++wrong;
        if (handle != nullptr) {
            EXPECT_TRUE(fs.Close(handle));
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0u, wrong.load());
    // Handles are closed only after every thread has joined.
    for (zIOHandle* handle : handles)
        EXPECT_TRUE(fs.Close(handle));
}

// ReadAt reads where it is told and leaves the handle's position alone, on
// the disk, in an archive, and through the base's locked seek and read.
TEST_F(zIOArchiveFSFixture, ReadAtLeavesThePositionAlone)
{
    const std::string file = MakeArchive();
    zIOArchiveFS fs;
    ASSERT_TRUE(fs.Connect(file.c_str(), false, false, nullptr, false));
    zIOHandle* raw = fs.OpenDirect("raw.txt", true, false, false);
    zIOHandle* packedHandle = fs.OpenDirect("packed.txt", true, false, false);
    zIOHandle* disk = GlobalDiskFS.OpenDirect(file.c_str(), true, false, false);
    ASSERT_NE(nullptr, raw);
    ASSERT_NE(nullptr, packedHandle);
    ASSERT_NE(nullptr, disk);

    struct Case {
        zIOBaseFS* fs;
        zIOHandle* handle;
        bool base; // the base's seek and read instead of the file system's own
        uint64_t offset;
        uint32_t count;
        std::string expected;
    };
    // The disk file begins with the archive's magic "ZARD".
    const Case cases[] = {
        {&fs, raw, false, 3, 4, "3456"},       {&fs, raw, false, 8, 10, "89"},          {&fs, raw, false, 10, 1, ""},
        {&fs, raw, false, 11, 1, ""},          {&fs, packedHandle, false, 400, 8, "end"}, {&GlobalDiskFS, disk, false, 0, 4, "DRAZ"},
        {&fs, raw, true, 3, 4, "3456"},        {&fs, packedHandle, true, 400, 8, "end"}, {&GlobalDiskFS, disk, true, 0, 4, "DRAZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Every case starts at position 1, and that position must survive the ReadAt.
        ASSERT_TRUE(c.fs->Seek(c.handle, 1, 0));
        char bytes[16] = {};
        const uint32_t got =
            c.base ? c.fs->zIOBaseFS::ReadAt(c.handle, c.offset, bytes, c.count) : c.fs->ReadAt(c.handle, c.offset, bytes, c.count);
        // Reads stop at the entry's end: from offset 8 only "89" remains, and offsets 10 and 11
        // give nothing.
        EXPECT_EQ(c.expected.size(), got);
        EXPECT_EQ(c.expected, std::string(bytes, c.expected.size()));
        // The handle is still at 1 whichever ReadAt ran.
        EXPECT_EQ(1u, c.fs->Tell(c.handle));
    }
    EXPECT_TRUE(GlobalDiskFS.Close(disk));
    EXPECT_TRUE(fs.Close(raw));
    EXPECT_TRUE(fs.Close(packedHandle));
}
