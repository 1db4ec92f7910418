// The frame driver and the fixed-function frame: up to eight GL lights,
// opaque items in stack order, then transparent ones back to front.

#include "core/camera/zCamera.h"
#include "core/light/zLight.h"
#include "core/render/zRendererProperty.h"
#include "core/resource/zTexture.h"
#include "framework/system/zLogStream.h"
#include "gl3/common/zGL3Rules.h"
#include "gl3/system/zGL3Renderer.h"

#include <algorithm>
#include <memory>
#include <new>

// Draws one frame from the item stack, or returns at once when there is no camera, when video is
// closed, or when a render target's output texture cannot be prepared. The item stack is sorted
// and culled and the ambient light is set before either path runs. With shaders disabled, the
// fixed-function path draws opaque items and then back-to-front items between a Begin/End pair
// that pushes and pops GL state; otherwise the deferred queue draws. Afterwards the default
// framebuffer is bound again, the target is finished, queued lines are flushed and, in debug with
// shaders, an overlay and the first shadow map are drawn, with CheckPass reporting GL errors after
// each stage.
void zGL3Renderer::RenderQueue()
{
    if (camera == nullptr || videoClosed != 0)
        return;
    // What came before the queue: uploads, clears, 2D.
    CheckPass("before the queue");
    // The target is read once here so that FinishOutputTexture and the write count act on the same
    // texture the frame began with.
    zTexture* target = renderTarget;
    if (target != nullptr && !PrepareOutputTexture(target))
        return;
    // Default state comes before the timer and the passes, so each frame starts from the same GL
    // state whatever the 2D or upload work left behind.
    SetDefaultState();
    renderTimer.Start();
    SortItemStack();
    CullItemStack(false);
    SetupAmbientLight();
    if ((optionFlags & OptionDisableShader) != 0) {
        if (renderTarget != nullptr)
            BindSafeModeTarget();
        BeginFixedFunctionQueuePass();
        WalkQueue(GL3PassFixedOpaque);
        CheckPass("fixed-function opaque");
        WalkQueue(GL3PassBackToFront);
        EndFixedFunctionQueuePass();
        CheckPass("fixed-function back to front");
    } else {
        RenderDeferredQueue();
    }
    // Either path may leave another framebuffer bound, so lines and the debug overlay always go to
    // the default one.
    if (glBindFramebuffer_ != nullptr)
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
    if (target != nullptr) {
        FinishOutputTexture(target);
        // Counts every frame that finished drawing into this texture.
        ++target->writes;
    }
    FlushLines();
    CheckPass("lines");
    // The overlay needs the deferred buffers and shadow maps, which exist only when shaders are
    // enabled.
    if ((optionFlags & OptionEnableDebug) != 0 && (optionFlags & OptionDisableShader) == 0) {
        DrawDebugOverlay(true);
        DrawTextureQuad(shadowMaps[0], -0.9f, -0.9f, 0.4f, 0.4f, true);
        CheckPass("debug overlay");
    }
    renderTimer.Stop();
}

// Binds the output framebuffer with the render target as colour and a depth texture of the same
// size, then clears that depth. It returns false, without binding, when framebuffer objects, the
// output framebuffer or the target's renderer data are missing, and otherwise returns true only if
// a depth texture was attached. The caller must make sure renderTarget is not null, because it is
// read without a check.
bool zGL3Renderer::BindSafeModeTarget()
{
    if (glBindFramebuffer_ == nullptr || outputFramebuffer == 0 || renderTarget->rendererData == nullptr)
        return false;
    const int32_t width = renderTarget->picture.width;
    const int32_t height = renderTarget->picture.height;
    // The depth map must match the target exactly: an 800x600 target with a 1024x768 map left over
    // from an earlier target frees that map and makes a new one.
    if (targetDepthMap != nullptr &&
        (targetDepthMap->picture.width != width || targetDepthMap->picture.height != height)) {
        FreeTexture(targetDepthMap);
        delete targetDepthMap;
        targetDepthMap = nullptr;
    }
    if (targetDepthMap == nullptr)
        targetDepthMap = NewRenderTexture("target_depth_map", width, height, 3, false);
    glBindFramebuffer_(GL_FRAMEBUFFER_EXT, outputFramebuffer);
    SetRenderTarget(renderTarget);
    const GLuint depth =
        targetDepthMap != nullptr ? static_cast<zGL3TextureRecord*>(targetDepthMap->rendererData)->name : 0;
    // A depth name of 0, after a failed NewRenderTexture, detaches depth rather than leaving a
    // stale attachment.
    glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depth, 0);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    return depth != 0;
}

void zGL3Renderer::BeginFixedFunctionQueuePass()
{
    // Pushing these three groups lets EndFixedFunctionQueuePass undo lighting, fog and every
    // glEnable made during the pass with one pop.
    glPushAttrib(GL_LIGHTING_BIT | GL_FOG_BIT | GL_ENABLE_BIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_ALPHA_TEST);
    if (fogOn != 0) {
        glFogfv(GL_FOG_COLOR, fogColour);
        glFogf(GL_FOG_START, fogNear);
        glFogf(GL_FOG_END, fogFar);
        glEnable(GL_FOG);
    }
    // Without the callback no lights are requested, so the pass draws with the GL lights as they
    // already stand.
    if (propertyCallback == nullptr) {
        LogWarning("zGL3Renderer::BeginFixedFunctionQueuePass") << "No property request callback function.\n";
        return;
    }
    auto request = std::make_unique<zRendererPropertyRequest>();
    request->context = propertyContext;
    // The camera's world position is read from the translation entries m[3], m[7] and m[11] of its
    // world matrix; without a camera the origin is used.
    request->position = camera != nullptr ? zVector(camera->worldMatrix.m[3], camera->worldMatrix.m[7],
                                                    camera->worldMatrix.m[11])
                                          : zVector(0.0f, 0.0f, 0.0f);
    request->frustum = &frustum;
    request->maximum = MaxFixedLights;
    if (propertyCallback(PropertyVisibleLights, *request) && request->handled != 0) {
        // The callback's count is kept within the lightList range: a count of 12 becomes
        // MaxFixedLights and a negative count becomes 0, so the copy below never reads past either
        // array.
        lightCount = std::clamp(request->count, 0, int32_t(MaxFixedLights));
        for (int32_t i = 0; i < lightCount; ++i)
            lightList[i] = request->lights[i];
        SetupFixedLights();
    }
}

void zGL3Renderer::EndFixedFunctionQueuePass()
{
    glDisable(GL_ALPHA_TEST);
    // Wireframe materials leave line mode behind; the pop restores culling.
    if (cachedPolygonMode != -1 && cachedPolygonMode != GL_FILL)
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Setting -1 marks the shade model, polygon mode and culling as unknown, so the next material
    // issues its GL calls again instead of trusting the cache.
    cachedShadeModel = cachedPolygonMode = cachedCulling = -1;
    glPopAttrib();
    // The pop put back GL's material colours of before the pass: the cache no
    // longer knows them.
    for (float* cache : {materialAmbient, materialDiffuse, materialSpecular, materialEmission})
        std::fill(cache, cache + 4, -1.0f);
    materialShininess = -1.0f;
}

void zGL3Renderer::SetupAmbientLight()
{
    // Without a callback, or when the request is not handled, GL's ambient light model stays as it
    // was.
    if (propertyCallback == nullptr)
        return;
    auto request = std::make_unique<zRendererPropertyRequest>();
    request->context = propertyContext;
    if (propertyCallback(PropertyAmbient, *request) && request->handled != 0) {
        // Only the colour comes from the request; alpha is always 1.
        const float ambient[4] = {request->ambient[0], request->ambient[1], request->ambient[2], 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    }
}

void zGL3Renderer::SetupFixedLights()
{
    // Positions are given in world space: the model-view holds the view only.
    SetModelMatrix(zMatrix4(), nullptr);
    // i carries over from the first loop, so every slot from lightCount to MaxFixedLights is
    // disabled, and so is each null entry below lightCount.
    int32_t i = 0;
    for (; i < lightCount; ++i) {
        if (lightList[i] != nullptr)
            SetupFixedLight(i, lightList[i]);
        else
            glDisable(GL_LIGHT0 + i);
    }
    for (; i < MaxFixedLights; ++i)
        glDisable(GL_LIGHT0 + i);
}

void zGL3Renderer::SetupFixedLight(int32_t index, zLight* light)
{
    // Slot numbers come from GL_LIGHT0 plus the index, which relies on GL numbering its light
    // enums one after another.
    const GLenum id = GL_LIGHT0 + GLenum(index);
    glEnable(id);
    const zMatrix4& w = light->worldMatrix;
    // The point position is the translation of the light's world matrix with w = 1; the parallel
    // case below sets it again with w = 0.
    const float position[4] = {w.m[3], w.m[7], w.m[11], 1.0f};
    glLightfv(id, GL_POSITION, position);
    const float diffuse[4] = {light->diffuse.r * light->diffuseIntensity, light->diffuse.g * light->diffuseIntensity,
                              light->diffuse.b * light->diffuseIntensity, 1.0f};
    const float specular[4] = {light->specular.r * light->specularIntensity,
                               light->specular.g * light->specularIntensity,
                               light->specular.b * light->specularIntensity, 1.0f};
    glLightfv(id, GL_DIFFUSE, diffuse);
    glLightfv(id, GL_SPECULAR, specular);
    // The spot direction is the light's local z axis, taken from the third column of its world
    // matrix.
    const float zAxis[4] = {w.m[2], w.m[6], w.m[10], 1.0f};
    if (light->type == zLight::TypeParallel) {
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        // A directional light from its position towards the origin.
        const float direction[4] = {w.m[3], w.m[7], w.m[11], 0.0f};
        glLightfv(id, GL_POSITION, direction);
        glLightfv(id, GL_SPOT_DIRECTION, zAxis);
    } else if (light->type == zLight::TypeSpot) {
        // GL's cut-off is the angle from the axis to the cone's edge, as
        // ConeAngle + EdgeAngle are: the whole of it, not its half. GL takes
        // 0 to 90 degrees or 180 for no cone.
        const int32_t cutoff = std::clamp(int32_t((light->coneAngle + light->edgeAngle) * 57.295776f), 0, 90);
        glLightf(id, GL_SPOT_CUTOFF, float(cutoff));
        glLightf(id, GL_SPOT_EXPONENT, 16.0f);
        glLightfv(id, GL_SPOT_DIRECTION, zAxis);
    } else {
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    }
    // The linear factor scales with the inverse of the range: a range of 14 gives 0.5, and a range
    // of 0 or below turns off attenuation.
    glLightf(id, GL_LINEAR_ATTENUATION, light->range > 0.0f ? 7.0f / light->range : 0.0f);
}
