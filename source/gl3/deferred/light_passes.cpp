// Deferred lighting: the ambient term, then every visible light added into
// the compose buffer over its volume (or the whole screen), with its shadow
// maps rendered just before it is drawn.

#include "core/camera/zCamera.h"
#include "core/light/zLight.h"
#include "core/render/zRendererProperty.h"
#include "core/resource/zTexture.h"
#include "gl3/system/zGL3Renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

constexpr float Pi = 3.14159265f;

// A direction through the rotation part of a matrix.
zVector Rotate(const zMatrix4& m, const zVector& v)
{
    // Uses only the upper-left 3x3 block, row by row. Elements 3, 7 and 11 are ignored, so
    // translation never moves a direction.
    return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[4] * v.x + m.m[5] * v.y + m.m[6] * v.z,
            m.m[8] * v.x + m.m[9] * v.y + m.m[10] * v.z};
}

zVector Position(const zMatrix4& m)
{
    // The translation lies at the end of each of the first three rows: elements 3, 7 and 11.
    return {m.m[3], m.m[7], m.m[11]};
}

float Distance(const zVector& a, const zVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

// Each setter looks the name up on the given program and skips names that program lacks, so one
// setup can feed programs that declare different subsets. glUniform writes to the current program,
// so program must already be in use.
void zGL3Renderer::SetUniform(GLhandleARB program, const char* name, float x)
{
    const GLint location = glGetUniformLocation_(program, name);
    if (location >= 0)
        glUniform1f_(location, x);
}

void zGL3Renderer::SetUniform(GLhandleARB program, const char* name, float x, float y)
{
    const GLint location = glGetUniformLocation_(program, name);
    if (location >= 0)
        glUniform2f_(location, x, y);
}

void zGL3Renderer::SetUniform(GLhandleARB program, const char* name, float x, float y, float z)
{
    const GLint location = glGetUniformLocation_(program, name);
    if (location >= 0)
        glUniform3f_(location, x, y, z);
}

void zGL3Renderer::SetUniformMatrix(GLhandleARB program, const char* name, const zMatrix4& matrix)
{
    // The programs multiply row vectors from the left: the engine's storage
    // read column by column is the transpose they expect.
    const GLint location = glGetUniformLocation_(program, name);
    // GL_FALSE sends the engine's storage untransposed.
    if (location >= 0)
        glUniformMatrix4fv_(location, 1, GL_FALSE, matrix.m);
}

// The texture is bound only when it has renderer data, but the sampler is pointed at the unit
// either way. A missing texture therefore samples whatever that unit already holds.
void zGL3Renderer::BindSampler(GLhandleARB program, int32_t unit, zTexture* texture, const char* name)
{
    if (texture != nullptr && texture->rendererData != nullptr)
        BindTexture(unit, static_cast<zGL3TextureRecord*>(texture->rendererData));
    const GLint location = glGetUniformLocation_(program, name);
    if (location >= 0)
        glUniform1i_(location, unit);
}

void zGL3Renderer::SetViewReconstruction(GLhandleARB program)
{
    // The depth pass stores the clip-space z of the camera's projection
    // (m10 z + m11): a view depth through a perspective, a share of the near
    // to far range through an orthographic one. Its w is m14 z + m15.
    const float* m = projectionMatrix.m;
    // The near distance, or 0 without a camera.
    SetUniform(program, "view_depth_offset", camera != nullptr ? camera->GetZNear() : 0.0f);
    // Reciprocals of the projection terms. A zero entry falls back to 1 for the depth scale and 0
    // for the 2D inverse, instead of dividing by zero.
    SetUniform(program, "view_depth_scale", m[10] != 0.0f ? 1.0f / m[10] : 1.0f);
    SetUniform(program, "inverse_projection_2d", m[0] != 0.0f ? 1.0f / m[0] : 0.0f, m[5] != 0.0f ? 1.0f / m[5] : 0.0f);
    SetUniform(program, "display_buffer_ratio", DisplayRatioX(), DisplayRatioY());
    SetUniform(program, "projection_w", m[14], m[15]);
}

// The ambient term is drawn with blending off, so it overwrites the compose target that the lights
// then add onto. It reads only G-buffer maps 1 and 3. Without the program it is skipped silently.
void zGL3Renderer::RenderAmbientPass()
{
    auto* program = static_cast<zGL3ShaderRecord*>(shaders.FindByName("core::ambient"));
    if (program == nullptr)
        return;
    const GLhandleARB p = program->program;
    glUseProgramObject_(p);
    BindSampler(p, 0, attrMaps[1], "gbuffer1");
    BindSampler(p, 1, attrMaps[3], "gbuffer3");
    SetUniform(p, "inverse_buffer_size", framebufferReciprocalWidth, framebufferReciprocalHeight);
    glDisable(GL_BLEND);
    DrawScreenQuad(false, 1.0f, 1.0f, 1.0f, 1.0f);
    ResetTextureUnits(0);
    glUseProgramObject_(0);
}

// The ambient pass runs before the early return, so a frame with no property callback or no camera
// still gets it. Lights are then fetched from the callback in rounds and drawn one by one.
void zGL3Renderer::RenderLightLoop()
{
    RenderAmbientPass();
    if (propertyCallback == nullptr || camera == nullptr)
        return;
    // Set once any shadow map is rendered, because those renders replace the camera and item
    // culling, which must be restored at the end.
    shadowRendered = 0;
    // The outer push saves the blend state for the whole loop. The matching pop follows the loop.
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    // GL_ONE, GL_ONE sums each light onto what is already in the target.
    glBlendFunc(GL_ONE, GL_ONE);
    // One request object is reused across rounds. handled and count are reset at the start of each
    // round.
    auto request = std::make_unique<zRendererPropertyRequest>();
    request->context = propertyContext;
    request->position = Position(camera->worldMatrix);
    request->frustum = &frustum;
    request->maximum = zRendererPropertyRequest::VisibleBatch;
    // A callback that keeps asking for more batches without end is cut off.
    for (int32_t round = 0; round < 65536; ++round) {
        request->handled = 0;
        request->count = 0;
        // The loop stops when the callback fails or reports that it handled nothing.
        if (!propertyCallback(PropertyVisibleLights, *request) || request->handled == 0)
            break;
        // Clamped to 0..MaxLights so a bad count cannot read past the lights array: -3 becomes 0,
        // and anything above MaxLights becomes MaxLights.
        const int32_t count = std::clamp(request->count, 0, int32_t(zRendererPropertyRequest::MaxLights));
        for (int32_t i = 0; i < count; ++i) {
            zLight* light = request->lights[i];
            if (light == nullptr)
                continue;
            ++statistics[StatLightsProcessed];
            // A per-light push, so one light's colour mask and blend changes do not reach the next
            // light.
            glPushAttrib(GL_COLOR_BUFFER_BIT);
            if (light->shadow == zLight::ShadowPMap) {
                // PMap lights leave alpha untouched and blend over by source alpha instead of
                // adding.
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            } else if (light->shadow == zLight::ShadowMap && (effectFlags & EffectShadowMapping) != 0) {
                // Timing happens only when passTiming is set. glFinish before and after puts all
                // queued GL work inside the measured span.
                std::chrono::steady_clock::time_point start;
                if (passTiming != 0) {
                    glFinish();
                    start = std::chrono::steady_clock::now();
                }
                RenderLightShadow(light);
                shadowRendered = 1;
                if (passTiming != 0) {
                    glFinish();
                    passSeconds[TimeShadows] +=
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                }
            }
            // Drawn after its shadow render, so it samples the freshly rendered maps.
            DrawLight(light);
            if (light->volumetric != 0)
                RenderVolumetricLight(light);
            glPopAttrib();
        }
        // A null resume means the callback has no further lights to give.
        if (request->resume == nullptr)
            break;
    }
    glPopAttrib();
    // Restores the camera and item culling that the shadow renders replaced, for whatever is drawn
    // after the lights.
    if (shadowRendered != 0) {
        ApplyCamera();
        CullItemStack(false);
    }
    glUseProgramObject_(0);
}

void zGL3Renderer::DrawLight(zLight* light)
{
    // Nothing is drawn when the setup finds no program or no camera.
    if (!SetupLightPass(light))
        return;
    // Point lights with a nonzero range and all spot lights shade only the pixels their volume
    // covers. Parallel lights, range-zero point lights and any other type cover the whole screen.
    if ((light->type == zLight::TypePoint && light->range != 0.0f) || light->type == zLight::TypeSpot)
        DrawLightVolume(light);
    else
        // At the near plane through the camera's projection, so the programs
        // can rebuild view positions from it.
        DrawCameraQuad(false, 1.0f, 1.0f);
    ResetTextureUnits(0);
    glUseProgramObject_(0);
}

// Makes the light's program current and sets the uniforms its type and shadow mode may read. It
// returns false, with nothing drawn, when there are no programs, no light program or no camera.
bool zGL3Renderer::SetupLightPass(zLight* light)
{
    auto* programs = static_cast<zGL3LightPrograms*>(light->rendererData);
    // Its projection map deleted, the light lights as one that never had one.
    if (programs != nullptr && programs->projective != 0 && light->projectionMap == nullptr)
        UpdateLight(light);
    if (programs == nullptr || programs->lightProgram == nullptr || camera == nullptr)
        return false;
    const GLhandleARB p = programs->lightProgram->program;
    glUseProgramObject_(p);
    // G-buffer maps take units 0 to 2, so shadow and projection samplers start at unit 3.
    BindSampler(p, 0, attrMaps[0], "gbuffer0");
    BindSampler(p, 1, attrMaps[1], "gbuffer1");
    BindSampler(p, 2, attrMaps[2], "gbuffer2");
    SetUniform(p, "inverse_buffer_size", framebufferReciprocalWidth, framebufferReciprocalHeight);
    SetViewReconstruction(p);
    SetUniform(p, "shadow_bias", light->shadowBias);

    // shadowMapped needs both the light's own shadow mode and the global shadow-mapping flag.
    const bool shadowMapped = light->shadow == zLight::ShadowMap && (effectFlags & EffectShadowMapping) != 0;
    const zMatrix4& cameraWorld = camera->worldMatrix;
    if (light->type != zLight::TypeParallel) {
        SetUniform(p, "range", light->range);
        // Brought into view space, the same space the program rebuilds surface positions in from
        // depth.
        const zVector at = Position(light->worldMatrix).Transform(viewMatrix);
        SetUniform(p, "position_view_space", at.x, at.y, at.z);
    }
    // Six cube faces take units 3 to 8. Each face matrix is cube entry 6+face times entry face,
    // applied after cameraWorld takes view-space points to world space.
    if (light->type == zLight::TypePoint && light->shadow == zLight::ShadowMap && programs->cube != nullptr) {
        SetUniform(p, "inverse_shadowmap_size", shadowMapReciprocal, shadowMapReciprocal);
        static const char* const samplers[6] = {"psm_0", "psm_1", "psm_2", "psm_3", "psm_4", "psm_5"};
        static const char* const matrices[6] = {"psm_0_projection_matrix", "psm_1_projection_matrix",
                                                "psm_2_projection_matrix", "psm_3_projection_matrix",
                                                "psm_4_projection_matrix", "psm_5_projection_matrix"};
        for (int32_t face = 0; face < 6; ++face) {
            BindSampler(p, 3 + face, shadowMaps[face], samplers[face]);
            const zMatrix4 m = programs->cube->matrices[6 + face] * programs->cube->matrices[face] * cameraWorld;
            SetUniformMatrix(p, matrices[face], m);
        }
        // Takes view-space points into the light's local space.
        SetUniformMatrix(p, "view_to_light_matrix", light->inverseWorldMatrix * cameraWorld);
    }
    if (light->type == zLight::TypeParallel) {
        // The light's direction is the third row of its world matrix, rotated into view space with
        // no translation.
        const zVector direction = Rotate(viewMatrix, light->worldMatrix.GetRow(2));
        SetUniform(p, "direction_view_space", direction.x, direction.y, direction.z);
        // Split shadows need the linear-shadow flag and split data. Each of the six splits takes a
        // unit from 3 to 8, its own matrix, and its own slice distance.
        if (shadowMapped && (effectFlags & EffectLinearShadow) != 0 && programs->pssm != nullptr) {
            SetUniform(p, "inverse_shadowmap_size", shadowMapReciprocal, shadowMapReciprocal);
            static const char* const samplers[6] = {"pssm_0", "pssm_1", "pssm_2", "pssm_3", "pssm_4", "pssm_5"};
            static const char* const matrices[6] = {"pssm_0_projection_matrix", "pssm_1_projection_matrix",
                                                    "pssm_2_projection_matrix", "pssm_3_projection_matrix",
                                                    "pssm_4_projection_matrix", "pssm_5_projection_matrix"};
            static const char* const distances[6] = {"pssm_0_slice_distance", "pssm_1_slice_distance",
                                                     "pssm_2_slice_distance", "pssm_3_slice_distance",
                                                     "pssm_4_slice_distance", "pssm_5_slice_distance"};
            for (int32_t split = 0; split < 6; ++split) {
                const PSSMSplit& s = programs->pssm->splits[split];
                BindSampler(p, 3 + split, shadowMaps[split], samplers[split]);
                SetUniformMatrix(p, matrices[split], s.projection * s.view * cameraWorld);
                SetUniform(p, distances[split], s.sliceDistance);
            }
        }
    }
    if (light->type == zLight::TypeSpot) {
        if (light->projectionMap != nullptr || light->shadow == zLight::ShadowMap) {
            // The shadow map takes unit 3 when it is used. The projection map takes the next free
            // unit: 3 without a shadow map, 4 with one.
            int32_t unit = 3;
            if (shadowMapped) {
                SetUniform(p, "inverse_shadowmap_size", shadowMapReciprocal, shadowMapReciprocal);
                BindSampler(p, unit++, shadowMaps[0], "light_view_depth_texture");
            }
            if (light->projectionMap != nullptr)
                BindSampler(p, unit, light->projectionMap, "projection_texture");
            zMatrix4 projection;
            light->GetProjectionMatrix(projection);
            // One matrix serves both the shadow and projection lookups: view space to world, then
            // to the light's local space, then through its projection.
            SetUniformMatrix(p, "light_projection_matrix", projection * light->inverseWorldMatrix * cameraWorld);
        }
        if (light->volumetric != 0) {
            SetUniform(p, "volumetric_step", light->volumetricSampleStep);
            SetUniform(p, "volumetric_thickness", light->volumetricThickness);
        }
        const zVector direction = Rotate(viewMatrix, light->worldMatrix.GetRow(2));
        SetUniform(p, "direction_view_space", direction.x, direction.y, direction.z);
        // Cosines are sent so they can be compared with a dot product directly. The edge angle
        // widens the outer cone: a cone of 0.5 rad with an edge of 0.1 gives cos(0.6), about
        // 0.825.
        SetUniform(p, "spot_cone_angle", std::cos(light->coneAngle));
        SetUniform(p, "spot_edge_angle", std::cos(light->coneAngle + light->edgeAngle));
    }
    // Range-zero lights never fade.
    float fade = 1.0f;
    if (light->range != 0.0f) {
        const float distance = Distance(Position(cameraWorld), Position(light->worldMatrix));
        // Fade is 1 up to a distance of clipDistance + range - 50, then falls linearly to 0 over
        // the next 50 units. With clipDistance 100 and range 200, fade is 1 up to 250, 0.5 at 275
        // and 0 from 300.
        fade = std::clamp(1.0f - (distance - (light->clipDistance + light->range - 50.0f)) * 0.02f, 0.0f, 1.0f);
    }
    const float d = light->diffuseIntensity * fade;
    const float s = light->specularIntensity * fade;
    // Colours are premultiplied by intensity and fade, so a fully faded light adds nothing.
    SetUniform(p, "diffuse_color", light->diffuse.r * d, light->diffuse.g * d, light->diffuse.b * d);
    SetUniform(p, "specular_color", light->specular.r * s, light->specular.g * s, light->specular.b * s);
    return true;
}

// Rasterises the light's volume with depth testing on and depth writes off, so only pixels whose
// stored depth falls inside the shape are shaded. It reads camera without a null check, which
// relies on the caller having checked it. The pushed state is restored at the end.
void zGL3Renderer::DrawLightVolume(zLight* light)
{
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_ENABLE_BIT);
    glDepthMask(GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    // A volume reaching past the camera's far plane would lose its far side
    // there, and with it the light on everything in view: clamped, its depth
    // stays behind every surface instead.
    if (depthClamp != 0)
        glEnable(GL_DEPTH_CLAMP);
    // The camera position decides which side of the volume is drawn.
    const zVector eye = Position(camera->worldMatrix);
    if (light->type == zLight::TypePoint) {
        SetModelMatrix(light->worldMatrix, nullptr);
        // The sphere is sized from zFar, not from range.
        const float v = light->zFar;
        const float r = v + v * (1.0f - std::cos(Pi / 8.0f)) / std::cos(Pi / 4.0f);
        // Outside, the near side of the volume lights what lies behind it;
        // inside, the far side lights what lies in front of it.
        if (Distance(eye, Position(light->worldMatrix)) > std::sqrt(r * r + 0.001f)) {
            // The same two cases apply as for the sphere above.
            glDepthFunc(GL_LESS);
            glCullFace(GL_FRONT);
        } else {
            glDepthFunc(GL_GREATER);
            glCullFace(GL_BACK);
        }
        // The 8-segment sphere sits inside a true sphere of the same radius, so r is grown past
        // zFar to keep zFar covered. With cos(pi/8) about 0.924 and cos(pi/4) about 0.707, r is
        // about 1.108 times zFar: zFar 10 gives r of about 11.08.
        DrawLightSphere(r);
    } else if (light->type == zLight::TypeSpot) {
        // The camera is tested against the spot's own frustum, with the spot's own margin.
        const bool outside = light->frustum.ClassifyPoints(1, &eye, 0.5f) == FrustumOutside;
        if (outside) {
            glDepthFunc(GL_LESS);
            glCullFace(GL_FRONT);
        } else {
            glDepthFunc(GL_GREATER);
            glCullFace(GL_BACK);
        }
        if (light->volumetric != 0)
            glDepthFunc(GL_ALWAYS);
        // The frustum corners are sent as they are, under a default-constructed model matrix. With
        // a volumetric spot the depth test was set to pass every fragment, so both shading and fog
        // reach the whole cone face.
        SetModelMatrix(zMatrix4(), nullptr);
        const zVector* c = light->frustum.corners;
        // Each face wound like the engine's own geometry, seen from outside.
        static const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 5, 1, 0},
                                        {3, 2, 6, 7}, {4, 0, 3, 7}, {1, 5, 6, 2}};
        // Six quads of four corners each, built from the frustum's eight corners.
        glBegin(GL_QUADS);
        for (const auto& face : faces)
            for (int corner : face)
                glVertex3f(c[corner].x, c[corner].y, c[corner].z);
        glEnd();
    }
    glPopAttrib();
}

// A sphere of 8 segments around and 4 bands from pole to pole, in 45-degree steps, where theta is
// measured from +y. The cap bands next to the poles are drawn as triangles and bands 1 to 3 as
// quads. Segment 8 lands where segment 0 does, which closes the ring.
void zGL3Renderer::DrawLightSphere(float radius)
{
    const float step = Pi / 4.0f;
    auto point = [&](int band, int segment) {
        const float theta = float(band) * step;
        const float phi = float(segment) * step;
        glVertex3f(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                   radius * std::sin(theta) * std::sin(phi));
    };
    glBegin(GL_TRIANGLES);
    for (int s = 0; s < 8; ++s) {
        point(0, s);
        point(1, s + 1);
        point(1, s);
        point(4, s);
        point(3, s);
        point(3, s + 1);
    }
    glEnd();
    glBegin(GL_QUADS);
    for (int band = 1; band < 3; ++band)
        for (int s = 0; s < 8; ++s) {
            point(band, s);
            point(band, s + 1);
            point(band + 1, s + 1);
            point(band + 1, s);
        }
    glEnd();
}

void zGL3Renderer::DrawLightPyramid(float distance, float halfSize)
{
    // rim is the half-diagonal, so the base corners at 45, 135, 225 and 315 degrees land on plus
    // or minus halfSize in x and y.
    const float rim = halfSize * std::sqrt(2.0f);
    glBegin(GL_TRIANGLES);
    // Each quarter adds a base triangle to the centre of the z = distance square and a side
    // triangle to the apex at the origin.
    for (int step = 0; step < 4; ++step) {
        const float a0 = float(step) * Pi / 2.0f + Pi / 4.0f;
        const float a1 = a0 + Pi / 2.0f;
        const float x0 = rim * std::cos(a0), y0 = rim * std::sin(a0);
        const float x1 = rim * std::cos(a1), y1 = rim * std::sin(a1);
        glVertex3f(x1, y1, distance);
        glVertex3f(x0, y0, distance);
        glVertex3f(0.0f, 0.0f, distance);
        glVertex3f(0.0f, 0.0f, 0.0f);
        glVertex3f(x0, y0, distance);
        glVertex3f(x1, y1, distance);
    }
    glEnd();
}

void zGL3Renderer::RenderVolumetricLight(zLight* light)
{
    auto* programs = static_cast<zGL3LightPrograms*>(light->rendererData);
    // Needs both a volumetric program and a successful pass setup, which leaves that program
    // current.
    if (programs == nullptr || programs->volumetricProgram == nullptr || !SetupVolumetricPass(light))
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With low-resolution effects on and fx0 present, the volume is drawn into fx0 at the reduced
    // size, then stretched back over the compose map.
    if ((effectFlags & EffectLowResolutionFx) != 0 && fxMaps[0] != nullptr) {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        SetRenderTarget(fxMaps[0]);
        // Each side is at least 1 pixel: 1280x720 with a divisor of 4 gives 320x180.
        ApplyViewport(0, 0, std::max(viewport[2] / effectMapDivisor, 1), std::max(viewport[3] / effectMapDivisor, 1));
        // fx0 is cleared to transparent black, so pixels outside the volume add nothing when
        // composed.
        ClearBuffers(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, GL_COLOR_BUFFER_BIT);
        // Blending is off inside fx0, so the volume writes its raw colour and alpha. These are
        // blended once, when the quad is drawn.
        glDisable(GL_BLEND);
        DrawLightVolume(light);
        ResetTextureUnits(0);
        // The volumetric program is released before the textured quad goes back onto the compose
        // map.
        glUseProgramObject_(0);
        SetRenderTarget(composeMap);
        // Restores the viewport read before the switch.
        ApplyViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glEnable(GL_BLEND);
        BindTextureUnit(0, static_cast<zGL3TextureRecord*>(fxMaps[0]->rendererData)->name);
        // The light fills the share of fx0 that the picture fills of the
        // G-buffer; that share is stretched over the viewport.
        DrawScreenQuad(true, DisplayRatioX(), DisplayRatioY(), 1.0f, 1.0f);
    } else {
        DrawLightVolume(light);
    }
    ResetTextureUnits(0);
    glUseProgramObject_(0);
}

bool zGL3Renderer::SetupVolumetricPass(zLight* light)
{
    auto* programs = static_cast<zGL3LightPrograms*>(light->rendererData);
    if (programs == nullptr || programs->volumetricProgram == nullptr || camera == nullptr)
        return false;
    const GLhandleARB p = programs->volumetricProgram->program;
    glUseProgramObject_(p);
    BindSampler(p, 0, attrMaps[0], "gbuffer0");
    // In low-resolution mode the reciprocals are multiplied by the divisor, so an fx0 pixel
    // addresses the matching G-buffer spot: a divisor of 4 on a 1280-wide buffer sends 4/1280.
    const float scale = (effectFlags & EffectLowResolutionFx) != 0 ? float(effectMapDivisor) : 1.0f;
    SetUniform(p, "inverse_buffer_size", framebufferReciprocalWidth * scale, framebufferReciprocalHeight * scale);
    SetViewReconstruction(p);
    SetUniform(p, "volumetric_step", light->volumetricSampleStep);
    SetUniform(p, "volumetric_thickness", light->volumetricThickness);
    SetUniform(p, "volumetric_color", light->diffuse.r * light->diffuseIntensity,
               light->diffuse.g * light->diffuseIntensity, light->diffuse.b * light->diffuseIntensity);
    // Lights other than spots get only the shared terms above.
    if (light->type != zLight::TypeSpot)
        return true;
    SetUniform(p, "volumetric_range", light->range);
    const zVector at = Position(light->worldMatrix).Transform(viewMatrix);
    SetUniform(p, "position_view_space", at.x, at.y, at.z);
    const zVector direction = Rotate(viewMatrix, light->worldMatrix.GetRow(2));
    SetUniform(p, "direction_view_space", direction.x, direction.y, direction.z);
    // Only the outer cone, cone plus edge, bounds the volume.
    SetUniform(p, "cone_angle", std::cos(light->coneAngle + light->edgeAngle));
    if (light->shadow == zLight::ShadowMap && (effectFlags & EffectShadowMapping) != 0) {
        SetUniform(p, "inverse_shadowmap_size", shadowMapReciprocal, shadowMapReciprocal);
        SetUniform(p, "shadow_bias", light->shadowBias);
        // Unit 4 is used for this map, leaving unit 0 to gbuffer0.
        BindSampler(p, 4, shadowMaps[0], "volume_view_depth_texture");
        zMatrix4 projection;
        light->GetProjectionMatrix(projection);
        SetUniformMatrix(p, "volume_projection_matrix", projection * light->inverseWorldMatrix * camera->worldMatrix);
    }
    return true;
}
