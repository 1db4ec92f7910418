// World passes: an item's world matrix computed inside a pass is the one the
// plain walk up its chain gives, bit for bit, whatever happens to the items
// between the computations; and a chain computed item by item costs about one
// computation per item instead of the whole chain above each.

#include "core/item/zItem.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Counts the computations of its own world matrix, the ones a child's
// computation asks for included.
class CountingItem : public zItem {
public:
    CountingItem() : zItem(nullptr) {}
    void UpdateWorldMatrix() override
    {
        ++computations;
        zItem::UpdateWorldMatrix();
    }
    static inline uint64_t computations = 0;
};

struct ChainCase {
    const char* name;
    // Items computed leaf first (else root first), and each item moved just
    // before its own computation.
    bool leafFirst;
    bool moved;
};

void PrintTo(const ChainCase& c, std::ostream* out)
{
    *out << c.name;
}

class ItemWorldPassChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ItemWorldPassChain, EachItemOfAChainIsComputedAboutOnce)
{
    constexpr int Count = 300;
    const ChainCase& c = GetParam();
    std::vector<std::unique_ptr<CountingItem>> chain;
    for (int i = 0; i < Count; ++i) {
        chain.push_back(std::make_unique<CountingItem>());
        chain.back()->position = zVector(1.0f, 0.0f, 0.0f);
        chain.back()->rotation = zVector(0.0f, 0.01f, 0.0f);
        if (i > 0)
            chain.back()->SetLink(chain[size_t(i) - 1].get());
    }
    for (int frame = 0; frame < 3; ++frame) {
        CountingItem::computations = 0;
        zItem::WorldPass pass;
        for (int k = 0; k < Count; ++k) {
            zItem& item = *chain[size_t(c.leafFirst ? Count - 1 - k : k)];
            if (c.moved)
                item.position.y += 0.5f;
            item.UpdateWorldMatrix();
        }
        // Every item at its own turn, and the chain above the first one once.
        EXPECT_LE(CountingItem::computations, uint64_t(2 * Count)) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, ItemWorldPassChain,
                         ::testing::Values(ChainCase{"RootFirst", false, false}, ChainCase{"LeafFirst", true, false},
                                           ChainCase{"RootFirstMoved", false, true},
                                           ChainCase{"LeafFirstMoved", true, true}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// Two copies of a forest of items get the same random operations, one inside
// passes (opened, closed and nested at random), the other with no pass at
// all; after every operation each item's matrices must be equal bit for bit.
class ItemWorldPassRandom : public ::testing::TestWithParam<uint32_t> {};

struct Forest {
    explicit Forest(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            items.push_back(std::make_unique<zItem>(nullptr));
    }
    std::vector<std::unique_ptr<zItem>> items;
};

bool SameBits(const void* a, const void* b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

std::string Differences(const Forest& a, const Forest& b)
{
    std::string out;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const zItem& x = *a.items[i];
        const zItem& y = *b.items[i];
        if (!SameBits(&x.worldMatrix, &y.worldMatrix, sizeof(zMatrix4)))
            out += " world of " + std::to_string(i);
        if (!SameBits(&x.inverseWorldMatrix, &y.inverseWorldMatrix, sizeof(zMatrix4)))
            out += " inverse of " + std::to_string(i);
        if (!SameBits(&x.localMatrix, &y.localMatrix, sizeof(zMatrix4)))
            out += " local of " + std::to_string(i);
        if (!SameBits(&x.orientation, &y.orientation, sizeof(zMatrix3)))
            out += " orientation of " + std::to_string(i);
    }
    return out;
}

// The walked forest's operations run with the passes off.
template <class Operation> void Walked(Operation operation)
{
    zItem::WorldPass::SetEnabled(false);
    operation();
    zItem::WorldPass::SetEnabled(true);
}

TEST_P(ItemWorldPassRandom, MatricesAreThoseOfTheWalkUpEveryChain)
{
    // Three chains of eight to start with; relinks reshape them as it goes.
    constexpr size_t Count = 24;
    LogCapture quiet;
    Forest passed(Count);
    Forest walked(Count);
    for (Forest* f : {&passed, &walked}) {
        for (size_t i = 0; i < Count; ++i) {
            f->items[i]->position = zVector(1.0f, 0.5f, 0.0f);
            f->items[i]->rotation = zVector(0.1f, 0.2f, 0.0f);
            if (i % 8 != 0)
                f->items[i]->SetLink(f->items[i - 1].get());
        }
    }
    std::mt19937 random(GetParam());
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    auto value = [&] { return float(int(pick(2001)) - 1000) / 250.0f; };
    auto vector = [&] { return zVector(value(), value(), value()); };
    // Passes close innermost first, as scopes close them.
    struct Passes {
        ~Passes()
        {
            while (!open.empty())
                open.pop_back();
        }
        std::vector<std::unique_ptr<zItem::WorldPass>> open;
    } passes;

    // What a frame does to one item at its turn: maybe a move, then its own
    // computation (or, rarely, only the note that it is stale).
    auto turn = [&](zItem& item, uint32_t how, const zVector& v) {
        if (how == 1)
            item.position = v;
        else if (how == 2)
            item.rotation = v;
        if (how == 3)
            item.MarkWorldStale();
        else
            item.UpdateWorldMatrix();
    };
    auto turnBoth = [&](size_t i, uint32_t how, const zVector& v) {
        turn(*passed.items[i], how, v);
        Walked([&] { turn(*walked.items[i], how, v); });
    };
    // The other changes an item meets, with the values drawn.
    auto change = [&](Forest& f, zItem& item, uint32_t op) {
        switch (op) {
        case 0: {
            const uint32_t j = pick(Count + 3);
            item.SetLink(j < Count ? f.items[j].get() : nullptr);
            break;
        }
        case 1: item.flags ^= zItem::LinkOnlyPosition; break;
        case 2: {
            const zVector target = vector();
            item.SetTarget(pick(2) == 0 ? nullptr : &target);
            item.targetOffsetRotation = zVector(0.0f, value() * 0.1f, 0.0f);
            break;
        }
        case 3: item.linkSuspended = pick(3) == 0 ? 1 : 0; break;
        case 4: item.SetOrientationMethod(int32_t(pick(4))); break;
        case 5: item.frozen = pick(3) == 0 ? 1 : 0; break;
        case 6: {
            zMatrix4 m = zMatrix4::FromMatrix3(zMatrix3::FromEuler(value(), value(), value(), 4));
            m.SetRow(3, vector(), true);
            item.SetMatrix(m, pick(2) == 0);
            break;
        }
        default: item.scale = zVector(1.0f + value() * 0.1f, 1.0f, 1.0f); break;
        }
    };

    for (int step = 0; step < 3000; ++step) {
        const uint32_t kind = pick(20);
        if (kind < 10) {
            const size_t i = pick(Count);
            const uint32_t how = pick(7);
            turnBoth(i, how, vector());
        } else if (kind < 12) {
            // A whole frame: every item's turn, in a random order.
            std::vector<size_t> order(Count);
            for (size_t i = 0; i < Count; ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), random);
            for (size_t i : order) {
                const uint32_t how = pick(5);
                turnBoth(i, how, vector());
            }
        } else if (kind < 18) {
            const size_t i = pick(Count);
            const uint32_t op = pick(8);
            // Both forests draw the same values: the generator is replayed.
            const std::mt19937 replay = random;
            change(passed, *passed.items[i], op);
            random = replay;
            Walked([&] { change(walked, *walked.items[i], op); });
            turnBoth(i, pick(4) == 0 ? 3 : 0, zVector());
        } else if (kind == 18) {
            if (passes.open.size() < 3)
                passes.open.push_back(std::make_unique<zItem::WorldPass>());
        } else if (!passes.open.empty()) {
            passes.open.pop_back();
        }
        const std::string differences = Differences(passed, walked);
        ASSERT_TRUE(differences.empty()) << "step " << step << ":" << differences;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ItemWorldPassRandom, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

TEST(ItemWorldPassTest, AnItemRelinkedDeeperWithTheSameMatrixIsStillFollowedBelowIt)
{
    // a, x, y, z in a chain; d1 to d4 in another; every matrix the identity
    // but z's, so that x keeps its matrix when it moves under d4.
    zItem a(nullptr), x(nullptr), y(nullptr), z(nullptr);
    zItem d1(nullptr), d2(nullptr), d3(nullptr), d4(nullptr);
    x.SetLink(&a);
    y.SetLink(&x);
    z.SetLink(&y);
    d2.SetLink(&d1);
    d3.SetLink(&d2);
    d4.SetLink(&d3);
    z.position = zVector(0.0f, 0.0f, 1.0f);
    zItem::WorldPass pass;
    z.UpdateWorldMatrix();
    d4.UpdateWorldMatrix();
    x.SetLink(&d4);
    x.UpdateWorldMatrix();
    z.UpdateWorldMatrix();
    // A move of x, now four items deep, must reach z through y.
    x.position = zVector(5.0f, 0.0f, 0.0f);
    x.UpdateWorldMatrix();
    z.UpdateWorldMatrix();
    EXPECT_EQ(z.worldMatrix.GetRow(3, true).x, 5.0f);
    EXPECT_EQ(z.worldMatrix.GetRow(3, true).z, 1.0f);
}

TEST(ItemWorldPassTest, APassInsideAnotherLeavesItKnowingWhatChangedInIt)
{
    zItem x(nullptr), y(nullptr), z(nullptr);
    y.SetLink(&x);
    z.SetLink(&y);
    y.position = zVector(0.0f, 1.0f, 0.0f);
    zItem::WorldPass outer;
    y.UpdateWorldMatrix();
    {
        zItem::WorldPass inner;
        x.position = zVector(3.0f, 0.0f, 0.0f);
        x.UpdateWorldMatrix();
    }
    z.UpdateWorldMatrix();
    EXPECT_EQ(z.worldMatrix.GetRow(3, true).x, 3.0f);
    EXPECT_EQ(z.worldMatrix.GetRow(3, true).y, 1.0f);
}

} // namespace
