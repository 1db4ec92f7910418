/*
 * Tests zIODiskFS, the file system over the host disk, mostly through OpenDirect and the handle
 * calls. Paths are resolved regardless of case and with backslashes accepted, so Windows-style
 * names find existing files and folders. Anything other than a regular file is refused for
 * reading, and files of 4 GiB or more are refused as well. OpenDirectReplacement and
 * OpenDirectCapture write beside a target, which keeps its content until Close or CommitCapture
 * puts the new file in its place. The helpers read a handle back, collect and free ListDirectory
 * results, and list a temporary save folder.
 */
#include "framework/filesystem/zIODiskFS.h"

#include "framework/filesystem/zStream.h"
#include "platform/PlatformFile.h"
#include "support/FileSizeLimit.h"
#include "support/FileSystemGuard.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string ReadAll(zIODiskFS& fs, zIOHandle* handle)
{
    // GetSize comes first and the rewind after it, so the whole file is read whatever position the
    // handle had.
    std::string text(fs.GetSize(handle), '\0');
    fs.Rewind(handle);
    text.resize(fs.Read(handle, text.data(), uint32_t(text.size())));
    return text;
}

std::vector<std::string> Names(ztLinkedList<zString*>& list)
{
    std::vector<std::string> names;
    // The strings ListDirectory put in the list are copied and deleted here, and the cleared list
    // can be passed to the next listing.
    for (auto* node = list.GetFirst(); node != nullptr; node = node->next) {
        names.emplace_back(node->value->Get());
        delete node->value;
    }
    list.Clear();
    return names;
}

} // namespace

TEST(zIODiskFS, ModeStringFollowsTheOpenFlags)
{
    struct Case {
        bool read, write, append;
        const char* mode;
    } const cases[] = {
        {true, false, false, "rb"},  {false, true, false, "wb"}, {true, true, false, "r+b"},
        {true, false, true, "a+"},   {false, true, true, "a+"},  {true, true, true, "a+"},
    };
    // Append gives "a+" whatever the other flags are; read with write gives update mode "r+b".
    for (const Case& c : cases)
        EXPECT_STREQ(zIODiskFS::ModeFor(c.read, c.write, c.append), c.mode) << c.read << c.write << c.append;
}

TEST(zIODiskFS, ReadWriteOpenUpdatesTheFileInPlace)
{
    TempDir dir;
    const std::string path = dir.Write("f.bin", "hello");
    zIODiskFS fs;
    // Read with write and no append opens the existing file for update, without truncating it.
    zIOHandle* handle = fs.OpenDirect(path.c_str(), true, true, false);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ReadAll(fs, handle), "hello");
    // The read left the position at the end, so a seek back is needed to overwrite the first byte.
    ASSERT_TRUE(fs.Seek(handle, 0, 0));
    EXPECT_EQ(fs.Write(handle, "J", 1), 1u);
    EXPECT_TRUE(fs.Close(handle));
    EXPECT_EQ(dir.Read("f.bin"), "Jello");

    // Update mode never creates a file.
    EXPECT_EQ(fs.OpenDirect(dir.Path("missing.bin").c_str(), true, true, false), nullptr);
}

TEST(zIODiskFS, AppendWritesAtTheEndWhateverTheOtherFlags)
{
    TempDir dir;
    const std::string path = dir.Write("f.txt", "ab");
    zIODiskFS fs;
    zIOHandle* handle = fs.OpenDirect(path.c_str(), true, false, true);
    ASSERT_NE(handle, nullptr);
    // The seek to the start is ignored by the write, which still lands after "ab".
    fs.Seek(handle, 0, 0);
    EXPECT_EQ(fs.Write(handle, "cd", 2), 2u);
    EXPECT_TRUE(fs.Close(handle));
    EXPECT_EQ(dir.Read("f.txt"), "abcd");
}

TEST(zIODiskFS, SeekTellAndSizeFollowTheFile)
{
    TempDir dir;
    const std::string path = dir.Write("f.bin", "0123456789");
    zIODiskFS fs;
    zIOHandle* handle = fs.OpenDirect(path.c_str(), true, false, false);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(fs.GetSize(handle), 10u);
    EXPECT_EQ(fs.Tell(handle), 0u);
    ASSERT_TRUE(fs.Seek(handle, 4, 0));
    ASSERT_TRUE(fs.Seek(handle, 2, 1));
    EXPECT_EQ(fs.Tell(handle), 6u);
    EXPECT_EQ(fs.GetSize(handle), 10u);
    EXPECT_EQ(fs.Tell(handle), 6u) << "taking the size keeps the position";
    // 10 - 3 = 7, so the next byte read is '7'.
    ASSERT_TRUE(fs.Seek(handle, -3, 2));
    char c = 0;
    EXPECT_EQ(fs.Read(handle, &c, 1), 1u);
    EXPECT_EQ(c, '7');
    // A negative position from the start is refused.
    EXPECT_FALSE(fs.Seek(handle, -1, 0));
    EXPECT_EQ(fs.Rewind(handle), 0u);
    EXPECT_EQ(fs.Read(handle, &c, 1), 1u);
    EXPECT_EQ(c, '0');
    EXPECT_TRUE(fs.Close(handle));
}

TEST(zIODiskFS, NullHandleGivesZeroOrFalseEverywhere)
{
    zIODiskFS fs;
    char byte = 0;
    EXPECT_EQ(fs.Read(nullptr, &byte, 1), 0u);
    EXPECT_EQ(fs.Write(nullptr, &byte, 1), 0u);
    EXPECT_EQ(fs.GetSize(nullptr), 0u);
    EXPECT_FALSE(fs.Seek(nullptr, 0, 0));
    EXPECT_EQ(fs.Rewind(nullptr), 0u);
    EXPECT_EQ(fs.Tell(nullptr), 0u);
    EXPECT_FALSE(fs.Close(nullptr));
    EXPECT_EQ(fs.OpenDirect(nullptr, true, false, false), nullptr);
}

TEST(zIODiskFS, MissingFilesAndDirectoriesDoNotOpen)
{
    TempDir dir;
    dir.Write("sub/file.txt", "x");
    zIODiskFS fs;
    EXPECT_EQ(fs.OpenDirect(dir.Path("nothing.txt").c_str(), true, false, false), nullptr);
    // A directory does not open as a file, and neither does an empty path.
    EXPECT_EQ(fs.OpenDirect(dir.Path("sub").c_str(), true, false, false), nullptr);
    EXPECT_EQ(fs.OpenDirect("", true, false, false), nullptr);
    EXPECT_EQ(fs.GetOpenHandleCount(), 0);
}

// A FIFO would block the open until a writer came; nothing but a regular
// file is read. Writing to a device stays possible.
TEST(zIODiskFS, OnlyRegularFilesOpenForReading)
{
    TempDir dir;
    const std::string fifo = dir.Path("pipe.zml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    zIODiskFS fs;
    LogCapture log;
    // "PIPE.ZML" reaches the same FIFO through case-insensitive resolution. Each path is tried for
    // read and for read-write, and all are refused.
    for (const std::string& path : {fifo, dir.Path("PIPE.ZML"), std::string("/dev/null")}) {
        EXPECT_EQ(fs.OpenDirect(path.c_str(), true, false, false), nullptr) << path;
        EXPECT_EQ(fs.OpenDirect(path.c_str(), true, true, false), nullptr) << path;
    }
    EXPECT_TRUE(log.Contains("[!] zIODiskFS::OpenDirect ("));
    EXPECT_TRUE(log.Contains("Cannot read '" + fifo + "', it is not a regular file.\n"));
    EXPECT_TRUE(log.Contains("Cannot read '/dev/null', it is not a regular file.\n"));
    EXPECT_EQ(fs.GetOpenHandleCount(), 0);

    // Write-only opens skip the regular-file check, so the device accepts the byte.
    zIOHandle* sink = fs.OpenDirect("/dev/null", false, true, false);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(fs.Write(sink, "x", 1), 1u);
    EXPECT_TRUE(fs.Close(sink));
    // A regular file still reads, and is not left in non-blocking mode.
    dir.Write("file.txt", "text");
    zIOHandle* file = fs.OpenDirect(dir.Path("file.txt").c_str(), true, false, false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(fs, file), "text");
    EXPECT_TRUE(fs.Close(file));
}

TEST(zIODiskFS, PathsAuthoredOnWindowsResolveWithoutRegardToCase)
{
    TempDir dir;
    dir.Write("Data/Textures/Wall.TGA", "wall");
    struct Case {
        const char* relative;
        bool found;
    } const cases[] = {
        {"Data/Textures/Wall.TGA", true},  {"data/textures/wall.tga", true}, {"DATA\\Textures\\wall.Tga", true},
        {"Data//Textures/./Wall.TGA", true}, {"data/textures/../Textures/WALL.tga", true},
        {"data/textures/wall.tg", false},  {"data/texture/wall.tga", false}, {"data/textures/wall.tga/x", false},
    };
    zIODiskFS fs;
    for (const Case& c : cases) {
        // Backslashes, doubled slashes, "." and ".." are all resolved. A wrong extension, a wrong
        // folder name, or a path that goes on below a file does not resolve.
        const std::string path = dir.Path() + "/" + c.relative;
        zIOHandle* handle = fs.OpenDirect(path.c_str(), true, false, false);
        EXPECT_EQ(handle != nullptr, c.found) << c.relative;
        if (handle != nullptr) {
            EXPECT_EQ(ReadAll(fs, handle), "wall") << c.relative;
            fs.Close(handle);
        }
    }
}

TEST(zIODiskFS, WritesIntoExistingDirectoriesWhateverTheirCase)
{
    TempDir dir;
    dir.Write("Save/Old.txt", "old");
    zIODiskFS fs;
    // "SAVE\\" resolves to the existing Save folder, and the new file is created there.
    zIOHandle* created = fs.OpenDirect((dir.Path() + "/SAVE\\new.txt").c_str(), false, true, false);
    ASSERT_NE(created, nullptr);
    fs.Write(created, "new", 3);
    fs.Close(created);
    EXPECT_EQ(dir.Read("Save/new.txt"), "new");

    // An existing file named in another case is the one overwritten, as on Windows.
    zIOHandle* replaced = fs.OpenDirect((dir.Path() + "/save/OLD.TXT").c_str(), false, true, false);
    ASSERT_NE(replaced, nullptr);
    fs.Write(replaced, "NEW", 3);
    fs.Close(replaced);
    EXPECT_EQ(dir.Read("Save/Old.txt"), "NEW");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("Save")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only two files exist: the overwrite reused Old.txt and made no second file in other case.
    EXPECT_EQ(names, (std::vector<std::string>{"Old.txt", "new.txt"}));

    // No directory matches: nothing is created.
    EXPECT_EQ(fs.OpenDirect((dir.Path() + "/nowhere/new.txt").c_str(), false, true, false), nullptr);
}

TEST(zIODiskFS, ClosingAForeignOrClosedHandleIsRefusedAndLogged)
{
    TempDir dir;
    const std::string path = dir.Write("f.txt", "x");
    zIODiskFS fs;
    zIODiskFS other;
    zIOHandle* handle = fs.OpenDirect(path.c_str(), true, false, false);
    ASSERT_NE(handle, nullptr);

    LogCapture capture;
    EXPECT_FALSE(other.Close(handle));
    EXPECT_TRUE(capture.Contains("[!] zIODiskFS::Close ("));
    EXPECT_TRUE(capture.Contains(") that was not opened on this file system.\n"));
    // The refused close left the handle open on its owner.
    EXPECT_EQ(fs.GetOpenHandleCount(), 1);

    EXPECT_TRUE(fs.Close(handle));
    // The record is gone: a second close must not look inside it.
    EXPECT_FALSE(fs.Close(handle));
    EXPECT_EQ(fs.GetOpenHandleCount(), 0);
}

TEST(zIODiskFS, CloseAllAndTheDestructorCloseEveryOpenFile)
{
    TempDir dir;
    {
        zIODiskFS fs;
        zIOHandle* first = fs.OpenDirect(dir.Path("a.txt").c_str(), false, true, false);
        zIOHandle* second = fs.OpenDirect(dir.Path("b.txt").c_str(), false, true, false);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(fs.Write(first, "A", 1), 1u);
        EXPECT_EQ(fs.Write(second, "B", 1), 1u);
        // Buffered bytes reach the files only when they are closed.
        EXPECT_EQ(dir.Read("a.txt"), "");
        // CloseAll closes both handles, and their buffered bytes reach the files.
        EXPECT_TRUE(fs.CloseAll());
        EXPECT_EQ(fs.GetOpenHandleCount(), 0);
        EXPECT_EQ(dir.Read("a.txt"), "A");
        EXPECT_EQ(dir.Read("b.txt"), "B");

        // This handle is left open for the destructor to close when the block ends.
        zIOHandle* third = fs.OpenDirect(dir.Path("c.txt").c_str(), false, true, false);
        ASSERT_NE(third, nullptr);
        fs.Write(third, "C", 1);
    }
    EXPECT_EQ(dir.Read("c.txt"), "C");
}

TEST(zIODiskFS, ListDirectoryMatchesWindowsPatterns)
{
    TempDir dir;
    dir.Write("b.txt", "");
    dir.Write("A.TXT", "");
    dir.Write("c.dat", "");
    dir.Write("readme", "");
    dir.Write("Sub/x.txt", "");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } const cases[] = {
        {"*.txt", {"A.TXT", "b.txt"}},
        {"?.dat", {"c.dat"}},
        {"*", {".", "..", "A.TXT", "b.txt", "c.dat", "readme", "Sub"}},
        {"*.*", {".", "..", "A.TXT", "b.txt", "c.dat", "readme", "Sub"}},
        {"READ*", {"readme"}},
        {"sub\\*.TXT", {"x.txt"}},
        {"b.txt", {"b.txt"}},
    };
    zIODiskFS fs;
    ztLinkedList<zString*> list;
    for (const Case& c : cases) {
        const std::string pattern = dir.Path() + "/" + c.pattern;
        EXPECT_TRUE(fs.ListDirectory(pattern.c_str(), list)) << c.pattern;
        EXPECT_EQ(Names(list), c.names) << c.pattern;
    }

    // No match: false and an empty list, whatever it held.
    list.Add(nullptr);
    EXPECT_FALSE(fs.ListDirectory((dir.Path() + "/*.png").c_str(), list));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(fs.ListDirectory((dir.Path() + "/missing/*").c_str(), list));
    // A path ending in a slash, with no pattern after it, lists nothing.
    EXPECT_FALSE(fs.ListDirectory((dir.Path() + "/").c_str(), list));
}

TEST(zIODiskFS, WildcardsMatchWithoutRegardToCase)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } const cases[] = {
        {"*", "", true},          {"*", "abc", true},         {"a*c", "ABBC", true},     {"a*c", "abcd", false},
        {"?b", "ab", true},       {"?b", "b", false},         {"*.zml", "x.ZML", true},   {"*.zml", "x.zmlx", false},
        {"*.*", "noext", true},   {"name.*", "name", true},   {"name.*", "names", false}, {"*a*b", "xaxbxab", true},
        {"[ab]", "a", false},     {"[ab]", "[AB]", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatformMatchPattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(zIODiskFS, SetCurrentPathChangesTheWorkingDirectory)
{
    FileSystemGuard guard;
    TempDir dir;
    dir.Write("Level/file.txt", "x");
    zIODiskFS fs;
    EXPECT_EQ(fs.GetCapabilities(), 0x0Fu);
    // The directory is given with a backslash and in upper case, and still resolves to Level.
    ASSERT_TRUE(fs.SetCurrentPath((dir.Path() + "\\LEVEL").c_str()));
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), dir.Path("Level")));
    // A relative open now resolves against the new working directory.
    zIOHandle* handle = fs.OpenDirect("file.txt", true, false, false);
    EXPECT_NE(handle, nullptr);
    fs.Close(handle);
    // The file system stores no current path of its own: the change lives only in the process
    // working directory.
    EXPECT_TRUE(fs.GetCurrentPath().IsEmpty());

    EXPECT_FALSE(fs.SetCurrentPath((dir.Path() + "/missing").c_str()));
    EXPECT_FALSE(fs.SetCurrentPath(nullptr));
    // The failed calls left the working directory where it was.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), dir.Path("Level")));
}

namespace {

// A folder to save into, and what a save there left.
struct SaveFolder {
    TempDir dir;
    std::string Path(const char* relative) const { return dir.Path(relative); }
    // The names include paths inside subfolders, as the expected lists with "elsewhere/real.dat"
    // show.
    std::vector<std::string> Names() const { return FolderNames(dir.Path()); }
};

} // namespace

// A replacement is written beside its target, which keeps its old content
// until the close puts the new file in its place.
TEST(zIODiskFS, ReplacementTakesTheTargetsPlaceAtTheClose)
{
    struct Case {
        const char* name;
        std::function<void(SaveFolder&)> setUp;
        const char* written; // the file that ends with the new content
        std::vector<std::string> names;
        // Checked only when not 0: an existing file's permission bits must survive the
        // replacement.
        mode_t mode = 0; // of the written file, when not 0
        // A link that was saved through is still a link afterwards, and the file it points to gets
        // the content.
        bool link = false; // the path saved stays a link
    } const cases[] = {
        {"a new file", [](SaveFolder&) {}, "save.dat", {"save.dat"}},
        {"an old file keeps its mode", [](SaveFolder& f) { chmod(f.dir.Write("save.dat", "old").c_str(), 0640); }, "save.dat",
         {"save.dat"}, 0640},
        {"a name in another case", [](SaveFolder& f) { f.dir.Write("Save.DAT", "old"); }, "Save.DAT", {"Save.DAT"}},
        {"a link",
         [](SaveFolder& f) {
             f.dir.Write("real.dat", "old");
             std::filesystem::create_symlink("real.dat", f.Path("save.dat"));
         },
         "real.dat", {"real.dat", "save.dat"}, 0, true},
        {"a link to a file not made yet", [](SaveFolder& f) { std::filesystem::create_symlink("later.dat", f.Path("save.dat")); },
         "later.dat", {"later.dat", "save.dat"}, 0, true},
        {"a link into another folder",
         [](SaveFolder& f) {
             f.dir.Write("elsewhere/real.dat", "old");
             std::filesystem::create_symlink("elsewhere/real.dat", f.Path("save.dat"));
         },
         "elsewhere/real.dat", {"elsewhere", "elsewhere/real.dat", "save.dat"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        c.setUp(folder);
        const std::string before = folder.dir.Read(c.written);
        zIODiskFS fs;
        // The written file is found the way OpenDirect finds one: regardless of case and through
        // links, even a link to a file that does not exist yet.
        zIOHandle* handle = fs.OpenDirectReplacement(folder.Path("save.dat").c_str());
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(fs.Write(handle, "new", 3), 3u);
        // Even a flush leaves the target as it was until Close.
        EXPECT_TRUE(fs.Flush(handle));
        EXPECT_EQ(folder.dir.Read(c.written), before) << "the target is untouched until the close";
        EXPECT_TRUE(fs.Close(handle));
        EXPECT_EQ(folder.dir.Read(c.written), "new");
        // The folder holds no leftover file from the replacement.
        EXPECT_EQ(folder.Names(), c.names);
        EXPECT_EQ(std::filesystem::is_symlink(folder.Path("save.dat")), c.link);
        if (c.mode != 0) {
            EXPECT_EQ(std::filesystem::status(folder.Path(c.written)).permissions(), std::filesystem::perms(c.mode));
        }
    }
}

// What is not a regular file is refused at once: a FIFO is never opened (it
// would wait for a reader), a device or a directory never replaced.
TEST(zIODiskFS, ReplacementRefusesWhatIsNotARegularFile)
{
    struct Case {
        const char* name;
        std::function<void(SaveFolder&)> setUp;
        const char* saved; // relative to the folder, or absolute
        // Only FIFOs and devices, including a FIFO reached through a link, log the
        // not-a-regular-file line. A directory, a loop of links and a missing folder fail without
        // it.
        bool line;         // "it is not a regular file"
    } const cases[] = {
        {"a FIFO", [](SaveFolder& f) { mkfifo(f.Path("save.dat").c_str(), 0600); }, "save.dat", true},
        {"a link to a FIFO",
         [](SaveFolder& f) {
             mkfifo(f.Path("pipe").c_str(), 0600);
             std::filesystem::create_symlink("pipe", f.Path("save.dat"));
         },
         "save.dat", true},
        {"a device", [](SaveFolder&) {}, "/dev/null", true},
        {"a directory", [](SaveFolder& f) { std::filesystem::create_directory(f.Path("save.dat")); }, "save.dat", false},
        {"a loop of links",
         [](SaveFolder& f) {
             std::filesystem::create_symlink("other.dat", f.Path("save.dat"));
             std::filesystem::create_symlink("save.dat", f.Path("other.dat"));
         },
         "save.dat", false},
        {"a missing folder", [](SaveFolder&) {}, "nowhere/save.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        c.setUp(folder);
        const std::vector<std::string> before = folder.Names();
        // A saved path beginning with '/' is used as it stands, so /dev/null is not placed under
        // the folder.
        const std::string path = c.saved[0] == '/' ? c.saved : folder.Path(c.saved);
        zIODiskFS fs;
        LogCapture log;
        EXPECT_EQ(fs.OpenDirectReplacement(path.c_str()), nullptr);
        EXPECT_EQ(log.Contains("Cannot write '" + path + "', it is not a regular file.\n"), c.line);
        EXPECT_EQ(fs.GetOpenHandleCount(), 0);
        // A refused replacement creates nothing in the folder.
        EXPECT_EQ(folder.Names(), before);
    }
    struct stat info{};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    // Confirms that /dev/null really is a character device on this machine, so the device case
    // tests what its name says.
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A write that fails, in the buffer, at the flush or at the close, keeps the
// target byte for byte and leaves no new file behind.
TEST(zIODiskFS, AFailedReplacementLeavesTheTargetAsItWas)
{
    struct Case {
        const char* name;
        size_t bytes;
        bool flush;
        bool saved;
    } const cases[] = {
        {"within the limit", 50, false, true},
        {"held in the buffer until the close", 2000, false, false},
        {"held in the buffer until a flush", 2000, true, false},
        {"past the buffer", 100000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        folder.dir.Write("save.dat", "old save, byte for byte");
        const std::string content(c.bytes, 'n');
        zIODiskFS fs;
        zIOHandle* handle = fs.OpenDirectReplacement(folder.Path("save.dat").c_str());
        ASSERT_NE(handle, nullptr);
        {
            // The limit keeps file writes to 100 bytes for this scope only.
            FileSizeLimit limit(100);
            ASSERT_TRUE(limit.Applied());
            const uint32_t written = fs.Write(handle, content.data(), uint32_t(content.size()));
            // Writes of up to 4096 bytes are reported whole because the buffer takes them; they
            // fail later, at the flush or the close. A larger write comes back short at once.
            EXPECT_EQ(written == content.size(), c.bytes <= 4096);
            if (c.flush) {
                EXPECT_FALSE(fs.Flush(handle));
            }
            // Only the 50-byte case, within the limit, saves. Every failed case keeps the old
            // target.
            EXPECT_EQ(fs.Close(handle), c.saved);
        }
        EXPECT_EQ(folder.dir.Read("save.dat"), c.saved ? content : "old save, byte for byte");
        // No partial new file is left beside the target.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"save.dat"});
    }
}

// A capture grows beside its target and takes its place at the commit, the
// handle writing on there; closed before, it is dropped and the target (or
// its absence) stays. A device is written in place; a save is no capture.
TEST(zIODiskFS, CaptureTakesTheTargetsPlaceOnlyAtItsCommit)
{
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "dropped");
        SaveFolder folder;
        folder.dir.Write("take.wav", "old take");
        ASSERT_EQ(chmod(folder.Path("take.wav").c_str(), 0640), 0);
        zIODiskFS fs;
        // One capture replaces an existing file, and the other creates a file that does not exist
        // yet.
        zIOHandle* take = fs.OpenDirectCapture(folder.Path("take.wav").c_str());
        zIOHandle* fresh = fs.OpenDirectCapture(folder.Path("fresh.wav").c_str());
        ASSERT_NE(take, nullptr);
        ASSERT_NE(fresh, nullptr);
        for (zIOHandle* handle : {take, fresh}) {
            EXPECT_EQ(fs.Write(handle, "new", 3), 3u);
            EXPECT_TRUE(fs.Flush(handle));
        }
        // Flushing a capture leaves its target as it was.
        EXPECT_EQ(folder.dir.Read("take.wav"), "old take");
        if (commit) {
            for (zIOHandle* handle : {take, fresh}) {
                EXPECT_TRUE(fs.CommitCapture(handle));
                // After the commit the same handle keeps writing, now on the file in the target's
                // place.
                EXPECT_EQ(fs.Write(handle, " more", 5), 5u);
            }
        }
        EXPECT_TRUE(fs.Close(take));
        EXPECT_TRUE(fs.Close(fresh));
        EXPECT_EQ(folder.dir.Read("take.wav"), commit ? "new more" : "old take");
        // A dropped capture leaves no fresh.wav and no file of its own.
        EXPECT_EQ(folder.Names(), commit ? (std::vector<std::string>{"fresh.wav", "take.wav"})
                                         : std::vector<std::string>{"take.wav"});
        // The target keeps its 0640 mode whether the capture is committed or dropped.
        EXPECT_EQ(std::filesystem::status(folder.Path("take.wav")).permissions(), std::filesystem::perms(0640));
    }
    zIODiskFS fs;
    zIOHandle* device = fs.OpenDirectCapture("/dev/null");
    ASSERT_NE(device, nullptr);
    // A device is written in place, so committing it succeeds without any file swap.
    EXPECT_TRUE(fs.CommitCapture(device));
    EXPECT_TRUE(fs.Close(device));
    SaveFolder folder;
    zIOHandle* save = fs.OpenDirectReplacement(folder.Path("save.dat").c_str());
    ASSERT_NE(save, nullptr);
    // A replacement handle is not a capture: CommitCapture refuses it, and the target appears only
    // at Close.
    EXPECT_FALSE(fs.CommitCapture(save));
    EXPECT_FALSE(std::filesystem::exists(folder.Path("save.dat")));
    EXPECT_TRUE(fs.Close(save));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"save.dat"}));
}

// Run as root the process may write anything: the check then runs in a child
// that has become an ordinary user.
TEST(zIODiskFS, ReplacementLeavesWhatItMayNotWriteAlone)
{
    SaveFolder folder;
    const std::string locked = folder.dir.Write("open/locked.dat", "old");
    const std::string inShutFolder = folder.dir.Write("shut/free.dat", "old");
    const bool root = geteuid() == 0;
    constexpr uid_t Nobody = 65534;
    if (root) {
        // Giving "open" and both files to the ordinary user means that only the file's own 0444
        // mode can stop the first replacement; "shut" stays root's.
        for (const std::string& path : {folder.Path("open"), locked, inShutFolder})
            ASSERT_EQ(chown(path.c_str(), Nobody, Nobody), 0) << path;
        // The save folder is opened to others so the ordinary user can reach its subfolders.
        ASSERT_EQ(chmod(folder.Path("").c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    // A 0555 folder lets its file be read but nothing be created or renamed in it.
    ASSERT_EQ(chmod(folder.Path("shut").c_str(), 0555), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 100 means the child could not drop root, which fails the exit-status check
        // below.
        if (root && (setgid(Nobody) != 0 || setuid(Nobody) != 0))
            _exit(100);
        zIODiskFS fs;
        int opened = 0;
        // Bit 1 is set if the read-only file opened, and bit 2 if the file in the read-only folder
        // did.
        if (fs.OpenDirectReplacement(locked.c_str()) != nullptr)
            opened |= 1;
        if (fs.OpenDirectReplacement(inShutFolder.c_str()) != nullptr)
            opened |= 2;
        _exit(opened);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the read-only file was opened, 2: the file in the read-only folder";
    EXPECT_EQ(folder.dir.Read("open/locked.dat"), "old");
    EXPECT_EQ(folder.dir.Read("shut/free.dat"), "old");
    chmod(folder.Path("shut").c_str(), 0755);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"open", "open/locked.dat", "shut", "shut/free.dat"}));
}

// Sizes and positions are 32-bit: a file of 4 GiB or more would read as a
// smaller one, so it does not open, and says so once. Sparse files cost no
// disk space.
TEST(zIODiskFS, FilesOf4GiBOrMoreAreRefusedWithALineNamingThem)
{
    FileSystemGuard guard;
    constexpr uint64_t FourGiB = uint64_t(1) << 32;
    struct Case {
        const char* name;
        uint64_t size;
        bool opens;
    } const cases[] = {
        {"one byte short of 4 GiB", FourGiB - 1, true},
        {"exactly 4 GiB", FourGiB, false},
        {"4 GiB and 100 bytes", FourGiB + 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("huge.bin", "");
        // resize_file makes a sparse file of the wanted size from an empty one.
        std::filesystem::resize_file(path, c.size);
        const std::string line = "Cannot read '" + path + "', it is 4 GiB or larger, beyond the engine's 32-bit file sizes.\n";
        zIODiskFS fs;
        for (const bool write : {false, true}) {
            // Every mix of write and append with read is tried, and each refusal logs exactly one
            // line.
            for (const bool append : {false, true}) {
                LogCapture log;
                zIOHandle* handle = fs.OpenDirect(path.c_str(), true, write, append);
                EXPECT_EQ(handle != nullptr, c.opens) << write << append;
                EXPECT_EQ(log.lines.size(), c.opens ? 0u : 1u) << write << append;
                EXPECT_EQ(log.Contains(line), !c.opens);
                if (handle != nullptr) {
                    // 4 GiB - 1 is the largest size that opens, and it reads as 0xFFFFFFFF.
                    EXPECT_EQ(fs.GetSize(handle), uint32_t(c.size));
                    fs.Close(handle);
                }
            }
        }
        if (c.opens)
            continue;
        LogCapture log;
        // The buffer is set to a non-null value so the test can show that LoadFile sets it to null
        // on failure.
        char* buffer = reinterpret_cast<char*>(1);
        EXPECT_EQ(zStream::LoadFile(path.c_str(), buffer), 0u);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(zStream::GetFileSize(path.c_str()), 0u);
        EXPECT_FALSE(zStream::Exists(path.c_str()));
        // LoadFile, GetFileSize and Exists each log one line; searching other paths adds none.
        EXPECT_EQ(log.lines.size(), 3u) << "one line for each, none for the search";
        // The refused write opens did not truncate the file.
        EXPECT_EQ(std::filesystem::file_size(path), c.size);
    }
}

// A write that would take a file past 4 GiB - 1 bytes writes what fits, so
// its size and positions never wrap; its writer sees a short write.
TEST(zIODiskFS, WritesStopAtTheLargestFileSize)
{
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "appending" : "updating at the end");
        TempDir dir;
        const std::string path = dir.Write("huge.bin", "");
        // The file starts 9 bytes short of the largest size, 0xFFFFFFFF.
        std::filesystem::resize_file(path, 0xFFFFFFFFull - 9);
        zIODiskFS fs;
        zIOHandle* handle = fs.OpenDirect(path.c_str(), true, true, append);
        ASSERT_NE(handle, nullptr);
        // Appending writes at the end wherever the position is.
        ASSERT_TRUE(fs.Seek(handle, 0, append ? 0 : 2));
        // Of 100 bytes only 9 fit, bringing the size to 0xFFFFFFFF; the next 1-byte write writes
        // nothing.
        EXPECT_EQ(fs.Write(handle, std::string(100, 'x').data(), 100), 9u);
        EXPECT_EQ(fs.Write(handle, "x", 1), 0u);
        EXPECT_EQ(fs.Tell(handle), 0xFFFFFFFFu);
        EXPECT_EQ(fs.GetSize(handle), 0xFFFFFFFFu);
        EXPECT_TRUE(fs.Close(handle));
        EXPECT_EQ(std::filesystem::file_size(path), 0xFFFFFFFFull);
    }
}
