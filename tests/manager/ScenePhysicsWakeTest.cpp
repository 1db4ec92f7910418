// Sleeping bodies and what changes around them, through real scenes stepped
// as the application steps them: a body whose support goes falls, a changed
// gravity moves the sleepers, and a door moved by its scene pushes the crate
// in its way whatever the crate's sleep state.
#include "ScenePhysicsSupport.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>

namespace {

class SleepingBodies : public ScenePhysics {};

// What happens to the lower of two sleeping boxes, in the script's local "low".
struct Departure {
    const char* name;
    const char* script;
};

void PrintTo(const Departure& d, std::ostream* out)
{
    *out << d.name;
}

class SupportGone : public SleepingBodies, public ::testing::WithParamInterface<Departure> {};

// Two boxes asleep in a stack: whatever takes the lower one away, the upper
// one wakes and falls onto the floor instead of hanging where it slept.
TEST_P(SupportGone, TheBodyOnItWakesAndFallsToTheFloor)
{
    Begin(Floor(false, 0.0f) + Stack(2, 0.0f, false));
    ASSERT_GE(FramesUntilAsleep({"box0", "box1"}, 600), 0);
    ASSERT_TRUE(Run(std::string("local low = SceneFindItem(g_scene, \"box0\");\n") + GetParam().script));
    bool woke = false;
    for (int frame = 0; frame < 90; ++frame) {
        Frames(1);
        woke = woke || !Asleep("box1");
    }
    EXPECT_TRUE(woke) << "the upper box never woke";
    EXPECT_NEAR(BodyOf("box1").state.position.y, 0.5f, 0.01f) << "the upper box is not on the floor";
}

INSTANTIATE_TEST_SUITE_P(
    Departures, SupportGone,
    ::testing::Values(Departure{"Deleted", "SceneDeleteItem(g_scene, low);"},
                      Departure{"Deactivated", "ItemActivate(low, false);"},
                      Departure{"SetElsewhere", "ItemSetPhysicPosition(low, Vector(5.0, 0.5, 0.0));"},
                      Departure{"ResetElsewhere",
                                "ItemPhysicResetTransformation(low, Vector(5.0, 0.5, 0.0), Vector(0.0, 0.0, 0.0));"}),
    [](const ::testing::TestParamInfo<Departure>& info) { return std::string(info.param.name); });

// Boxes asleep on the floor and on each other rise together when gravity
// turns upwards; a box set elsewhere does not wake itself back up at the
// place it left.
TEST_F(SleepingBodies, AChangedGravityWakesEverySleeper)
{
    Begin(Floor(false, 0.0f) + Stack(2, 0.0f, false));
    ASSERT_GE(FramesUntilAsleep({"box0", "box1"}, 600), 0);
    ASSERT_TRUE(Run("SceneSetGravity(g_scene, Vector(0.0, 9.8, 0.0));\n"));
    Frames(60);
    EXPECT_GT(BodyOf("box0").state.position.y, 2.0f);
    EXPECT_GT(BodyOf("box1").state.position.y, 3.0f);
}

// How a door, a static item with no body mode, is moved at 1 m/s.
struct Mover {
    const char* name;
    // Run once before the frames.
    const char* start;
    // Run before each frame, with the door in door.
    const char* frame;
};

void PrintTo(const Mover& m, std::ostream* out)
{
    *out << m.name;
}

const Mover Movers[] = {
    {"SetByScript", "", "local p = ItemGetPosition(door); ItemSetPosition(door, Vector(p.x + 1.0 / 60.0, p.y, p.z));"},
    {"Animated", "ItemSetCommandList(door, \"offsetposition 3.0, 3, 0, 0;\");", ""},
};

class MovedDoor : public SleepingBodies,
                  public ::testing::WithParamInterface<std::tuple<Mover, bool, float>> {};

// The door starts 5 cm behind a crate resting on the floor and moves through
// where it stands for 3 s at 1 m/s: the crate is pushed ahead of it, never
// left inside or behind it. At first contact the door may reach into the
// crate by what it travels in one step (a sleeping crate wakes in the step
// that finds it touched); from then on the crate keeps to its face.
TEST_P(MovedDoor, PushesTheCrateAheadOfIt)
{
    const auto& [mover, asleep, frequency] = GetParam();
    const std::string door = "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=0.2><Y=2>"
                             "<Z=2>><Mass=0>>>>";
    Begin(Floor(false, 0.0f) + ItemTag("MObject", "crate", 2, Body(1, 1, 1, 1), At(0, 0.5f, 0)) +
          ItemTag("MObject", "door", 3, door, At(-0.65f, 1.05f, 0)));
    ASSERT_TRUE(Run("SceneSetPhysicFrequency(g_scene, " + std::to_string(frequency) + ");\n"));
    if (asleep) {
        ASSERT_GE(FramesUntilAsleep({"crate", "door"}, 600), 0);
    }
    const std::string prefix = "local door = SceneFindItem(g_scene, \"door\");\n";
    ASSERT_TRUE(Run(prefix + mover.start));
    // What a player sees: the crate's item against the door's.
    const auto gap = [&] { return ItemOf("crate").position.x - 0.5f - (ItemOf("door").position.x + 0.1f); };
    float firstContact = 0.0f;
    float afterwards = 0.0f;
    int touched = -1;
    for (int frame = 0; frame < 180; ++frame) {
        ASSERT_TRUE(Run(prefix + mover.frame));
        Frames(1);
        const float g = gap();
        if (touched < 0 && g < 0.01f)
            touched = frame;
        if (touched >= 0 && frame < touched + 30)
            firstContact = std::min(firstContact, g);
        else if (touched >= 0)
            afterwards = std::min(afterwards, g);
    }
    ASSERT_GE(touched, 0) << "the door never reached the crate";
    EXPECT_GT(ItemOf("crate").position.x, 2.0f) << "the crate was not pushed along";
    EXPECT_GT(firstContact, -(1.0f / frequency + 0.002f)) << "the door went into the crate at first contact";
    EXPECT_GT(afterwards, -0.002f) << "the door went into the crate while pushing it";
    EXPECT_GT(gap(), -0.002f) << "the crate ended inside or behind the door";
}

INSTANTIATE_TEST_SUITE_P(Doors, MovedDoor,
                         ::testing::Combine(::testing::ValuesIn(Movers), ::testing::Bool(), ::testing::Values(60.0f, 75.0f)),
                         [](const ::testing::TestParamInfo<std::tuple<Mover, bool, float>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "IntoASleepingCrate" : "IntoAnAwakeCrate") + "At" +
                                    std::to_string(int(std::get<2>(info.param))) + "Hz";
                         });

} // namespace

// Past the regions a step can remember, bodies set elsewhere at opposite ends
// of a level each widen a region near them: no single region grows across the
// level to wake a sleeper far from all of them, and the boxes resting on the
// last two movers still wake and fall.
TEST_F(SleepingBodies, RegionsPastTheLastSlotStayNearWhatLeftThem)
{
    std::string items = ItemTag("MObject", "floor", 1,
                                "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=400>"
                                "<Y=1><Z=400>><Mass=0>>>>",
                                At(0, -0.5f, 0));
    int uid = 2;
    std::string moves;
    for (int i = 0; i < 32; ++i) {
        const std::string name = "mover" + std::to_string(i);
        items += ItemTag("MObject", name.c_str(), uid++, Body(1, 1, 1, 1),
                         At(-150.0f + 3.0f * float(i % 6), 0.5f, -150.0f + 3.0f * float(i / 6)));
        moves += "ItemSetPhysicPosition(SceneFindItem(g_scene, \"" + name + "\"), Vector(-150.0, 5.5, -170.0));\n";
    }
    const float far[2][2] = {{150.0f, -150.0f}, {-150.0f, 150.0f}};
    for (int i = 0; i < 2; ++i) {
        const std::string name = "last" + std::to_string(i), rider = "rider" + std::to_string(i);
        items += ItemTag("MObject", name.c_str(), uid++, Body(1, 1, 1, 1), At(far[i][0], 0.5f, far[i][1]));
        items += ItemTag("MObject", rider.c_str(), uid++, Body(1, 1, 1, 1), At(far[i][0], 1.5f, far[i][1]));
        moves += "ItemSetPhysicPosition(SceneFindItem(g_scene, \"" + name + "\"), Vector(" +
                 std::to_string(far[i][0] + 20.0f) + ", 0.5, " + std::to_string(far[i][1]) + "));\n";
    }
    items += ItemTag("MObject", "watch", uid++, Body(1, 1, 1, 1), At(100, 0.5f, 100));
    Begin(items);
    ASSERT_GE(FramesUntilAsleep({"watch", "mover0", "mover31", "last0", "last1", "rider0", "rider1"}, 600), 0);
    ASSERT_TRUE(Run(moves));
    Frames(1);
    EXPECT_TRUE(Asleep("watch")) << "a region reached across the level to a sleeper nothing left";
    Frames(60);
    for (const char* rider : {"rider0", "rider1"})
        EXPECT_NEAR(BodyOf(rider).state.position.y, 0.5f, 0.01f) << rider << " was left hanging";
}
