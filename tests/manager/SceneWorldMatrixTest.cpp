// A frame computes each world matrix of a chain about once, and the matrices
// are those the walk up every chain at every item gives, bit for bit: chains
// in either order, trees of every kind, items moved by scripts and motions,
// relinked mid-frame, bodies under moving parents; and what scripts read of
// the matrices between updates is the same.

#include "MotionTestSupport.h"
#include "ScenePhysicsSupport.h"

#include "manager/motion/zChannel.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const Scripts = R"(
class Mover {
  n = 0;
  function OnUpdate(i) {
    n++;
    ItemSetPosition(i, Vector(0.3 + n * 0.01, 0.5, 0.1 * (n % 3)));
    ItemSetRotation(i, Vector(0.0, n * 0.05, 0.02));
  }
}
class Reader {
  n = 0;
  function OnUpdate(i) {
    n++;
    ItemSetPosition(ItemGetParent(i), Vector(0.0, 0.25 * n, 1.0));
    ItemComputeMatrix(i);
    local w = ItemGetWorldPosition(i);
    print("read " + ItemGetName(i) + " " + w.x + " " + w.y + " " + w.z);
  }
}
class Relinker {
  n = 0;
  function OnUpdate(i) {
    n++;
    local k = n % 5 + 1;
    local moved = SceneFindItem(g_scene, (n % 3 == 0 ? "a" : "b") + k);
    ItemSetLink(moved, SceneFindItem(g_scene, (n % 2 == 0 ? "a" : "b") + (k - 1)));
  }
}
)";

using Links = std::vector<std::pair<int, int>>;

std::string Script(const char* className)
{
    return "<ScriptUnit=<Script=\"matrices.nut\"><Class=\"" + std::string(className) + "\">>";
}

// A cuboid shape without a body mode.
std::string Shape(float side)
{
    return "<GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=" + std::to_string(side) +
           "><Y=" + std::to_string(side) + "><Z=" + std::to_string(side) + ">><Mass=1>>>>";
}

std::string Placement(float x, float y, float z, float turn)
{
    return At(x, y, z) + "<Rotation=<X=0.1><Y=" + std::to_string(turn) + "><Z=0>>";
}

std::string LinksTag(const Links& links)
{
    std::string text = " <Links=\n";
    for (const auto& [item, parent] : links)
        text += "  <Link=<Item=" + std::to_string(item) + "><Link=" + std::to_string(parent) + ">>\n";
    return text + " >\n";
}

// count objects named prefix0, prefix1, ... with UIDs from first, linked
// root first (each under the one before it) or leaf first (each under the
// one after it).
std::string Chain(Links& links, bool leafFirst, const char* prefix, int first, int count, const std::string& extra = "")
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        text += ItemTag("MObject", name.c_str(), first + i, extra, Placement(0.5f, 0.25f, 0.0f, 0.1f * float(i)));
        if (leafFirst && i + 1 < count)
            links.emplace_back(first + i, first + i + 1);
        if (!leafFirst && i > 0)
            links.emplace_back(first + i, first + i - 1);
    }
    return text;
}

// The items after the camera (UID 0), with their links.
struct MatrixCase {
    const char* name;
    std::function<std::string(Links&)> items;
};

void PrintTo(const MatrixCase& c, std::ostream* out)
{
    *out << c.name;
}

const MatrixCase Cases[] = {
    {"ChainRootFirst", [](Links& links) { return Chain(links, false, "m", 1, 24); }},
    {"ChainLeafFirst",
     [](Links& links) {
         // The root at the end propagates its motion's moves.
         return Chain(links, true, "m", 1, 23) + ItemTag("MObject", "mp", 24, "", Placement(0, 1, 0, 0.3f));
     }},
    {"TreeOfEveryKindInShuffledOrder",
     [](Links& links) {
         std::mt19937 random(11);
         const char* const kinds[] = {"MObject", "MLight", "MCamera", "Trigger"};
         constexpr int Count = 40;
         // Each item hangs under one before it in a shuffled order, so that
         // children come before or after their parents in the lists.
         std::vector<int> order(Count);
         for (int i = 0; i < Count; ++i)
             order[size_t(i)] = i;
         std::shuffle(order.begin(), order.end(), random);
         std::string text;
         for (int i = 0; i < Count; ++i) {
             const int r = int(random() % 10);
             const std::string name = (r < 4 ? "m" : "t") + std::to_string(i);
             std::string core = Placement(float(random() % 5) * 0.3f, 0.5f, 0.2f, 0.15f * float(i));
             std::string extra;
             if (r == 5)
                 core += "<ItemFlag=<HasTarget>><Target=<X=2><Y=1><Z=3>><TargetOffsetRotation=<X=0><Y=0.2><Z=0>>";
             else if (r == 6)
                 core += "<ItemFlag=<LinkOnlyPosition>>";
             else if (r == 7)
                 extra += "<Billboard>";
             else if (r == 8)
                 extra += Script("Mover");
             text += ItemTag(kinds[random() % 4], name.c_str(), 1 + i, extra, core);
         }
         for (int k = 1; k < Count; ++k)
             links.emplace_back(1 + order[size_t(k)], 1 + order[size_t(random()) % size_t(k)]);
         return text;
     }},
    {"ScriptsMoveParentsAndReadTheirChildren",
     [](Links& links) {
         std::string text = Chain(links, false, "m", 1, 12, Script("Mover"));
         for (int i = 0; i < 6; ++i) {
             const std::string name = "r" + std::to_string(i);
             text += ItemTag("MObject", name.c_str(), 13 + i, Script("Reader"), Placement(0, 1, 0, 0));
             links.emplace_back(13 + i, 1 + i * 2);
         }
         return text;
     }},
    {"RelinkedMidFrame",
     [](Links& links) {
         std::string text = Chain(links, false, "a", 1, 6) + Chain(links, true, "b", 7, 6);
         return text + ItemTag("MObject", "m", 13, Script("Relinker"), Placement(0, 0, 0, 0));
     }},
    {"BodiesUnderMovingParents",
     [](Links& links) {
         std::string text = ItemTag("MObject", "floor", 1, Body(20, 1, 20, 0), At(0, -0.5f, 0));
         for (int i = 0; i < 6; ++i) {
             const int uid = 2 + i * 3;
             const std::string parent = "m" + std::to_string(i);
             const std::string box = "box" + std::to_string(i);
             const std::string shape = "shape" + std::to_string(i);
             text += ItemTag("MObject", parent.c_str(), uid, Script("Mover"), Placement(float(i), 2, 0, 0.2f));
             text += ItemTag("MObject", box.c_str(), uid + 1, Body(0.5f, 0.5f, 0.5f, 1), At(0, 1.5f, 0));
             text += ItemTag("MObject", shape.c_str(), uid + 2, Shape(0.4f), At(0.3f, 0.4f, 0));
             // A body under its moving parent, and a shape without a body
             // mode under the body.
             links.emplace_back(uid + 1, uid);
             links.emplace_back(uid + 2, uid + 1);
         }
         return text;
     }},
};

// Each item whose name starts with "m" turns and slides on a repeating
// motion; one whose name has a "p" also moves its chain's root.
void GiveMotions(zScene& scene)
{
    for (zMItem* item : scene.allItems) {
        const char* name = item->GetName().Get();
        if (name == nullptr || name[0] != 'm')
            continue;
        auto* motion = new zMotion();
        AddLinearChannel(*motion, ChannelRotationY, {{0.0f, 0.0f}, {1.5f, 3.0f}}, zCurve::Repeat);
        AddLinearChannel(*motion, ChannelPositionX, {{0.0f, 0.5f}, {0.7f, 1.5f}, {1.4f, 0.5f}}, zCurve::Repeat);
        item->motions.Add(motion, true, true);
        item->slots[0].Set(motion, 0.0f, 1.0f, 0.0f);
        if (std::strchr(name, 'p') != nullptr)
            item->SetPropagation(zMotionPlayer::PropagatePosition, true);
    }
}

// Every item's world and inverse matrices after each frame, and what the
// scripts printed.
struct Recording {
    std::vector<std::vector<float>> frames;
    std::vector<std::string> lines;
};

class SceneWorldMatrices : public ScenePhysics, public ::testing::WithParamInterface<MatrixCase> {
protected:
    void SetUp() override
    {
        ScenePhysics::SetUp();
        dir.Write("matrices.nut", Scripts);
    }
    void TearDown() override
    {
        zItem::WorldPass::SetEnabled(true);
        ScenePhysics::TearDown();
    }
    Recording Frames(bool passes, int count)
    {
        zItem::WorldPass::SetEnabled(passes);
        scene = std::make_unique<zScene>(&core, &master);
        Links links;
        const std::string items = GetParam().items(links);
        Recording run;
        EXPECT_TRUE(ReadScene("matrices.zml", SceneText(ItemTag("MCamera", "eye", 0) + items, LinksTag(links))));
        GiveMotions(*scene);
        Start(166);
        scene->physics.clock = [] { return uint32_t(1); };
        const size_t mark = Lines().size();
        for (int frame = 0; frame < count; ++frame) {
            scene->Update(zScene::UpdateAll);
            std::vector<float> values;
            for (const zMItem* item : scene->allItems) {
                const zItem* c = item->GetCoreItem();
                values.insert(values.end(), c->worldMatrix.m, c->worldMatrix.m + 16);
                values.insert(values.end(), c->inverseWorldMatrix.m, c->inverseWorldMatrix.m + 16);
            }
            run.frames.push_back(std::move(values));
        }
        run.lines = ScriptLines(mark);
        return run;
    }
};

TEST_P(SceneWorldMatrices, AreThoseOfTheWalkUpEveryChain)
{
    constexpr int Count = 40;
    const Recording passed = Frames(true, Count);
    const Recording walked = Frames(false, Count);
    ASSERT_EQ(passed.frames.size(), walked.frames.size());
    for (size_t frame = 0; frame < passed.frames.size(); ++frame) {
        const std::vector<float>& a = passed.frames[frame];
        const std::vector<float>& b = walked.frames[frame];
        ASSERT_EQ(a.size(), b.size());
        const auto differs = std::mismatch(a.begin(), a.end(), b.begin(), [](float x, float y) {
            return std::memcmp(&x, &y, sizeof(float)) == 0;
        });
        ASSERT_TRUE(differs.first == a.end()) << "frame " << frame << ", item " << (differs.first - a.begin()) / 32;
    }
    EXPECT_EQ(passed.lines, walked.lines);
    // The scene moved.
    EXPECT_NE(passed.frames.front(), passed.frames.back());
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneWorldMatrices, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.name); });

// A chain of objects, moving on motions, computes about one matrix per item
// and pass (the placements before a physics step, those kept across it, the
// transformations), where the walk up the chain at each item would compute
// about half the chain's square.
struct CostCase {
    const char* name;
    bool leafFirst;
};

void PrintTo(const CostCase& c, std::ostream* out)
{
    *out << c.name;
}

class SceneChainCost : public ScenePhysics, public ::testing::WithParamInterface<CostCase> {};

TEST_P(SceneChainCost, IsInProportionToTheChain)
{
    constexpr int Count = 300;
    Links links;
    const std::string items = Chain(links, GetParam().leafFirst, "m", 1, Count);
    ASSERT_TRUE(ReadScene("chain.zml", SceneText(ItemTag("MCamera", "eye", 0) + items, LinksTag(links))));
    GiveMotions(*scene);
    Start(166);
    scene->physics.clock = [] { return uint32_t(1); };
    for (int frame = 0; frame < 5; ++frame) {
        const uint64_t before = zItem::GetWorldComputations();
        scene->Update(zScene::UpdateAll);
        const uint64_t computed = zItem::GetWorldComputations() - before;
        EXPECT_LE(computed, uint64_t(8 * Count)) << "frame " << frame;
    }
}

// A scene's start (set-up and reset) and "SceneReset" compute about one
// matrix per item too, where each item's reset computed its whole chain.
TEST_P(SceneChainCost, ResetIsInProportionToTheChain)
{
    constexpr int Count = 2000;
    Links links;
    const std::string items = Chain(links, GetParam().leafFirst, "m", 1, Count);
    ASSERT_TRUE(ReadScene("chain.zml", SceneText(ItemTag("MCamera", "eye", 0) + items, LinksTag(links))));
    uint64_t before = zItem::GetWorldComputations();
    Start(166);
    EXPECT_LE(zItem::GetWorldComputations() - before, uint64_t(4 * Count)) << "start";
    before = zItem::GetWorldComputations();
    scene->Reset();
    EXPECT_LE(zItem::GetWorldComputations() - before, uint64_t(4 * Count)) << "reset";
}

INSTANTIATE_TEST_SUITE_P(Orders, SceneChainCost,
                         ::testing::Values(CostCase{"RootFirst", false}, CostCase{"LeafFirst", true}),
                         [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

// A chain far deeper than the stack holds calls for, listed deepest first:
// read, started, reset and updated, each world matrix its parent's times its
// own local matrix, bit for bit.
using SceneDeepChain = ScenePhysics;

TEST_F(SceneDeepChain, IsComputedWithoutRecursion)
{
    constexpr int Count = 20000;
    Links links;
    const std::string items = Chain(links, true, "m", 1, Count);
    ASSERT_TRUE(ReadScene("deep.zml", SceneText(ItemTag("MCamera", "eye", 0) + items, LinksTag(links))));
    Start(166);
    scene->Reset();
    scene->Update(zScene::UpdateAll);
    // The top is the last item; each one hangs under the next.
    const zItem* parent = nullptr;
    for (int uid = Count; uid >= 1; --uid) {
        zMItem* item = scene->FindFromUid(uid);
        ASSERT_NE(item, nullptr) << uid;
        const zItem* core = item->GetCoreItem();
        ASSERT_EQ(core->link.Get(), parent) << uid;
        const zMatrix4 expected = parent != nullptr ? parent->worldMatrix * core->localMatrix : core->localMatrix;
        ASSERT_EQ(std::memcmp(&expected, &core->worldMatrix, sizeof(zMatrix4)), 0) << uid;
        parent = core;
    }
}

} // namespace
