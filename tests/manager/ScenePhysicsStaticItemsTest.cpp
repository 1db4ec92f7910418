// Items without a body mode moved and turned by scripts, through real
// scenes stepped as the application steps them: a turning item carries and
// pushes bodies as a moving one does, and an item moved once stays where the
// script put it whatever the frame's length.
#include "ScenePhysicsSupport.h"

#include "physic/dynamics/TauVectorMath.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace {

class TurningItems : public ScenePhysics {
protected:
    // Turns the item about y by rate radians a second for frames 1/60 s frames.
    void Turn(const char* name, float rate, int frames)
    {
        const std::string script = "local t = SceneFindItem(g_scene, \"" + std::string(name) +
                                   "\");\nlocal r = ItemGetRotation(t);\nItemSetRotation(t, Vector(r.x, r.y + " +
                                   std::to_string(rate / 60.0f) + ", r.z));\n";
        for (int frame = 0; frame < frames; ++frame) {
            ASSERT_TRUE(Run(script));
            Frames(1);
        }
    }
};

// A box asleep 1.5 m from the axis of a turntable (a static item turned at
// 0.5 rad/s) goes round with it by friction: after 4 s (115 degrees, 2.5 m
// round) it is within 25 cm of the point of the table it stood on, what it
// slides while friction brings it up to the table's speed.
TEST_F(TurningItems, ATurntableCarriesTheBoxOnIt)
{
    Begin(ItemTag("MObject", "table", 1, StaticBlock(4, 0.2f, 4), At(0, -0.1f, 0)) +
          ItemTag("MObject", "box0", 2, TurningBody(0.5f, 0.5f, 0.5f, 1), At(1.5f, 0.25f, 0)));
    ASSERT_GE(FramesUntilAsleep({"box0", "table"}, 600), 0);
    const zVector local = TauMath::Transform(BodyOf("box0").state.position, ItemOf("table").worldMatrix.InverseAffine());
    Turn("table", 0.5f, 240);
    const zVector carried = TauMath::Transform(local, ItemOf("table").worldMatrix);
    const zVector& p = BodyOf("box0").state.position;
    EXPECT_LT(std::hypot(p.x - carried.x, p.z - carried.z), 0.25f) << "the box was left behind by the table";
}

// A bar (a static item 3 m long) turned at 1 rad/s about its middle sweeps
// through where a sleeping box stands a quarter turn away: the box wakes and
// is pushed out of its way instead of being passed through.
TEST_F(TurningItems, ATurningBarPushesASleepingBox)
{
    Begin(Floor(false, 0.0f) + ItemTag("MObject", "bar", 2, StaticBlock(3, 0.3f, 0.3f), At(0, 0.25f, 0)) +
          ItemTag("MObject", "box0", 3, TurningBody(0.5f, 0.5f, 0.5f, 1), At(0, 0.25f, 1.2f)));
    ASSERT_GE(FramesUntilAsleep({"box0", "bar"}, 600), 0);
    const zVector start = BodyOf("box0").state.position;
    Turn("bar", 1.0f, 180);
    const zVector& p = BodyOf("box0").state.position;
    EXPECT_GT(std::hypot(p.x - start.x, p.z - start.z), 0.3f) << "the bar went through the box";
}

struct MovedOnce {
    const char* name;
    bool shaped;
    int32_t frameTicks;
};

void PrintTo(const MovedOnce& m, std::ostream* out)
{
    *out << m.name;
}

class ItemMovedOnce : public ScenePhysics, public ::testing::WithParamInterface<MovedOnce> {};

// An item without a body mode (with a collision shape or none) left at rest
// for a second, long enough for its static body to sleep, then moved once
// by "ItemSetPosition": it is where the script put it at every frame after.
TEST_P(ItemMovedOnce, StaysWhereTheScriptPutIt)
{
    const MovedOnce& m = GetParam();
    Begin(Floor(false, 0.0f) + ItemTag("MObject", "lamp", 2, m.shaped ? StaticBlock(0.2f, 0.2f, 0.2f) : "", At(0, 3, 0)),
          m.frameTicks);
    Frames(10000 / m.frameTicks + 1);
    ASSERT_TRUE(Run("ItemSetPosition(SceneFindItem(g_scene, \"lamp\"), Vector(2.0, 3.0, 4.0));\n"));
    float worst = 0.0f;
    for (int frame = 0; frame < 20; ++frame) {
        Frames(1);
        const zVector& p = ItemOf("lamp").position;
        const zMatrix4& w = ItemOf("lamp").worldMatrix;
        worst = std::max({worst, std::fabs(p.x - 2.0f), std::fabs(p.y - 3.0f), std::fabs(p.z - 4.0f),
                          std::fabs(w.m[3] - 2.0f), std::fabs(w.m[7] - 3.0f), std::fabs(w.m[11] - 4.0f)});
    }
    EXPECT_LT(worst, 1e-5f) << "the item left where the script put it";
}

INSTANTIATE_TEST_SUITE_P(Frames, ItemMovedOnce,
                         ::testing::Values(MovedOnce{"ShapedInTenthOfASecondFrames", true, 1000},
                                           MovedOnce{"ShapelessInTenthOfASecondFrames", false, 1000},
                                           MovedOnce{"ShapedInThirtiethFrames", true, 333},
                                           MovedOnce{"ShapedInSixtiethFrames", true, 166}),
                         [](const ::testing::TestParamInfo<MovedOnce>& info) { return std::string(info.param.name); });

} // namespace
