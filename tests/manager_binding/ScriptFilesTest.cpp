// Files a script writes and reads, through the engine's VM: every way a
// script can save a file ("MetafileSave", "PictureSaveTGA", "RaytracerTrace",
// the io library's "writeclosuretofile") against every kind of target, on a
// full disk among them (a file size limit stands in for it); the io library's
// files, whose writes fail at the flush or the close; and files too large for
// the engine's 32-bit sizes.
#include "SceneScriptFixture.h"

#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

const char* const Helpers = R"(
function Text(size) {
    local text = "";
    while (text.len() < size)
        text += "0123456789abcdef";
    return text;
}
function Document(size) {
    local d = MetafileNew();
    MetafileAddRootWithValue(d, "Text", Text(size));
    return d;
}
function Picture(w, h) {
    local p = PictureNew();
    PictureAlloc(p, w, h);
    PictureFill(p, Vector(1, 0, 0, 1));
    return p;
}
function Trace(path) {
    local rt = EngineNewRaytracer(g_engine);
    RaytracerSetScene(rt, g_scene);
    return RaytracerTrace(rt, path, 8, 8);
}
function Image(path, size) {
    writeclosuretofile(path, compilestring("return \"" + Text(size) + "\";"));
    return "written";
}
function WriteAndClose(path) {
    local f = file(path, "wb");
    f.writen(1, 'i');
    f.close();
    return "closed";
}
function WriteAndFlush(path) {
    local f = file(path, "wb");
    f.writen(1, 'i');
    local flushed = f.flush();
    try { f.close(); } catch (e) {}
    return flushed == null ? "not flushed" : "flushed " + flushed;
}
)";

class ScriptFiles : public SceneScriptTest {
public:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        sq_pushroottable(v);
        sq_pushstring(v, "g_engine", -1);
        SqPushSafePtr(v, &core, SqPtrEngine);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        std::string error;
        ASSERT_TRUE(RunText(Helpers, &error)) << error;
    }

    // Sets the script's "target" to the path.
    void SetTarget(const std::string& path)
    {
        std::string error;
        ASSERT_TRUE(RunText("target <- \"" + path + "\";", &error)) << error;
    }

    TempDir dir;
};

// One way of saving: the expression (saving to "target") and what it gives
// when it saved, when a write failed, and when the target was refused.
struct Writer {
    const char* name;
    const char* save;
    const char* saved;
    const char* failed;
    const char* refused;
    bool logsRefusal; // the engine's file layer says why it refused
};

const Writer kWriters[] = {
    {"MetafileHeldInTheBuffer", "MetafileSave(Document(100), target)", "true", "false", "false", true},
    {"MetafilePastTheBuffer", "MetafileSave(Document(20000), target)", "true", "false", "false", true},
    {"PictureHeldInTheBuffer", "PictureSaveTGA(Picture(4, 4), target)", "true", "false", "false", true},
    {"PicturePastTheBuffer", "PictureSaveTGA(Picture(64, 64), target)", "true", "false", "false", true},
    {"RaytracerFrame", "Trace(target)", "true", "false", "false", true},
    {"ImageHeldInTheBuffer", "Image(target, 100)", "written", "<error: io error>", "<error: cannot open the file>", false},
    {"ImagePastTheBuffer", "Image(target, 20000)", "written", "<error: io error>", "<error: cannot open the file>", false},
};

const char* const OldSave = "the previous save, byte for byte";

// What the save is given, and what must hold after it.
struct Target {
    enum Outcome { Saved, Failed, Refused };
    const char* name;
    std::function<void(const TempDir&)> setUp;
    rlim_t limit;             // a file size limit while the script saves; 0: none
    Outcome outcome;
    const char* written;      // the file the save writes (links followed)
    std::vector<std::string> names;
    bool link = false;        // the path saved is a link, and stays one
};

const Target kTargets[] = {
    {"OldFile", [](const TempDir& d) { d.Write("save.dat", OldSave); }, 0, Target::Saved, "save.dat", {"save.dat"}},
    {"FullDisk", [](const TempDir& d) { d.Write("save.dat", OldSave); }, 64, Target::Failed, "save.dat", {"save.dat"}},
    {"Link",
     [](const TempDir& d) {
         d.Write("real.dat", OldSave);
         std::filesystem::create_symlink("real.dat", d.Path("save.dat"));
     },
     0, Target::Saved, "real.dat", {"real.dat", "save.dat"}, true},
    {"LinkToAFileNotMadeYet", [](const TempDir& d) { std::filesystem::create_symlink("later.dat", d.Path("save.dat")); }, 0,
     Target::Saved, "later.dat", {"later.dat", "save.dat"}, true},
    {"Fifo", [](const TempDir& d) { mkfifo(d.Path("save.dat").c_str(), 0600); }, 0, Target::Refused, nullptr, {"save.dat"}},
    {"Directory", [](const TempDir& d) { std::filesystem::create_directory(d.Path("save.dat")); }, 0, Target::Refused, nullptr,
     {"save.dat"}},
};

void PrintTo(const Writer& writer, std::ostream* out)
{
    *out << writer.name;
}

void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.name;
}

class ScriptSave : public ScriptFiles, public ::testing::WithParamInterface<std::tuple<Writer, Target>> {};

// A save that fails leaves the file it was to replace byte for byte and
// nothing beside it; a FIFO is refused at once instead of waiting for a
// reader; a link is followed and stays a link.
TEST_P(ScriptSave, ReplacesTheTargetOnlyWhenWhole)
{
    const Writer& writer = std::get<0>(GetParam());
    const Target& target = std::get<1>(GetParam());
    target.setUp(dir);
    const std::string path = dir.Path("save.dat");
    SetTarget(path);
    std::string result;
    {
        FileSizeLimit limit(target.limit != 0 ? target.limit : RLIM_INFINITY);
        ASSERT_TRUE(limit.Applied());
        result = Eval(writer.save);
    }
    const char* expected = target.outcome == Target::Saved ? writer.saved
                           : target.outcome == Target::Failed ? writer.failed
                                                              : writer.refused;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(FolderNames(dir.Path()), target.names);
    if (target.written != nullptr) {
        const std::string content = dir.Read(target.written);
        if (target.outcome == Target::Saved) {
            EXPECT_TRUE(content != OldSave && !content.empty());
        } else {
            EXPECT_EQ(content, OldSave);
        }
    }
    EXPECT_EQ(std::filesystem::is_symlink(path), target.link);
    if (std::string(target.name) == "Fifo") {
        EXPECT_TRUE(std::filesystem::is_fifo(path));
        EXPECT_EQ(LogCount("Cannot write '" + path + "', it is not a regular file.\n"), writer.logsRefusal ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(WritersAndTargets, ScriptSave, ::testing::Combine(::testing::ValuesIn(kWriters), ::testing::ValuesIn(kTargets)),
                         [](const ::testing::TestParamInfo<ScriptSave::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The io library's files are written in place through stdio, which holds
// small writes back: a full disk shows only at the flush (null, as for any
// failed flush) or the close, which then raises "io error".
TEST_F(ScriptFiles, IoLibraryFilesReportAFailedFlushAndClose)
{
    const struct {
        const char* name;
        const char* call;
        rlim_t limit;
        const char* result;
    } cases[] = {
        {"closed", "WriteAndClose(target)", 0, "closed"},
        {"close on a full disk", "WriteAndClose(target)", 2, "<error: io error>"},
        {"flushed", "WriteAndFlush(target)", 0, "flushed 1"},
        {"flush on a full disk", "WriteAndFlush(target)", 2, "not flushed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetTarget(dir.Path("out.bin"));
        FileSizeLimit limit(c.limit != 0 ? c.limit : RLIM_INFINITY);
        ASSERT_TRUE(limit.Applied());
        EXPECT_EQ(Eval(c.call), c.result);
    }
}

// A file of 4 GiB or more does not fit the engine's 32-bit sizes: it is
// refused with one line naming it (sparse files cost no disk space), never
// read as the smaller file its size would wrap to. "FileExists" answers
// false for it, as for any file the engine cannot read, and the line says why.
TEST_F(ScriptFiles, FilesOf4GiBOrMoreAreRefusedWithOneLine)
{
    constexpr uint64_t FourGiB = uint64_t(1) << 32;
    const struct {
        const char* name;
        uint64_t size;
        const char* call;
        const char* result;
    } cases[] = {
        {"a small file exists", 100, "FileExists(target)", "true"},
        {"exactly 4 GiB", FourGiB, "FileExists(target)", "false"},
        {"4 GiB and 100 bytes", FourGiB + 100, "FileExists(target)", "false"},
        {"a metafile past 4 GiB", FourGiB + 100, "MetafileLoad(MetafileNew(), target)", "false"},
        {"a picture past 4 GiB", FourGiB + 100, "PictureLoadContent(PictureNew(), target)", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("huge.bin", "");
        std::filesystem::resize_file(path, c.size);
        SetTarget(path);
        const size_t before = log.lines.size();
        EXPECT_EQ(Eval(c.call), c.result);
        EXPECT_EQ(LogCount("Cannot read '" + path + "', it is 4 GiB or larger, beyond the engine's 32-bit file sizes.\n"),
                  c.size >= FourGiB ? 1u : 0u);
        log.lines.resize(before);
    }
}

} // namespace
