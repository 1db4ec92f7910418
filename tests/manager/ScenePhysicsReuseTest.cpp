// What a scene runs must not hang on what ran before it in the same world:
// a level read after another (the scene cleared in between) runs as one read
// first, a box made where a deleted one's memory was moves as one made
// elsewhere, and a scene set back ("SceneReset") to its recorded places
// replays its first run.
#include "ScenePhysicsSupport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Vector(const char* tag, float x, float y, float z)
{
    return "<" + std::string(tag) + "=<X=" + std::to_string(x) + "><Y=" + std::to_string(y) + "><Z=" +
           std::to_string(z) + ">>";
}

// A rod of that length from the item anchorUid (0: the world point anchor)
// to the top of the item targetUid.
std::string Rod(int anchorUid, const zVector& anchor, int targetUid, float length)
{
    std::string tag = "  <DistanceConstraint=<Min=" + std::to_string(length) + "><Max=" + std::to_string(length) +
                      "><Constraint=<Enable>";
    if (anchorUid != 0)
        tag += "<Anchor=" + std::to_string(anchorUid) + ">";
    return tag + "<Target=" + std::to_string(targetUid) + ">" + Vector("AnchorHook", anchor.x, anchor.y, anchor.z) +
           Vector("TargetHook", 0.0f, 0.1f, 0.0f) + ">>\n";
}

// A level: a floor, boxes dropped in a staggered pile so that they tumble
// onto each other and come to rest, each hearing its collisions, and a chain
// of links hung by rods, swinging.
struct Level {
    int boxes;
    float spread;
    int links;
    float swing;
};

const char* const ToucherScript =
    "class Toucher { function OnCollision(i, other) { print(ItemGetName(i) + \" \" + ItemGetName(other)); } }";

std::string LevelText(const Level& level)
{
    const std::string script = "<ScriptUnit=<Script=\"touch.nut\"><Class=\"Toucher\">>";
    std::string items = ItemTag("MCamera", "eye", 0) + Floor(false, 0.0f);
    int uid = 2;
    for (int i = 0; i < level.boxes; ++i, ++uid) {
        const float x = level.spread * std::sin(1.7f * float(i));
        const float z = level.spread * std::cos(2.3f * float(i));
        items += ItemTag("MObject", ("box" + std::to_string(i)).c_str(), uid,
                         TurningBody(0.5f, 0.5f, 0.5f, 1) + script, At(x, 0.3f + 0.55f * float(i), z));
    }
    std::string rods;
    for (int i = 0; i < level.links; ++i, ++uid) {
        items += ItemTag("MObject", ("link" + std::to_string(i)).c_str(), uid, TurningBody(0.2f, 0.2f, 0.2f, 1),
                         At(4.0f + level.swing * float(i + 1), 5.8f - 0.3f * float(i), 0));
        rods += i == 0 ? Rod(0, zVector(4, 6, 0), uid, 0.1f) : Rod(uid - 1, zVector(0, -0.1f, 0), uid, 0.1f);
    }
    return SceneText(items, "<Tau=<Frequency=60>\n" + rods + " >\n");
}

void AddBits(std::vector<uint32_t>& out, const TauItemState& s)
{
    for (const float* f : {&s.position.x, &s.orientation.x, &s.linearVelocity.x, &s.angularVelocity.x}) {
        for (int k = 0; k < 3; ++k) {
            uint32_t bits;
            std::memcpy(&bits, f + k, sizeof bits);
            out.push_back(bits);
        }
    }
}

const Level Pile{10, 0.15f, 4, -0.1f};
const Level Other{14, 0.2f, 5, 0.15f};

class WorldHistory : public ScenePhysics {
protected:
    void SetUp() override
    {
        ScenePhysics::SetUp();
        dir.Write("touch.nut", ToucherScript);
    }
    void Load(const Level& level)
    {
        ASSERT_TRUE(ReadScene("level.zml", LevelText(level)));
        Start(166);
        scene->physics.clock = [] { return uint32_t(1); };
    }
    // Every body's pose and velocities, as bits.
    std::vector<uint32_t> Bits(const Level& level) const
    {
        std::vector<uint32_t> out;
        for (int i = 0; i < level.boxes; ++i)
            AddBits(out, BodyOf(("box" + std::to_string(i)).c_str()).state);
        for (int i = 0; i < level.links; ++i)
            AddBits(out, BodyOf(("link" + std::to_string(i)).c_str()).state);
        return out;
    }
    struct Run {
        std::vector<std::string> heard;
        std::vector<uint32_t> bits;
    };
    // The level read into the scene as it is and run for that many frames:
    // what its scripts heard, in order, and where its bodies ended.
    Run Play(const Level& level, int frames)
    {
        const size_t mark = Lines().size();
        Load(level);
        Frames(frames);
        return Run{ScriptLines(mark), Bits(level)};
    }
};

// The same level read first, after another level (cleared asleep, or in
// the middle of its fall) and into a new scene: its boxes hear the same
// collisions in the same order, and every body ends on the same bits.
TEST_F(WorldHistory, ALevelReadAfterAnotherRunsAsOneReadFirst)
{
    const Run fresh = Play(Pile, 150);
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(fresh.heard.size(), 300u) << "the boxes hear their collisions";
    const struct {
        const char* name;
        int otherFrames;
    } cases[] = {{"after a level at rest", 300}, {"after a level mid-fall", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene->DeleteContent(false);
        Play(Other, c.otherFrames);
        scene->DeleteContent(false);
        const Run again = Play(Pile, 150);
        EXPECT_EQ(again.heard, fresh.heard);
        EXPECT_EQ(again.bits, fresh.bits);
    }
    scene.reset();
    scene = std::make_unique<zScene>(&core, &master);
    const Run anew = Play(Pile, 150);
    EXPECT_EQ(anew.heard, fresh.heard) << "in a new scene";
    EXPECT_EQ(anew.bits, fresh.bits) << "in a new scene";
}

// A box at rest on the floor is deleted and a new one made in its place
// within a frame: the new box moves the same whether or not the heap gave
// its shape the deleted shape's address.
TEST_F(WorldHistory, ABoxMadeWhereADeletedOneWasMovesTheSameWhateverItsAddress)
{
    std::vector<uint32_t> bits[2];
    for (int reused = 1; reused >= 0; --reused) {
        SCOPED_TRACE(reused ? "the deleted shape's address" : "another address");
        scene->DeleteContent(false);
        const std::string items = ItemTag("MCamera", "eye", 0) + Floor(false, 0.0f) +
                                  ItemTag("MObject", "spare", 2, TurningBody(0.5f, 0.5f, 0.5f, 1), At(-5, 0.25f, 0)) +
                                  ItemTag("MObject", "box", 3, TurningBody(0.5f, 0.5f, 0.5f, 1), At(3, 0.26f, 0));
        ASSERT_TRUE(ReadScene("recycle.zml", SceneText(items)));
        Start(166);
        scene->physics.clock = [] { return uint32_t(1); };
        Frames(20);
        zMItem* box = scene->Find("box");
        ASSERT_FALSE(Asleep("box"));
        const GColShape* old = box->collisionItem.GetFirstShape();
        const zVector position = box->GetCoreItem()->position;
        scene->DestroyItem(box);
        // Holding the freed block keeps it from the new shape.
        std::unique_ptr<char[]> held(reused ? nullptr : new char[sizeof(GColShape)]);
        zMItem* copy = scene->DuplicateItem(scene->Find("spare"));
        ASSERT_NE(copy, nullptr);
        if (reused && copy->collisionItem.GetFirstShape() != old)
            GTEST_SKIP() << "the allocator did not hand the deleted shape's address to the new one";
        if (!reused && copy->collisionItem.GetFirstShape() == old)
            GTEST_SKIP() << "the allocator handed the deleted shape's address out again";
        copy->GetCoreItem()->position = position;
        copy->Setup();
        copy->ResetItem();
        Frames(30);
        AddBits(bits[reused], copy->body.state);
    }
    EXPECT_EQ(bits[1], bits[0]);
}

// Places recorded at the start, the level runs; set back to them ("SceneReset")
// at rest, mid-fall or as the pile settles, it replays its first run frame by
// frame, rods included.
TEST_F(WorldHistory, ASceneSetBackReplaysItsFirstRun)
{
    Load(Pile);
    scene->RecordLocation();
    std::vector<std::vector<uint32_t>> first;
    for (int f = 0; f < 300; ++f) {
        Frames(1);
        first.push_back(Bits(Pile));
    }
    ASSERT_TRUE(Asleep("box0"));
    for (const int ran : {0, 20, 45}) {
        SCOPED_TRACE("set back after " + std::to_string(ran) + " more frames");
        Frames(ran);
        scene->Reset();
        // The reset restarts the frame clock on the wall clock; the frames stay the fixture's.
        GlobalFrameDelta = 166;
        int differs = -1;
        for (int f = 0; f < 300 && differs < 0; ++f) {
            Frames(1);
            if (Bits(Pile) != first[size_t(f)])
                differs = f;
        }
        EXPECT_EQ(differs, -1) << "the replay left the first run at that frame";
    }
}

} // namespace
