/*
 * Exposes scene cameras to Squirrel: creating them in a scene, choosing the scene's current camera
 * and converting between Item and Camera handles. It also reads and sets field of view, clipping
 * and aspect ratio, and projects points between world and screen space. Camera arguments arrive as
 * zMItem handles and pass through AsCamera, which yields null for any item not of camera kind.
 * Each handler therefore treats a wrong kind like a null handle. The global aspect ratio is one
 * shared value read and written directly. SqRegisterCameraFunctions registers every handler and
 * the three visibility constants that CameraCullObject's result is compared with.
 */
#include "core/camera/zCamera.h"
#include "core/geometry/zGeometry.h"
#include "framework/math/zFrustum.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"
#include "manager_binding/SqFamilySupport.h"
#include "manager_binding/SqSceneFamilies.h"

using namespace sqfamily;

namespace {

// This is the fallback of the screen projections: -1 on x, y and z, with w at 1.
const zVector kMinusOne(-1.0f, -1.0f, -1.0f, 1.0f);

// The kind is checked before the downcast, so only a real camera item is cast.
zMCamera* AsCamera(zMItem* item)
{
    return item != nullptr && item->GetKind() == zMItem::KindCamera ? static_cast<zMCamera*>(item) : nullptr;
}

// Fetches the item at idx into var_item, then declares var as its camera view. For example,
// CAMERA_ARG(camera, 2) gives camera_item and camera.
#define CAMERA_ARG(var, idx)                                                                                         \
    SQ_FETCH(zMItem, var##_item, idx, SqPtrCamera);                                                                  \
    zMCamera* var = AsCamera(var##_item)

SQInteger GetGlobalAspectRatio(HSQUIRRELVM v)
{
    return PushFloat(v, GlobalAspectRatio);
}

SQInteger SetGlobalAspectRatio(HSQUIRRELVM v)
{
    // There is no range check, so any float, zero or negative included, becomes the shared ratio.
    GlobalAspectRatio = GetFloat(v, 2);
    return 0;
}

// A null scene or a failed allocation gives a null Camera handle.
SQInteger SceneAddCamera(HSQUIRRELVM v)
{
    SQ_FETCH(zScene, scene, 2, SqPtrScene);
    const char* name = GetString(v, 3);
    zMCamera* camera = scene != nullptr ? scene->AddCamera(name) : nullptr;
    if (camera != nullptr) {
        // A new camera is set up and then reset before its handle is returned.
        camera->Setup();
        camera->ResetItem();
    }
    return PushHandle(v, static_cast<zMItem*>(camera), SqPtrCamera);
}

SQInteger SceneGetCurrentCamera(HSQUIRRELVM v)
{
    SQ_FETCH(zScene, scene, 2, SqPtrScene);
    // The scene holds the core camera, and FromCoreItem maps it back to a zMItem for the Camera
    // handle.
    zMItem* camera = scene != nullptr && scene->currentCamera != nullptr ? zMItem::FromCoreItem(scene->currentCamera)
                                                                          : nullptr;
    return PushHandle(v, camera, SqPtrCamera);
}

SQInteger SceneSetCurrentCamera(HSQUIRRELVM v)
{
    SQ_FETCH(zScene, scene, 2, SqPtrScene);
    CAMERA_ARG(camera, 3);
    // A null or non-camera handle clears the scene's current camera by passing null.
    if (scene != nullptr)
        scene->SetCurrentCamera(camera != nullptr ? &camera->camera : nullptr);
    return 0;
}

// Returns the same item under an Item handle so the generic item functions can take it.
SQInteger CameraGetItem(HSQUIRRELVM v)
{
    SQ_FETCH(zMItem, item, 2, SqPtrCamera);
    return PushHandle(v, item, SqPtrItem);
}

SQInteger ItemCastToCamera(HSQUIRRELVM v)
{
    SQ_FETCH(zMItem, item, 2, SqPtrItem);
    // An item deleted since is no error of the script's: no camera.
    if (item == nullptr && SqSafePtrIsStale(v, 2))
        return PushHandle(v, nullptr, SqPtrCamera);
    if (item == nullptr) {
        LogError("ItemCastToCamera") << "Item is NULL.\n";
        return sq_suspendvm(v);
    }
    // Only items of camera kind pass. An empty handle or any other kind logs and suspends the VM.
    if (item->GetKind() != zMItem::KindCamera) {
        LogError("ItemCastToCamera") << "Item is not a camera.\n";
        return sq_suspendvm(v);
    }
    return PushHandle(v, item, SqPtrCamera);
}

SQInteger CameraGetFov(HSQUIRRELVM v)
{
    CAMERA_ARG(camera, 2);
    // -1 marks a missing camera.
    return PushFloat(v, camera != nullptr ? camera->camera.GetFov() : -1.0f);
}

SQInteger CameraSetFov(HSQUIRRELVM v)
{
    CAMERA_ARG(camera, 2);
    if (camera == nullptr)
        LogError("CameraSetFov") << "Item is NULL.\n";
    else
        camera->camera.SetFov(GetFloat(v, 3));
    return 0;
}

SQInteger CameraSetClipping(HSQUIRRELVM v)
{
    CAMERA_ARG(camera, 2);
    if (camera == nullptr) {
        LogError("CameraSetClipping") << "Item is NULL.\n";
    } else {
        // Near and far are set as given, with no check of their order.
        camera->camera.SetZNear(GetFloat(v, 3));
        camera->camera.SetZFar(GetFloat(v, 4));
    }
    return 0;
}

SQInteger CameraGetAspectRatio(HSQUIRRELVM v)
{
    CAMERA_ARG(camera, 2);
    return PushFloat(v, camera != nullptr ? camera->camera.aspect : -1.0f);
}

SQInteger CameraSetAspectRatio(HSQUIRRELVM v)
{
    CAMERA_ARG(camera, 2);
    if (camera != nullptr)
        camera->camera.aspect = GetFloat(v, 3);
    return 0;
}

SQInteger CameraSetAspectRatioRefAxis(HSQUIRRELVM v)
{
    CAMERA_ARG(camera, 2);
    if (camera != nullptr)
        camera->camera.aspectReferenceX = GetBool(v, 3) ? 1 : 0;
    return 0;
}

SQInteger CameraCullObject(HSQUIRRELVM v)
{
    CAMERA_ARG(camera, 2);
    SQ_FETCH(zMItem, objectItem, 3, SqPtrObject);
    zMObject* object =
        objectItem != nullptr && objectItem->GetKind() == zMItem::KindObject ? static_cast<zMObject*>(objectItem) : nullptr;
    // The geometry must exist because its bounds are classified below.
    if (camera == nullptr || object == nullptr || object->object.geometry == nullptr) {
        LogError("CameraCullObject") << "Incomplete argument list.\n";
        return PushInt(v, 0);
    }
    zFrustum frustum;
    // The frustum spans the camera's own near and far planes. The geometry bounds, placed by the
    // object's world matrix, are classified against it, and the integer result is compared with
    // the Visibility constants.
    camera->camera.ComputeFrustum(frustum, camera->camera.zNear, camera->camera.zFar);
    return PushInt(v, frustum.ClassifyMinMax(object->object.geometry->bounds, &object->object.worldMatrix));
}

// A null camera or a point behind the camera gives (-1, -1, -1).
SQInteger CameraWorldToScreen(HSQUIRRELVM v)
{
    const SqSafePtrDeletionHold hold; // a member read may run a script that drops the owner
    CAMERA_ARG(camera, 2);
    const zVector point = GetVector(v, 3);
    zVector out = kMinusOne;
    // After a false result, out is set back to kMinusOne, whatever WorldToScreen wrote into it.
    if (camera == nullptr || !camera->camera.WorldToScreen(point, out, true))
        out = kMinusOne;
    return PushVector(v, out);
}

SQInteger CameraScreenToWorld(HSQUIRRELVM v)
{
    CAMERA_ARG(camera, 2);
    zVector out = kMinusOne;
    // ScreenToWorld's outcome is not checked, and a null camera returns kMinusOne.
    if (camera != nullptr)
        camera->camera.ScreenToWorld(out, GetFloat(v, 3), GetFloat(v, 4));
    return PushVector(v, out);
}

} // namespace

void SqRegisterCameraFunctions(HSQUIRRELVM v)
{
    SqRegisterFunction(v, GetGlobalAspectRatio, "GetGlobalAspectRatio", "x|t");
    SqRegisterFunction(v, SetGlobalAspectRatio, "SetGlobalAspectRatio", "x|tf");
    SqRegisterFunction(v, SceneAddCamera, "SceneAddCamera", "x|tus");
    SqRegisterFunction(v, SceneGetCurrentCamera, "SceneGetCurrentCamera", "x|tu");
    SqRegisterFunction(v, SceneSetCurrentCamera, "SceneSetCurrentCamera", "x|tuu");
    SqRegisterFunction(v, CameraGetItem, "CameraGetItem", "x|tu");
    SqRegisterFunction(v, ItemCastToCamera, "ItemCastToCamera", "x|tu");
    SqRegisterFunction(v, CameraGetFov, "CameraGetFov", "x|tu");
    SqRegisterFunction(v, CameraSetFov, "CameraSetFov", "x|tuf");
    SqRegisterFunction(v, CameraSetClipping, "CameraSetClipping", "x|tuff");
    SqRegisterFunction(v, CameraGetAspectRatio, "CameraGetAspectRatio", "x|tu");
    SqRegisterFunction(v, CameraSetAspectRatio, "CameraSetAspectRatio", "x|tuf");
    SqRegisterFunction(v, CameraSetAspectRatioRefAxis, "CameraSetAspectRatioRefAxis", "x|tub");
    SqRegisterFunction(v, CameraCullObject, "CameraCullObject", "x|tuu");
    SqRegisterFunction(v, CameraWorldToScreen, "CameraWorldToScreen", "x|tux");
    SqRegisterFunction(v, CameraScreenToWorld, "CameraScreenToWorld", "x|tuff");
    // These are the values CameraCullObject returns, named for scripts.
    RegisterInteger(v, "VisibilityOutside", FrustumOutside);
    RegisterInteger(v, "VisibilityInside", FrustumInside);
    RegisterInteger(v, "VisibilityClipped", FrustumClipped);
}
