// Memory pressure on the contact solver: this binary's non-throwing array
// new can be told to refuse every block from a size up, as a heap short of
// large blocks would.
#include "support/LogCapture.h"
#include "TauTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <new>
#include <string>

namespace {
std::size_t refusedFrom = 0;
} // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (refusedFrom != 0 && size >= refusedFrom)
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

struct RefuseLargeBlocks {
    explicit RefuseLargeBlocks(std::size_t bytes) { refusedFrom = bytes; }
    ~RefuseLargeBlocks() { refusedFrom = 0; }
};

// Ten boxes rest on a floor; thirty more are set down beside them while
// the solver's per-point rows cannot grow past what the ten needed. The rows
// keep their size and solve the contacts they hold: the first boxes in the
// solve's order rest (none did when a solve that could not grow its rows
// solved nothing), the rest go through the floor, and the shortage is said
// once, not at every step.
TEST(TauAllocationFailure, RowsThatCannotGrowSolveWhatTheyHold)
{
    TestWorld::now = 0;
    LogCapture capture;
    TestWorld world;
    world.AddBox(zVector(100.0f, 1.0f, 100.0f), zVector(0.0f, -0.5f, 0.0f), 0.0f);
    const zVector unit(1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 10; ++i)
        world.AddBox(unit, zVector(2.0f * static_cast<float>(i), 0.5f, 0.0f), 1.0f);
    for (int frame = 0; frame < 10; ++frame)
        world.Frame(1.0f / 60.0f);
    {
        // The rows of 10 boxes on the floor (3 groups of 4 points, 768
        // bytes each) take 9 KB; 40 boxes ask for 30 KB.
        const RefuseLargeBlocks pressure(16 * 1024);
        for (int i = 0; i < 30; ++i)
            world.AddBox(unit, zVector(2.0f * static_cast<float>(i), 0.5f, 4.0f), 1.0f);
        for (int frame = 0; frame < 120; ++frame)
            world.Frame(1.0f / 60.0f);
    }
    int resting = 0;
    int fallen = 0;
    for (size_t i = 1; i < world.bodies.size(); ++i) {
        const float y = world.bodies[i]->body.state.position.y;
        ASSERT_TRUE(std::isfinite(y));
        resting += y > 0.45f && y < 0.55f;
        fallen += y < -1.0f;
    }
    EXPECT_GE(resting, 12);
    EXPECT_EQ(resting + fallen, 40);
    size_t said = 0;
    for (const std::string& line : capture.lines)
        said += line.find("Could not grow the contact solver's rows past") != std::string::npos;
    EXPECT_EQ(said, 1u);
}

} // namespace
