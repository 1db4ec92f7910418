/*
 * Runs a scene's lifecycle and its services to the renderer. zSceneScriptUnit caches three scene
 * script callbacks; zSceneItemList adds a name index to an item list, mapping each name to the
 * entries holding it by insertion order and each entry back to its place. zScene wires physics,
 * collision and script back to itself at construction, then moves through Setup (proxies, world
 * matrices, item setup, scripts, light order), Reset and DeleteContent, and defers its own
 * deletion while a walk is under way. Its property callback answers renderer queries for nearby
 * lights, visible lights in resumable batches, and ambient colour.
 */
#include "manager/scene/zScene.h"
#include "manager/scene/zSceneRecord.h"

#include "core/font/zRasterFont.h"
#include "core/geometry/zGeometry.h"
#include "core/light/zLight.h"
#include "core/render/zRenderer.h"
#include "core/zad/Tavrin.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/filesystem/zIOBaseFS.h"
#include "framework/math/zFrustum.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/system/zLogStream.h"
#include "framework/math/zIntervals.h"
#include "framework/system/zAssert.h"
#include "manager/item/zMKinds.h"
#include "script/SqSafePtr.h"
#include "script/zScriptMaster.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int32_t SceneModule = 8;

// The memory-category word of the scene's allocating operations.
class SceneModuleScope : public zModuleTagScope {
public:
    // While alive, the scope tags allocations with the scene's module category.
    SceneModuleScope() : zModuleTagScope(SceneModule) {}
};

} // namespace

// --- Scene script unit -------------------------------------------------------

zSceneScriptUnit::zSceneScriptUnit(zScriptMaster* master) : zScriptUnit(master)
{
    // Each slot starts as a null object before any script unit is opened.
    for (HSQOBJECT& callback : callbacks)
        sq_resetobject(&callback);
}

zSceneScriptUnit::~zSceneScriptUnit()
{
    for (HSQOBJECT& callback : callbacks)
        ReleaseMember(callback);
}

bool zSceneScriptUnit::OpenScriptUnit()
{
    // When the base open fails, the cached callbacks are left untouched.
    if (!zScriptUnit::OpenScriptUnit())
        return false;
    static const char* const names[CallbackCount] = {"OnRenderDone", "OnRenderUI", "OnUpdate"};
    if (IsOpened()) {
        for (int32_t i = 0; i < CallbackCount; ++i) {
            // The old references are released before the lookup so reopening a unit does not leak
            // the previous instance's members.
            ReleaseMember(callbacks[i]);
            GetInstanceMember(names[i], callbacks[i]);
        }
    }
    return true;
}

void zSceneScriptUnit::CloseScriptUnit()
{
    for (HSQOBJECT& callback : callbacks)
        ReleaseMember(callback);
    zScriptUnit::CloseScriptUnit();
}

bool zSceneScriptUnit::Call(Callback which)
{
    // Returns false, without calling, when the callback is not cached or the call cannot be set
    // up; otherwise returns the call's result.
    if (!HasCallback(which) || !SetupFunctionCall(nullptr, &callbacks[which]))
        return false;
    return DoFunctionCall(0);
}

bool zSceneScriptUnit::CallIfPresent(const char* name)
{
    // A missing function fails the setup, so this is a quiet no-op returning false.
    if (!SetupFunctionCall(name))
        return false;
    return DoFunctionCall(0);
}

namespace {

std::string_view NameOf(const zLinkedListIdEntry* entry)
{
    const char* name = entry->id.Get();
    return name != nullptr ? std::string_view(name) : std::string_view();
}

} // namespace

void zSceneItemList::Index(zLinkedListIdEntry* entry, uint64_t order)
{
    // A nameless entry is indexed under the empty name.
    const std::string_view name = NameOf(entry);
    auto holders = names.find(name);
    if (holders == names.end())
        holders = names.emplace(std::string(name), Holders()).first;
    holders->second.emplace(order, entry);
    // Place stores a pointer into the names node; that pointer stays valid because nodes are only
    // moved by extract and insert, which keep their addresses.
    places[entry] = Place{order, &*holders};
}

void zSceneItemList::Unindex(const zLinkedListEntry* entry)
{
    const auto place = places.find(entry);
    if (place == places.end())
        return;
    Names::value_type* holders = place->second.name;
    // Removing the last holder also erases the name, so every name in the index has at least one
    // holder; FindFirst relies on that when it takes begin().
    holders->second.erase(place->second.order);
    if (holders->second.empty())
        names.erase(names.find(std::string_view(holders->first)));
    places.erase(place);
}

void zSceneItemList::AppendItem(zLinkedListIdEntry* entry)
{
    Add(entry, true, true);
    // Orders come from an ever-growing counter, so entries added later sort after earlier ones
    // with the same name.
    Index(entry, nextPlace++);
}

void zSceneItemList::Rename(const zLinkedListIdEntry* entry)
{
    const auto place = places.find(entry);
    const std::string_view name = NameOf(entry);
    // Entries outside the index and renames to the same name change nothing.
    if (place == places.end() || place->second.name->first == name)
        return;
    // The entry's node moves between the names, and the name's own node is
    // reused when it empties: a file's items are added nameless, then named.
    Names::value_type* from = place->second.name;
    auto holder = from->second.extract(place->second.order);
    auto to = names.find(name);
    // Example: an item added nameless then named "door" is the sole holder of the empty name, so
    // that name's node is extracted, rekeyed to "door" and reinserted without a new allocation.
    if (to == names.end() && from->second.empty()) {
        auto renamed = names.extract(names.find(std::string_view(from->first)));
        renamed.key().assign(name);
        to = names.insert(std::move(renamed)).position;
    } else {
        if (from->second.empty())
            names.erase(names.find(std::string_view(from->first)));
        if (to == names.end())
            to = names.emplace(std::string(name), Holders()).first;
    }
    to->second.insert(std::move(holder));
    // The entry's place must point at its new name's node, or Unindex would erase from the wrong
    // name.
    place->second.name = &*to;
}

void zSceneItemList::Reorder(const std::vector<zLinkedListIdEntry*>& order)
{
    // The whole index is rebuilt and numbering restarts at 0, so name lookups then follow the new
    // order.
    Clear(false);
    names.clear();
    places.clear();
    nextPlace = 0;
    for (zLinkedListIdEntry* entry : order)
        AppendItem(entry);
}

zLinkedListIdEntry* zSceneItemList::FindFirst(const char* name) const
{
    const auto holders = names.find(name != nullptr ? std::string_view(name) : std::string_view());
    // An unknown name (a null name reads as the empty one) returns null.
    return holders != names.end() ? holders->second.begin()->second : nullptr;
}

bool zSceneItemList::UnlinkItem(zLinkedListEntry* entry)
{
    // An entry with no neighbours is in the list only if it is first; otherwise it is refused, so
    // a second unlink is harmless.
    if (entry == nullptr || (entry->prev == nullptr && entry->next == nullptr && first != entry))
        return false;
    // The index entry goes before the links are cut, keeping index and list consistent.
    Unindex(entry);
    if (entry->prev != nullptr)
        entry->prev->next = entry->next;
    else
        first = entry->next;
    if (entry->next != nullptr)
        entry->next->prev = entry->prev;
    else
        last = entry->prev;
    entry->prev = nullptr;
    entry->next = nullptr;
    --count;
    return true;
}

// --- Construction --------------------------------------------------------------

void zScene::StepHook::OnStep(void* userData, bool stepped)
{
    // Forwards the physics step notification to the scene given as user data at construction.
    static_cast<zScene*>(userData)->PhysicStepHook(stepped);
}

zScene::zScene(Tavrin* coreObject, zScriptMaster* master)
    : script(master), core(coreObject), ui(coreObject, master), scriptMaster(master)
{
    SceneModuleScope module;
    // Physics, collision and script are pointed back at this scene; the destructor clears the
    // physics side again.
    physics.collision = &collision;
    for (zTimer& timer : timers)
        timer.Reset();
    physics.stepCallback = &stepHook;
    physics.callbackUserData = this;
    physics.sceneServices = this;
    collision.pairReader = &zScene::CollisionPairsRead;
    collision.pairReaderContext = this;
    script.SetOwner(this, SqPtrScene);
    commandManager.DefineACECommand("toposition", 0, 3);
    commandManager.DefineACECommand("offsetposition", 1, 3);
    commandManager.DefineACECommand("tooffset", 2, 3);
    commandManager.DefineACECommand("toscale", 3, 3);
    commandManager.DefineACECommand("torotation", 4, 3);
    commandManager.DefineACECommand("toalpha", 5, 1);
    shaderIncludes.SetNotOwned(false);
}

zScene::~zScene()
{
    // Destroying the scene during a walk is not allowed; Delete defers instead.
    TAVRIN_ASSERT(walkDepth == 0);
    // Set before DeleteContent so RefuseWhileDeleting turns away anything the final scripts try to
    // add.
    deletion = Deletion::UnderWay;
    AbandonReplay(replayRecord);
    // The last scripts of the scene run here: what they could add is refused.
    DeleteContent(false);
    // A profiler made by those scripts goes too.
    delete profilerFont;
    profilerFont = nullptr;
    // The renderer is unhooked only if it still calls back into this scene.
    if (renderer != nullptr && renderer->propertyContext == this) {
        renderer->propertyCallback = nullptr;
        renderer->propertyContext = nullptr;
    }
    // The world's constraints went with the content, each telling the scene.
    TAVRIN_ASSERT(physics.constraints.IsEmpty());
    physics.stepCallback = nullptr;
    physics.callbackUserData = nullptr;
    physics.sceneServices = nullptr;
    // Script handles to this scene are invalidated last, after every script has run.
    SqSafePtrInvalidate(this);
}

void zScene::Delete(zScene* scene)
{
    // A second request while one is pending or under way is ignored.
    if (scene == nullptr || scene->deletion != Deletion::None)
        return;
    // During a walk the scene is only marked Pending rather than destroyed under the running loop.
    if (scene->walkDepth > 0) {
        scene->deletion = Deletion::Pending;
        return;
    }
    delete scene;
}

void zScene::SetFileLoader(zSceneFileLoader loader, void* context)
{
    fileLoader = loader;
    fileLoaderContext = context;
}

void zScene::SetRenderless(bool renderless)
{
    // Only FlagRenderless changes; other flag bits are kept.
    if (renderless)
        flags |= FlagRenderless;
    else
        flags &= ~FlagRenderless;
}

// --- Lifecycle -------------------------------------------------------------------

void zScene::Setup(bool testGeometries, int32_t octreeParameter)
{
    SceneModuleScope module;
    zItemWalk walk(this);
    *GlobalLogStream << "[H] Scene setup\n\n";
    // Proxies add items to the list while it is walked; the new ones are
    // proxies of their own only through their own files, which they read at
    // their turn further down the list.
    proxyItemsLeft = MaxProxyItems;
    // The per-set-up budgets bound how many items and tags proxies may create, so proxy files that
    // include each other cannot grow the list without end.
    proxyTagsLeft = MaxProxyTags;
    proxyRefusals = 0;
    deferWorldUpdates = true;
    // An index loop, not an iterator: DoProxy appends to allItems, and each new item gets its own
    // turn further down.
    for (size_t i = 0; i < allItems.size(); ++i)
        DoProxy(allItems[i]);
    deferWorldUpdates = false;
    // World matrices updated while proxies were read were postponed and are now computed once,
    // inside one world pass.
    if (worldUpdatesPending) {
        worldUpdatesPending = false;
        zItem::WorldPass pass;
        for (zMItem* item : allItems) {
            if (item->GetCoreItem() != nullptr)
                item->GetCoreItem()->UpdateWorldMatrix();
        }
    }
    // The count logged is of refusals after the first one.
    if (proxyRefusals > 1)
        LogError("zScene::Setup") << (proxyRefusals - 1)
                                  << " more proxies not instantiated, past the bounds of one set-up.\n";
    if (testGeometries)
        TestOptimizeGeometries(octreeParameter);
    {
        const std::vector<zMItem*> items = allItems.Snapshot();
        for (zMItem* item : items)
            item->Setup();
    }
    // Both lists are emptied before the item scripts are set up.
    logicUpdateList.clear();
    triggerWatchList.clear();
    {
        // "OnSetup" may destroy items: walk a copy, skipping what left.
        const std::vector<zMItem*> items = allItems.Snapshot();
        for (zMItem* item : items) {
            if (!item->IsRetired())
                item->SetupScript();
        }
    }
    // The scene script is opened only once; OnSetup runs only when this call opened it.
    if (!script.IsOpened() && script.OpenScriptUnit() && script.IsOpened())
        script.CallIfPresent("OnSetup");
    // Lights are ordered after all items, including those from proxies, exist.
    SortLightsByPriority();
}

void zScene::Reset()
{
    SceneModuleScope module;
    zItemWalk walk(this);
    *GlobalLogStream << "[H] Scene reset\n";
    // Collision and physics are reset before items are moved back, so their new locations do not
    // meet stale state.
    collision.ResetItems();
    physics.Reset();
    const std::vector<zMItem*> items = allItems.Snapshot();
    // Recorded locations are applied to every item before any reset, so resets see final
    // positions.
    for (zMItem* item : items)
        item->ApplyRecordedLocation();
    {
        // Each matrix of a link chain computed once, not the chain above
        // every item; no script runs in the loop.
        zItem::WorldPass pass;
        for (zMItem* item : items)
            item->ResetItem();
    }
    // Item OnReset scripts run after every reset is done; the scene's own OnReset follows them.
    for (zMItem* item : items) {
        if (!item->IsRetired() && item->script.SetupFunctionCall("OnReset"))
            item->script.DoFunctionCall(0);
    }
    script.CallIfPresent("OnReset");
    for (zTimer& timer : timers)
        timer.Reset();
    // Timers and the frame clock restart, and the quit flag is cleared, so the reset scene runs
    // from time zero.
    ResetFrameClock();
    UpdateFrameClock();
    flags &= ~FlagQuit;
}

void zScene::DeleteContent(bool keepScript)
{
    SceneModuleScope module;
    // Asked for again by a script this deletion runs: the call under way
    // empties everything.
    if (deletingContent)
        return;
    deletingContent = true;
    zItemWalk walk(this);
    // The scene's OnDelete runs first, while every item still exists.
    script.CallIfPresent("OnDelete");
    replayState = 0;
    FlushDeletionQueue();
    scenePath.Assign("");
    strippedScenePath.Assign("");

    collision.ClearItems();
    // The groups go before the constraints, which each tell the scene as
    // they are deleted (ForgetConstraint): no group is left to search then.
    while (zGroup* group = static_cast<zGroup*>(groups.GetFirst())) {
        groups.Unlink(group);
        SqSafePtrInvalidate(group);
        delete group;
    }
    physics.Clear(false);
    aiWorld.Clear();
    // Every item goes: no link or bone may outlive its target while the
    // lists empty.
    for (zMItem* item : allItems) {
        if (item->GetCoreItem() != nullptr)
            item->GetCoreItem()->link = nullptr;
        if (item->GetKind() == zMItem::KindObject) {
            zObject& skin = static_cast<zMObject*>(item)->object;
            for (uint32_t i = 0; i < skin.boneCount && skin.bones != nullptr; ++i)
                skin.bones[i] = nullptr;
        }
    }
    // The lists that do not own items forget them all first, so that the
    // "OnDelete" of one item meets the others only in the kind lists.
    auto forgetAll = [&] {
        proxyDepth.clear();
        activeItems.clear();
        allItems.clear();
        itemsByUid.clear();
        logicUpdateList.clear();
        triggerWatchList.clear();
        deletionQueue.clear();
        linkOwners.clear();
        boneUsers.clear();
        boneIndexBuilt = false;
    };
    // Called again after the release loop, emptying whatever these lists gained while items were
    // released.
    forgetAll();
    clearing = true;
    for (zSceneItemList* list : {&cameras, &objects, &lights, &triggers}) {
        for (;;) {
            // An item already being destroyed (whose "OnDelete" asked for
            // this) leaves the list itself.
            zLinkedListEntry* entry = list->GetFirst();
            // Entries already retired are skipped; an entry left only retired ends the loop for
            // that list.
            while (entry != nullptr && static_cast<zMItem*>(static_cast<zLinkedListIdEntry*>(entry))->IsRetired())
                entry = entry->next;
            if (entry == nullptr)
                break;
            list->UnlinkItem(entry);
            ReleaseItem(static_cast<zMItem*>(static_cast<zLinkedListIdEntry*>(entry)));
        }
    }
    clearing = false;
    forgetAll();
    // Every item is gone: the next scene read numbers its collision items
    // as a new scene would, and hears its collisions in the same order.
    collision.RestartIds();
    // Unique ids restart from 0 and the free list is dropped, so the next content is numbered as
    // in a new scene.
    nextUid = 0;
    freeUids.clear();
    reuseFrom = 0;
    ui.Clear();
    // With keepScript the scene's script unit stays open along with its script and class names.
    if (!keepScript) {
        script.CloseScriptUnit();
        script.Script.Assign("");
        script.Class.Assign("");
    }
    fogColor = zColor(0.0f, 0.0f, 0.0f, 1.0f);
    fogNear = 0.0f;
    fogFar = 0.0f;
    currentCamera = nullptr;
    deletingContent = false;
}

bool zScene::RefuseWhileDeleting(const char* method) const
{
    // True, and logged, both while content is being deleted and while the scene itself is being
    // destroyed.
    if (!deletingContent && deletion != Deletion::UnderWay)
        return false;
    LogError(method) << "Cannot add to a scene while its content is being deleted.\n";
    return true;
}

bool zScene::RegisterScriptGlobals(HSQUIRRELVM v)
{
    // Without a VM given, the script master's is used; with neither, nothing is registered.
    if (v == nullptr && scriptMaster != nullptr)
        v = scriptMaster->GetVM();
    if (v == nullptr)
        return false;
    // The stack top is saved and restored so the pushes leave the VM stack as found.
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "g_scene", -1);
    SqPushSafePtr(v, this, SqPtrScene, false);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "g_clock_fq", -1);
    sq_pushinteger(v, 10000);
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
    return true;
}

void zScene::RegisterAsPropertyCallback(zRenderer* target)
{
    // Only a previous renderer that still calls back into this scene is unhooked; a null target
    // just unhooks.
    if (renderer != nullptr && renderer != target && renderer->propertyContext == this) {
        renderer->propertyCallback = nullptr;
        renderer->propertyContext = nullptr;
    }
    renderer = target;
    if (renderer == nullptr)
        return;
    renderer->propertyCallback = &zScene::PropertyCallbackEntry;
    renderer->propertyContext = this;
    // Libraries named by a file read before the renderer was bound.
    LoadShaderIncludes();
}

void zScene::LoadShaderIncludes()
{
    if (renderer == nullptr)
        return;
    zLinkedListCursor cursor = {};
    // Entries without a name are skipped.
    while (zLinkedListIdEntry* entry = shaderIncludes.NextAs<zLinkedListIdEntry>(cursor)) {
        if (entry->id.Get() != nullptr)
            renderer->LoadShaderLibrary(entry->id.Get(), "GLSL_Deferred;");
    }
}

void zScene::SetSourcePath(const char* path)
{
    scenePath.Assign(path != nullptr ? path : "");
    // Both paths hold the same text; only the stripped copy loses its search path.
    strippedScenePath.Assign(path != nullptr ? path : "");
    StripSearchPath(strippedScenePath);
}

void zScene::SortLightsByPriority()
{
    // The order bubble passes that swap neighbours of lower priority reach,
    // in n log n: descending, stable for equal priorities. No comparison with
    // a NaN priority holds, so such a light never moves and the lights
    // between two of them are sorted on their own.
    std::vector<zMLight*> order;
    order.reserve(size_t(lights.GetCount()));
    for (zLinkedListEntry* e = lights.GetFirst(); e != nullptr; e = e->next)
        order.push_back(static_cast<zMLight*>(static_cast<zLinkedListIdEntry*>(e)));
    bool moved = false;
    auto higher = [](const zMLight* a, const zMLight* b) { return a->priority > b->priority; };
    for (size_t start = 0; start < order.size();) {
        size_t stop = start;
        // A priority equals itself unless it is NaN, so the run stops at the first NaN light.
        while (stop < order.size() && order[stop]->priority == order[stop]->priority)
            ++stop;
        if (!std::is_sorted(order.begin() + start, order.begin() + stop, higher)) {
            std::stable_sort(order.begin() + start, order.begin() + stop, higher);
            moved = true;
        }
        // Skips the NaN light at stop, which keeps its place.
        start = stop + 1;
    }
    if (!moved)
        return;
    // The list is rebuilt only if some run was actually out of order, avoiding a needless reindex.
    lights.Reorder(std::vector<zLinkedListIdEntry*>(order.begin(), order.end()));
}

void zScene::RecordLocation()
{
    for (zMItem* item : allItems)
        item->RecordLocation();
}

zCamera* zScene::SetCurrentCamera(zCamera* camera)
{
    if (camera == nullptr) {
        // A null camera falls back to the first camera in the list, or null when there are none.
        zMCamera* first = static_cast<zMCamera*>(static_cast<zLinkedListIdEntry*>(cameras.GetFirst()));
        camera = first != nullptr ? &first->camera : nullptr;
    }
    currentCamera = camera;
    return currentCamera;
}

void zScene::TestOptimizeGeometries(int32_t octreeParameter)
{
    if (core == nullptr)
        return;
    zLinkedListCursor cursor = {};
    while (zGeometry* geometry = core->GetGeometries().NextAs<zGeometry>(cursor))
        TestOptimizeGeometry(geometry, octreeParameter);
}

void zScene::TestOptimizeGeometry(zGeometry* geometry, int32_t octreeParameter)
{
    // The proxies of a geometry are geometries too, tested in turn; the
    // depth bound keeps a cycle of proxies from recursing without end.
    std::vector<zGeometry*> pending{geometry};
    // At most 64 entries are examined, however many proxies are queued.
    for (size_t i = 0; i < pending.size() && i < 64; ++i) {
        zGeometry* g = pending[i];
        if (g == nullptr)
            continue;
        // A skinned mesh stays whole: the leaves would carry no weights.
        if (g->octree == nullptr && g->polygonCount > 8192 && g->skinWeights == nullptr) {
            int32_t users = 0;
            zLinkedListCursor cursor = {};
            while (zLinkedListIdEntry* entry = objects.NextAs<zLinkedListIdEntry>(cursor)) {
                // Counting stops at two users, enough to decide between building and warning.
                if (static_cast<zMObject*>(entry)->object.geometry == g && ++users >= 2)
                    break;
            }
            const char* name = g->id.Get() != nullptr ? g->id.Get() : "";
            // Only a geometry used by exactly one object gets an octree; one with no users is left
            // alone.
            if (users == 1) {
                *GlobalLogStream << "   Generating octree for geometry '" << name << "'.\n";
                g->CreateOctree(octreeParameter);
            } else if (users >= 2) {
                LogWarning("zScene::TestOptimizeGeometry")
                    << "Geometry '" << name << "' should be optimized but will not be as it is used by more than one item.\n";
            }
        }
        // A geometry that names itself as a proxy is cleared so it is not queued again.
        if (g->lodProxy == g)
            g->lodProxy = nullptr;
        if (g->shadowProxy == g)
            g->shadowProxy = nullptr;
        pending.push_back(g->lodProxy);
        pending.push_back(g->shadowProxy);
    }
}

// --- Property callback -----------------------------------------------------------

bool zScene::PropertyCallbackEntry(int32_t kind, zRendererPropertyRequest& request)
{
    zScene* scene = static_cast<zScene*>(request.context);
    // A request without a scene context is refused.
    return scene != nullptr && scene->PropertyCallback(kind, request);
}

namespace {

zVector WorldPosition(const zItem& item)
{
    // The position is read from elements 3, 7 and 11 of the world matrix, with w set to 1.
    return zVector(item.worldMatrix.m[3], item.worldMatrix.m[7], item.worldMatrix.m[11], 1.0f);
}

float SquaredDistance(const zVector& a, const zVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

bool zScene::PropertyCallback(int32_t kind, zRendererPropertyRequest& request)
{
    switch (kind) {
    case PropertyLightProximity: {
        request.count = 0;
        // maximum is clamped to 0 through MaxLights so it never exceeds the request's array.
        const int32_t maximum = std::clamp(request.maximum, 0, int32_t(zRendererPropertyRequest::MaxLights));
        zLinkedListCursor cursor = {};
        // When all lights fit, every active one is returned unsorted, in list order.
        if (lights.GetCount() <= maximum) {
            while (zLinkedListIdEntry* entry = lights.NextAs<zLinkedListIdEntry>(cursor)) {
                zMLight* light = static_cast<zMLight*>(entry);
                if (light->IsActive())
                    request.lights[request.count++] = &light->light;
            }
        } else {
            zFloatKeyedPair pairs[zRendererPropertyRequest::MaxLights];
            zLight* candidates[zRendererPropertyRequest::MaxLights];
            int32_t collected = 0;
            while (zLinkedListIdEntry* entry = lights.NextAs<zLinkedListIdEntry>(cursor)) {
                zMLight* light = static_cast<zMLight*>(entry);
                if (!light->IsActive())
                    continue;
                // The squared distance is scaled by one minus the priority: at distance 10 a light
                // of priority 0.5 keys 50, the same as a priority-0 light at about 7.07.
                pairs[collected].key = SquaredDistance(WorldPosition(light->light), request.position) *
                                       (1.0f - light->priority);
                // value keeps the candidate index, so after the pairs are sorted each key still
                // finds its light.
                pairs[collected].value = collected;
                candidates[collected] = &light->light;
                // Collection stops when the arrays fill; active lights after that are not
                // considered.
                if (++collected == zRendererPropertyRequest::MaxLights) {
                    LogWarning("zScene::PropertyCallback")
                        << "the light proximity query cannot sort more than 256 lights! CORRECT THE HACK!\n";
                    break;
                }
            }
            if (collected > 1)
                SortFloatKeyedPairs(pairs, 0, collected - 1);
            const int32_t n = std::min(maximum, collected);
            for (int32_t i = 0; i < n; ++i)
                request.lights[request.count++] = candidates[pairs[i].value];
        }
        request.handled = 1;
        return true;
    }
    case PropertyVisibleLights: {
        request.count = 0;
        // resume holds the last light returned by the previous call; the next call continues after
        // it.
        zLinkedListEntry* entry = request.resume != nullptr
                                      ? static_cast<zLinkedListEntry*>(const_cast<void*>(request.resume))->next
                                      : lights.GetFirst();
        request.resume = nullptr;
        for (; entry != nullptr; entry = entry->next) {
            zMLight* light = static_cast<zMLight*>(static_cast<zLinkedListIdEntry*>(entry));
            if (!light->IsActive())
                continue;
            const zLight& l = light->light;
            const zVector position = WorldPosition(l);
            // A light of range 0 skips the distance test; any other is dropped once the distance
            // reaches range plus clip distance.
            if (l.range != 0.0f) {
                if (std::sqrt(SquaredDistance(position, request.position)) >= l.range + l.clipDistance)
                    continue;
            }
            if (request.frustum != nullptr) {
                // A point light of range 0 lights the whole screen from wherever it is.
                if (l.type == zLight::TypePoint && l.range != 0.0f &&
                    request.frustum->ClassifySphere(position, l.range) == 0)
                    continue;
                // Spot lights are tested by their own frustum; any other light type passes the
                // frustum stage.
                if (l.type == zLight::TypeSpot && request.frustum->ClassifyFrustum(l.frustum) == 0)
                    continue;
            }
            request.lights[request.count++] = &light->light;
            // A full batch stores its last light in resume; a null resume after the call means the
            // list is finished.
            if (request.count == zRendererPropertyRequest::VisibleBatch) {
                request.resume = entry;
                break;
            }
        }
        request.handled = 1;
        return true;
    }
    case PropertyAmbient:
        // All four channels, alpha included, are scaled by the same intensity.
        request.ambient[0] = ambientColor.r * ambientIntensity;
        request.ambient[1] = ambientColor.g * ambientIntensity;
        request.ambient[2] = ambientColor.b * ambientIntensity;
        request.ambient[3] = ambientColor.a * ambientIntensity;
        request.handled = 1;
        return true;
    default:
        *GlobalLogStream << "** Scene could not process one of the property request (" << kind << ").\n";
        return false;
    }
}
