/*
 * Tests of the Tau world's fixed-rate stepping against frame times, its refusal of bad frequencies
 * and iteration counts, dropping of steps when an update runs late, sleeping, list membership,
 * removal of bodies and constraints, allocation logging and limits, static-body sweeping and
 * growth of overflowing collision buffers. Most tests drive a TestWorld whose step callback is a
 * StepCounter. The counter tallies stepped and dropped steps and moves the shared TestWorld::now
 * clock forward by ticksPerStep, so a test sets how long each step appears to take. Since that
 * clock is shared, each fixture or test resets it first.
 */
#include "core/zad/TavrinGlobals.h"
#include "physic/dynamics/TauConstraint.h"
#include "support/LogCapture.h"
#include "TauTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts the callback's calls.
class StepCounter : public TauStepCallback {
public:
    // Called once per step (isStep true) or once per dropped step (false). It records the module
    // tag in force during the call, and advances the test clock so the world's late-update check
    // sees each step cost ticksPerStep.
    void OnStep(void* userData, bool isStep) override
    {
        // Every call must carry the user data the fixture registered, which is the world itself.
        EXPECT_EQ(userData, expectedUserData);
        (isStep ? stepped : dropped) += 1;
        moduleTag = GlobalModuleTag;
        // Without this the clock never moves, so no step ever looks slow and nothing is dropped.
        TestWorld::now += ticksPerStep;
    }
    void* expectedUserData = nullptr;
    int stepped = 0;
    int dropped = 0;
    uint32_t ticksPerStep = 0;
    int32_t moduleTag = 0;
};

// One floating body and a step counter, no contacts.
class TauWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is shared by every test; starting each at zero keeps the timing tests
        // independent of the order they run in.
        TestWorld::now = 0;
        body = world.AddSphere(0.5f, zVector(0.0f, 10.0f, 0.0f), 1.0f);
        // The counter sees every step and drop of this world, and expects the world as its user
        // data.
        world.tau.stepCallback = &counter;
        world.tau.callbackUserData = &world;
        counter.expectedUserData = &world;
    }

    TestWorld world;
    StepCounter counter;
    SceneBody* body = nullptr;
};

// At 75 Hz a 1/60 s frame owes 75 / 60 = 1.25 steps, so every four frames owe five.
TEST_F(TauWorldTest, SeventyFiveHertzRunsFiveStepsPerFourFramesOfASixtieth)
{
    std::vector<int> perUpdate;
    for (int frame = 0; frame < 400; ++frame) {
        const int before = counter.stepped;
        const float fraction = world.Frame(1.0f / 60.0f);
        perUpdate.push_back(counter.stepped - before);
        // The returned interpolation fraction stays in (0, 1] on every frame.
        EXPECT_GT(fraction, 0.0f);
        EXPECT_LE(fraction, 1.0f);
    }
    // The world runs ahead of the frames: after n frames it has simulated
    // the first whole number of steps beyond n / 60 s.
    int total = 0;
    for (int n = 1; n <= 400; ++n) {
        total += perUpdate[n - 1];
        // Traced: n = 1 gives 5 / 4 + 1 = 2, n = 2 gives 3, n = 3 gives 4, n = 4 gives 6, so after
        // the first frame's two steps the frames run 1, 1, 1, 2 steps over and over.
        EXPECT_EQ(total, n * 5 / 4 + 1) << "after " << n << " frames";
    }
    EXPECT_EQ(counter.dropped, 0);
}

TEST_F(TauWorldTest, TheUpdateRunsUnderThePhysicsModuleTag)
{
    // A foreign tag is set beforehand: during the step the callback must see 4, and afterwards the
    // caller's 8 must be back.
    GlobalModuleTag = 8;
    world.Frame(1.0f / 60.0f);
    EXPECT_EQ(counter.moduleTag, 4);
    EXPECT_EQ(GlobalModuleTag, 8);
    // The tag is global, so it is cleared to keep later tests from seeing 8.
    GlobalModuleTag = 0;
}

TEST_F(TauWorldTest, FirstUpdateOfNoTimeRunsOneStep)
{
    // Even a zero frame time makes the first update run one step, and the fraction is then exactly
    // 1.
    EXPECT_FLOAT_EQ(world.Frame(0.0f), 1.0f);
    EXPECT_EQ(counter.stepped, 1);
    EXPECT_TRUE(std::isfinite(body->body.state.position.y));
}

TEST_F(TauWorldTest, BadFrequencyIsRefusedAndTheOldOneKept)
{
    LogCapture capture;
    // Zero, negative, NaN, infinite and huge rates are each refused, and the 75 Hz default stays.
    for (const float bad : {0.0f, -60.0f, std::nanf(""), INFINITY, 1e30f}) {
        EXPECT_FALSE(world.tau.SetFrequency(bad));
        EXPECT_EQ(world.tau.Frequency, 75.0f);
        // A script may write the field directly: the update refuses it too.
        world.tau.Frequency = bad;
        world.tau.Reset();
        const int before = counter.stepped;
        // Half a step of time after Reset still owes the one run-ahead step; the update restores
        // 75 Hz before stepping, so exactly one step runs.
        world.Frame(0.5f / 75.0f);
        EXPECT_EQ(world.tau.Frequency, 75.0f);
        EXPECT_EQ(counter.stepped - before, 1);
    }
    EXPECT_TRUE(capture.Contains("Invalid frequency"));
    // After all the refusals a valid rate is still taken.
    EXPECT_TRUE(world.tau.SetFrequency(60.0f));
    EXPECT_EQ(world.tau.Frequency, 60.0f);
}

TEST_F(TauWorldTest, ALateUpdateDropsTheRestAndTellsTheCallback)
{
    LogCapture capture;
    // The first step costs 20 ms of wall time.
    counter.ticksPerStep = 200;
    world.Frame(0.1f);
    EXPECT_EQ(counter.stepped, 1);
    // 0.1 s owes 7.5 steps: one ran, the truncated rest is 6, the dropped ones 7.
    EXPECT_TRUE(capture.Contains("Physic skipping 6 update(s)...\n"));
    EXPECT_EQ(counter.dropped, 7);
    // The drop does not empty the accumulator: time is still owed after the late update.
    EXPECT_GT(world.tau.accumulator, 0.0f);
}

TEST_F(TauWorldTest, FrameTimesThatCouldNeverBeSteppedAreBounded)
{
    LogCapture capture;
    counter.ticksPerStep = 200;
    struct Case {
        float dt;
        int owed;
    } cases[] = {{std::nanf(""), 1}, {-INFINITY, 0}, {INFINITY, 60 * 75}, {1e9f, 60 * 75}};
    for (const Case& c : cases) {
        world.tau.Reset();
        counter.stepped = counter.dropped = 0;
        const float fraction = world.Frame(c.dt);
        EXPECT_TRUE(std::isfinite(fraction)) << c.dt;
        // However the frame time is mangled, the accumulator never ends up noticeably below zero.
        EXPECT_GT(world.tau.accumulator, -1e-3f) << c.dt;
        // A slow first step: the rest of a long frame is dropped.
        EXPECT_NEAR(counter.stepped + counter.dropped, c.owed, 1) << c.dt;
    }
    // Both substitutions are logged with the value given and the value used.
    EXPECT_TRUE(capture.Contains("Frame time nan taken as 0.000.\n"));
    EXPECT_TRUE(capture.Contains("Frame time 1000000000.000 taken as 60.000.\n"));
}

// A frame of no time still runs the step it owes; that step being slow drops
// nothing, and nothing is said.
TEST_F(TauWorldTest, ASlowStepOfAFrameOfNoTimeSkipsNothing)
{
    LogCapture capture;
    counter.ticksPerStep = 200;
    world.Frame(0.0f);
    EXPECT_EQ(counter.stepped, 1);
    EXPECT_EQ(counter.dropped, 0);
    // No "Physic skipping" line appears for this frame.
    EXPECT_FALSE(capture.Contains("Physic skipping"));
}

TEST_F(TauWorldTest, FastStepsNeverSkip)
{
    LogCapture capture;
    // 10 ticks per step is 1 ms by the same scale, well under a 1/75 s step.
    counter.ticksPerStep = 10;
    world.Frame(0.1f);
    // 0.1 s owes 7.5 steps; as in the 75 Hz test the world runs to the first whole step beyond
    // that, which is 8, and none is dropped.
    EXPECT_EQ(counter.stepped, 8);
    EXPECT_EQ(counter.dropped, 0);
    EXPECT_FALSE(capture.Contains("Physic skipping"));
}

TEST_F(TauWorldTest, AQuietBodySleepsAfterTheQuietLimitAndAForceWakesIt)
{
    TauItem& b = body->body;
    // Without gravity the body never moves, so every step counts as quiet.
    b.Flag = TauItem::FlagNoGravity;
    // 55 quiet steps leave it awake; the 56th puts it to sleep.
    for (int i = 0; i < 55; ++i)
        world.tau.Step();
    EXPECT_TRUE(b.IsAwake());
    EXPECT_EQ(b.quietSteps, 55);
    world.tau.Step();
    EXPECT_FALSE(b.IsAwake());
    // Sleeping moves the body to the sleeping list and zeroes its linear velocity.
    EXPECT_EQ(b.worldList, &world.tau.sleepingItems);
    EXPECT_EQ(b.state.linearVelocity.SquaredLength(), 0.0f);
    // Applying a force wakes the body and moves it back to the active list.
    b.ApplyLinearForce(zVector(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(b.IsAwake());
    EXPECT_EQ(b.worldList, &world.tau.activeItems);
}

TEST_F(TauWorldTest, WithoutSleepingTheQuietCountStaysZero)
{
    // With sleeping off the quiet count is never advanced, even over 100 still steps.
    world.tau.sleepingEnabled = 0;
    body->body.Flag = TauItem::FlagNoGravity;
    for (int i = 0; i < 100; ++i)
        world.tau.Step();
    EXPECT_EQ(body->body.quietSteps, 0);
    EXPECT_TRUE(body->body.IsAwake());
}

TEST_F(TauWorldTest, FreeFallFollowsGravity)
{
    for (int frame = 0; frame < 75; ++frame)
        world.Frame(1.0f / 75.0f);
    // Each step adds g h, then damps by 0.999.
    const float n = static_cast<float>(counter.stepped);
    const float v = body->body.state.linearVelocity.y;
    // The velocity after n steps is the geometric sum of g h damped by 0.999 each step: -g h *
    // 0.999 * (1 - 0.999^n) / (1 - 0.999).
    EXPECT_NEAR(v, -9.8f / 75.0f * 0.999f * (1.0f - std::pow(0.999f, n)) / (1.0f - 0.999f), 1e-3f);
    // After about one second the fall is near g t² / 2 = 4.9, within 0.2.
    EXPECT_NEAR(body->body.state.position.y, 10.0f - 4.9f, 0.2f);
    // The scene item's position tracks the body's within the same tolerance.
    EXPECT_NEAR(body->item.position.y, body->body.state.position.y, 0.2f);
}

TEST_F(TauWorldTest, BodiesAddedBetweenStepsAreSteppedWithTheOthers)
{
    // The step keeps its body array between steps: a world that grows past
    // it (one body, then three, then forty) still steps every body, each
    // pushed body moving in its first step exactly as the first did in its own.
    const auto pushAllAndStep = [this] {
        // Each active body saves its pose as its previous one and takes a downward push of 1, so
        // all bodies start each step alike.
        for (auto& b : world.bodies) {
            if (b->body.worldList == &world.tau.activeItems) {
                b->body.previous = b->body.state;
                b->body.ApplyLinearForce(zVector(0.0f, -1.0f, 0.0f));
            }
        }
        world.tau.Step();
    };
    pushAllAndStep();
    const float firstStepVelocity = body->body.state.linearVelocity.y;
    ASSERT_LT(firstStepVelocity, 0.0f);
    std::vector<SceneBody*> added;
    for (int count : {2, 37}) {
        const size_t from = added.size();
        for (int i = 0; i < count; ++i) {
            // New spheres go 3 units apart along x, away from the first body at x = 0.
            const float x = 3.0f * static_cast<float>(added.size() + 1);
            added.push_back(world.AddSphere(0.5f, zVector(x, 10.0f, 0.0f), 1.0f));
        }
        pushAllAndStep();
        for (size_t i = from; i < added.size(); ++i)
            EXPECT_EQ(added[i]->body.state.linearVelocity.y, firstStepVelocity) << "body " << i;
    }
    for (SceneBody* b : added)
        world.tau.RemoveItem(&b->body, true);
    ASSERT_EQ(world.tau.activeItems.GetCount(), 1);
    const float before = body->body.state.linearVelocity.y;
    pushAllAndStep();
    EXPECT_LT(body->body.state.linearVelocity.y, before);
}

TEST_F(TauWorldTest, StaticBodyGetsNoGravity)
{
    // A box with zero mass at y = -20 is static.
    SceneBody* ground = world.AddBox(zVector(10.0f, 1.0f, 10.0f), zVector(0.0f, -20.0f, 0.0f), 0.0f);
    for (int frame = 0; frame < 30; ++frame)
        world.Frame(1.0f / 75.0f);
    // Exact equality: 30 frames leave the static box's position and velocity untouched.
    EXPECT_EQ(ground->body.state.position.y, -20.0f);
    EXPECT_EQ(ground->body.state.linearVelocity.SquaredLength(), 0.0f);
}

TEST_F(TauWorldTest, ListsMoveBodiesBetweenThem)
{
    TauItem& b = body->body;
    Tau& tau = world.tau;
    // The body is already in the world from SetUp; adding it again leaves one entry.
    tau.AddItem(&b);
    EXPECT_EQ(tau.activeItems.GetCount(), 1);
    tau.SetItemInactive(&b, true);
    EXPECT_EQ(b.worldList, &tau.inactiveItems);
    // Adding an inactive body does not put it back on the active list.
    tau.AddItem(&b);
    EXPECT_EQ(tau.activeItems.GetCount(), 0);
    tau.SetItemInactive(&b, false);
    EXPECT_EQ(b.worldList, &tau.activeItems);
    // Reset wakes a sleeping body and puts it back on the active list.
    tau.SleepItem(&b);
    tau.Reset();
    EXPECT_EQ(b.worldList, &tau.activeItems);
    EXPECT_TRUE(b.IsAwake());
    EXPECT_TRUE(tau.RemoveItem(&b, false));
    // A second removal of the same body reports false.
    EXPECT_FALSE(tau.RemoveItem(&b, false));
}

TEST_F(TauWorldTest, RemovingABodyDetachesAndDropsItsConstraints)
{
    SceneBody* other = world.AddSphere(0.5f, zVector(3.0f, 10.0f, 0.0f), 1.0f);
    std::vector<TauConstraint*> group;
    // One constraint joins both bodies; the other hangs on the first body alone.
    auto* both = new TauDistanceConstraint(&world.tau, &body->body, &other->body, nullptr, nullptr, 1.0f, 2.0f);
    auto* alone = new TauDistanceConstraint(&world.tau, &body->body, nullptr, nullptr, nullptr, 1.0f, 2.0f);
    world.tau.AddConstraint(both);
    world.tau.AddConstraint(alone);
    // Only the lone constraint belongs to a group owned by the world.
    world.AddConstraintToGroup(&group, alone);
    alone->groupOwner = &world;
    // Removing the body drops the constraint that had only it, clears the shared constraint's
    // anchor while keeping its other target, and empties the group.
    EXPECT_TRUE(world.tau.RemoveItem(&body->body, true));
    EXPECT_EQ(world.tau.constraints.GetCount(), 1);
    EXPECT_EQ(both->anchor, nullptr);
    EXPECT_EQ(both->target, &other->body);
    EXPECT_TRUE(group.empty());
}

TEST(TauWorld, DestroyingTheWorldLeavesEmbeddedBodiesAlive)
{
    // The world is on the heap so it can be deleted while its bodies, on the stack, are still
    // alive.
    auto* tau = new Tau;
    TauItem a(tau);
    TauItem b(tau);
    a.Mode = b.Mode = TauItem::ModeRigid;
    tau->AddItem(&a);
    tau->AddItem(&b);
    tau->SleepItem(&b);
    delete tau;
    // Deleting the world clears the list of every body it held, the sleeping one as well as the
    // active one.
    EXPECT_EQ(a.worldList, nullptr);
    EXPECT_EQ(b.worldList, nullptr);
}

TEST(TauWorld, ABodyDestroyedFirstLeavesTheWorld)
{
    Tau tau;
    {
        // The body leaves the scope before the world, and its destruction takes it off the active
        // list.
        TauItem a(&tau);
        tau.AddItem(&a);
        EXPECT_EQ(tau.activeItems.GetCount(), 1);
    }
    EXPECT_EQ(tau.activeItems.GetCount(), 0);
}

TEST(TauWorld, AllocationIsLoggedAndBoundedAndFailureLeavesNoBuffers)
{
    LogCapture capture;
    // Constructing the world allocates its collision buffers and logs the sizes.
    Tau tau;
    // The whole line: plain information, no prefix, method or place in the code.
    std::string allocLine;
    for (const std::string& line : capture.lines)
        if (line.find("Tau alloc") != std::string::npos)
            allocLine = line;
    // The whole logged line for the default 2048 nodes and 4096 contacts is compared.
    EXPECT_EQ("Tau alloc = 212992 byte(s) (2048 node(s), 4096 contact(s)).\n", allocLine);
    // A request above the point limit is capped to MaxPointCapacity rather than refused.
    EXPECT_TRUE(tau.AllocateCollisionNode(16, 300000));
    EXPECT_EQ(tau.pointCapacity, Tau::MaxPointCapacity);
    // The same holds for nodes, and the cap of 131072 is logged.
    EXPECT_TRUE(tau.AllocateCollisionNode(300000, 16));
    EXPECT_EQ(tau.nodeCapacity, Tau::MaxNodeCapacity);
    EXPECT_TRUE(capture.Contains("Node count 300000 capped to 131072.\n"));
    // A node count of 0xFFFFFFFF fails, and the failure leaves both buffers null and both
    // capacities zero.
    EXPECT_FALSE(tau.AllocateCollisionNode(0xFFFFFFFFu, 16));
    EXPECT_TRUE(capture.Contains("Could not allocate Tau collision nodes.\n"));
    EXPECT_EQ(tau.nodes, nullptr);
    EXPECT_EQ(tau.points, nullptr);
    EXPECT_EQ(tau.nodeCapacity, 0u);
    EXPECT_EQ(tau.pointCapacity, 0u);
    EXPECT_EQ(tau.SleepDelay, 0);
}

// The solver counts take what the "Tau" tag takes, and refuse the rest.
TEST(TauWorld, IterationCountsOutsideTheTagsRangeAreRefused)
{
    struct Case {
        int64_t count;
        bool taken;
    };
    // 0 to 4096 is taken; anything above, or negative, is refused. Counts are 64-bit so negative
    // values reach the setters unchanged.
    const Case cases[] = {{0, true}, {1, true}, {4096, true}, {4097, false}, {INT32_MAX, false}, {-1, false}, {INT32_MIN, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        LogCapture capture;
        Tau tau;
        tau.ContactIteration = 7;
        tau.ConstraintIteration = 9;
        EXPECT_EQ(tau.SetContactIteration(c.count), c.taken);
        EXPECT_EQ(tau.SetConstraintIteration(c.count), c.taken);
        EXPECT_EQ(tau.ContactIteration, c.taken ? uint32_t(c.count) : 7u);
        EXPECT_EQ(tau.ConstraintIteration, c.taken ? uint32_t(c.count) : 9u);
        // A refusal logs the count, the allowed range and the contact count of 7 that was kept.
        EXPECT_EQ(capture.Contains("Invalid iteration count " + std::to_string(c.count) + " (0 to 4096), 7 kept.\n"), !c.taken);
    }
}

} // namespace

namespace {

// A static floor whose item moved up by 0.1 over the frame, touching a box.
// The floor sleeps: an active static body is swept by the step itself.
class TauStaticSweepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A static floor (zero mass) with its top at y = 0, put to sleep at once.
        ground = world.AddBox(zVector(10.0f, 1.0f, 10.0f), zVector(0.0f, -0.5f, 0.0f), 0.0f);
        world.tau.SleepItem(&ground->body);
        box = world.AddBox(zVector(1.0f, 1.0f, 1.0f), zVector(0.0f, 0.5f, 0.0f), 1.0f);
        // The old world matrix is kept as the frame's start pose before the item moves up by 0.1
        // to its end pose.
        ground->item.previousWorldMatrix = ground->item.worldMatrix;
        ground->item.position = zVector(0.0f, -0.4f, 0.0f);
        ground->item.UpdateWorldMatrix();
        Tau& tau = world.tau;
        // One collision node is filled by hand, pairing the floor's first shape with the box's.
        tau.nodes[0].shapeA = ground->collision.GetFirstShape();
        tau.nodes[0].shapeB = box->collision.GetFirstShape();
        tau.nodeCount = 1;
        tau.step = 1.0f / 75.0f;
    }

    TestWorld world;
    SceneBody* ground = nullptr;
    SceneBody* box = nullptr;
};

TEST_F(TauStaticSweepTest, TheStepSweepsFromItsStartToItsEndPose)
{
    Tau& tau = world.tau;
    // A frame of exactly one step, with the accumulator one step below zero both at the start and
    // now, places this step over the whole frame.
    tau.frameTime = tau.step;
    tau.accumulatorAtUpdateStart = -tau.step;
    tau.accumulator = -tau.step;
    tau.InterpolateStaticItems();
    // The sweep starts at the frame's start pose, -0.5, and ends at its end pose, -0.4.
    EXPECT_NEAR(ground->collision.previousPosition.y, -0.5f, 1e-5f);
    EXPECT_NEAR(ground->collision.position.y, -0.4f, 1e-5f);
}

TEST_F(TauStaticSweepTest, AFrameOfNoTimeTakesTheEndPose)
{
    Tau& tau = world.tau;
    // With no time in the frame the interpolation must still end at the end pose and give finite
    // numbers.
    tau.frameTime = 0.0f;
    tau.accumulatorAtUpdateStart = 0.0f;
    tau.accumulator = 0.0f;
    tau.InterpolateStaticItems();
    EXPECT_NEAR(ground->collision.position.y, -0.4f, 1e-5f);
    EXPECT_TRUE(std::isfinite(ground->collision.position.x));
}

} // namespace

namespace {

// The most detection passes any step of the world ran.
class DetectionCounter : public TauStepCallback {
public:
    // Keeps a reference to the world so that it can read the detection count the world holds at
    // each step.
    explicit DetectionCounter(const Tau& tau) : world(tau) {}
    void OnStep(void*, bool isStep) override
    {
        // Dropped steps are ignored; only the peak over real steps is kept.
        if (isStep && world.stepDetections > most)
            most = world.stepDetections;
    }
    const Tau& world;
    uint32_t most = 0;
};

// Boxes dropped on one spot onto a floor, all overlapping, for 60 steps;
// the poses and velocities after each step.
std::vector<TauItemState> PileStates(TestWorld& world, DetectionCounter& counter)
{
    // The counter must be in place before the first frame so that it sees every step.
    world.tau.stepCallback = &counter;
    world.AddBox(zVector(20.0f, 1.0f, 20.0f), zVector(0.0f, -0.5f, 0.0f), 0.0f);
    for (int i = 0; i < 30; ++i) {
        const float f = static_cast<float>(i);
        // Each box is shifted by a small amount per index, so the 30 boxes all overlap without
        // sitting exactly on top of one another.
        world.AddBox(zVector(1.0f, 1.0f, 1.0f), zVector(0.017f * f, 1.0f + 0.013f * f, 0.011f * f), 1.0f);
    }
    std::vector<TauItemState> states;
    for (int frame = 0; frame < 60; ++frame) {
        world.Frame(1.0f / 75.0f);
        // Poses are stored in body order after each frame, so two runs can be compared entry by
        // entry.
        for (const auto& b : world.bodies)
            states.push_back(b->body.state);
    }
    return states;
}

} // namespace

// A step whose contacts overflow the buffers counts what they could not take,
// sizes them from that and detects once more, not once per doubling: the
// pile, from buffers of 16, runs three passes at most in any step (it ran 8
// in its first, growing six times), and ends bit for bit as with room from
// the start.
TEST(TauWorld, AnOverflowingStepDetectsOnceMoreAtMost)
{
    // This test has no fixture, so it resets the shared clock itself.
    TestWorld::now = 0;
    LogCapture capture;
    TestWorld small;
    // Buffers of 16 nodes and 16 points are far too small for the pile and must grow.
    ASSERT_TRUE(small.tau.AllocateCollisionNode(16, 16));
    const size_t before = capture.lines.size();
    DetectionCounter smallCounter(small.tau);
    const std::vector<TauItemState> grown = PileStates(small, smallCounter);
    size_t growths = 0;
    for (size_t i = before; i < capture.lines.size(); ++i)
        growths += capture.lines[i].find("Tau alloc") != std::string::npos;
    EXPECT_EQ(smallCounter.most, 3u);
    EXPECT_LE(growths, 2u);
    EXPECT_GT(small.tau.nodeCapacity, 400u);
    EXPECT_FALSE(capture.Contains("Contact buffer full"));

    TestWorld roomy;
    DetectionCounter roomyCounter(roomy.tau);
    const std::vector<TauItemState> roomyStates = PileStates(roomy, roomyCounter);
    // With room from the start a step still peaks at two passes.
    EXPECT_EQ(roomyCounter.most, 2u);
    ASSERT_EQ(grown.size(), roomyStates.size());
    for (size_t i = 0; i < grown.size(); ++i) {
        // Positions and velocities are compared as raw bytes, so the grown run must match the
        // roomy run exactly, not just nearly.
        ASSERT_EQ(std::memcmp(&grown[i].position, &roomyStates[i].position, sizeof(float) * 3), 0) << i;
        ASSERT_EQ(std::memcmp(&grown[i].linearVelocity, &roomyStates[i].linearVelocity, sizeof(float) * 3), 0) << i;
    }
}
