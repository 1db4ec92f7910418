// What a running game survives in time: a frame that stalls for seconds, and
// a replay asked for at a time no record can answer.
#include "RunTavrin.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Data = std::string(TAVRIN_TEST_DATA) + "/applications/";

// A script error stops the scripts that would end the run: a hung run fails
// instead of waiting for ever.
TavrinRun RunScene(const std::string& scene, const std::vector<std::string>& defines)
{
    TempDir dir;
    std::vector<std::string> arguments = {scene, "-f", Data, "-r", "none", "-m", "none", "-S", TAVRIN_BUILD_DATA,
                                          "-ignore_esc"};
    arguments.insert(arguments.end(), defines.begin(), defines.end());
    return RunProgram(dir.Path(), "exec timeout 120", TAVRIN_EXECUTABLE, arguments);
}

// A lift raised by a motion at 0.5 units a second carries a rigid box; one
// frame stalls. The motion advances by the time the physics steps (at most
// 0.2 s a frame), so the lift never passes up through the box, however long
// the stall.
TEST(TimeRun, ALiftKeepsWhatItCarriesAfterAStall)
{
    const struct {
        const char* stall;
        const char* rise;
    } cases[] = {
        {"0.1", "0.05"},
        {"1.0", "0.10"},
        {"3.0", "0.10"},
        {"600", "0.10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stall of ") + c.stall + " s");
        const TavrinRun run = RunScene("lift.zms", {"-Df", "g_stall", c.stall});
        EXPECT_EQ(run.exitCode, 0) << run.Text();
        EXPECT_EQ(run.ScriptLines(),
                  (std::vector<std::string>{"zad.nut runs, define visible false",
                                            std::string("stall frame rose the lift ") + c.rise +
                                                ", box on the lift: true"}))
            << run.Text();
    }
}

// Two snapshots of one time replayed before them, and times that are no
// time at all, while a box lands on a static floor that the record holds
// too. Equal times replay the earlier sample; a time that is not finite is
// refused with one line a call. Either way the box lands and rests.
TEST(TimeRun, AReplayAtABadTimeLeavesTheSimulationAlone)
{
    const struct {
        const char* time;
        bool refused;
    } cases[] = {
        {"0.0", false},
        {"nan", true},
        {"-inf", true},
        {"inf", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("replayed at ") + c.time);
        const TavrinRun run = RunScene("replaytime.zms", {"-Df", "g_time", c.time});
        EXPECT_EQ(run.exitCode, 0) << run.Text();
        EXPECT_EQ(run.ScriptLines(),
                  (std::vector<std::string>{"zad.nut runs, define visible false",
                                            "the replay shows the box where it was taken: true",
                                            "box rests on the floor: true"}))
            << run.Text();
        // Frames 2 to 29 replay.
        EXPECT_EQ(run.Count("is not a time in seconds, ignored."), c.refused ? 28 : 0) << run.Text();
    }
}

} // namespace
