// The built executable at the two ends of a run: what a start that fails
// leaves behind, and what a run ended from outside (a closed terminal, the
// host's limits) still does on its way out.
#include "RunTavrin.h"
#include "TestTone.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string Data = std::string(TAVRIN_TEST_DATA) + "/applications/";

uint32_t Get32(const std::string& in, size_t at)
{
    return uint32_t(uint8_t(in[at])) | uint32_t(uint8_t(in[at + 1])) << 8 | uint32_t(uint8_t(in[at + 2])) << 16 |
           uint32_t(uint8_t(in[at + 3])) << 24;
}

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

} // namespace
