// The built executable at the two ends of a run: what a start that fails
// leaves behind, and what a run ended from outside (a closed terminal, the
// host's limits) still does on its way out.
#include "RunTavrin.h"
#include "TestTone.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string Data = std::string(TAVRIN_TEST_DATA) + "/applications/";

// A WAV whose header counts exactly the sound the file holds, and some.
void ExpectWholeCapture(const std::string& wav)
{
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(wav.compare(36, 4, "data"), 0);
    EXPECT_EQ(Get32(wav, 40), wav.size() - 44);
    EXPECT_EQ(Get32(wav, 4), wav.size() - 8);
}

// A scene that captures a tone until something outside ends it: it says when
// the capture runs, and its "OnDelete" (a save in a game) says how long it ran.
void WriteCaptureScene(const TempDir& dir)
{
    WriteTone(dir.Path("tone.wav"));
    dir.Write("scriptlib/zad.nut", "// Start-up library: nothing to add.\n");
    dir.Write("take.zms", "<ZML=1.0>\n<Scene=<Items="
                          "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<Z=-10>>>>>>"
                          "<ScriptUnit=<Script=\"take.nut\"><Class=\"Take\">>>\n");
    dir.Write("take.nut", "class Take {\n"
                          "    frame = 0;\n"
                          "    function OnSetup(s) {\n"
                          "        EngineSetFixedDeltaFrame(g_engine, 0.05);\n"
                          "        local tone = EngineLoadSound(g_engine, \"tone.wav\");\n"
                          "        EngineSetupResources(g_engine);\n"
                          "        MixerSoundStart(EngineGetMixer(g_engine), tone);\n"
                          "    }\n"
                          "    function OnUpdate(s) {\n"
                          "        frame++;\n"
                          "        if (frame == 3)\n"
                          "            print(\"capturing\");\n"
                          "    }\n"
                          "    function OnDelete(s) { print(\"saved after \" + frame + \" frames\"); }\n"
                          "}\n");
}

std::vector<std::string> CaptureArguments(const TempDir& dir, const std::string& output)
{
    return {"take.zms", "-f", dir.Path() + "/", "-r", "none", "-m", "file", output, "-ignore_esc"};
}

// A hang-up (the terminal closed, the ssh connection dropped) ends the run as
// SIGTERM does: after the frame, with the scene's shutdown callbacks and a
// capture whose header counts what it holds.
TEST(HostSignalRun, HangUpEndsTheRunWithACleanShutdown)
{
    TempDir dir;
    WriteCaptureScene(dir);
    TavrinProcess tavrin(dir.Path(), CaptureArguments(dir, "take.wav"));
    ASSERT_TRUE(tavrin.Started());
    ASSERT_TRUE(tavrin.WaitForLine("[S] capturing")) << tavrin.SoFar().Text();
    tavrin.Signal(SIGHUP);
    const TavrinRun run = tavrin.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_TRUE(run.Has("[!] SIGHUP: the run ends after this frame.")) << run.Text();
    EXPECT_TRUE(run.Has("[S] saved after ")) << run.Text();
    ExpectWholeCapture(dir.Read("take.wav"));
}

// A run stopped by one request: ended after its frame with its shutdown (the
// scene's "OnDelete", a whole capture), the signal named once.
void ExpectOneCleanStop(const TavrinRun& run, const TempDir& dir)
{
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_EQ(run.Count("[!] SIGTERM"), 1) << run.Text();
    EXPECT_TRUE(run.Has("[S] saved after ")) << run.Text();
    ExpectWholeCapture(dir.Read("take.wav"));
}

// The stop signal coming twice at once, as timeout(1) sends it to the process
// and then to its group, is one request: the run still ends after its frame
// with its shutdown, and says so once.
TEST(HostSignalRun, RepeatedTerminationSignalIsOneRequest)
{
    // Sent back to back the two often merge before delivery, so it takes
    // runs for one to see both; sent once the first is taken, every run does.
    const struct {
        const char* name;
        bool afterTheFirstIsTaken;
        int runs;
    } ways[] = {{"back to back", false, 12}, {"once the first is taken", true, 3}};
    for (const auto& way : ways) {
        for (int i = 0; i < way.runs; ++i) {
            SCOPED_TRACE(std::string(way.name) + ", run " + std::to_string(i + 1));
            TempDir dir;
            WriteCaptureScene(dir);
            TavrinProcess tavrin(dir.Path(), CaptureArguments(dir, "take.wav"));
            ASSERT_TRUE(tavrin.Started());
            ASSERT_TRUE(tavrin.WaitForLine("[S] capturing")) << tavrin.SoFar().Text();
            const auto sent = std::chrono::steady_clock::now();
            tavrin.Signal(SIGTERM);
            if (way.afterTheFirstIsTaken) {
                ASSERT_TRUE(tavrin.WaitForLine("[!] SIGTERM: the run ends after this frame."))
                    << tavrin.SoFar().Text();
            }
            // Past the 200 ms window a second signal is a new request: a
            // machine so loaded that the line took that long cannot show the
            // repeat, and the run is only checked to end cleanly.
            if (std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(150))
                tavrin.Signal(SIGTERM);
            ExpectOneCleanStop(tavrin.Finish(), dir);
        }
    }
}

// The same through timeout(1) itself, without --foreground.
TEST(HostSignalRun, RunUnderTimeoutEndsCleanly)
{
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        TempDir dir;
        WriteCaptureScene(dir);
        ExpectOneCleanStop(RunProgram(dir.Path(), "exec timeout --preserve-status -k 60 1", TAVRIN_EXECUTABLE,
                                      CaptureArguments(dir, "take.wav")),
                           dir);
    }
}

// A run started under nohup, or in the background by a shell script, was
// told to ignore hang-ups or Ctrl+C, and keeps doing so: the signal changes
// nothing, and a termination request still ends the run cleanly.
TEST(HostSignalRun, SignalsIgnoredAtTheStartStayIgnored)
{
    for (const int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(ignored == SIGHUP ? "SIGHUP" : "SIGINT");
        TempDir dir;
        WriteCaptureScene(dir);
        TavrinProcess tavrin(dir.Path(), CaptureArguments(dir, "take.wav"), {}, 0, {ignored});
        ASSERT_TRUE(tavrin.Started());
        ASSERT_TRUE(tavrin.WaitForLine("[S] capturing")) << tavrin.SoFar().Text();
        // Pending together, the lower-numbered signal is taken first.
        tavrin.Signal(ignored);
        tavrin.Signal(SIGTERM);
        const TavrinRun run = tavrin.Finish();
        EXPECT_EQ(run.exitCode, 0) << run.Text();
        EXPECT_TRUE(run.Has("[!] SIGTERM: the run ends after this frame.")) << run.Text();
        EXPECT_FALSE(run.Has(ignored == SIGHUP ? "SIGHUP" : "SIGINT")) << run.Text();
        EXPECT_TRUE(run.Has("[S] saved after ")) << run.Text();
    }
}

// A capture that reaches the file size limit the host set ("ulimit -f") ends
// as on a full disk, rather than being killed by the limit's signal: one
// error line, the scene shut down, a header true to the file, exit code 3.
TEST(HostSignalRun, FileSizeLimitEndsTheCaptureAsAFullDisk)
{
    TempDir dir;
    WriteCaptureScene(dir);
    // 256 blocks: 128 or 256 KB, as the shell counts them.
    const TavrinRun run = RunProgram(dir.Path(), "ulimit -f 256 && exec", TAVRIN_EXECUTABLE,
                                     CaptureArguments(dir, "take.wav"));
    EXPECT_EQ(run.exitCode, 3) << run.Text();
    EXPECT_EQ(run.Count("Writing the mixer output file 'take.wav' failed"), 1) << run.Text();
    EXPECT_TRUE(run.Has("[S] saved after ")) << run.Text();
    const std::string wav = dir.Read("take.wav");
    ExpectWholeCapture(wav);
    EXPECT_LE(wav.size(), 256u * 1024u);
}

struct FailedStart {
    const char* name;
    std::vector<std::string> arguments;
    // Environment for the run (a video driver that cannot open).
    const char* environment;
};

void PrintTo(const FailedStart& start, std::ostream* out)
{
    *out << start.name;
}

class FailedStartRun : public ::testing::TestWithParam<FailedStart> {};

// A start that fails after the capture's file was named leaves an earlier
// take there byte for byte, and nothing beside it.
TEST_P(FailedStartRun, LeavesAnEarlierTakeAsItWas)
{
    TempDir dir;
    WriteCaptureScene(dir);
    dir.Write("broken.zgp", "<ZML=1.0>\n<Environment=<Name=\"unfinished\"\n");
    std::string take;
    for (int i = 0; i < 20000; ++i)
        take += char('a' + i % 26);
    dir.Write("take.wav", take);
    std::vector<std::string> arguments = GetParam().arguments;
    for (const std::string& extra : {dir.Path() + "/", std::string("-m"), std::string("file"), std::string("take.wav")})
        arguments.push_back(extra);
    const TavrinRun run = RunProgram(dir.Path(), std::string(GetParam().environment) + " exec", TAVRIN_EXECUTABLE,
                                     arguments);
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_EQ(dir.Read("take.wav"), take);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"broken.zgp", "scriptlib", "take.nut", "take.wav", "take.zms",
                                               "tone.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FailedStartRun,
    ::testing::Values(FailedStart{"MistypedScene", {"tkae.zms", "-r", "none", "-f"}, ""},
                      FailedStart{"ProjectThatDoesNotParse", {"broken.zgp", "-P", "-r", "none", "-f"}, ""},
                      FailedStart{"NoVideoOutput", {"take.zms", "-r", "gl2", "-f"}, "SDL_VIDEODRIVER=none-here"}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return std::string(info.param.name); });

// A run that starts replaces the earlier take with its own capture (keeping
// the file's permissions), and a FIFO is still written in place.
TEST(FailedStartRun, ARunThatStartsReplacesTheTake)
{
    TempDir dir;
    WriteCaptureScene(dir);
    dir.Write("take.zms", "<ZML=1.0>\n<Scene=<Items="
                          "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<Z=-10>>>>>>"
                          "<ScriptUnit=<Script=\"short.nut\"><Class=\"Short\">>>\n");
    dir.Write("short.nut", "class Short { frame = 0; function OnUpdate(s) { if (++frame == 5) SceneEnd(s); } }\n");
    dir.Write("take.wav", std::string(20000, 'x'));
    ASSERT_EQ(chmod(dir.Path("take.wav").c_str(), 0640), 0);
    const TavrinRun run = RunTavrin(dir.Path(), CaptureArguments(dir, "take.wav"));
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    ExpectWholeCapture(dir.Read("take.wav"));
    struct stat info{};
    ASSERT_EQ(stat(dir.Path("take.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A run that has started but is stopped during its scene's set-up, before
// its first frame, ends cleanly: its capture (a WAV of no sound yet) is what
// the path holds, never the earlier take a job would mistake for its own.
TEST(FailedStartRun, ARunStoppedBeforeItsFirstFrameStillReplacesTheTake)
{
    TempDir dir;
    WriteCaptureScene(dir);
    dir.Write("take.zms", "<ZML=1.0>\n<Scene=<Items="
                          "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<Z=-10>>>>>>"
                          "<ScriptUnit=<Script=\"slow.nut\"><Class=\"Slow\">>>\n");
    dir.Write("slow.nut", "class Slow {\n"
                          "    function OnSetup(s) {\n"
                          "        print(\"loading\");\n"
                          "        local end = SystemGetClock() + SystemGetClockFrequency();\n"
                          "        while (SystemGetClock() < end) {}\n"
                          "    }\n"
                          "    function OnDelete(s) { print(\"shut down\"); }\n"
                          "}\n");
    dir.Write("take.wav", std::string(20000, 'x'));
    TavrinProcess tavrin(dir.Path(), CaptureArguments(dir, "take.wav"));
    ASSERT_TRUE(tavrin.Started());
    ASSERT_TRUE(tavrin.WaitForLine("[S] loading")) << tavrin.SoFar().Text();
    tavrin.Signal(SIGTERM);
    const TavrinRun run = tavrin.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_TRUE(run.Has("[S] shut down")) << run.Text();
    const std::string wav = dir.Read("take.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(Get32(wav, 40), wav.size() - 44);
}

// A device mixer that finds no device fails the start with its one reason:
// the project was opened but never set up, so it is not told it closes (the
// demo's "OnClose" reads what its "OnSetup" made, and failed when called).
TEST(FailedStartRun, ProjectNeverSetUpIsNotClosedWithOnClose)
{
    TempDir dir;
    const std::string demo = std::string(TAVRIN_TEST_DATA) + "/../../data/demo/";
    const TavrinRun run =
        RunProgram(dir.Path(), "ALSOFT_DRIVERS=none-here exec", TAVRIN_EXECUTABLE,
                   {"demo.zgp", "-P", "-f", demo, "-r", "none", "-m", "al", "-S", TAVRIN_BUILD_DATA, "-ignore_esc"});
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_EQ(run.Count("[!] TavrinViewer::Setup"), 1) << run.Text();
    EXPECT_FALSE(run.Has("[|] ")) << run.Text();
    EXPECT_FALSE(run.Has("Function call failed.")) << run.Text();
}

} // namespace
