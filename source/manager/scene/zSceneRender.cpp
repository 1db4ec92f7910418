/*
 * Runs a scene's share of a frame in three calls: RenderSetup readies the renderer's clear,
 * exposure, fog and camera, RenderToQueue queues the scene's objects, and RenderUI draws its 2D
 * interface. A renderless scene skips the drawing in all three, yet the last two still time
 * themselves and call their script callbacks unless RenderFlagNoCallback is set.
 */
#include "core/camera/zCamera.h"
#include "core/render/zRenderer.h"
#include "core/zad/Tavrin.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"

namespace {

zRenderer* CurrentRenderer(Tavrin* core)
{
    // A null core gives a null renderer, and each caller then skips the renderer's work.
    return core != nullptr ? core->renderer : nullptr;
}

} // namespace

void zScene::RenderSetup(uint32_t renderFlags)
{
    if (IsRenderless())
        return;
    zRenderer* target = CurrentRenderer(core);
    if (target == nullptr)
        return;
    if ((renderFlags & RenderFlagClear) != 0)
        target->Clear(backgroundColor.r, backgroundColor.g, backgroundColor.b, 1.0f, 0);
    target->targetExposure = targetExposure;
    const float colour[3] = {fogColor.r, fogColor.g, fogColor.b};
    // Fog is on only while fogFar is positive.
    target->SetFog(fogFar > 0.0f, colour, fogNear, fogFar);
    // currentCamera is tested again below, since this call may set it.
    if (currentCamera == nullptr)
        SetCurrentCamera(nullptr);
    if (currentCamera != nullptr) {
        target->camera = currentCamera;
        target->ApplyCamera();
        target->dofFStop = currentCamera->fStop;
        target->dofFocalDistance = currentCamera->focalDistance;
    }
}

void zScene::RenderToQueue(uint32_t renderFlags)
{
    // "OnRenderDone" may have the scene unloaded or collected.
    zItemWalk walk(this);
    timers[TimerRenderToQueue].Start();
    if (!IsRenderless()) {
        zRenderer* target = CurrentRenderer(core);
        // With no camera on either side, nothing is queued and OnRenderDone is not called.
        if (currentCamera == nullptr && (target == nullptr || target->camera == nullptr))
            return;
        if (target != nullptr) {
            for (zLinkedListEntry* e = objects.GetFirst(); e != nullptr; e = e->next) {
                zMObject* object = static_cast<zMObject*>(static_cast<zLinkedListIdEntry*>(e));
                // Objects with alpha below 0.01 and proxies are not queued.
                if (object->IsActive() && !(object->object.alpha < 0.01f) && object->proxy == 0)
                    object->object.PushToRenderer();
            }
        }
    }
    if ((renderFlags & RenderFlagNoCallback) == 0)
        script.Call(zSceneScriptUnit::OnRenderDone);
    timers[TimerRenderToQueue].Stop();
}

void zScene::RenderUI(uint32_t renderFlags)
{
    // The interface's script and handlers and "OnRenderUI" may have the
    // scene unloaded or collected.
    zItemWalk walk(this);
    timers[TimerRenderUI].Start();
    if (!IsRenderless())
        ui.Render();
    if ((renderFlags & RenderFlagNoCallback) == 0)
        script.Call(zSceneScriptUnit::OnRenderUI);
    timers[TimerRenderUI].Stop();
}
