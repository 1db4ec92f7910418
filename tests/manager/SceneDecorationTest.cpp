// Items without collision shapes (decoration) can collide with nothing: the
// collision sweep leaves them out of its pair tests and its size, so that a
// scene of thousands of them is neither swept in pairs nor refused past the
// sweep's size, and every result is what it is with items that cannot
// collide for their masks.

#include "ScenePhysicsSupport.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char* const Scripts = R"(
class Box {
  function OnCollision(i, other) { print("hit " + ItemGetName(i) + " " + ItemGetName(other)); }
}
class Watcher {
  n = 0;
  function OnUpdate(i) { n++; ItemSetPosition(i, Vector(-3.0 + n * 0.1, 0.5, 4.0)); }
  function OnTrigger(i, t) { print("inside " + ItemGetName(i) + " " + ItemGetName(t)); }
}
class Caster {
  function OnUpdate(i) {
    foreach (x in [-1.5, 0.0, 1.5]) {
      local r = SceneCollisionRaytrace(g_scene, Vector(x, 10.0, 0.1), Vector(x, -10.0, 0.1), -1, -1);
      print("ray " + x + " " + (r.hit ? ItemGetName(r.item) + " " + r.d : "none"));
    }
  }
}
class Drifter {
  n = 0;
  function OnUpdate(i) { n++; ItemSetPosition(i, Vector(-2.0 + n * 0.05, 0.6, 0.0)); }
}
)";

std::string Script(const char* className)
{
    return "<ScriptUnit=<Script=\"decoration.nut\"><Class=\"" + std::string(className) + "\">>";
}

// A cuboid shape no other item's mask takes: in the sweep, colliding with nothing.
std::string MaskedShape()
{
    return "<GColItem=<Active><SelfMask=0><Mask=0><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=<X=1><Y=1>"
           "<Z=1>>>>>";
}

class SceneDecoration : public ScenePhysics {
protected:
    void SetUp() override
    {
        ScenePhysics::SetUp();
        dir.Write("decoration.nut", Scripts);
    }
    // Boxes falling on a floor and on one another, a trigger and its
    // watcher, a script casting rays, and count decoration items: front of
    // them first, the rest between and after the others; some move through
    // the boxes. With masked, the decoration has a shape no mask takes.
    std::string Items(int count, int front, bool masked) const
    {
        std::string items;
        int uid = 1;
        auto decoration = [&](int n) {
            for (int k = 0; k < n; ++k, ++uid) {
                const std::string name = "d" + std::to_string(uid);
                const std::string extra = (masked ? MaskedShape() : "") + (k % 7 == 0 ? Script("Drifter") : "");
                items += ItemTag("MObject", name.c_str(), uid, extra, At(float(uid % 9) - 4.0f, 0.5f, 0.0f));
            }
        };
        decoration(front);
        const int between = (count - front) / 16;
        items += ItemTag("MObject", "floor", uid++, Body(20, 1, 20, 0) + Script("Box"), At(0, -0.5f, 0));
        for (int i = 0; i < 8; ++i) {
            const std::string name = "box" + std::to_string(i);
            items += ItemTag("MObject", name.c_str(), uid++, Body(1, 1, 1, 1) + Script("Box"),
                             At(float(i % 3) * 0.8f - 0.8f, 1.0f + float(i) * 1.2f, float(i / 3) * 0.3f));
            decoration(between);
        }
        items += ItemTag("Trigger", "gate", uid++, "", At(0, 0.5f, 4.0f));
        items += ItemTag("MObject", "watcher", uid++, Script("Watcher"), At(-3, 0.5f, 4));
        items += ItemTag("MObject", "caster", uid++, Script("Caster"), At(0, 8, 0));
        decoration(count - front - 8 * between);
        return items;
    }
    struct Outcome {
        std::vector<std::string> lines;
        std::vector<zMatrix4> boxes;
    };
    Outcome Run(int count, int front, bool masked)
    {
        scene = std::make_unique<zScene>(&core, &master);
        const size_t mark = Lines().size();
        Begin(Items(count, front, masked));
        for (int frame = 0; frame < 90; ++frame)
            scene->Update(zScene::UpdateAll);
        Outcome out;
        out.lines = ScriptLines(mark);
        for (int i = 0; i < 8; ++i)
            out.boxes.push_back(ItemOf(("box" + std::to_string(i)).c_str()).worldMatrix);
        return out;
    }
};

TEST_F(SceneDecoration, LeavesEveryResultAsItemsThatCannotCollide)
{
    const Outcome bare = Run(600, 200, false);
    const Outcome masked = Run(600, 200, true);
    EXPECT_EQ(bare.lines, masked.lines);
    for (size_t i = 0; i < bare.boxes.size(); ++i)
        EXPECT_EQ(std::memcmp(bare.boxes[i].m, masked.boxes[i].m, sizeof(bare.boxes[i].m)), 0) << "box" << i;
    // What the scene did, so that the comparison compares something.
    auto count = [&](const char* prefix) {
        size_t n = 0;
        for (const std::string& line : bare.lines)
            n += line.rfind(prefix, 0) == 0;
        return n;
    };
    EXPECT_GT(count("hit box"), 20u);
    EXPECT_GT(count("inside watcher gate"), 3u);
    EXPECT_GT(count("ray 0 box"), 10u);
}

TEST_F(SceneDecoration, ItemsPastTheSweepsSizeAreRefusedOnlyWhenTheyCanCollide)
{
    // 5,000 decoration items before the floor and the boxes, past the
    // sweep's 4,096: nothing is refused, and the boxes land on the floor.
    const Outcome bare = Run(5200, 5000, false);
    for (const std::string& line : Lines())
        EXPECT_EQ(line.find("Cannot add item to the collision list"), std::string::npos) << line;
    for (size_t i = 0; i < bare.boxes.size(); ++i) {
        EXPECT_GT(bare.boxes[i].m[7], 0.0f) << "box" << i;
        EXPECT_LT(bare.boxes[i].m[7], 10.0f) << "box" << i;
    }
    // Items that can collide are still held to the sweep's size.
    std::string crowd;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "c" + std::to_string(i);
        crowd += ItemTag("MObject", name.c_str(), 1 + i, MaskedShape(), At(float(i), 0, 0));
    }
    scene = std::make_unique<zScene>(&core, &master);
    scene->collision.SAP_Allocate(10);
    const size_t mark = Lines().size();
    Begin(crowd);
    size_t refused = 0;
    for (size_t i = mark; i < Lines().size(); ++i)
        refused += Lines()[i].find("Cannot add item to the collision list") != std::string::npos;
    EXPECT_EQ(refused, 2u);
}

} // namespace
