/*
 * Checks the narrow-phase routines of GCollide against hand-worked contacts: swept sphere pairs,
 * sphere against box, box against box, boxes and spheres against polygons, and the item-level
 * paths CollideShapes, CollideMeshGeometry and Detect. Each table of cases runs either as a
 * parameterised gtest suite or in a loop under SCOPED_TRACE. Most checks call a routine once with
 * an output and once with a null output. Many call it again with the two shapes swapped, expecting
 * the same count, the normal negated and the depth unchanged. The scene tests place items with
 * SetTransformation, some twice so that a sphere has a motion to sweep, then read nodes and points
 * from ContactBuffers.
 */
#include "CollisionTestSupport.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace {

// Root2 is half the face diagonal and Root3 half the body diagonal of a box with sides 2. A centre
// that far above a face puts an edge or a corner of such a turned box exactly on it.
const float Root2 = std::sqrt(2.0f);
const float Root3 = std::sqrt(3.0f);

// Each sphere is given where its centre was and where it is now. Normal, depth and point are the
// expected contact, with the normal pointing from sphere A towards sphere B.
struct SphereSphereCase {
    const char* name;
    zVector previousA, centreA;
    float radiusA;
    zVector previousB, centreB;
    float radiusB;
    bool contact;
    zVector normal;
    float depth;
    zVector point;
};

// Names the case in test listings and failure messages.
void PrintTo(const SphereSphereCase& c, std::ostream* out)
{
    *out << c.name;
}

// Every contact row puts the point at B's current centre less radiusB times the normal, e.g. -1 in
// SweptTouchWithinStep. Swept rows take the depth as -(radiusA + radiusB - (B - A)·normal) at the
// current centres: PassesThroughInOneStep ends with A 3 past B, so -(2 + 3) = -5. Rows already
// overlapping take it at the previous centres: 2 - 1.5 gives -0.5, and the concentric row gives
// -2. MovedTogether overlaps but has no relative motion and expects no contact.
const SphereSphereCase sphereSphereCases[] = {
    {"Separated", {-5, 0, 0}, {-4, 0, 0}, 1, {0, 0, 0}, {0, 0, 0}, 1, false, {}, 0, {}},
    {"SweptStopsShort", {-4, 0, 0}, {-2.5f, 0, 0}, 1, {0, 0, 0}, {0, 0, 0}, 1, false, {}, 0, {}},
    {"SweptMissesSideways", {-4, 3, 0}, {4, 3, 0}, 1, {0, 0, 0}, {0, 0, 0}, 1, false, {}, 0, {}},
    // Touches at t = 2/3 of a motion of length 3.
    {"SweptTouchWithinStep", {-4, 0, 0}, {-1, 0, 0}, 1, {0, 0, 0}, {0, 0, 0}, 1, true, {1, 0, 0}, -1.0f, {-1, 0, 0}},
    // Passes right through in one step: touches at t = 1/6 of 6.
    {"PassesThroughInOneStep", {-3, 0, 0}, {3, 0, 0}, 1, {0, 0, 0}, {0, 0, 0}, 1, true, {1, 0, 0}, -5.0f, {-1, 0, 0}},
    {"OverlappingBefore", {0, 0, 0}, {0, 0.5f, 0}, 1, {1.5f, 0, 0}, {1.5f, 0, 0}, 1, true, {1, 0, 0}, -0.5f, {0.5f, 0, 0}},
    {"ConcentricBefore", {0, 0, 0}, {0, 0.5f, 0}, 1, {0, 0, 0}, {0, 0, 0}, 1, true, {0, -1, 0}, -2.0f, {0, 1, 0}},
    {"MovedTogether", {0, 0, 0}, {1, 0, 0}, 1, {0.5f, 0, 0}, {1.5f, 0, 0}, 1, false, {}, 0, {}},
    // Closing at 5.5 per step, they touch at t = 10/11.
    {"BothMovingHeadOn", {-3, 0, 0}, {-0.25f, 0, 0}, 0.5f, {3, 0, 0}, {0.25f, 0, 0}, 0.5f, true, {1, 0, 0}, -0.5f, {-0.25f, 0, 0}},
};

class SphereSphereTest : public testing::TestWithParam<SphereSphereCase> {};

TEST_P(SphereSphereTest, NormalDepthPointAndMirror)
{
    const SphereSphereCase& c = GetParam();
    TestOutput out;
    // n must be 1 for a contact and 0 otherwise.
    const uint32_t n = GCollide::SphereSphere(c.previousA, c.centreA, c.radiusA, c.previousB, c.centreB, c.radiusB, &out.output);
    ASSERT_EQ(n, c.contact ? 1u : 0u);
    // A null output must not change the answer, so callers can ask only whether the spheres touch.
    EXPECT_EQ(GCollide::SphereSphere(c.previousA, c.centreA, c.radiusA, c.previousB, c.centreB, c.radiusB, nullptr), n);
    TestOutput mirror;
    // Swapping the spheres must give the same count. ASSERT stops the test before the mirror is
    // read when it does not.
    ASSERT_EQ(GCollide::SphereSphere(c.previousB, c.centreB, c.radiusB, c.previousA, c.centreA, c.radiusA, &mirror.output), n);
    if (!c.contact)
        return;
    ExpectNear(out.normal, c.normal);
    EXPECT_NEAR(out.depth, c.depth, 1e-4f);
    ExpectNear(out.points[0], c.point);
    // A sphere pair yields one point, whose own depth equals the pair's depth.
    EXPECT_NEAR(out.pointDepths[0], c.depth, 1e-4f);
    // Swapped, the normal flips to point from the new A to the new B, while the depth keeps its
    // value.
    ExpectNear(mirror.normal, -c.normal);
    EXPECT_NEAR(mirror.depth, c.depth, 1e-4f);
}

// The generator names each test after its case. gtest requires these names to be unique and made
// only of letters, digits and underscores, so a new row needs a fresh plain name.
INSTANTIATE_TEST_SUITE_P(Cases, SphereSphereTest, testing::ValuesIn(sphereSphereCases),
                         [](const testing::TestParamInfo<SphereSphereCase>& info) { return std::string(info.param.name); });

struct SphereCuboidCase {
    const char* name;
    zVector previousCentre, centre;
    float radius;
    zOBB previousBox, box;
    bool contact;
    zVector normal;
    float depth;
    zVector point;
};

// Names the case in test listings and failure messages.
void PrintTo(const SphereCuboidCase& c, std::ostream* out)
{
    *out << c.name;
}

// A box with sides 2 centred at the origin. MakeBox takes full extents, so its faces lie at ±1.
const zOBB cube2 = MakeBox({0, 0, 0}, {2, 2, 2});
// Its side of 4 along x is given a quarter turn about z so that it lies along y, putting its top
// at y = 2.
const zOBB tallTurned = MakeBox({0, 0, 0}, {4, 2, 2}, zMatrix3::RotationZ(float(M_PI / 2)));
// In the Edge case the centre (1.3, 1.3) is √(0.3² + 0.3²) = √0.18 ≈ 0.424 from the box edge at
// (1, 1), so a radius of 0.5 overlaps by about 0.076.
const float edgeDepth = -(0.5f - std::sqrt(0.18f));

// The point lies a radius along the normal from the sphere's centre as it is
// now; from where it came from when the centre has entered the box.
const SphereCuboidCase sphereCuboidCases[] = {
    {"Face", {3, 0, 0}, {1.4f, 0, 0}, 0.5f, cube2, cube2, true, {-1, 0, 0}, -0.1f, {0.9f, 0, 0}},
    {"Separated", {3, 0, 0}, {1.6f, 0, 0}, 0.5f, cube2, cube2, false, {}, 0, {}},
    {"Edge", {3, 3, 0}, {1.3f, 1.3f, 0}, 0.5f, cube2, cube2, true, {-1 / Root2, -1 / Root2, 0}, edgeDepth,
     {1.3f - 0.5f / Root2, 1.3f - 0.5f / Root2, 0}},
    {"CentreInside", {3, 0, 0}, {0.5f, 0, 0}, 0.5f, cube2, cube2, true, {-1, 0, 0}, -0.5f, {2.5f, 0, 0}},
    {"NoRelativeMotion", {1.4f, 0, 0}, {1.4f, 0, 0}, 0.5f, cube2, cube2, false, {}, 0, {}},
    {"TurnedBox", {0, 5, 0}, {0, 2.3f, 0}, 0.5f, tallTurned, tallTurned, true, {0, -1, 0}, -0.2f, {0, 1.8f, 0}},
    {"BoxMovesIntoSphere", {3, 0, 0}, {3, 0, 0}, 0.5f, cube2, MakeBox({1.7f, 0, 0}, {2, 2, 2}), true, {-1, 0, 0}, -0.2f,
     {2.5f, 0, 0}},
};

class SphereCuboidTest : public testing::TestWithParam<SphereCuboidCase> {};

TEST_P(SphereCuboidTest, NormalDepthAndPoint)
{
    const SphereCuboidCase& c = GetParam();
    TestOutput out;
    // At most one contact, as for the sphere pair.
    const uint32_t n = GCollide::SphereCuboid(c.previousCentre, c.centre, c.radius, c.previousBox, c.box, &out.output);
    ASSERT_EQ(n, c.contact ? 1u : 0u);
    EXPECT_EQ(GCollide::SphereCuboid(c.previousCentre, c.centre, c.radius, c.previousBox, c.box, nullptr), n);
    if (!c.contact)
        return;
    ExpectNear(out.normal, c.normal);
    EXPECT_NEAR(out.depth, c.depth, 1e-4f);
    ExpectNear(out.points[0], c.point);
    EXPECT_NEAR(out.pointDepths[0], c.depth, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Cases, SphereCuboidTest, testing::ValuesIn(sphereCuboidCases),
                         [](const testing::TestParamInfo<SphereCuboidCase>& info) { return std::string(info.param.name); });

// A rotation that points the body diagonal (1, 1, 1) of a box straight down.
zMatrix3 DiagonalDown()
{
    // r0 and r1 are unit length and orthogonal: a² + b² = 1, a²/4 + b² + 1/2 = 1, and their dot
    // product is -a²/2 + b² = 0.
    const float a = std::sqrt(2.0f / 3.0f);
    const float b = 1.0f / Root3;
    const zVector r0(a, -b, 0);
    const zVector r1(-a / 2, -b, 1 / Root2);
    zMatrix3 m;
    // The cross product completes the third row. The three rows add up to (0, -Root3, 0), which is
    // the row vector (1, 1, 1) times this matrix, so that corner lands straight below the centre
    // at half the body diagonal of cube2.
    m.SetRows(r0, r1, r0.Cross(r1));
    return m;
}

// A pair of boxes with the expected normal from a towards b, the depth shared by every point, and
// the full list of points, whose size is the expected count.
struct CuboidCuboidCase {
    const char* name;
    zOBB a, b;
    bool contact;
    zVector normal;
    float depth;
    std::vector<zVector> points;
};

// Built on first use and kept for the run. FacesTouching counts a depth of 0 as contact.
// DeepOverlap: a spans x ±0.25 and b spans -0.7 to 1.3, so a must move 0.25 + 0.7 = 0.95 along -x,
// and a's +x face gives the points. EdgeOnFace: b, turned 45°, dips 0.1 below the top at 1, so the
// points are the ends of its lowest edge at y = 0.9.
const std::vector<CuboidCuboidCase>& CuboidCases()
{
    static const std::vector<CuboidCuboidCase> cases = {
        {"Separated", cube2, MakeBox({2.5f, 0, 0}, {2, 2, 2}), false, {}, 0, {}},
        {"FacesTouching", cube2, MakeBox({2, 0, 0}, {2, 2, 2}), true, {1, 0, 0}, 0, {{1, 1, 1}, {1, -1, 1}, {1, 1, -1}, {1, -1, -1}}},
        {"Stacked", cube2, MakeBox({0, 1.9f, 0}, {2, 2, 2}), true, {0, 1, 0}, -0.1f,
         {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
        {"StackedOffset", cube2, MakeBox({1, 1.9f, 0}, {2, 2, 2}), true, {0, 1, 0}, -0.1f,
         {{0, 1, 1}, {1, 1, 1}, {1, 1, -1}, {0, 1, -1}}},
        {"EdgeOnFace", cube2, MakeBox({0, 1 + Root2 - 0.1f, 0}, {2, 2, 2}, zMatrix3::RotationZ(float(M_PI / 4))), true, {0, 1, 0},
         -0.1f, {{0, 0.9f, 1}, {0, 0.9f, -1}}},
        // Deeper than the thin box is wide: all its corners reach into the
        // other, and its face turned towards it makes the contact.
        {"DeepOverlap", MakeBox({0, 0, 0}, {0.5f, 2, 2}), MakeBox({0.3f, 0, 0}, {2, 2, 2}), true, {1, 0, 0}, -0.95f,
         {{0.25f, 1, 1}, {0.25f, -1, 1}, {0.25f, 1, -1}, {0.25f, -1, -1}}},
        {"VertexOnFace", cube2, MakeBox({0, 1 + Root3 - 0.1f, 0}, {2, 2, 2}, DiagonalDown()), true, {0, 1, 0}, -0.1f,
         {{0, 0.9f, 0}}},
    };
    return cases;
}

TEST(CuboidCuboidTest, NormalDepthPointsAndMirror)
{
    for (const CuboidCuboidCase& c : CuboidCases()) {
        SCOPED_TRACE(c.name);
        TestOutput out;
        const uint32_t n = GCollide::CuboidCuboid(c.a, c.b, &out.output);
        // With an output, the count is the number of points written. With a null output (next
        // line) it is only 1 or 0.
        EXPECT_EQ(n, uint32_t(c.points.size()));
        EXPECT_EQ(GCollide::CuboidCuboid(c.a, c.b, nullptr), c.contact ? 1u : 0u);
        TestOutput mirror;
        // The swapped boxes must yield as many points.
        const uint32_t m = GCollide::CuboidCuboid(c.b, c.a, &mirror.output);
        EXPECT_EQ(m, n);
        if (!c.contact)
            continue;
        ExpectNear(out.normal, c.normal);
        EXPECT_NEAR(out.depth, c.depth, 1e-4f);
        EXPECT_TRUE(SamePointSet(out.Points(n), c.points));
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_NEAR(out.pointDepths[i], c.depth, 1e-4f);
        ExpectNear(mirror.normal, -c.normal);
        EXPECT_NEAR(mirror.depth, c.depth, 1e-4f);
        // Only DeepOverlap expects the swapped call to give the very same points.
        if (std::string(c.name) == "DeepOverlap") {
            EXPECT_TRUE(SamePointSet(mirror.Points(m), c.points));
        }
        // The mirrored points lie on the other box's side of the overlap.
        for (uint32_t i = 0; i < m; ++i)
            EXPECT_LE(std::fabs((mirror.points[i] - out.points[0]).Dot(c.normal)), std::fabs(c.depth) + 1e-4f);
    }
}

TEST(CuboidCuboidTest, FaceContactsStayWithinEightDistinctPoints)
{
    // A smaller box turned a little on a larger one: its clipped face edges
    // give more end points than the limit.
    const zOBB floor = MakeBox({0, 0, 0}, {4, 2, 4});
    // The top box is 1 high at y = 1.45, so its underside at 0.95 sits 0.05 into the floor's top
    // at 1. The 0.3 turn is about y.
    const zOBB top = MakeBox({0.3f, 1.45f, 0.2f}, {2, 1, 2}, zMatrix3::FromEuler(0.0f, 0.3f, 0.0f, RotationOrderYXZ));
    // There is room for 32 points, so any limit seen here comes from the routine, not from the
    // output.
    TestOutput out(32);
    const uint32_t n = GCollide::CuboidCuboid(floor, top, &out.output);
    ASSERT_GE(n, 1u);
    EXPECT_LE(n, GCollide::ConvexPointCapacity);
    for (uint32_t i = 0; i < n; ++i) {
        // Points must be at least √0.001 ≈ 0.032 apart, so clipping cannot hand back
        // near-duplicates.
        for (uint32_t k = i + 1; k < n; ++k)
            EXPECT_GE(VectorDistanceSquared(out.points[i], out.points[k]), 0.001f);
    }
    ExpectNear(out.normal, {0, 1, 0});
    EXPECT_NEAR(out.depth, -0.05f, 1e-4f);

    // An output with room for one point receives exactly one: here the count is held to the
    // output's capacity.
    TestOutput one(1);
    EXPECT_EQ(GCollide::CuboidCuboid(floor, top, &one.output), 1u);
}

// A box resting tilted on a floor touches it along its lowest edge or face,
// whichever box the test takes first: each point is as deep as it lies below
// the floor's top. Turned the other way, the correction lifts the shallow end
// and presses the deep one in, and a heap of boxes rocks on and never sleeps.
struct TiltedOnFloorCase {
    // tiltX and tiltZ are radians passed to FromEuler about x and z. deepest is how far the lowest
    // corner sits below the floor's top, and points is the expected count.
    const char* name;
    float tiltX;
    float tiltZ;
    float deepest;
    uint32_t points;
};

const TiltedOnFloorCase tiltedOnFloorCases[] = {
    // The far edge 5 cm up; the near one sloping by 1 cm along its length.
    {"OnASlopingEdge", 0.01f, 0.05f, -0.012f, 2},
    // Every corner of the face within reach, 2 to 8 mm deep.
    {"OnATiltedFace", 0.002f, 0.004f, -0.008f, 4},
};

TEST(CuboidCuboidTest, EachPointOfATiltedBoxIsAsDeepAsItLies)
{
    for (const TiltedOnFloorCase& c : tiltedOnFloorCases) {
        SCOPED_TRACE(c.name);
        // Placed off the origin, so the floor is not centred at (0, 0, 0).
        const zVector base(3.1f, -0.4f, 1.7f);
        const zOBB floor = MakeBox(base, {4, 1, 4});
        // The floor is 1 high, so its top lies at -0.4 + 0.5 = 0.1.
        const float top = base.y + 0.5f;
        const zMatrix3 turn = zMatrix3::FromEuler(c.tiltX, 0.0f, c.tiltZ, RotationOrderYXZ);
        // Finds the lowest y among the unit cube's turned corners. Starting at 0 does not matter,
        // since the bottom corners lie below it.
        float lowest = 0.0f;
        for (const float sx : {-0.5f, 0.5f}) {
            for (const float sy : {-0.5f, 0.5f}) {
                for (const float sz : {-0.5f, 0.5f})
                    lowest = std::min(lowest, zVector(sx, sy, sz).Rotate(turn).y);
            }
        }
        // Raising the centre by -lowest sets the lowest corner on the top, and deepest then pushes
        // it in. For OnATiltedFace that corner ends 8 mm below y = 0.1.
        const zOBB box = MakeBox(zVector(base.x + 0.2f, top - lowest + c.deepest, base.z - 0.1f), {1, 1, 1}, turn);
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(mirrored ? "box against floor" : "floor against box");
            TestOutput out;
            // Both orders must find the same count and deepest depth, and the per-point depths
            // below must hold either way.
            const uint32_t n = mirrored ? GCollide::CuboidCuboid(box, floor, &out.output) : GCollide::CuboidCuboid(floor, box, &out.output);
            ASSERT_EQ(n, c.points);
            EXPECT_NEAR(out.depth, c.deepest, 1e-4f);
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_NEAR(out.pointDepths[i], out.points[i].y - top, 2e-4f) << "point " << i;
        }
    }
}

// Box b resting on box a, faces nearly or exactly coincident: the contact is
// the overlap of the two faces, one point per corner of it, whatever the
// rounding of equal extents. Points are given across the faces (x, z).
struct FaceOnFaceCase {
    // Sizes are full extents of a and b. points are the expected (x, z) corners relative to a's
    // centre, and tolerance is how far in x and z a point may lie from one of them.
    const char* name;
    zVector sizeA;
    zVector sizeB;
    // Offset of b's centre from resting exactly on a, and b's turn about y
    // and tilt about z.
    zVector offset;
    float turn;
    float tilt;
    std::vector<std::pair<float, float>> points;
    float tolerance;
};

// Names the case in test listings and failure messages.
void PrintTo(const FaceOnFaceCase& c, std::ostream* out)
{
    *out << c.name;
}

// SmallOverhangingLarge: a spans x and z from -1 to 1. b, 1 wide and shifted by (0.8, 0.1), spans
// x 0.3 to 1.3 and z -0.4 to 0.6, so the overlap runs x 0.3 to 1 by z -0.4 to 0.6.
// SmallTurnedOnLarge lists no points; its corners are worked out in the test.
const FaceOnFaceCase faceOnFaceCases[] = {
    {"EqualAligned", {1, 1, 1}, {1, 1, 1}, {}, 0, 0, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, 1e-4f},
    {"EqualTinyOffset", {1, 1, 1}, {1, 1, 1}, {1e-4f, 0, -7e-5f}, 0, 0,
     {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, 2e-4f},
    {"EqualOffsetAlongX", {1, 1, 1}, {1, 1, 1}, {0.3f, 0, 0}, 0, 0, {{-0.2f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.2f, 0.5f}}, 1e-4f},
    // The overlap's corner (-0.2, -0.2) is a corner of b's face only.
    {"EqualDiagonalOffset", {1, 1, 1}, {1, 1, 1}, {0.3f, 0, 0.3f}, 0, 0,
     {{-0.2f, -0.2f}, {0.5f, -0.2f}, {0.5f, 0.5f}, {-0.2f, 0.5f}}, 1e-4f},
    {"EqualTurnedSlightly", {1, 1, 1}, {1, 1, 1}, {}, 0.004f, 0, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, 3e-3f},
    {"EqualTiltedSlightly", {1, 1, 1}, {1, 1, 1}, {}, 0, 0.002f, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, 3e-3f},
    {"SmallOnLarge", {2, 1, 2}, {1, 1, 1}, {}, 0, 0, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, 1e-4f},
    {"LargeOnSmall", {1, 1, 1}, {2, 1, 2}, {}, 0, 0, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, 1e-4f},
    {"SmallOverhangingLarge", {2, 1, 2}, {1, 0.5f, 1}, {0.8f, 0, 0.1f}, 0, 0, {{0.3f, -0.4f}, {1, -0.4f}, {1, 0.6f}, {0.3f, 0.6f}}, 1e-4f},
    {"SmallTurnedOnLarge", {4, 1, 4}, {1, 1, 1}, {0.2f, 0, 0.1f}, 0.3f, 0, {}, 1e-4f},
};

class FaceOnFaceTest : public testing::TestWithParam<FaceOnFaceCase> {};

TEST_P(FaceOnFaceTest, TheOverlapOfTheFacesGivesOnePointPerCorner)
{
    const FaceOnFaceCase& c = GetParam();
    // Well away from the origin, where equal extents round unequally.
    const zVector base(37.35f, 12.5f, -21.7f);
    const float depth = -0.01f;
    const zOBB a = MakeBox(base, c.sizeA);
    // b's centre sits half of each height above a's centre, less the 1 cm overlap, then moves by
    // the offset.
    const zVector centreB = base + zVector(0, (c.sizeA.y + c.sizeB.y) * 0.5f + depth, 0) + c.offset;
    const zOBB b = MakeBox(centreB, c.sizeB, zMatrix3::RotationZ(c.tilt) * zMatrix3::FromEuler(0, c.turn, 0, RotationOrderYXZ));
    std::vector<std::pair<float, float>> expected = c.points;
    if (expected.empty()) {
        // The turned face lies inside: its own corners.
        const zVector h = c.sizeB * 0.5f;
        for (const auto& [sx, sz] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
            // A bottom corner of b's face, with y left at 0, is turned by b's orientation. Only x
            // and z are kept, relative to a's centre.
            const zVector corner = zVector(sx * h.x, 0, sz * h.z).Rotate(b.orientation);
            expected.push_back({c.offset.x + corner.x, c.offset.z + corner.z});
        }
    }
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "b against a" : "a against b");
        TestOutput out;
        // Swapping the boxes flips the expected normal to -y; count and depth stay the same.
        const uint32_t n = mirrored ? GCollide::CuboidCuboid(b, a, &out.output) : GCollide::CuboidCuboid(a, b, &out.output);
        ASSERT_EQ(n, expected.size());
        ExpectNear(out.normal, zVector(0, mirrored ? -1.0f : 1.0f, 0), 5e-3f);
        EXPECT_NEAR(out.depth, depth, 2e-3f);
        // top is a's upper face. Each point must lie in the 1 cm band between it and b's
        // underside, with 2 mm of slack.
        const float top = base.y + c.sizeA.y * 0.5f;
        for (uint32_t i = 0; i < n; ++i) {
            const zVector p = out.points[i] - base;
            EXPECT_GE(p.y + base.y, top + depth - 2e-3f);
            EXPECT_LE(p.y + base.y, top + 2e-3f);
            // A point counts as listed when both its x and its z lie within tolerance of one
            // expected corner.
            const bool listed = std::any_of(expected.begin(), expected.end(), [&](const std::pair<float, float>& e) {
                return std::fabs(p.x - e.first) <= c.tolerance && std::fabs(p.z - e.second) <= c.tolerance;
            });
            EXPECT_TRUE(listed) << "unexpected point (" << p.x << ", " << p.z << ")";
            // No two points may lie within √0.001 of each other, so a corner reported twice
            // through rounding fails.
            for (uint32_t k = 0; k < i; ++k)
                EXPECT_GE(VectorDistanceSquared(out.points[i], out.points[k]), 0.001f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FaceOnFaceTest, testing::ValuesIn(faceOnFaceCases),
                         [](const testing::TestParamInfo<FaceOnFaceCase>& info) { return std::string(info.param.name); });

// Holds a polygon as a vertex pool plus an index list, the form OBBOverlapPolygon reads.
struct BoxPolygonFixture {
    std::vector<zVector> pool;
    std::vector<int32_t> indices;

    // A square of side 2 × half at height y, spanning x and z. For this order of corners, (V1 -
    // V0) × (V2 - V0) is -y.
    void Square(float half, float y)
    {
        pool = {{-half, y, -half}, {half, y, -half}, {half, y, half}, {-half, y, half}};
        indices = {0, 1, 2, 3};
    }
    // Places n vertices evenly on a circle of the given radius at height y, starting on +x and
    // turning towards -z. The tests use it to exceed the routine's vertex and clipping limits.
    void Circle(uint32_t n, float radius, float y)
    {
        pool.clear();
        indices.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const float angle = float(2 * M_PI) * float(i) / float(n);
            pool.push_back({radius * std::cos(angle), y, -radius * std::sin(angle)});
            indices.push_back(int32_t(i));
        }
    }
    // Passes the whole index list as one polygon. world places the pool in the scene and defaults
    // to a default-built zMatrix4.
    uint32_t Test(const zOBB& box, GColContactOutput* output, const zMatrix4& world = zMatrix4()) const
    {
        return GCollide::OBBOverlapPolygon(box, world, pool.data(), indices.data(), uint32_t(indices.size()), output);
    }
};

TEST(OBBPolygonTest, BoxAgainstAFloorPolygon)
{
    struct Case {
        const char* name;
        zOBB box;
        bool contact;
        zVector normal;
        float depth;
        std::vector<zVector> points;
    };
    // Here an overlap has a positive depth and the normal is -y. EdgeDown: the cube turned 45° has
    // its lowest edge 0.1 under y = 0. Its two lower faces slope at 45°, so they cross the floor
    // at x = ±0.1, giving the four points.
    const Case cases[] = {
        {"Resting", MakeBox({0, 0.9f, 0}, {2, 2, 2}), true, {0, -1, 0}, 0.1f, {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}},
        {"Above", MakeBox({0, 1.1f, 0}, {2, 2, 2}), false, {}, 0, {}},
        {"EdgeDown", MakeBox({0, Root2 - 0.1f, 0}, {2, 2, 2}, zMatrix3::RotationZ(float(M_PI / 4))), true, {0, -1, 0}, 0.1f,
         {{-0.1f, 0, -1}, {0.1f, 0, -1}, {0.1f, 0, 1}, {-0.1f, 0, 1}}},
    };
    BoxPolygonFixture floor;
    floor.Square(5.0f, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestOutput out(32);
        const uint32_t n = floor.Test(c.box, &out.output);
        EXPECT_EQ(n, uint32_t(c.points.size()));
        // With a null output the count is only 1 or 0.
        EXPECT_EQ(floor.Test(c.box, nullptr), c.contact ? 1u : 0u);
        if (!c.contact)
            continue;
        ExpectNear(out.normal, c.normal);
        EXPECT_NEAR(out.depth, c.depth, 1e-4f);
        EXPECT_TRUE(SamePointSet(out.Points(n), c.points, 2e-4f));
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_NEAR(out.pointDepths[i], c.depth, 1e-4f);
    }

    // The same floor moved by the mesh's world matrix.
    zMatrix4 world;
    // Row 3 is set to (10, 0, 0). The expected points below show that this moves the floor 10
    // along x, so the box at x = 10 rests on it.
    world.SetRow(3, zVector(10, 0, 0), true);
    TestOutput moved(32);
    EXPECT_EQ(floor.Test(MakeBox({10, 0.9f, 0}, {2, 2, 2}), &moved.output, world), 4u);
    EXPECT_TRUE(SamePointSet(moved.Points(4), {{9, 0, -1}, {11, 0, -1}, {11, 0, 1}, {9, 0, 1}}));
}

TEST(OBBPolygonTest, OversizedPolygonsAndClippingOverflowAreBounded)
{
    BoxPolygonFixture big;
    // A polygon of 65 corners must be refused, with 0 contacts and a log naming the routine and n
    // = 65.
    big.Circle(65, 0.5f, 0.0f);
    {
        LogCapture capture;
        TestOutput out(32);
        EXPECT_EQ(big.Test(MakeBox({0, 0.9f, 0}, {2, 2, 2}), &out.output), 0u);
        EXPECT_TRUE(capture.Contains("[*] GCollide::OBBOverlapPolygon ("));
        EXPECT_TRUE(capture.Contains("polygon vertex count exceeds internal OBB SAT limit (n = 65)."));
    }
    BoxPolygonFixture many;
    // 40 corners pass the vertex limit but give more clipped points than the contact store holds.
    // The routine logs the overflow and still returns between 1 and 32 points, all on the
    // polygon's plane.
    many.Circle(40, 0.5f, 0.0f);
    LogCapture capture;
    TestOutput out(32);
    const uint32_t n = many.Test(MakeBox({0, 0.9f, 0}, {2, 2, 2}), &out.output);
    EXPECT_TRUE(capture.Contains("OBB/Poly contact overflow."));
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 32u);
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_NEAR(out.points[i].y, 0.0f, 1e-5f);
}

// A sphere given where it was and where it is now, with the expected contact against the square at
// y = 0.
struct SpherePolygonCase {
    const char* name;
    zVector previous, centre;
    bool contact;
    zVector normal;
    float depth;
    zVector point;
};

TEST(SpherePolygonTest, FaceEdgeAwayAndBelow)
{
    // BeyondTheEdge: the centre (5.5, 0.5, 0) lies √(0.5² + 0.5²) = √0.5 from the edge point (5,
    // 0, 0), so the depth is 1 - √0.5 ≈ 0.293. TooFarBeyondTheEdge is √1.46 ≈ 1.21 away, past the
    // radius.
    const float edgeLength = std::sqrt(0.5f);
    // Contact needs motion towards the face and a centre above it. MovingAway and BelowThePlane
    // overlap but expect no contact. OutOfReach ends exactly one radius above the plane, which
    // also counts as no contact.
    const SpherePolygonCase cases[] = {
        {"Face", {0, 3, 0}, {0, 0.6f, 0}, true, {0, 1, 0}, 0.4f, {0, 0, 0}},
        {"MovingAway", {0, 0.5f, 0}, {0, 0.6f, 0}, false, {}, 0, {}},
        {"BeyondTheEdge", {6, 3, 0}, {5.5f, 0.5f, 0}, true, zVector(1, 3, 0).Normalized(), 1 - edgeLength, {5, 0, 0}},
        {"TooFarBeyondTheEdge", {7, 3, 0}, {6.1f, 0.5f, 0}, false, {}, 0, {}},
        {"BelowThePlane", {0, 0.5f, 0}, {0, -0.2f, 0}, false, {}, 0, {}},
        {"OutOfReach", {0, 3, 0}, {0, 1.0f, 0}, false, {}, 0, {}},
    };
    // Facing up: (V1 - V0) x (V2 - V0) is +y.
    const std::vector<zVector> pool = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}};
    const int32_t indices[4] = {0, 1, 2, 3};
    for (const SpherePolygonCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestOutput out(1);
        // Radius 1, with the four indices as one polygon and +y given as its normal.
        const uint32_t n =
            GCollide::SpherePolygon(c.previous, c.centre, 1.0f, pool.data(), indices, 4, zVector(0, 1, 0), 0.0f, &out.output);
        ASSERT_EQ(n, c.contact ? 1u : 0u);
        if (!c.contact)
            continue;
        ExpectNear(out.normal, c.normal);
        EXPECT_NEAR(out.depth, c.depth, 1e-4f);
        ExpectNear(out.points[0], c.point);
        EXPECT_NEAR(out.pointDepths[0], c.depth, 1e-4f);
    }
}

// Items holding one shape each, placed like the rigid-body world places them.
struct ShapePair {
    // The members are default-built. The world is used here only for CollideShapes, without any
    // AddItem call.
    GColItem first;
    GColItem second;
    GCollide world;
};

TEST(CollideShapesTest, DispatchOrdersByKindAndMirrorsSameKinds)
{
    ShapePair p;
    const zVector size(2, 2, 2);
    GColShape* box = p.first.AddCuboidShape(&size);
    GColShape* ball = p.second.AddSphereShape(0.5f);
    p.first.SetTransformation(zVector(0, 0, 0));
    // The first placement sets where the ball came from and the second where it is, giving the
    // sphere a motion from x = 3 to 1.4 to sweep.
    p.second.SetTransformation(zVector(3, 0, 0));
    p.second.SetTransformation(zVector(1.4f, 0, 0));
    // The bounds are refreshed explicitly after placing, before any collision call.
    p.first.UpdateBounds(p.first.bounds);
    p.second.UpdateBounds(p.second.bounds);

    ContactBuffers one;
    ContactBuffers other;
    // Both orders must produce a node with the sphere as shape a and the box as shape b: for a
    // sphere and a box, the dispatch puts the sphere first whichever way it is called.
    ASSERT_TRUE(p.world.CollideShapes(box, ball, &one.buffer));
    ASSERT_TRUE(p.world.CollideShapes(ball, box, &other.buffer));
    for (ContactBuffers* b : {&one, &other}) {
        ASSERT_EQ(b->buffer.nodeCount, 1u);
        EXPECT_EQ(b->nodes[0].shapeA, ball);
        EXPECT_EQ(b->nodes[0].shapeB, box);
        ExpectNear(b->nodes[0].normal, {-1, 0, 0});
        EXPECT_NEAR(b->nodes[0].depth, -0.1f, 1e-4f);
        ASSERT_EQ(b->nodes[0].pointCount, 1u);
        // The point is the ball's centre 1.4 less its radius along -x, which gives 0.9.
        ExpectNear(b->points[b->nodes[0].firstPoint].position, {0.9f, 0, 0});
    }

    // Inactive shapes and boxes apart never touch.
    ball->Active = 0;
    // With Active cleared on the ball, the pair reports nothing.
    EXPECT_FALSE(p.world.CollideShapes(box, ball, nullptr));
    ball->Active = 1;
    // Moved from 8 to 7, the ball stays far clear of the box face at 1: 5.5 beyond its radius of
    // 0.5.
    p.second.SetTransformation(zVector(8, 0, 0));
    p.second.SetTransformation(zVector(7, 0, 0));
    p.second.UpdateBounds(p.second.bounds);
    EXPECT_FALSE(p.world.CollideShapes(box, ball, nullptr));

    // Two boxes: the first shape given is shape a, and the normal points from it.
    ShapePair boxes;
    GColShape* lower = boxes.first.AddCuboidShape(&size);
    GColShape* upper = boxes.second.AddCuboidShape(&size);
    boxes.first.SetTransformation(zVector(0, 0, 0), nullptr, nullptr, true);
    boxes.second.SetTransformation(zVector(0, 1.9f, 0));
    ContactBuffers up;
    ContactBuffers down;
    // Two boxes are not reordered: shape a is whichever comes first, and the normal flips with it.
    ASSERT_TRUE(boxes.world.CollideShapes(lower, upper, &up.buffer));
    ASSERT_TRUE(boxes.world.CollideShapes(upper, lower, &down.buffer));
    ExpectNear(up.nodes[0].normal, {0, 1, 0});
    ExpectNear(down.nodes[0].normal, {0, -1, 0});
    EXPECT_EQ(up.nodes[0].shapeA, lower);
    EXPECT_EQ(down.nodes[0].shapeA, upper);
    // Stacked 0.1 deep, like the Stacked case, so the lower box's top face gives four points.
    EXPECT_EQ(up.nodes[0].pointCount, 4u);
}

// A mesh item with a raw shape of type GColShapeMesh, another item for the moving shape, and the
// test mesh that owns the geometry and tree handed to CollideMeshGeometry.
struct MeshScene {
    GCollide world;
    GColItem meshItem;
    GColItem other;
    GColShape* mesh = nullptr;
    std::unique_ptr<TestMesh> data;

    explicit MeshScene(std::unique_ptr<TestMesh> m) : data(std::move(m))
    {
        mesh = meshItem.AddShape();
        // The type is set by hand, since the shape comes from the plain AddShape.
        mesh->type = GColShapeMesh;
    }
    bool Collide(GColShape* shape, GColContactBuffer* buffer)
    {
        // Collides the given shape with the mesh through its geometry and tree. The buffer may be
        // null to ask only whether they touch.
        return world.CollideMeshGeometry(shape, mesh, data->geometry, data->tree, buffer);
    }
};

TEST(MeshCollisionTest, BoxRestingOnATwoTriangleFloorMergesIntoOneNode)
{
    // Runs at x = 0 and at x = 10, so the mesh item's placement must move its triangles with it.
    for (float x : {0.0f, 10.0f}) {
        SCOPED_TRACE(x);
        MeshScene s(MakeFloor(5.0f));
        s.meshItem.SetTransformation(zVector(x, 0, 0), nullptr, nullptr, true);
        const zVector size(2, 2, 2);
        GColShape* box = s.other.AddCuboidShape(&size);
        // The box of side 2 at y = 0.95 has its underside 0.05 below the floor at y = 0.
        s.other.SetTransformation(zVector(x, 0.95f, 0));
        ContactBuffers b;
        ASSERT_TRUE(s.Collide(box, &b.buffer));
        // Both of the floor's triangles touch the box, but their contacts merge into one node
        // holding the box's four bottom corners.
        ASSERT_EQ(b.buffer.nodeCount, 1u);
        EXPECT_EQ(b.nodes[0].shapeA, box);
        EXPECT_EQ(b.nodes[0].shapeB, s.mesh);
        ExpectNear(b.nodes[0].normal, {0, -1, 0});
        EXPECT_NEAR(b.nodes[0].depth, -0.05f, 1e-4f);
        EXPECT_TRUE(SamePointSet(b.NodePoints(0), {{x - 1, 0, -1}, {x + 1, 0, -1}, {x + 1, 0, 1}, {x - 1, 0, 1}}, 2e-4f));

        // Without points each triangle is its own node.
        ContactBuffers nodesOnly(16, 0);
        // With room for 16 nodes and no points, nothing merges and each triangle gives its own
        // node.
        ASSERT_TRUE(s.Collide(box, &nodesOnly.buffer));
        EXPECT_EQ(nodesOnly.buffer.nodeCount, 2u);
        EXPECT_TRUE(s.Collide(box, nullptr));

        s.other.SetTransformation(zVector(x, 1.05f, 0));
        // Raised to 1.05, the underside clears the floor by 0.05.
        EXPECT_FALSE(s.Collide(box, nullptr));
    }
}

TEST(MeshCollisionTest, SphereAgainstATurnedMesh)
{
    MeshScene s(MakeFloor(5.0f));
    // The floor turned into a wall at x = 0 facing -x.
    const zMatrix3 turn = zMatrix3::RotationZ(float(M_PI / 2));
    // A quarter turn about z stands the floor up as a wall at x = 0.
    s.meshItem.SetTransformation(zVector(0, 0, 0), &turn, nullptr, true);
    GColShape* ball = s.other.AddSphereShape(1.0f);
    // Off the floor's diagonal, so that one triangle is hit.
    s.other.SetTransformation(zVector(-3, 0.5f, 2));
    // The ball of radius 1 sweeps from x = -3 to -0.6 and ends 0.4 into the wall. Its point lies
    // on the wall at the ball's own y and z.
    s.other.SetTransformation(zVector(-0.6f, 0.5f, 2));
    s.other.UpdateBounds(s.other.bounds);
    ContactBuffers b;
    ASSERT_TRUE(s.Collide(ball, &b.buffer));
    ASSERT_EQ(b.buffer.nodeCount, 1u);
    // From the ball towards the wall, as for the other pairs.
    ExpectNear(b.nodes[0].normal, {1, 0, 0});
    EXPECT_NEAR(b.nodes[0].depth, -0.4f, 1e-4f);
    ASSERT_EQ(b.nodes[0].pointCount, 1u);
    ExpectNear(b.points[b.nodes[0].firstPoint].position, {0, 0.5f, 2});
}

// Many small triangles under one box: a gather buffer that skipped leaves once
// full would lose most of them.
std::unique_ptr<TestMesh> DenseFloor(uint32_t side)
{
    // Lays side × side separate triangles, one per grid cell over x and z from -0.9 to 0.9, each
    // with three vertices of its own. All of them lie under a box of side 2 centred at the origin.
    std::vector<zVector> vertices;
    std::vector<std::vector<int32_t>> polygons;
    // For side 50 the step is 0.036.
    const float step = 1.8f / float(side);
    for (uint32_t i = 0; i < side; ++i) {
        for (uint32_t k = 0; k < side; ++k) {
            const float x = -0.9f + step * float(i);
            const float z = -0.9f + step * float(k);
            const int32_t base = int32_t(vertices.size());
            vertices.push_back({x, 0, z});
            vertices.push_back({x, 0, z + step});
            vertices.push_back({x + step, 0, z + step});
            polygons.push_back({base, base + 1, base + 2});
        }
    }
    return std::make_unique<TestMesh>(vertices, polygons);
}

TEST(MeshCollisionTest, DenseMeshesAreGatheredInBatches)
{
    // 50 × 50 = 2500 triangles. With room for 4096 nodes and no points, each triangle gives a node
    // and none may be lost.
    MeshScene s(DenseFloor(50));
    const zVector size(2, 2, 2);
    GColShape* box = s.other.AddCuboidShape(&size);
    s.other.SetTransformation(zVector(0, 0.95f, 0));
    ContactBuffers b(4096, 0);
    ASSERT_TRUE(s.Collide(box, &b.buffer));
    EXPECT_EQ(b.buffer.nodeCount, 2500u);
    EXPECT_FALSE(b.buffer.overflowed);
}

TEST(MeshCollisionTest, FullBuffersStopWritingAndWarnOnce)
{
    MeshScene s(DenseFloor(20));
    const zVector size(2, 2, 2);
    GColShape* box = s.other.AddCuboidShape(&size);
    s.other.SetTransformation(zVector(0, 0.95f, 0));
    LogCapture capture;
    // With three node slots, writing stops at three and the buffer is flagged as overflowed.
    ContactBuffers nodes(3, 0);
    EXPECT_TRUE(s.Collide(box, &nodes.buffer));
    EXPECT_EQ(nodes.buffer.nodeCount, 3u);
    EXPECT_TRUE(nodes.buffer.overflowed);

    // Merged nodes fill the point buffer instead.
    ContactBuffers points(8, 5);
    // With 8 nodes and 5 points, the nodes merge and the point slots run out first. The nodes
    // together hold only the 5 points written.
    EXPECT_TRUE(s.Collide(box, &points.buffer));
    EXPECT_EQ(points.buffer.pointCount, 5u);
    uint32_t total = 0;
    for (uint32_t i = 0; i < points.buffer.nodeCount; ++i)
        total += points.nodes[i].pointCount;
    EXPECT_EQ(total, 5u);
    int warnings = 0;
    for (const std::string& line : capture.lines)
        warnings += line.find("Contact buffer full") != std::string::npos ? 1 : 0;
    // The two full calls log the warning twice in all, not once for each dropped contact.
    EXPECT_EQ(warnings, 2);
}

TEST(MeshCollisionTest, LargePolygonsCollideThroughTheirFanTriangles)
{
    std::vector<zVector> vertices;
    std::vector<int32_t> ring;
    // A ring of 100 corners of radius 5 at y = 0, stored as a single polygon.
    for (int i = 0; i < 100; ++i) {
        const float angle = float(2 * M_PI) * float(i) / 100.0f;
        vertices.push_back({5 * std::cos(angle), 0, -5 * std::sin(angle)});
        ring.push_back(i);
    }
    MeshScene s(std::make_unique<TestMesh>(vertices, std::vector<std::vector<int32_t>>{ring}));
    const zVector size(2, 2, 2);
    GColShape* box = s.other.AddCuboidShape(&size);
    s.other.SetTransformation(zVector(0, 0.95f, 0));
    LogCapture capture;
    ContactBuffers b;
    ASSERT_TRUE(s.Collide(box, &b.buffer));
    // The mesh path splits the ring into fan triangles, so the OBB polygon vertex limit that
    // refuses 65 corners must not be reached.
    EXPECT_FALSE(capture.Contains("exceeds internal OBB SAT limit"));
    ASSERT_GE(b.buffer.nodeCount, 1u);
    ExpectNear(b.nodes[0].normal, {0, -1, 0}, 1e-3f);
    EXPECT_NEAR(b.nodes[0].depth, -0.05f, 1e-4f);
}


// Meshes that are large where the load's passes could cost the square of a
// count: one polygon of 60,000 corners, a strip of 70,000 vertices, and
// 20,000 triangles without area at one point beside a floor. A box resting on
// each touches it through the mesh shape's own tree.
struct HeavyMeshCase {
    const char* name;
    // Builds the mesh only when its case runs, so the large meshes are not made merely by defining
    // the table.
    std::function<std::unique_ptr<TestMesh>()> make;
};

// Gives gtest the case's name; otherwise it would print the raw bytes, which for a std::function
// member say nothing.
void PrintTo(const HeavyMeshCase& c, std::ostream* out)
{
    *out << c.name;
}

const HeavyMeshCase heavyMeshCases[] = {
    {"PolygonOf60000Corners", [] {
         std::vector<zVector> vertices;
         std::vector<int32_t> ring;
         for (int i = 0; i < 60000; ++i) {
             const float angle = float(2 * M_PI) * float(i) / 60000.0f;
             vertices.push_back({5 * std::cos(angle), 0, -5 * std::sin(angle)});
             ring.push_back(i);
         }
         return std::make_unique<TestMesh>(vertices, std::vector<std::vector<int32_t>>{ring});
     }},
    {"StripOf70000Vertices", [] {
         std::vector<zVector> vertices;
         std::vector<std::vector<int32_t>> quads;
         // 35000 pairs of vertices, 0.01 apart along x at z = ±1 and starting at x = -5, joined
         // into 34999 quads.
         for (int i = 0; i < 35000; ++i) {
             vertices.push_back({float(i) * 0.01f - 5, 0, -1});
             vertices.push_back({float(i) * 0.01f - 5, 0, 1});
             if (i > 0)
                 quads.push_back({2 * i - 2, 2 * i - 1, 2 * i + 1, 2 * i});
         }
         return std::make_unique<TestMesh>(vertices, quads);
     }},
    {"DegenerateTrianglesBesideAFloor", [] {
         // A floor of two triangles plus a fifth vertex that every degenerate triangle uses.
         std::vector<zVector> vertices{{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}, {0.2f, 0, 0.3f}};
         std::vector<std::vector<int32_t>> polygons{{0, 1, 2}, {0, 2, 3}};
         // 20000 triangles whose three corners are the same vertex, so none of them has any area.
         for (int i = 0; i < 20000; ++i)
             polygons.push_back({4, 4, 4});
         return std::make_unique<TestMesh>(vertices, polygons);
     }},
};

class HeavyMeshTest : public testing::TestWithParam<HeavyMeshCase> {};

TEST_P(HeavyMeshTest, ABoxRestingOnItTouchesIt)
{
    std::unique_ptr<TestMesh> mesh = GetParam().make();
    // The three preparation steps must each report success before the mesh is added.
    ASSERT_TRUE(mesh->geometry.ComputePolygonNormal());
    ASSERT_TRUE(mesh->geometry.ComputeVertexToVertex());
    ASSERT_TRUE(mesh->geometry.FlagHomogeneousVertex(-1));
    GCollide world;
    GColItem meshItem;
    GColItem boxItem;
    ASSERT_NE(meshItem.AddMeshShape(&mesh->geometry), nullptr);
    const zVector unit(1, 1, 1);
    boxItem.AddCuboidShape(&unit);
    meshItem.SetTransformation(zVector(0, 0, 0), nullptr, nullptr, true);
    // The unit box at y = 0.45 has its underside 0.05 below y = 0.
    boxItem.SetTransformation(zVector(0.3f, 0.45f, 0.2f), nullptr, nullptr, true);
    world.AddItem(&meshItem);
    world.AddItem(&boxItem);
    ContactBuffers b;
    // Detect fills the buffers and returns at least one node, and both items are then flagged as
    // touching.
    EXPECT_GE(world.Detect(b.nodes.data(), uint32_t(b.nodes.size()), b.points.data(), uint32_t(b.points.size())), 1u);
    EXPECT_EQ(boxItem.touching, 1);
    EXPECT_EQ(meshItem.touching, 1);
    // Removes both items from the world while they still exist. They are declared after the world,
    // so they are destroyed before it.
    world.RemoveItem(&meshItem);
    world.RemoveItem(&boxItem);
}

INSTANTIATE_TEST_SUITE_P(Meshes, HeavyMeshTest, testing::ValuesIn(heavyMeshCases),
                         [](const testing::TestParamInfo<HeavyMeshCase>& info) { return std::string(info.param.name); });

// Every pair kind the narrow phase produces, as the rigid-body world reads
// it: the node normal points from shape a towards shape b and an overlap
// has a depth of 0 or below, so that normal x depth moves shape a out.
enum class Kind { Sphere, Box, Mesh };

// upper and lower choose the shape kinds of the two items.
struct SignCase {
    const char* name;
    // The upper shape comes down 5 cm into the lower one, whose top is at y = 0.
    Kind upper;
    Kind lower;
};

void PrintTo(const SignCase& c, std::ostream* out)
{
    *out << c.name;
}

const SignCase signCases[] = {
    {"SphereOnSphere", Kind::Sphere, Kind::Sphere}, {"SphereOnBox", Kind::Sphere, Kind::Box},
    {"BoxOnSphere", Kind::Box, Kind::Sphere},       {"BoxOnBox", Kind::Box, Kind::Box},
    {"SphereOnMesh", Kind::Sphere, Kind::Mesh},     {"BoxOnMesh", Kind::Box, Kind::Mesh},
};

class ContactSignTest : public testing::TestWithParam<SignCase> {};

TEST_P(ContactSignTest, NormalPointsFromShapeAToShapeBAndDepthIsNotPositive)
{
    const SignCase& c = GetParam();
    std::unique_ptr<TestMesh> floor = MakeFloor(5.0f);
    GCollide world;
    GColItem upperItem;
    GColItem lowerItem;
    const zVector unit(1, 1, 1);
    // A sphere of radius 0.5, a unit box, or the floor mesh. With the lower item at y = -0.5, the
    // sphere and the box also have their top at y = 0.
    const auto add = [&](GColItem& item, Kind kind) {
        return kind == Kind::Sphere ? item.AddSphereShape(0.5f)
             : kind == Kind::Box    ? item.AddCuboidShape(&unit)
                                    : item.AddMeshShape(&floor->geometry);
    };
    GColShape* upper = add(upperItem, c.upper);
    GColShape* lower = add(lowerItem, c.lower);
    // Away from the floor's diagonal, so that one triangle is touched.
    lowerItem.SetTransformation(zVector(1, c.lower == Kind::Mesh ? 0.0f : -0.5f, -1), nullptr, nullptr, true);
    // Coming down from above, as the swept sphere tests need.
    upperItem.SetTransformation(zVector(1, 1.0f, -1), nullptr, nullptr, true);
    // The upper shape moves from y = 1 down to 0.45, so its radius or half height of 0.5 reaches
    // 0.05 below y = 0.
    upperItem.SetTransformation(zVector(1, 0.45f, -1));
    upperItem.UpdateBounds(upperItem.bounds);
    lowerItem.UpdateBounds(lowerItem.bounds);

    // Both argument orders are run, since the dispatch may reorder the shapes.
    for (const bool upperFirst : {true, false}) {
        SCOPED_TRACE(upperFirst ? "upper shape given first" : "lower shape given first");
        ContactBuffers b;
        ASSERT_TRUE(upperFirst ? world.CollideShapes(upper, lower, &b.buffer) : world.CollideShapes(lower, upper, &b.buffer));
        ASSERT_GE(b.buffer.nodeCount, 1u);
        for (uint32_t i = 0; i < b.buffer.nodeCount; ++i) {
            const TauContactNode& node = b.nodes[i];
            ASSERT_TRUE(node.shapeA == upper || node.shapeA == lower);
            // Whichever shape the node calls a, the normal must point from it to the other: down
            // when a is the upper shape, up when it is the lower.
            const float down = node.shapeA == upper ? -1.0f : 1.0f;
            ExpectNear(node.normal, {0, down, 0}, 1e-3f);
            EXPECT_NEAR(node.depth, -0.05f, 1e-3f);
            // Every node has points, and none of them may have a positive depth.
            ASSERT_GE(node.pointCount, 1u);
            for (uint32_t k = 0; k < node.pointCount; ++k)
                EXPECT_LE(b.points[node.firstPoint + k].depth, 0.0f) << "point " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, ContactSignTest, testing::ValuesIn(signCases),
                         [](const testing::TestParamInfo<SignCase>& info) { return std::string(info.param.name); });

}
