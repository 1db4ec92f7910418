/*
 * Exposes scene groups and lights to scripts as root-table native functions. Each group function
 * reads a zGroup handle from stack slot 2 and passes the remaining arguments to the matching
 * zGroup method. A null group makes setters do nothing, and makes getters push an empty array, a
 * null handle or false. Items and constraints go back to the script as handles tagged SqPtrItem or
 * SqPtrPhysicConstraint. The light functions convert the handle with AsLight, and after writing a
 * value they ask the engine's renderer to refresh the light.
 */
#include "core/render/zRenderer.h"
#include "core/zad/Tavrin.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zGroup.h"
#include "manager/scene/zScene.h"
#include "manager_binding/SqFamilySupport.h"
#include "manager_binding/SqSceneFamilies.h"

using namespace sqfamily;

namespace {

// Slot 1 holds the call's environment, so the group handle is the first real argument, at slot 2,
// and must carry the SqPtrSceneGroup tag.
#define GROUP_ARG(var) SQ_FETCH(zGroup, var, 2, SqPtrSceneGroup)

SQInteger GroupSetup(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    // A handle that resolves to null makes this, and every group setter below, return without
    // touching anything.
    if (group != nullptr)
        group->Setup();
    return 0;
}

SQInteger GroupSetupScript(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    if (group != nullptr)
        group->SetupScript();
    return 0;
}

SQInteger GroupReset(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    if (group != nullptr)
        group->Reset(false);
    return 0;
}

SQInteger GroupActivate(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    // Slot 3 is read through GetBool, and the "b" in the registered mask ensures it is a bool.
    if (group != nullptr)
        group->Activate(GetBool(v, 3));
    return 0;
}

SQInteger GroupSetInvisible(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    if (group != nullptr)
        group->SetInvisible(GetBool(v, 3));
    return 0;
}

SQInteger GroupGetItemList(HSQUIRRELVM v)
{
    // The pushes below may drop the scene's last handle: it goes after the walk.
    const SqSafePtrDeletionHold hold;
    // The group is fetched after the hold is in place, so the walk below runs entirely under that
    // hold.
    GROUP_ARG(group);
    // The array is pushed before the null check, so a missing group still returns an empty array
    // rather than nothing.
    sq_newarray(v, 0);
    if (group != nullptr) {
        for (zMItem* item : group->GetItems()) {
            // Each handle is pushed on top of the array, so index -2 names the array, and
            // sq_arrayappend pops the handle into it. The first failure abandons the whole list
            // with SQ_ERROR.
            if (!SqPushSafePtr(v, item, SqPtrItem) || SQ_FAILED(sq_arrayappend(v, -2)))
                return SQ_ERROR;
        }
    }
    return 1;
}

SQInteger GroupGetRootItem(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    // A missing group pushes a handle for null instead of failing.
    return PushHandle(v, group != nullptr ? group->rootItem.Get() : nullptr, SqPtrItem);
}

SQInteger GroupSetRootItem(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    SQ_FETCH(zMItem, item, 3, SqPtrItem);
    if (group != nullptr)
        group->SetRootItem(item);
    return 0;
}

SQInteger GroupFindItem(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    const char* name = GetString(v, 3);
    // A null name is checked before FindItem is called, so the lookup never sees null.
    return PushHandle(v, group != nullptr && name != nullptr ? group->FindItem(name) : nullptr, SqPtrItem);
}

SQInteger GroupFindConstraint(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    const char* name = GetString(v, 3);
    return PushHandle(v, group != nullptr && name != nullptr ? group->FindConstraint(name) : nullptr,
                      SqPtrPhysicConstraint);
}

SQInteger GroupItemIsMember(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    SQ_FETCH(zMItem, item, 3, SqPtrItem);
    // The short-circuit order keeps FindMember from ever receiving a null group or a null item.
    return PushBool(v, group != nullptr && item != nullptr && group->FindMember(item));
}

SQInteger GroupOffsetMatrix(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    SQ_MATRIX4_ARG(m, 3);
    if (group != nullptr)
        group->OffsetMatrix(m);
    return 0;
}

SQInteger GroupSetMotion(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    const char* name = GetString(v, 3);
    if (group != nullptr && name != nullptr)
        group->SetMotion(name, GetFloat(v, 4), GetFloat(v, 5));
    return 0;
}

SQInteger GroupSetMotionFromIndex(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    if (group != nullptr)
        group->SetMotionFromIndex(int32_t(GetInt(v, 3)), GetFloat(v, 4), GetFloat(v, 5));
    return 0;
}

SQInteger GroupSetMotionClockScale(HSQUIRRELVM v)
{
    GROUP_ARG(group);
    if (group != nullptr)
        group->SetMotionClockScale(GetFloat(v, 3));
    return 0;
}

zMLight* AsLight(zMItem* item)
{
    // The kind is checked before the static_cast, because a handle tagged SqPtrLight is read as a
    // plain zMItem. Any other kind, or null, gives null.
    return item != nullptr && item->GetKind() == zMItem::KindLight ? static_cast<zMLight*>(item) : nullptr;
}

SQInteger LightGetItem(HSQUIRRELVM v)
{
    SQ_FETCH(zMItem, item, 2, SqPtrLight);
    // The same pointer goes back re-tagged as SqPtrItem, so the light can be passed to the item
    // functions.
    return PushHandle(v, item, SqPtrItem);
}

SQInteger LightSetDiffuseIntensity(HSQUIRRELVM v)
{
    SQ_FETCH(zMItem, item, 2, SqPtrLight);
    zMLight* light = AsLight(item);
    if (light == nullptr)
        return 0;
    // The intensity is stored first, so it is kept even when no renderer is reachable to pick it
    // up.
    light->light.diffuseIntensity = GetFloat(v, 3);
    Tavrin* core = light->light.core;
    // The renderer is updated only when the light has both an engine and a renderer; otherwise the
    // new value just waits in the light.
    if (core != nullptr && core->renderer != nullptr)
        core->renderer->UpdateLight(&light->light);
    return 0;
}

} // namespace

void SqRegisterGroupFunctions(HSQUIRRELVM v)
{
    // In each mask, "x|t" accepts an instance or a table as the environment. After that come "u"
    // for a userdata handle, "b" for bool, "s" for string, "f" for float, "i" for integer and "x"
    // for an instance.
    SqRegisterFunction(v, GroupSetup, "GroupSetup", "x|tu");
    SqRegisterFunction(v, GroupSetupScript, "GroupSetupScript", "x|tu");
    SqRegisterFunction(v, GroupReset, "GroupReset", "x|tu");
    SqRegisterFunction(v, GroupActivate, "GroupActivate", "x|tub");
    SqRegisterFunction(v, GroupSetInvisible, "GroupSetInvisible", "x|tub");
    SqRegisterFunction(v, GroupGetItemList, "GroupGetItemList", "x|tu");
    SqRegisterFunction(v, GroupGetRootItem, "GroupGetRootItem", "x|tu");
    SqRegisterFunction(v, GroupSetRootItem, "GroupSetRootItem", "x|tuu");
    SqRegisterFunction(v, GroupFindItem, "GroupFindItem", "x|tus");
    SqRegisterFunction(v, GroupFindConstraint, "GroupFindConstraint", "x|tus");
    SqRegisterFunction(v, GroupItemIsMember, "GroupItemIsMember", "x|tuu");
    SqRegisterFunction(v, GroupOffsetMatrix, "GroupOffsetMatrix", "x|tux");
    SqRegisterFunction(v, GroupSetMotion, "GroupSetMotion", "x|tusff");
    SqRegisterFunction(v, GroupSetMotionFromIndex, "GroupSetMotionFromIndex", "x|tuiff");
    SqRegisterFunction(v, GroupSetMotionClockScale, "GroupSetMotionClockScale", "x|tuf");
}

void SqRegisterLightFunctions(HSQUIRRELVM v)
{
    // LightGetItem and LightSetDiffuseIntensity are registered separately from the group family,
    // by their own registrar.
    SqRegisterFunction(v, LightGetItem, "LightGetItem", "x|tu");
    SqRegisterFunction(v, LightSetDiffuseIntensity, "LightSetDiffuseIntensity", "x|tuf");
}
