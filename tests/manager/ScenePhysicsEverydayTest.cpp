// What a game asks of the physics every day, through real scenes stepped as
// the application steps them and scripts calling the item functions: bodies
// placed at rest stay put, pushed bodies move whatever their sleep state,
// slid bodies stop, balls roll, teleported bodies land where they were put,
// sleeping bodies wake when something falls on them.
#include "ScenePhysicsSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct RestCase {
    const char* name;
    bool rigidFloor;
    float top;
    int boxes;
    int32_t frameTicks;
};

void PrintTo(const RestCase& c, std::ostream* out)
{
    *out << c.name;
}

class BodiesPlacedAtRest : public ScenePhysics, public ::testing::WithParamInterface<RestCase> {};

// Nothing overlaps at the start, so nothing pushes: over three seconds no box
// rises, none drifts sideways, and each stays within a centimetre of where it
// was placed on what is under it. (Down a stack the sinking adds up: the
// solver settles each contact a few millimetres deep before the stack sleeps.)
TEST_P(BodiesPlacedAtRest, StayWithinACentimetreOfWhereTheyWerePlacedOnWhatIsUnderThem)
{
    const RestCase& c = GetParam();
    Begin(Floor(c.rigidFloor, c.top) + Stack(c.boxes, c.top, false), c.frameTicks);
    float rise = 0.0f;
    float drift = 0.0f;
    float sink = 0.0f;
    const int frames = 3 * 10000 / c.frameTicks;
    for (int frame = 0; frame < frames; ++frame) {
        Frames(1);
        float under = c.top - 0.5f;
        for (int i = 0; i < c.boxes; ++i) {
            const zVector& p = BodyOf(("box" + std::to_string(i)).c_str()).state.position;
            rise = std::max(rise, p.y - (c.top + 0.5f + float(i)));
            drift = std::max({drift, std::fabs(p.x), std::fabs(p.z)});
            sink = std::max(sink, std::fabs(p.y - under - 1.0f));
            under = p.y;
        }
    }
    EXPECT_LE(rise, 1e-3f) << "a box rose above where it was placed";
    EXPECT_LE(drift, 1e-3f) << "a box drifted sideways";
    EXPECT_LE(sink, 0.01f) << "a box sank into what is under it";
}

INSTANTIATE_TEST_SUITE_P(Floors, BodiesPlacedAtRest,
                         ::testing::Values(RestCase{"OneBoxOnAStaticFloorBelowTheOrigin", false, 0.0f, 1, 166},
                                           RestCase{"ThreeBoxesOnAStaticFloorBelowTheOrigin", false, 0.0f, 3, 166},
                                           RestCase{"ThreeBoxesOnARaisedStaticFloor", false, 4.0f, 3, 166},
                                           RestCase{"OneBoxOnARigidFloorOfNoMass", true, 0.0f, 1, 166},
                                           RestCase{"ThreeBoxesOnARigidFloorOfNoMass", true, 0.0f, 3, 166},
                                           RestCase{"ThreeBoxesAtThirtyFramesASecond", false, 0.0f, 3, 333}),
                         [](const ::testing::TestParamInfo<RestCase>& info) { return std::string(info.param.name); });

// The sleep state a box resting on the floor is pushed in.
enum class Rest { Awake, Quiet, Asleep };

const char* NameOf(Rest rest)
{
    return rest == Rest::Awake ? "OnAnAwakeBox" : rest == Rest::Quiet ? "OnAQuietBox" : "OnASleepingBox";
}

void PrintTo(Rest rest, std::ostream* out)
{
    *out << NameOf(rest);
}

struct Push {
    const char* name;
    // Script run before each pushed frame, with the box in box.
    const char* script;
    // The push turns the box about y rather than moving it along x.
    bool turns;
};

void PrintTo(const Push& push, std::ostream* out)
{
    *out << push.name;
}

const Push Pushes[] = {
    {"Impulse", "ItemApplyLinearImpulse(box, Vector(0.2, 0.0, 0.0));", false},
    {"Force", "ItemApplyLinearForce(box, Vector(15.0, 0.0, 0.0));", false},
    {"Torque", "ItemApplyTorque(box, Vector(0.0, 3.0, 0.0));", true},
    {"LinearVelocity", "ItemSetLinearVelocity(box, Vector(2.0, 0.0, 0.0));", false},
    {"AngularVelocity", "ItemSetAngularVelocity(box, Vector(0.0, 2.0, 0.0));", true},
    {"WakeThenImpulse", "ItemWake(box); ItemApplyLinearImpulse(box, Vector(0.2, 0.0, 0.0));", false},
};

class PushedBox : public ScenePhysics, public ::testing::WithParamInterface<std::tuple<Push, Rest>> {
protected:
    // Brings the box resting on the floor into the state; the frames it took.
    int Settle(Rest rest)
    {
        TauItem& body = scene->Find("box0")->body;
        const int32_t limit = int32_t(scene->physics.Frequency * Tau::SleepDelaySeconds);
        int frames = 0;
        for (; frames < 600; ++frames) {
            const bool asleep = body.worldList == &scene->physics.sleepingItems;
            if (rest == Rest::Awake || (rest == Rest::Quiet && body.quietSteps >= limit - 3) ||
                (rest == Rest::Asleep && asleep))
                break;
            Frames(1);
        }
        return frames;
    }
    // How far the box went along x, or turned about y, in 30 pushed frames,
    // starting in the state rest (and the frames it took to get there in
    // settled). An awake box is pushed after awakeFrames frames kept from
    // sleep: the steps then fall in the frames as they do for a box that
    // settled that long, and a turn's friction acts over as many steps.
    float Pushed(const Push& push, Rest rest, int* settled = nullptr, int awakeFrames = 0)
    {
        scene = std::make_unique<zScene>(&core, &master);
        Begin(Floor(false, 0.0f) + Stack(1, 0.0f, true));
        const int frames = Settle(rest);
        if (settled != nullptr)
            *settled = frames;
        if (awakeFrames > 0) {
            EXPECT_TRUE(Run("ScenePhysicEnableDeactivation(g_scene, false);\n"));
            Frames(awakeFrames);
            EXPECT_TRUE(Run("ScenePhysicEnableDeactivation(g_scene, true);\n"));
        }
        const TauItem& body = BodyOf("box0");
        const zVector start = body.state.position;
        const zQuaternion facing = body.state.orientation;
        for (int frame = 0; frame < 30; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_TRUE(Run("local box = SceneFindItem(g_scene, \"box0\");\n" + std::string(push.script)));
            const zVector position = body.state.position;
            const zQuaternion orientation = body.state.orientation;
            Frames(1);
            const bool moved = position.x != body.state.position.x || orientation.y != body.state.orientation.y;
            EXPECT_TRUE(moved) << "the pushed box did not move";
            // What scripts are told is what the step did.
            const size_t from = Lines().size();
            EXPECT_TRUE(Run("print(\"sleeping \" + ItemIsSleeping(SceneFindItem(g_scene, \"box0\")));\n"));
            const bool asleep = body.worldList == &scene->physics.sleepingItems;
            EXPECT_EQ(ScriptLines(from), std::vector<std::string>{asleep && !moved ? "sleeping true" : "sleeping false"});
        }
        if (push.turns)
            return 2.0f * std::fabs(std::asin(std::clamp(
                              facing.w * body.state.orientation.y - facing.y * body.state.orientation.w, -1.0f, 1.0f)));
        return body.state.position.x - start.x;
    }
};

// A box that has gone quiet or fell asleep moves under a push from that step
// on as a box just placed does, and is not said to sleep while it moves.
TEST_P(PushedBox, MovesAsAnAwakeOne)
{
    const auto& [push, rest] = GetParam();
    int settled = 0;
    const float moved = Pushed(push, rest, &settled);
    EXPECT_GT(moved, 0.5f) << "it hardly moved";
    if (rest != Rest::Awake) {
        EXPECT_NEAR(moved, Pushed(push, Rest::Awake, nullptr, settled), 0.05f * moved)
            << "it did not move as an awake box moves";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pushes, PushedBox, ::testing::Combine(::testing::ValuesIn(Pushes), ::testing::Values(Rest::Awake, Rest::Quiet, Rest::Asleep)),
    [](const ::testing::TestParamInfo<std::tuple<Push, Rest>>& info) {
        return std::string(std::get<0>(info.param).name) + NameOf(std::get<1>(info.param));
    });

// Sleep state and speed of a body, through the script functions.
struct Seen {
    bool sleeping;
    float speed;
};

class EverydayPhysics : public ScenePhysics {
protected:
    Seen See(const char* name)
    {
        const size_t from = Lines().size();
        EXPECT_TRUE(Run(std::string("local i = SceneFindItem(g_scene, \"") + name +
                        "\");\nprint(\"seen \" + ItemIsSleeping(i) + \" \" + ItemGetLinearVelocity(i).Len());\n"));
        const std::vector<std::string> lines = ScriptLines(from);
        Seen seen{false, -1.0f};
        if (lines.size() == 1) {
            seen.sleeping = lines[0].rfind("seen true", 0) == 0;
            seen.speed = std::stof(lines[0].substr(lines[0].rfind(' ') + 1));
        }
        return seen;
    }
    // Frames until the body sleeps, at most limit; -1 when it never does.
    int FramesUntilAsleep(const char* name, int limit)
    {
        for (int frame = 0; frame < limit; ++frame) {
            if (See(name).sleeping)
                return frame;
            Frames(1);
        }
        return -1;
    }
};

struct SlideCase {
    const char* name;
    bool turning;
};

void PrintTo(const SlideCase& c, std::ostream* out)
{
    *out << c.name;
}

class SlidBox : public EverydayPhysics, public ::testing::WithParamInterface<SlideCase> {};

// A box sent sliding at 3 m/s slows under its friction (0.5 x 0.5 by
// default) and stops after about v^2 / (2 mu g) = 1.8 m, upright and on the
// floor, and then falls asleep. (A box that can turn creeps at a centimetre or
// two a second until it sleeps: the solver's point by point impulses.)
TEST_P(SlidBox, ComesToAStopAfterTheDistanceItsFrictionAllows)
{
    Begin(Floor(false, 0.0f) + Stack(1, 0.0f, GetParam().turning));
    Frames(2);
    ASSERT_TRUE(Run("ItemSetLinearVelocity(SceneFindItem(g_scene, \"box0\"), Vector(3.0, 0.0, 0.0));\n"));
    const TauItem& body = BodyOf("box0");
    const float start = body.state.position.x;
    int stopped = -1;
    float lowest = 0.5f;
    float highest = 0.5f;
    for (int frame = 0; frame < 600 && stopped < 0; ++frame) {
        Frames(1);
        lowest = std::min(lowest, body.state.position.y);
        highest = std::max(highest, body.state.position.y);
        if (See("box0").speed < 0.05f)
            stopped = frame;
    }
    const float distance = body.state.position.x - start;
    ASSERT_GE(stopped, 0) << "still sliding after 10 s";
    EXPECT_NEAR(distance, 3.0f * 3.0f / (2.0f * 0.25f * 9.8f), 0.4f);
    EXPECT_LT(stopped, 90) << "it took that many frames to stop";
    EXPECT_GT(lowest, 0.49f);
    EXPECT_LT(highest, 0.51f);
    EXPECT_NEAR(body.state.position.z, 0.0f, 0.05f);
    EXPECT_GE(FramesUntilAsleep("box0", 180), 0) << "it stopped but never fell asleep";
}

INSTANTIATE_TEST_SUITE_P(Boxes, SlidBox, ::testing::Values(SlideCase{"WithoutInertia", false}, SlideCase{"Turning", true}),
                         [](const ::testing::TestParamInfo<SlideCase>& info) { return std::string(info.param.name); });

struct SlopeCase {
    const char* name;
    // A rigid body of mass 0 rather than a plain static item.
    bool rigid;
};

void PrintTo(const SlopeCase& c, std::ostream* out)
{
    *out << c.name;
}

class BallOnASlope : public EverydayPhysics, public ::testing::WithParamInterface<SlopeCase> {};

// A ball of radius 0.5 set on a static slope of 0.3 rad rolls down it: it
// keeps to the slope, turns as fast as it rolls, and covers about what a
// rolling ball covers in a second, (5/7) g sin(a) t^2 / 2.
TEST_P(BallOnASlope, RollsDownIt)
{
    const float angle = 0.3f;
    std::string slope = "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=20><Y=1><Z=6>>"
                        "<Mass=0>>>>";
    if (GetParam().rigid)
        slope += "<TauItem=<Mode=<Rigid>><Mass=0>>";
    const std::string ball = "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Sphere\"><Radius=0.5><Mass=1>>>>"
                             "<TauItem=<Mode=<Rigid>><Mass=1><ITensor=<R0=<X=10><Y=0><Z=0>><R1=<X=0><Y=10><Z=0>>"
                             "<R2=<X=0><Y=0><Z=10>>>>";
    Begin(ItemTag("MObject", "slope", 1, slope, At(0, 0, 0) + "<Rotation=<X=0><Y=0><Z=" + std::to_string(angle) + ">>") +
          ItemTag("MObject", "ball", 2, ball, At(0, 20, 0)));
    // The slope's own axes: x along it, y out of its top.
    const zMatrix3& turn = BodyOf("slope").state.rotation;
    const zVector along = turn.GetRow(0);
    const zVector up = turn.GetRow(1);
    const zVector downhill = along.y > 0.0f ? -along : along;
    const zVector start = up * 1.0f - downhill * 4.0f;
    ASSERT_TRUE(Run("ItemSetPhysicPosition(SceneFindItem(g_scene, \"ball\"), Vector(" + std::to_string(start.x) + ", " +
                    std::to_string(start.y) + ", " + std::to_string(start.z) + "));\n"));
    const TauItem& body = BodyOf("ball");
    float offSlope = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        Frames(1);
        offSlope = std::max(offSlope, std::fabs((body.state.position - start).Dot(up)));
    }
    const float covered = (body.state.position - start).Dot(downhill);
    const float rolling = 0.5f * (5.0f / 7.0f) * 9.8f * std::sin(angle);
    const float speed = body.state.linearVelocity.Length();
    const float spin = body.state.angularVelocity.Length();
    EXPECT_NEAR(covered, rolling, 0.15f * rolling);
    EXPECT_LT(offSlope, 0.02f) << "it left the slope";
    EXPECT_NEAR(spin * 0.5f, speed, 0.1f * speed) << "it slides rather than rolls";
}

INSTANTIATE_TEST_SUITE_P(Slopes, BallOnASlope,
                         ::testing::Values(SlopeCase{"Static", false}, SlopeCase{"RigidOfNoMass", true}),
                         [](const ::testing::TestParamInfo<SlopeCase>& info) { return std::string(info.param.name); });

// A box asleep on the floor set 4 m aside by script stays where it was set,
// within a centimetre, wakes for it and falls asleep again.
TEST_F(EverydayPhysics, ABodySetOntoTheFloorStaysWhereItWasSet)
{
    Begin(Floor(false, 0.0f) + Stack(1, 0.0f, false));
    ASSERT_GE(FramesUntilAsleep("box0", 600), 0);
    ASSERT_TRUE(Run("ItemSetPhysicPosition(SceneFindItem(g_scene, \"box0\"), Vector(4.0, 0.5, 0.0));\n"));
    EXPECT_FALSE(See("box0").sleeping);
    const TauItem& body = BodyOf("box0");
    float worst = 0.0f;
    for (int frame = 0; frame < 180; ++frame) {
        Frames(1);
        worst = std::max(worst, (body.state.position - zVector(4.0f, 0.5f, 0.0f)).Length());
    }
    EXPECT_LT(worst, 0.01f);
    EXPECT_TRUE(See("box0").sleeping);
}

// A box dropped 1 m onto one asleep on the floor wakes it and comes to rest on
// top of it.
TEST_F(EverydayPhysics, ABodyDroppedOntoASleepingOneWakesItAndRestsOnIt)
{
    Begin(Floor(false, 0.0f) + ItemTag("MObject", "below", 2, Body(1, 1, 1, 1), At(0, 0.5f, 0)) +
          ItemTag("MObject", "above", 3, Body(1, 1, 1, 1), At(5, 0.5f, 0)));
    ASSERT_GE(FramesUntilAsleep("below", 600), 0);
    ASSERT_GE(FramesUntilAsleep("above", 600), 0);
    ASSERT_TRUE(Run("ItemSetPhysicPosition(SceneFindItem(g_scene, \"above\"), Vector(0.0, 2.5, 0.0));\n"));
    bool woke = false;
    for (int frame = 0; frame < 300; ++frame) {
        Frames(1);
        woke = woke || !See("below").sleeping;
    }
    EXPECT_TRUE(woke) << "the sleeping box never woke";
    EXPECT_NEAR(BodyOf("below").state.position.y, 0.5f, 0.01f);
    EXPECT_NEAR(BodyOf("above").state.position.y - BodyOf("below").state.position.y, 1.0f, 0.01f);
    EXPECT_NEAR(BodyOf("above").state.position.x, 0.0f, 0.02f);
}

} // namespace
