#pragma once

#include <cstdint>

class GCollide;
class Tau;
class Tavrin;
class zCamera;
class zMItem;
class zScriptMaster;

// Called for each item of a scene by zMItemSceneServices::VisitItems.
class zMItemVisitor {
public:
    virtual ~zMItemVisitor() = default;
    virtual void Visit(zMItem* item) = 0;
};

// What a managed item needs of the scene that owns it. The scene implements
// it; items hold it for their whole life, so it must outlive them. All
// calls come from the main thread.
class zMItemSceneServices {
public:
    virtual ~zMItemSceneServices() = default;

    // The core object the kinds build their core parts with; may be null.
    virtual Tavrin* GetCore() = 0;
    // The worlds of the scene; never null.
    virtual Tau* GetPhysicWorld() = 0;
    virtual GCollide* GetCollisionSystem() = 0;
    // The master of the VM the item scripts run in; null when scripts are off.
    virtual zScriptMaster* GetScriptMaster() = 0;

    // A new item enters the scene's all-items list (its kind list and UID
    // are the add operations' business).
    virtual void RegisterItem(zMItem* item) = 0;
    // The item is going: it leaves every list of the scene (all-items, kind,
    // active, logic-update, trigger-watch, groups, deletion queue). Called
    // once, before any part of the item is torn down.
    virtual void UnregisterItem(zMItem* item) = 0;
    // The item's kind has attached its core item (the item is registered):
    // a host that finds items by their core item learns of it here.
    virtual void CoreItemAttached(zMItem*) {}
    // The item's name or UID changed (zMItem::SetName, SetUid): a host that
    // finds items by them learns of it here.
    virtual void ItemRenamed(zMItem*) {}
    virtual void ItemUidChanged(zMItem*, int32_t /*previous*/) {}
    // The items whose core item is linked to the item's core item lose that link.
    virtual void UnlinkItemChilds(zMItem* item) = 0;
    // Membership of the active item list; adding an item that is there or
    // removing one that is not does nothing.
    virtual void SetItemActive(zMItem* item, bool active) = 0;
    // Appends to the logic-update or trigger-watch list unless already there.
    virtual void AddToLogicUpdateList(zMItem* item) = 0;
    virtual void AddToTriggerWatchList(zMItem* item) = 0;
    // Every item of the scene, in the all-items order. The visitor may run
    // scripts that add or destroy items: an item destroyed before its turn is
    // skipped, one added meanwhile is not visited.
    virtual void VisitItems(zMItemVisitor& visitor) = 0;

    // Item walks (zItemWalk): while one is open the scene is busy and frees
    // neither an item nor itself. An item destroyed meanwhile leaves the
    // scene at once (zMItem::Retire: its "OnDelete", every list, its
    // handles), and its memory goes when the outermost walk closes; so does
    // the scene's own when its deletion was asked for meanwhile. So code that
    // holds items or the scene across a script call may still read them, and
    // finds the items that went retired. A host that frees nothing itself
    // has nothing to do.
    virtual void BeginItemWalk() {}
    virtual void EndItemWalk() {}

    // Reorders the scene's light list after a light's priority changed; a
    // host that keeps no light list has nothing to do.
    virtual void SortLightsByPriority() {}

    virtual zCamera* GetCurrentCamera() = 0;
    // Stores the camera; null chooses the core camera of the first entry of
    // the camera list, or none. Returns the camera now current.
    virtual zCamera* SetCurrentCamera(zCamera* camera) = 0;
};

// Opens an item walk of the scene for its lifetime. The scene is held by a
// raw pointer: it is not deleted before the outermost walk ends (a deletion
// asked for meanwhile waits for that end), so the pointer stays good until
// this walk has ended.
class zItemWalk {
public:
    explicit zItemWalk(zMItemSceneServices* walked) : scene(walked) { scene->BeginItemWalk(); }
    ~zItemWalk() { scene->EndItemWalk(); }
    zItemWalk(const zItemWalk&) = delete;
    zItemWalk& operator=(const zItemWalk&) = delete;

private:
    zMItemSceneServices* const scene;
};
