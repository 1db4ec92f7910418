#pragma once

#include "ai/zAIWorld.h"
#include "core/ace/zACEManager.h"
#include "core/camera/zCamera.h"
#include "core/render/zRendererProperty.h"
#include "framework/data_structure/zIndexedList.h"
#include "framework/data_structure/zLinkedList.h"
#include "framework/data_structure/zWeakRef.h"
#include "framework/math/zColor.h"
#include "framework/metafile/zMetaObject.h"
#include "framework/system/zClock.h"
#include "framework/tools/zString.h"
#include "manager/item/zMItemSceneServices.h"
#include "manager/scene/zGroup.h"
#include "physic/collision/GCollide.h"
#include "physic/dynamics/Tau.h"
#include "physic/dynamics/TauSceneServices.h"
#include "script/zScriptUnit.h"
#include "ui/zScene2D.h"

#include <squirrel.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Tavrin;
class zGeometry;
class zItem;
class zMCamera;
class zMItem;
class zMLight;
class zMObject;
class zRenderer;
class zScene;
class zSceneRecord;
class zMaterial;
class zScriptMaster;
class zRasterFont;
class zTrigger;

// The scene's own script instance: calls pass the scene as a Scene handle.
// "OnRenderDone", "OnRenderUI" and "OnUpdate" are looked up once when the
// unit opens; an absent member is never called.
class zSceneScriptUnit : public zScriptUnit {
public:
    enum Callback : int32_t { OnRenderDone = 0, OnRenderUI, OnUpdate, CallbackCount };

    explicit zSceneScriptUnit(zScriptMaster* master);
    ~zSceneScriptUnit() override;

    bool OpenScriptUnit() override;
    void CloseScriptUnit() override;

    bool HasCallback(Callback which) const { return !sq_isnull(callbacks[which]); }
    // Calls the cached member with no argument; false when it is absent.
    bool Call(Callback which);
    // Calls the member of that name with no argument when the instance has it.
    bool CallIfPresent(const char* name);

private:
    HSQOBJECT callbacks[CallbackCount];
};

// A kind list of the scene. It owns its items; an item leaving the scene
// unlinks itself in constant time (an item is in one kind list at most).
// Entries join and leave through AppendItem, UnlinkItem and Reorder, and
// tell it of a new name through Rename (zMItem::SetName does), so that
// FindFirst finds by name without a walk.
class zSceneItemList : public zLinkedListId {
public:
    void AppendItem(zLinkedListIdEntry* entry);
    // False when the entry is in no list; the caller knows it is this one.
    bool UnlinkItem(zLinkedListEntry* entry);
    // Whether the entry is in a list, in constant time: for an item of this
    // scene, in its kind list.
    bool Holds(const zLinkedListEntry* entry) const
    {
        return entry != nullptr && (entry->prev != nullptr || entry->next != nullptr || GetFirst() == entry);
    }
    // The entry's name (its id) changed; nothing for an entry not listed here.
    void Rename(const zLinkedListIdEntry* entry);
    // Relinks the list's entries (all of them, each once) in that order.
    void Reorder(const std::vector<zLinkedListIdEntry*>& order);
    // The first entry in list order whose name equals name (a null or empty
    // name finds the nameless), as a walk comparing names would find it; null
    // when none. Costs the same whatever the list holds.
    zLinkedListIdEntry* FindFirst(const char* name) const;
    // Calls visit with each entry of that name, in list order.
    template <class Visit> void ForEachNamed(const char* name, Visit visit) const
    {
        const auto holders = names.find(name != nullptr ? std::string_view(name) : std::string_view());
        if (holders == names.end())
            return;
        for (const auto& [order, entry] : holders->second)
            visit(entry);
    }

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    // The entries of one name by their place in the list.
    using Holders = std::map<uint64_t, zLinkedListIdEntry*>;
    using Names = std::unordered_map<std::string, Holders, NameHash, std::equal_to<>>;
    struct Place {
        uint64_t order;
        Names::value_type* name;
    };
    // Places rise along the list (appends take the next one, Reorder
    // numbers the list afresh), 64 bits: they never wrap.
    uint64_t nextPlace = 0;
    Names names;
    std::unordered_map<const zLinkedListEntry*, Place> places;

    void Index(zLinkedListIdEntry* entry, uint64_t order);
    void Unindex(const zLinkedListEntry* entry);
};

// Reads a file into a document; the scene reads scene files and proxies
// through it so that a host (or a fuzzer) can serve them from memory.
using zSceneFileLoader = bool (*)(const char* path, zMetaFile& document, void* context);

// The 3D scene manager: it owns the managed items and their groups, a
// physics world and a collision world, the AI paths, an embedded 2D
// interface, a script instance and the scene-wide lighting and fog. Items are
// created through the Add operations (or the file reader) and destroyed by
// DestroyItem, the deletion queue or DeleteContent; the kind lists own them.
//
// Life of a scene: construct, fill (FromMetaFileStoreGroup or scripts), bind
// a renderer (RegisterAsPropertyCallback), RegisterScriptGlobals, Setup,
// Reset; then per frame Update(UpdateAll), RenderSetup(RenderFlagClear),
// RenderToQueue(0), the renderer's RenderQueue, RenderUI(0); the frame loop
// ends when IsQuitRequested(). Everything runs on the main thread. Its
// current camera may be another scene's, held as a zWeakRef (see currentCamera).
//
// Scripts called from the scene's operations may destroy any item, delete
// the content, reset the scene, end it, or have the scene itself deleted
// (its project unloads it, its owning handle is collected). Every operation
// that calls scripts (Setup, Reset, DeleteContent, Update, PhysicStepHook,
// RenderToQueue, RenderUI and the interface's handlers inside it,
// VisitItems, DeleteGroup, DestroyItem, FlushDeletionQueue, StartReplay,
// Replay, EndReplay, and an item's or a group's activation, set-up and
// reset) runs inside an item walk (zItemWalk), which holds the scene busy:
// an item destroyed meanwhile is retired at once (zMItem::Retire: "OnDelete",
// out of every list and world, handles stale) and freed when the outermost
// walk ends, and a deletion of the scene asked for meanwhile (Delete) waits
// for that end too; a project refuses to unload a busy instance. So an
// operation may hold items and the scene across script calls, and skips the
// items that are retired. Every loop goes on over the items still there;
// none stops early. Per loop:
// - Update: one walk for the whole frame. The command, "OnUpdate",
//   render-data and transformation passes go over a copy of the active list
//   and skip what left it; the physics world's own step loop and the
//   placements kept across the step only meet memory the walk keeps. An
//   update asked for from inside the physics step runs without the physics.
// - PhysicStepHook: the active bodies' items with "OnPhysicStep" are gathered,
//   then called unless retired or their body left the active list; then the
//   same for the sleeping bodies and "OnPhysicSleepStep".
// - Collision and trigger callbacks and the logic update: over copies; a
//   retired item is neither called nor passed to a callback.
// - Setup ("OnSetup"), Reset ("OnReset"), VisitItems, the groups' loops:
//   over copies, retired items skipped.
// - Replay: the items as above; the step reads copies of the two samples it
//   interpolates between, taken before any call, so samples dropped or
//   rewritten meanwhile (or the record deleted) change nothing in it, and
//   it looks the materials up once the activation calls are done.
// - DeleteGroup: the group leaves the scene (its list, its handles) before
//   any member is deleted, so nothing a member's "OnActivate" does reaches
//   it (asking for its deletion again does nothing, DeleteContent does not
//   free it); it is freed once its members are queued.
// - FlushDeletionQueue: an item leaves the queue before it is destroyed, and
//   an item already being destroyed is not destroyed again.
// - DeleteContent: the lists that do not own items forget them first, then
//   the kind lists are emptied one item at a time; a DeleteContent asked for
//   while one runs (from an "OnDelete") does nothing more, and an addition
//   asked for meanwhile is refused (RefuseWhileDeleting).
class zScene : public zMetaObject, public zMItemSceneServices, public TauSceneServices, public zWeakTarget {
public:
    // Scene flags.
    static constexpr uint32_t FlagQuit = 1;
    static constexpr uint32_t FlagRenderless = 2;

    // Update bits.
    static constexpr uint32_t UpdateTransformBit = 1;
    static constexpr uint32_t UpdateMotionBit = 2;
    static constexpr uint32_t UpdateCollisionBit = 4;
    static constexpr uint32_t UpdatePhysicBit = 8;
    static constexpr uint32_t UpdateScriptBit = 16;
    static constexpr uint32_t UpdateTriggerBit = 32;
    static constexpr uint32_t UpdateAll = 63;

    // Render flags.
    static constexpr uint32_t RenderFlagClear = 1;
    static constexpr uint32_t RenderFlagNoCallback = 2;

    // Load and save flags.
    static constexpr int32_t LoadCamera = 1;
    static constexpr int32_t LoadLight = 2;
    static constexpr int32_t LoadObject = 4;
    static constexpr int32_t LoadTrigger = 8;
    static constexpr int32_t LoadGroup = 16;
    static constexpr int32_t LoadSettings = 32;
    static constexpr int32_t LoadMotion = 64;
    static constexpr int32_t LoadGlobals = 128;
    static constexpr int32_t LoadCollision = 256;
    static constexpr int32_t LoadPhysic = 512;
    static constexpr int32_t LoadPath = 1024;
    static constexpr int32_t LoadAll = -1;

    // Profiler timers.
    enum Timer : int32_t {
        TimerUpdate = 0,
        TimerPhysic,
        TimerRenderToQueue,
        TimerRenderUI,
        TimerItemUpdate,
        TimerLogicUpdate,
        TimerCollision,
        TimerCount,
    };

    // Item UIDs lie in [0, UidLimit). The counter (nextUid) hands them out in
    // turn, a file read taking a block of them (below), until it reaches the
    // limit; from then on a new item takes, in rising order from where the
    // last such choice stopped, a UID that no item of the scene holds and no
    // record alive names (zSceneRecord::CollectItemUids). So UIDs stay
    // unique and non-negative for the scene's whole life, and a replay never
    // drives a new item with what a deleted one was recorded doing. When
    // every UID is taken, an add is refused with an error line.
    // DeleteContent starts the counter at 0 again.
    static constexpr int32_t UidLimit = std::numeric_limits<int32_t>::max();
    // File UIDs up to this bound are renumbered by offset (base + file UID);
    // a file whose UIDs run higher is numbered in item order instead, so that
    // no UID can make the reader reserve or allocate without bound.
    static constexpr int32_t DenseRemapLimit = 1 << 20;
    // Proxies instantiated by proxies, at most this deep: a file that
    // instantiates itself stops here instead of filling memory.
    static constexpr int32_t MaxProxyDepth = 8;
    // What the proxies of one set-up may bring in all: the items they create
    // and the tags of the files they read. Depth alone does not bound a file
    // that proxies itself several times per level. A proxy that would go past
    // either is not instantiated; once the tags are spent, no proxy file is
    // read until the next set-up.
    static constexpr int32_t MaxProxyItems = 1 << 16;
    static constexpr int32_t MaxProxyTags = 1 << 24;

    // The core and the master are not owned and must outlive the scene; the
    // master may be null (no script then runs).
    zScene(Tavrin* core, zScriptMaster* master);
    // Never while the scene is busy: its owner deletes it through Delete.
    ~zScene() override;
    // Deletes a scene made with new: at once, or, while it is busy (an item
    // walk is open), when the outermost walk ends, as the last thing that
    // walk's operation does. Asking again, or during the deletion, does
    // nothing. Null is allowed.
    static void Delete(zScene* scene);
    zScene(const zScene&) = delete;
    zScene& operator=(const zScene&) = delete;

    // --- Lifecycle ---------------------------------------------------------
    // Proxies, the octree test (with testGeometries), items, item scripts
    // ("OnSetup"), the scene's script ("OnSetup" the first time it opens),
    // light order. Safe to run again: nothing is set up or listed twice.
    void Setup(bool testGeometries, int32_t octreeParameter);
    // Worlds, recorded locations, item resets, "OnReset" of items and scene;
    // restarts the frame clock and clears the quit request.
    void Reset();
    // Empties the scene for reuse ("OnDelete" first); keepScript keeps the
    // scene's script unit open.
    void DeleteContent(bool keepScript);

    // "g_scene" (a Scene handle, not owned by scripts) and "g_clock_fq" in
    // the root table of v (null: the master's VM). False without a VM.
    bool RegisterScriptGlobals(HSQUIRRELVM v = nullptr);
    // Installs the property callback in the renderer and keeps the renderer
    // (not owned; it must outlive the binding or be unbound with null).
    void RegisterAsPropertyCallback(zRenderer* renderer);
    // The renderer's requests: 1 nearest lights, 2 visible lights eight at a
    // time, 3 ambient. False, logged, for any other kind.
    bool PropertyCallback(int32_t kind, zRendererPropertyRequest& request);
    static bool PropertyCallbackEntry(int32_t kind, zRendererPropertyRequest& request);

    void SetSourcePath(const char* path);
    void SortLightsByPriority() override;
    void RecordLocation();

    // --- Diagnostics (zSceneDiagnostics.cpp) --------------------------------
    // Geometry usage and objects that look duplicated, on the log.
    void Audit();
    // The kind lists, the groups and the item list with links, on the log.
    void PrintItemList();

    // --- Debug view and performance overlay (zSceneDebug.cpp) ---------------
    // Markers of the lights, objects and cameras (not the current one), the
    // boxes of the triggers and the name labels (only those of the group's
    // members when a group is given). Flags: 2 bone pyramids, 4 object boxes.
    void Debug(zRenderer* target, zGroup* group, uint32_t debugFlags);
    void DebugDrawItem(zRenderer* target, zMItem* item, uint32_t debugFlags, bool isBone = false);
    // Skipped without a current camera, which places the label.
    void DebugDrawItemLabel(zRenderer* target, zMItem* item);
    // Loads the overlay's raster font (zRasterFont::Load); the scene owns it.
    bool CreateProfiler(const char* path, const char* base);
    // Writes the timings from (x, y) in screen fractions with the font (or the
    // profiler font) on the bound renderer; returns the y of a next line.
    // Nothing is drawn without a renderer or a font with a page.
    float UpdateProfiler(float x, float y, bool detailed, zRasterFont* font);

    // --- Record and replay (zSceneReplay.cpp) ------------------------------
    // Records are not owned. Entries name items by UID and windows by
    // zWindow::uid: replaying after an item, material or window is gone skips
    // its entries.
    // A new sample of the cameras, objects and lights, then of the windows of
    // the embedded interface, not excluded from record.
    bool SnapshotToRecord(zSceneRecord* record);
    // The material's diffuse and self-illumination into the newest sample.
    bool MaterialSnapshotToRecord(zSceneRecord* record, zMaterial* material);
    // Adds items first met in a later sample, inactive, to every earlier one.
    bool FinalizeRecord(zSceneRecord* record);
    // Freezes the recorded items and windows; ends another replay first. A
    // record replays in one scene at a time: one that another scene replays
    // is refused (logged, false) until that scene ends or abandons it, and so
    // is any record while the scene's content is being deleted.
    bool StartReplay(zSceneRecord* record);
    // Puts the scene in the state of time (seconds), interpolating between
    // the samples around it (samples of one time: the earlier one). False
    // without a camera or without samples, and for a time that is not finite
    // (logged; nothing changes).
    bool Replay(zSceneRecord* record, float time);
    // Replays the last sample and unfreezes the items; the windows place
    // themselves from their own position and angle again.
    bool EndReplay(zSceneRecord* record);
    // Stops replaying the record without replaying anything (a record being
    // deleted calls it).
    void AbandonReplay(zSceneRecord* record);
    zSceneRecord* GetReplayRecord() const { return replayRecord; }
    void TestOptimizeGeometries(int32_t octreeParameter);
    void TestOptimizeGeometry(zGeometry* geometry, int32_t octreeParameter);

    bool IsQuitRequested() const { return (flags & FlagQuit) != 0; }
    void RequestQuit() { flags |= FlagQuit; }
    // True while the scene is busy, one of its operations calling scripts:
    // its owner refuses to delete it, or asks through Delete, which waits.
    bool IsWalkingItems() const { return walkDepth > 0; }
    bool IsRenderless() const { return (flags & FlagRenderless) != 0; }
    // True, with an error line under method, while the scene's content is
    // being deleted (DeleteContent, or the scene's own deletion): nothing may
    // join the scene then, or it would outlive the lists being emptied. Every
    // operation that adds items, groups, constraints, paths, a file's content
    // or a replay asks first and fails when refused.
    bool RefuseWhileDeleting(const char* method) const;
    void SetRenderless(bool renderless);

    // --- Frame -------------------------------------------------------------
    // One frame with the given update bits. Nothing runs without a current camera.
    void Update(uint32_t bits);
    // Active-list membership: remove false appends unless present; remove
    // true removes (false when absent).
    bool UpdateActiveList(zMItem* item, bool remove);
    // Called by the physics world after each step.
    void PhysicStepHook(bool stepped);
    // Frame settings and camera to the core's current renderer.
    void RenderSetup(uint32_t renderFlags);
    // Visible objects onto the renderer's item stack, then "OnRenderDone";
    // busy throughout, as every operation that calls scripts.
    void RenderToQueue(uint32_t renderFlags);
    // The 2D interface (its script and handlers), then "OnRenderUI"; busy
    // throughout.
    void RenderUI(uint32_t renderFlags);

    // --- Files -------------------------------------------------------------
    // Reads a "Scene" tag; with groupOut a new group collects what is read.
    // False for another tag and while the content is being deleted (logged);
    // items that fail to read stay in the scene with fresh UIDs.
    bool FromMetaTagStoreGroup(const zMetaFile* document, const zMetaTag* tag, zGroup** groupOut, int32_t loadFlags,
                               int32_t importDepth);
    // Loads the file through the file loader and reads its "Scene" tag.
    // False when the file cannot be loaded or has no "Scene" tag (logged).
    bool FromMetaFileStoreGroup(const char* path, zGroup** groupOut, int32_t loadFlags, int32_t importDepth);
    // A new "Scene" tag (the caller owns it) with the whole scene, or only the
    // members of filter; null on an allocation failure. An instantiated proxy
    // is marked "ProxyDone" and its content written as ordinary items, so
    // the file reads back into the scene that wrote it; the mark stands even
    // where the flags or the filter leave the content out.
    zMetaTag* AsMetaTag(const zMetaFile* document, const zGroup* filter, int32_t saveFlags);
    zMetaTag* LinkInfoAsMetaTag(const zMItem* item, const zGroup* filter, int32_t saveFlags);
    zMetaTag* SkinInfoAsMetaTag(const zMObject* object, const zGroup* filter, int32_t saveFlags);
    // Writes the whole scene as a ZML file.
    bool SaveFile(const char* path, int32_t saveFlags = LoadAll);
    // zMetaObject: all flags, no group, depth 0.
    bool FromMetaTag(const zMetaFile* document, const zMetaTag* tag) override;
    zMetaTag* AsMetaTag(zLinkedListId* list) override;

    // Null restores the ZML parser on real files.
    void SetFileLoader(zSceneFileLoader loader, void* context);

    // --- Items -------------------------------------------------------------
    // New items, appended to their kind list with a fresh UID; null, logged,
    // when they cannot be allocated, when no UID is left or while the content
    // is being deleted (RefuseWhileDeleting). A name may be null (nameless). The scene
    // owns the new item; the geometry is not owned (it stays in the core's
    // cache) and may be null.
    zMObject* AddObject(const char* name, zGeometry* geometry);
    zMLight* AddLight(const char* name, int32_t lightType, float itemPriority);
    // The first camera of a scene without a current camera becomes current.
    zMCamera* AddCamera(const char* name);
    zTrigger* AddTrigger(const char* name);

    // A UID for an item without one (see UidLimit; -1, logged, when none is
    // left); an item with one keeps it (logged).
    zMItem* AssignItemUId(zMItem* item);
    // The first item with that UID (in the all-items list); null, logged,
    // when none. Through an index: the cost does not grow with the scene.
    zMItem* FindFromUid(int32_t uid);
    // Cameras, lights, objects, triggers in that order, each list's first of
    // that name (nameless items for a null or empty name); with a parent, the
    // first item of the all-items list of that name linked directly under it
    // (never a nameless one). Null, logged, when none. Through the kind
    // lists' name indexes: the cost does not grow with the scene, only with
    // the items of that name when a parent is given.
    zMItem* Find(const char* name, const zMItem* parent = nullptr);
    zMCamera* FindCamera(const char* name) const;
    zMLight* FindLight(const char* name) const;
    zMObject* FindObject(const char* name) const;
    zTrigger* FindTrigger(const char* name) const;
    // The kind code of the managed item of that core item (0 when none) and
    // the item in out.
    int32_t LocateItem(const zItem* coreItem, zMItem** out);
    // Whether the item's core item is a bone of some object; bone receives
    // the last bone of that object linked under it.
    bool FindBoneChild(const zMItem* item, zItem** bone);
    static bool IsExcludedFromRecord(const zMItem* item);
    void RemoveFromGroups(zMItem* item);

    // A copy of the item's kind tag under a fresh UID, linked to the same
    // parent; null for an unknown kind.
    zMItem* DuplicateItem(zMItem* source);
    // Queues the item for destruction (once) and deactivates it. False for
    // another scene's item (logged: it is left alone) and for an item
    // already being destroyed.
    bool DeleteItem(zMItem* item);
    // Queues the group's members (DeleteItem) and frees the group. False for
    // another scene's group (logged: it is left alone) and for a group
    // already being deleted.
    bool DeleteGroup(zGroup* group);
    // Destroys at once; false when the item is not in this scene or is
    // already being destroyed. The item leaves the scene at once ("OnDelete"
    // first) and its memory goes when the outermost walk ends, this call's
    // own at the latest. The item's script handles go stale; raw pointers to
    // it dangle once it is freed.
    bool DestroyItem(zMItem* item);
    // Destroys the queued items from the head until the queue is empty.
    void FlushDeletionQueue();
    bool IsQueuedForDeletion(const zMItem* item) const;
    // Whether the item is (still) one of this scene's items.
    bool IsRegistered(const zMItem* item) const;

    // A new group the scene owns; null, logged, when it cannot be allocated
    // or while the content is being deleted.
    zGroup* AddGroup(const char* name);
    zGroup* FindGroup(const char* name) const;
    // Instantiates a proxy item's scene file into a group (once per item).
    void DoProxy(zMItem* item);

    // --- Services to items and physics ------------------------------------
    Tavrin* GetCore() override { return core; }
    Tau* GetPhysicWorld() override { return &physics; }
    GCollide* GetCollisionSystem() override { return &collision; }
    zScriptMaster* GetScriptMaster() override { return scriptMaster; }
    void RegisterItem(zMItem* item) override;
    void UnregisterItem(zMItem* item) override;
    void ItemRenamed(zMItem* item) override;
    void ItemUidChanged(zMItem* item, int32_t previous) override;
    void CoreItemAttached(zMItem* item) override;
    void UnlinkItemChilds(zMItem* item) override;
    void SetItemActive(zMItem* item, bool active) override;
    void AddToLogicUpdateList(zMItem* item) override;
    void AddToTriggerWatchList(zMItem* item) override;
    void VisitItems(zMItemVisitor& visitor) override;
    void BeginItemWalk() override { ++walkDepth; }
    // The outermost walk's end frees the items retired during the walks,
    // then the scene itself when its deletion was asked for meanwhile.
    void EndItemWalk() override;
    zCamera* GetCurrentCamera() override { return currentCamera; }
    // Null chooses the core camera of the first camera of the list, or none.
    zCamera* SetCurrentCamera(zCamera* camera) override;

    TauItem* FindBodyFromUid(int32_t uid) override;
    int32_t GetBodyUid(const TauItem* body) override;
    TauConstraint* AddConstraintToGroup(void* group, TauConstraint* constraint) override;
    void ForgetConstraint(TauConstraint* constraint) override;

    // --- State ---------------------------------------------------------------
    zSceneScriptUnit script;
    zACEManager commandManager;
    Tavrin* const core;
    zRenderer* renderer = nullptr;
    // May be another scene's camera: null once that camera is destroyed, and
    // the scene's first camera takes over at its next update or render set-up
    // (its own current camera hands over at once).
    zWeakRef<zCamera> currentCamera;
    // Shader library names read from "Shader"; loaded into the bound
    // renderer, or when one is bound.
    zLinkedListId shaderIncludes;
    GCollide collision;
    Tau physics;
    zAIWorld aiWorld;
    zScene2D ui;
    // The item lists leave an item in constant time, so that deleting n
    // items costs in proportion to n. Kept by UpdateActiveList; read it, do
    // not change it.
    zIndexedList<zMItem> activeItems;
    zIndexedList<zMItem> allItems;
    int32_t replayState = 0;
    uint8_t keepDeletionQueue = 0;
    zIndexedList<zMItem> deletionQueue;
    uint32_t flags = 0;
    float visualisationScale = 1.0f;
    // The UID the counter hands out next; UidLimit once it has handed out all.
    int32_t nextUid = 0;
    zString scenePath;
    zString strippedScenePath;
    zTimer timers[TimerCount];
    zColor backgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    zColor ambientColor{0.0f, 0.0f, 0.0f, 1.0f};
    float ambientIntensity = 1.0f;
    float targetExposure = 0.25f;
    // Fog distances in world units from the camera; fogFar 0 turns fog off.
    float fogNear = 0.0f;
    float fogFar = 0.0f;
    zColor fogColor{0.0f, 0.0f, 0.0f, 1.0f};
    zIndexedList<zMItem> logicUpdateList;
    zIndexedList<zMItem> triggerWatchList;
    zScriptMaster* const scriptMaster;
    zSceneItemList cameras;
    zSceneItemList objects;
    zSceneItemList lights;
    zLinkedListId groups;
    zSceneItemList triggers;
    int32_t recordState[2] = {0, 0};
    // The record being replayed, not owned; null when none.
    zSceneRecord* replayRecord = nullptr;
    // The overlay's font; owned, null until CreateProfiler.
    zRasterFont* profilerFont = nullptr;

private:
    class StepHook : public TauStepCallback {
    public:
        void OnStep(void* userData, bool stepped) override;
    };

    // A new item into the kind list under a fresh UID; false, with the item
    // deleted (no script has seen it), when no UID is left.
    bool Enlist(zSceneItemList& list, zMItem* item);
    // The counter's next UID, or once it is spent one from freeUids; -1,
    // logged, when none is left.
    int32_t TakeUid();
    // Puts back the UID an item was just given and did not keep (the file
    // reader gives items the file's numbers).
    void GiveBackUid(int32_t uid);
    // Fills freeUids with UIDs no item holds and no record names; false when
    // there are none.
    bool RefillFreeUids();
    // Clears the bones that the item's core item drives in the skins of the
    // scene's objects.
    void ReleaseBones(const zItem* bone);
    // Kind list of an item, by its kind code.
    zSceneItemList* KindList(const zMItem* item);
    // Retires the item and keeps it for the outermost walk's end; called
    // inside a walk only.
    void ReleaseItem(zMItem* item);
    void LoadShaderIncludes();
    // How many items the reader would create from the "Scene" tag with
    // these load flags.
    static int64_t CountItemsToRead(const zMetaFile* document, const zMetaTag* tag, int32_t loadFlags);
    // Counts a proxy refused by the bounds of one set-up; true for the first
    // of the set-up, which is logged in full (the others are summed up).
    bool CountProxyRefusal() { return proxyRefusals++ == 0; }
    void CollisionCallbacks();
    void TriggerCallbacks();
    void LogicUpdate(float dt);
    void TransformItem(zMItem* item, uint32_t bits, float frameSeconds);
    // Turns a billboard to the current camera (its orientation method set to
    // the matrix); TransformItem and the frame's transformations call it.
    void TurnBillboard(zItem* core);
    void SeparationPass();
    // The collision world's test of whether the two readers above use the
    // pairs of an item, so that pairs nobody reads are not stored.
    static bool CollisionPairsRead(void* scene, const GColItem* collisionItem);

    // While the frame's transformations run, each billboard keeps its turn
    // (any item linked below it computes it again, before or after it) and
    // its own orientation method is kept here until they end.
    std::vector<std::pair<zItem*, int32_t>> turnedBillboards;
    bool holdBillboardTurns = false;

    StepHook stepHook;
    zSceneFileLoader fileLoader = nullptr;
    void* fileLoaderContext = nullptr;
    // Set while DeleteContent tears everything down: dying items need not
    // unlink their children or free their bones, which are all cleared.
    bool clearing = false;
    // Open item walks, and the items retired during them, freed when the
    // last walk ends.
    int32_t walkDepth = 0;
    std::vector<zMItem*> retiredItems;
    // UIDs to give once the counter is spent, and where the next refill
    // starts looking.
    std::deque<int32_t> freeUids;
    int32_t reuseFrom = 0;
    // Where the scene's deletion stands: asked for while busy (done when the
    // last walk ends), or under way.
    enum class Deletion : uint8_t { None, Pending, UnderWay };
    Deletion deletion = Deletion::None;
    // Set while DeleteContent runs, and while the physics world steps.
    bool deletingContent = false;
    bool physicsStepping = false;
    // How many proxy instantiations brought an item in (absent: none).
    std::unordered_map<const zMItem*, int32_t> proxyDepth;
    // What the proxies of the current set-up may still bring in, and how
    // many proxies the bounds refused.
    int64_t proxyItemsLeft = MaxProxyItems;
    int64_t proxyTagsLeft = MaxProxyTags;
    int32_t proxyRefusals = 0;
    // Set while set-up instantiates proxies: a file read then recomputes the
    // world matrices of its own items only (each read recomputing every item
    // would make nested proxies quadratic), and set-up recomputes them all
    // once at the end of its proxy pass when some file was read.
    bool deferWorldUpdates = false;
    bool worldUpdatesPending = false;
    // The registered items by UID, kept by RegisterItem, UnregisterItem and
    // ItemUidChanged (zMItem::SetUid), so that FindFromUid needs no walk.
    std::unordered_multimap<int32_t, zMItem*> itemsByUid;
    void ForgetUid(zMItem* item, int32_t uid);
    // The listed items by the address of their core item's link, so that an
    // item leaving finds the items linked under it among the references to
    // its core item rather than among all items.
    std::unordered_map<const void*, zMItem*> linkOwners;
    // Which skins each core item drives as a bone (object, bone index), so
    // that a bone item leaving clears only its own bones. Built from the
    // object list when first needed after zObject::SetBone bound a bone
    // anywhere (boneIndexEpoch behind zObject::GetBindingEpoch); entries
    // whose skin left or rebound are checked and skipped.
    std::unordered_map<const zItem*, std::vector<std::pair<zMObject*, uint32_t>>> boneUsers;
    uint64_t boneIndexEpoch = 0;
    bool boneIndexBuilt = false;
};
