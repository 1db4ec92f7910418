/*
 * Tests the executable's command line in two ways. Out of process, RunTavrin starts the built
 * program in a fresh temporary directory and the tests check its exit code and log lines. In
 * process, ViewerFixture feeds an argv to a TavrinViewer and checks the fields it fills and the
 * configuration, renderer settings, message pump, abnormal-termination check and shutdown that act
 * on those fields. Several of these steps touch process-wide state (GlobalLog's mask,
 * GlobalAspectRatio, ResourceMissingFlag), so each test restores what it changed. The tests end
 * with TavrinExecutableDirectory, which finds where tavrin.conf is read from.
 */
#include "RunTavrin.h"

#include "applications/skorva/TavrinViewer.h"
#include "core/render/zNullRenderer.h"
#include "core/render/zRendererSettings.h"
#include "core/camera/zCamera.h"
#include "framework/data_structure/zProperty.h"
#include "framework/system/zLogStream.h"
#include "platform/PlatformEvents.h"
#include "platform/PlatformFile.h"
#include "support/FileSystemGuard.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One row of the parameterised test; its name is both the generated test name and what PrintTo
// shows.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    // As the rows show, 1 is used for the usage text and malformed options, and 2 for the renderer
    // or mixer lists, unknown IDs and a run that fails after parsing.
    int exitCode;
    // A line that must appear ("" for none), and one that must not.
    const char* expected;
    // Checked with Has when non-empty, so it catches output that must be suppressed, such as a
    // list hidden by the log mask.
    const char* absent;
};

// gtest prints a failing parameter through this; it prints only the row's name instead of the
// struct's raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Every row runs in its own empty directory, so no file from another row can change the result.
TEST_P(CommandLine, ExitCodeAndMessage)
{
    const CommandLineCase& c = GetParam();
    TempDir dir;
    const TavrinRun run = RunTavrin(dir.Path(), c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.Text();
    // An empty expected or absent string turns that check off, as in the mask rows that only
    // require a line to be missing.
    if (c.expected[0] != '\0') {
        EXPECT_TRUE(run.Has(c.expected)) << c.expected << "\n" << run.Text();
    }
    if (c.absent[0] != '\0') {
        EXPECT_FALSE(run.Has(c.absent)) << c.absent << "\n" << run.Text();
    }
    // The banner comes first in every run.
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], "Tavrin stand-alone executable.");
}

// The bare call prints usage without this error prefix, which the first row uses as its absent
// line.
const char* const Missing = "[!] TavrinViewer::ParseCommandLine";

// Mask rows depend on letter order: "an" applies all, then none, so the renderer list stays hidden
// even though 'a' came first.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CommandLineCase{"NoArgument", {}, 1, "Usage: tavrin input(.zms|.zgp) <-P> <-f|-A> <-S>", Missing},
        CommandLineCase{"LogLevelWithoutMask", {"in", "-log_level"}, 1, "-log_level: Missing mask.", ""},
        CommandLineCase{"RootWithoutPath", {"in", "-f"}, 1, "-f: Missing root path.", ""},
        CommandLineCase{"ArchiveWithoutPath", {"in", "-A"}, 1, "-A: Missing archive path.", ""},
        CommandLineCase{"RendererWithoutId", {"in", "-r"}, 1, "-r: Missing renderer id.", ""},
        CommandLineCase{"MixerWithoutId", {"in", "-m"}, 1, "-m: Missing mixer id.", ""},
        CommandLineCase{"FileMixerWithoutOutput", {"in", "-m", "file"}, 1, "-m: Missing mixer output file.", ""},
        CommandLineCase{"SearchPathMissing", {"in", "-S"}, 1, "-S: Missing search path.", ""},
        CommandLineCase{"IncludeMissing", {"in", "-I"}, 1, "-I: Missing include path.", ""},
        CommandLineCase{"StringDefineOneValue", {"in", "-Ds", "name"}, 1,
                        "-Ds: Incomplete key-value pair. (eg. -Ds my_var \"String Value\")", ""},
        CommandLineCase{"StringDefineLast", {"in", "-r", "none", "-Ds"}, 1, "-Ds: Incomplete key-value pair.", ""},
        CommandLineCase{"IntegerDefineOneValue", {"in", "-Di", "n"}, 1,
                        "-Di: Incomplete key-value pair. (eg. -Di my_var 5)", ""},
        CommandLineCase{"FloatDefineOneValue", {"in", "-Df", "f"}, 1,
                        "-Df: Incomplete key-value pair. (eg. -Df my_var 5.5)", ""},
        CommandLineCase{"UnknownOption", {"in", "-bogus"}, 1, "Unknown command line parameter '-bogus'", ""},
        CommandLineCase{"OptionsAreCaseSensitive", {"in", "-p"}, 1, "Unknown command line parameter '-p'", ""},
        CommandLineCase{"RendererList", {"dummy", "-r", "list"}, 2, "'gl2'\t\t\t\t: OpenGL 2.0 based hardware renderer.",
                        "Available mixer ID:"},
        CommandLineCase{"MixerList", {"dummy", "-r", "none", "-m", "list"}, 2,
                        "'file' <output.wav>\t: Software mixer with output to file.", "Available renderer ID:"},
        CommandLineCase{"UnknownRendererIsNamed", {"game.zgp", "-P", "-r", "gl3", "-m", "none"}, 2,
                        "Unknown renderer ID 'gl3' ('-r list' for the valid IDs).", "Available renderer ID:"},
        CommandLineCase{"UnknownMixerIsNamed", {"in", "-r", "none", "-m", "sdl"}, 2,
                        "Unknown mixer ID 'sdl' ('-m list' for the valid IDs).", "Available mixer ID:"},
        CommandLineCase{"MaskNoneHidesTheList", {"dummy", "-log_level", "n", "-r", "list"}, 2, "",
                        "Available renderer ID:"},
        CommandLineCase{"MaskAllThenNoneHidesTheList", {"dummy", "-log_level", "an", "-r", "list"}, 2, "",
                        "Available renderer ID:"},
        CommandLineCase{"MaskStandardShowsTheList", {"dummy", "-log_level", "s", "-r", "list"}, 2,
                        "Available renderer ID:", ""},
        CommandLineCase{"MaskErrorsOnlyHidesStandardLines", {"missing.zgp", "-P", "-log_level", "!S", "-r", "none",
                                                            "-m", "none"},
                        2, "[!] ", "Parsing ZML environment..."}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// Asking for help names no scene: the usage the bare call prints, exit code 1,
// and nothing started (no renderer, no mixer, no file looked for).
TEST(CommandLineHelp, PrintsWhatTheBareCallPrints)
{
    // The bare call's output is the reference; asserting its exit code stops the loop from
    // comparing against a failed run.
    TempDir dir;
    const TavrinRun bare = RunTavrin(dir.Path(), {});
    ASSERT_EQ(bare.exitCode, 1) << bare.Text();
    // Help is honoured alone, after the input file, and before or after "-P", and each form must
    // print exactly the bare call's lines.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"game.zgp", "-P", "--help"}, {"game.zgp", "-h", "-P"}}) {
        std::string trace;
        for (const std::string& argument : arguments)
            trace += " " + argument;
        SCOPED_TRACE("tavrin" + trace);
        const TavrinRun run = RunTavrin(dir.Path(), arguments);
        EXPECT_EQ(run.exitCode, 1) << run.Text();
        EXPECT_EQ(run.lines, bare.lines) << run.Text();
    }
}

// In-process cases: what the command line leaves in the viewer.
class ViewerFixture : public ::testing::Test {
protected:
    // Parsing "-log_level" writes the process-wide GlobalLog mask; resetting it to 0xFF keeps
    // later tests' log output visible.
    ~ViewerFixture() override { GlobalLog.VerbosityMask = 0xFF; }

    bool Parse(std::vector<std::string> arguments)
    {
        // A program name goes in argv[0], and the char pointers point into the vector's own
        // strings, which outlive the call.
        arguments.insert(arguments.begin(), "tavrin");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        return viewer.ParseCommandLine(int(argv.size()), argv.data());
    }

    FileSystemGuard guard;
    LogCapture log;
    TavrinViewer viewer;
};

// Each parse starts from 0 and applies the letters in order, so "xyz" gives 0 even after "!S" gave
// 24, "na" ends at 255, and "!an*" ends at 4 because 'n' clears everything and '*' then adds 4.
TEST_F(ViewerFixture, LogLevelMasksApplyLettersLeftToRight)
{
    const struct {
        const char* letters;
        uint8_t mask;
    } cases[] = {
        {"a", 255}, {"n", 0}, {"!S", 24}, {"s", 1}, {"H", 2}, {"*", 4}, {"an", 0}, {"na", 255}, {"!an*", 4}, {"xyz", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Parse({"in", "-log_level", c.letters})) << c.letters;
        EXPECT_EQ(GlobalLog.VerbosityMask, c.mask) << c.letters;
    }
}

TEST_F(ViewerFixture, OptionsFillTheViewer)
{
    // "-Di count 12abc" is accepted and yields 12, so the integer parse keeps the leading digits
    // and does not reject the trailing text.
    ASSERT_TRUE(Parse({"game.zgp", "-P", "-A", "first.arc", "-f", "second", "-r", "none", "-m", "file", "out.wav",
                       "-S", "s1", "-S", "s2", "-I", "i1", "-Ds", "text", "hello world", "-Di", "count", "12abc",
                       "-Df", "ratio", "2.5", "-ignore_esc", "-ignore_missing", "-fallback_disk_fs", "-safe_mode"}));
    EXPECT_STREQ(viewer.inputFile.Get(), "game.zgp");
    EXPECT_EQ(viewer.projectMode, 1);
    // "-f" after "-A" keeps archive mode with the later path.
    EXPECT_EQ(viewer.archiveMode, 1);
    EXPECT_STREQ(viewer.dataPath.Get(), "second");
    EXPECT_STREQ(viewer.rendererId.Get(), "none");
    EXPECT_STREQ(viewer.mixerId.Get(), "file");
    EXPECT_STREQ(viewer.mixerOutputFile.Get(), "out.wav");
    EXPECT_EQ(viewer.searchPaths.GetCount(), 2);
    EXPECT_EQ(viewer.includes.GetCount(), 1);
    ASSERT_EQ(viewer.defines.GetCount(), 3);
    // The defines are a linked list in command-line order: string, then integer, then float.
    auto* node = viewer.defines.GetFirst();
    const char* text = nullptr;
    ASSERT_TRUE(node->value->GetString(text));
    EXPECT_STREQ(text, "hello world");
    int32_t count = 0;
    ASSERT_TRUE(node->next->value->GetInt(count));
    EXPECT_EQ(count, 12);
    float ratio = 0.0f;
    ASSERT_TRUE(node->next->next->value->GetFloat(ratio));
    EXPECT_FLOAT_EQ(ratio, 2.5f);
    EXPECT_TRUE(viewer.ignoreEscape && viewer.ignoreMissing && viewer.fallbackDiskFS && viewer.safeMode);
}

TEST_F(ViewerFixture, ConfigurationTakesOnlyKeysOfTheirType)
{
    TempDir dir;
    // LoadConfiguration writes GlobalAspectRatio as well as the viewer's field, so the old value
    // is restored at the end.
    const float aspectBefore = GlobalAspectRatio;
    dir.Write("typed.conf", "<ZML=1.0>\n<Fullscreen=1>\n<Width=1024>\n<Height=768>\n<AspectRatio=1.5>\n");
    ASSERT_TRUE(viewer.LoadConfiguration(dir.Path("typed.conf").c_str()));
    EXPECT_TRUE(viewer.fullScreen);
    EXPECT_EQ(viewer.width, 1024);
    EXPECT_EQ(viewer.height, 768);
    EXPECT_FLOAT_EQ(viewer.aspectRatio, 1.5f);
    EXPECT_FLOAT_EQ(GlobalAspectRatio, 1.5f);

    TavrinViewer other;
    // Each key here has the wrong ZML type (a quoted flag, a float width, a quoted height, an
    // integer ratio), and every one keeps its default: 800x600 and ratio 1.0.
    dir.Write("mistyped.conf", "<ZML=1.0>\n<Fullscreen=\"yes\">\n<Width=1024.0>\n<Height=\"768\">\n<AspectRatio=2>\n");
    ASSERT_TRUE(other.LoadConfiguration(dir.Path("mistyped.conf").c_str()));
    EXPECT_FALSE(other.fullScreen);
    EXPECT_EQ(other.width, 800);
    EXPECT_EQ(other.height, 600);
    EXPECT_FLOAT_EQ(other.aspectRatio, 1.0f);

    TavrinViewer missing;
    // A missing file makes LoadConfiguration return false and leaves the defaults untouched.
    EXPECT_FALSE(missing.LoadConfiguration(dir.Path("absent.conf").c_str()));
    EXPECT_EQ(missing.width, 800);
    GlobalAspectRatio = aspectBefore;
}

// "-safe_mode" survives renderer settings that do not name "DisableShader".
TEST_F(ViewerFixture, SafeModeIsAppliedAfterTheRendererSettings)
{
    TempDir dir;
    dir.Write("tavrin.conf", "<ZML=1.0>\n<Width=640>\n<Bloom=1>\n");
    ASSERT_TRUE(viewer.LoadConfiguration(dir.Path("tavrin.conf").c_str()));
    ASSERT_TRUE(Parse({"in", "-safe_mode"}));
    // The renderer is set directly so ApplyRendererSettings can run without starting a real one;
    // the preset flags show which of them survive.
    viewer.renderer = new zNullRenderer(&viewer.core, true);
    viewer.renderer->optionFlags = zRendererOption::DisableShader | zRendererOption::TextureForceTrueColor;
    ASSERT_TRUE(viewer.ApplyRendererSettings());
    // Only DisableShader remains because of "-safe_mode", while Bloom comes from the configuration
    // file.
    EXPECT_EQ(viewer.renderer->optionFlags, zRendererOption::DisableShader);
    EXPECT_EQ(viewer.renderer->effectFlags, zRendererEffect::Bloom);

    // Without "-safe_mode" and with no configuration, the same call clears DisableShader, leaving
    // 0.
    TavrinViewer plain;
    plain.renderer = new zNullRenderer(&plain.core, true);
    plain.renderer->optionFlags = zRendererOption::DisableShader;
    ASSERT_TRUE(plain.ApplyRendererSettings());
    EXPECT_EQ(plain.renderer->optionFlags, 0u);
}

TEST_F(ViewerFixture, EscapeAndClosingTheWindowEndTheRun)
{
    // True means keep running; an injected escape gives false once, and the next pump sees an
    // empty queue again.
    EXPECT_TRUE(viewer.PumpMessages());
    PlatformInjectEscape();
    EXPECT_FALSE(viewer.PumpMessages());
    EXPECT_TRUE(viewer.PumpMessages());

    // With ignoreEscape set, escape no longer ends the run, but a close request still does.
    viewer.ignoreEscape = true;
    PlatformInjectEscape();
    EXPECT_TRUE(viewer.PumpMessages());
    PlatformInjectCloseRequest();
    EXPECT_FALSE(viewer.PumpMessages());
    EXPECT_TRUE(viewer.PumpMessages());
}

TEST_F(ViewerFixture, MissingResourceEndsTheRunUnlessIgnored)
{
    // ResourceMissingFlag is global; it is set back to 0 at the end so no later test stops for
    // missing resources.
    ResourceMissingFlag = 0;
    EXPECT_FALSE(viewer.CheckAbnormalTermination());
    ResourceMissingFlag = 1;
    EXPECT_TRUE(viewer.CheckAbnormalTermination());
    EXPECT_TRUE(log.Contains("[!] TavrinViewer::CheckAbnormalTermination"));
    EXPECT_TRUE(log.Contains("Exiting due to missing resources."));
    viewer.ignoreMissing = true;
    EXPECT_FALSE(viewer.CheckAbnormalTermination());
    ResourceMissingFlag = 0;
}

TEST_F(ViewerFixture, ShutdownRunsTwiceHarmlessly)
{
    // A second Shutdown still succeeds, and afterwards the core's renderer and mixer are its
    // defaults again.
    EXPECT_TRUE(viewer.Shutdown());
    EXPECT_TRUE(viewer.Shutdown());
    EXPECT_EQ(viewer.core.renderer, viewer.core.defaultRenderer);
    EXPECT_EQ(viewer.core.mixer, viewer.core.defaultMixer);
}

TEST(ExecutableDirectory, CutAfterTheLastSeparator)
{
    // The directory is argv0 cut just after the last '/', '\\' or ':', whichever comes last;
    // "a/b\\c:d" keeps "a/b\\c:".
    const struct {
        const char* argv0;
        const char* directory;
    } cases[] = {
        {"/opt/tavrin/bin/tavrin", "/opt/tavrin/bin/"},
        {"./tavrin", "./"},
        {"build\\bin\\tavrin.exe", "build\\bin\\"},
        {"C:tavrin", "C:"},
        {"a/b\\c:d", "a/b\\c:"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(TavrinExecutableDirectory(c.argv0).Get(), c.directory) << c.argv0;

    // A bare name: where this very program lives.
    std::string real;
    // A name with no separator resolves to the platform's directory of the running program, ending
    // in '/'.
    ASSERT_TRUE(PlatformExecutableDirectory(real));
    EXPECT_STREQ(TavrinExecutableDirectory("tavrin").Get(), real.c_str());
    EXPECT_EQ(real.back(), '/');
}

// Started through PATH, the executable still reads the configuration beside it.
TEST(ExecutableDirectory, ConfigurationBesideAnExecutableFoundThroughPath)
{
    // A copy started by bare name through PATH must still look for tavrin.conf in its own bin
    // directory. That file is not ZML, so its path appears in the log, and "-r list" makes the
    // exit code 2.
    TempDir dir;
    const std::string bin = dir.Path("bin");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(TAVRIN_EXECUTABLE, bin + "/tavrin");
    std::filesystem::permissions(bin + "/tavrin", std::filesystem::perms::owner_all);
    dir.Write("bin/tavrin.conf", "this is not ZML");
    const TavrinRun run = RunProgram(dir.Path(), "PATH=" + ShellQuote(bin) + ":\"$PATH\" exec", "tavrin",
                                     {"dummy", "-r", "list"});
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_TRUE(run.Has(bin + "/tavrin.conf")) << run.Text();
}

} // namespace
