/*
 * Drives the Tavrin core's draw brackets and the global frame clock. BeginDraw and EndDraw nest
 * through GlobalDrawDepth. Only the end that closes the outermost bracket, or an end forced by its
 * first argument, runs the frame's end sequence, which the logs show as renderer EndFrame, mixer
 * update, Present, then GlobalEndOfFrameHook, and which advances GlobalClock. Tests set elapsed
 * time by advancing FrameClockFixture::ticks before an end or a direct UpdateFrameClock call. The
 * clock cases cover GlobalClockScale in thousandths, fixed steps, 64-bit accumulation, tick wrap
 * and drift correction; other tests cover renderer and mixer replacement, resource caches and the
 * memory layout dump.
 */
#include "CoreTestSupport.h"
#include "support/LogCapture.h"

#include "core/object/zObject.h"
#include "core/geometry/zGeometry.h"
#include "core/render/zNullRenderer.h"
#include "core/resource/zTexture.h"
#include "core/sound/zNullMixer.h"
#include "core/zad/Tavrin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

class FrameCycleTest : public ::testing::Test {
protected:
    FrameClockFixture clock;
};

// Shared with the hook through globals, because GlobalEndOfFrameHook takes a plain function.
// hookLog must be set back to nullptr before the vector it points to goes out of scope.
int endOfFrameCalls = 0;
std::vector<std::string>* hookLog = nullptr;

// Counts each end-of-frame hook call and, while hookLog is set, appends "Hook" so that its order
// against the renderer and mixer entries can be checked.
void CountEndOfFrame()
{
    ++endOfFrameCalls;
    if (hookLog != nullptr)
        hookLog->push_back("Hook");
}

// A committed object that the stack takes: a geometry set up on the renderer.
struct PushableObject {
    // The geometry's own address serves as its rendererData, so no renderer resource is made.
    // Members are built in declaration order, geometry before object, and that order lets the
    // object hold the address of a geometry that already exists.
    explicit PushableObject(Tavrin* core) : geometry(core), object(core)
    {
        geometry.rendererData = &geometry;
        object.geometry = &geometry;
    }
    zGeometry geometry;
    zObject object;
};

TEST_F(FrameCycleTest, ConstructionMakesTheNullRendererAndMixerCurrentAndOnlyRecordsTheClock)
{
    // Construction must leave the delta and the clock at 0 and only record the current tick in
    // GlobalClockLastTime.
    GlobalClock = 0;
    Tavrin core;
    ASSERT_NE(core.renderer, nullptr);
    EXPECT_EQ(core.renderer, core.defaultRenderer);
    EXPECT_STREQ(core.renderer->GetName(), "Null Renderer.");
    ASSERT_NE(core.mixer, nullptr);
    EXPECT_EQ(core.mixer, core.defaultMixer);
    EXPECT_EQ(GlobalFrameDelta, 0);
    EXPECT_EQ(GlobalRawFrameDelta, 0);
    EXPECT_EQ(GlobalClock, 0);
    EXPECT_EQ(GlobalClockLastTime, 1000);
    EXPECT_STREQ(GetVersionString(), "1.1.7");
}

TEST_F(FrameCycleTest, HundredsOfFramesOnTheNullRendererAndMixerKeepClockAndDepthExact)
{
    endOfFrameCalls = 0;
    GlobalEndOfFrameHook = CountEndOfFrame;
    Tavrin core;
    zNullRenderer* renderer = static_cast<zNullRenderer*>(core.renderer);
    // Without an allocated item stack there would be nowhere for PushObject to put objects.
    renderer->AllocateItemStack(8);
    PushableObject pushed(&core);

    int64_t expectedClock = 0;
    for (int frame = 0; frame < 300; ++frame) {
        // Elapsed ticks vary from 150 to 186, so an accumulation error in any frame would show.
        const uint32_t elapsed = 150 + uint32_t(frame % 37);
        core.BeginDraw(true);
        ASSERT_EQ(GlobalDrawDepth, 1);
        renderer->PushObject(&pushed.object);
        if (frame % 3 == 0) {
            // A nested bracket, as a layered project draws one scene inside another.
            core.BeginDraw(false);
            ASSERT_EQ(GlobalDrawDepth, 2);
            renderer->PushObject(&pushed.object);
            // The second argument keeps the item stack at this inner end, so both pushed objects
            // are still counted at 2.
            core.EndDraw(false, true);
            ASSERT_EQ(GlobalDrawDepth, 1);
            ASSERT_EQ(renderer->itemStackCount, 2);
        }
        FrameClockFixture::ticks += elapsed;
        // The outer end runs the whole frame: it empties the stack, fires the hook once and adds
        // the elapsed ticks, unscaled at the default scale, to the clock.
        core.EndDraw(false, false);
        ASSERT_EQ(GlobalDrawDepth, 0);
        ASSERT_EQ(renderer->itemStackCount, 0);
        expectedClock += elapsed;
        ASSERT_EQ(GlobalFrameDelta, int32_t(elapsed)) << "frame " << frame;
        ASSERT_EQ(GlobalRawFrameDelta, int32_t(elapsed));
        ASSERT_EQ(GlobalClock, expectedClock);
        ASSERT_EQ(endOfFrameCalls, frame + 1);
    }
    // 300 outer pushes plus 100 nested ones (frames 0, 3, …, 297) make 400 objects sent.
    EXPECT_EQ(renderer->statistics[zRenderer::StatObjectsSent], 400u);

    // The same cycle against a renderer that counts its frames.
    RecordingRenderer counting(&core, true);
    // Constructed with true, the RecordingRenderer becomes current, so this loop drives it instead
    // of the null renderer; nested brackets, even two deep, must add no frame calls.
    for (int frame = 0; frame < 200; ++frame) {
        core.BeginDraw(true);
        if (frame % 4 == 0) {
            core.BeginDraw(false);
            core.BeginDraw(false);
            core.EndDraw(false, false);
            core.EndDraw(false, false);
        }
        FrameClockFixture::ticks += 166;
        core.EndDraw(false, false);
        ASSERT_EQ(GlobalDrawDepth, 0);
    }
    EXPECT_EQ(counting.Count("BeginFrame"), 200);
    EXPECT_EQ(counting.Count("EndFrame"), 200);
    EXPECT_EQ(counting.Count("Present"), 200);
    // 300 hook calls from the first loop plus 200 from this one.
    EXPECT_EQ(endOfFrameCalls, 500);
    EXPECT_EQ(GlobalClock, expectedClock + 200 * 166);
    EXPECT_EQ(GlobalFrameDelta, 166);
}

TEST_F(FrameCycleTest, OnlyTheOuterBracketRunsTheFrameInOrder)
{
    std::vector<std::string> log;
    // The hook and the recording renderer and mixer append to the same log, so the final vector
    // shows the order of the end sequence.
    hookLog = &log;
    GlobalEndOfFrameHook = CountEndOfFrame;
    // Outlives the mixer, which deletes the interface.
    int deletions = 0;
    Tavrin core;
    RecordingRenderer renderer(&core, true, &log);
    RecordingMixer mixer(&core, true, &log);
    // A streamed channel makes the mixer's update visible in the log.
    mixer.channels[5].streamInterface = new FakeStreamInterface(&mixer, 5, &deletions);
    renderer.AllocateItemStack(4);
    PushableObject pushed(&core);

    // Only the outer BeginDraw begins a renderer frame; the inner one just deepens the bracket.
    core.BeginDraw(false);
    core.BeginDraw(false);
    renderer.PushObject(&pushed.object);
    FrameClockFixture::ticks += 100;
    core.EndDraw(false, false);
    EXPECT_EQ(renderer.itemStackCount, 0) << "every end empties the stack";
    EXPECT_EQ(GlobalClock, 0) << "an inner end does not advance the clock";
    EXPECT_EQ((std::vector<std::string>{"BeginFrame"}), log);

    core.EndDraw(false, false);
    // Closing the outer bracket runs the renderer's end, the streamed channel's refill, the
    // present and the hook, in that order, and adds the 100 ticks.
    EXPECT_EQ((std::vector<std::string>{"BeginFrame", "EndFrame", "StreamRefill 5", "Present", "Hook"}), log);
    EXPECT_EQ(GlobalClock, 100);
    EXPECT_EQ(GlobalDrawDepth, 0);
    // Detaches the log before it goes out of scope, since the hook is still installed.
    hookLog = nullptr;
}

TEST_F(FrameCycleTest, ForcedEndInsideANestedBracketRunsTheWholeSequenceAndKeepsTheDepth)
{
    Tavrin core;
    RecordingRenderer renderer(&core, true);
    core.BeginDraw(false);
    core.BeginDraw(false);
    FrameClockFixture::ticks += 50;
    // A forced end at depth 2 runs EndFrame and Present and measures the 50 ticks, yet lowers the
    // depth by one only, so the outer bracket stays open and its own end presents again.
    core.EndDraw(true, false);
    EXPECT_EQ(GlobalDrawDepth, 1);
    EXPECT_EQ(renderer.Count("EndFrame"), 1);
    EXPECT_EQ(renderer.Count("Present"), 1);
    EXPECT_EQ(GlobalFrameDelta, 50);
    core.EndDraw(false, false);
    EXPECT_EQ(GlobalDrawDepth, 0);
    EXPECT_EQ(renderer.Count("Present"), 2);
}

TEST_F(FrameCycleTest, RetainedItemStackSurvivesTheEndOfTheFrame)
{
    Tavrin core;
    core.renderer->AllocateItemStack(4);
    PushableObject pushed(&core);
    core.BeginDraw(false);
    core.renderer->PushObject(&pushed.object);
    // A true second argument keeps the pushed item past the end of the frame.
    core.EndDraw(false, true);
    EXPECT_EQ(core.renderer->itemStackCount, 1);
}

TEST_F(FrameCycleTest, AnUnmatchedEndIsReportedAndTheDepthStaysAtZero)
{
    Tavrin core;
    RecordingRenderer renderer(&core, true);
    LogCapture capture;
    // With no open bracket the end is logged as a warning and does nothing more: the depth does
    // not go below 0 and no present happens.
    core.EndDraw(false, false);
    EXPECT_EQ(GlobalDrawDepth, 0);
    EXPECT_TRUE(capture.Contains("[*] Tavrin::EndDraw"));
    EXPECT_TRUE(capture.Contains("EndDraw() called without a matching BeginDraw()."));
    EXPECT_EQ(renderer.Count("Present"), 0) << "no frame was begun";

    // The next frame still begins and ends normally.
    core.BeginDraw(false);
    core.EndDraw(false, false);
    EXPECT_EQ(renderer.Count("BeginFrame"), 1);
    EXPECT_EQ(renderer.Count("Present"), 1);
    EXPECT_EQ(GlobalDrawDepth, 0);
}

TEST_F(FrameCycleTest, DestroyingTheCoreWithAnOpenBracketWarnsOnceAndReleasesEverything)
{
    LogCapture capture;
    {
        Tavrin core;
        core.GetTextures().Append(new zTexture(&core, "a.tga"));
        core.GetGeometries().Append(new zGeometry(&core, "a.zml"));
        core.BeginDraw(false);
        core.BeginDraw(false);
    }
    int warnings = 0;
    // Counting across every captured line makes a second report of the two open brackets fail the
    // check.
    for (const std::string& line : capture.lines)
        warnings += line.find("Not all BeginDraw() were closed by calling EndDraw().") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(capture.Contains("[*] Tavrin::~Tavrin"));
}

TEST_F(FrameCycleTest, DeleteAllResourcesEmptiesTheThreeCachesOfTheCurrentSet)
{
    Tavrin core;
    core.GetTextures().Append(new zTexture(&core, "t"));
    core.GetGeometries().Append(new zGeometry(&core, "g"));
    core.GetSounds().Append(new zResource(&core, "s"));
    // Each of the three caches must be empty afterwards.
    core.DeleteAllResources();
    EXPECT_EQ(core.GetTextures().GetCount(), 0);
    EXPECT_EQ(core.GetGeometries().GetCount(), 0);
    EXPECT_EQ(core.GetSounds().GetCount(), 0);
}

TEST_F(FrameCycleTest, DeletingTheCurrentRendererOrMixerPutsTheDefaultBack)
{
    Tavrin core;
    // A renderer or mixer built with true becomes current at once; deleting it makes the core's
    // default current again.
    auto* renderer = new RecordingRenderer(&core, true);
    auto* mixer = new RecordingMixer(&core, true);
    EXPECT_EQ(core.renderer, renderer);
    EXPECT_EQ(core.mixer, mixer);
    delete renderer;
    delete mixer;
    EXPECT_EQ(core.renderer, core.defaultRenderer);
    EXPECT_EQ(core.mixer, core.defaultMixer);

    // Built without the flag: never current, and its end changes nothing.
    auto* other = new RecordingRenderer(&core, false);
    EXPECT_EQ(core.renderer, core.defaultRenderer);
    delete other;
    EXPECT_EQ(core.renderer, core.defaultRenderer);
}

TEST_F(FrameCycleTest, DeletingTheDefaultsLeavesNoCurrentRendererOrMixer)
{
    Tavrin core;
    RecordingRenderer current(&core, true);
    // Although current was the RecordingRenderer, deleting the default leaves no current renderer.
    // The defaults are set to nullptr after deletion, and the mixer follows the same rule.
    delete core.defaultRenderer;
    core.defaultRenderer = nullptr;
    EXPECT_EQ(core.renderer, nullptr) << "the core is going: nothing is current";

    delete core.defaultMixer;
    core.defaultMixer = nullptr;
    EXPECT_EQ(core.mixer, nullptr);
}

// Clock cases: the globals set, then the ticks of each frame and the expected
// delta and clock after it.
struct ClockCase {
    const char* name;
    // Thousandths of real time: 1000 is real time, 500 half speed and negative values run the
    // clock backwards.
    int32_t scale;
    // −1 turns off the fixed step and the drift frequency, so measured ticks are used.
    int32_t fixedStep;
    int32_t frequency;
    uint32_t elapsed;
    int32_t expectedDelta;
    // The change in GlobalClock over the measured frame, which can be negative while the delta
    // stays at 0 or above.
    int32_t expectedClockStep;
};

// At scale 1500, 3 ticks give 4.5, truncated toward zero to 4; at −1500 they give −4 on the clock
// with a delta of 0. A fixed step replaces the measured 500 ticks and is scaled too: 166 × 0.5 =
// 83. FastClockLongFrame needs 1000000 × 3000 = 3·10^9 before the division, and INT32_MAX × 2^20
// ends clamped at INT32_MAX.
const ClockCase clockCases[] = {
    {"RealTime", 1000, -1, -1, 200, 200, 200},
    {"HalfSpeed", 500, -1, -1, 200, 100, 100},
    {"Stopped", 0, -1, -1, 200, 0, 0},
    {"TruncatedTowardZero", 1500, -1, -1, 3, 4, 4},
    {"BackwardsKeepsDeltaAtZero", -1000, -1, -1, 200, 0, -200},
    {"BackwardsTruncatedTowardZero", -1500, -1, -1, 3, 0, -4},
    {"FixedStepIgnoresMeasuredTime", 1000, 166, -1, 500, 166, 166},
    {"FixedStepIsScaled", 500, 166, -1, 500, 83, 83},
    // Five minutes of stall: 1000 x 3000000 does not fit 32 bits.
    {"LongStallAtRealTime", 1000, -1, -1, 3000000, 3000000, 3000000},
    {"FastClockLongFrame", 1000000, -1, -1, 3000, 3000000, 3000000},
    {"HugeProductIsClamped", std::numeric_limits<int32_t>::max(), -1, -1, 1u << 20,
     std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
};

// Lets GoogleTest print a case by its name.
void PrintTo(const ClockCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameClockCaseTest : public ::testing::TestWithParam<ClockCase> {
protected:
    FrameClockFixture clock;
};

TEST_P(FrameClockCaseTest, DeltaAndClockFollowScaleAndStep)
{
    const ClockCase& c = GetParam();
    GlobalClockScale = c.scale;
    GlobalFixedFrameStep = c.fixedStep;
    GlobalFixedFrameFrequency = c.frequency;
    LogCapture capture;
    // The first update only records the tick count, so the clock stays at 0 and the second update
    // measures c.elapsed.
    UpdateFrameClock();
    EXPECT_EQ(GlobalClock, 0);
    FrameClockFixture::ticks += c.elapsed;
    UpdateFrameClock();
    EXPECT_EQ(GlobalFrameDelta, c.expectedDelta);
    // The raw delta is the measured tick count, before scale or fixed step.
    EXPECT_EQ(GlobalRawFrameDelta, int32_t(c.elapsed));
    EXPECT_EQ(GlobalClock, c.expectedClockStep);
    // With the frequency at −1 no drift correction runs, so nothing may be logged.
    EXPECT_TRUE(capture.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameClockCaseTest, ::testing::ValuesIn(clockCases),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

TEST_F(FrameCycleTest, TheClockAddsEveryDeltaPastTheInt32RangeAndStopsOnlyAtTheEndOf64Bits)
{
    constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
    constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();
    constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* name;
        int64_t start;
        int32_t scale;
        int64_t expected; // after a frame of 100 ticks
    };
    const Case cases[] = {
        {"below the 32-bit range", Int32Max - 110, 1000, Int32Max - 10},
        {"across it", Int32Max - 10, 1000, Int32Max + 90},
        {"past it", Int32Max * 4, 1000, Int32Max * 4 + 100},
        {"negative clock across it backwards", -Int32Max - 10, -1000, -Int32Max - 110},
        {"at the end of 64 bits", Int64Max - 10, 1000, Int64Max},
        {"at the start of 64 bits", Int64Min + 10, -1000, Int64Min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh globals and a recorded time, then overwrites the clock so
        // that 100 ticks cross the chosen boundary. At the ends of the 64-bit range the clock
        // saturates instead of wrapping.
        FrameClockFixture::ResetGlobals();
        UpdateFrameClock();
        GlobalClockScale = c.scale;
        GlobalClock = c.start;
        FrameClockFixture::ticks += 100;
        UpdateFrameClock();
        EXPECT_EQ(GlobalClock, c.expected);
        EXPECT_EQ(GlobalFrameDelta, c.scale > 0 ? 100 : 0);
    }
}

TEST_F(FrameCycleTest, TheTickCounterWrapsAround)
{
    // The counter goes from 0xFFFFFF00 to 0x100. Unsigned 32-bit subtraction gives 0x100 −
    // 0xFFFFFF00 = 0x200 modulo 2^32, so the wrap reads as an ordinary frame.
    FrameClockFixture::ticks = 0xFFFFFF00u;
    UpdateFrameClock();
    FrameClockFixture::ticks += 0x200;
    UpdateFrameClock();
    EXPECT_EQ(GlobalFrameDelta, 0x200);
    EXPECT_EQ(GlobalClock, 0x200);
}

TEST_F(FrameCycleTest, FixedStepDriftCorrectionAddsWholeUnits)
{
    GlobalFixedFrameStep = 166;
    GlobalFixedFrameFrequency = 60;
    UpdateFrameClock();
    // The first update already accumulates the drift.
    EXPECT_EQ(GlobalClockDrift, 66666);
    LogCapture capture;
    // Drift is kept in nanoseconds, and a unit is 100 µs. A frame at 60 Hz lasts 166.67 units, so
    // each update adds 66666 ns. After two updates the drift is 133332 ns, so one whole unit is
    // added to the delta, which becomes 167, and the drift drops to 33332.
    FrameClockFixture::ticks += 1;
    UpdateFrameClock();
    EXPECT_EQ(GlobalFrameDelta, 167);
    EXPECT_EQ(GlobalClockDrift, 33332);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], "Applying clock correction of 1 units.\n");

    // 33332 + 66666 = 99998 is still below one unit, so this delta stays 166.
    FrameClockFixture::ticks += 1;
    UpdateFrameClock();
    EXPECT_EQ(GlobalFrameDelta, 166);
    EXPECT_EQ(GlobalClockDrift, 99998);
    FrameClockFixture::ticks += 1;
    UpdateFrameClock();
    EXPECT_EQ(GlobalFrameDelta, 167);
    // The third measured update reaches 166664 ns and corrects again to 167. The clock sums the
    // three measured deltas, 167 + 166 + 167 = 500.
    EXPECT_EQ(GlobalClock, 166 + 167 + 166 + 167 - 166) << "the first update only recorded the time";
}

TEST_F(FrameCycleTest, DriftOfLongStepsNeitherOverflowsNorCorrectsDownward)
{
    // Three seconds per step at one frame per second: the step's nanoseconds
    // do not fit 32 bits and the drift runs negative.
    GlobalFixedFrameStep = 30000;
    GlobalFixedFrameFrequency = 1;
    // A frame at 1 Hz lasts 10^9 ns, against the step's 3·10^9 ns, so the first update already
    // leaves a drift of −2·10^9.
    UpdateFrameClock();
    EXPECT_EQ(GlobalClockDrift, -2000000000);
    FrameClockFixture::ticks += 1;
    UpdateFrameClock();
    // A second −2·10^9 would pass the int32 minimum, so the drift stops there, and a negative
    // drift never shortens the delta below the step.
    EXPECT_EQ(GlobalClockDrift, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(GlobalFrameDelta, 30000);
}

TEST_F(FrameCycleTest, DriftCorrectionCatchesAStepFarBelowTheFramePeriod)
{
    // One tick per frame at one frame per second: the correction makes up the second.
    GlobalFixedFrameStep = 1;
    GlobalFixedFrameFrequency = 1;
    UpdateFrameClock();
    LogCapture capture;
    for (int frame = 0; frame < 5; ++frame) {
        // Each delta must be 10000 units, one second: the 1-unit step plus the correction.
        FrameClockFixture::ticks += 10000;
        UpdateFrameClock();
        ASSERT_EQ(GlobalFrameDelta, 10000);
    }
    EXPECT_EQ(GlobalClock, 50000);
    EXPECT_TRUE(capture.Contains("Applying clock correction of 9999 units."));
}

TEST_F(FrameCycleTest, ResetFrameClockSetsASixtiethAndMeasuresFromNow)
{
    Tavrin core;
    FrameClockFixture::ticks += 5000;
    core.BeginDraw(false);
    core.EndDraw(false, false);
    FrameClockFixture::ticks += 123456;
    // The reset sets the delta to 166, a sixtieth of a second in 100 µs units, and restarts
    // measurement from the current tick. The 123456 ticks before the reset never reach the clock,
    // which only gains the next frame's 170.
    ResetFrameClock();
    EXPECT_EQ(GlobalFrameDelta, 166);
    EXPECT_EQ(GlobalClock, 5000);
    FrameClockFixture::ticks += 170;
    core.BeginDraw(false);
    core.EndDraw(false, false);
    EXPECT_EQ(GlobalFrameDelta, 170);
    EXPECT_EQ(GlobalClock, 5170);
}

TEST_F(FrameCycleTest, MemoryLayoutListsTheMachineAndCoreTypes)
{
    LogCapture capture;
    DumpMemoryLayout(false);
    // Matched line for line, blank lines included, so any added, dropped or reordered line of the
    // machine section fails.
    const std::vector<std::string> machine = {
        "Machine memory layout:\n",      "\n",
        "    sizeof(bool) = 1\n",        "    sizeof(char) = 1\n",
        "    sizeof(short) = 2\n",       "    sizeof(int) = 4\n",
        "    sizeof(float) = 4\n",       "\n",
        "\n",                            "Compiled with 6 logical texture stage(s), 3 UV set(s).\n",
        "\n",
    };
    EXPECT_EQ(capture.lines, machine);

    capture.lines.clear();
    // With true the dump adds the core section; only the fixed-size math types are checked for
    // exact sizes, while the other types are checked for being listed.
    DumpMemoryLayout(true);
    EXPECT_TRUE(capture.Contains("Core memory layout:"));
    EXPECT_TRUE(capture.Contains("    sizeof(zVector) = 16\n"));
    EXPECT_TRUE(capture.Contains("    sizeof(zMatrix3) = 36\n"));
    EXPECT_TRUE(capture.Contains("    sizeof(zMatrix4) = 64\n"));
    EXPECT_TRUE(capture.Contains("    sizeof(zMinMax) = 32\n"));
    EXPECT_TRUE(capture.Contains("    sizeof(Tavrin) = "));
    EXPECT_TRUE(capture.Contains("    sizeof(zItem) = "));
    EXPECT_TRUE(capture.Contains("    sizeof(zSound) = "));
}

} // namespace
