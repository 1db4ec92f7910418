// A wall of 1,000 boxes falls onto a static floor and settles: 10 simulated
// seconds at 60 Hz with 8 solver iterations, through Tau and through Bullet.
// "--pile [bodies] [frames]", run by hand, drops that many boxes on one spot
// instead and reports Tau's frame times, contact buffers and peak memory.

#include "core/item/zItem.h"
#include "physic/collision/GColItem.h"
#include "physic/collision/GCollide.h"
#include "physic/dynamics/Tau.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int Columns = 50;
constexpr int Rows = 20;
constexpr float Edge = 1.0f;
constexpr float Gap = 0.05f;
constexpr float Drop = 0.5f;
// 600 frames of 1/60 s give the 10 simulated seconds that SimulatedSeconds divides by.
constexpr int Frames = 600;
constexpr float FrameTime = 1.0f / 60.0f;
constexpr int Iterations = 8;
// The frames timed apart at the end, once the wall has come down.
constexpr int LastFrames = 100;

// Centres the wall on x = 0 and stacks it from the floor top at y = 0. Column 0, row 0 gives x =
// (0 - 25) * 1.05 = -26.25 and y = 0.5 + 0.5 = 1.0, so the bottom face starts Drop = 0.5 above the
// floor. Column 49 gives x = 25.2, and row 19 gives y = 1.0 + 19 * 1.05 = 20.95. Both scenes use
// it, so Tau and Bullet start from the same poses.
zVector BoxCentre(int column, int row)
{
    return {(static_cast<float>(column) - Columns * 0.5f) * (Edge + Gap),
            Drop + Edge * 0.5f + static_cast<float>(row) * (Edge + Gap), 0.0f};
}

// No wall time passes for the world: every owed step runs.
uint32_t FrozenClock()
{
    return 0;
}

// Binds one item, its collision item and its rigid body to each other by pointers between the
// members. TauScene keeps each one behind a unique_ptr, so those addresses stay put when the
// vector of bodies grows.
struct TauBody {
    explicit TauBody(Tau* world) : item(nullptr), body(world)
    {
        item.orientationMethod = zItem::OrientationQuaternion;
        body.owner = &item;
        body.collisionItem = &collision;
        collision.body = &body;
        collision.owner = &item;
    }
    zItem item;
    GColItem collision;
    TauItem body;
};

struct TauScene {
    // wall: the wall's boxes and buffers, else the floor alone.
    explicit TauScene(bool wall = true)
    {
        // Tau takes contacts from collide and time from FrozenClock; RunPile later swaps in the
        // wall clock.
        tau.collision = &collide;
        tau.clock = FrozenClock;
        tau.SetFrequency(60.0f);
        tau.ContactIteration = tau.ConstraintIteration = Iterations;
        // Room for every box of the settled wall resting on the one below.
        if (wall)
            tau.AllocateCollisionNode(4096, 16384);
        // The floor is 200 x 1 x 200 centred at y = -0.5, so its top lies at y = 0. Mass 0 takes
        // the static branch of Add.
        Add(zVector(200.0f, 1.0f, 200.0f), zVector(0.0f, -0.5f, 0.0f), 0.0f);
        // The "&& wall" condition skips every row, so TauScene(false) holds the floor alone.
        for (int row = 0; row < Rows && wall; ++row) {
            for (int column = 0; column < Columns; ++column)
                Add(zVector(Edge, Edge, Edge), BoxCentre(column, row), 1.0f);
        }
    }
    // Empties the world and takes each collision item out of collide before the members are
    // destroyed in reverse order, starting with bodies. That way neither Tau nor GCollide still
    // points into a freed body.
    ~TauScene()
    {
        tau.Clear(false);
        for (auto& b : bodies)
            collide.RemoveItem(&b->collision);
    }
    void Add(const zVector& size, const zVector& position, float mass)
    {
        bodies.push_back(std::make_unique<TauBody>(&tau));
        TauBody& b = *bodies.back();
        b.body.Mode = TauItem::ModeRigid;
        // The cuboid and its mass must exist before ComputeInertiaTensorAndCoM reads them from the
        // collision item.
        b.collision.AddCuboidShape(&size)->Mass = mass;
        if (mass != 0.0f) {
            b.body.ComputeInertiaTensorAndCoM(&b.collision);
            b.body.ComputeInverseMass();
        } else {
            b.body.Mass = 0.0f;
        }
        b.body.ResetTransformation(&position, nullptr);
        b.item.UpdateWorldMatrix();
        // Matching matrices let the first frame start with no movement between the previous pose
        // and the current one.
        b.item.previousWorldMatrix = b.item.worldMatrix;
        collide.AddItem(&b.collision);
        tau.AddItem(&b.body);
    }
    // withEvents: also the detection-only pass the scene runs after each
    // update for its collision events. Adds the seconds the last LastFrames
    // took to last.
    void Run(bool withEvents, double& last)
    {
        for (int frame = 0; frame < Frames; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            // Each frame copies the current matrices to the previous ones, empties the pair table
            // and then updates the world. WallStateHash and RunPile repeat the same order, so all
            // three step the world alike.
            for (auto& b : bodies)
                b->item.previousWorldMatrix = b->item.worldMatrix;
            collide.pairTable.Clear();
            tau.Update(FrameTime);
            if (withEvents)
                tau.DetectContacts();
            // With 600 frames, frames 500 to 599 fall in the last LastFrames, when the wall has
            // come down.
            if (frame >= Frames - LastFrames)
                last += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    GCollide collide;
    Tau tau;
    std::vector<std::unique_ptr<TauBody>> bodies;
};

struct BulletScene {
    // The members are built in declaration order, so configuration, dispatcher, broadphase and
    // solver exist before world takes them. btBoxShape takes half extents, so these shapes match
    // Tau's 200 x 1 x 200 floor and 1 x 1 x 1 boxes.
    BulletScene()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration),
          floorShape(btVector3(100.0f, 0.5f, 100.0f)), boxShape(btVector3(Edge * 0.5f, Edge * 0.5f, Edge * 0.5f))
    {
        world.setGravity(btVector3(0.0f, -9.8f, 0.0f));
        // Matches Tau's eight contact and constraint iterations.
        world.getSolverInfo().m_numIterations = Iterations;
        Add(&floorShape, btVector3(0.0f, -0.5f, 0.0f), 0.0f);
        for (int row = 0; row < Rows; ++row) {
            for (int column = 0; column < Columns; ++column) {
                const zVector c = BoxCentre(column, row);
                Add(&boxShape, btVector3(c.x, c.y, c.z), 1.0f);
            }
        }
    }
    // Takes the bodies out of the world first, because the vectors holding them are destroyed
    // before world.
    ~BulletScene()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    void Add(btCollisionShape* shape, const btVector3& position, float mass)
    {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        if (mass != 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        // Each body keeps a pointer to its motion state, so the states live in their own vector
        // for as long as the bodies.
        states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), position)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    void Run(bool, double& last)
    {
        for (int frame = 0; frame < Frames; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            // One fixed step of 1/60 s per frame, with at most one substep. The withEvents flag is
            // ignored because Bullet has no separate event pass here.
            world.stepSimulation(FrameTime, 1, FrameTime);
            if (frame >= Frames - LastFrames)
                last += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btBoxShape floorShape;
    btBoxShape boxShape;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// 600 / 60 = 10 simulated seconds over all frames, and 100 / 60 ≈ 1.667 for the last ones.
constexpr double SimulatedSeconds = Frames * FrameTime;
constexpr double LastSimulatedSeconds = LastFrames * FrameTime;
// Per simulated second over all the frames, and over the last LastFrames.
struct Timing {
    double all = 0.0;
    double last = 0.0;
};
// RunScene fills these globals, and main reads them after all benchmarks have run, to print the
// comparison.
Timing tauTiming;
Timing tauWithEventsTiming;
Timing bulletTiming;

// Building and destroying the scene are left out of both Google Benchmark's timer and the manual
// steady_clock sum. For example, three runs totalling 6 s give 6 / 3 / 10 = 0.2 s, reported as 200
// ms per simulated second.
template <class Scene>
void RunScene(benchmark::State& state, Timing& timing, bool withEvents)
{
    double total = 0.0;
    double last = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        scene->Run(withEvents, last);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    timing.all = total / runs / SimulatedSeconds;
    timing.last = last / runs / LastSimulatedSeconds;
    state.counters["ms_per_simulated_s"] = timing.all * 1000.0;
    state.counters["ms_per_simulated_s_last"] = timing.last * 1000.0;
}

void BM_TauWall(benchmark::State& state)
{
    RunScene<TauScene>(state, tauTiming, false);
}

void BM_TauWallWithEvents(benchmark::State& state)
{
    RunScene<TauScene>(state, tauWithEventsTiming, true);
}

void BM_BulletWall(benchmark::State& state)
{
    RunScene<BulletScene>(state, bulletTiming, false);
}

// Each benchmark runs three fresh scenes.
BENCHMARK(BM_TauWall)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TauWallWithEvents)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BulletWall)->Unit(benchmark::kMillisecond)->Iterations(3);

// Hashes every body's pose and velocities after each of the first frames of
// the wall, so that a change meant to keep results bit-identical can be
// checked against the hash from before it.
uint64_t WallStateHash(int frames)
{
    TauScene scene;
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    for (int frame = 0; frame < frames; ++frame) {
        for (auto& b : scene.bodies)
            b->item.previousWorldMatrix = b->item.worldMatrix;
        scene.collide.pairTable.Clear();
        scene.tau.Update(FrameTime);
        for (auto& b : scene.bodies) {
            const TauItemState& s = b->body.state;
            // Only the first three floats of the position and of each velocity go into the hash.
            mix(&s.position, sizeof(float) * 3);
            mix(&s.orientation, sizeof(s.orientation));
            mix(&s.linearVelocity, sizeof(float) * 3);
            mix(&s.angularVelocity, sizeof(float) * 3);
            mix(&b->item.worldMatrix, sizeof(b->item.worldMatrix));
            mix(&b->body.awake, sizeof(b->body.awake));
        }
        mix(&scene.tau.pointCount, sizeof(scene.tau.pointCount));
    }
    return hash;
}

// Boxes dropped on one spot (within half a metre) onto the floor, frames of
// 1/60 s on the wall clock, as the engine runs them: the steps of a frame
// stop once it has taken 1/60 s. The buffers start at the world's defaults.
void RunPile(int count, int frames)
{
    // Starts with the floor only, so the contact buffers keep their default sizes and any growth
    // shows in the printed capacities.
    TauScene scene(false);
    scene.tau.clock = GetClockTicks;
    // A fixed seed makes every run drop the same boxes. next() keeps the top 24 bits over 2^24,
    // which gives [0, 1), so boxes land at x and z in [0, 0.5) and at y in [3, 3.5).
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < count; ++i)
        scene.Add(zVector(Edge, Edge, Edge), zVector(next() * 0.5f, 3.0f + next() * 0.5f, next() * 0.5f), 1.0f);
    // The thread's processor time beside the wall clock's: on a busy
    // machine the wall clock measures the others too.
    const auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    double total = 0.0;
    double worst = 0.0;
    double cpuTotal = 0.0;
    double cpuWorst = 0.0;
    uint32_t mostPasses = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpu();
        for (auto& b : scene.bodies)
            b->item.previousWorldMatrix = b->item.worldMatrix;
        scene.collide.pairTable.Clear();
        scene.tau.Update(FrameTime);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuSeconds = cpu() - cpuStart;
        total += seconds;
        worst = seconds > worst ? seconds : worst;
        cpuTotal += cpuSeconds;
        cpuWorst = cpuSeconds > cpuWorst ? cpuSeconds : cpuWorst;
        // Keeps the largest stepDetections value seen after any frame's update.
        mostPasses = scene.tau.stepDetections > mostPasses ? scene.tau.stepDetections : mostPasses;
    }
    rusage usage{};
    // ru_maxrss is divided by 1024, taking it as kilobytes, to print megabytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d boxes on one spot, %d frames: %.3f s a frame on average, %.3f s the worst (processor time "
                "%.3f and %.3f); buffers %u nodes, %u points; detection passes in a frame's last step at most %u; "
                "peak resident %.0f MB\n",
                count, frames, total / frames, worst, cpuTotal / frames, cpuWorst, scene.tau.nodeCapacity,
                scene.tau.pointCapacity, mostPasses, static_cast<double>(usage.ru_maxrss) / 1024.0);
}

} // namespace

// "--pile" defaults to 2000 boxes over 120 frames, and "--state-hash" defaults to 240 frames. Both
// return before Google Benchmark parses the arguments.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--pile") == 0) {
        RunPile(argc > 2 ? std::atoi(argv[2]) : 2000, argc > 3 ? std::atoi(argv[3]) : 120);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--state-hash") == 0) {
        const int frames = argc > 2 ? std::atoi(argv[2]) : 240;
        std::printf("%016llx\n", static_cast<unsigned long long>(WallStateHash(frames)));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary is printed only when the Bullet row ran, since every ratio divides by its
    // timings. The lambda also skips any Tau row that did not run.
    if (bulletTiming.all > 0.0) {
        std::printf("Bullet:            %.2f ms per simulated second, %.2f over the last %d frames\n",
                    bulletTiming.all * 1000.0, bulletTiming.last * 1000.0, LastFrames);
        const auto ratios = [](const char* name, const Timing& tau) {
            if (tau.all > 0.0)
                std::printf("%s %.2f ms per simulated second, Tau / Bullet %.3f; over the last %d frames %.2f, %.3f\n",
                            name, tau.all * 1000.0, tau.all / bulletTiming.all, LastFrames, tau.last * 1000.0,
                            tau.last / bulletTiming.last);
        };
        ratios("Tau step:         ", tauTiming);
        ratios("Tau step + events:", tauWithEventsTiming);
    }
    return 0;
}
