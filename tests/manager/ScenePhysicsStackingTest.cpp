// Piles of boxes that can turn, through real scenes stepped at 60 frames a
// second: the way penetration is taken away must neither make them creep
// nor rock, nor throw them, so that pyramids and off-centre stacks stand and
// fall asleep, and boxes dropped into a pen all come to rest.
#include "ScenePhysicsSupport.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A static cuboid, its shapes of that dynamic friction.
std::string Block(float sx, float sy, float sz, float friction)
{
    std::string block = StaticBlock(sx, sy, sz);
    block.insert(block.find("<Mass="), "<DynamicFriction=" + std::to_string(friction) + ">");
    return block;
}

// A box that can turn, of that dynamic friction.
std::string Box(float sx, float sy, float sz, float mass, float friction)
{
    std::string box = TurningBody(sx, sy, sz, mass);
    box.insert(box.find("<Mass="), "<DynamicFriction=" + std::to_string(friction) + ">");
    return box;
}

class StackingPhysics : public ScenePhysics {
protected:
    void Begin(const std::string& items, float frequency)
    {
        ScenePhysics::Begin(items);
        ASSERT_TRUE(Run("SceneSetPhysicFrequency(g_scene, " + std::to_string(frequency) + ");\n"));
    }
    // The items added so far, their names and where they were placed.
    std::string items;
    std::vector<std::string> names;
    std::vector<zVector> placed;
    void Add(const std::string& body, const zVector& at, const std::string& turned = "")
    {
        names.push_back("box" + std::to_string(names.size()));
        placed.push_back(at);
        items += ItemTag("MObject", names.back().c_str(), 2 + int(names.size()), body, At(at.x, at.y, at.z) + turned);
    }
    // The farthest any box is from where it was placed.
    float Farthest() const
    {
        float worst = 0.0f;
        for (size_t i = 0; i < names.size(); ++i)
            worst = std::max(worst, (BodyOf(names[i].c_str()).state.position - placed[i]).Length());
        return worst;
    }
    // A pyramid of unit boxes of mass 1 on a floor, base boxes in its bottom
    // row, each box set exactly on the two below it, a little apart from its
    // neighbours in the row.
    void BuildPyramid(int base, float friction)
    {
        items = ItemTag("MObject", "floor", 1, Block(20, 1, 20, friction), At(0, -0.5f, 0));
        for (int row = 0; row < base; ++row) {
            const int count = base - row;
            for (int i = 0; i < count; ++i) {
                const float x = (float(i) - float(count - 1) * 0.5f) * 1.05f;
                Add(Box(1, 1, 1, 1, friction), zVector(x, 0.5f + float(row), 0.0f));
            }
        }
    }
};

struct PyramidCase {
    const char* name;
    int base;
};

void PrintTo(const PyramidCase& c, std::ostream* out)
{
    *out << c.name;
}

class Pyramid : public StackingPhysics, public ::testing::WithParamInterface<PyramidCase> {};

// A pyramid left alone stands: no box leaves its place by a centimetre over
// 60 s, and the whole pyramid is asleep within 10 s.
TEST_P(Pyramid, StandsAndFallsAsleep)
{
    BuildPyramid(GetParam().base, 0.5f);
    Begin(items, 60.0f);
    int asleepAt = -1;
    float worst = 0.0f;
    for (int frame = 0; frame < 3600; ++frame) {
        Frames(1);
        worst = std::max(worst, Farthest());
        if (asleepAt < 0 && AllAsleep(names))
            asleepAt = frame;
    }
    EXPECT_LT(worst, 0.01f) << "it crept";
    EXPECT_GE(asleepAt, 0) << "it never fell asleep";
    EXPECT_LT(asleepAt, 600) << "it fell asleep late";
}

INSTANTIATE_TEST_SUITE_P(Pyramids, Pyramid,
                         ::testing::Values(PyramidCase{"Of15Boxes", 5}, PyramidCase{"Of21Boxes", 6}),
                         [](const ::testing::TestParamInfo<PyramidCase>& info) { return std::string(info.param.name); });

// Without friction nothing holds a pyramid's boxes but what they rest on:
// the correction must not throw them (nor give them any energy), so that it
// stands over 10 s, every box within a centimetre of its place.
TEST_F(StackingPhysics, AFrictionlessPyramidStands)
{
    BuildPyramid(3, 0.0f);
    Begin(items, 60.0f);
    float worst = 0.0f;
    for (int frame = 0; frame < 600; ++frame) {
        Frames(1);
        worst = std::max(worst, Farthest());
    }
    EXPECT_LT(worst, 0.01f) << "the boxes were thrown";
}

class OffCentre : public StackingPhysics, public ::testing::WithParamInterface<float> {};

// A box set 10 cm off the centre of the one below (both can turn) tips
// neither: over 20 s both stay within a centimetre of their places, and
// both fall asleep.
TEST_P(OffCentre, AStackStaysAndFallsAsleep)
{
    items = ItemTag("MObject", "floor", 1, Block(20, 1, 20, 0.5f), At(0, -0.5f, 0));
    Add(Box(1, 1, 1, 1, 0.5f), zVector(0.0f, 0.5f, 0.0f));
    Add(Box(1, 1, 1, 1, 0.5f), zVector(0.1f, 1.5f, 0.0f));
    Begin(items, GetParam());
    float worst = 0.0f;
    for (int frame = 0; frame < 1200; ++frame) {
        Frames(1);
        worst = std::max(worst, Farthest());
    }
    EXPECT_LT(worst, 0.01f) << "the stack rocked and walked";
    EXPECT_TRUE(Asleep("box0") && Asleep("box1")) << "it never fell asleep";
}

INSTANTIATE_TEST_SUITE_P(Stacks, OffCentre, ::testing::Values(60.0f, 75.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return "At" + std::to_string(int(info.param)) + "Hz";
                         });

// 200 boxes of mixed sizes and masses, tilted, dropped in layers into a
// walled pen: within 30 s every one of them is asleep.
TEST_F(StackingPhysics, BoxesDroppedInAPenAllFallAsleep)
{
    items = ItemTag("MObject", "floor", 1, Block(20, 1, 20, 0.5f), At(0, -0.5f, 0));
    // Four walls around 8 x 8 m.
    items += ItemTag("MObject", "wall0", 1000, Block(1, 6, 10, 0.5f), At(-4.5f, 3, 0));
    items += ItemTag("MObject", "wall1", 1001, Block(1, 6, 10, 0.5f), At(4.5f, 3, 0));
    items += ItemTag("MObject", "wall2", 1002, Block(8, 6, 1, 0.5f), At(0, 3, -4.5f));
    items += ItemTag("MObject", "wall3", 1003, Block(8, 6, 1, 0.5f), At(0, 3, 4.5f));
    uint32_t seed = 12345;
    const auto next = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * float(seed >> 8) / float(1u << 24);
    };
    for (int layer = 0; layer < 8; ++layer) {
        for (int i = 0; i < 25; ++i) {
            const float sx = next(0.4f, 1.1f);
            const float sy = next(0.4f, 1.1f);
            const float sz = next(0.4f, 1.1f);
            const float mass = next(0.5f, 4.0f);
            // Every other layer half a place across, so that the boxes fall
            // onto each other's edges and tumble into a heap.
            const float shift = float(layer % 2) * 0.7f - 0.35f;
            const zVector at((float(i % 5) - 2.0f) * 1.4f + shift, 1.0f + 1.5f * float(layer),
                             (float(i / 5) - 2.0f) * 1.4f + shift);
            const std::string turned = "<Rotation=<X=" + std::to_string(next(-0.3f, 0.3f)) + "><Y=" +
                                       std::to_string(next(-1.0f, 1.0f)) + "><Z=" + std::to_string(next(-0.3f, 0.3f)) +
                                       ">>";
            Add(Box(sx, sy, sz, mass, 0.5f), at, turned);
        }
    }
    Begin(items, 60.0f);
    ASSERT_EQ(names.size(), 200u);
    const int asleepAt = FramesUntilAsleep(names, 1800);
    int awake = 0;
    float fastest = 0.0f;
    for (const std::string& name : names) {
        awake += Asleep(name.c_str()) ? 0 : 1;
        fastest = std::max(fastest, BodyOf(name.c_str()).state.linearVelocity.Length());
    }
    EXPECT_GE(asleepAt, 0) << awake << " box(es) still awake after 30 s, the fastest at " << fastest << " m/s";
    float lowest = 1.0f;
    for (const std::string& name : names)
        lowest = std::min(lowest, BodyOf(name.c_str()).state.position.y);
    EXPECT_GT(lowest, 0.15f) << "a box fell through the floor";
}

} // namespace
