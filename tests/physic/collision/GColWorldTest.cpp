/*
 * Tests for the collision world GCollide and its items GColItem. The world tests add, remove,
 * deactivate and clear items, then check the active and inactive lists, the sweep-and-prune (SAP)
 * entry array and the log lines caught by LogCapture. The item tests place items with
 * SetTransformation and compare shape centres, bounds, matrices and mass against values worked out
 * by hand. WorldFixture owns every item through unique_ptr and unlinks each one from its world
 * before the items are freed.
 */
#include "physic/collision/GCollide.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Compares each component within the tolerance. A tolerance of 0, as used for bounds after a tiny
// move, demands exact equality.
void ExpectVector(const zVector& actual, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

// Items owned by the test and linked into one world.
struct WorldFixture {
    GCollide world;
    // The world keeps raw item pointers. Holding each item behind a unique_ptr keeps its address
    // fixed while the vector grows.
    std::vector<std::unique_ptr<GColItem>> items;

    GColItem* NewItem()
    {
        items.push_back(std::make_unique<GColItem>());
        return items.back().get();
    }
    // An item that can collide: one with a shape.
    GColItem* NewShapedItem()
    {
        GColItem* item = NewItem();
        // Giving the item a shape makes it count against the SAP capacity. The item tests further
        // down show that bare items do not.
        item->AddSphereShape(0.5f);
        return item;
    }
    // Leave the lists before the items die.
    ~WorldFixture()
    {
        // The destructor body runs before the members are destroyed, so every item is still alive
        // here. Items that are no longer linked just make RemoveItem return false.
        for (auto& item : items)
            world.RemoveItem(item.get());
    }
};

// Adding an item twice is ignored. Adding an inactive item is ignored too. Deactivating an item
// takes its SAP entry away, and reactivating it gives the entry back.
TEST(GColWorldTest, AddingTwiceOrWhileInactiveChangesNothing)
{
    WorldFixture f;
    GColItem* a = f.NewItem();
    GColItem* b = f.NewItem();
    f.world.AddItem(a);
    f.world.AddItem(a);
    EXPECT_EQ(f.world.GetActiveItems().GetCount(), 1);
    EXPECT_EQ(f.world.GetSAPCount(), 1u);

    f.world.AddItem(b);
    // With b inactive the SAP count drops back to 1, so inactive items hold no SAP entry.
    ASSERT_TRUE(f.world.SetItemInactive(b, true));
    f.world.AddItem(b);
    EXPECT_EQ(f.world.GetActiveItems().GetCount(), 1);
    EXPECT_EQ(f.world.GetInactiveItems().GetCount(), 1);
    EXPECT_EQ(f.world.GetSAPCount(), 1u);
    // SetItemInactive returns false when the item is already in the requested state, in either
    // direction.
    EXPECT_FALSE(f.world.SetItemInactive(b, true));

    ASSERT_TRUE(f.world.SetItemInactive(b, false));
    EXPECT_TRUE(f.world.IsActive(b));
    EXPECT_EQ(f.world.GetSAPCount(), 2u);
    EXPECT_FALSE(f.world.SetItemInactive(b, false));
}

TEST(GColWorldTest, AnItemBelongsToOneWorldUntilItLeavesOrTheWorldIsCleared)
{
    WorldFixture f;
    GCollide other;
    GColItem* a = f.NewItem();
    GColItem* b = f.NewItem();
    f.world.AddItem(a);
    f.world.AddItem(b);
    ASSERT_TRUE(f.world.SetItemInactive(b, true));
    // Linked here, so refused there: one item cannot sit in two lists.
    other.AddItem(a);
    other.AddItem(b);
    EXPECT_EQ(other.GetActiveItems().GetCount(), 0);
    EXPECT_EQ(other.GetSAPCount(), 0u);
    // A world refuses removal and state changes for items that another world holds.
    EXPECT_FALSE(other.RemoveItem(a));
    EXPECT_FALSE(other.SetItemInactive(a, true));
    EXPECT_FALSE(other.SetItemInactive(b, false));
    EXPECT_TRUE(f.world.IsActive(a));
    EXPECT_TRUE(f.world.IsInactive(b));

    // ClearItems unlinks both active and inactive items and empties the SAP. After that, a can
    // join another world and b can rejoin this one.
    f.world.ClearItems();
    EXPECT_FALSE(f.world.IsActive(a));
    EXPECT_FALSE(f.world.IsInactive(b));
    EXPECT_EQ(f.world.GetSAPCount(), 0u);
    EXPECT_FALSE(f.world.RemoveItem(a));
    other.AddItem(a);
    EXPECT_TRUE(other.IsActive(a));
    // a is the only item in other, so it takes slot 0.
    EXPECT_EQ(other.GetSAPEntry(0), a);
    f.world.AddItem(b);
    EXPECT_TRUE(f.world.IsActive(b));
    // The fixture only removes items from its own world, so a is taken out of other here.
    EXPECT_TRUE(other.RemoveItem(a));
}

TEST(GColWorldTest, FullSAPArrayRefusesTheItemInBothModes)
{
    // Runs the test with UseSAP both on and off: the capacity set by SAP_Allocate limits items in
    // both modes.
    for (uint8_t useSAP : {1, 0}) {
        WorldFixture f;
        f.world.UseSAP = useSAP;
        ASSERT_TRUE(f.world.SAP_Allocate(2));
        f.world.AddItem(f.NewShapedItem());
        f.world.AddItem(f.NewShapedItem());
        GColItem* third = f.NewShapedItem();
        LogCapture capture;
        // This is the third shaped item with capacity 2, so it is refused with a log line. It ends
        // up in neither list, and the SAP count stays at 2.
        f.world.AddItem(third);
        EXPECT_TRUE(capture.Contains("[!] GCollide::AddItem ("));
        EXPECT_TRUE(capture.Contains(
            "Cannot add item to the collision list, increase the Sweep and Prune limit or disable Sweep and Prune phase."));
        EXPECT_FALSE(f.world.IsActive(third));
        EXPECT_FALSE(f.world.IsInactive(third));
        EXPECT_EQ(f.world.GetSAPCount(), 2u);
    }
}

TEST(GColWorldTest, ItemsWithoutShapesTakeNoRoomInTheSweepAndAreNeverRefused)
{
    // Bare items go into the SAP array but do not use up its capacity of shaped items.
    for (uint8_t useSAP : {1, 0}) {
        WorldFixture f;
        f.world.UseSAP = useSAP;
        ASSERT_TRUE(f.world.SAP_Allocate(2));
        LogCapture capture;
        // Past the sweep's size, and past the slots it had.
        std::vector<GColItem*> bare;
        for (int i = 0; i < 100; ++i) {
            bare.push_back(f.NewItem());
            f.world.AddItem(bare.back());
        }
        GColItem* first = f.NewShapedItem();
        GColItem* second = f.NewShapedItem();
        f.world.AddItem(first);
        f.world.AddItem(second);
        // gtest streams the message only when the check fails, so front() is only read when lines
        // is not empty.
        EXPECT_TRUE(capture.lines.empty()) << capture.lines.front();
        for (GColItem* item : bare)
            EXPECT_TRUE(f.world.IsActive(item));
        EXPECT_TRUE(f.world.IsActive(first));
        EXPECT_TRUE(f.world.IsActive(second));
        // The SAP holds 100 bare items plus 2 shaped ones, which is 102 entries with a capacity of
        // 2, and no log line was written.
        EXPECT_EQ(f.world.GetSAPCount(), 102u);

        // The sweep holds its size of items that can collide.
        GColItem* third = f.NewShapedItem();
        // The capacity of 2 is now used up by first and second, so the third shaped item is
        // refused with exactly one log line.
        f.world.AddItem(third);
        EXPECT_FALSE(f.world.IsActive(third));
        EXPECT_EQ(capture.lines.size(), 1u);
        EXPECT_TRUE(capture.Contains(
            "Cannot add item to the collision list, increase the Sweep and Prune limit or disable Sweep and Prune phase."));
        // The entries keep their places as items come and go.
        EXPECT_TRUE(f.world.RemoveItem(bare[3]));
        // After a removal from the middle, each entry's sapIndex still equals its slot. This means
        // the entry moved into the gap had its index rewritten.
        for (uint32_t i = 0; i < f.world.GetSAPCount(); ++i)
            EXPECT_EQ(f.world.GetSAPEntry(i)->sapIndex, i);
    }
}

// The SAP array is kept compact by swap-removal. Removing slot 1 of [0,1,2,3] moves the last entry
// into the gap, which gives [0,3,2].
TEST(GColWorldTest, RemovingAnActiveItemMovesTheLastEntryIntoItsSlot)
{
    WorldFixture f;
    GColItem* items[4];
    for (GColItem*& item : items) {
        item = f.NewItem();
        f.world.AddItem(item);
    }
    EXPECT_TRUE(f.world.RemoveItem(items[1]));
    ASSERT_EQ(f.world.GetSAPCount(), 3u);
    EXPECT_EQ(f.world.GetSAPEntry(0), items[0]);
    EXPECT_EQ(f.world.GetSAPEntry(1), items[3]);
    EXPECT_EQ(f.world.GetSAPEntry(2), items[2]);
    EXPECT_FALSE(f.world.RemoveItem(items[1]));

    // Deactivating items[2] drops the count from 3 to 2. Removing it afterwards takes it out of
    // the inactive list and leaves the count at 2.
    ASSERT_TRUE(f.world.SetItemInactive(items[2], true));
    EXPECT_TRUE(f.world.RemoveItem(items[2]));
    EXPECT_FALSE(f.world.IsInactive(items[2]));
    EXPECT_EQ(f.world.GetSAPCount(), 2u);
}

// A fresh world starts at DefaultSAPSize. Resizing to exactly the number of held items succeeds
// and keeps the order of the entries.
TEST(GColWorldTest, SAPAllocateKeepsEntriesAndRefusesShrinkingOrHugeSizes)
{
    WorldFixture f;
    EXPECT_EQ(f.world.GetSAPCapacity(), GCollide::DefaultSAPSize);
    GColItem* items[3];
    for (GColItem*& item : items) {
        item = f.NewShapedItem();
        f.world.AddItem(item);
    }
    ASSERT_TRUE(f.world.SAP_Allocate(3));
    EXPECT_EQ(f.world.GetSAPCapacity(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(f.world.GetSAPEntry(i), items[i]);

    struct Case {
        uint32_t n;
        const char* message;
    };
    // These sizes are refused: below the held count, zero, SAPSizeLimit itself, and the largest
    // uint32.
    const Case refused[] = {
        {2, "Cannot shrink SAP structures below the 3 items held (n = 2)."},
        {0, "(n = 0)"},
        {GCollide::SAPSizeLimit, "Failed to allocate SAP structures (n = 1073741824)."},
        {0xFFFFFFFFu, "Failed to allocate SAP structures (n = 4294967295)."},
    };
    // Each refusal writes a log line and leaves capacity, count and entries untouched.
    for (const Case& c : refused) {
        LogCapture capture;
        EXPECT_FALSE(f.world.SAP_Allocate(c.n)) << c.n;
        EXPECT_TRUE(capture.Contains(c.message)) << c.n;
        EXPECT_TRUE(capture.Contains("[!] GCollide::SAP_Allocate ("));
        EXPECT_EQ(f.world.GetSAPCapacity(), 3u);
        EXPECT_EQ(f.world.GetSAPCount(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(f.world.GetSAPEntry(i), items[i]);
    }
}

// An item has id 0 until it is first added. In a fresh world, ids then count up from 1 in the
// order items are added: b gets 1, then a gets 2.
TEST(GColWorldTest, CollisionIdsFollowTheOrderOfFirstAddition)
{
    WorldFixture f;
    GColItem* a = f.NewItem();
    GColItem* b = f.NewItem();
    EXPECT_EQ(a->collisionId, 0u);
    f.world.AddItem(b);
    f.world.AddItem(a);
    EXPECT_EQ(b->collisionId, 1u);
    EXPECT_EQ(a->collisionId, 2u);
    // An item switched off and on keeps its id, so its pairs stay the same.
    f.world.SetItemInactive(b, true);
    f.world.SetItemInactive(b, false);
    EXPECT_EQ(b->collisionId, 1u);
}

// Moves below a small threshold leave the item as it was. A position change of 9e-7 with a
// rotation change of 5e-7 keeps moved at 0, and the shape matrix and bounds stay bit-identical. A
// z change of 1e-5 sets moved to 1.
TEST(GColItemTest, TinyMovesWithoutForceLeaveTheItemUntouched)
{
    GColItem item;
    item.AddSphereShape(1.0f);
    item.SetTransformation(zVector(1.0f, 2.0f, 3.0f));
    // The second placement is a real move of 1 along x, so the baseline for the tiny move is a
    // settled item.
    item.SetTransformation(zVector(2.0f, 2.0f, 3.0f));
    const GColShape* shape = item.GetFirstShape();
    const zMatrix4 world = shape->world;
    const zMinMax bounds = item.bounds;

    zMatrix3 rotation = item.rotation;
    rotation.m[4] += 5e-7f;
    item.SetTransformation(zVector(2.0f + 9e-7f, 2.0f - 9e-7f, 3.0f), &rotation);
    EXPECT_EQ(item.moved, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(shape->world.m[i], world.m[i]);
    ExpectVector(item.bounds.min, bounds.min.x, bounds.min.y, bounds.min.z, 0.0f);

    item.SetTransformation(zVector(2.0f, 2.0f, 3.0f + 1e-5f));
    EXPECT_EQ(item.moved, 1);
}

// The first placement of a new or reset item makes the previous position equal to the current one.
// Its bounds therefore cover only the sphere at x=10, from 9.5 to 10.5.
TEST(GColItemTest, FirstTransformationAfterResetIsAJump)
{
    GColItem item;
    GColShape* sphere = item.AddSphereShape(0.5f);
    item.SetTransformation(zVector(10.0f, 0.0f, 0.0f));
    ExpectVector(item.previousPosition, 10.0f, 0.0f, 0.0f);
    ExpectVector(sphere->GetPreviousCentre(), 10.0f, 0.0f, 0.0f);
    ExpectVector(item.bounds.min, 9.5f, -0.5f, -0.5f);
    ExpectVector(item.bounds.max, 10.5f, 0.5f, 0.5f);

    // The next move sweeps from the old placement.
    item.SetTransformation(zVector(12.0f, 0.0f, 0.0f));
    ExpectVector(sphere->GetPreviousCentre(), 10.0f, 0.0f, 0.0f);
    // After UpdateBounds, the bounds span both placements: the sphere at 10 and at 12 gives x from
    // 9.5 to 12.5.
    item.UpdateBounds(item.bounds);
    ExpectVector(item.bounds.min, 9.5f, -0.5f, -0.5f);
    ExpectVector(item.bounds.max, 12.5f, 0.5f, 0.5f);

    // Reset puts the position back at the origin, so the next placement is again a jump with no
    // sweep.
    item.Reset();
    ExpectVector(item.position, 0.0f, 0.0f, 0.0f);
    item.SetTransformation(zVector(-4.0f, 0.0f, 0.0f));
    ExpectVector(sphere->GetPreviousCentre(), -4.0f, 0.0f, 0.0f);
    ExpectVector(item.bounds.min, -4.5f, -0.5f, -0.5f);
    ExpectVector(item.bounds.max, -3.5f, 0.5f, 0.5f);
}

// Worked example with scale 2 and a quarter turn. The sphere offset (1,0,0) scales to (2,0,0),
// turns to (0,2,0) and adds the position, giving (0,2,5); the radius stays 0.5. The box offset
// (0,-1,0) scales to (0,-2,0) and turns to (2,0,0).
TEST(GColItemTest, ScaleMovesShapesAndStretchesCuboidsButNotSpheres)
{
    GColItem item;
    const zVector offset(1.0f, 0.0f, 0.0f);
    GColShape* sphere = item.AddSphereShape(0.5f, &offset);
    const zVector size(1.0f, 2.0f, 4.0f);
    const zVector boxOffset(0.0f, -1.0f, 0.0f);
    GColShape* box = item.AddCuboidShape(&size, &boxOffset);
    const zVector scale(2.0f, 2.0f, 2.0f);
    // A quarter turn about z: x goes to y.
    const zMatrix3 turn = zMatrix3::RotationZ(static_cast<float>(M_PI / 2));
    item.SetTransformation(zVector(0.0f, 0.0f, 5.0f), &turn, &scale);

    EXPECT_FLOAT_EQ(sphere->GetRadius(), 0.5f);
    ExpectVector(sphere->GetCentre(), 0.0f, 2.0f, 5.0f);
    ExpectVector(sphere->bounds.min, -0.5f, 1.5f, 4.5f);
    ExpectVector(box->GetCentre(), 2.0f, 0.0f, 5.0f);
    // Edges 2, 4, 8 turned: 4 along x, 2 along y.
    ExpectVector(box->bounds.min, 0.0f, -1.0f, 1.0f);
    ExpectVector(box->bounds.max, 4.0f, 1.0f, 9.0f);
    ExpectVector(item.bounds.min, -0.5f, -1.0f, 1.0f);
    ExpectVector(item.bounds.max, 4.0f, 2.5f, 9.0f);
    // The world matrix of a shape maps its local axes; the inverse undoes it.
    const zVector local = zVector(1.0f, 0.0f, 0.0f).Transform(box->world).Transform(box->worldInverse);
    ExpectVector(local, 1.0f, 0.0f, 0.0f);
}

// The result should be turn times the shape's own Euler rotation. So the shape's orientation is
// applied in item space first, and the item rotation is applied after it.
TEST(GColItemTest, ShapeOrientationComesBeforeTheItemRotation)
{
    GColItem item;
    const zVector size(2.0f, 4.0f, 6.0f);
    const zVector angles(static_cast<float>(M_PI / 2), 0.0f, 0.0f);
    GColShape* box = item.AddCuboidShape(&size, nullptr, &angles);
    const zMatrix3 turn = zMatrix3::RotationZ(static_cast<float>(M_PI / 2));
    item.SetTransformation(zVector(0.0f, 0.0f, 0.0f), &turn, nullptr, true);
    const zMatrix3 expected = turn * zMatrix3::FromEuler(angles.x, 0.0f, 0.0f, RotationOrderYXZ);
    const zMatrix3 actual = zMatrix3::FromMatrix4(box->world);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-6f);
}

TEST(GColItemTest, MassSetupAndRemoval)
{
    GColItem item;
    EXPECT_EQ(item.GetMass(), 0.0f);
    const float masses[] = {1.0f, 2.0f, 0.5f};
    for (float mass : masses)
        item.AddSphereShape(1.0f)->Mass = mass;
    // The item mass is the sum of its shape masses, 1+2+0.5 = 3.5. An item with no shapes has mass
    // 0.
    EXPECT_FLOAT_EQ(item.GetMass(), 3.5f);

    GColShape* mesh = item.AddShape();
    mesh->type = GColShapeMesh;
    LogCapture capture;
    // Setup turns a mesh shape that has no mesh tree into GColShapeNone and logs the problem.
    item.Setup();
    EXPECT_EQ(mesh->type, GColShapeNone);
    EXPECT_TRUE(capture.Contains("[!] GColItem::Setup ("));
    EXPECT_TRUE(capture.Contains("Collision shape declared as mesh but has no mesh tree registered."));

    EXPECT_TRUE(item.RemoveShape(mesh));
    EXPECT_EQ(item.GetShapeCount(), 3);
    GColItem other;
    // RemoveShape refuses a shape owned by another item and changes neither item.
    EXPECT_FALSE(other.RemoveShape(item.GetFirstShape()));
    EXPECT_EQ(item.GetShapeCount(), 3);
}

TEST(GColItemTest, MeshShapeWithoutGeometryNeverCollides)
{
    GColItem item;
    LogCapture capture;
    // A shape is still returned, but with type None, so it takes part in no collision.
    GColShape* shape = item.AddMeshShape(nullptr);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->type, GColShapeNone);
    EXPECT_TRUE(capture.Contains("[!] GColShape::AsMesh ("));
    EXPECT_TRUE(capture.Contains("Cannot create mesh shape with no geometry."));
}

TEST(GColItemTest, InverseMatrixUndoesTheItemMatrix)
{
    GColItem item;
    const zMatrix3 turn = zMatrix3::FromEuler(0.3f, 1.1f, -0.4f, RotationOrderYXZ);
    item.SetTransformation(zVector(3.0f, -2.0f, 7.0f), &turn);
    const zVector p(0.5f, 1.5f, -2.5f);
    // Round trip through the item matrix and then its inverse gives the point back. The origin
    // maps to the position, so the translation sits in the matrix itself.
    ExpectVector(p.Transform(item.GetMatrix()).Transform(item.GetInverseMatrix()), p.x, p.y, p.z);
    ExpectVector(zVector(0.0f, 0.0f, 0.0f).Transform(item.GetMatrix()), 3.0f, -2.0f, 7.0f);
}


// The shape matrices are exactly the composed item and shape transforms and
// their affine inverse, bit for bit, and the previous ones follow one move behind.
TEST(GColItemTest, ShapeMatricesAreExactlyTheComposedTransforms)
{
    struct Case {
        zVector itemAngles;
        zVector position;
        zVector scale;
        zVector shapeAngles;
        zVector shapeOffset;
    };
    // The cases are: identity; rotation with translation; non-uniform scale with shape angles and
    // an offset; and a case with zero y scale, a -0.0 position and angles near quarter and half
    // turns.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.3f, 1.1f, -0.4f}, {3.0f, -2.0f, 7.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{-2.0f, 0.7f, 2.9f}, {-0.125f, 1e3f, -5e-4f}, {2.0f, 0.5f, 3.0f}, {0.2f, -1.3f, 0.6f}, {1.0f, -2.0f, 0.25f}},
        {{1.5707964f, 0.0f, 0.0f}, {0.0f, -0.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 3.1415927f, 0.0f}, {-3.0f, 0.0f, 4.0f}},
    };
    for (const Case& c : cases) {
        GColItem item;
        const zVector size(1.0f, 2.0f, 3.0f);
        GColShape* box = item.AddCuboidShape(&size, &c.shapeOffset, &c.shapeAngles);
        const zMatrix3 turn = zMatrix3::FromEuler(c.itemAngles.x, c.itemAngles.y, c.itemAngles.z, RotationOrderYXZ);
        // The first placement fills the matrices that become the previous ones after the next
        // call. They are captured here as before and beforeInverse.
        item.SetTransformation(zVector(0.5f, 0.5f, 0.5f), nullptr, nullptr, true);
        const zMatrix4 before = box->world;
        const zMatrix4 beforeInverse = box->worldInverse;
        item.SetTransformation(c.position, &turn, &c.scale, true);

        // The expected matrix is built by hand. The shape offset is scaled per axis, rotated by
        // the item turn and moved by the position into row 3, and the orientation is turn times
        // the shape orientation.
        const zVector scaled(box->position.x * c.scale.x, box->position.y * c.scale.y, box->position.z * c.scale.z);
        zMatrix4 world = zMatrix4::FromMatrix3(turn * box->orientation);
        world.SetRow(3, scaled.Rotate(turn) + zVector(c.position.x, c.position.y, c.position.z), true);
        const zMatrix4 inverse = world.InverseAffine();
        for (int i = 0; i < 16; ++i) {
            // memcmp demands bit equality, so the code must compose in exactly this order. Even
            // 0.0 against -0.0 would fail.
            EXPECT_EQ(std::memcmp(&box->world.m[i], &world.m[i], sizeof(float)), 0) << i;
            EXPECT_EQ(std::memcmp(&box->worldInverse.m[i], &inverse.m[i], sizeof(float)), 0) << i;
            EXPECT_EQ(std::memcmp(&box->previousWorld.m[i], &before.m[i], sizeof(float)), 0) << i;
            EXPECT_EQ(std::memcmp(&box->previousWorldInverse.m[i], &beforeInverse.m[i], sizeof(float)), 0) << i;
        }
    }
}

}
