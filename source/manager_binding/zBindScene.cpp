/*
 * Exposes scene operations to Squirrel scripts as native functions. Each binding takes its scene
 * from stack slot 2 through SCENE_ARG, reads its other arguments by position, and forwards the
 * call to zScene or to one of its parts: physics, collision, aiWorld or the renderer. For an empty
 * scene most bindings do nothing or return a sentinel. kFunctions pairs each script name with its
 * function and type mask, and SqRegisterSceneFunctions walks that table, installs the deleter for
 * script-owned records and publishes the load-flag constants. Bindings that push several values,
 * or that may call back into scripts, hold deletions with SqSafePtrDeletionHold or zItemWalk, so
 * the scene and its items outlive the call.
 */
#include "core/render/zRenderer.h"
#include "core/zad/Tavrin.h"
#include "framework/math/zMinMax.h"
#include "framework/system/zLogStream.h"
#include "framework/system/zModuleTag.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zGroup.h"
#include "manager/scene/zScene.h"
#include "manager/scene/zSceneRecord.h"
#include "manager_binding/SqFamilySupport.h"
#include "manager_binding/SqSceneFamilies.h"
#include "physic/collision/GColShape.h"
#include "physic/dynamics/TauConstraint.h"
#include "physic/dynamics/TauValues.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

using namespace sqfamily;

namespace {

// Declares var as the zScene in stack slot 2, right after the call's 'this' in slot 1. Every
// binding in this file reads its scene there, so every mask for a scene call begins with 'x|tu'.
#define SCENE_ARG(var) SQ_FETCH(zScene, var, 2, SqPtrScene)

// Gets the renderer through the scene's core, or null when either the scene or its core is
// missing. The rendering and debug bindings treat a null result as "nothing to draw", and that
// test also covers an empty scene handle.
zRenderer* CurrentRenderer(zScene* scene)
{
    return scene != nullptr && scene->core != nullptr ? scene->core->renderer : nullptr;
}

// Colours reach scripts as four-component vectors in r, g, b, a order. ColourArg below reads them
// back in the same order, so a colour read from a scene can be passed straight back to a setter.
SQInteger PushColour(HSQUIRRELVM v, const zColor& colour)
{
    return PushVector4(v, zVector(colour.r, colour.g, colour.b, colour.a));
}

zColor ColourArg(HSQUIRRELVM v, SQInteger idx)
{
    // The argument at idx must be a four-component vector. Components x, y, z and w become r, g, b
    // and a, so (1, 0.5, 0, 1) gives r = 1, g = 0.5, b = 0, a = 1.
    const zVector c = GetVector4(v, idx);
    return zColor{c.x, c.y, c.z, c.w};
}

// --- lifecycle and file ----------------------------------------------------

SQInteger SceneFromFile(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const char* path = GetString(v, 3);
    // The file's first root tag goes to the reader, which takes only "Scene".
    return PushBool(v, scene != nullptr && path != nullptr && scene->LoadFromFile(path));
}

SQInteger SceneFromFileStoreGroup(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const char* path = GetString(v, 3);
    const int32_t flags = int32_t(GetInt(v, 4));
    zGroup* group = nullptr;
    // A failed load pushes a null group handle, even if the call had already written a group
    // pointer into group. Scripts therefore only ever receive groups from loads that succeeded.
    if (scene != nullptr && path != nullptr && !scene->FromMetaFileStoreGroup(path, &group, flags, 0))
        group = nullptr;
    return PushHandle(v, group, SqPtrSceneGroup);
}

SQInteger SceneSetup(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->Setup(true, 1);
    return 0;
}

SQInteger SceneReset(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->Reset();
    return 0;
}

SQInteger SceneUpdate(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->Update(zScene::UpdateAll);
    return 0;
}

SQInteger SceneDeleteContent(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->DeleteContent(true);
    return 0;
}

SQInteger SceneEnd(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->RequestQuit();
    return 0;
}

SQInteger SceneSetGlobal(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->RegisterScriptGlobals();
    return 0;
}

SQInteger SceneGetScriptInstance(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    // A null scene arrives here in two cases: a stale handle, or a fetch that failed in another
    // way.
    if (scene == nullptr) {
        // Only an empty handle is refused; a scene deleted since has no instance.
        if (SqSafePtrIsStale(v, 2)) {
            sq_pushnull(v);
            return 1;
        }
        // A null scene from a handle that is not stale suspends the calling VM rather than
        // returning a value.
        return sq_suspendvm(v);
    }
    sq_pushobject(v, scene->script.GetInstance());
    return 1;
}

SQInteger SceneSetScript(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const char* script = GetString(v, 3);
    const char* className = GetString(v, 4);
    // Only stores the script source and class name in scene->script. This binding neither loads
    // nor instantiates anything.
    if (scene != nullptr) {
        scene->script.Script = script;
        scene->script.Class = className;
    }
    return 0;
}

SQInteger SceneAudit(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->Audit();
    return 0;
}

SQInteger ScenePrintItemList(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->PrintItemList();
    return 0;
}

SQInteger SceneRecordLocation(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->RecordLocation();
    return 0;
}

// --- rendering -------------------------------------------------------------

SQInteger SceneSetRenderless(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->SetRenderless(GetBool(v, 3));
    return 0;
}

SQInteger SceneRegisterAsPropertyCallback(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    SQ_FETCH(zRenderer, renderer, 3, SqPtrRenderer);
    if (scene != nullptr)
        scene->RegisterAsPropertyCallback(renderer);
    return 0;
}

SQInteger SceneRenderSetup(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->RenderSetup(uint32_t(GetInt(v, 3)));
    return 0;
}

SQInteger SceneRender(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const uint32_t flags = uint32_t(GetInt(v, 3));
    // An empty scene, or a scene whose core has no renderer, renders nothing and returns without
    // touching the scene.
    zRenderer* renderer = CurrentRenderer(scene);
    if (renderer == nullptr)
        return 0;
    // The scene's callbacks may have it deleted: it stays until the end.
    zItemWalk walk(scene);
    // The order matters. The renderer is registered for property callbacks, the scene sets up and
    // fills the queue with the same flags, the renderer draws that queue, and the UI is drawn only
    // after the 3D queue.
    scene->RegisterAsPropertyCallback(renderer);
    scene->RenderSetup(flags);
    scene->RenderToQueue(flags);
    renderer->RenderQueue();
    scene->RenderUI(0);
    return 0;
}

SQInteger SceneRenderToQueue(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    // Unlike SceneRender, this always queues with RenderFlagClear, takes no flags argument, and
    // does not submit the queue to any renderer.
    if (scene != nullptr)
        scene->RenderToQueue(zScene::RenderFlagClear);
    return 0;
}

SQInteger SceneRenderUI(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->RenderUI(0);
    return 0;
}

SQInteger SceneCreateProfiler(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const char* path = GetString(v, 3);
    const char* base = GetString(v, 4);
    // The call and the log both need a path and a base. If either argument is missing, the binding
    // does nothing, and the error message names only the font path.
    if (scene != nullptr && path != nullptr && base != nullptr && !scene->CreateProfiler(path, base))
        LogError("SceneCreateProfiler") << "could not load the profiler font '" << path << "'.\n";
    return 0;
}

SQInteger SceneUpdateProfiler(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->UpdateProfiler(0.025f, 0.05f, true, nullptr);
    return 0;
}

// Everything the debug view can draw, no group filter.
SQInteger SceneDebug(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (zRenderer* renderer = CurrentRenderer(scene))
        scene->Debug(renderer, nullptr, 0xffffffffu);
    return 0;
}

SQInteger SceneDebugPhysicSystem(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (zRenderer* renderer = CurrentRenderer(scene)) {
        scene->physics.DrawDebugContacts(renderer, 1.0f);
        scene->physics.DrawDebugItems(renderer, 1.0f);
    }
    return 0;
}

SQInteger SceneDebugPath(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (zRenderer* renderer = CurrentRenderer(scene))
        scene->aiWorld.Draw(renderer);
    return 0;
}

SQInteger SceneDebugCollisionSystem(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (zRenderer* renderer = CurrentRenderer(scene))
        scene->collision.DrawDebug(renderer);
    return 0;
}

// --- lighting and fog ------------------------------------------------------

SQInteger SceneGetAmbientIntensity(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    // An empty scene handle reads as -1; a real scene returns its stored intensity unchanged.
    return PushFloat(v, scene != nullptr ? scene->ambientIntensity : -1.0f);
}

SQInteger SceneSetAmbientIntensity(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->ambientIntensity = GetFloat(v, 3);
    return 0;
}

// Returned by the colour getters for an empty scene: black with full alpha, (0, 0, 0, 1).
const zColor kNeutralColour{0.0f, 0.0f, 0.0f, 1.0f};

SQInteger SceneGetAmbientColor(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    return PushColour(v, scene != nullptr ? scene->ambientColor : kNeutralColour);
}

SQInteger SceneSetAmbientColor(HSQUIRRELVM v)
{
    const SqSafePtrDeletionHold hold; // a member read may run a script that drops the owner
    SCENE_ARG(scene);
    // The colour argument is read before the scene is checked, so the vector is consumed even when
    // nothing is written.
    const zColor colour = ColourArg(v, 3);
    if (scene != nullptr)
        scene->ambientColor = colour;
    return 0;
}

SQInteger SceneGetFogColor(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    return PushColour(v, scene != nullptr ? scene->fogColor : kNeutralColour);
}

SQInteger SceneGetFogNear(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    return PushFloat(v, scene != nullptr ? scene->fogNear : -1.0f);
}

SQInteger SceneGetFogFar(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    return PushFloat(v, scene != nullptr ? scene->fogFar : -1.0f);
}

// The colour is always kept; near and far only while fog is on (0 turns it off).
SQInteger SceneSetFog(HSQUIRRELVM v)
{
    const SqSafePtrDeletionHold hold; // a member read may run a script that drops the owner
    SCENE_ARG(scene);
    const bool enable = GetBool(v, 3);
    const zColor colour = ColourArg(v, 4);
    const float fogNear = GetFloat(v, 5);
    const float fogFar = GetFloat(v, 6);
    if (scene != nullptr) {
        scene->fogColor = colour;
        // When fog is off, the near and far arguments are still read, but both distances are
        // stored as 0. For example, SceneSetFog(s, false, c, 10, 100) leaves fogNear = fogFar = 0
        // and fogColor = c.
        scene->fogNear = enable ? fogNear : 0.0f;
        scene->fogFar = enable ? fogFar : 0.0f;
    }
    return 0;
}

SQInteger SceneAddLight(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const char* name = GetString(v, 3);
    zMLight* light = scene != nullptr ? scene->AddLight(name, 1, 0.5f) : nullptr;
    if (light != nullptr) {
        // Every new light runs Setup and then ResetItem before the script gets its handle. A
        // failed add skips both and pushes a null handle.
        light->Setup();
        light->ResetItem();
    }
    // The light is pushed through its zMItem base with the SqPtrLight kind, so scripts receive a
    // light handle rather than a generic item handle.
    return PushHandle(v, static_cast<zMItem*>(light), SqPtrLight);
}

// Lights are destroyed at once, not queued: from a callback inside the
// scene's update or render they leave the scene at once and their memory goes
// when the scene's walk ends (zScene::DestroyItem).
SQInteger SceneDeleteLight(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const char* name = GetString(v, 3);
    if (scene != nullptr && name != nullptr) {
        // An unknown name finds no light, and the call does nothing.
        if (zMLight* light = scene->FindLight(name))
            scene->DestroyItem(light);
    }
    return 0;
}

SQInteger SceneDeleteAllLights(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene == nullptr)
        return 0;
    // One light's "OnDelete" may destroy others: they stay readable until
    // the walk ends.
    zItemWalk walk(scene);
    // Copies the list first. DestroyItem unlinks a light from scene->lights at once, so walking
    // the live list while destroying would follow next pointers out of entries already removed.
    std::vector<zMItem*> lights;
    for (zLinkedListEntry* e = scene->lights.GetFirst(); e != nullptr; e = e->next)
        lights.push_back(static_cast<zMItem*>(static_cast<zLinkedListIdEntry*>(e)));
    for (zMItem* light : lights) {
        // A light destroyed by an earlier light's OnDelete during this loop is still in the copy.
        // IsRetired skips it, so it is not destroyed twice.
        if (!light->IsRetired())
            scene->DestroyItem(light);
    }
    return 0;
}

// --- items and groups ------------------------------------------------------

SQInteger SceneGetItemList(HSQUIRRELVM v)
{
    // The handle may be borrowed, and the pushes below may drop the owning
    // one: the scene goes after the walk.
    const SqSafePtrDeletionHold hold;
    SCENE_ARG(scene);
    // The array is pushed before the scene check, so an empty scene handle still returns an empty
    // array.
    sq_newarray(v, 0);
    if (scene != nullptr) {
        for (zMItem* item : scene->allItems) {
            // Each item is appended as an item-kind safe pointer. A failed push or append raises
            // an error instead of returning a partial array.
            if (!SqPushSafePtr(v, item, SqPtrItem) || SQ_FAILED(sq_arrayappend(v, -2)))
                return SQ_ERROR;
        }
    }
    return 1;
}

SQInteger SceneFindItem(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const char* name = GetString(v, 3);
    return PushHandle(v, scene != nullptr && name != nullptr ? scene->Find(name) : nullptr, SqPtrItem);
}

SQInteger SceneFindItemChild(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    SQ_FETCH(zMItem, parent, 3, SqPtrItem);
    const char* name = GetString(v, 4);
    // The parent handle may be empty; in that case null is passed to Find as the parent.
    return PushHandle(v, scene != nullptr && name != nullptr ? scene->Find(name, parent) : nullptr, SqPtrItem);
}

SQInteger SceneDuplicateItem(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    SQ_FETCH(zMItem, item, 3, SqPtrItem);
    return PushHandle(v, scene != nullptr && item != nullptr ? scene->DuplicateItem(item) : nullptr, SqPtrItem);
}

SQInteger SceneDeleteItem(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    SQ_FETCH(zMItem, item, 3, SqPtrItem);
    if (scene != nullptr && item != nullptr)
        scene->DeleteItem(item);
    return 0;
}

SQInteger SceneDeleteGroup(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    SQ_FETCH(zGroup, group, 3, SqPtrSceneGroup);
    if (scene != nullptr && group != nullptr)
        scene->DeleteGroup(group);
    return 0;
}

SQInteger SceneFindGroup(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const char* name = GetString(v, 3);
    zGroup* group = scene != nullptr && name != nullptr ? scene->FindGroup(name) : nullptr;
    // A missing group is logged only when the scene exists, and a null name is logged as ''. In
    // both cases a null group handle is returned.
    if (scene != nullptr && group == nullptr)
        LogError("SceneFindGroup") << "group '" << (name != nullptr ? name : "") << "' not found in scene.\n";
    return PushHandle(v, group, SqPtrSceneGroup);
}

SQInteger SceneFlushDeletionQueue(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->FlushDeletionQueue();
    return 0;
}

SQInteger SceneEnableItemDeletionQueue(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    // The script bool is stored as 1 or 0.
    if (scene != nullptr)
        scene->keepDeletionQueue = GetBool(v, 3) ? 1 : 0;
    return 0;
}

SQInteger SceneSetItemDeletionDelay(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    // The float argument in the mask is never read; the call writes only the deprecation line to
    // the log.
    GlobalLog << "[|] SceneSetItemDeletionDelay() is deprecated, please use SceneEnableItemDeletionQueue() instead.\n";
    return 0;
}

// The first trigger, in list order, whose unit box ([-0.5, 0.5] on each axis
// in the trigger's space) the ray hits; with a length of -1 the ray is
// unbounded, else only the segment origin + direction x length counts.
SQInteger SceneRaytraceTriggerList(HSQUIRRELVM v)
{
    const SqSafePtrDeletionHold hold; // a member read may run a script that drops the owner
    SCENE_ARG(scene);
    const zVector origin = GetVector(v, 3);
    zVector direction = GetVector(v, 4);
    // Forcing w to 0 keeps the direction a pure vector, whatever the script passed in that
    // component.
    direction.w = 0.0f;
    SQFloat lengthArg = -1;
    // If slot 5 cannot be read as a number, lengthArg stays -1, and the ray is treated as
    // unbounded.
    sq_getfloat(v, 5, &lengthArg);
    const float length = float(lengthArg);
    zMItem* found = nullptr;
    if (scene != nullptr) {
        // The trigger volume is this box in the trigger's own space. Each world ray is moved into
        // that space, instead of moving the box into world space.
        const zMinMax unit(zVector(-0.5f, -0.5f, -0.5f, 1.0f), zVector(0.5f, 0.5f, 0.5f, 1.0f));
        for (zLinkedListEntry* e = scene->triggers.GetFirst(); e != nullptr && found == nullptr; e = e->next) {
            auto* trigger = static_cast<zTrigger*>(static_cast<zLinkedListIdEntry*>(e));
            const zMatrix4& inverse = trigger->item.inverseWorldMatrix;
            zVector localOrigin, localDirection;
            // The origin is transformed as a point and the direction only rotated. The origin's w
            // is then reset to 1, so the slab test receives a proper point.
            inverse.TransformArray4(&localOrigin, &origin, 1);
            inverse.RotateArray(&localDirection, &direction, 1);
            localOrigin.w = 1.0f;
            float entry = 0.0f, exit = 0.0f;
            // Skips misses and boxes lying wholly behind the origin. For example, exit = -1 is
            // rejected, while entry = -2 and exit = 3 means the origin is inside the box, so the
            // trigger counts.
            if (!unit.IntersectRaySlab(localOrigin, localDirection, entry, exit) || exit < 0.0f)
                continue;
            // The range check uses the entry clamped to 0, so an origin inside a box always
            // passes. With length 5, entry 7 is rejected and entry 4 accepted.
            if (length != -1.0f && std::max(entry, 0.0f) > length)
                continue;
            found = trigger;
        }
    }
    return PushHandle(v, found, SqPtrItem);
}

// --- physics world ---------------------------------------------------------

SQInteger ScenePhysicAllocateCollisionNode(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const SQInteger nodes = GetInt(v, 3);
    const SQInteger contacts = GetInt(v, 4);
    if (scene == nullptr)
        return 0;
    // Counts past the world's limits are capped by it; negative ones mean nothing.
    if (nodes < 0 || contacts < 0) {
        LogError("ScenePhysicAllocateCollisionNode") << "Invalid node or contact count (" << nodes << ", " << contacts
                                                     << "), buffers kept.\n";
        return 0;
    }
    // Both counts were checked to be non-negative above, so a negative value cannot wrap into a
    // huge uint32_t here.
    scene->physics.AllocateCollisionNode(uint32_t(nodes), uint32_t(contacts));
    return 0;
}

SQInteger ScenePhysicEnableDeactivation(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->physics.sleepingEnabled = GetBool(v, 3) ? 1 : 0;
    return 0;
}

SQInteger SceneSetPhysicContactSolverIteration(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->physics.SetContactIteration(int64_t(GetInt(v, 3)));
    return 0;
}

SQInteger SceneSetPhysicConstraintSolverIteration(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->physics.SetConstraintIteration(int64_t(GetInt(v, 3)));
    return 0;
}

SQInteger SceneGetPhysicFrequency(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    // An empty scene handle reads as -1.
    return PushFloat(v, scene != nullptr ? scene->physics.Frequency : -1.0f);
}

SQInteger SceneSetPhysicFrequency(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    if (scene != nullptr)
        scene->physics.SetFrequency(GetFloat(v, 3));
    return 0;
}

SQInteger SceneSetGravity(HSQUIRRELVM v)
{
    const SqSafePtrDeletionHold hold; // a member read may run a script that drops the owner
    SCENE_ARG(scene);
    const zVector gravity = GetVector4(v, 3);
    // The gravity is applied only when CheckFinite accepts it; otherwise the physics world keeps
    // its previous gravity.
    if (scene != nullptr && TauValues::CheckFinite("SceneSetGravity", "gravity", gravity))
        scene->physics.SetGravity(gravity);
    return 0;
}

SQInteger SceneFindConstraint(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    const char* name = GetString(v, 3);
    TauConstraint* constraint = nullptr;
    if (scene != nullptr && name != nullptr)
        constraint = static_cast<TauConstraint*>(scene->physics.constraints.FindByName(name));
    return PushHandle(v, constraint, SqPtrPhysicConstraint);
}

// --- record and replay -----------------------------------------------------
// Records belong to the script handle made by "SceneRecordNew"; a record
// collected while a scene replays it ends that replay.

void DeleteRecord(void* object)
{
    // Installed as the managed deleter for SqPtrSceneRecord in SqRegisterSceneFunctions, so
    // collecting a script record handle frees its zSceneRecord.
    delete static_cast<zSceneRecord*>(object);
}

// The slot differs by call: 2 for record-only calls, and 3 when a scene comes first.
#define RECORD_ARG(var, idx) SQ_FETCH(zSceneRecord, var, idx, SqPtrSceneRecord)

SQInteger SceneRecordNew(HSQUIRRELVM v)
{
    zSceneRecord* record = nullptr;
    {
        // The record is allocated inside a zModuleTagScope, and that scope closes before the
        // handle is made.
        zModuleTagScope module(8);
        record = new (std::nothrow) zSceneRecord();
    }
    if (record == nullptr)
        LogError("SceneRecordNew") << "could not allocate a new record.\n";
    // The last argument tells SqReturnSafePtr whether the allocation succeeded; a failure has
    // already been logged above.
    return SqReturnSafePtr(v, record, SqPtrSceneRecord, record != nullptr);
}

SQInteger SceneRecordDelete(HSQUIRRELVM v)
{
    // The record is fetched only so that a bad handle fails the same way as in the other record
    // calls. Nothing is freed here, because DeleteRecord frees the record when its handle is
    // collected.
    RECORD_ARG(record, 2);
    (void)record;
    LogWarning("SceneRecordDelete") << "SceneRecordDelete is obsolete, memory is now freed.\n";
    return 0;
}

SQInteger SceneRecordFinalize(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    RECORD_ARG(record, 3);
    if (scene != nullptr && record != nullptr)
        scene->FinalizeRecord(record);
    return 0;
}

SQInteger SceneRecordMemoryFootPrint(HSQUIRRELVM v)
{
    RECORD_ARG(record, 2);
    return PushInt(v, record != nullptr ? SQInteger(record->GetMemoryFootprint()) : 0);
}

SQInteger SceneRecordStartReplay(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    RECORD_ARG(record, 3);
    if (scene != nullptr && record != nullptr)
        scene->StartReplay(record);
    return 0;
}

SQInteger SceneRecordEndReplay(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    RECORD_ARG(record, 3);
    if (scene != nullptr && record != nullptr)
        scene->EndReplay(record);
    return 0;
}

SQInteger SceneRecordSnapshot(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    RECORD_ARG(record, 3);
    if (scene != nullptr && record != nullptr)
        scene->SnapshotToRecord(record);
    return 0;
}

SQInteger SceneRecordMaterialSnapshot(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    RECORD_ARG(record, 3);
    SQ_FETCH(zMaterial, material, 4, SqPtrMaterial);
    if (scene != nullptr && record != nullptr && material != nullptr)
        scene->MaterialSnapshotToRecord(record, material);
    return 0;
}

SQInteger SceneRecordDropOlderSamples(HSQUIRRELVM v)
{
    RECORD_ARG(record, 2);
    const float age = GetFloat(v, 3);
    // Returns the integer from DropOlderSamples, or 0 for an empty record handle.
    return PushInt(v, record != nullptr ? record->DropOlderSamples(age) : 0);
}

SQInteger SceneRecordGetDuration(HSQUIRRELVM v)
{
    RECORD_ARG(record, 2);
    // An empty record handle reads as -1.
    return PushFloat(v, record != nullptr ? record->GetDuration() : -1.0f);
}

SQInteger SceneRecordReplay(HSQUIRRELVM v)
{
    SCENE_ARG(scene);
    RECORD_ARG(record, 3);
    // The replay time is read from slot 4, after the scene and the record.
    const float time = GetFloat(v, 4);
    if (scene != nullptr && record != nullptr)
        scene->Replay(record, time);
    return 0;
}

// Expects the value on top of the stack and the table just below it. The function pushes the key,
// copies the value above it and removes the original. For example, [t, v] becomes [t, v, key],
// then [t, v, key, v], then [t, key, v], and sq_newslot leaves [t].
void NewSlot(HSQUIRRELVM v, const char* key)
{
    sq_pushstring(v, key, -1);
    sq_push(v, -2);
    sq_remove(v, -3);
    sq_newslot(v, -3, SQFalse);
}

// {hit} and, on a hit between from and to, shape, item, material, p, n, d.
SQInteger SceneCollisionRaytrace(HSQUIRRELVM v)
{
    // The handle may be borrowed, and the pushes below may drop the owning
    // one: the scene, and the shape hit, go after the result is made.
    const SqSafePtrDeletionHold hold;
    SCENE_ARG(scene);
    const zVector from = GetVector(v, 3);
    const zVector to = GetVector(v, 4);
    const int32_t mask = int32_t(GetInt(v, 5));
    const uint32_t kinds = uint32_t(GetInt(v, 6));
    GColRayHit hit;
    bool found = false;
    if (scene != nullptr) {
        // The direction is to - from and is not normalized, so its length is the segment length. A
        // hit counts only within that length: from (0,0,0) to (0,0,10), a hit at 7 is accepted and
        // one at 12 rejected.
        const zVector direction(to.x - from.x, to.y - from.y, to.z - from.z, 0.0f);
        found = scene->collision.Raytrace(from, direction, hit, mask, kinds) && hit.distance <= direction.Length();
    }
    sq_newtable(v);
    sq_pushbool(v, found ? SQTrue : SQFalse);
    NewSlot(v, "hit");
    if (found) {
        // Each failed push raises an error, and the half-built table is not returned as a value.
        if (!SqPushSafePtr(v, hit.shape, SqPtrCollisionShape))
            return SQ_ERROR;
        NewSlot(v, "shape");
        // The item is found through the owner chain: shape->owner->owner is the core item, which
        // is mapped back to its manager item. A shape with no owner pushes a null item handle.
        zMItem* item = hit.shape != nullptr && hit.shape->owner != nullptr
                           ? zMItem::FromCoreItem(static_cast<const zItem*>(hit.shape->owner->owner))
                           : nullptr;
        if (!SqPushSafePtr(v, item, SqPtrItem))
            return SQ_ERROR;
        NewSlot(v, "item");
        if (!SqPushSafePtr(v, hit.material, SqPtrMaterial))
            return SQ_ERROR;
        NewSlot(v, "material");
        PushVector(v, hit.position);
        NewSlot(v, "p");
        PushVector(v, hit.normal);
        NewSlot(v, "n");
        sq_pushfloat(v, hit.distance);
        NewSlot(v, "d");
    }
    return 1;
}

// Describes one script binding: the name scripts call, the native function, and the type mask
// given to SqRegisterFunction.
struct Entry {
    const char* name;
    SQFUNCTION function;
    // A Squirrel type mask. 'x|t' lets the call's 'this' be an instance or a table, followed by
    // one letter per argument: u userdata, s string, i integer, f float, b bool, x instance.
    const char* mask;
};

// In the family's registration order.
const Entry kFunctions[] = {
    {"SceneFromFile", SceneFromFile, "x|tus"},
    {"SceneFromZML", SceneFromFile, "x|tus"},
    {"SceneFromFileStoreGroup", SceneFromFileStoreGroup, "x|tusi"},
    {"SceneFromZMLStoreGroup", SceneFromFileStoreGroup, "x|tusi"},
    {"SceneDeleteItem", SceneDeleteItem, "x|tuu"},
    {"SceneEnd", SceneEnd, "x|tu"},
    {"SceneSetGlobal", SceneSetGlobal, "x|tu"},
    {"SceneGetScriptInstance", SceneGetScriptInstance, "x|tu"},
    {"SceneSetScript", SceneSetScript, "x|tuss"},
    {"SceneSetup", SceneSetup, "x|tu"},
    {"SceneReset", SceneReset, "x|tu"},
    {"SceneUpdate", SceneUpdate, "x|tu"},
    {"SceneAudit", SceneAudit, "x|tu"},
    {"SceneRecordLocation", SceneRecordLocation, "x|tu"},
    {"SceneSetItemDeletionDelay", SceneSetItemDeletionDelay, "x|tuf"},
    {"SceneEnableItemDeletionQueue", SceneEnableItemDeletionQueue, "x|tub"},
    {"SceneDeleteContent", SceneDeleteContent, "x|tu"},
    {"SceneFlushDeletionQueue", SceneFlushDeletionQueue, "x|tu"},
    {"SceneAddLight", SceneAddLight, "x|tus"},
    {"SceneDeleteLight", SceneDeleteLight, "x|tus"},
    {"SceneDeleteAllLights", SceneDeleteAllLights, "x|tu"},
    {"SceneGetAmbientIntensity", SceneGetAmbientIntensity, "x|tu"},
    {"SceneSetAmbientIntensity", SceneSetAmbientIntensity, "x|tuf"},
    {"SceneGetAmbientColor", SceneGetAmbientColor, "x|tu"},
    {"SceneSetAmbientColor", SceneSetAmbientColor, "x|tux"},
    {"SceneGetFogColor", SceneGetFogColor, "x|tu"},
    {"SceneGetFogNear", SceneGetFogNear, "x|tu"},
    {"SceneGetFogFar", SceneGetFogFar, "x|tu"},
    {"SceneSetFog", SceneSetFog, "x|tubxff"},
    {"SceneSetRenderless", SceneSetRenderless, "x|tub"},
    {"SceneRegisterAsPropertyCallback", SceneRegisterAsPropertyCallback, "x|tuu"},
    {"SceneRenderSetup", SceneRenderSetup, "x|tui"},
    {"SceneRender", SceneRender, "x|tui"},
    {"SceneRenderToQueue", SceneRenderToQueue, "x|tu"},
    {"SceneRenderUI", SceneRenderUI, "x|tu"},
    {"SceneCreateProfiler", SceneCreateProfiler, "x|tuss"},
    {"SceneUpdateProfiler", SceneUpdateProfiler, "x|tu"},
    {"ScenePrintItemList", ScenePrintItemList, "x|tu"},
    {"SceneDebugCollisionSystem", SceneDebugCollisionSystem, "x|tu"},
    {"SceneDebugPhysicSystem", SceneDebugPhysicSystem, "x|tu"},
    {"SceneDebugPath", SceneDebugPath, "x|tu"},
    {"SceneDebug", SceneDebug, "x|tu"},
    {"SceneGetItemList", SceneGetItemList, "x|tu"},
    {"SceneFindItem", SceneFindItem, "x|tus"},
    {"SceneFindItemChild", SceneFindItemChild, "x|tuus"},
    {"SceneDuplicateItem", SceneDuplicateItem, "x|tuu"},
    {"SceneDeleteGroup", SceneDeleteGroup, "x|tuu"},
    {"SceneFindGroup", SceneFindGroup, "x|tus"},
    {"ScenePhysicAllocateCollisionNode", ScenePhysicAllocateCollisionNode, "x|tuii"},
    {"ScenePhysicEnableDeactivation", ScenePhysicEnableDeactivation, "x|tub"},
    {"SceneSetPhysicContactSolverIteration", SceneSetPhysicContactSolverIteration, "x|tui"},
    {"SceneSetPhysicConstraintSolverIteration", SceneSetPhysicConstraintSolverIteration, "x|tui"},
    {"SceneSetPhysicFrequency", SceneSetPhysicFrequency, "x|tuf"},
    {"SceneGetPhysicFrequency", SceneGetPhysicFrequency, "x|tu"},
    {"SceneSetGravity", SceneSetGravity, "x|tux"},
    {"SceneFindConstraint", SceneFindConstraint, "x|tus"},
    {"SceneCollisionRaytrace", SceneCollisionRaytrace, "x|tuxxii"},
    {"SceneRaytraceTriggerList", SceneRaytraceTriggerList, "x|tuxxi"},
    {"SceneRecordStartReplay", SceneRecordStartReplay, "x|tuu"},
    {"SceneRecordEndReplay", SceneRecordEndReplay, "x|tuu"},
    {"SceneRecordReplay", SceneRecordReplay, "x|tuuf"},
    {"SceneRecordNew", SceneRecordNew, "x|t"},
    {"SceneRecordDelete", SceneRecordDelete, "x|tu"},
    {"SceneRecordSnapshot", SceneRecordSnapshot, "x|tuu"},
    {"SceneRecordMaterialSnapshot", SceneRecordMaterialSnapshot, "x|tuuu"},
    {"SceneRecordDropOlderSamples", SceneRecordDropOlderSamples, "x|tuf"},
    {"SceneRecordFinalize", SceneRecordFinalize, "x|tuu"},
    {"SceneRecordGetDuration", SceneRecordGetDuration, "x|tu"},
    {"SceneRecordMemoryFootPrint", SceneRecordMemoryFootPrint, "x|tu"},
};

} // namespace

// The record deleter is installed before the functions are registered, so a record made by
// SceneRecordNew is freed through DeleteRecord.
void SqRegisterSceneFunctions(HSQUIRRELVM v)
{
    SqSetManagedDeleter(SqPtrSceneRecord, DeleteRecord);
    for (const Entry& e : kFunctions)
        SqRegisterFunction(v, e.function, e.name, e.mask);
    // SceneRenderFlagDefault is published as the literal 1 rather than as a zScene constant.
    RegisterInteger(v, "SceneRenderFlagDefault", 1);
    RegisterInteger(v, "FlagLoadCamera", zScene::LoadCamera);
    RegisterInteger(v, "FlagLoadLight", zScene::LoadLight);
    RegisterInteger(v, "FlagLoadObject", zScene::LoadObject);
    RegisterInteger(v, "FlagLoadTrigger", zScene::LoadTrigger);
    RegisterInteger(v, "FlagLoadGroup", zScene::LoadGroup);
    RegisterInteger(v, "FlagLoadSettings", zScene::LoadSettings);
    RegisterInteger(v, "FlagLoadGlobals", zScene::LoadGlobals);
    RegisterInteger(v, "FlagLoadMotion", zScene::LoadMotion);
    RegisterInteger(v, "FlagLoadCollision", zScene::LoadCollision);
    RegisterInteger(v, "FlagLoadPhysic", zScene::LoadPhysic);
    RegisterInteger(v, "FlagLoadPath", zScene::LoadPath);
    RegisterInteger(v, "FlagLoadAll", zScene::LoadAll);
    // Publishes NullItem as a null handle of item kind.
    RegisterNullHandle(v, "NullItem", SqPtrItem);
}
