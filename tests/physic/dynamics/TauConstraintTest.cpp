/*
 * Checks the constraint kinds by building tiny worlds, running Prepare and Solve on one constraint
 * by hand and reading the velocities it leaves. It then steps whole worlds for the pendulum and
 * checks what is left when constraints or their bodies are removed. The TauConstraintTest fixture
 * puts two gravity-free spheres on the x axis. Its Place must run before a constraint is built,
 * because the constraint takes pointers to their bodies. The distance ranges and the body-removal
 * cases are tables, and each case is named in the listing from its own fields.
 */
#include "physic/dynamics/TauConstraint.h"
#include "TauTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Two free spheres without gravity on the x axis.
class TauConstraintTest : public ::testing::Test {
protected:
    // Both spheres have mass 1, so the effective mass along the axis is 1 / (1 + 1) = 0.5. Equal
    // and opposite impulses then change their speeds by the same amount.
    void Place(float distance)
    {
        a = world.AddSphere(0.25f, zVector(0.0f, 0.0f, 0.0f), 1.0f);
        b = world.AddSphere(0.25f, zVector(distance, 0.0f, 0.0f), 1.0f);
        // Assigning the flag replaces every other flag, so the only velocity change in a solve
        // comes from the constraint under test.
        a->body.Flag = b->body.Flag = TauItem::FlagNoGravity;
    }
    // Relative speed of b away from a after one prepare and solve.
    float SeparationSpeedAfterSolve(TauConstraint& c)
    {
        // Prepare runs first because it is where effectiveMass is set, as the sleeping test below
        // shows; Solve then applies one impulse.
        c.Prepare(true);
        c.Solve();
        // Positive means b moves away from a. Only x is read because the spheres lie on that axis.
        return b->body.state.linearVelocity.x - a->body.state.linearVelocity.x;
    }

    TestWorld world;
    SceneBody* a = nullptr;
    SceneBody* b = nullptr;
};

// One row of the distance table: where b starts, the allowed range, and the expected sign of the
// separation speed.
struct DistanceCase {
    float distance;
    float min;
    float max;
    // -1 pulled together, +1 pushed apart, 0 left alone.
    int direction;
};

// Names the case in test listings and failure messages.
void PrintTo(const DistanceCase& c, std::ostream* out)
{
    *out << "distance " << c.distance << " in [" << c.min << ", " << c.max << "]";
}

// A number as it may stand in a test name: "1.5" gives "1p5", "-1" gives "m1".
std::string NameOf(float value)
{
    // %g drops trailing zeros, so 1.0 prints as 1. The loop then maps '.' to 'p' and '-' to 'm',
    // because test names may hold only letters, digits and underscores. The case at 3 with range
    // [-1, 2] is named At3Minm1Max2.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    std::string name;
    for (const char* c = text; *c != 0; ++c)
        name += *c == '.' ? 'p' : *c == '-' ? 'm' : *c;
    return name;
}

// Mixing the fixture in lets the parameterised test reuse Place, world and the solve helper.
class TauDistanceTest : public TauConstraintTest, public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(TauDistanceTest, KeepsTheDistanceInItsRange)
{
    const DistanceCase& c = GetParam();
    Place(c.distance);
    TauDistanceConstraint constraint(&world.tau, &a->body, &b->body, nullptr, nullptr, c.min, c.max);
    const float speed = SeparationSpeedAfterSolve(constraint);
    // Left alone must be zero within float noise. A push or pull must exceed 0.01 m/s in the
    // expected direction, so a token impulse does not pass.
    if (c.direction == 0)
        EXPECT_NEAR(speed, 0.0f, 1e-6f);
    else
        EXPECT_GT(speed * static_cast<float>(c.direction), 0.01f);
    // Momentum is kept: the impulses are equal and opposite.
    EXPECT_NEAR(a->body.state.linearVelocity.x + b->body.state.linearVelocity.x, 0.0f, 1e-6f);
}

// At 3 m with [1, 2] the spheres are pulled in, at 0.5 m they are pushed apart, and at 1.5 m
// nothing happens. The rows with -1 expect a negative limit to leave that side unbounded: min -1
// still pulls in from 3 m, max -1 still pushes out from 0.5 m, and with both at -1 neither
// distance draws an impulse.
INSTANTIATE_TEST_SUITE_P(Ranges, TauDistanceTest,
                         ::testing::Values(DistanceCase{3.0f, 1.0f, 2.0f, -1}, DistanceCase{0.5f, 1.0f, 2.0f, +1},
                                           DistanceCase{1.5f, 1.0f, 2.0f, 0}, DistanceCase{3.0f, -1.0f, 2.0f, -1},
                                           DistanceCase{0.5f, 1.0f, -1.0f, +1}, DistanceCase{3.0f, -1.0f, -1.0f, 0},
                                           DistanceCase{0.5f, -1.0f, -1.0f, 0}),
                         [](const ::testing::TestParamInfo<DistanceCase>& info) {
                             const DistanceCase& c = info.param;
                             return "At" + NameOf(c.distance) + "Min" + NameOf(c.min) + "Max" + NameOf(c.max);
                         });

// b already separates at 0.3 m/s and drifts on y, yet inside the range no impulse is applied. b
// keeps its x speed and a stays at rest, so a velocity that would only later leave the range is
// not acted on.
TEST_F(TauConstraintTest, InRangeTheImpulseIsZeroWhateverTheRelativeVelocity)
{
    Place(1.5f);
    b->body.state.linearVelocity = zVector(0.3f, 0.2f, 0.0f);
    TauDistanceConstraint c(&world.tau, &a->body, &b->body, nullptr, nullptr, 1.0f, 2.0f);
    c.Prepare(true);
    c.Solve();
    EXPECT_NEAR(b->body.state.linearVelocity.x, 0.3f, 1e-6f);
    EXPECT_NEAR(a->body.state.linearVelocity.SquaredLength(), 0.0f, 1e-10f);
}

TEST_F(TauConstraintTest, SleepingEndsAndDisabledConstraintsDoNothing)
{
    // The spheres start 1 m beyond the maximum, so every Prepare here would find an impulse if the
    // constraint were active.
    Place(3.0f);
    TauDistanceConstraint c(&world.tau, &a->body, &b->body, nullptr, nullptr, 1.0f, 2.0f);
    // With both ends asleep, Prepare leaves effectiveMass at zero. Waking only b is enough to make
    // the constraint active again once Enable is back to 1, and the two unit masses then give 1 /
    // (1 + 1) = 0.5.
    world.tau.SleepItem(&a->body);
    world.tau.SleepItem(&b->body);
    c.Prepare(true);
    EXPECT_EQ(c.effectiveMass, 0.0f);
    world.tau.WakeItem(&b->body);
    c.Enable = 0;
    c.Prepare(true);
    EXPECT_EQ(c.effectiveMass, 0.0f);
    c.Enable = 1;
    c.Prepare(true);
    EXPECT_FLOAT_EQ(c.effectiveMass, 0.5f);
}

TEST_F(TauConstraintTest, MaxErrorCorrectionLimitsOneSolve)
{
    Place(10.0f);
    // With mass 0, a does not move, so the whole correction shows on b: it sits 9 m beyond the
    // maximum of 1 yet ends at exactly the -1 m/s cap.
    a->body.SetMass(0.0f);
    TauDistanceConstraint c(&world.tau, &a->body, &b->body, nullptr, nullptr, 0.0f, 1.0f);
    c.MaxErrorCorrection = 1.0f;
    c.Prepare(true);
    c.Solve();
    // 9 m too far, but the correction goes at 1 m/s: 1/75 m a step at 75 Hz.
    EXPECT_NEAR(b->body.state.linearVelocity.x, -1.0f, 1e-6f);
}

// b starts 1 m beyond the maximum of 2. With useCorrectionVector set and correctionVector never
// assigned, the first solve must leave b at rest. Once the vector is given as +x, a second solve
// with no new Prepare moves b toward a.
TEST_F(TauConstraintTest, CorrectionVectorUsedBeforeBeingSetIsHarmless)
{
    Place(3.0f);
    TauDistanceConstraint c(&world.tau, &a->body, &b->body, nullptr, nullptr, 1.0f, 2.0f);
    c.useCorrectionVector = 1;
    c.Prepare(true);
    c.Solve();
    EXPECT_EQ(b->body.state.linearVelocity.SquaredLength(), 0.0f);
    c.correctionVector = zVector(1.0f, 0.0f, 0.0f);
    c.Solve();
    EXPECT_LT(b->body.state.linearVelocity.x, 0.0f);
}

TEST_F(TauConstraintTest, PositionConstraintLeavesAFreeAxisFree)
{
    Place(0.0f);
    const zVector above(0.0f, 2.0f, 0.0f);
    // Both spheres start at the origin and b is then reset to 2 m above a, so the only offset is
    // along y.
    b->body.ResetTransformation(&above, nullptr);
    // The test expects a last argument of 2 to leave that y offset unconstrained, and 0 to pull b
    // back toward a.
    TauPositionConstraint slide(&world.tau, &a->body, &b->body, nullptr, nullptr, 2);
    slide.Prepare(true);
    slide.Solve();
    EXPECT_NEAR(b->body.state.linearVelocity.y, 0.0f, 1e-7f);
    TauPositionConstraint held(&world.tau, &a->body, &b->body, nullptr, nullptr, 0);
    held.Prepare(true);
    held.Solve();
    EXPECT_LT(b->body.state.linearVelocity.y, 0.0f);
}

TEST_F(TauConstraintTest, VelocityConstraintDrivesTheMaskedComponents)
{
    Place(3.0f);
    a->body.state.angularVelocity = zVector(2.0f, -4.0f, 8.0f);
    a->body.state.linearVelocity = zVector(1.0f, 0.0f, 0.0f);
    // a starts with spin (2, -4, 8) and speed 1 on x. With a null target the masked components are
    // driven toward zero. By the expectations, mask 56 covers every angular component but not
    // linear x. These constraints are solved without a Prepare.
    TauVelocityConstraint c(&world.tau, &a->body, nullptr, nullptr, 56);
    // At Strength 0.5 each driven value goes halfway, 2 to 1 and 8 to 4; at 1 it reaches the
    // target.
    c.Strength = 0.5f;
    c.Solve();
    EXPECT_FLOAT_EQ(a->body.state.angularVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(a->body.state.angularVelocity.z, 4.0f);
    EXPECT_FLOAT_EQ(a->body.state.linearVelocity.x, 1.0f);
    c.Strength = 1.0f;
    c.Solve();
    EXPECT_EQ(a->body.state.angularVelocity.SquaredLength(), 0.0f);
    const zVector speed(0.0f, 3.0f, 0.0f);
    // With target (0, 3, 0) and mask 2, linear y is set to 3 while linear x keeps its 1.
    TauVelocityConstraint lift(&world.tau, &a->body, &speed, nullptr, 2);
    lift.Solve();
    EXPECT_FLOAT_EQ(a->body.state.linearVelocity.y, 3.0f);
    EXPECT_FLOAT_EQ(a->body.state.linearVelocity.x, 1.0f);
}

// A bob on a rod of length 1 from a fixed point, swinging under gravity.
TEST(TauPendulum, DistanceAndHingeKeepTheLength)
{
    // The same pendulum runs first with the distance constraint alone, then with a hinge about z
    // added, each time in a fresh world.
    for (const bool hinge : {false, true}) {
        TestWorld world;
        SceneBody* bob = world.AddSphere(0.1f, zVector(1.0f, 0.0f, 0.0f), 1.0f);
        // A null anchor ties the rod to a fixed point, the origin, since the length checks below
        // measure from it. Min and max both 1 make the rod rigid.
        auto* rod = new TauDistanceConstraint(&world.tau, nullptr, &bob->body, nullptr, nullptr, 1.0f, 1.0f);
        world.tau.AddConstraint(rod);
        if (hinge) {
            const zVector axis(0.0f, 0.0f, 1.0f);
            world.tau.AddConstraint(new TauHingeConstraint(&world.tau, nullptr, &bob->body, nullptr, nullptr, &axis));
        }
        // Starts at 0 because the bob starts level with the pivot; fmin keeps the deepest y seen.
        float lowest = 0.0f;
        for (int frame = 0; frame < 180; ++frame) {
            world.Frame(1.0f / 60.0f);
            const zVector& p = bob->body.state.position;
            // The length may drift by at most 2 cm at every frame, not only at the end.
            EXPECT_NEAR(p.Length(), 1.0f, 0.02f) << "frame " << frame << (hinge ? " hinge" : "");
            lowest = std::fmin(lowest, p.y);
        }
        // It swings through the bottom.
        EXPECT_LT(lowest, -0.95f);
        if (hinge) {
            // The bob keeps its turn about the hinge axis only.
            const zVector z = zVector(0.0f, 0.0f, 1.0f).Rotate(bob->body.state.rotation);
            EXPECT_NEAR(z.z, 1.0f, 1e-3f);
        }
    }
}

TEST(TauConstraintLife, DeletedConstraintsLeaveTheirGroupsAndWorld)
{
    std::vector<TauConstraint*> group;
    TestWorld world;
    auto* c = new TauDistanceConstraint(&world.tau, nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f);
    world.tau.AddConstraint(c);
    // AddConstraintToGroup puts c in the group, and groupOwner names the world as the group's
    // keeper. RemoveConstraint must then leave both the group and the world's list empty.
    world.AddConstraintToGroup(&group, c);
    c->groupOwner = &world;
    world.tau.RemoveConstraint(c);
    EXPECT_TRUE(group.empty());
    EXPECT_EQ(world.tau.constraints.GetCount(), 0);
    auto* d = new TauDistanceConstraint(&world.tau, nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f);
    world.tau.AddConstraint(d);
    // d is deleted directly, without RemoveConstraint; destroying it alone must unlink it from the
    // world's list.
    delete d;
    EXPECT_EQ(world.tau.constraints.GetCount(), 0);
}

// A body removed with its constraints detached: each constraint of the world
// that names it loses that end, and goes once it has neither; constraints of
// another world, and those naming other bodies, are left as they are.
struct DetachCase {
    // Used as the test name in the listing and in failure messages.
    const char* name;
    // Ends of the constraint: 'a' and 'b' the bodies of the world, 'o' a
    // body of another world, '-' none; then the bodies removed.
    const char* ends;
    // Bodies passed to RemoveItem in order, as letters of the same code as ends.
    const char* removed;
    // What is left: "gone", or the ends as above.
    const char* left;
};

void PrintTo(const DetachCase& c, std::ostream* os)
{
    *os << c.name;
}

class TauDetachTest : public ::testing::TestWithParam<DetachCase> {};

TEST_P(TauDetachTest, RemovingABodyDetachesTheConstraintsNamingIt)
{
    const DetachCase& c = GetParam();
    TestWorld world;
    // o belongs to other, so the 'o' cases remove through world.tau a body that world never held.
    TestWorld other;
    TauItem* a = &world.AddSphere(0.5f, zVector(0.0f, 0.0f, 0.0f), 1.0f)->body;
    TauItem* b = &world.AddSphere(0.5f, zVector(3.0f, 0.0f, 0.0f), 1.0f)->body;
    TauItem* o = &other.AddSphere(0.5f, zVector(6.0f, 0.0f, 0.0f), 1.0f)->body;
    // body maps a letter to its body and '-' to null. name maps back, so the ends left can be
    // compared as a two-letter string.
    auto body = [&](char end) -> TauItem* { return end == 'a' ? a : end == 'b' ? b : end == 'o' ? o : nullptr; };
    auto name = [&](const TauItem* end) { return end == a ? 'a' : end == b ? 'b' : end == o ? 'o' : '-'; };
    // A bystander between the other two bodies, and the constraint under test.
    world.tau.AddConstraint(new TauDistanceConstraint(&world.tau, b, o, nullptr, nullptr, 0.0f, 1.0f));
    // Built after the bystander, so the bystander stays first in the world's list.
    auto* tested = new TauDistanceConstraint(&world.tau, body(c.ends[0]), body(c.ends[1]), nullptr, nullptr, 0.0f, 1.0f);
    world.tau.AddConstraint(tested);
    for (const char* r = c.removed; *r != '\0'; ++r)
        world.tau.RemoveItem(body(*r), true);
    const bool gone = std::string(c.left) == "gone";
    // A gone constraint leaves only the bystander; otherwise both remain. ASSERT stops the case
    // before the list is walked if the count is wrong.
    ASSERT_EQ(world.tau.constraints.GetCount(), gone ? 1 : 2);
    // The list yields zLinkedListIdEntry pointers, hence the two-step cast back to the constraint.
    auto* bystander = static_cast<TauConstraint*>(static_cast<zLinkedListIdEntry*>(world.tau.constraints.GetFirst()));
    const std::string removed = c.removed;
    // The bystander loses b only when b was removed, and o only when o was. In TargetRemoved its
    // anchor is cleared, but it stays because o remains.
    EXPECT_EQ(bystander->anchor.Get(), removed.find('b') == std::string::npos ? b : nullptr);
    EXPECT_EQ(bystander->target.Get(), removed.find('o') == std::string::npos ? o : nullptr);
    if (!gone) {
        // In AnchorRemoved, ends "ab" with a removed leave "-b".
        EXPECT_EQ(std::string() + name(tested->anchor) + name(tested->target), c.left);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, TauDetachTest,
                         ::testing::Values(DetachCase{"AnchorRemoved", "ab", "a", "-b"},
                                           DetachCase{"TargetRemoved", "ab", "b", "a-"},
                                           DetachCase{"BothRemoved", "ab", "ab", "gone"},
                                           DetachCase{"OneBodyBothEnds", "aa", "a", "gone"},
                                           DetachCase{"AgainstTheWorld", "-a", "a", "gone"},
                                           DetachCase{"OtherBodyRemoved", "ab", "o", "ab"},
                                           DetachCase{"OtherWorldsBodyKept", "ao", "a", "-o"}),
                         [](const ::testing::TestParamInfo<DetachCase>& info) { return std::string(info.param.name); });

} // namespace
