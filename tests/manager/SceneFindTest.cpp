// Finding items by name and UID through the scene's indexes gives the item
// a walk of the lists gives: the same kind order, the same choice among equal
// names, whatever items came, went, were renamed, reordered, duplicated or
// read from a file, and UIDs reused past the counter's end.

#include "ScenePhysicsSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// The names the items take; "" and null are the nameless.
const char* const Names[] = {"twin", "lamp", "box", "", nullptr};

// What a walk of the lists finds: the kind lists' own search by name, the
// all-items list in its order.
zMItem* WalkKind(const zSceneItemList& list, const char* name)
{
    if (name == nullptr)
        return nullptr;
    return static_cast<zMItem*>(list.zLinkedListId::FindByName(name));
}

zMItem* WalkFind(const zScene& scene, const char* name)
{
    for (const zSceneItemList* list : {&scene.cameras, &scene.lights, &scene.objects, &scene.triggers}) {
        if (zMItem* item = WalkKind(*list, name))
            return item;
    }
    return nullptr;
}

zMItem* WalkFindUnder(const zScene& scene, const char* name, const zMItem* parent)
{
    if (name == nullptr)
        return nullptr;
    for (zMItem* item : scene.allItems) {
        if (item->GetName() == name && item->GetCoreItem()->link == parent->GetCoreItem())
            return item;
    }
    return nullptr;
}

zMItem* WalkUid(const zScene& scene, int32_t uid)
{
    for (zMItem* item : scene.allItems) {
        if (item->uid == uid)
            return item;
    }
    return nullptr;
}

std::string Describe(const zMItem* item)
{
    if (item == nullptr)
        return "none";
    return std::to_string(item->GetKind()) + ":" + std::to_string(item->uid);
}

class SceneFind : public SceneFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    void ExpectAsTheWalk(const std::string& step)
    {
        for (const char* name : Names) {
            const std::string label = step + ", name '" + (name != nullptr ? name : "(null)") + "'";
            EXPECT_EQ(Describe(scene->Find(name)), Describe(WalkFind(*scene, name))) << label;
            EXPECT_EQ(Describe(scene->FindLight(name)), Describe(WalkKind(scene->lights, name))) << label;
            EXPECT_EQ(Describe(scene->FindObject(name)), Describe(WalkKind(scene->objects, name))) << label;
            for (zMItem* parent : parents)
                EXPECT_EQ(Describe(scene->Find(name, parent)), Describe(WalkFindUnder(*scene, name, parent))) << label;
        }
        for (const zMItem* item : scene->allItems)
            EXPECT_EQ(scene->FindFromUid(item->uid), WalkUid(*scene, item->uid)) << step;
        EXPECT_EQ(scene->FindFromUid(-1), nullptr) << step;
    }

    std::vector<zMItem*> parents;
};

TEST_P(SceneFind, ChoosesTheItemTheWalkChooses)
{
    LogCapture quiet;
    std::mt19937 random(GetParam());
    auto pick = [&](size_t n) { return size_t(random() % n); };
    auto name = [&] { return Names[pick(std::size(Names))]; };
    dir.Write("more.zml", SceneText(ItemTag("MLight", "twin", 0) + ItemTag("MObject", "box", 1) +
                                    ItemTag("MCamera", "lamp", 2) + ItemTag("Trigger", "twin", 3)));
    for (int i = 0; i < 3; ++i)
        parents.push_back(scene->AddObject("parent", nullptr));

    for (int step = 0; step < 400; ++step) {
        std::vector<zMItem*> items = scene->allItems.Snapshot();
        zMItem* some = items[pick(items.size())];
        const size_t op = pick(12);
        switch (op) {
        case 0: scene->AddCamera(name()); break;
        case 1: scene->AddLight(name(), 1, float(pick(4)) * 0.25f); break;
        case 2:
        case 3: scene->AddObject(name(), nullptr); break;
        case 4: scene->AddTrigger(name()); break;
        case 5:
            // Not the parents, which the parent searches need.
            if (std::find(parents.begin(), parents.end(), some) == parents.end())
                scene->DestroyItem(some);
            break;
        case 6: some->SetName(name()); break;
        case 7: scene->DuplicateItem(some); break;
        case 8: some->SetPriority(float(pick(5)) * 0.25f); break;
        case 9: some->GetCoreItem()->SetLink(parents[pick(parents.size())]->GetCoreItem()); break;
        case 10: scene->FromMetaFileStoreGroup("more.zml", nullptr, zScene::LoadAll, 0); break;
        default:
            // The counter near its end: new items then take UIDs that no
            // item holds, in rising order from where the last choice stopped.
            if (scene->nextUid < zScene::UidLimit - 8)
                scene->nextUid = zScene::UidLimit - 3;
            break;
        }
        ExpectAsTheWalk("step " + std::to_string(step) + " operation " + std::to_string(op));
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SceneFind, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

// Script cases: "SceneFindItem" and "SceneFindItemChild" in a scene of
// items that share names across kinds and within one. Each item's x is its
// UID, which Show prints ("none" for no item, whose position reads -1).
struct ScriptCase {
    const char* name;
    const char* script;
    const char* expected;
};

void PrintTo(const ScriptCase& c, std::ostream* out)
{
    *out << c.name;
}

const ScriptCase ScriptCases[] = {
    {"KindsInTheirOrder", "Show(Find(\"twin\"));", "1"},
    {"TheCameraGone", "Delete(Find(\"twin\")); Show(Find(\"twin\"));", "2"},
    {"ObjectsInTheirOrderOnceTheOthersGo",
     "Delete(Find(\"twin\")); Delete(Find(\"twin\")); Show(Find(\"twin\"));"
     "Delete(Find(\"twin\")); Show(Find(\"twin\"));",
     "3 4"},
    {"TheTriggerLast", "for (local i = 0; i < 4; ++i) Delete(Find(\"twin\")); Show(Find(\"twin\"));", "5"},
    {"LightsInTheirPriorityOrder",
     "Show(Find(\"lamp\")); ItemSetPriority(Find(\"lamp\"), 0.1); Show(Find(\"lamp\"));", "7 6"},
    {"ADuplicateAfterTheItemsBeforeIt",
     "Delete(Find(\"twin\")); Delete(Find(\"twin\")); local copy = SceneDuplicateItem(g_scene, Find(\"twin\"));"
     "Delete(Find(\"twin\")); Show(Find(\"twin\")); Delete(Find(\"twin\")); Show(Find(\"twin\"));",
     "4 3"},
    {"AFileReadAfterTheItemsBeforeIt",
     "SceneFromFile(g_scene, \"more.zml\"); Show(Find(\"twin\")); Delete(Find(\"twin\")); Show(Find(\"twin\"));",
     "1 9"},
    {"TheFirstChildWhateverItsKind",
     "local parent = Find(\"parent\"); Show(SceneFindItemChild(g_scene, parent, \"twin\"));"
     "Delete(SceneFindItemChild(g_scene, parent, \"twin\")); Show(SceneFindItemChild(g_scene, parent, \"twin\"));"
     "Show(SceneFindItemChild(g_scene, parent, \"lamp\"));",
     "2 4 none"},
};

class SceneFindScript : public ScenePhysics, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(SceneFindScript, FindsTheItemTheWalkFinds)
{
    auto at = [](int uid) { return At(float(uid), 0, 0); };
    std::string items = ItemTag("MCamera", "twin", 1, "", at(1)) + ItemTag("MLight", "twin", 2, "", at(2)) +
                        ItemTag("MObject", "twin", 3, "", at(3)) + ItemTag("MObject", "twin", 4, "", at(4)) +
                        ItemTag("Trigger", "twin", 5, "", at(5)) +
                        ItemTag("MLight", "lamp", 6, "<Priority=0.2>", at(6)) +
                        ItemTag("MLight", "lamp", 7, "<Priority=0.9>", at(7)) +
                        ItemTag("MObject", "parent", 8, "", at(8));
    const std::string links = " <Links=<Link=<Item=2><Link=8>><Link=<Item=4><Link=8>><Link=<Item=5><Link=8>>>\n";
    dir.Write("more.zml", SceneText(ItemTag("MCamera", "twin", 0, "", at(9))));
    ASSERT_TRUE(ReadScene("find.zml", SceneText(ItemTag("MCamera", "eye", 0) + items, links)));
    Start();
    ASSERT_TRUE(Run("function Find(name) { return SceneFindItem(g_scene, name); }\n"
                    "function Delete(item) { SceneDeleteItem(g_scene, item); SceneFlushDeletionQueue(g_scene); }\n"
                    "g_shown <- [];\n"
                    "function Show(item) { local x = ItemGetPosition(item).x.tointeger(); g_shown.append(x < 0 ? \"none\" : \"\" + x); }\n"));
    ASSERT_TRUE(Run(GetParam().script));
    ASSERT_TRUE(Run("print(\"shown \" + g_shown.reduce(@(a, b) a + \" \" + b));"));
    const std::vector<std::string> lines = ScriptLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("shown ") + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SceneFindScript, ::testing::ValuesIn(ScriptCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST_F(SceneFindScript, AUidHeldTwiceFindsTheItemListedFirst)
{
    // Only for a moment while a file is read; whichever changed last.
    zMObject* first = scene->AddObject("first", nullptr);
    zMObject* second = scene->AddObject("second", nullptr);
    second->SetUid(first->uid);
    EXPECT_EQ(scene->FindFromUid(first->uid), first);
    first->SetUid(40);
    second->SetUid(40);
    EXPECT_EQ(scene->FindFromUid(40), first);
}

} // namespace
