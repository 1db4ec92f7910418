/*
 * Exercises the collision world's broad phase and its pair store: the sweep's sort on minimum x,
 * and the hashed pair table with lookup in either order, growth, clearing and its cap. It also
 * covers four-point contact manifolds, collision masks, pair readers and the limits of the
 * solver's contact buffers. Scene owns the items, links them into one GCollide and hands Detect
 * its node and point buffers; tests move items with SetTransformation, call Detect and read the
 * table and flags it leaves. Random scenes are checked against a brute-force pass over every pair,
 * and one scene is run at different heap addresses to show its events come out the same.
 */
#include "CollisionTestSupport.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

// Items owned by the test, linked into one world, with Tau-sized buffers.
struct Scene {
    // Holds raw pointers to the items, which are owned by items below.
    GCollide world;
    std::vector<std::unique_ptr<GColItem>> items;
    std::vector<TauContactNode> nodes = std::vector<TauContactNode>(2048);
    std::vector<TauContactPoint> points = std::vector<TauContactPoint>(4096);

    // Removes every item while it still exists. The destructor body runs before the members are
    // destroyed, and items, declared after world, is destroyed before it.
    ~Scene()
    {
        for (auto& item : items)
            world.RemoveItem(item.get());
    }
    GColItem* Sphere(float radius, const zVector& at)
    {
        items.push_back(std::make_unique<GColItem>());
        GColItem* item = items.back().get();
        item->AddSphereShape(radius);
        item->SetTransformation(at, nullptr, nullptr, true);
        world.AddItem(item);
        return item;
    }
    GColItem* Box(const zVector& size, const zVector& at)
    {
        items.push_back(std::make_unique<GColItem>());
        GColItem* item = items.back().get();
        item->AddCuboidShape(&size);
        item->SetTransformation(at, nullptr, nullptr, true);
        world.AddItem(item);
        return item;
    }
    // Offers the whole of both buffers and returns the count of nodes written.
    uint32_t Detect() { return world.Detect(nodes.data(), uint32_t(nodes.size()), points.data(), uint32_t(points.size())); }
    // Every item stays where it is: the rigid-body world's call after a step.
    void Settle()
    {
        // Passing the unchanged position is what lets the next Detect skip every pair, which the
        // hook test relies on.
        for (auto& item : items)
            item->SetTransformation(item->position);
    }
};

TEST(GColDetectTest, AnItemMeetsThePairTestsWhileItHasShapes)
{
    Scene s;
    s.Sphere(1.0f, {0, 0, 0});
    // An item with no shape, placed inside the sphere. It is linked into the world but takes no
    // part in the sweep, so nothing is found.
    s.items.push_back(std::make_unique<GColItem>());
    GColItem* bare = s.items.back().get();
    s.world.AddItem(bare);
    bare->SetTransformation(zVector(0.5f, 0, 0), nullptr, nullptr, true);
    EXPECT_EQ(s.Detect(), 0u);

    // It gains a shape: the sweep takes it.
    GColShape* shape = bare->AddSphereShape(1.0f);
    bare->SetTransformation(zVector(0.6f, 0, 0));
    // The shape gained puts it in the sweep beside the sphere, so one node is found and the sweep
    // holds two items.
    EXPECT_EQ(s.Detect(), 1u);
    EXPECT_EQ(s.world.GetSweptCount(), 2u);

    // It loses it: out again.
    EXPECT_TRUE(bare->RemoveShape(shape));
    EXPECT_EQ(s.world.GetSweptCount(), 1u);
    bare->SetTransformation(zVector(0.5f, 0, 0));
    EXPECT_EQ(s.Detect(), 0u);

    // A sweep already holding its size refuses a shape gained, with one line.
    ASSERT_TRUE(s.world.SAP_Allocate(1));
    LogCapture capture;
    bare->AddSphereShape(1.0f);
    bare->SetTransformation(zVector(0.6f, 0, 0));
    EXPECT_EQ(s.Detect(), 0u);
    EXPECT_EQ(capture.lines.size(), 1u);
    EXPECT_TRUE(capture.Contains("[!] GCollide::ShapesChanged ("));
    // The refused item stays active in the world but outside the sweep.
    EXPECT_TRUE(s.world.IsActive(bare));
    EXPECT_EQ(s.world.GetSweptCount(), 1u);
}

TEST(GColDetectTest, NothingMovedMeansNoNodesAndNoHook)
{
    // Static, because the hook takes a lambda without captures, and such a lambda can reach the
    // counts only as statics.
    static uint32_t hookCalls;
    static uint32_t hookNodes;
    hookCalls = 0;
    GlobalContactHook = [](uint32_t count, TauContactNode*, TauContactPoint*) {
        ++hookCalls;
        hookNodes = count;
    };
    Scene s;
    s.Sphere(1.0f, {0, 0, 0});
    GColItem* b = s.Sphere(1.0f, {3, 0, 0});
    // Moving b from 3 to 1.5 brings the two unit spheres into contact.
    b->SetTransformation(zVector(1.5f, 0, 0));
    EXPECT_EQ(s.Detect(), 1u);
    EXPECT_EQ(hookCalls, 1u);
    EXPECT_EQ(hookNodes, 1u);
    // The extra true argument still returns the node but does not call the hook again.
    EXPECT_EQ(s.world.Detect(s.nodes.data(), 2048, s.points.data(), 4096, true), 1u);
    EXPECT_EQ(hookCalls, 1u);

    // With nothing moved, no pair is tested: there is no node, and the hook is not called for the
    // empty result.
    s.Settle();
    EXPECT_EQ(s.Detect(), 0u);
    EXPECT_EQ(hookCalls, 1u);
    // Cleared so that later tests run without the hook.
    GlobalContactHook = nullptr;
}

TEST(GColDetectTest, BoxesThatOnlyTouchAreTested)
{
    Scene s;
    GColItem* a = s.Box({2, 2, 2}, {0, 0, 0});
    GColItem* b = s.Box({2, 2, 2}, {2, 0, 0});
    // Size 2 at x 0 and 2: a's maximum x equals b's minimum x, so the bounds only touch.
    ASSERT_EQ(a->bounds.max.x, b->bounds.min.x);
    // Touching counts as contact. The result is one node at depth zero and a stored pair found
    // with its items in either order. Both touching flags are also set.
    EXPECT_EQ(s.Detect(), 1u);
    EXPECT_EQ(s.nodes[0].depth, 0.0f);
    ASSERT_EQ(s.world.GetPairTable().GetCount(), 1u);
    EXPECT_NE(s.world.GetPairTable().Find(b, a), nullptr);
    EXPECT_EQ(a->touching, 1);
    EXPECT_EQ(b->touching, 1);
}

TEST(GColDetectTest, OneSidedMasksDependOnSweepOrder)
{
    // a's SelfMask misses b's Mask, b's SelfMask meets a's Mask.
    for (bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst);
        Scene s;
        // aFirst puts a at the lower x, so a comes first in the sweep.
        GColItem* a = s.Sphere(1.0f, {aFirst ? 0.0f : 1.0f, 0, 0});
        GColItem* b = s.Sphere(1.0f, {aFirst ? 1.0f : 0.0f, 0, 0});
        a->SelfMask = 1;
        a->Mask = 2;
        b->SelfMask = 2;
        b->Mask = 4;
        a->SetTransformation(a->position + zVector(0, 0.1f, 0));
        // Only the item earlier in the sweep is tested. With a first, a's SelfMask 1 against b's
        // Mask 4 gives zero and no pair. With b first, b's SelfMask 2 against a's Mask 2 passes.
        EXPECT_EQ(s.Detect(), aFirst ? 0u : 1u);
        EXPECT_EQ(s.world.GetPairTable().GetCount(), aFirst ? 0u : 1u);
    }
}

TEST(GColDetectTest, PairNormalsAreOrientedForTheLowerIdItem)
{
    Scene s;
    // Added first, so the lower id, but second in the sweep.
    GColItem* right = s.Sphere(1.0f, {1.5f, 0, 0});
    GColItem* left = s.Sphere(1.0f, {0, 0, 0});
    right->SetTransformation(zVector(1.5f, 0.1f, 0));
    ASSERT_EQ(s.Detect(), 1u);
    // The node runs from the first item of the sweep (left) to right.
    EXPECT_EQ(s.nodes[0].shapeA->owner, left);
    // The node's normal points along +x, from left towards right.
    EXPECT_GT(s.nodes[0].normal.x, 0.9f);
    const GColPair* pair = s.world.GetPairTable().Find(left, right);
    ASSERT_NE(pair, nullptr);
    // The pair stores the lower id, right, as itemA. Its normal therefore points along -x, and its
    // depth is the node's depth negated.
    EXPECT_EQ(pair->itemA, right);
    EXPECT_EQ(pair->itemB, left);
    ASSERT_EQ(pair->pointCount, 1u);
    EXPECT_LT(pair->normals[0].x, -0.9f);
    EXPECT_EQ(pair->depths[0], -s.nodes[0].depth);
}

TEST(GColDetectTest, PointsOfOnePairAccumulateOverTheStepsOfAFrame)
{
    Scene s;
    s.Box({10, 2, 10}, {0, 0, 0});
    GColItem* ball = s.Sphere(0.5f, {-3, 2, -3});
    const zVector path[] = {{-3, 1.4f, -3}, {-3, 1.4f, -3.02f}, {3, 1.45f, -3}, {3, 1.45f, 3}, {-3, 1.45f, 3}, {0, 1.45f, 0}};
    for (const zVector& at : path) {
        // Each step sets the ball twice: first 0.5 above the point, then at it. The table is not
        // cleared between steps, so the one pair gathers the points of all six.
        ball->SetTransformation(zVector(at.x, at.y + 0.5f, at.z));
        ball->SetTransformation(at);
        s.Detect();
    }
    ASSERT_EQ(s.world.GetPairTable().GetCount(), 1u);
    const GColPair* pair = nullptr;
    // The box is not kept, so the one pair is found by scanning the buckets.
    for (uint32_t b = 0; b < GColPairTable::BucketCount && pair == nullptr; ++b) {
        if (s.world.GetPairTable().GetBucket(b).GetCount() > 0)
            pair = s.world.GetPairTable().GetPair(b, 0);
    }
    ASSERT_NE(pair, nullptr);
    // The second step's point lies within sqrt(0.005) of the first.
    EXPECT_EQ(pair->pointCount, 4u);

    s.world.GetPairTable().Clear();
    EXPECT_EQ(s.world.GetPairTable().GetCount(), 0u);
}

TEST(GColSortTest, SortsOnMinimumXKeepingEqualKeysInOrder)
{
    const float keys[] = {3, 1, 2, 1, 0, 5, 4, 1};
    GCollide world;
    GColItem items[8];
    for (int i = 0; i < 8; ++i) {
        world.AddItem(&items[i]);
        // The key is written straight into the bounds, with no shape or transformation set.
        items[i].bounds.min.x = keys[i];
    }
    world.SAP_Sort();
    // The sort is stable on min x: the keys of 1 at items 1, 3 and 7 keep that order. This gives 4
    // (key 0), then 1, 3, 7 (key 1), then 2, 0, 6, 5 for keys 2 to 5.
    const int expected[] = {4, 1, 3, 7, 2, 0, 6, 5};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(world.GetSAPEntry(i), &items[expected[i]]) << i;
    // Sorted input stays as it is.
    world.SAP_Sort();
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(world.GetSAPEntry(i), &items[expected[i]]) << i;
    // Removed before the array is destroyed, since it is declared after world.
    for (GColItem& item : items)
        world.RemoveItem(&item);
}

TEST(GColPairTest, AddPointKeepsFourDistinctPoints)
{
    GColItem a;
    GColItem b;
    // Ids set by hand, since these items are never added to a world.
    a.collisionId = 1;
    b.collisionId = 2;
    struct Add {
        zVector position;
        zVector normal;
        bool kept;
    };
    const Add adds[] = {
        {{0, 0, 0}, {0, 1, 0}, true},
        {{0.05f, 0, 0}, {0, 1, 0}, false},                    // close, same normal
        {{0.05f, 0, 0}, zVector(0.2f, 1, 0).Normalized(), true}, // close, normal turned past the limit
        {{0.08f, 0, 0}, {0, 1, 0}, true},                     // 0.0064 away squared
        {{1, 0, 0}, {0, 1, 0}, true},
        {{2, 0, 0}, {0, 1, 0}, false},                        // full
    };
    GColPair pair(&a, &b);
    for (const Add& add : adds) {
        const uint32_t before = pair.pointCount;
        pair.AddPoint(add.position, add.normal, -0.25f);
        // A point is dropped only when it lies close to a kept point with a like normal. The 0.08
        // point is 0.0064 squared from the first, and only 0.03 from the turned one, whose normal
        // differs. Once four points are kept, the rest are refused.
        EXPECT_EQ(pair.pointCount, before + (add.kept ? 1u : 0u));
    }
    // The fourth kept point carries the depth given, and its normal has w set to 1.
    EXPECT_EQ(pair.depths[3], -0.25f);
    EXPECT_EQ(pair.normals[3].w, 1.0f);
}

TEST(GColPairTest, TableFindsPairsInEitherOrder)
{
    GCollide world;
    std::vector<std::unique_ptr<GColItem>> items;
    // Items are added in index order, so their ids rise with the index.
    for (int i = 0; i < 200; ++i) {
        items.push_back(std::make_unique<GColItem>());
        world.AddItem(items.back().get());
    }
    // Each pair is made with its higher item first, and the table reorders it.
    for (int i = 0; i + 1 < 200; i += 2)
        ASSERT_NE(world.CreatePair(items[i + 1].get(), items[i].get()), nullptr);
    EXPECT_EQ(world.GetPairTable().GetCount(), 100u);
    for (int i = 0; i + 1 < 200; i += 2) {
        const GColPair* pair = world.GetPairTable().Find(items[i].get(), items[i + 1].get());
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->itemA, items[i].get());
        EXPECT_EQ(world.GetPairTable().Find(items[i + 1].get(), items[i].get()), pair);
        // The low six bits of the hash pick the bucket the pair must be counted in.
        const uint32_t bucket = uint32_t(pair->hash) & 63u;
        EXPECT_EQ(pair->hash, GColPairHash(items[i]->collisionId, items[i + 1]->collisionId));
        EXPECT_GT(world.GetPairTable().GetBucket(bucket).GetCount(), 0u);
    }
    // Items 0 and 2 were never paired.
    EXPECT_EQ(world.GetPairTable().Find(items[0].get(), items[2].get()), nullptr);
    for (auto& item : items)
        world.RemoveItem(item.get());
}

TEST(GColPairTest, ThousandsOfPairsStayFoundThroughGrowthAndClearing)
{
    GCollide world;
    std::vector<std::unique_ptr<GColItem>> items;
    for (int i = 0; i < 120; ++i) {
        items.push_back(std::make_unique<GColItem>());
        world.AddItem(items.back().get());
    }
    // Each item with its next 25: 2,675 pairs, several times what a table of
    // a few hundred holds before it grows.
    const auto paired = [](int i, int j) { return j > i && j - i <= 25; };
    GColPairTable& table = world.GetPairTable();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first fill" : "after clearing");
        for (int i = 0; i < 120; ++i) {
            for (int j = i + 1; j < 120; ++j) {
                if (paired(i, j)) {
                    ASSERT_NE(world.CreatePair(items[j].get(), items[i].get()), nullptr);
                }
            }
        }
        EXPECT_EQ(table.GetCount(), 2675u);
        // Every ordered combination is looked up, which checks both orders of each pair and every
        // unpaired combination. itemA must always be the lower index.
        for (int i = 0; i < 120; ++i) {
            for (int j = 0; j < 120; ++j) {
                const GColPair* pair = table.Find(items[i].get(), items[j].get());
                if (paired(i, j) || paired(j, i)) {
                    ASSERT_NE(pair, nullptr) << i << " " << j;
                    EXPECT_EQ(pair->itemA, items[std::min(i, j)].get());
                    EXPECT_EQ(pair->itemB, items[std::max(i, j)].get());
                } else {
                    EXPECT_EQ(pair, nullptr) << i << " " << j;
                }
            }
        }
        // The second round refills the cleared table, so clearing must leave it fit for the same
        // load.
        table.Clear();
        EXPECT_EQ(table.GetCount(), 0u);
        EXPECT_EQ(table.Find(items[0].get(), items[1].get()), nullptr);
    }
    for (auto& item : items)
        world.RemoveItem(item.get());
}

TEST(GColPairTest, APairMadeAfterAClearKnowsOnlyItsNewItems)
{
    // The table keeps the pairs a clear empties for the pairs made after it:
    // nothing of their last frame may show through.
    GCollide world;
    std::vector<std::unique_ptr<GColItem>> items;
    for (int i = 0; i < 6; ++i) {
        items.push_back(std::make_unique<GColItem>());
        world.AddItem(items.back().get());
    }
    GColPairTable& table = world.GetPairTable();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each round pairs other items, given in the higher id's order.
        const int first = round;
        const int second = round + 3;
        // The pair is made from the higher index first, yet itemA must still come out as the lower
        // one.
        GColPair* pair = world.CreatePair(items[second].get(), items[first].get());
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(table.GetCount(), 1u);
        EXPECT_EQ(pair->itemA, items[first].get());
        EXPECT_EQ(pair->itemB, items[second].get());
        EXPECT_EQ(pair->hash, GColPairHash(items[first]->collisionId, items[second]->collisionId));
        // A pair reused after a clear starts with no points and with a hash from its new items.
        EXPECT_EQ(pair->pointCount, 0u);
        EXPECT_EQ(table.Find(items[first].get(), items[second].get()), pair);
        pair->AddPoint({1, 2, 3}, {0, 1, 0}, -0.5f);
        pair->AddPoint({4, 2, 3}, {0, 1, 0}, -0.5f);
        EXPECT_EQ(pair->pointCount, 2u);
        table.Clear();
        EXPECT_EQ(table.GetCount(), 0u);
        EXPECT_EQ(table.Find(items[first].get(), items[second].get()), nullptr);
        // Clearing empties every bucket, not just the count.
        for (uint32_t b = 0; b < GColPairTable::BucketCount; ++b)
            EXPECT_EQ(table.GetBucket(b).GetCount(), 0u) << b;
    }
    for (auto& item : items)
        world.RemoveItem(item.get());
}

TEST(GColPairTest, HashMatchesTheMixingSteps)
{
    // The seven steps done on signed values through 64-bit arithmetic,
    // wrapped to 32 bits after each, with sign-propagating shifts.
    const auto reference = [](uint32_t p, uint32_t q) {
        // Signed overflow is undefined, so each product and sum is done in 64 bits and wrapped
        // through unsigned casts.
        const auto wrap = [](int64_t v) { return int32_t(uint32_t(uint64_t(v))); };
        // Takes from q the bits the mask selects and from p the rest.
        int32_t k = int32_t(p ^ ((p ^ q) & 0x0F0F0F0Fu));
        int32_t h = wrap(int64_t(k) * 0x1001 + 0x7ED55D16);
        h = h ^ (h >> 19) ^ int32_t(0xC761C23Cu);
        h = wrap(int64_t(h) * 33 + 0x165667B1);
        // The left shift is made on the unsigned value, so a negative h shifts without undefined
        // behaviour.
        h = wrap(int64_t(h) + int64_t(int32_t(0xD3A2646Cu))) ^ int32_t(uint32_t(h) << 9);
        h = wrap(int64_t(h) * 9 + int64_t(int32_t(0xFD7046C5u)));
        h = h ^ (h >> 16) ^ int32_t(0xB55A4F09u);
        return h;
    };
    // 0x7FFFFFFF and 0xFFFFFFF0 reach the sign bit and force wrapping.
    for (uint32_t p : {1u, 2u, 77u, 4096u, 0x7FFFFFFFu}) {
        for (uint32_t q : {3u, 1000u, 0xFFFFFFF0u})
            EXPECT_EQ(GColPairHash(p, q), reference(p, q)) << p << " " << q;
    }
}

TEST(GColDetectTest, AllPairsModeWritesNodesButNoPairs)
{
    Scene s;
    // With UseSAP zero, Detect still writes the node, but no pair is stored and neither the
    // touching nor the visited flags are set.
    s.world.UseSAP = 0;
    GColItem* a = s.Sphere(1.0f, {0, 0, 0});
    GColItem* b = s.Sphere(1.0f, {3, 0, 0});
    b->SetTransformation(zVector(1.5f, 0, 0));
    EXPECT_EQ(s.Detect(), 1u);
    EXPECT_EQ(s.world.GetPairTable().GetCount(), 0u);
    EXPECT_EQ(a->touching, 0);
    EXPECT_EQ(a->visited, 0);
    EXPECT_EQ(b->visited, 0);
}

TEST(GColDetectTest, FullContactBuffersStopTheWritesAndWarnOnce)
{
    Scene s;
    // Size 2 boxes placed 1.9 apart overlap only their neighbours, giving five touching pairs.
    for (int i = 0; i < 6; ++i)
        s.Box({2, 2, 2}, {float(i) * 1.9f, 0, 0});
    LogCapture capture;
    std::vector<TauContactNode> nodes(3);
    std::vector<TauContactPoint> points(5);
    // There are three node slots and five point slots. Detect stops at three nodes, stays within
    // the points and warns once, yet still stores all five pairs.
    EXPECT_EQ(s.world.Detect(nodes.data(), 3, points.data(), 5), 3u);
    uint32_t total = 0;
    for (const TauContactNode& node : nodes)
        total += node.pointCount;
    EXPECT_LE(total, 5u);
    int warnings = 0;
    for (const std::string& line : capture.lines)
        warnings += line.find("Contact buffer full") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    // Every touching pair still has its manifold.
    EXPECT_EQ(s.world.GetPairTable().GetCount(), 5u);
}

// Counts the captured lines that contain text anywhere.
int CountLines(const LogCapture& capture, const std::string& text)
{
    int count = 0;
    for (const std::string& line : capture.lines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Boxes spawned at one point: every pair overlaps, far more pairs than the
// table takes and more contacts than Tau's buffers hold.
class OverTheCaps : public ::testing::Test {
protected:
    static constexpr int Boxes = 140;
    // 140 boxes give 140 * 139 / 2 = 9,730 pairs.
    static_assert(Boxes * (Boxes - 1) / 2 > int(GCollide::MaxPairs), "more pairs than the table takes");

    void SetUp() override
    {
        for (int i = 0; i < Boxes; ++i)
            s.Box({1, 1, 1}, Spawn(i));
    }
    // Not quite one point: boxes that coincide exactly give no contact.
    static zVector Spawn(int i) { return {0.003f * float(i), 0.002f * float(i % 7), 0.001f * float(i % 5)}; }
    // Every box moves a little, as the bodies of a step do.
    void Nudge()
    {
        // Every box moves 0.01 up, so every pair has a moved item.
        for (auto& item : s.items)
            item->SetTransformation(item->position + zVector(0, 0.01f, 0), nullptr, nullptr, true);
    }
    // A frame as the scene runs it: the table cleared, then two passes (a
    // step and the detection-only pass), each after the boxes moved.
    void Frame()
    {
        // Cleared first, so each frame begins with an empty table that fills to its cap again.
        s.world.GetPairTable().Clear();
        for (int pass = 0; pass < 2; ++pass) {
            Nudge();
            // Each pass fills the Scene's 2048 node slots and stops the table at MaxPairs.
            EXPECT_EQ(s.Detect(), 2048u);
            EXPECT_EQ(s.world.GetPairTable().GetCount(), GCollide::MaxPairs);
        }
    }

    Scene s;
};

TEST_F(OverTheCaps, PairsPastTheCapAreDroppedUntilTheTableIsCleared)
{
    LogCapture capture;
    // The first pass fills every node slot and fills the table to its cap. It sets full and warns
    // once for each limit, and every box still counts as touching.
    EXPECT_EQ(s.Detect(), 2048u);
    GColPairTable& table = s.world.GetPairTable();
    EXPECT_EQ(table.GetCount(), GCollide::MaxPairs);
    EXPECT_TRUE(table.full);
    EXPECT_EQ(CountLines(capture, "Collision pair table full (8192 pairs)"), 1);
    EXPECT_EQ(CountLines(capture, "Contact buffer full"), 1);
    for (auto& item : s.items)
        EXPECT_EQ(item->touching, 1);

    // Another step of the same frame adds no pair.
    Nudge();
    // While full stays set, no further pair is added.
    EXPECT_EQ(s.Detect(), 2048u);
    EXPECT_EQ(table.GetCount(), GCollide::MaxPairs);

    // The next frame fills it again.
    table.Clear();
    // Clear also resets full, so the next pass fills the table again.
    EXPECT_FALSE(table.full);
    Nudge();
    s.Detect();
    EXPECT_EQ(table.GetCount(), GCollide::MaxPairs);
    EXPECT_TRUE(table.full);
}

// A scene that stays over both limits frame after frame is told once, and
// again only after its items were reset or cleared.
TEST_F(OverTheCaps, EachLimitIsWarnedOnceForManyFrames)
{
    LogCapture capture;
    // Twelve frames of two passes each, with the table cleared every frame, still give only one
    // warning per limit.
    for (int frame = 0; frame < 12; ++frame)
        Frame();
    EXPECT_EQ(CountLines(capture, "Collision pair table full (8192 pairs)"), 1);
    EXPECT_EQ(CountLines(capture, "Contact buffer full"), 1);

    // A reset puts every item at the origin: spawned again.
    s.world.ResetItems();
    for (int i = 0; i < Boxes; ++i)
        s.items[size_t(i)]->SetTransformation(Spawn(i), nullptr, nullptr, true);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    // The shorter text also matches the first warning, so a count of two means exactly one more.
    EXPECT_EQ(CountLines(capture, "Collision pair table full"), 2) << "again after a reset";
    EXPECT_EQ(CountLines(capture, "Contact buffer full"), 2);
}

// Which item's pairs the reader says are read.
struct Readers {
    const GColItem* listener = nullptr;
    int asked = 0;
    // Counts every call, and reads only the listener's pairs.
    static bool Read(void* context, const GColItem* item)
    {
        Readers& readers = *static_cast<Readers*>(context);
        ++readers.asked;
        return item == readers.listener;
    }
};

struct ReaderCase {
    const char* name;
    uint32_t nodeCapacity;
};

// Gives the parameter's name in gtest messages.
void PrintTo(const ReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class GColPairReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// Three boxes in a row, each overlapping the next, and one more over all:
// only the pairs of the item whose pairs are read are stored, with room
// for the solver's contacts or without.
TEST_P(GColPairReaderTest, OnlyPairsSomethingReadsAreStored)
{
    Scene s;
    GColItem* a = s.Box({2, 2, 2}, {0, 0, 0});
    GColItem* b = s.Box({2, 2, 2}, {1.5f, 0, 0});
    GColItem* c = s.Box({2, 2, 2}, {3, 0, 0});
    // Boxes a, b and c span x -1 to 1, 0.5 to 2.5 and 2 to 4. d spans -0.5 to 3.5 and overlaps all
    // three, so five pairs touch, while a and c do not.
    GColItem* d = s.Box({4, 1, 1}, {1.5f, 0.5f, 0});
    Readers readers;
    readers.listener = b;
    s.world.pairReader = &Readers::Read;
    s.world.pairReaderContext = &readers;
    // One spare node, so data() points at storage even when the capacity passed is zero.
    std::vector<TauContactNode> nodes(GetParam().nodeCapacity + 1);
    LogCapture capture;
    const uint32_t written = s.world.Detect(nodes.data(), GetParam().nodeCapacity, s.points.data(), 4096);
    // Nodes are written up to the capacity, five at most. The table keeps only b's three pairs,
    // whatever the capacity.
    EXPECT_EQ(written, std::min(GetParam().nodeCapacity, 5u));
    EXPECT_EQ(readers.asked, 4) << "once an item a pass";
    const GColPairTable& table = s.world.GetPairTable();
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_NE(table.Find(a, b), nullptr);
    EXPECT_NE(table.Find(b, c), nullptr);
    EXPECT_NE(table.Find(b, d), nullptr);
    EXPECT_EQ(table.Find(a, c), nullptr) << "apart";
    EXPECT_EQ(table.Find(a, d), nullptr) << "nobody reads it";
    EXPECT_EQ(table.Find(c, d), nullptr) << "nobody reads it";
    for (const GColItem* item : {a, b, c, d})
        EXPECT_EQ(item->touching, 1);
    EXPECT_EQ(s.world.GetPairTable().full, false);
    s.world.pairReader = nullptr;
}

// Room for all five nodes, for two and for none; the stored pairs must be the same in each case.
const ReaderCase readerCases[] = {
    {"RoomForEveryContact", 2048},
    {"RoomForTwoContacts", 2},
    {"NoRoom", 0},
};

INSTANTIATE_TEST_SUITE_P(Buffers, GColPairReaderTest, ::testing::ValuesIn(readerCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// A small generator of its own, so that the scenes are the same everywhere.
struct SceneRandom {
    uint32_t state;
    explicit SceneRandom(uint32_t seed) : state(seed) {}
    float Next(float lo, float hi)
    {
        // A linear congruential step that wraps in 32 bits. The top 24 bits give a fraction in [0,
        // 1) that a float holds exactly.
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
    }
};

// Random spheres, boxes and two-shape items in a cube of side extent.
void FillRandomScene(Scene& s, SceneRandom& random, int count, float extent, bool reverseAllocation)
{
    std::vector<std::unique_ptr<GColItem>> made(count);
    for (int i = 0; i < count; ++i) {
        // reverseAllocation creates the items in reverse index order, so their heap order flips.
        // The random draws and the order in which items are added stay the same.
        const int index = reverseAllocation ? count - 1 - i : i;
        made[index] = std::make_unique<GColItem>();
    }
    for (int i = 0; i < count; ++i) {
        GColItem* item = made[i].get();
        // kind below 1 gives a sphere, and from 1 to 2 an unturned box. From 2 it gives a box
        // turned by random angles, and above 2.6 that box with an offset sphere as well.
        const float kind = random.Next(0, 3);
        if (kind < 1) {
            item->AddSphereShape(random.Next(0.3f, 1.5f));
        } else {
            const zVector size(random.Next(0.5f, 3), random.Next(0.5f, 3), random.Next(0.5f, 3));
            const zVector angles(random.Next(0, 3), random.Next(0, 3), random.Next(0, 3));
            item->AddCuboidShape(&size, nullptr, kind < 2 ? nullptr : &angles);
            if (kind > 2.6f) {
                const zVector offset(random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1));
                item->AddSphereShape(random.Next(0.3f, 1.0f), &offset);
            }
        }
        const zVector at(random.Next(0, extent), random.Next(0, extent), random.Next(0, extent));
        item->SetTransformation(at, nullptr, nullptr, true);
        s.world.AddItem(item);
        s.items.push_back(std::move(made[i]));
    }
}

void MoveSome(Scene& s, SceneRandom& random)
{
    for (auto& item : s.items) {
        // About 60 in 100 items take a step of up to 0.4 per axis, with a small turn on top of
        // their rotation. The rest are set in place and stay unmoved.
        if (random.Next(0, 1) < 0.6f) {
            const zVector step(random.Next(-0.4f, 0.4f), random.Next(-0.4f, 0.4f), random.Next(-0.4f, 0.4f));
            const zMatrix3 turn = zMatrix3::FromEuler(random.Next(-0.1f, 0.1f), random.Next(-0.1f, 0.1f), 0.0f, RotationOrderYXZ);
            const zMatrix3 rotation = turn * item->rotation;
            item->SetTransformation(item->position + step, &rotation);
        } else {
            item->SetTransformation(item->position);
        }
    }
}

bool Overlap(const zMinMax& a, const zMinMax& b)
{
    // Bounds that only touch count as overlapping.
    return !(a.min.x > b.max.x || b.min.x > a.max.x || a.min.y > b.max.y || b.min.y > a.max.y || a.min.z > b.max.z ||
             b.min.z > a.max.z);
}

TEST(GColDetectTest, SweepAndPruneFindsTheBruteForcePairsInRandomScenes)
{
    for (uint32_t seed : {7u, 1234u, 99991u}) {
        SCOPED_TRACE(seed);
        Scene s;
        // Buffers large enough that no limit is reached, so the node count can be compared with
        // the brute-force count.
        s.nodes.resize(100000);
        s.points.resize(200000);
        SceneRandom random(seed);
        FillRandomScene(s, random, 300, 28.0f, false);
        std::vector<TauContactNode> bruteNodes(100000);
        // With points, as the pass asks for them.
        std::vector<TauContactPoint> brutePoints(200000);
        for (int frame = 0; frame < 40; ++frame) {
            MoveSome(s, random);
            // Cleared every frame, so the table holds only this frame's pairs.
            s.world.GetPairTable().Clear();
            const uint32_t nodes = s.Detect();

            std::set<std::pair<uint32_t, uint32_t>> expected;
            GColContactBuffer brute;
            brute.nodes = bruteNodes.data();
            brute.nodeCapacity = uint32_t(bruteNodes.size());
            brute.points = brutePoints.data();
            brute.pointCapacity = uint32_t(brutePoints.size());
            for (size_t i = 0; i < s.items.size(); ++i) {
                GColItem* a = s.items[i].get();
                for (size_t k = i + 1; k < s.items.size(); ++k) {
                    GColItem* b = s.items[k].get();
                    // Mirrors what Detect tests: only pairs where at least one item moved and
                    // whose bounds overlap.
                    if (!(a->moved == 1 || b->moved == 1) || !Overlap(a->bounds, b->bounds))
                        continue;
                    // Writes its contacts into brute's own buffers.
                    const bool touching = s.world.CollideItems(a, b, brute);
                    // Without meshes the decision alone agrees with the full test.
                    EXPECT_EQ(s.world.ItemsOverlap(b, a), touching);
                    if (touching)
                        expected.insert({std::min(a->collisionId, b->collisionId), std::max(a->collisionId, b->collisionId)});
                }
            }
            std::set<std::pair<uint32_t, uint32_t>> found;
            const GColPairTable& table = s.world.GetPairTable();
            for (uint32_t bucket = 0; bucket < GColPairTable::BucketCount; ++bucket) {
                for (uint32_t i = 0; i < table.GetBucket(bucket).GetCount(); ++i) {
                    const GColPair* pair = table.GetPair(bucket, i);
                    EXPECT_LT(pair->itemA->collisionId, pair->itemB->collisionId);
                    found.insert({pair->itemA->collisionId, pair->itemB->collisionId});
                }
            }
            for (const auto& e : expected) {
                // For a missing pair, prints the size and world matrix of each item's first shape
                // to help trace it.
                if (!found.count(e)) {
                    ADD_FAILURE() << "missing " << e.first << "," << e.second << " frame " << frame;
                    for (auto& it : s.items) {
                        if (it->collisionId != e.first && it->collisionId != e.second) continue;
                        const GColShape* sh = it->GetFirstShape();
                        std::string t = "BOX size " + std::to_string(sh->GetScaledSize().x) + "," + std::to_string(sh->GetScaledSize().y) + "," + std::to_string(sh->GetScaledSize().z) + " m";
                        char buf[64];
                        for (int q = 0; q < 16; ++q) { snprintf(buf, sizeof buf, " %.9g", sh->world.m[q]); t += buf; }
                        ADD_FAILURE() << t;
                    }
                }
            }
            for (const auto& e : found) {
                if (!expected.count(e))
                    ADD_FAILURE() << "extra " << e.first << "," << e.second << " frame " << frame;
            }
            ASSERT_TRUE(found == expected);
            EXPECT_EQ(table.GetCount(), uint32_t(found.size()));
            EXPECT_EQ(nodes, brute.nodeCount);
            // After each frame, the sweep must still be sorted on min x.
            for (uint32_t i = 1; i < s.world.GetSAPCount(); ++i)
                EXPECT_LE(s.world.GetSAPEntry(i - 1)->bounds.min.x, s.world.GetSAPEntry(i)->bounds.min.x);
        }
        // The scenes must have produced pairs, or the comparison proves nothing.
        EXPECT_GT(s.world.GetPairTable().GetCount(), 0u);
    }
}

// Once the solver's buffer is full the pass still finds every touching pair
// for the table and the touching flags, testing a pair only while that can
// tell something new.
TEST(GColDetectTest, FullContactBuffersStillFindEveryTouchingPairInRandomScenes)
{
    for (uint32_t seed : {11u, 2024u}) {
        SCOPED_TRACE(seed);
        Scene s;
        SceneRandom random(seed);
        FillRandomScene(s, random, 200, 14.0f, false);
        // Eight node slots, far fewer than the contacts these denser scenes give.
        std::vector<TauContactNode> nodes(8);
        for (int frame = 0; frame < 20; ++frame) {
            MoveSome(s, random);
            s.world.GetPairTable().Clear();
            EXPECT_EQ(s.world.Detect(nodes.data(), 8, s.points.data(), 4096), 8u);

            std::set<std::pair<uint32_t, uint32_t>> expected;
            std::set<const GColItem*> touched;
            for (size_t i = 0; i < s.items.size(); ++i) {
                GColItem* a = s.items[i].get();
                for (size_t k = i + 1; k < s.items.size(); ++k) {
                    GColItem* b = s.items[k].get();
                    // Expected pairs come from the overlap decision alone, with no contact asked
                    // for.
                    if (!(a->moved == 1 || b->moved == 1) || !Overlap(a->bounds, b->bounds) || !s.world.ItemsOverlap(a, b))
                        continue;
                    expected.insert({std::min(a->collisionId, b->collisionId), std::max(a->collisionId, b->collisionId)});
                    touched.insert(a);
                    touched.insert(b);
                }
            }
            std::set<std::pair<uint32_t, uint32_t>> found;
            const GColPairTable& table = s.world.GetPairTable();
            for (uint32_t bucket = 0; bucket < GColPairTable::BucketCount; ++bucket) {
                for (uint32_t i = 0; i < table.GetBucket(bucket).GetCount(); ++i) {
                    const GColPair* pair = table.GetPair(bucket, i);
                    found.insert({pair->itemA->collisionId, pair->itemB->collisionId});
                }
            }
            ASSERT_EQ(found, expected) << "frame " << frame;
            for (auto& item : s.items) {
                // touching is compared only for moved items.
                if (item->moved == 1) {
                    EXPECT_EQ(item->touching != 0, touched.count(item.get()) != 0) << "frame " << frame;
                }
            }
        }
    }
}

// What the scene reads after a frame: bucket by bucket, pair by pair.
std::vector<float> ReadEvents(const Scene& s)
{
    std::vector<float> events;
    // The const_cast reaches GetPairTable through the const scene.
    const GColPairTable& table = const_cast<Scene&>(s).world.GetPairTable();
    for (uint32_t bucket = 0; bucket < GColPairTable::BucketCount; ++bucket) {
        for (uint32_t i = 0; i < table.GetBucket(bucket).GetCount(); ++i) {
            const GColPair* pair = table.GetPair(bucket, i);
            events.push_back(float(pair->itemA->collisionId));
            events.push_back(float(pair->itemB->collisionId));
            // Each point adds position, normal and depth, seven floats after the two ids.
            for (uint32_t p = 0; p < pair->pointCount; ++p) {
                events.insert(events.end(), {pair->positions[p].x, pair->positions[p].y, pair->positions[p].z, pair->normals[p].x,
                                             pair->normals[p].y, pair->normals[p].z, pair->depths[p]});
            }
        }
    }
    return events;
}

TEST(GColDetectTest, TheSameSceneGivesTheSameEventsWhereverItsItemsLive)
{
    std::vector<std::vector<float>> runs[2];
    for (int run = 0; run < 2; ++run) {
        // Some allocations in between so that the heap addresses differ.
        std::vector<std::unique_ptr<char[]>> padding;
        // No padding in the first run, and 37 blocks of growing size in the second.
        for (int i = 0; i < run * 37; ++i)
            padding.push_back(std::make_unique<char[]>(size_t(64 + i)));
        Scene s;
        SceneRandom random(4242);
        // Both runs use the same seed, and the second also creates its items in reverse.
        FillRandomScene(s, random, 150, 16.0f, run == 1);
        for (int frame = 0; frame < 15; ++frame) {
            s.world.GetPairTable().Clear();
            // Two moves and passes per frame after one clear, as in a scene's frame.
            for (int step = 0; step < 2; ++step) {
                MoveSome(s, random);
                s.Detect();
            }
            runs[run].push_back(ReadEvents(s));
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    size_t total = 0;
    for (size_t frame = 0; frame < runs[0].size(); ++frame) {
        // Events must match frame by frame, in the same bucket and pair order, though the
        // addresses differ.
        EXPECT_EQ(runs[0][frame], runs[1][frame]) << "frame " << frame;
        total += runs[0][frame].size();
    }
    // Guards against comparing only empty frames.
    EXPECT_GT(total, 0u);
}

}
