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
        if (asleepAt < 0 &&
            std::all_of(names.begin(), names.end(), [&](const std::string& name) { return Asleep(name.c_str()); }))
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

} // namespace
