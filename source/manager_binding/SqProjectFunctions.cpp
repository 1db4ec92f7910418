/*
 * Binds zProject's project, layer and scene-instance operations to Squirrel as root-table
 * functions. Each handler reads its handles from stack index 2 onward through SqGetSafePtr and
 * suspends the VM when a handle is of the wrong kind. A null handle makes the handler do nothing
 * or return a null or zero result. A handler pushes at most one result, popping its arguments
 * first when it does. SqRegisterProjectFunctions registers every handler, two of them under two
 * names each. It also installs the deleter for scene handles made by ProjectNewScene and adds the
 * scene-type and layer-placement constants plus a null Item handle to the root table.
 */
#include "manager_binding/SqProjectFunctions.h"

#include "framework/system/zLogStream.h"
#include "manager_binding/SqBinding.h"
#include "project/zProject.h"
#include "project/zProjectScene3D.h"
#include "script/SqSafePtr.h"
#include "ui/zScene2D.h"

#include <new>

namespace {

// Pushes the script instance of a unit, or the integer 0 without one.
void PushUnitInstance(HSQUIRRELVM v, const zScriptUnit* unit)
{
    // The instance is pushed only when the unit exists, is open and holds a non-null object. In
    // every other case the integer 0 is pushed, unlike ProjectGetScriptInstance, which pushes
    // null.
    if (unit != nullptr && unit->IsOpened() && !sq_isnull(unit->GetInstance())) {
        sq_pushobject(v, unit->GetInstance());
        return;
    }
    sq_pushinteger(v, 0);
}

// ProjectGetScriptInstance(project) returns the project's script object, or null when the project
// is closed, has no object or was deleted since.
SQInteger ProjectGetScriptInstance(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject))
        return sq_suspendvm(v);
    if (project == nullptr) {
        // Only an empty handle is refused; a project deleted since has no instance.
        if (!SqSafePtrIsStale(v, 2))
            return sq_suspendvm(v);
        sq_pop(v, 1);
        sq_pushnull(v);
        return 1;
    }
    // The handle is popped before the result is pushed, so the result is on top when 1 is
    // returned.
    sq_pop(v, 1);
    if (project->IsOpened() && !sq_isnull(project->GetInstance()))
        sq_pushobject(v, project->GetInstance());
    else
        sq_pushnull(v);
    return 1;
}

// A null project is ignored and nothing is returned.
SQInteger ProjectUpdateScriptClock(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject))
        return sq_suspendvm(v);
    if (project != nullptr)
        project->UpdateScriptClock();
    return 0;
}

// Only calls RequestQuit on a non-null project and returns nothing.
SQInteger ProjectEnd(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject))
        return sq_suspendvm(v);
    if (project != nullptr)
        project->RequestQuit();
    return 0;
}

// ProjectAddLayer(project, instance, mode) adds a layer for the scene instance. mode goes to
// AddLayer as an int32.
SQInteger ProjectAddLayer(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    zProjectScene* instance = nullptr;
    SQInteger mode = 0;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject) || !SqGetSafePtr(v, 3, &instance, SqPtrProjectScene))
        return sq_suspendvm(v);
    // A missing or non-integer fourth argument leaves mode at 0, because the sq_getinteger result
    // is not checked.
    sq_getinteger(v, 4, &mode);
    zProjectLayer* layer = nullptr;
    if (project != nullptr && instance != nullptr)
        layer = project->AddLayer(instance, int32_t(mode));
    // The three arguments are popped so the layer handle lands above the receiver. A null project
    // or instance gives a null Layer handle.
    sq_pop(v, 3);
    return SqReturnSafePtr(v, layer, SqPtrProjectLayer);
}

// This is the shared body of the two move functions, and front picks MoveLayerToFront or
// MoveLayerToBack. The layer pointer is passed on as fetched. A false answer only logs an error,
// under the name the script called.
SQInteger MoveLayer(HSQUIRRELVM v, bool front)
{
    zProject* project = nullptr;
    zProjectLayer* layer = nullptr;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject) || !SqGetSafePtr(v, 3, &layer, SqPtrProjectLayer))
        return sq_suspendvm(v);
    if (project == nullptr)
        return 0;
    const bool moved = front ? project->MoveLayerToFront(layer) : project->MoveLayerToBack(layer);
    if (!moved)
        LogError(front ? "ProjectLayerMoveToFront" : "ProjectLayerMoveToBack") << "Failed to locate layer in project.\n";
    return 0;
}

SQInteger ProjectLayerMoveToFront(HSQUIRRELVM v)
{
    return MoveLayer(v, true);
}

SQInteger ProjectLayerMoveToBack(HSQUIRRELVM v)
{
    return MoveLayer(v, false);
}

// ProjectNewScene(project) creates a 3D scene on the project's core and master. The trailing true,
// given for the null case as well, asks for a handle that owns the scene, which DeleteScene frees.
SQInteger ProjectNewScene(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject))
        return sq_suspendvm(v);
    sq_pop(v, 1);
    if (project == nullptr) {
        return SqReturnSafePtr(v, nullptr, SqPtrScene, true);
    }
    *GlobalLogStream << "[|] New scene!\n";
    zScene* scene = zProjectScene3D::New(project->GetCore(), &project->GetMaster());
    return SqReturnSafePtr(v, scene, SqPtrScene, true);
}

// Returns an array of every layer of the project whose instance is the given scene instance, in
// list order. A null project or instance gives an empty array.
SQInteger ProjectGetSceneLayerList(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    zProjectScene* instance = nullptr;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject) || !SqGetSafePtr(v, 3, &instance, SqPtrProjectScene))
        return sq_suspendvm(v);
    sq_pop(v, 2);
    sq_newarray(v, 0);
    if (project == nullptr || instance == nullptr)
        return 1;
    zLinkedListCursor cursor;
    while (auto* layer = project->GetLayers().NextAs<zProjectLayer>(cursor)) {
        if (layer->instance != instance)
            continue;
        // Each handle is pushed above the array, which then sits at -2, and sq_arrayappend pops it
        // into the array. A failed push or append returns SQ_ERROR.
        if (!SqPushSafePtr(v, layer, SqPtrProjectLayer) || SQ_FAILED(sq_arrayappend(v, -2)))
            return SQ_ERROR;
    }
    return 1;
}

SQInteger ProjectSceneIsActive(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    zProjectScene* instance = nullptr;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject) || !SqGetSafePtr(v, 3, &instance, SqPtrProjectScene))
        return sq_suspendvm(v);
    sq_pop(v, 2);
    // active is read only after both handles are checked non-null, and any null gives false.
    sq_pushbool(v, project != nullptr && instance != nullptr && instance->active ? SQTrue : SQFalse);
    return 1;
}

// A missing boolean leaves state false, so the call deactivates the scene.
SQInteger ProjectSceneActivate(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    zProjectScene* instance = nullptr;
    SQBool state = SQFalse;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject) || !SqGetSafePtr(v, 3, &instance, SqPtrProjectScene))
        return sq_suspendvm(v);
    sq_getbool(v, 4, &state);
    if (project != nullptr && instance != nullptr)
        project->ActivateScene(instance, state != SQFalse);
    return 0;
}

// ProjectInstantiateScene(project, uri, mode) looks uri up among the project's scene declarations
// and instantiates the match with mode. An unknown uri logs an error and returns a null handle.
SQInteger ProjectInstantiateScene(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    const SQChar* uri = "";
    SQInteger mode = 0;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject))
        return sq_suspendvm(v);
    sq_getstring(v, 3, &uri);
    sq_getinteger(v, 4, &mode);
    zProjectScene* instance = nullptr;
    if (project != nullptr) {
        zProjectSceneDecl* declaration = project->FindScene(uri);
        if (declaration == nullptr)
            LogError("ProjectInstantiateScene") << "Scene '" << uri << "' does not exist in project.\n";
        else
            instance = project->Instantiate(declaration, int32_t(mode));
    }
    sq_pop(v, 3);
    return SqReturnSafePtr(v, instance, SqPtrProjectScene);
}

// Only an instance with a scene3D is made global. Any other instance is ignored.
SQInteger ProjectSceneSetGlobal(HSQUIRRELVM v)
{
    zProjectScene* instance = nullptr;
    if (!SqGetSafePtr(v, 2, &instance, SqPtrProjectScene))
        return sq_suspendvm(v);
    if (instance != nullptr && instance->scene3D != nullptr)
        zProjectScene3D::MakeGlobal(instance->scene3D);
    return 0;
}

SQInteger ProjectUnloadScene(HSQUIRRELVM v)
{
    zProject* project = nullptr;
    zProjectScene* instance = nullptr;
    if (!SqGetSafePtr(v, 2, &project, SqPtrProject) || !SqGetSafePtr(v, 3, &instance, SqPtrProjectScene))
        return sq_suspendvm(v);
    if (project != nullptr && instance != nullptr)
        project->Unload(instance);
    return 0;
}

// Pushes the declaration's type, which scripts compare with ProjectSceneTypeScene3d (0) and
// ProjectSceneTypeScene2d (1). A null instance or declaration also gives 0, the same value as 3D.
SQInteger ProjectSceneGetType(HSQUIRRELVM v)
{
    zProjectScene* instance = nullptr;
    if (!SqGetSafePtr(v, 2, &instance, SqPtrProjectScene))
        return sq_suspendvm(v);
    sq_pop(v, 1);
    sq_pushinteger(v, instance != nullptr && instance->declaration != nullptr ? instance->declaration->type : 0);
    return 1;
}

// A 3D instance returns its zScene as a Scene handle, and a 2D one returns its zScene2D as a
// WindowSystem handle. Any other case gives a null Scene handle.
SQInteger ProjectSceneGetInstance(HSQUIRRELVM v)
{
    zProjectScene* instance = nullptr;
    if (!SqGetSafePtr(v, 2, &instance, SqPtrProjectScene))
        return sq_suspendvm(v);
    sq_pop(v, 1);
    if (instance != nullptr && instance->Is3D() && instance->scene3D != nullptr)
        return SqReturnSafePtr(v, instance->scene3D, SqPtrScene);
    if (instance != nullptr && !instance->Is3D() && instance->scene2D != nullptr)
        return SqReturnSafePtr(v, instance->scene2D, SqPtrWindowSystem);
    return SqReturnSafePtr(v, nullptr, SqPtrScene);
}

SQInteger ProjectSceneGetScriptInstance(HSQUIRRELVM v)
{
    zProjectScene* instance = nullptr;
    if (!SqGetSafePtr(v, 2, &instance, SqPtrProjectScene))
        return sq_suspendvm(v);
    sq_pop(v, 1);
    PushUnitInstance(v, instance != nullptr ? instance->GetSceneUnit() : nullptr);
    return 1;
}

// This is the deleter for owned Scene handles. The void pointer is the zScene that ProjectNewScene
// handed to SqReturnSafePtr.
void DeleteScene(void* scene)
{
    zProjectScene3D::Delete(static_cast<zScene*>(scene));
}

// Adds name = value as a new slot of the table at -1. sq_newslot at -3 pops the key and value and
// leaves the table on top.
void NewConstant(HSQUIRRELVM v, const char* name, SQInteger value)
{
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, value);
    sq_newslot(v, -3, SQFalse);
}

} // namespace

void SqRegisterProjectFunctions(HSQUIRRELVM v)
{
    // Each entry holds a script name, its handler and the argument type mask. IsActive and
    // Activate appear twice so both word orders reach the same handler.
    static const struct {
        const char* name;
        SQFUNCTION function;
        const char* mask;
    } functions[] = {
        {"ProjectGetScriptInstance", ProjectGetScriptInstance, "x|tu"},
        {"ProjectUpdateScriptClock", ProjectUpdateScriptClock, "x|tu"},
        {"ProjectEnd", ProjectEnd, "x|tu"},
        {"ProjectAddLayer", ProjectAddLayer, "x|tuui"},
        {"ProjectLayerMoveToFront", ProjectLayerMoveToFront, ".uu"},
        {"ProjectLayerMoveToBack", ProjectLayerMoveToBack, ".uu"},
        {"ProjectNewScene", ProjectNewScene, "x|tu"},
        {"ProjectGetSceneLayerList", ProjectGetSceneLayerList, ".uu"},
        {"ProjectSceneIsActive", ProjectSceneIsActive, "x|tuu"},
        {"ProjectIsSceneActive", ProjectSceneIsActive, "x|tuu"},
        {"ProjectSceneActivate", ProjectSceneActivate, "x|tuub"},
        {"ProjectActivateScene", ProjectSceneActivate, "x|tuub"},
        {"ProjectInstantiateScene", ProjectInstantiateScene, "x|tusi"},
        {"ProjectSceneSetGlobal", ProjectSceneSetGlobal, "x|tu"},
        {"ProjectUnloadScene", ProjectUnloadScene, "x|tuu"},
        {"ProjectSceneGetType", ProjectSceneGetType, "x|tu"},
        {"ProjectSceneGetInstance", ProjectSceneGetInstance, "x|tu"},
        {"ProjectSceneGetScriptInstance", ProjectSceneGetScriptInstance, "x|tu"},
    };
    for (const auto& entry : functions)
        SqRegisterFunction(v, entry.function, entry.name, entry.mask);
    // "ProjectNewScene" hands out scenes owned by their handles.
    SqSetManagedDeleter(SqPtrScene, DeleteScene);

    // The top is saved so sq_settop can drop the pushed root table and leave the stack as it was.
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    NewConstant(v, "ProjectSceneTypeScene3d", 0);
    NewConstant(v, "ProjectSceneTypeScene2d", 1);
    NewConstant(v, "ProjectInstantiateLayerNone", 0);
    NewConstant(v, "ProjectInstantiateLayerFront", 1);
    NewConstant(v, "ProjectInstantiateLayerBack", 2);
    // NullItem is stored in the root table as a prebuilt null Item handle.
    sq_pushstring(v, "NullItem", -1);
    SqPushSafePtr(v, nullptr, SqPtrItem);
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
}
