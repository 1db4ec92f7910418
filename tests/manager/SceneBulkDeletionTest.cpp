// Many items deleted at once, by each way a script deletes in bulk: the
// "OnDelete" calls come in the order of the deletion, each item has left the
// scene's item list by the next one's "OnDelete", and afterwards nothing that
// stays refers to what went: links, skins, groups, group roots, the active
// list and the collision sweep.
#include "SceneTestSupport.h"

#include "core/item/zItem.h"
#include "physic/collision/GCollide.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

constexpr int ObjectCount = 30;
constexpr int LightCount = 6;

std::string Geometry(const std::string& name)
{
    std::ifstream in(std::string(TAVRIN_TEST_DATA) + "/geometry/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Objects o0..o29 in a tree of three children per parent, lights l0..l5
// under o0..o5, skins s0 and s1 driven by o1, o2 and o4, o5; group "third"
// holds every third object (o3 twice), group "rooted" o10..o14 under the
// root o0. Every item prints its name and the item count in "OnDelete".
std::string SceneFile()
{
    const std::string watched = "<ScriptUnit=<Script=\"watch.nut\"><Class=\"Watch\">>";
    std::string items = ItemTag("MCamera", "eye", 0);
    std::string links = " <Links=\n";
    for (int i = 0; i < ObjectCount; ++i) {
        items += ItemTag("MObject", ("o" + std::to_string(i)).c_str(), 1 + i, watched);
        if (i > 0)
            links += "  <Link=<Item=" + std::to_string(1 + i) + "><Link=" + std::to_string(1 + (i - 1) / 3) + ">>\n";
    }
    for (int i = 0; i < LightCount; ++i) {
        const int uid = 1 + ObjectCount + i;
        items += ItemTag("MLight", ("l" + std::to_string(i)).c_str(), uid, watched);
        links += "  <Link=<Item=" + std::to_string(uid) + "><Link=" + std::to_string(1 + i) + ">>\n";
    }
    const int skin = 1 + ObjectCount + LightCount;
    std::string skins = " <Skins=\n";
    for (int s = 0; s < 2; ++s) {
        items += "  <MObject=<MItem=<Id=\"s" + std::to_string(s) + "\"><UId=" + std::to_string(skin + s) + "><Active>" +
                 watched + "><Object=<Geometry=\"strip.zml\">>>\n";
        skins += "  <Skin=<UId=" + std::to_string(skin + s) + ">";
        for (int b = 0; b < 2; ++b)
            skins += "<Bone=<Index=" + std::to_string(b) + "><UId=" + std::to_string(2 + 3 * s + b) +
                     "><BindMatrix=<R0=<X=1>>>>";
        skins += ">\n";
    }
    std::string groups = " <Groups=<Group=<Id=\"third\">";
    for (int i = 0; i < ObjectCount; i += 3)
        groups += "<Item=" + std::to_string(1 + i) + ">" + (i == 3 ? "<Item=4>" : "");
    groups += "><Group=<Id=\"rooted\">";
    for (int i = 10; i < 15; ++i)
        groups += "<Item=" + std::to_string(1 + i) + ">";
    groups += ">>\n";
    return SceneText(items, links + " >\n" + skins + " >\n" + groups);
}

struct BulkCase {
    const char* name;
    // Squirrel statements that delete; Named(n) finds an item.
    const char* action;
    // The "OnDelete" calls expected, in order.
    std::vector<std::string> order;
};

void PrintTo(const BulkCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::string> EveryThird()
{
    std::vector<std::string> names;
    for (int i = 0; i < ObjectCount; i += 3)
        names.push_back("o" + std::to_string(i));
    return names;
}

const BulkCase Cases[] = {
    {"QueuedOutOfOrder",
     "foreach (n in [\"o7\", \"o0\", \"o21\", \"l2\", \"o3\", \"o7\", \"s0\", \"o1\", \"o4\"])\n"
     "  SceneDeleteItem(g_scene, Named(n));\n"
     "SceneFlushDeletionQueue(g_scene);\n",
     {"o7", "o0", "o21", "l2", "o3", "s0", "o1", "o4"}},
    {"Group", "SceneDeleteGroup(g_scene, SceneFindGroup(g_scene, \"third\"));\nSceneFlushDeletionQueue(g_scene);\n",
     EveryThird()},
    {"AllLights", "SceneDeleteAllLights(g_scene);\n", {"l0", "l1", "l2", "l3", "l4", "l5"}},
};

class SceneBulkDeletion : public SceneFixture, public ::testing::WithParamInterface<BulkCase> {};

TEST_P(SceneBulkDeletion, EachItemLeavesAtOnceInOrderAndNothingKeepsIt)
{
    const BulkCase& c = GetParam();
    dir.Write("strip.zml", Geometry("skinned_strip.zml"));
    dir.Write("watch.nut", "class Watch {\n"
                           "  function OnDelete(i) { print(\"delete \" + ItemGetName(i) + \" \" + "
                           "SceneGetItemList(g_scene).len()); }\n"
                           "}\n"
                           "function Named(n) { return SceneFindItem(g_scene, n); }\n");
    ASSERT_TRUE(ReadScene("bulk.zml", SceneFile()));
    Start();
    zMObject* root = scene->FindObject("o0");
    scene->FindGroup("rooted")->SetRootItem(root);
    const int before = int(scene->allItems.size());
    ASSERT_EQ(before, 1 + ObjectCount + LightCount + 2);
    ASSERT_EQ(scene->FindObject("s1")->object.bones[0], &scene->FindObject("o4")->object);

    std::set<std::string> gone(c.order.begin(), c.order.end());
    // What the survivors held before, by name.
    std::map<std::string, std::string> parents;
    for (const zMItem* item : scene->allItems) {
        const zMItem* parent = zMItem::FromCoreItem(item->GetCoreItem()->link);
        if (parent != nullptr)
            parents[item->GetName().Get()] = parent->GetName().Get();
    }

    const size_t from = Lines().size();
    ASSERT_TRUE(Load("act.nut", c.action));

    std::vector<std::string> expected;
    for (size_t k = 0; k < c.order.size(); ++k)
        expected.push_back("delete " + c.order[k] + " " + std::to_string(before - int(k)));
    EXPECT_EQ(ScriptLines(from), expected);

    ASSERT_EQ(scene->allItems.size(), size_t(before) - gone.size());
    for (const zMItem* item : scene->allItems) {
        const std::string name = item->GetName().Get();
        EXPECT_EQ(gone.count(name), 0u) << name;
        const zMItem* parent = zMItem::FromCoreItem(item->GetCoreItem()->link);
        const auto had = parents.find(name);
        if (had == parents.end() || gone.count(had->second) != 0)
            EXPECT_EQ(parent, nullptr) << name;
        else
            EXPECT_TRUE(parent != nullptr && had->second == parent->GetName().Get()) << name;
    }
    for (const zMItem* item : scene->activeItems)
        EXPECT_TRUE(scene->IsRegistered(item));
    for (int s = 0; s < 2; ++s) {
        zMObject* skin = scene->FindObject(("s" + std::to_string(s)).c_str());
        if (skin == nullptr)
            continue;
        for (int b = 0; b < 2; ++b) {
            const std::string bone = "o" + std::to_string(1 + 3 * s + b);
            zMObject* driver = scene->FindObject(bone.c_str());
            EXPECT_EQ(skin->object.bones[b], driver != nullptr ? &driver->object : nullptr) << bone;
        }
    }
    if (zGroup* third = scene->FindGroup("third")) {
        std::vector<std::string> members;
        for (const zMItem* item : third->GetItems())
            members.push_back(item->GetName().Get());
        std::vector<std::string> kept;
        for (const char* name : {"o0", "o3", "o3", "o6", "o9", "o12", "o15", "o18", "o21", "o24", "o27"}) {
            if (gone.count(name) == 0)
                kept.push_back(name);
        }
        EXPECT_EQ(members, kept);
    }
    EXPECT_EQ(scene->FindGroup("rooted")->rootItem.Get(), gone.count("o0") != 0 ? nullptr : root);
    for (const zMItem* item : scene->allItems) {
        for (const zGroup* group : item->memberOf)
            EXPECT_TRUE(group->FindMember(item)) << item->GetName().Get();
    }
    // The sweep holds every active collision item once, each where it says.
    GCollide& collision = scene->collision;
    EXPECT_EQ(int32_t(collision.GetSAPCount()), collision.GetActiveItems().GetCount());
    for (uint32_t i = 0; i < collision.GetSAPCount(); ++i)
        EXPECT_EQ(collision.GetSAPEntry(i)->sapIndex, i);
}

INSTANTIATE_TEST_SUITE_P(Ways, SceneBulkDeletion, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<BulkCase>& info) { return std::string(info.param.name); });

} // namespace
