// What a game asks of the physics every day, through real scenes stepped as
// the application steps them and scripts calling the item functions: bodies
// placed at rest stay put, pushed bodies move whatever their sleep state,
// slid bodies stop, balls roll, teleported bodies land where they were put,
// sleeping bodies wake when something falls on them.
#include "ScenePhysicsSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A floor 20 x 1 x 20 of mass 0 whose top is at height top: a plain static
// item (no body mode), or a rigid body of mass 0.
std::string Floor(bool rigid, float top)
{
    const std::string shape = rigid ? Body(20, 1, 20, 0)
                                    : "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=20>"
                                      "<Y=1><Z=20>><Mass=0>>>>";
    return ItemTag("MObject", "floor", 1, shape, At(0, top - 0.5f, 0));
}

// count unit boxes of mass 1 stacked on a floor whose top is at top, each
// exactly touching the one below: box0 at the bottom.
std::string Stack(int count, float top)
{
    std::string items;
    for (int i = 0; i < count; ++i) {
        const std::string name = "box" + std::to_string(i);
        items += ItemTag("MObject", name.c_str(), 2 + i, Body(1, 1, 1, 1), At(0, top + 0.5f + float(i), 0));
    }
    return items;
}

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
    Begin(Floor(c.rigidFloor, c.top) + Stack(c.boxes, c.top), c.frameTicks);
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

} // namespace
