/*
 * Runs a project, which holds a Squirrel VM through master, scene declarations (a URI plus a 2D or
 * 3D type), instances loaded from them, and an ordered list of layers that refer to instances.
 * Open starts the VM, publishes engine globals and includes, and binds the OnUpdate, OnRender,
 * OnRenderScene and OnActivateScene members; Setup then calls OnSetup. Each frame, Evaluate
 * updates active 3D instances and Render draws the layers in list order. While scenes update or
 * draw, guard makes every method that checks IsProjectActionAllowed refuse, and busy, unloading
 * and closing stop script callbacks from unloading or recreating scenes while they are built or
 * torn down.
 */
#include "project/zProject.h"

#include "core/render/zRenderer.h"
#include "core/zad/Tavrin.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"
#include "project/zProjectScene3D.h"
#include "script/SqSafePtr.h"
#include "ui/zScene2D.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Root-table slots: created (or replaced) by NewSlot, only replaced by SetSlot.
template <class Push> void NewSlot(HSQUIRRELVM v, const char* name, Push push)
{
    // The stack top is saved and restored, so the pushed root table, key and value never stay on
    // the VM stack, whether or not the call succeeds; -3 addresses the root table beneath the key
    // and the value.
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    push(v);
    // SQFalse makes the slot an ordinary one rather than a static one.
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
}

void SetFloatSlot(HSQUIRRELVM v, const char* name, float value)
{
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_pushfloat(v, value);
    // Unlike sq_newslot, sq_set does not create a missing key. This works only because
    // StartScripting has already made g_dt_frame, g_raw_dt_frame and g_clock with NewSlot.
    sq_set(v, -3);
    sq_settop(v, top);
}

bool IsNull(const HSQOBJECT& object)
{
    return sq_isnull(object);
}

} // namespace

zProjectScene::~zProjectScene()
{
    SqSafePtrInvalidate(this);
}

// When both scenes are set, the 3D one takes precedence. An instance with neither scene is left
// alone, active flag included. Because AppendInstance calls this method, every new instance that
// has a scene starts active.
void zProjectScene::Reset()
{
    if (scene3D != nullptr) {
        active = true;
        zProjectScene3D::Reset(scene3D);
    } else if (scene2D != nullptr) {
        active = true;
        scene2D->Reset();
    }
}

// Returns the 3D scene's unit, otherwise the 2D scene as its zScriptUnit base, and nullptr when
// neither is set.
zScriptUnit* zProjectScene::GetSceneUnit() const
{
    if (scene3D != nullptr)
        return zProjectScene3D::GetUnit(scene3D);
    return scene2D;
}

zProjectLayer::~zProjectLayer()
{
    SqSafePtrInvalidate(this);
}

zProject::zProject(Tavrin* owner, zProjectBindingRegistrar bindingRegistrar)
    : zScriptUnit(&master), name("New Project"), core(owner), registrar(bindingRegistrar)
{
    // The callback handles start as null objects, so the IsNull checks in Evaluate, Render and
    // ActivateScene skip them until OpenScriptUnit binds them.
    sq_resetobject(&onUpdate);
    sq_resetobject(&onRender);
    sq_resetobject(&onRenderScene);
    sq_resetobject(&onActivateScene);
    SetOwner(this, SqPtrProject);
}

zProject::~zProject()
{
    // guard is cleared first so that Close, which checks IsProjectActionAllowed, cannot refuse
    // here; Close(true) also stops the VM.
    guard = false;
    Close(true);
    SqSafePtrInvalidate(this);
}

bool zProject::IsProjectActionAllowed(const char* operation) const
{
    // Outside the guarded update and draw sections every action is allowed. Inside them the
    // operation name is logged and the caller gets false.
    if (!guard)
        return true;
    LogError("zProject::IsProjectActionAllowed")
        << "Cannot call '" << operation << "' while rendering or evaluating the project scene stack.\n";
    return false;
}

bool zProject::OpenScriptUnit()
{
    if (!zScriptUnit::OpenScriptUnit())
        return false;
    // The old handles are released before the members are read again, so a reopened unit does not
    // keep references from the previous instance.
    ReleaseMember(onUpdate);
    ReleaseMember(onRender);
    ReleaseMember(onRenderScene);
    ReleaseMember(onActivateScene);
    GetInstanceMember("OnUpdate", onUpdate);
    GetInstanceMember("OnRender", onRender);
    GetInstanceMember("OnRenderScene", onRenderScene);
    GetInstanceMember("OnActivateScene", onActivateScene);
    return true;
}

void zProject::CloseScriptUnit()
{
    // The handles are dropped before the base class closes the unit.
    ReleaseMember(onUpdate);
    ReleaseMember(onRender);
    ReleaseMember(onRenderScene);
    ReleaseMember(onActivateScene);
    zScriptUnit::CloseScriptUnit();
}

bool zProject::StartScripting()
{
    // The order matters: the VM starts, the registrar adds its bindings, the globals are created,
    // and then include scripts are added. g_width and g_height take the viewport size once at this
    // point and stay 0 without a renderer.
    if (!master.StartVM())
        return false;
    HSQUIRRELVM v = master.GetVM();
    if (registrar != nullptr)
        registrar(v);

    float width = 0.0f;
    float height = 0.0f;
    zRenderer* renderer = core != nullptr ? core->renderer : nullptr;
    if (renderer != nullptr)
        renderer->GetViewportSize(width, height);
    // The lambdas capture by reference, which holds because NewSlot calls push before it returns.
    NewSlot(v, "g_engine", [&](HSQUIRRELVM vm) { SqPushSafePtr(vm, core, SqPtrEngine); });
    NewSlot(v, "g_project", [&](HSQUIRRELVM vm) { SqPushSafePtr(vm, this, SqPtrProject); });
    NewSlot(v, "g_mixer", [&](HSQUIRRELVM vm) { SqPushSafePtr(vm, core != nullptr ? core->mixer : nullptr, SqPtrMixer); });
    NewSlot(v, "g_render", [&](HSQUIRRELVM vm) { SqPushSafePtr(vm, renderer, SqPtrRenderer); });
    NewSlot(v, "g_width", [&](HSQUIRRELVM vm) { sq_pushfloat(vm, width); });
    NewSlot(v, "g_height", [&](HSQUIRRELVM vm) { sq_pushfloat(vm, height); });
    // Both frame deltas start at 1/60 until the first UpdateScriptClock replaces them. The slots
    // must exist by then, because SetFloatSlot only replaces slots.
    NewSlot(v, "g_dt_frame", [](HSQUIRRELVM vm) { sq_pushfloat(vm, 1.0f / 60.0f); });
    NewSlot(v, "g_raw_dt_frame", [](HSQUIRRELVM vm) { sq_pushfloat(vm, 1.0f / 60.0f); });
    NewSlot(v, "g_clock", [](HSQUIRRELVM vm) { sq_pushfloat(vm, float(GlobalClock)); });

    // Includes go to master in list order, and a null string is passed as an empty path.
    for (const ztLinkedList<zString>::Node* node = includes.GetFirst(); node != nullptr; node = node->next)
        master.AddScript(node->value.Get() != nullptr ? node->value.Get() : "");
    return true;
}

bool zProject::Open(bool projectMode)
{
    if (!IsProjectActionAllowed("zProject::Open"))
        return false;
    // Scripting starts first so that OpenScriptUnit can reach the VM. g_context_project is added
    // last and records whether the project was opened in project mode.
    if (!StartScripting())
        return false;
    if (!OpenScriptUnit())
        return false;
    NewSlot(master.GetVM(), "g_context_project", [&](HSQUIRRELVM vm) { sq_pushbool(vm, projectMode ? SQTrue : SQFalse); });
    return true;
}

bool zProject::Setup()
{
    if (!IsProjectActionAllowed("zProject::Setup"))
        return false;
    // setUp is set even when OnSetup is missing, so Close will still try OnClose.
    setUp = true;
    if (SetupFunctionCall("OnSetup"))
        DoFunctionCall(0);
    return true;
}

void zProject::UpdateScriptClock()
{
    HSQUIRRELVM v = master.GetVM();
    // Before StartScripting, or after the VM stops, there are no globals to refresh.
    if (v == nullptr)
        return;
    SetFloatSlot(v, "g_dt_frame", float(GlobalFrameDelta) * 0.0001f);
    SetFloatSlot(v, "g_raw_dt_frame", float(GlobalRawFrameDelta) * 0.0001f);
    SetFloatSlot(v, "g_clock", float(GlobalClock));
}

void zProject::Evaluate(int32_t updateMask)
{
    if (!IsProjectActionAllowed("zProject::Evaluate"))
        return;
    UpdateScriptClock();
    // OnUpdate runs before guard is set, so the script may still load, unload or add layers from
    // it. The scene updates that follow run under guard.
    if (!IsNull(onUpdate) && SetupFunctionCall("OnUpdate", &onUpdate))
        DoFunctionCall(0);

    guard = true;
    zLinkedListCursor cursor;
    // Only active 3D instances that have a scene are updated here. MakeGlobal comes before each
    // Update so the scene being updated is the global one.
    while (auto* instance = instances.NextAs<zProjectScene>(cursor)) {
        if (instance->active && instance->Is3D() && instance->scene3D != nullptr) {
            zProjectScene3D::MakeGlobal(instance->scene3D);
            zProjectScene3D::Update(instance->scene3D, updateMask);
        }
    }
    guard = false;
}

void zProject::Render(int32_t flag)
{
    if (!IsProjectActionAllowed("zProject::Render"))
        return;
    // OnRender also runs unguarded, before any layer is drawn.
    if (!IsNull(onRender) && SetupFunctionCall("OnRender", &onRender))
        DoFunctionCall(0);

    zRenderer* renderer = core != nullptr ? core->renderer : nullptr;
    // The project's own "OnRenderScene" may change the stack: the walk goes
    // over the layers as they were and skips those gone since.
    std::vector<zWeakRef<zProjectLayer>> order;
    // The layers are copied as weak references, so a layer freed during a callback reads as null
    // instead of leaving a dangling pointer.
    order.reserve(size_t(layers.GetCount()));
    zLinkedListCursor cursor;
    while (auto* layer = layers.NextAs<zProjectLayer>(cursor))
        order.emplace_back(layer);

    bool first = true;
    for (const zWeakRef<zProjectLayer>& layer : order) {
        if (layer == nullptr)
            continue;
        zWeakRef<zProjectScene> instance = layer->instance;
        // A layer whose instance is gone or inactive is skipped; it is neither cleared nor drawn,
        // so first stays true for the next layer.
        if (instance == nullptr || !instance->active)
            continue;
        // OnRenderScene is called with the instance and the layer. If either one is gone
        // afterwards, or the layer now points at another instance, the layer is skipped without
        // drawing.
        if (!IsNull(onRenderScene) && SetupFunctionCall("OnRenderScene", &onRenderScene)) {
            SqPushSafePtr(master.GetVM(), instance, SqPtrProjectScene);
            SqPushSafePtr(master.GetVM(), layer, SqPtrProjectLayer);
            DoFunctionCall(2);
            if (layer == nullptr || instance == nullptr || layer->instance != instance)
                continue;
        }
        // Colour and depth for the first layer drawn, depth only after it.
        if (renderer != nullptr)
            renderer->Clear(0.0f, 0.0f, 0.0f, 1.0f, first ? 0u : 1u);
        first = false;

        // Scene drawing runs under guard, so scripts the scene runs while drawing cannot change
        // the project.
        guard = true;
        if (instance->Is3D()) {
            if (instance->scene3D != nullptr) {
                zProjectScene3D::MakeGlobal(instance->scene3D);
                zProjectScene3D::DrawLayer(instance->scene3D, renderer, flag);
            }
        } else if (instance->scene2D != nullptr) {
            instance->scene2D->Render();
        }
        guard = false;
    }
}

zProjectSceneDecl* zProject::NewScene(const char* uri, int32_t type)
{
    if (!IsProjectActionAllowed("zProject::NewScene"))
        return nullptr;
    // A URI is declared only once. For example, NewScene("a", Scene2D) after a 3D "a" returns the
    // existing 3D declaration unchanged.
    if (zProjectSceneDecl* existing = FindScene(uri))
        return existing;
    auto* declaration = new (std::nothrow) zProjectSceneDecl;
    if (declaration == nullptr) {
        LogError("zProject::NewScene") << "Failed to allocate new project scene.\n";
        return nullptr;
    }
    declaration->type = type;
    declaration->uri.Assign(uri);
    declarations.Append(declaration);
    return declaration;
}

zProjectSceneDecl* zProject::FindScene(const char* uri) const
{
    // A null URI is compared as "", the same as a declaration with a null URI, so
    // FindScene(nullptr) finds such a declaration.
    const char* wanted = uri != nullptr ? uri : "";
    zLinkedListCursor cursor;
    while (auto* declaration = declarations.NextAs<zProjectSceneDecl>(cursor)) {
        const char* text = declaration->uri.Get() != nullptr ? declaration->uri.Get() : "";
        if (std::strcmp(text, wanted) == 0)
            return declaration;
    }
    return nullptr;
}

bool zProject::RemoveScene(const char* uri)
{
    if (!IsProjectActionAllowed("zProject::RemoveScene"))
        return false;
    zProjectSceneDecl* declaration = FindScene(uri);
    if (declaration == nullptr)
        return false;
    zLinkedListCursor cursor;
    // A declaration that any instance still points at is kept, and false is returned.
    while (auto* instance = instances.NextAs<zProjectScene>(cursor)) {
        if (instance->declaration == declaration) {
            LogError("zProject::RemoveScene")
                << "Scene '" << (uri != nullptr ? uri : "") << "' is instantiated, unload it first.\n";
            return false;
        }
    }
    declarations.Remove(declaration, true);
    return true;
}

zProjectScene* zProject::FindInstance(const char* uri) const
{
    // Returns the first instance whose declaration URI matches; instances with no declaration are
    // never found.
    const char* wanted = uri != nullptr ? uri : "";
    zLinkedListCursor cursor;
    while (auto* instance = instances.NextAs<zProjectScene>(cursor)) {
        if (instance->declaration == nullptr)
            continue;
        const char* text = instance->declaration->uri.Get() != nullptr ? instance->declaration->uri.Get() : "";
        if (std::strcmp(text, wanted) == 0)
            return instance;
    }
    return nullptr;
}

zProjectScene* zProject::AppendInstance(zProjectSceneDecl* declaration, zScene* scene3D, zScene2D* scene2D)
{
    auto* instance = new (std::nothrow) zProjectScene;
    if (instance == nullptr)
        return nullptr;
    instance->declaration = declaration;
    instance->scene3D = scene3D;
    instance->scene2D = scene2D;
    // Reset runs before the instance is listed, so an instance with a scene is already active when
    // it is appended.
    instance->Reset();
    instances.Append(instance);
    return instance;
}

zProjectScene* zProject::Instantiate(zProjectSceneDecl* declaration, int32_t layerMode)
{
    if (!IsProjectActionAllowed("zProject::Instantiate"))
        return nullptr;
    if (declaration == nullptr)
        return nullptr;
    // Instantiate keeps one instance per URI. An existing instance is returned as it is, and
    // layerMode is not applied to it.
    if (zProjectScene* existing = FindInstance(declaration->uri.Get()))
        return existing;

    const char* uri = declaration->uri.Get() != nullptr ? declaration->uri.Get() : "";
    // Deletion callbacks of the closing project's scenes could otherwise
    // bring back scenes it has already freed, without end.
    if (closing) {
        LogError("zProject::Instantiate") << "Cannot instantiate scene '" << uri << "' while the project closes.\n";
        return nullptr;
    }
    zProjectScene* instance = nullptr;
    if (declaration->type == zProjectSceneDecl::Scene3D) {
        zScene* scene = zProjectScene3D::New(core, &master);
        if (scene == nullptr) {
            LogError("zProject::Instantiate") << "Failed to allocate scene object.\n";
            return nullptr;
        }
        instance = AppendInstance(declaration, scene, nullptr);
        if (instance == nullptr) {
            // AppendInstance failed, so no instance owns the new scene, and it is deleted here.
            zProjectScene3D::Delete(scene);
            LogError("zProject::Instantiate") << "Failed to allocate project scene instance.\n";
            return nullptr;
        }
        // The scene's scripts run from here on: the instance stays until they
        // are done, whatever they ask.
        ++instance->busy;
        zProjectScene3D::MakeGlobal(scene);
        zProjectScene3D::Load(scene, uri);
        zProjectScene3D::Setup(scene);
        zProjectScene3D::Reset(scene);
        // Load, Setup and Reset have finished, so busy drops and Unload may act on the instance
        // again.
        --instance->busy;
    } else {
        auto* scene = new (std::nothrow) zScene2D(core, &master);
        if (scene == nullptr) {
            LogError("zProject::Instantiate") << "Failed to allocate scene 2D object.\n";
            return nullptr;
        }
        instance = AppendInstance(declaration, nullptr, scene);
        if (instance == nullptr) {
            delete scene;
            LogError("zProject::Instantiate") << "Failed to allocate project scene instance.\n";
            return nullptr;
        }
        ++instance->busy;
        scene->LoadFromFile(uri);
        scene->Setup();
        scene->Reset();
        --instance->busy;
    }
    // Mode 0 adds no layer, 1 adds a layer with AddLayer mode 1, and any other value uses mode 2.
    if (layerMode == 1)
        AddLayer(instance, 1);
    else if (layerMode != 0)
        AddLayer(instance, 2);
    return instance;
}

void zProject::FreeInstance(zProjectScene* instance)
{
    // Deletion callbacks run while the scene goes: the instance stays listed
    // (a script asking for it gets it back, without a scene) but can neither
    // be unloaded again nor gain a layer.
    ++instance->busy;
    // unloading makes AddLayer refuse this instance for the rest of its life.
    instance->unloading = true;
    if (zScene* scene = instance->scene3D) {
        instance->scene3D = nullptr;
        // Its deletion callbacks see it as "g_scene".
        zProjectScene3D::MakeGlobal(scene);
        zProjectScene3D::Delete(scene);
    }
    zScene2D* scene2D = instance->scene2D;
    instance->scene2D = nullptr;
    delete scene2D;
    // The instance leaves the list only after its scenes, and their deletion callbacks, are gone.
    instances.Remove(instance, true);
}

void zProject::Unload(zProjectScene* instance)
{
    if (!IsProjectActionAllowed("zProject::Unload"))
        return;
    // An instance pointer that is not in this project's list is ignored.
    if (instance == nullptr || !instances.Contains(instance))
        return;
    if (instance->busy != 0) {
        const char* uri = instance->declaration != nullptr && instance->declaration->uri.Get() != nullptr
                              ? instance->declaration->uri.Get()
                              : "";
        LogError("zProject::Unload") << "Cannot unload scene '" << uri
                                     << "' while it is being instantiated or unloaded.\n";
        return;
    }
    // A 3D scene whose scripts are running is not unloaded.
    if (zProjectScene3D::IsRunningScripts(instance->scene3D)) {
        const char* uri = instance->declaration != nullptr && instance->declaration->uri.Get() != nullptr
                              ? instance->declaration->uri.Get()
                              : "";
        LogError("zProject::Unload") << "Cannot unload scene '" << uri << "' while it is being updated.\n";
        return;
    }
    // The layers go before the instance is freed, so no layer is left pointing at it.
    RemoveLayersOf(instance);
    FreeInstance(instance);
}

void zProject::RemoveLayersOf(const zProjectScene* instance)
{
    zLinkedListCursor cursor;
    while (auto* layer = layers.NextAs<zProjectLayer>(cursor)) {
        if (layer->instance == instance)
            layers.Remove(layer, true);
    }
}

void zProject::ActivateScene(zProjectScene* instance, bool state)
{
    // OnActivateScene is called with the instance and the new state before the flag changes; the
    // flag is set only if the instance survives the callback.
    if (instance == nullptr)
        return;
    // The callback may unload it.
    const zWeakRef<zProjectScene> target = instance;
    if (!IsNull(onActivateScene) && SetupFunctionCall("OnActivateScene", &onActivateScene)) {
        SqPushSafePtr(master.GetVM(), instance, SqPtrProjectScene);
        sq_pushbool(master.GetVM(), state ? SQTrue : SQFalse);
        DoFunctionCall(2);
    }
    if (target != nullptr)
        target->active = state;
}

bool zProject::RegisterInstance(zProjectSceneDecl* declaration, zScene* scene)
{
    // Adopts a scene that has already been built, with none of Instantiate's steps: there is no
    // URI uniqueness check, no loading and no layer.
    if (scene == nullptr || declaration == nullptr) {
        LogError("zProject::RegisterInstance") << "Invalid instance scene.\n";
        return false;
    }
    if (declaration->type != zProjectSceneDecl::Scene3D) {
        LogError("zProject::RegisterInstance")
            << "Instance (3D) does not match project declared scene type, won't register.\n";
        return false;
    }
    if (AppendInstance(declaration, scene, nullptr) == nullptr) {
        LogError("zProject::RegisterInstance") << "Failed to allocate scene instance container.\n";
        return false;
    }
    return true;
}

bool zProject::RegisterInstance(zProjectSceneDecl* declaration, zScene2D* scene)
{
    if (scene == nullptr || declaration == nullptr) {
        LogError("zProject::RegisterInstance") << "Invalid instance scene.\n";
        return false;
    }
    // The declaration must be 2D, matching the scene's type.
    if (declaration->type != zProjectSceneDecl::Scene2D) {
        LogError("zProject::RegisterInstance")
            << "Instance (2D) does not match project declared scene type, won't register.\n";
        return false;
    }
    if (AppendInstance(declaration, nullptr, scene) == nullptr) {
        LogError("zProject::RegisterInstance") << "Failed to allocate scene instance container.\n";
        return false;
    }
    return true;
}

int32_t zProject::CountActiveInstances() const
{
    int32_t count = 0;
    zLinkedListCursor cursor;
    // Counts the instances whose active flag is set, whether or not they have a scene.
    while (auto* instance = instances.NextAs<zProjectScene>(cursor))
        count += instance->active ? 1 : 0;
    return count;
}

zProjectScene* zProject::FindInstanceByScene(const void* scene) const
{
    if (scene == nullptr)
        return nullptr;
    zLinkedListCursor cursor;
    while (auto* instance = instances.NextAs<zProjectScene>(cursor)) {
        // Matches by address against either scene pointer, which lets a 3D or a 2D scene be passed
        // as const void*.
        if (static_cast<const void*>(instance->scene3D) == scene || static_cast<const void*>(instance->scene2D) == scene)
            return instance;
    }
    return nullptr;
}

zProjectLayer* zProject::AddLayer(zProjectScene* instance, int32_t mode)
{
    // Only modes 1 and 2 are accepted. A null instance is allowed, and Render skips the resulting
    // layer.
    if ((mode != 1 && mode != 2) || (instance != nullptr && instance->unloading))
        return nullptr;
    // Close has emptied the layers and frees the instances one by one.
    if (closing) {
        LogError("zProject::AddLayer") << "Cannot add a layer while the project closes.\n";
        return nullptr;
    }
    auto* layer = new (std::nothrow) zProjectLayer;
    if (layer == nullptr)
        return nullptr;
    layer->instance = instance;
    // Mode 1 adds with true, as MoveLayerToFront does; mode 2 adds with false, as MoveLayerToBack
    // does.
    layers.Add(layer, mode == 1);
    return layer;
}

bool zProject::MoveLayerToFront(zProjectLayer* layer)
{
    if (layer == nullptr || !layers.Contains(layer))
        return false;
    // Unlinking only detaches the layer, so it can be added again at the other end without being
    // freed.
    layers.Unlink(layer);
    layers.Add(layer, true);
    return true;
}

bool zProject::MoveLayerToBack(zProjectLayer* layer)
{
    if (layer == nullptr || !layers.Contains(layer))
        return false;
    layers.Unlink(layer);
    layers.Add(layer, false);
    return true;
}

bool zProject::Close(bool stopVM)
{
    if (!IsProjectActionAllowed("zProject::Close"))
        return false;
    // OnClose runs only after Setup, and before the script unit and the scenes it may use go away.
    if (setUp && SetupFunctionCall("OnClose"))
        DoFunctionCall(0);
    setUp = false;
    CloseScriptUnit();
    fileName.Assign("");
    // Layers are cleared before instances so none refers to a freed instance. closing is set while
    // the instances are freed, so their callbacks can neither instantiate scenes nor add layers.
    layers.Clear(true);
    closing = true;
    // The loop reads the list head each time because FreeInstance removes the instance it frees.
    while (auto* instance = static_cast<zProjectScene*>(instances.GetFirst()))
        FreeInstance(instance);
    closing = false;
    // Declarations go last, because instances point at them until they are freed.
    declarations.Clear(true);
    Script.Assign("");
    Class.Assign("");
    quitRequest = 0;
    if (stopVM)
        master.StopVM();
    return true;
}

void zProject::Reset(bool stopVM)
{
    // Close has already freed the declarations; Reset then also drops the name, includes and
    // search paths.
    Close(stopVM);
    name.Assign("New Project");
    includes.Clear();
    searchPaths.Clear();
    declarations.Clear(true);
}

bool zProject::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    if (tag == nullptr)
        return false;
    // The root tag must be named "Environment", otherwise nothing is changed.
    if (std::strcmp(tag->GetName().Get() != nullptr ? tag->GetName().Get() : "", "Environment") != 0) {
        LogError("zProject::FromMetaTag") << "Could not parse environment. Root tag id is incorrect ("
                                          << tag->GetName() << ").\n";
        return false;
    }
    name.Assign("");
    searchPaths.Clear();
    includes.Clear();
    // Declarations in use by instances stay until the instances go.
    zLinkedListCursor clearCursor;
    while (auto* declaration = declarations.NextAs<zProjectSceneDecl>(clearCursor)) {
        bool used = false;
        zLinkedListCursor instanceCursor;
        while (auto* instance = instances.NextAs<zProjectScene>(instanceCursor))
            used = used || instance->declaration == declaration;
        if (!used)
            declarations.Remove(declaration, true);
    }
    Script.Assign("");
    Class.Assign("");
    *GlobalLogStream << "Parsing ZML environment...\n";

    zLinkedListCursor cursor;
    while (zMetaTag* child = tag->NextChild(cursor, document)) {
        const char* childName = child->GetName().Get() != nullptr ? child->GetName().Get() : "";
        if (std::strcmp(childName, "Name") == 0) {
            name.Assign(child->GetString() != nullptr ? child->GetString() : "");
        } else if (std::strcmp(childName, "Scenes") == 0) {
            zLinkedListCursor sceneCursor;
            while (zMetaTag* entry = child->NextChild(sceneCursor, document)) {
                const char* entryName = entry->GetName().Get() != nullptr ? entry->GetName().Get() : "";
                // A bare URI entry declares a 3D scene.
                if (std::strcmp(entryName, "URI") == 0) {
                    if (entry->GetString() != nullptr)
                        NewScene(entry->GetString(), zProjectSceneDecl::Scene3D);
                } else if (std::strcmp(entryName, "Scene") == 0) {
                    const zMetaTag* uri = entry->GetTypedTag("URI", zMetaTag::TypeString, document);
                    if (uri == nullptr)
                        continue;
                    const zMetaTag* type = entry->GetTypedTag("Type", zMetaTag::TypeString, document);
                    // Only a Type of exactly "2d" makes a 2D scene; any other or missing type
                    // gives 3D.
                    const bool is2D = type != nullptr && std::strcmp(type->GetString(), "2d") == 0;
                    NewScene(uri->GetString(), is2D ? zProjectSceneDecl::Scene2D : zProjectSceneDecl::Scene3D);
                }
            }
        } else if (std::strcmp(childName, "Include") == 0) {
            zLinkedListCursor includeCursor;
            while (zMetaTag* entry = child->NextChild(includeCursor, document)) {
                if (entry->GetName() == zString("URI") && entry->GetString() != nullptr)
                    includes.Add(zString(entry->GetString()));
            }
        } else if (std::strcmp(childName, "SearchPaths") == 0) {
            zLinkedListCursor pathCursor;
            while (zMetaTag* entry = child->NextChild(pathCursor, document)) {
                // Every child with a string counts as a search path, whatever its tag name.
                if (entry->GetString() != nullptr)
                    searchPaths.Add(zString(entry->GetString()));
            }
        } else if (std::strcmp(childName, "ScriptUnit") == 0) {
            zScriptUnit::FromMetaTag(document, child);
        }
    }
    // fileName changes only when a document was given.
    if (document != nullptr)
        fileName = document->GetFileName();
    return true;
}

zMetaTag* zProject::AsMetaTag(zLinkedListId*)
{
    // Writes the name, the script unit, each declaration with URI, optional Folder and a Type of
    // "2d" or "3d", then the includes as URI and the search paths as Path.
    auto* root = new (std::nothrow) zMetaTag("Environment");
    if (root == nullptr) {
        LogError("zProject::AsMetaTag") << "Could not create environment root tag to serialize.\n";
        return nullptr;
    }
    root->CreateString("Name", name.Get() != nullptr ? name.Get() : "");
    if (zMetaTag* unit = zScriptUnit::AsMetaTag())
        root->AddChild(unit);
    zMetaTag* scenes = root->CreateChild("Scenes");
    zLinkedListCursor cursor;
    while (auto* declaration = declarations.NextAs<zProjectSceneDecl>(cursor)) {
        zMetaTag* scene = scenes->CreateChild("Scene");
        scene->CreateString("URI", declaration->uri.Get() != nullptr ? declaration->uri.Get() : "");
        // Folder is written only when it is non-empty.
        if (!declaration->folder.IsEmpty())
            scene->CreateString("Folder", declaration->folder.Get());
        scene->CreateString("Type", declaration->type == zProjectSceneDecl::Scene2D ? "2d" : "3d");
    }
    zMetaTag* include = root->CreateChild("Include");
    for (const ztLinkedList<zString>::Node* node = includes.GetFirst(); node != nullptr; node = node->next)
        include->CreateString("URI", node->value.Get() != nullptr ? node->value.Get() : "");
    zMetaTag* paths = root->CreateChild("SearchPaths");
    for (const ztLinkedList<zString>::Node* node = searchPaths.GetFirst(); node != nullptr; node = node->next)
        paths->CreateString("Path", node->value.Get() != nullptr ? node->value.Get() : "");
    return root;
}
