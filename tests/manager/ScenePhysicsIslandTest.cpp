// Bodies asleep together wake together, through real scenes stepped as the
// application steps them: whatever held a sleeping body up (the boxes under
// it, a static item, a rope) may go, and the body falls instead of hanging
// where it slept; a rope whose end is gone holds nothing.
#include "ScenePhysicsSupport.h"

#include "physic/dynamics/TauConstraint.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::vector<std::string> Boxes(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("box" + std::to_string(i));
    return names;
}

class SleepingColumn : public ScenePhysics, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// A column asleep as one: taking its bottom box away (deleted or switched
// off) brings every box above down by one box, not just the next one.
TEST_P(SleepingColumn, EveryBoxAboveTheBottomOneFallsWhenItGoes)
{
    const auto& [count, deleted] = GetParam();
    Begin(Floor(false, 0.0f) + Stack(count, 0.0f, false));
    ASSERT_GE(FramesUntilAsleep(Boxes(count), 900), 0);
    ASSERT_TRUE(Run(std::string("local low = SceneFindItem(g_scene, \"box0\");\n") +
                    (deleted ? "SceneDeleteItem(g_scene, low);" : "ItemActivate(low, false);")));
    Frames(120);
    float worst = 0.0f;
    for (int i = 1; i < count; ++i) {
        const float y = BodyOf(("box" + std::to_string(i)).c_str()).state.position.y;
        worst = std::max(worst, std::fabs(y - (0.5f + float(i - 1))));
    }
    EXPECT_LT(worst, 0.05f) << "a box stayed where it slept, over the gap";
}

INSTANTIATE_TEST_SUITE_P(Columns, SleepingColumn, ::testing::Combine(::testing::Values(3, 4, 6), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return std::to_string(std::get<0>(info.param)) + "Boxes" +
                                    (std::get<1>(info.param) ? "BottomDeleted" : "BottomSwitchedOff");
                         });

// How a script moves a lift (a static item) away from the box asleep on it.
struct LiftMove {
    const char* name;
    // Run before each frame (every frame when often) with the lift in lift.
    const char* script;
    bool often;
    // Where the box's centre comes to rest.
    float restY;
};

void PrintTo(const LiftMove& m, std::ostream* out)
{
    *out << m.name;
}

class MovedLift : public ScenePhysics, public ::testing::WithParamInterface<LiftMove> {};

// The lift stands 2 x 0.2 x 2 with its top at y 3, over a floor whose top
// is at -4; the box asleep on it wakes when the lift leaves and lands on
// whatever is under it then.
TEST_P(MovedLift, WakesTheBoxThatSleptOnIt)
{
    const LiftMove& move = GetParam();
    Begin(Floor(false, -4.0f) + ItemTag("MObject", "lift", 2, StaticBlock(2, 0.2f, 2), At(0, 2.9f, 0)) +
          ItemTag("MObject", "box0", 3, Body(1, 1, 1, 1), At(0, 3.5f, 0)));
    ASSERT_GE(FramesUntilAsleep({"box0", "lift"}, 600), 0);
    const std::string prefix = "local lift = SceneFindItem(g_scene, \"lift\");\nlocal p = ItemGetPosition(lift);\n";
    for (int frame = 0; frame < 150; ++frame) {
        if (frame == 0 || (move.often && frame < 90)) {
            ASSERT_TRUE(Run(prefix + move.script));
        }
        Frames(1);
    }
    EXPECT_NEAR(BodyOf("box0").state.position.y, move.restY, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(
    Lifts, MovedLift,
    ::testing::Values(LiftMove{"LoweredAtOneMetreASecond", "ItemSetPosition(lift, Vector(p.x, p.y - 1.0 / 60.0, p.z));", true,
                               2.0f},
                      LiftMove{"TeleportedThirtyMetresAside", "ItemSetPosition(lift, Vector(p.x + 30.0, p.y, p.z));",
                               false, -3.5f},
                      LiftMove{"DroppedFiveMetres", "ItemSetPosition(lift, Vector(p.x, p.y - 5.0, p.z));", false,
                               -1.5f}),
    [](const ::testing::TestParamInfo<LiftMove>& info) { return std::string(info.param.name); });

// A box hung by a rope (a distance constraint, "rope") from a hook, a small
// static item at (3, 5, 2), over a floor whose top is at 0. With a rod, the
// box hangs from a rod (a body) that hangs from the hook by "upper".
std::string HungBox(bool rod)
{
    std::string items = Floor(false, 0.0f) + ItemTag("MObject", "hook", 2, StaticBlock(0.2f, 0.2f, 0.2f), At(3, 5, 2));
    std::string ropes;
    const auto rope = [](const char* id, int anchor, int target) {
        return "<DistanceConstraint=<Min=0><Max=1><Constraint=<Id=\"" + std::string(id) + "\"><Enable><Anchor=" +
               std::to_string(anchor) + "><Target=" + std::to_string(target) +
               "><TargetHook=<X=0><Y=0.5><Z=0>>>>";
    };
    if (rod) {
        items += ItemTag("MObject", "rod", 4, Body(1, 1, 1, 1), At(3, 3.5f, 2));
        items += ItemTag("MObject", "box0", 3, Body(1, 1, 1, 1), At(3, 1.5f, 2));
        ropes = rope("upper", 2, 4) + rope("rope", 4, 3);
    } else {
        items += ItemTag("MObject", "box0", 3, Body(1, 1, 1, 1), At(3, 3.5f, 2));
        ropes = rope("rope", 2, 3);
    }
    return SceneText(ItemTag("MCamera", "eye", 0) + items, " <Tau=" + ropes + ">\n");
}

struct Unhooking {
    const char* name;
    // Run once the box sleeps, with the hook in hook and the rope in rope;
    // null: the rope is deleted.
    const char* script;
    bool rod;
    // The box falls to the floor; otherwise it swings away from where it slept.
    bool falls;
};

void PrintTo(const Unhooking& u, std::ostream* out)
{
    *out << u.name;
}

class HungAsleep : public ScenePhysics, public ::testing::WithParamInterface<Unhooking> {};

// Whatever changes above a sleeping hung box wakes it: with its rope or the
// hook gone it falls straight down to the floor; with the hook moved or the
// rod above it pushed it swings.
TEST_P(HungAsleep, WakesWhenWhatHoldsItChanges)
{
    const Unhooking& u = GetParam();
    ASSERT_TRUE(ReadScene("hung.zml", HungBox(u.rod)));
    Start();
    scene->physics.clock = [] { return uint32_t(1); };
    ASSERT_GE(FramesUntilAsleep(u.rod ? std::vector<std::string>{"box0", "rod"} : std::vector<std::string>{"box0"}, 900),
              0);
    const zVector slept = BodyOf("box0").state.position;
    if (u.script != nullptr) {
        ASSERT_TRUE(Run(std::string("local hook = SceneFindItem(g_scene, \"hook\");\n"
                                    "local rope = SceneFindConstraint(g_scene, \"rope\");\n") +
                        u.script));
    } else {
        auto* rope = static_cast<TauConstraint*>(scene->physics.constraints.FindByName("rope"));
        ASSERT_NE(rope, nullptr);
        scene->physics.RemoveConstraint(rope);
    }
    float swing = 0.0f;
    float drift = 0.0f;
    for (int frame = 0; frame < 120; ++frame) {
        Frames(1);
        const zVector& p = BodyOf("box0").state.position;
        swing = std::max(swing, std::hypot(p.x - slept.x, p.z - slept.z));
        drift = std::max(drift, std::hypot(p.x - 3.0f, p.z - 2.0f));
    }
    if (u.falls) {
        EXPECT_NEAR(BodyOf("box0").state.position.y, 0.5f, 0.05f) << "the box did not fall to the floor";
        EXPECT_LT(drift, 0.05f) << "the falling box was pulled aside";
    } else {
        EXPECT_GT(swing, 0.2f) << "the box stayed where it slept";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, HungAsleep,
    ::testing::Values(Unhooking{"RopeDeleted", nullptr, false, true},
                      Unhooking{"RopeDisabled", "ConstraintEnable(rope, false);", false, true},
                      Unhooking{"HookDeleted", "SceneDeleteItem(g_scene, hook);", false, true},
                      Unhooking{"HookSwitchedOff", "ItemActivate(hook, false);", false, true},
                      Unhooking{"HookMoved", "ItemSetPosition(hook, Vector(5.0, 5.0, 2.0));", false, false},
                      Unhooking{"RodAbovePushed",
                                "ItemApplyLinearImpulse(SceneFindItem(g_scene, \"rod\"), Vector(2.0, 0.0, 0.0));", true,
                                false}),
    [](const ::testing::TestParamInfo<Unhooking>& info) { return std::string(info.param.name); });

// Which end of the rope is the support that goes, and how it goes.
class SupportGoneAwake : public ScenePhysics, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

// The support is a body of mass 0 at (3, 5, 2) and the box hangs awake under
// it: deleting or switching off the support leaves a rope that holds nothing
// (disabled, said once), and the box falls straight down, never towards
// the world's origin.
TEST_P(SupportGoneAwake, TheRopeHoldsNothingAndTheBoxFallsStraightDown)
{
    const auto& [supportIsAnchor, deleted] = GetParam();
    const std::string hookSide = supportIsAnchor ? "<Anchor=2><Target=3><TargetHook=<X=0><Y=0.5><Z=0>>"
                                                 : "<Anchor=3><Target=2><AnchorHook=<X=0><Y=0.5><Z=0>>";
    const std::string items = Floor(false, 0.0f) + ItemTag("MObject", "support", 2, Body(0.2f, 0.2f, 0.2f, 0), At(3, 5, 2)) +
                              ItemTag("MObject", "box0", 3, Body(1, 1, 1, 1), At(3, 3.5f, 2));
    ASSERT_TRUE(ReadScene("hung.zml", SceneText(ItemTag("MCamera", "eye", 0) + items,
                                                " <Tau=<DistanceConstraint=<Min=0><Max=1><Constraint=<Id=\"rope\"><Enable>" +
                                                    hookSide + ">>>\n")));
    Start();
    scene->physics.clock = [] { return uint32_t(1); };
    Frames(10);
    ASSERT_FALSE(Asleep("box0"));
    auto* rope = static_cast<TauConstraint*>(scene->physics.constraints.FindByName("rope"));
    ASSERT_NE(rope, nullptr);
    ASSERT_TRUE(Run(std::string("local support = SceneFindItem(g_scene, \"support\");\n") +
                    (deleted ? "SceneDeleteItem(g_scene, support);" : "ItemActivate(support, false);")));
    float drift = 0.0f;
    for (int frame = 0; frame < 120; ++frame) {
        Frames(1);
        const zVector& p = BodyOf("box0").state.position;
        drift = std::max(drift, std::hypot(p.x - 3.0f, p.z - 2.0f));
    }
    EXPECT_NEAR(BodyOf("box0").state.position.y, 0.5f, 0.05f) << "the rope still held the box";
    EXPECT_LT(drift, 0.05f) << "the rope pulled the box aside";
    EXPECT_EQ(rope->Enable, 0);
    EXPECT_EQ(Count("Constraint 'rope' disabled"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Supports, SupportGoneAwake, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Anchor" : "Target") +
                                    (std::get<1>(info.param) ? "Deleted" : "SwitchedOff");
                         });

} // namespace
