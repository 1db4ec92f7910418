// Bodies in contact, through real scenes stepped as the application steps
// them at 60 frames a second, with the physics at 60 Hz and at its default
// 75 Hz: friction holds a box below its friction angle and lets it slide
// above it, bounces never gain height, heavy bodies rest on light ones,
// boxes that can turn stay put, columns stand, and many resting boxes all
// stay on the floor.
#include "ScenePhysicsSupport.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>

namespace {

constexpr float Pi = 3.14159265f;

std::string HzName(float frequency)
{
    return "At" + std::to_string(int(frequency)) + "Hz";
}

class ContactPhysics : public ScenePhysics {
protected:
    void Begin(const std::string& items, float frequency)
    {
        ScenePhysics::Begin(items);
        ASSERT_TRUE(Run("SceneSetPhysicFrequency(g_scene, " + std::to_string(frequency) + ");\n"));
    }
    bool Asleep(const char* name) const { return BodyOf(name).worldList == &scene->physics.sleepingItems; }
    // Seconds of frames of 166 ticks.
    static float Seconds(int frames) { return float(frames) * 166e-4f; }
};

struct SlopeCase {
    const char* name;
    float degrees;
    // Both shapes' dynamic friction: the contact's is their product.
    float friction;
};

void PrintTo(const SlopeCase& c, std::ostream* out)
{
    *out << c.name;
}

// A static slope turned about z by the angle and a unit box that can turn,
// set exactly on it; both shapes have the case's dynamic friction.
class BoxOnASlope : public ContactPhysics, public ::testing::WithParamInterface<std::tuple<SlopeCase, float>> {
protected:
    // Places them; returns the downhill direction.
    zVector Place()
    {
        const auto& [c, frequency] = GetParam();
        const float a = Angle();
        const std::string friction = "<DynamicFriction=" + std::to_string(c.friction) + ">";
        const std::string slope = "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=40>"
                                  "<Y=1><Z=6>><Mass=0>" + friction + ">>>";
        std::string box = TurningBody(1, 1, 1, 1);
        box.insert(box.find("<Mass="), friction);
        const std::string turned = "<Rotation=<X=0><Y=0><Z=" + std::to_string(a) + ">>";
        Begin(ItemTag("MObject", "slope", 1, slope, At(0, 0, 0) + turned) +
                  ItemTag("MObject", "box", 2, box, At(-std::sin(a), std::cos(a), 0) + turned),
              frequency);
        return zVector(-std::cos(a), -std::sin(a), 0.0f);
    }
    float Angle() const { return std::get<0>(GetParam()).degrees * Pi / 180.0f; }
    float Friction() const { return std::get<0>(GetParam()).friction * std::get<0>(GetParam()).friction; }
};

std::string SlopeName(const ::testing::TestParamInfo<std::tuple<SlopeCase, float>>& info)
{
    return std::string(std::get<0>(info.param).name) + HzName(std::get<1>(info.param));
}

using BelowItsFrictionAngle = BoxOnASlope;

// Below its friction angle (atan of the friction, 14 degrees for 0.25) a box
// stays where it was set, within a centimetre over 5 s, and falls asleep.
TEST_P(BelowItsFrictionAngle, TheBoxStaysAndFallsAsleep)
{
    ASSERT_LT(std::tan(Angle()), Friction());
    Place();
    const zVector start = BodyOf("box").state.position;
    float moved = 0.0f;
    for (int frame = 0; frame < 300; ++frame) {
        Frames(1);
        moved = std::max(moved, (BodyOf("box").state.position - start).Length());
    }
    EXPECT_LT(moved, 0.01f) << "it crept down the slope";
    EXPECT_TRUE(Asleep("box")) << "it never fell asleep";
}

INSTANTIATE_TEST_SUITE_P(Slopes, BelowItsFrictionAngle,
                         ::testing::Combine(::testing::Values(SlopeCase{"Gentle", 5.7f, 0.5f},
                                                              SlopeCase{"Steeper", 8.6f, 0.5f},
                                                              SlopeCase{"RampOfHighFriction", 14.5f, 0.75f}),
                                            ::testing::Values(60.0f, 75.0f)),
                         SlopeName);

using AboveItsFrictionAngle = BoxOnASlope;

// Above it the box slides with the acceleration g (sin a - mu cos a), its
// velocity damped by LinearDamping once a step: over 3 s it covers what that
// motion covers, within 10 %.
TEST_P(AboveItsFrictionAngle, TheBoxSlidesAsFrictionAllows)
{
    const float a = Angle();
    const float mu = Friction();
    ASSERT_GT(std::tan(a), mu);
    const zVector downhill = Place();
    const zVector start = BodyOf("box").state.position;
    const int frames = 180;
    Frames(frames);
    const float covered = (BodyOf("box").state.position - start).Dot(downhill);
    const float acceleration = 9.8f * (std::sin(a) - mu * std::cos(a));
    const float frequency = std::get<1>(GetParam());
    const float h = 1.0f / frequency;
    float v = 0.0f;
    float expected = 0.0f;
    for (int steps = int(Seconds(frames) * frequency); steps > 0; --steps) {
        v += acceleration * h;
        expected += v * h;
        v *= 0.999f;
    }
    EXPECT_NEAR(covered, expected, 0.1f * expected);
}

INSTANTIATE_TEST_SUITE_P(Slopes, AboveItsFrictionAngle,
                         ::testing::Combine(::testing::Values(SlopeCase{"Steep", 20.0f, 0.5f},
                                                              SlopeCase{"VerySteep", 30.0f, 0.5f}),
                                            ::testing::Values(60.0f, 75.0f)),
                         SlopeName);

struct DropCase {
    const char* name;
    // Each shape's restitution: the contact's is their sum.
    float restitution;
    bool sphere;
    // Damping off and the first bounce within 10 % of e^2 h, rather than the
    // default damping and the first bounce no higher than 10 % above it (a
    // small bounce loses a larger share to the step, v h / 2 of height).
    bool exact;
};

void PrintTo(const DropCase& c, std::ostream* out)
{
    *out << c.name;
}

class Dropped : public ContactPhysics, public ::testing::WithParamInterface<std::tuple<DropCase, float>> {};

// A ball (or a box) dropped from 2 m onto a static floor: no bounce rises
// above the height it fell from; the first rises to e^2 h (its damping off,
// so that what it loses is the restitution's alone), or no higher than 10 %
// above it; a contact of restitution 0 gives no hop a player could see (5 mm).
TEST_P(Dropped, BouncesNoHigherThanItsRestitutionAllows)
{
    const auto& [drop, frequency] = GetParam();
    const std::string restitution = "<Restitution=" + std::to_string(drop.restitution) + ">";
    std::string body = drop.sphere ? "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Sphere\"><Radius=0.5><Mass=1>>>>"
                                     "<TauItem=<Mode=<Rigid>><Mass=1><ITensor=<R0=<X=10><Y=0><Z=0>><R1=<X=0><Y=10><Z=0>>"
                                     "<R2=<X=0><Y=0><Z=10>>>>"
                                   : Body(1, 1, 1, 1);
    body.insert(body.find("<Mass="), restitution);
    const std::string floor = "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=20><Y=1>"
                              "<Z=20>><Mass=0>" + restitution + ">>>";
    Begin(ItemTag("MObject", "floor", 1, floor, At(0, -0.5f, 0)) + ItemTag("MObject", "drop", 2, body, At(0, 2.5f, 0)),
          frequency);
    if (drop.exact) {
        ASSERT_TRUE(Run("ItemSetLinearDamping(SceneFindItem(g_scene, \"drop\"), 1.0);\n"));
    }
    const float e = std::min(2.0f * drop.restitution, 1.0f);
    // The heights from the first time the body comes within a centimetre of
    // the floor: the highest of them, the highest before it comes back, and
    // the most it rises above where it has been since.
    float highest = 0.0f;
    float firstBounce = 0.0f;
    float lowest = 2.0f;
    float hop = 0.0f;
    int touches = 0;
    bool down = false;
    for (int frame = 0; frame < 600; ++frame) {
        Frames(1);
        const float height = BodyOf("drop").state.position.y - 0.5f;
        const bool touching = height < 0.01f;
        if (touching && !down)
            ++touches;
        down = touching;
        if (touches == 0)
            continue;
        highest = std::max(highest, height);
        lowest = std::min(lowest, height);
        hop = std::max(hop, height - lowest);
        if (touches == 1)
            firstBounce = std::max(firstBounce, height);
    }
    ASSERT_GT(touches, 0) << "it never reached the floor";
    EXPECT_LT(highest, 2.0f) << "a bounce rose above the drop";
    if (e == 0.0f) {
        EXPECT_LT(hop, 0.005f) << "it hopped";
    } else if (drop.exact) {
        EXPECT_NEAR(firstBounce, e * e * 2.0f, 0.1f * e * e * 2.0f);
    } else {
        EXPECT_LT(firstBounce, 1.1f * e * e * 2.0f);
        EXPECT_GT(firstBounce, 0.0f) << "it never bounced";
    }
}

INSTANTIATE_TEST_SUITE_P(Drops, Dropped,
                         ::testing::Combine(::testing::Values(DropCase{"ElasticBall", 0.5f, true, true},
                                                              DropCase{"HalfElasticBall", 0.25f, true, true},
                                                              DropCase{"DeadBall", 0.0f, true, false},
                                                              DropCase{"BoxOfDefaultRestitution", 0.1f, false, false}),
                                            ::testing::Values(60.0f, 75.0f)),
                         [](const ::testing::TestParamInfo<std::tuple<DropCase, float>>& info) {
                             return std::string(std::get<0>(info.param).name) + HzName(std::get<1>(info.param));
                         });

class HeavyOnLight : public ContactPhysics, public ::testing::WithParamInterface<std::tuple<float, float>> {};

// A box set on a unit box of mass 1 resting on a static floor, up to 1,000
// times heavier: over 10 s the light box never sinks more than a centimetre
// into the floor, and the heavy one rests on it.
TEST_P(HeavyOnLight, TheLightBoxStaysOnTheFloor)
{
    const auto& [ratio, frequency] = GetParam();
    Begin(Floor(false, 0.0f) + ItemTag("MObject", "light", 2, Body(1, 1, 1, 1), At(0, 0.5f, 0)) +
              ItemTag("MObject", "heavy", 3, Body(1, 1, 1, ratio), At(0, 1.5f, 0)),
          frequency);
    float sunk = 0.0f;
    float into = 0.0f;
    for (int frame = 0; frame < 600; ++frame) {
        Frames(1);
        const float light = BodyOf("light").state.position.y;
        sunk = std::max(sunk, 0.5f - light);
        into = std::max(into, 1.0f - (BodyOf("heavy").state.position.y - light));
    }
    EXPECT_LT(sunk, 0.01f) << "the light box sank into the floor";
    EXPECT_LT(into, 0.01f) << "the heavy box sank into the light one";
}

INSTANTIATE_TEST_SUITE_P(Ratios, HeavyOnLight,
                         ::testing::Combine(::testing::Values(10.0f, 100.0f, 1000.0f), ::testing::Values(60.0f, 75.0f)),
                         [](const ::testing::TestParamInfo<std::tuple<float, float>>& info) {
                             return std::to_string(int(std::get<0>(info.param))) + "TimesHeavier" +
                                    HzName(std::get<1>(info.param));
                         });

// Where a box's inertia tensor comes from.
struct Inertia {
    const char* name;
    bool inTag;
};

void PrintTo(const Inertia& i, std::ostream* out)
{
    *out << i.name;
}

class TurningBox : public ContactPhysics, public ::testing::WithParamInterface<std::tuple<Inertia, float>> {};

// A unit box that can turn, set exactly on the floor, stays there: under
// 5 mm off its place over 5 s.
TEST_P(TurningBox, StaysWhereItWasSet)
{
    const auto& [inertia, frequency] = GetParam();
    Begin(Floor(false, 0.0f) +
              ItemTag("MObject", "box", 2, inertia.inTag ? TurningBody(1, 1, 1, 1) : Body(1, 1, 1, 1), At(0, 0.5f, 0)),
          frequency);
    if (!inertia.inTag) {
        ASSERT_TRUE(Run("ItemUpdateInertiaTensorFromCollision(SceneFindItem(g_scene, \"box\"));\n"));
    }
    float drift = 0.0f;
    for (int frame = 0; frame < 300; ++frame) {
        Frames(1);
        drift = std::max(drift, (BodyOf("box").state.position - zVector(0.0f, 0.5f, 0.0f)).Length());
    }
    EXPECT_LT(drift, 0.005f);
}

INSTANTIATE_TEST_SUITE_P(Boxes, TurningBox,
                         ::testing::Combine(::testing::Values(Inertia{"ITensorInItsTag", true},
                                                              Inertia{"InertiaFromItsCollision", false}),
                                            ::testing::Values(60.0f, 75.0f)),
                         [](const ::testing::TestParamInfo<std::tuple<Inertia, float>>& info) {
                             return std::string(std::get<0>(info.param).name) + HzName(std::get<1>(info.param));
                         });

class Column : public ContactPhysics, public ::testing::WithParamInterface<std::tuple<int, bool, float>> {};

// A column of unit boxes set exactly on each other stands: over 10 s no box
// leaves where it was placed by a centimetre.
TEST_P(Column, StandsWhereItWasPlaced)
{
    const auto& [count, turning, frequency] = GetParam();
    Begin(Floor(false, 0.0f) + Stack(count, 0.0f, turning), frequency);
    float worst = 0.0f;
    for (int frame = 0; frame < 600; ++frame) {
        Frames(1);
        for (int i = 0; i < count; ++i) {
            const zVector placed(0.0f, 0.5f + float(i), 0.0f);
            worst = std::max(worst, (BodyOf(("box" + std::to_string(i)).c_str()).state.position - placed).Length());
        }
    }
    EXPECT_LT(worst, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Columns, Column,
                         ::testing::Combine(::testing::Values(3, 5, 10), ::testing::Bool(), ::testing::Values(60.0f, 75.0f)),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool, float>>& info) {
                             return "Of" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "TurningBoxes" : "Boxes") + HzName(std::get<2>(info.param));
                         });

// 1,225 boxes resting side by side on one floor need more contact room than
// the buffers start with (four points each): every box stays on the floor,
// and no contact is dropped.
TEST_F(ContactPhysics, ManyRestingBoxesAllStayOnTheFloor)
{
    const int side = 35;
    std::string items = ItemTag("MObject", "floor", 1,
                                "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=80><Y=1>"
                                "<Z=80>><Mass=0>>>>",
                                At(0, -0.5f, 0));
    for (int i = 0; i < side * side; ++i) {
        const float x = (float(i % side) - side / 2) * 1.1f;
        const float z = (float(i / side) - side / 2) * 1.1f;
        items += ItemTag("MObject", ("box" + std::to_string(i)).c_str(), 2 + i, Body(1, 1, 1, 1), At(x, 0.5f, z));
    }
    Begin(items, 75.0f);
    ASSERT_GT(side * side * 4, int(Tau::DefaultPointCapacity));
    Frames(60);
    float lowest = 1.0f;
    for (int i = 0; i < side * side; ++i)
        lowest = std::min(lowest, BodyOf(("box" + std::to_string(i)).c_str()).state.position.y);
    EXPECT_GT(lowest, 0.49f) << "a box fell into the floor";
    EXPECT_EQ(Count("Contact buffer full"), 0u);
}

} // namespace
