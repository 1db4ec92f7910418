/*
 * Keeps a scene's items registered, numbered, listed and findable, and retires them through
 * deferred deletion. Creation runs from an Add method through Enlist, which takes a UID and
 * appends the item to its kind list (cameras, objects, lights or triggers). Items also sit in
 * allItems, in a multimap from UID, and optionally in the active, logic-update, trigger-watch and
 * deletion lists and in groups. DeleteItem queues and deactivates an item; FlushDeletionQueue then
 * calls DestroyItem, which retires it inside an item walk. EndItemWalk frees the retired items,
 * and the scene itself if its deletion is pending, when the outermost walk closes. UnregisterItem
 * strips a leaving item from every list and reference. DoProxy reads another scene file into a
 * group, limited by nesting depth and by per-set-up budgets of tags and items.
 */
#include "core/geometry/zGeometry.h"
#include "core/render/zRenderer.h"
#include "core/zad/Tavrin.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zAssert.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"
#include "manager/scene/zSceneRecord.h"
#include "physic/dynamics/TauConstraint.h"
#include "script/SqSafePtr.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// A null string becomes "", so names can go straight into log streams.
const char* NameOf(const zString& name)
{
    return name.Get() != nullptr ? name.Get() : "";
}

const char* NameOf(const zMItem* item)
{
    return NameOf(item->GetName());
}

template <class T> T* ItemOf(zLinkedListEntry* entry)
{
    // The kind lists hold zLinkedListIdEntry objects, so the cast goes through that type before
    // reaching the item class.
    return static_cast<T*>(static_cast<zLinkedListIdEntry*>(entry));
}

// Every tag of the document, shortcuts not followed.
int64_t CountTags(const zMetaFile& document)
{
    // An explicit stack replaces recursion, so a deeply nested document cannot exhaust the call
    // stack. One root with two children counts 3.
    int64_t count = 0;
    std::vector<const zMetaTag*> pending;
    for (const zMetaTag* root = document.GetFirstRootTag(); root != nullptr; root = root->GetNextSibling())
        pending.push_back(root);
    while (!pending.empty()) {
        const zMetaTag* tag = pending.back();
        pending.pop_back();
        ++count;
        for (const zMetaTag* child = tag->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            pending.push_back(child);
    }
    return count;
}

template <class T> T* FindInList(const zSceneItemList& list, const char* name)
{
    // A null name is answered before the list's own lookup; otherwise the first entry of that name
    // wins.
    if (name == nullptr)
        return nullptr;
    return static_cast<T*>(list.FindFirst(name));
}

} // namespace

// --- Services --------------------------------------------------------------------

void zScene::RegisterItem(zMItem* item)
{
    // The Contains test keeps a second registration from adding a duplicate to allItems or to the
    // UID map.
    if (!allItems.Contains(item)) {
        allItems.push_back(item);
        itemsByUid.emplace(item->uid, item);
    }
}

void zScene::ForgetUid(zMItem* item, int32_t uid)
{
    // Only the entry that pairs this UID with this item is erased; another item briefly holding
    // the same UID keeps its entry.
    auto [first, last] = itemsByUid.equal_range(uid);
    for (auto at = first; at != last; ++at) {
        if (at->second == item) {
            itemsByUid.erase(at);
            return;
        }
    }
}

void zScene::ItemRenamed(zMItem* item)
{
    // Items of no listed kind have no list to update.
    if (zSceneItemList* list = KindList(item))
        list->Rename(item);
}

void zScene::ItemUidChanged(zMItem* item, int32_t previous)
{
    // The entry moves to its new UID without an allocation: a file's items
    // change theirs several times as they are read.
    auto [first, last] = itemsByUid.equal_range(previous);
    // If no entry pairs the old UID with this item, the map is left untouched.
    for (auto at = first; at != last; ++at) {
        if (at->second == item) {
            auto entry = itemsByUid.extract(at);
            entry.key() = item->uid;
            itemsByUid.insert(std::move(entry));
            return;
        }
    }
}

void zScene::CoreItemAttached(zMItem* item)
{
    // The map is keyed by the address of the core item's link field. UnlinkItemChilds uses it to
    // turn the parent's weak references back into items, and only registered items are entered.
    if (allItems.Contains(item))
        linkOwners[item->GetCoreItem()->link.Address()] = item;
}

void zScene::UnregisterItem(zMItem* item)
{
    proxyDepth.erase(item);
    if (zSceneItemList* list = KindList(item))
        list->UnlinkItem(item);
    if (const zItem* core = item->GetCoreItem())
        linkOwners.erase(core->link.Address());
    // The UID entry is dropped only while the item is still registered, since registration is what
    // added it.
    if (allItems.Contains(item))
        ForgetUid(item, item->uid);
    allItems.Remove(item);
    activeItems.Remove(item);
    logicUpdateList.Remove(item);
    triggerWatchList.Remove(item);
    deletionQueue.Remove(item);
    RemoveFromGroups(item);
    if (item->GetKind() == zMItem::KindCamera) {
        // A camera that leaves is no longer the view, even while a walk
        // keeps its memory.
        zCamera* camera = &static_cast<zMCamera*>(item)->camera;
        // SetCurrentCamera is used rather than clearing the pointer, so the scene's own handling
        // of a camera change runs.
        if (currentCamera == camera)
            SetCurrentCamera(nullptr);
        zRenderer* target = core != nullptr ? core->renderer : nullptr;
        if (target != nullptr && target->camera == camera)
            target->camera = nullptr;
    } else if (item->GetKind() == zMItem::KindObject) {
        // Objects pushed for this frame are drawn after the scene's
        // callbacks ran.
        zObject& object = static_cast<zMObject*>(item)->object;
        zRenderer* target = object.core != nullptr ? object.core->renderer : nullptr;
        if (target != nullptr)
            target->RemoveObject(&object);
    }
    // Skins must not keep driving bones from an item that is gone.
    if (!clearing && item->GetCoreItem() != nullptr)
        ReleaseBones(item->GetCoreItem());
}

void zScene::ReleaseBones(const zItem* bone)
{
    // The bone-to-slot index is built lazily and rebuilt whenever zObject's binding epoch has
    // changed since the last build, so a run of removals costs one scan of the skins plus a lookup
    // each.
    if (!boneIndexBuilt || boneIndexEpoch != zObject::GetBindingEpoch()) {
        boneUsers.clear();
        for (zLinkedListEntry* e = objects.GetFirst(); e != nullptr; e = e->next) {
            zMObject* skin = ItemOf<zMObject>(e);
            for (uint32_t i = 0; i < skin->object.boneCount && skin->object.bones != nullptr; ++i) {
                if (skin->object.bones[i] != nullptr)
                    boneUsers[skin->object.bones[i]].emplace_back(skin, i);
            }
        }
        boneIndexEpoch = zObject::GetBindingEpoch();
        boneIndexBuilt = true;
    }
    auto users = boneUsers.find(bone);
    if (users == boneUsers.end())
        return;
    for (const auto& [skin, index] : users->second) {
        // The skin may have left since, or been rebound to a new geometry.
        zObject& object = skin->object;
        if (allItems.Contains(skin) && index < object.boneCount && object.bones != nullptr
            && object.bones[index] == bone)
            object.bones[index] = nullptr;
    }
    // The entry is dropped because its bone has now been released from every skin still holding
    // it.
    boneUsers.erase(users);
}

void zScene::UnlinkItemChilds(zMItem* item)
{
    if (item == nullptr || item->GetCoreItem() == nullptr)
        return;
    if (item->GetScene() != this) {
        LogError("zScene::UnlinkItemChilds")
            << "Cannot unlink '" << NameOf(item) << "' children has it does not belong to this scene.\n";
        return;
    }
    // While the scene is clearing, no links are undone.
    if (clearing)
        return;
    // The children's links are references to the core item: only those of
    // this scene's items are looked at, in any order (unlinking calls nothing).
    std::vector<zItem*> children;
    // Children are gathered in one pass and unlinked in a second, so the weak references are fully
    // walked before any link changes.
    item->GetCoreItem()->ForEachWeakRef([&](const void* reference) {
        auto owner = linkOwners.find(reference);
        if (owner != linkOwners.end() && owner->second->GetCoreItem() != nullptr)
            children.push_back(owner->second->GetCoreItem());
    });
    for (zItem* child : children)
        child->SetLink(nullptr);
}

void zScene::SetItemActive(zMItem* item, bool active)
{
    // Activation adds the item to the active list; deactivation removes it.
    UpdateActiveList(item, !active);
}

bool zScene::UpdateActiveList(zMItem* item, bool remove)
{
    // The result reports whether the item was actually removed; adding always answers true, even
    // when the item was already listed.
    if (remove)
        return activeItems.Remove(item) != 0;
    if (!activeItems.Contains(item))
        activeItems.push_back(item);
    return true;
}

void zScene::AddToLogicUpdateList(zMItem* item)
{
    if (!logicUpdateList.Contains(item))
        logicUpdateList.push_back(item);
}

void zScene::AddToTriggerWatchList(zMItem* item)
{
    if (!triggerWatchList.Contains(item))
        triggerWatchList.push_back(item);
}

void zScene::VisitItems(zMItemVisitor& visitor)
{
    // The walk defers frees until it closes, and the snapshot lets a visitor add or remove items
    // without disturbing the loop. Items retired during the loop are skipped.
    zItemWalk walk(this);
    const std::vector<zMItem*> snapshot = allItems.Snapshot();
    for (zMItem* item : snapshot) {
        if (!item->IsRetired())
            visitor.Visit(item);
    }
}

void zScene::EndItemWalk()
{
    // Nested walks only lower the depth; the retired items are freed once it reaches zero.
    if (--walkDepth > 0)
        return;
    // Destructors of retired items call no script: nothing is retired meanwhile.
    std::vector<zMItem*> retired;
    retired.swap(retiredItems);
    for (zMItem* item : retired) {
        // A handle pushed for the item while it waited goes stale too.
        SqSafePtrInvalidate(item);
        delete item;
    }
    // The operation that opened this walk touches nothing after it.
    if (deletion == Deletion::Pending)
        delete this;
}

void zScene::ReleaseItem(zMItem* item)
{
    // Only valid inside a walk. The item stays allocated, marked retired, until the outermost walk
    // ends.
    TAVRIN_ASSERT(walkDepth > 0);
    item->Retire();
    retiredItems.push_back(item);
}

zSceneItemList* zScene::KindList(const zMItem* item)
{
    // Any other kind has no list and gets nullptr, which callers treat as nothing to update.
    switch (item->GetKind()) {
    case zMItem::KindCamera: return &cameras;
    case zMItem::KindObject: return &objects;
    case zMItem::KindLight: return &lights;
    case zMItem::KindTrigger: return &triggers;
    default: return nullptr;
    }
}

TauItem* zScene::FindBodyFromUid(int32_t uid)
{
    // A missing UID gives nullptr, after the warning logged by FindFromUid.
    zMItem* item = FindFromUid(uid);
    return item != nullptr ? &item->body : nullptr;
}

int32_t zScene::GetBodyUid(const TauItem* body)
{
    // −1 means no body, or a body whose owner has no managing item.
    if (body == nullptr)
        return -1;
    const zMItem* item = zMItem::FromCoreItem(body->owner);
    return item != nullptr ? item->uid : -1;
}

TauConstraint* zScene::AddConstraintToGroup(void* group, TauConstraint* constraint)
{
    // The group arrives untyped and must be a zGroup. The constraint is marked as owned by this
    // scene before the group takes it, and the group's result is returned.
    if (group == nullptr || constraint == nullptr)
        return nullptr;
    constraint->groupOwner = this;
    return static_cast<zGroup*>(group)->AddConstraint(constraint, false);
}

void zScene::ForgetConstraint(TauConstraint* constraint)
{
    // The constraint is removed from every group of the scene, then its script handles are
    // invalidated.
    zLinkedListCursor cursor = {};
    while (zGroup* group = groups.NextAs<zGroup>(cursor))
        group->RemoveConstraint(constraint);
    SqSafePtrInvalidate(constraint);
}

// --- Add operations ------------------------------------------------------------------

zMObject* zScene::AddObject(const char* name, zGeometry* geometry)
{
    // Every Add method refuses while the scene is being deleted. When Enlist fails, it has already
    // deleted the new item, so a null result leaves nothing behind.
    if (RefuseWhileDeleting("zScene::AddObject"))
        return nullptr;
    zModuleTagScope module(8);
    zMObject* object = new (std::nothrow) zMObject(this);
    if (object == nullptr) {
        LogError("zScene::AddObject") << "Scene could not allocate new object!\n";
        return nullptr;
    }
    object->SetName(name);
    object->object.SetGeometry(geometry, true);
    if (!Enlist(objects, object))
        return nullptr;
    return object;
}

zMLight* zScene::AddLight(const char* name, int32_t lightType, float itemPriority)
{
    if (RefuseWhileDeleting("zScene::AddLight"))
        return nullptr;
    zModuleTagScope module(8);
    zMLight* light = new (std::nothrow) zMLight(this);
    if (light == nullptr) {
        LogError("zScene::AddLight") << "scene could not allocate new light!\n";
        return nullptr;
    }
    light->SetName(name);
    // Type and priority are set before enlisting, so the item is complete when it enters its list.
    light->light.type = lightType;
    light->priority = itemPriority;
    if (!Enlist(lights, light))
        return nullptr;
    return light;
}

zMCamera* zScene::AddCamera(const char* name)
{
    if (RefuseWhileDeleting("zScene::AddCamera"))
        return nullptr;
    zModuleTagScope module(8);
    zMCamera* camera = new (std::nothrow) zMCamera(this);
    if (camera == nullptr) {
        LogError("zScene::AddCamera") << "Scene could not allocate new camera!\n";
        return nullptr;
    }
    camera->SetName(name);
    if (!Enlist(cameras, camera))
        return nullptr;
    // The first camera added becomes the current one; later ones leave it as it is.
    if (currentCamera == nullptr)
        currentCamera = &camera->camera;
    return camera;
}

zTrigger* zScene::AddTrigger(const char* name)
{
    if (RefuseWhileDeleting("zScene::AddTrigger"))
        return nullptr;
    zTrigger* trigger = new (std::nothrow) zTrigger(this);
    if (trigger == nullptr) {
        LogError("zScene::AddTrigger") << "Scene could not allocate new trigger!\n";
        return nullptr;
    }
    trigger->SetName(name);
    if (!Enlist(triggers, trigger))
        return nullptr;
    return trigger;
}

// --- Lookup --------------------------------------------------------------------------

bool zScene::Enlist(zSceneItemList& list, zMItem* item)
{
    // AssignItemUId leaves −1 only when TakeUid found no free UID. The item then never enters a
    // list and is freed here.
    if (AssignItemUId(item)->uid < 0) {
        delete item;
        return false;
    }
    list.AppendItem(item);
    return true;
}

int32_t zScene::TakeUid()
{
    // UIDs are first handed out by counting up to UidLimit. After that they come from the free
    // list, which is refilled on demand, and −1 means every UID is taken.
    if (nextUid < UidLimit)
        return nextUid++;
    if (freeUids.empty() && !RefillFreeUids()) {
        LogError("zScene::AssignItemUId") << "Every item UID of the scene is taken: no item can be added.\n";
        return -1;
    }
    const int32_t uid = freeUids.front();
    freeUids.pop_front();
    return uid;
}

void zScene::GiveBackUid(int32_t uid)
{
    if (uid < 0)
        return;
    // Returning the most recent UID winds the counter back: with nextUid = 10, returning 9 sets it
    // to 9. Any other UID goes to the front of the free list for the next reuse.
    if (uid == nextUid - 1)
        --nextUid;
    else
        freeUids.push_front(uid);
}

bool zScene::RefillFreeUids()
{
    std::unordered_set<int32_t> taken;
    // UIDs of live items, of retired items not yet freed and those collected by zSceneRecord all
    // count as taken.
    taken.reserve(allItems.size() + retiredItems.size());
    for (const zMItem* item : allItems)
        taken.insert(item->uid);
    for (const zMItem* item : retiredItems)
        taken.insert(item->uid);
    zSceneRecord::CollectItemUids(taken);
    // As many as the scene holds items (within bounds), so that the refills
    // cost in proportion to the UIDs they hand out.
    const size_t wanted = std::clamp<size_t>(taken.size(), 1024, size_t(1) << 20);
    // The scan is circular from reuseFrom, which persists between refills, and it stops after
    // UidLimit probes even when too few were found.
    for (int64_t looked = 0; looked < int64_t(UidLimit) && freeUids.size() < wanted; ++looked) {
        const int32_t uid = reuseFrom;
        reuseFrom = reuseFrom < UidLimit - 1 ? reuseFrom + 1 : 0;
        if (taken.count(uid) == 0)
            freeUids.push_back(uid);
    }
    return !freeUids.empty();
}

zMItem* zScene::AssignItemUId(zMItem* item)
{
    if (item == nullptr)
        return nullptr;
    // A fresh item has UID −1. An item that already has a UID keeps it and is still returned, so
    // Enlist lists it.
    if (item->uid == -1) {
        item->SetUid(TakeUid());
        return item;
    }
    LogError("zScene::AssignItemUId") << "(Critical error) item '" << NameOf(item) << "' already has an uid ("
                                      << item->uid << ").\n";
    return item;
}

zMItem* zScene::FindFromUid(int32_t uid)
{
    // UIDs are unique but for a moment (a file's item read before the reader
    // numbers it): among several holders, the first in the all-items list.
    zMItem* found = nullptr;
    auto [first, last] = itemsByUid.equal_range(uid);
    for (auto at = first; at != last; ++at) {
        // allItems order breaks the tie, so the same holder wins however the multimap orders equal
        // keys.
        if (found == nullptr || allItems.PlaceOf(at->second) < allItems.PlaceOf(found))
            found = at->second;
    }
    if (found == nullptr)
        LogWarning("zScene::FindFromUid") << "No managed item with UID (" << uid << ").\n";
    return found;
}

zMItem* zScene::Find(const char* name, const zMItem* parent)
{
    if (name != nullptr) {
        if (parent != nullptr) {
            // The items of that name, whatever their kind: the first in the
            // all-items list that hangs directly under the parent. Nameless
            // items have no name to match here.
            zMItem* found = nullptr;
            for (zSceneItemList* list : {&cameras, &lights, &objects, &triggers}) {
                // An empty name matches nothing, so the loop ends at once and the call reaches the
                // warning.
                if (name[0] == '\0')
                    break;
                list->ForEachNamed(name, [&](zLinkedListIdEntry* entry) {
                    zMItem* item = static_cast<zMItem*>(entry);
                    if (item->GetCoreItem() != nullptr && item->GetCoreItem()->link == parent->GetCoreItem() &&
                        (found == nullptr || allItems.PlaceOf(item) < allItems.PlaceOf(found)))
                        found = item;
                });
            }
            if (found != nullptr)
                return found;
        } else {
            // Without a parent the kinds are searched in the order camera, light, object, trigger,
            // and the first match wins.
            if (zMItem* item = FindCamera(name))
                return item;
            if (zMItem* item = FindLight(name))
                return item;
            if (zMItem* item = FindObject(name))
                return item;
            if (zMItem* item = FindTrigger(name))
                return item;
        }
    }
    zLogStream& log = LogWarning("zScene::Find") << "No item named '" << (name != nullptr ? name : "") << "' in scene.";
    if (parent != nullptr)
        log << " (Being linked to '" << NameOf(parent) << "')\n";
    else
        log << "\n";
    return nullptr;
}

zMCamera* zScene::FindCamera(const char* name) const
{
    return FindInList<zMCamera>(cameras, name);
}

zMLight* zScene::FindLight(const char* name) const
{
    return FindInList<zMLight>(lights, name);
}

zMObject* zScene::FindObject(const char* name) const
{
    return FindInList<zMObject>(objects, name);
}

zTrigger* zScene::FindTrigger(const char* name) const
{
    return FindInList<zTrigger>(triggers, name);
}

int32_t zScene::LocateItem(const zItem* coreItem, zMItem** out)
{
    if (out != nullptr)
        *out = nullptr;
    if (coreItem == nullptr)
        return 0;
    // The lists are searched linearly in this order, and the kind of the list that holds the item
    // is returned. 0 means not found.
    const std::pair<const zSceneItemList*, int32_t> order[] = {
        {&objects, zMItem::KindObject},
        {&lights, zMItem::KindLight},
        {&cameras, zMItem::KindCamera},
        {&triggers, zMItem::KindTrigger},
    };
    for (const auto& [list, kind] : order) {
        for (zLinkedListEntry* e = list->GetFirst(); e != nullptr; e = e->next) {
            zMItem* item = ItemOf<zMItem>(e);
            if (item->GetCoreItem() == coreItem) {
                if (out != nullptr)
                    *out = item;
                return kind;
            }
        }
    }
    LogWarning("zScene::LocateItem") << "Could not locate any instance of the provided item.\n";
    return 0;
}

bool zScene::FindBoneChild(const zMItem* item, zItem** bone)
{
    if (bone != nullptr)
        *bone = nullptr;
    if (item == nullptr || item->GetCoreItem() == nullptr)
        return false;
    const zItem* core = item->GetCoreItem();
    // Only the first skin that uses the item as a bone counts. *bone receives the last bone in its
    // array linked directly under the item, or null if there is none, while the result is still
    // true.
    for (zLinkedListEntry* e = objects.GetFirst(); e != nullptr; e = e->next) {
        const zObject& skin = ItemOf<zMObject>(e)->object;
        bool isBone = false;
        zItem* last = nullptr;
        for (uint32_t i = 0; i < skin.boneCount && skin.bones != nullptr; ++i) {
            if (skin.bones[i] == core)
                isBone = true;
            if (skin.bones[i] != nullptr && skin.bones[i]->link == core)
                last = skin.bones[i];
        }
        if (isBone) {
            if (bone != nullptr)
                *bone = last;
            return true;
        }
    }
    return false;
}

bool zScene::IsExcludedFromRecord(const zMItem* item)
{
    // A link chain is acyclic (zItem::SetLink refuses cycles), and may be
    // as long as a scene has items.
    while (item != nullptr) {
        // A flag set on any ancestor through the link chain excludes the item too.
        if (item->excludeFromRecord != 0)
            return true;
        const zItem* core = item->GetCoreItem();
        item = core != nullptr ? zMItem::FromCoreItem(core->link) : nullptr;
    }
    return false;
}

void zScene::RemoveFromGroups(zMItem* item)
{
    // The groups that hold the item, rather than every group of the scene.
    for (zGroup* group : std::vector<zGroup*>(item->memberOf)) {
        while (group->RemoveItem(item)) {
        }
    }
    for (zGroup* group : std::vector<zGroup*>(item->rootOf)) {
        if (group->rootItem == item)
            group->ForgetRoot();
    }
}

// --- Duplication and deletion ----------------------------------------------------------

zMItem* zScene::DuplicateItem(zMItem* source)
{
    if (source == nullptr)
        return nullptr;
    // Each kind makes a blank item through its Add method with the placeholder name "_", then
    // loads the source's meta tag into it. An unknown kind returns before anything is created.
    zMItem* copy = nullptr;
    zMetaTag* tag = nullptr;
    int32_t fresh = -1;
    switch (source->GetKind()) {
    case zMItem::KindCamera:
        copy = AddCamera("_");
        fresh = copy != nullptr ? copy->uid : -1;
        tag = static_cast<zMCamera*>(source)->AsMetaTag();
        if (copy != nullptr && tag != nullptr)
            static_cast<zMCamera*>(copy)->FromMetaTag(nullptr, tag);
        break;
    case zMItem::KindObject:
        copy = AddObject("_", nullptr);
        fresh = copy != nullptr ? copy->uid : -1;
        tag = static_cast<zMObject*>(source)->AsMetaTag();
        if (copy != nullptr && tag != nullptr)
            static_cast<zMObject*>(copy)->FromMetaTag(nullptr, tag);
        break;
    case zMItem::KindLight:
        copy = AddLight("_", 1, 0.5f);
        fresh = copy != nullptr ? copy->uid : -1;
        tag = static_cast<zMLight*>(source)->AsMetaTag();
        if (copy != nullptr && tag != nullptr)
            static_cast<zMLight*>(copy)->FromMetaTag(nullptr, tag);
        break;
    case zMItem::KindTrigger:
        copy = AddTrigger("_");
        fresh = copy != nullptr ? copy->uid : -1;
        tag = static_cast<zTrigger*>(source)->AsMetaTag();
        if (copy != nullptr && tag != nullptr)
            static_cast<zTrigger*>(copy)->FromMetaTag(nullptr, tag);
        break;
    default: return nullptr;
    }
    // The tag is deleted whichever way the copy went. A null tag leaves the copy as created.
    delete tag;
    if (copy == nullptr)
        return nullptr;
    // The tag carried the source's UID; two items must never share one. The
    // copy keeps the one it was made with.
    copy->SetUid(fresh);
    if (copy->GetKind() == zMItem::KindObject) {
        zObject& object = static_cast<zMObject*>(copy)->object;
        // A geometry without renderer data is set up here, so the copy can be drawn.
        if (object.geometry != nullptr && object.geometry->rendererData == nullptr)
            object.geometry->Setup();
    }
    // The copy is linked under the source's parent, not under the source.
    if (copy->GetCoreItem() != nullptr && source->GetCoreItem() != nullptr)
        copy->GetCoreItem()->SetLink(source->GetCoreItem()->link);
    return copy;
}

bool zScene::DeleteItem(zMItem* item)
{
    if (item == nullptr)
        return false;
    if (item->GetScene() != static_cast<zMItemSceneServices*>(this)) {
        LogError("zScene::DeleteItem") << "Cannot delete item '" << NameOf(item)
                                       << "': it belongs to another scene.\n";
        return false;
    }
    // An item already retired cannot be deleted again.
    if (item->IsRetired())
        return false;
    // Queued first: the item's "OnActivate" may destroy it, which takes it
    // out of the queue again.
    if (!deletionQueue.Contains(item))
        deletionQueue.push_back(item);
    // The item is only deactivated here; FlushDeletionQueue destroys it later.
    item->Activate(false, false);
    return true;
}

bool zScene::IsQueuedForDeletion(const zMItem* item) const
{
    return deletionQueue.Contains(item);
}

bool zScene::DeleteGroup(zGroup* group)
{
    if (group == nullptr)
        return false;
    if (group->scene != this) {
        LogError("zScene::DeleteGroup") << "Cannot delete group '" << NameOf(group->GetName())
                                        << "': it belongs to another scene.\n";
        return false;
    }
    // Not listed: its deletion is under way.
    if (!groups.Contains(group))
        return false;
    zItemWalk walk(this);
    // Out of the scene before any member's "OnActivate" runs, so that no
    // script finds or frees it meanwhile.
    groups.Unlink(group);
    SqSafePtrInvalidate(group);
    // Members are queued for deletion through a snapshot, so DeleteItem's callbacks may change the
    // group's item list. The group itself is freed at once.
    for (zMItem* item : group->GetItems().Snapshot())
        DeleteItem(item);
    delete group;
    return true;
}

bool zScene::DestroyItem(zMItem* item)
{
    // One of this scene's kind lists holds it: the item is listed and of a
    // kind (a search of the lists would cost the whole scene per item).
    zSceneItemList* list = item != nullptr ? KindList(item) : nullptr;
    // Rejected: a null item, an item already retired, one without a core item, one of no listed
    // kind, or one not held by its lists. Only a live item gets the warning.
    if (item == nullptr || item->IsRetired() || item->GetCoreItem() == nullptr || list == nullptr
        || !allItems.Contains(item) || !list->Holds(item)) {
        if (item != nullptr && !item->IsRetired())
            LogWarning("zScene::LocateItem") << "Could not locate any instance of the provided item.\n";
        return false;
    }
    // "OnDelete" may have the scene deleted: it waits for this walk.
    zItemWalk walk(this);
    // Retiring unlinks the item from its kind list and every other list.
    ReleaseItem(item);
    return true;
}

void zScene::FlushDeletionQueue()
{
    if (deletionQueue.empty())
        return;
    zItemWalk walk(this);
    // Items are taken one at a time from the front until the queue is empty, so items queued while
    // the loop runs are destroyed in the same flush.
    while (!deletionQueue.empty()) {
        zMItem* item = deletionQueue.front();
        deletionQueue.RemoveFirst(item);
        DestroyItem(item);
    }
}

// --- Groups --------------------------------------------------------------------------

zGroup* zScene::AddGroup(const char* name)
{
    if (RefuseWhileDeleting("zScene::AddGroup"))
        return nullptr;
    zGroup* group = new (std::nothrow) zGroup(this, name);
    if (group == nullptr) {
        LogError("zScene::AddGroup") << "Could not allocate new group.\n";
        return nullptr;
    }
    groups.Add(group, true, true);
    return group;
}

zGroup* zScene::FindGroup(const char* name) const
{
    // A null name finds nothing without consulting the list.
    return name != nullptr ? static_cast<zGroup*>(groups.FindByName(name)) : nullptr;
}

// --- Proxies -------------------------------------------------------------------------

void zScene::DoProxy(zMItem* item)
{
    // Only an item flagged as a proxy, with a non-empty scene file and not yet processed, goes on.
    if (item == nullptr || item->proxy == 0 || item->proxyDone != 0 || item->proxyScene.Get() == nullptr ||
        item->proxyScene.Get()[0] == '\0')
        return;
    // Marked first: a failed or refused proxy is not tried again.
    item->proxyDone = 1;
    auto depthAt = proxyDepth.find(item);
    // Items not created by a proxy have depth 0; members of a proxied group are one level deeper
    // than the proxy that made them.
    const int32_t depth = depthAt != proxyDepth.end() ? depthAt->second : 0;
    if (depth >= MaxProxyDepth) {
        // The refusal is logged only when CountProxyRefusal returns true.
        if (CountProxyRefusal())
            LogError("zMItem::DoProxy") << "Proxy item '" << NameOf(item) << "' is nested " << depth
                                        << " proxies deep, '" << item->proxyScene << "' not instantiated.\n";
        return;
    }
    if (proxyTagsLeft <= 0) {
        // The files read so far used up this set-up's reading.
        if (CountProxyRefusal())
            LogError("zMItem::DoProxy") << "Proxy item '" << NameOf(item) << "' would read more than "
                                        << MaxProxyTags << " tags through proxies in one set-up, '"
                                        << item->proxyScene << "' not instantiated.\n";
        return;
    }
    // Without a group name, the group takes the item's name.
    if (item->proxyGroup.Get() == nullptr || item->proxyGroup.Get()[0] == '\0')
        item->proxyGroup.Assign(NameOf(item));
    const char* sceneFile = item->proxyScene.Get();
    *GlobalLogStream << "[H] Item '" << NameOf(item) << "' instantiating '" << sceneFile << "'.\n\n";

    zMetaFile document;
    // A loader installed on the scene replaces the standard parser.
    const bool loaded = fileLoader != nullptr ? fileLoader(sceneFile, document, fileLoaderContext)
                                              : zMetaParser::Load(sceneFile, &document);
    if (!loaded) {
        LogError("zMItem::DoProxy") << "Proxy item could not spawn '" << sceneFile << "', failed to load file.\n";
        return;
    }
    const int64_t tags = CountTags(document);
    if (tags > proxyTagsLeft) {
        // The tag budget is zeroed, so later proxies in this set-up are refused at the cheaper
        // check above without reading a file. For example, with 300 tags left, a 400-tag file
        // zeroes it.
        proxyTagsLeft = 0;
        if (CountProxyRefusal())
            LogError("zMItem::DoProxy") << "Proxy item '" << NameOf(item) << "' would read more than "
                                        << MaxProxyTags << " tags through proxies in one set-up, '" << sceneFile
                                        << "' not instantiated.\n";
        return;
    }
    proxyTagsLeft -= tags;
    zMetaTag* root = nullptr;
    for (zLinkedListEntry* e = document.GetFirst(); e != nullptr; e = e->next) {
        zMetaTag* tag = static_cast<zMetaTag*>(static_cast<zLinkedListIdEntry*>(e));
        if (tag->GetName() == "Scene") {
            root = tag;
            break;
        }
    }
    // Counted before any item is created. Unlike the tag budget, a refusal here leaves the
    // remaining item budget unchanged.
    const int64_t items = CountItemsToRead(&document, root, item->proxyFlag);
    if (items > proxyItemsLeft) {
        if (CountProxyRefusal())
            LogError("zMItem::DoProxy") << "Proxy item '" << NameOf(item) << "' would create more than "
                                        << MaxProxyItems << " items through proxies in one set-up, '" << sceneFile
                                        << "' not instantiated.\n";
        return;
    }
    proxyItemsLeft -= items;
    zGroup* group = nullptr;
    if (root != nullptr)
        FromMetaTagStoreGroup(&document, root, &group, item->proxyFlag, 1);
    // proxyLink is set even when no group resulted, in which case it is null and nothing further
    // happens.
    item->proxyLink = group;
    if (group == nullptr)
        return;
    group->id.Assign(item->proxyGroup.Get());
    // Every member records the depth, so nested proxies are stopped at MaxProxyDepth.
    for (zMItem* member : group->GetItems())
        proxyDepth[member] = depth + 1;
    if (item->GetCoreItem() != nullptr) {
        // The transform is updated first, so the group is offset by the item's current world
        // matrix.
        item->UpdateTransform();
        group->OffsetMatrix(item->GetCoreItem()->worldMatrix);
    }
    group->Setup();
    group->Reset(false);

    const char* target = item->proxyRootParameterTarget.Get();
    if (target != nullptr && target[0] != '\0') {
        // The group's own lookup: a missing target is reported by it first.
        zMItem* found = group->FindItem(target);
        if (found != nullptr) {
            if (found->script.Class.Get() == nullptr || found->script.Class.Get()[0] == '\0')
                LogWarning("zMItem::DoProxy") << "Proxy '" << NameOf(item)
                                              << "' rooting script parameters to non-scripted item '" << target
                                              << "'.\n";
            zLinkedListCursor cursor = {};
            // Each script parameter of the proxy item is copied onto the target, whether or not
            // the target has a script class.
            while (zScriptParameter* parameter = item->script.GetParameters().NextAs<zScriptParameter>(cursor))
                found->script.AddParameterCopy(*parameter);
        } else {
            LogError("zMItem::DoProxy") << "proxy '" << NameOf(item) << "' cannot root script parameters to item '"
                                        << target << "' as it does not exist.\n";
        }
    }
    // The item's own groups, each once: a walk of every group of the scene
    // per proxy would make nested proxies quadratic.
    std::vector<zGroup*> holders;
    // The new group is left out, so it never takes its own members again.
    for (zGroup* other : item->memberOf) {
        if (other != group && std::find(holders.begin(), holders.end(), other) == holders.end())
            holders.push_back(other);
    }
    for (zGroup* other : holders)
        other->AddGroupMembers(*group);
}
