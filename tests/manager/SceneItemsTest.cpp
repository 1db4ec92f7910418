/*
 * Tests the scene's item management: UIDs, finding by kind order, the current camera, duplication,
 * script handles of destroyed items and groups, group membership and placement, and proxies with
 * their depth and item bounds. Before each test, SetUp copies four scene files from the test data
 * into the test directory so that proxies can load them. KeepHandle and HandleIsLive store a
 * script safe pointer under a root-table slot and later read back whether it still points at a
 * live object. Each test builds its scene through the fixture's scene and log, then checks counts,
 * pointers and log lines.
 */
#include "SceneTestSupport.h"

#include "physic/dynamics/TauConstraint.h"
#include "script/SqSafePtr.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Reads the whole file in binary, unchanged. A file that cannot be opened gives an empty string.
std::string DataFile(const std::string& name)
{
    std::ifstream in(std::string(TAVRIN_TEST_DATA) + "/scenes/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SceneItems : public SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // Proxies in these files name each other, so all four must be in the directory before any
        // of them is read.
        for (const char* name : {"cube.zml", "world.zml", "house.zml", "self_proxies.zml"})
            dir.Write(name, DataFile(name));
    }
    // Pushes a handle to the object and keeps it in the root table.
    void KeepHandle(const char* slot, void* object, int32_t kind)
    {
        // The stack goes root, key, pointer. sq_newslot at -3 pops the key and the pointer into
        // the root table, and the final pop removes the root, so the stack ends as it began.
        sq_pushroottable(v);
        sq_pushstring(v, slot, -1);
        SqPushSafePtr(v, object, kind, false);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }
    bool HandleIsLive(const char* slot)
    {
        sq_pushroottable(v);
        sq_pushstring(v, slot, -1);
        // sq_get replaces the key with the slot's value. The pop of two then removes that value
        // and the root table.
        sq_get(v, -2);
        const bool live = SqSafePtrIsLive(v, -1);
        sq_pop(v, 2);
        return live;
    }
};

TEST_F(SceneItems, UidsAreGivenOnceAndFoundByUid)
{
    zMObject* a = scene->AddObject("a", nullptr);
    zMObject* b = scene->AddObject("b", nullptr);
    EXPECT_EQ(a->uid, 0);
    EXPECT_EQ(b->uid, 1);
    b->SetUid(3);
    // Assigning to an item that already has a UID keeps its UID of 3, logs a critical error and
    // leaves the counter at 2, where the two additions left it.
    EXPECT_EQ(scene->AssignItemUId(b), b);
    EXPECT_EQ(b->uid, 3);
    EXPECT_EQ(scene->nextUid, 2);
    EXPECT_EQ(Count("(Critical error) item 'b' already has an uid (3)."), 1u);
    EXPECT_EQ(scene->FindFromUid(3), b);
    // UID 1 was freed when b moved to 3, so the lookup misses and logs once.
    EXPECT_EQ(scene->FindFromUid(1), nullptr);
    EXPECT_EQ(Count("No managed item with UID (1)."), 1u);
    EXPECT_EQ(scene->AssignItemUId(nullptr), nullptr);
}

TEST_F(SceneItems, FindLooksThroughTheKindsInOrder)
{
    // The light is added before the camera, yet Find returns the camera, because cameras are
    // searched before lights.
    zMLight* light = scene->AddLight("twin", 1, 0.5f);
    zMCamera* camera = scene->AddCamera("twin");
    zMObject* parent = scene->AddObject("parent", nullptr);
    zMObject* child = scene->AddObject("twin", nullptr);
    child->object.SetLink(&parent->object);
    EXPECT_EQ(scene->Find("twin"), camera);
    EXPECT_EQ(scene->FindLight("twin"), light);
    EXPECT_EQ(scene->Find("twin", parent), child);
    EXPECT_EQ(scene->Find("nobody", parent), nullptr);
    EXPECT_EQ(Count("No item named 'nobody' in scene. (Being linked to 'parent')"), 1u);

    zMItem* found = nullptr;
    // LocateItem maps a core item back to its scene item and returns that item's kind. It returns
    // 0 for null, and for a core item built outside the scene, such as stranger.
    EXPECT_EQ(scene->LocateItem(&light->light, &found), zMItem::KindLight);
    EXPECT_EQ(found, light);
    EXPECT_EQ(scene->LocateItem(nullptr, &found), 0);
    zItem stranger(&core);
    EXPECT_EQ(scene->LocateItem(&stranger, &found), 0);
    EXPECT_EQ(Count("Could not locate any instance of the provided item."), 1u);
}

TEST_F(SceneItems, TheFirstCameraBecomesCurrentAndADestroyedOneIsReplaced)
{
    zMCamera* first = scene->AddCamera("first");
    zMCamera* second = scene->AddCamera("second");
    EXPECT_EQ(scene->currentCamera, &first->camera);
    renderer->camera = &first->camera;
    // Destroying the current camera promotes the next one and clears the renderer's camera that
    // pointed at it. Destroying the last camera leaves no current camera.
    EXPECT_TRUE(scene->DestroyItem(first));
    EXPECT_EQ(scene->currentCamera, &second->camera);
    EXPECT_EQ(renderer->camera, nullptr);
    EXPECT_TRUE(scene->DestroyItem(second));
    EXPECT_EQ(scene->currentCamera, nullptr);
}

TEST_F(SceneItems, DuplicateCopiesTheItemUnderAFreshUid)
{
    zMObject* parent = scene->AddObject("parent", nullptr);
    zMObject* source = scene->AddObject("crate", nullptr);
    source->object.SetLink(&parent->object);
    source->object.position = zVector(1, 2, 3);
    source->priority = 0.75f;
    zMItem* copy = scene->DuplicateItem(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetKind(), zMItem::KindObject);
    EXPECT_EQ(copy->GetName(), "crate");
    EXPECT_NE(copy->uid, source->uid);
    EXPECT_EQ(scene->FindFromUid(copy->uid), copy);
    EXPECT_FLOAT_EQ(static_cast<zMObject*>(copy)->object.position.y, 2.0f);
    EXPECT_FLOAT_EQ(copy->priority, 0.75f);
    EXPECT_EQ(copy->GetCoreItem()->link, &parent->object);
    EXPECT_TRUE(copy->IsActive());
    // Three objects: the parent, the source and the copy.
    EXPECT_EQ(scene->objects.GetCount(), 3);
}

TEST_F(SceneItems, DestroyedItemsAndGroupsLeaveNoLiveHandles)
{
    zMObject* object = scene->AddObject("o", nullptr);
    zMLight* light = scene->AddLight("l", 1, 0.5f);
    zGroup* group = scene->AddGroup("g");
    group->Add(object, true);
    KeepHandle("h_object", object, SqPtrItem);
    KeepHandle("h_light", static_cast<zMItem*>(light), SqPtrItem);
    KeepHandle("h_group", group, SqPtrSceneGroup);
    ASSERT_TRUE(HandleIsLive("h_object"));
    scene->DeleteItem(object);
    // DeleteItem only queues the item. Its handle dies at the flush, and the flush also takes it
    // out of the group.
    EXPECT_TRUE(HandleIsLive("h_object")) << "a queued item is still there";
    scene->FlushDeletionQueue();
    EXPECT_FALSE(HandleIsLive("h_object"));
    EXPECT_EQ(group->GetItemCount(), 0);
    EXPECT_TRUE(scene->DestroyItem(light));
    EXPECT_FALSE(HandleIsLive("h_light"));
    EXPECT_TRUE(scene->DeleteGroup(group));
    EXPECT_FALSE(HandleIsLive("h_group"));
}

TEST_F(SceneItems, GroupMembershipAndPlacement)
{
    zMObject* a = scene->AddObject("a", nullptr);
    zMObject* b = scene->AddObject("b", nullptr);
    zMObject* root = scene->AddObject("root", nullptr);
    zGroup* group = scene->AddGroup("g");
    EXPECT_EQ(group->Add(a, true), a);
    // With true, a second addition of the same item is refused and logged. With false, it is
    // allowed, so the count reaches 2.
    EXPECT_EQ(group->Add(a, true), nullptr);
    EXPECT_EQ(Count("Duplicate group member 'a', addition blocked."), 1u);
    EXPECT_EQ(group->Add(a, false), a);
    EXPECT_EQ(group->GetItemCount(), 2);
    // Each removal takes out one occurrence: two succeed and the third finds nothing.
    EXPECT_TRUE(group->RemoveItem(a));
    EXPECT_TRUE(group->RemoveItem(a));
    EXPECT_FALSE(group->RemoveItem(a));
    group->Add(a, true);
    group->Add(b, true);
    EXPECT_EQ(group->FindItem("b"), b);
    EXPECT_EQ(group->FindItem("z"), nullptr);
    EXPECT_EQ(Count("Could not find item 'z' in group 'g'."), 1u);

    b->object.position = zVector(1, 0, 0);
    b->UpdateTransform();
    zMatrix4 shift = zMatrix4::TranslationMatrix(zVector(0, 5, 0));
    // b sits at x 1, and the group shift adds 5 to y. Its world translation becomes x 1 (read at
    // m[3]) and y 5 (read at m[7]).
    group->OffsetMatrix(shift);
    EXPECT_FLOAT_EQ(b->object.worldMatrix.m[3], 1.0f);
    EXPECT_FLOAT_EQ(b->object.worldMatrix.m[7], 5.0f);

    // SetRootItem links every member to root. Passing null unlinks them.
    group->SetRootItem(root);
    EXPECT_EQ(a->object.link, &root->object);
    EXPECT_EQ(b->object.link, &root->object);
    group->SetRootItem(nullptr);
    EXPECT_EQ(a->object.link, nullptr);

    group->SetInvisible(true);
    EXPECT_NE(a->object.flags & zItem::Invisible, 0u);
    // Only members are deactivated. root is not in the group, so it stays active.
    group->Activate(false);
    EXPECT_FALSE(a->IsActive());
    EXPECT_FALSE(b->IsActive());
    EXPECT_TRUE(root->IsActive());

    zGroup* other = scene->AddGroup("h");
    other->AddGroupMembers(*group);
    EXPECT_EQ(other->GetItemCount(), 2);
    // Deleting a group queues its members and never touches constraints.
    TauPositionConstraint* constraint = new TauPositionConstraint(&scene->physics, &a->body, &root->body, nullptr, nullptr, 7);
    scene->physics.AddConstraint(constraint);
    group->AddConstraint(constraint, true);
    EXPECT_TRUE(scene->DeleteGroup(group));
    // Deleting the group queues its two members, a and b, and the constraint stays in the physics
    // world.
    EXPECT_EQ(scene->deletionQueue.size(), 2u);
    EXPECT_EQ(scene->physics.constraints.GetCount(), 1);
    scene->FlushDeletionQueue();
    // The flush destroys a and b, so the other group, which had copied them, drops to zero.
    EXPECT_EQ(other->GetItemCount(), 0);

    // A constraint that dies leaves every group that held it.
    other->AddConstraint(constraint, true);
    // A constraint already held is refused, so the count stays at 1.
    EXPECT_EQ(other->AddConstraint(constraint, true), nullptr);
    EXPECT_EQ(other->GetConstraintCount(), 1);
    KeepHandle("h_constraint", constraint, SqPtrPhysicConstraint);
    // Removing it from the physics world drops it from every group and kills its script handle.
    scene->physics.RemoveConstraint(constraint);
    EXPECT_EQ(other->GetConstraintCount(), 0);
    EXPECT_FALSE(HandleIsLive("h_constraint"));
}

TEST_F(SceneItems, ProxiesInstantiateTheirSceneOnce)
{
    ASSERT_TRUE(scene->FromMetaFileStoreGroup("house.zml", nullptr, zScene::LoadAll, 0));
    scene->Setup(true, 1024);
    // porch: objects only, placed at the proxy; the links to the file's
    // cameras and lights are masked.
    zGroup* porch = scene->FindGroup("porch");
    ASSERT_NE(porch, nullptr);
    // porch holds only objects, two of them, and its cube sits at x 100 and y 1.
    EXPECT_EQ(porch->GetItemCount(), 2);
    for (zMItem* item : porch->GetItems())
        EXPECT_EQ(item->GetKind(), zMItem::KindObject);
    zMItem* cube = porch->FindItem("cube");
    ASSERT_NE(cube, nullptr);
    EXPECT_FLOAT_EQ(cube->GetCoreItem()->worldMatrix.m[3], 100.0f);
    EXPECT_FLOAT_EQ(cube->GetCoreItem()->worldMatrix.m[7], 1.0f);
    EXPECT_EQ(scene->FindObject("porch")->proxyLink, porch);
    // attic: every kind, named by its ProxyGroup.
    zGroup* attic = scene->FindGroup("attic_world");
    ASSERT_NE(attic, nullptr);
    // The attic group takes every kind from its file: seven items and one constraint.
    EXPECT_EQ(attic->GetItemCount(), 7);
    EXPECT_EQ(attic->GetConstraintCount(), 1);
    // The proxy's own groups take the new members.
    EXPECT_EQ(scene->FindGroup("estate")->GetItemCount(), 3);
    EXPECT_EQ(Count("Proxy item could not spawn 'missing.zml', failed to load file."), 1u);

    const size_t objects = size_t(scene->objects.GetCount());
    // A second set-up spawns no more objects and does not log the missing file again, so each
    // proxy spawns once.
    scene->Setup(true, 1024);
    EXPECT_EQ(size_t(scene->objects.GetCount()), objects);
    EXPECT_EQ(Count("Proxy item could not spawn 'missing.zml', failed to load file."), 1u);

    // Proxies are never drawn; their content is.
    Start();
    renderer->ResetItemStack();
    scene->RenderToQueue(0);
    const std::vector<std::string> pushed = renderer->Pushed();
    EXPECT_EQ(std::count(pushed.begin(), pushed.end(), "porch"), 0);
    // The proxy object porch is never pushed, while cube is pushed twice.
    EXPECT_EQ(std::count(pushed.begin(), pushed.end(), "cube"), 2);
}

TEST_F(SceneItems, ProxyRootsItsParametersOnANamedItem)
{
    dir.Write("inner.zml", SceneText(ItemTag("MObject", "target", 0) + ItemTag("MObject", "bare", 1)));
    const std::string proxy =
        "<ProxyScene=\"inner.zml\"><Proxy><ProxyRootParamTo=\"target\">"
        "<ScriptUnit=<ParmList=<Parm=<Id=\"speed\"><Value=2.5>>>>";
    // p roots the parameter speed to target, while q roots to an item its file does not have.
    ASSERT_TRUE(ReadScene("outer.zml", SceneText(ItemTag("MObject", "p", 0, proxy) +
                                                 ItemTag("MObject", "q", 1, "<ProxyScene=\"inner.zml\"><Proxy><ProxyRootParamTo=\"nobody\">"))));
    scene->Setup(false, 0);
    zGroup* group = scene->FindGroup("p");
    ASSERT_NE(group, nullptr);
    zMItem* target = group->FindItem("target");
    ASSERT_NE(target, nullptr);
    // target has no script, so a warning is logged, yet the parameter is still placed on it, as
    // the check at the end shows.
    EXPECT_EQ(Count("Proxy 'p' rooting script parameters to non-scripted item 'target'."), 1u);
    // The group lookup reports the missing target, then the proxy says what it could not do.
    const std::vector<std::string> lines = Lines();
    const auto refused = std::find(lines.begin(), lines.end(),
                                   "[!] zMItem::DoProxy proxy 'q' cannot root script parameters to item 'nobody' as it "
                                   "does not exist.");
    ASSERT_NE(refused, lines.end());
    ASSERT_NE(refused, lines.begin());
    // The group lookup's miss is logged on the line just before the proxy's refusal.
    EXPECT_EQ(*(refused - 1), "[*] zGroup::FindItem Could not find item 'nobody' in group 'q'.");
    EXPECT_EQ(Count("Could not find item 'target'"), 0u);
    ASSERT_EQ(target->script.GetParameters().GetCount(), 1);
    EXPECT_FLOAT_EQ(static_cast<zScriptParameter*>(target->script.GetParameters().GetFirst())->GetFloat(), 2.5f);
}

} // namespace

namespace {

TEST_F(SceneItems, AProxyOfItsOwnFileStopsAtTheDepthLimit)
{
    ASSERT_TRUE(ReadScene("self.zml", SceneText(ItemTag("MCamera", "eye", 0) +
                                                ItemTag("MObject", "again", 1, "<Proxy><ProxyScene=\"self.zml\"><ProxyFlag=-1>"))));
    scene->Setup(false, 0);
    // The file's two items, once per level.
    EXPECT_EQ(scene->allItems.size(), size_t(2 * (zScene::MaxProxyDepth + 1)));
    EXPECT_EQ(Count("proxies deep, 'self.zml' not instantiated."), 1u);
}

// Four self-proxies per level would make 87,380 items within the depth
// bound; the items bound stops them and the rest of the scene stays.
TEST_F(SceneItems, ProxiesOfOneSetupStopAtTheItemsBound)
{
    ASSERT_TRUE(ReadScene("top.zml", SceneText(ItemTag("MCamera", "eye", 0) + ItemTag("MObject", "floor", 1) +
                                               ItemTag("MObject", "porch", 2, "<Proxy><ProxyScene=\"world.zml\">") +
                                               ItemTag("MObject", "swarm", 3,
                                                       "<Proxy><ProxyScene=\"self_proxies.zml\">"))));
    // Collision space for every item the bound allows, with room to spare.
    ASSERT_TRUE(scene->collision.SAP_Allocate(zScene::MaxProxyItems + 64));
    Start();
    // Four items come from top.zml itself, so the rest were created through proxies.
    const size_t created = scene->allItems.size() - 4;
    EXPECT_LE(created, size_t(zScene::MaxProxyItems));
    // The bound stops creation within four items of the limit, never past it.
    EXPECT_GT(created, size_t(zScene::MaxProxyItems - 4));
    const std::string refused = "would create more than " + std::to_string(zScene::MaxProxyItems) +
                                " items through proxies in one set-up, 'self_proxies.zml' not instantiated.";
    EXPECT_EQ(Count(refused), 1u);
    EXPECT_EQ(Count("[!] zMItem::DoProxy Proxy item 'p"), 1u);
    // The proxies left over (those past the bound and those nested too deep)
    // are summed up in one line.
    EXPECT_EQ(Count("more proxies not instantiated, past the bounds of one set-up."), 1u);
    // No depth message appears, because proxies nested too deep are counted in the summary line
    // instead.
    EXPECT_EQ(Count("proxies deep"), 0u);

    // What was read before stays and runs.
    ASSERT_NE(scene->FindCamera("eye"), nullptr);
    ASSERT_NE(scene->FindObject("floor"), nullptr);
    zGroup* porch = scene->FindGroup("porch");
    ASSERT_NE(porch, nullptr);
    EXPECT_EQ(porch->GetItemCount(), 2);
    zMItem* cube = porch->FindItem("cube");
    ASSERT_NE(cube, nullptr);
    EXPECT_FLOAT_EQ(cube->GetCoreItem()->worldMatrix.m[7], 1.0f);
    const size_t items = scene->allItems.size();
    // A second set-up after the refusal adds nothing.
    scene->Setup(false, 0);
    EXPECT_EQ(scene->allItems.size(), items);
}

} // namespace
