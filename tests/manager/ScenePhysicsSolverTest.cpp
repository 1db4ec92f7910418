// What the solver owes bodies held by constraints, through real scenes
// stepped at 60 Hz with frames of 1/60 s: a box on a rope-held plank or on
// a rope bridge rests there as on posts, the ropes carry its whole weight,
// the bridge sags the more the heavier the box, comes to rest and goes to
// sleep with it, a pendulum keeps its length and most of its swing, a chain
// at rest keeps its length.
#include "ScenePhysicsSupport.h"

#include "physic/dynamics/TauConstraint.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string Vector(const char* tag, float x, float y, float z)
{
    return "<" + std::string(tag) + "=<X=" + std::to_string(x) + "><Y=" + std::to_string(y) + "><Z=" +
           std::to_string(z) + ">>";
}

// A distance constraint from the item anchorUid (0: the world, the hook then
// a world point) to the item targetUid, hooks in the items' axes.
std::string Rope(int anchorUid, const zVector& anchorHook, int targetUid, const zVector& targetHook, float min,
                 float max)
{
    std::string common = "<Constraint=<Enable>";
    if (anchorUid != 0)
        common += "<Anchor=" + std::to_string(anchorUid) + ">";
    common += "<Target=" + std::to_string(targetUid) + ">" + Vector("AnchorHook", anchorHook.x, anchorHook.y, anchorHook.z) +
              Vector("TargetHook", targetHook.x, targetHook.y, targetHook.z) + ">";
    return "  <DistanceConstraint=<Min=" + std::to_string(min) + "><Max=" + std::to_string(max) + ">" + common + ">\n";
}

std::string World(const std::string& constraints)
{
    return "<Tau=<Frequency=60>\n" + constraints + " >\n";
}

class SolverPhysics : public ScenePhysics {
protected:
    // The upward force the constraints from world points (no anchor) give
    // their targets, from their totals of the last step: the total pushes
    // the target along the line from the hook.
    float PullFromTheWorld() const
    {
        float pull = 0.0f;
        zLinkedListCursor cursor;
        while (const TauConstraint* c = scene->physics.constraints.NextAs<TauConstraint>(cursor)) {
            if (c->anchor == nullptr)
                pull += c->totals[0] * (c->worldTarget - c->worldAnchor).Normalized().y / scene->physics.step;
        }
        return pull;
    }
    // That force averaged over a second of frames, awake throughout, after
    // settle frames.
    float RestingPull(int settle)
    {
        scene->physics.sleepingEnabled = 0;
        Frames(settle);
        float pull = 0.0f;
        for (int frame = 0; frame < 60; ++frame) {
            Frames(1);
            pull += PullFromTheWorld();
        }
        return pull / 60.0f;
    }
    float Weight(float mass) const { return -scene->physics.gravity.y * mass; }
    void Begin(const std::string& items, const std::string& constraints = "")
    {
        ASSERT_TRUE(ReadScene("solver.zml", SceneText(ItemTag("MCamera", "eye", 0) + items, World(constraints))));
        Start(166);
        scene->physics.clock = [] { return uint32_t(1); };
        ASSERT_EQ(scene->physics.Frequency, 60.0f);
    }
    const zVector& Position(const std::string& name) const { return BodyOf(name.c_str()).state.position; }
    float Speed(const std::string& name) const
    {
        const TauItemState& s = BodyOf(name.c_str()).state;
        return s.linearVelocity.Length() + s.angularVelocity.Length();
    }
    // How deep the box (half height boxHalf) is in the plank (half height
    // plankHalf) along the plank's up axis.
    float Depth(const std::string& box, float boxHalf, const std::string& plank, float plankHalf) const
    {
        const TauItem& p = BodyOf(plank.c_str());
        const zVector up = p.state.rotation.GetRow(1);
        return plankHalf + boxHalf - (Position(box) - p.state.position).Dot(up);
    }
};

struct HeldCase {
    const char* name;
    float boxMass;
};

void PrintTo(const HeldCase& c, std::ostream* out)
{
    *out << c.name;
}

class BoxOnAHangingPlank : public SolverPhysics, public ::testing::WithParamInterface<HeldCase> {
protected:
    void Build(float boxMass)
    {
        std::string ropes;
        for (const float x : {-0.9f, 0.9f}) {
            for (const float z : {-0.4f, 0.4f})
                ropes += Rope(0, zVector(x, 4.05f, z), 1, zVector(x, 0.05f, z), 0.0f, 2.0f);
        }
        Begin(ItemTag("MObject", "plank", 1, TurningBody(2, 0.1f, 1, 1), At(0, 2, 0)) +
                  ItemTag("MObject", "box", 2, TurningBody(0.5f, 0.5f, 0.5f, boxMass), At(0, 2.3f, 0)),
              ropes);
    }
};

// A plank of 1 kg (2 x 0.1 x 1) hung by four ropes from its corners, a box
// (0.5 m) set on it: after it has settled the box rests on the plank as on
// posts, under 5 mm deep, up to 30 times the plank's mass, and both come to
// rest.
TEST_P(BoxOnAHangingPlank, RestsOnItAsOnPosts)
{
    Build(GetParam().boxMass);
    float deepest = 0.0f;
    for (int frame = 0; frame < 300; ++frame) {
        Frames(1);
        if (frame >= 120)
            deepest = std::max(deepest, Depth("box", 0.25f, "plank", 0.05f));
    }
    EXPECT_LT(deepest, 0.005f) << "the box sank into the plank";
    EXPECT_GT(Position("box").y, Position("plank").y) << "the box fell through";
    EXPECT_LT(Speed("box"), 0.02f) << "the box never came to rest";
    EXPECT_LT(Speed("plank"), 0.02f) << "the plank never came to rest";
}

// The four ropes carry the plank and the box on it, whatever the box
// weighs: at rest their upward pull is the weight of both within 5 % (they
// once carried the plank and three times its mass, whatever the box).
TEST_P(BoxOnAHangingPlank, ItsRopesCarryBothWeights)
{
    Build(GetParam().boxMass);
    const float pull = RestingPull(180);
    RecordProperty("rope_pull_newtons", std::to_string(pull));
    const float weight = Weight(1.0f + GetParam().boxMass);
    EXPECT_NEAR(pull, weight, 0.05f * weight);
}

INSTANTIATE_TEST_SUITE_P(Masses, BoxOnAHangingPlank,
                         ::testing::Values(HeldCase{"OneKilogram", 1.0f}, HeldCase{"TenKilograms", 10.0f},
                                           HeldCase{"ThirtyKilograms", 30.0f}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A rope bridge as one would build it from the constraint tags: eight
// planks of 1 kg (1 x 0.1 x 1) in a row 0.1 m apart, each held to the next
// at two points halfway between them (distance constraints of length 0),
// the end planks hung by ropes of 0.2 m from world points 0.1 m beyond
// them, so that the row sags; a box set on the fourth plank.
class BoxOnARopeBridge : public SolverPhysics, public ::testing::WithParamInterface<HeldCase> {
protected:
    static constexpr int Planks = 8;
    static std::string Plank(int i, const std::string& prefix = "") { return prefix + "plank" + std::to_string(i); }
    // One bridge's items (named after prefix, uids from first on) and
    // constraints, at depth z, into items and joints.
    static void AddBridge(float boxMass, const std::string& prefix, int first, float z, std::string& items,
                          std::string& joints)
    {
        const float pitch = 1.1f;
        const float left = -0.5f * pitch * float(Planks - 1);
        for (int i = 0; i < Planks; ++i) {
            items += ItemTag("MObject", Plank(i, prefix).c_str(), first + i, TurningBody(1, 0.1f, 1, 1),
                             At(left + pitch * float(i), 2, z));
            for (const float side : {-0.4f, 0.4f}) {
                if (i > 0)
                    joints += Rope(first + i - 1, zVector(0.55f, 0, side), first + i, zVector(-0.55f, 0, side), 0.0f,
                                   0.0f);
            }
        }
        for (const float side : {-0.4f, 0.4f}) {
            joints += Rope(0, zVector(left - 0.6f, 2, z + side), first, zVector(-0.5f, 0, side), 0.0f, 0.2f);
            joints += Rope(0, zVector(-left + 0.6f, 2, z + side), first + Planks - 1, zVector(0.5f, 0, side), 0.0f, 0.2f);
        }
        items += ItemTag("MObject", (prefix + "box").c_str(), first + Planks, TurningBody(0.5f, 0.5f, 0.5f, boxMass),
                         At(left + pitch * 3.0f, 2.3f, z));
    }
    void Build(float boxMass)
    {
        std::string items;
        std::string joints;
        AddBridge(boxMass, "", 1, 0.0f, items, joints);
        Begin(items, joints);
    }
};

// After the bridge has settled (4 s) the box rests on its plank as on
// posts, under 5 mm deep, for 2 s, the plank under it moves less than 1 cm
// (it once rocked and bounced by 3 cm at every step, started from the
// whole of the rows' last totals) and nothing moves faster than the sway,
// up to 30 times a plank's mass.
TEST_P(BoxOnARopeBridge, RestsOnItAsOnPosts)
{
    Build(GetParam().boxMass);
    // Awake throughout: the solver alone must bring them to rest.
    scene->physics.sleepingEnabled = 0;
    Frames(240);
    float deepest = 0.0f;
    float fastest = 0.0f;
    float low = Position(Plank(3)).y;
    float high = low;
    for (int frame = 0; frame < 120; ++frame) {
        Frames(1);
        deepest = std::max(deepest, Depth("box", 0.25f, Plank(3), 0.05f));
        low = std::min(low, Position(Plank(3)).y);
        high = std::max(high, Position(Plank(3)).y);
        fastest = std::max(fastest, Speed("box"));
        for (int i = 0; i < Planks; ++i)
            fastest = std::max(fastest, Speed(Plank(i)));
    }
    RecordProperty("deepest_mm", std::to_string(1000.0f * deepest));
    RecordProperty("plank_travel_mm", std::to_string(1000.0f * (high - low)));
    RecordProperty("fastest", std::to_string(fastest));
    EXPECT_LT(deepest, 0.005f) << "the box sank into the plank";
    EXPECT_GT(Position("box").y, Position(Plank(3)).y) << "the box fell through";
    EXPECT_LT(high - low, 0.01f) << "the plank under the box bounced";
    // What is left after 4 s is the bridge's own slow sway dying away.
    EXPECT_LT(fastest, 0.1f) << "the bridge or the box never came to rest";
}

// The whole bridge and the box on it go to sleep within 5 s of being set
// there, and stay asleep.
TEST_P(BoxOnARopeBridge, SleepsWithItWithinFiveSeconds)
{
    Build(GetParam().boxMass);
    std::vector<std::string> names{"box"};
    for (int i = 0; i < Planks; ++i)
        names.push_back(Plank(i));
    const int frame = FramesUntilAsleep(names, 300);
    RecordProperty("frames_until_asleep", std::to_string(frame));
    ASSERT_GE(frame, 0) << "the bridge and the box never went to sleep";
    Frames(60);
    for (const std::string& name : names)
        EXPECT_TRUE(Asleep(name.c_str())) << name << " woke again";
}

INSTANTIATE_TEST_SUITE_P(Masses, BoxOnARopeBridge,
                         ::testing::Values(HeldCase{"FiveKilograms", 5.0f}, HeldCase{"TenKilograms", 10.0f},
                                           HeldCase{"ThirtyKilograms", 30.0f}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// Two bridges side by side, 3 m apart, a box of 5 kg on the one and of
// 30 kg on the other: at rest the plank under the heavier box hangs lower
// by more than 3 cm (the bridges once hung alike, whatever the box).
TEST_F(BoxOnARopeBridge, SagsTheMoreTheHeavierTheBox)
{
    std::string items;
    std::string joints;
    AddBridge(5.0f, "light", 1, -1.5f, items, joints);
    AddBridge(30.0f, "heavy", 2 + Planks, 1.5f, items, joints);
    Begin(items, joints);
    scene->physics.sleepingEnabled = 0;
    Frames(300);
    float light = 0.0f;
    float heavy = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        Frames(1);
        light += Position(Plank(3, "light")).y / 60.0f;
        heavy += Position(Plank(3, "heavy")).y / 60.0f;
    }
    RecordProperty("plank_height_under_5_kg", std::to_string(light));
    RecordProperty("plank_height_under_30_kg", std::to_string(heavy));
    EXPECT_GT(light - heavy, 0.03f);
    EXPECT_LT(Depth("lightbox", 0.25f, Plank(3, "light"), 0.05f), 0.005f);
    EXPECT_LT(Depth("heavybox", 0.25f, Plank(3, "heavy"), 0.05f), 0.005f);
}

// A ball of 1 kg on a rod of 1 m from a world point, let go level with it:
// it keeps its length, never rises higher than it started, and each swing
// rises at least 40 % as high as the one before (with the damping of 0.999 a
// step, a quarter of the height goes each period; the rows once took 70 %).
TEST_F(SolverPhysics, APendulumKeepsItsLengthAndMostOfItsSwing)
{
    const std::string ball = "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Sphere\"><Radius=0.1><Mass=1>>>>"
                             "<TauItem=<Mode=<Rigid>><Mass=1><ITensor=<R0=<X=250><Y=0><Z=0>><R1=<X=0><Y=250><Z=0>>"
                             "<R2=<X=0><Y=0><Z=250>>>>";
    Begin(ItemTag("MObject", "bob", 1, ball, At(1, 5, 0)), Rope(0, zVector(0, 5, 0), 1, zVector(0, 0, 0), 1.0f, 1.0f));
    // The heights of the turning points on the +x side, above the bottom.
    std::vector<float> peaks;
    float stretch = 0.0f;
    float previousX = 1.0f;
    float highest = 0.0f;
    for (int frame = 0; frame < 600; ++frame) {
        Frames(1);
        const zVector& p = Position("bob");
        stretch = std::max(stretch, std::fabs(VectorDistance(p, zVector(0, 5, 0)) - 1.0f));
        if (p.x > 0.0f)
            highest = std::max(highest, p.y - 4.0f);
        if (previousX > 0.0f && p.x <= 0.0f && frame > 5) {
            peaks.push_back(highest);
            highest = 0.0f;
        }
        previousX = p.x;
    }
    ASSERT_GE(peaks.size(), 3u);
    float worst = 0.0f;
    for (size_t i = 1; i < peaks.size(); ++i)
        worst = std::max(worst, 1.0f - peaks[i] / peaks[i - 1]);
    RecordProperty("swing_loss_per_period_percent", std::to_string(100.0f * worst));
    EXPECT_LT(stretch, 0.02f) << "the rod stretched";
    EXPECT_LT(worst, 0.6f) << "a swing lost that share of its height";
    EXPECT_LE(peaks[0], 1.0f + 1e-3f) << "it gained height";
}

// Eight links of 1 kg (0.2 m boxes) hanging from a world point by rods of
// 0.3 m: at rest the chain is no more than 2 % longer than its rods.
TEST_F(SolverPhysics, AChainAtRestKeepsItsLength)
{
    std::string items;
    std::string rods = Rope(0, zVector(0, 6, 0), 1, zVector(0, 0.1f, 0), 0.1f, 0.1f);
    for (int i = 0; i < 8; ++i) {
        items += ItemTag("MObject", ("link" + std::to_string(i)).c_str(), 1 + i, TurningBody(0.2f, 0.2f, 0.2f, 1),
                         At(0, 5.8f - 0.3f * float(i), 0));
        if (i > 0)
            rods += Rope(i, zVector(0, -0.1f, 0), 1 + i, zVector(0, 0.1f, 0), 0.1f, 0.1f);
    }
    Begin(items, rods);
    Frames(300);
    const float length = 6.0f - (Position("link7").y - 0.1f);
    const float stretch = length / (8 * 0.3f) - 1.0f;
    RecordProperty("chain_stretch_percent", std::to_string(100.0f * stretch));
    EXPECT_LT(stretch, 0.02f);
    EXPECT_LT(Speed("link7"), 0.05f);
}

} // namespace
