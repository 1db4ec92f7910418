/*
 * Manages the GL renderer's life and its low-level state: construction and teardown, viewport,
 * clears, render-target attachment, matrices, texture units, the fixed-function baseline, one
 * immediate-mode triangle and the renderer data of materials and lights. Most setters go through
 * caches (matrix mode, per-unit state words, material colours), so a repeated request skips GL,
 * and each real change adds to stateChanges. ResetStateCaches puts the caches back to a new
 * context's values without touching GL, while SetDefaultState brings GL and the caches to the
 * frame's baseline together. The view matrix only takes effect when SetModelMatrix composes it.
 */
#include "gl3/system/zGL3Renderer.h"

#include "core/light/zLight.h"
#include "core/material/zMaterial.h"
#include "core/resource/zTexture.h"
#include "framework/system/zLogStream.h"
#include "gl3/common/zGL3Rules.h"
#include "platform/PlatformVideo.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// GL wants column-major: GL element 4i + j is engine element i + 4j.
void Transposed(const zMatrix4& m, float out[16])
{
    // For example out[1] (i 0, j 1) takes m.m[4] and out[4] takes m.m[1], its partner across the
    // diagonal.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = m.m[i + 4 * j];
    }
}

bool Differs(const float* a, const float* b)
{
    // Only the first three components count, within 1e-6; a fourth (alpha) is never compared.
    return std::fabs(a[0] - b[0]) >= 1e-6f || std::fabs(a[1] - b[1]) >= 1e-6f || std::fabs(a[2] - b[2]) >= 1e-6f;
}

} // namespace

zGL3Renderer::zGL3Renderer(Tavrin* owner, bool makeCurrent)
    : zRenderer(owner, makeCurrent), procResolver(&PlatformGetGLProcAddress)
{
    effectFlags &= ~uint32_t(EffectAmbientOcclusion);
    AllocateItemStack(2048);
    // With nothrow a failed allocation leaves lines null, and the destructor's delete[] of null
    // does nothing.
    lines = new (std::nothrow) LineEntry[MaxLines];
    lineCount = 0;
}

zGL3Renderer::~zGL3Renderer()
{
    // Skipped when nothing is open, so a renderer that never opened does not show the cursor or
    // reset caches here.
    if (videoOpen != 0 || context != nullptr || mainWindow != nullptr)
        CloseVideo();
    delete[] lines;
    lines = nullptr;
}

void zGL3Renderer::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Clamped to the output (the render target while one is set): GL refuses
    // negative sizes, and the supersampled buffers' rectangles are scaled
    // from this one.
    float outputW = 0.0f, outputH = 0.0f;
    GetViewportSize(outputW, outputH);
    const zGL3Viewport v = ClampGL3Viewport(x, y, width, height, ToGL3Pixels(outputW), ToGL3Pixels(outputH));
    viewportX = v.x;
    viewportY = v.y;
    viewportWidth = v.width;
    viewportHeight = v.height;
    glViewport(v.x, v.y, v.width, v.height);
    glScissor(v.x, v.y, v.width, v.height);
    glEnable(GL_SCISSOR_TEST);
    // The deferred buffers' size over the clamped viewport: a 2048-wide framebuffer with a
    // 1024-wide viewport gives a scale of 2.
    framebufferScaleX = framebufferWidth / float(v.width);
    framebufferScaleY = framebufferHeight / float(v.height);
}

void zGL3Renderer::ApplyViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Unlike SetViewport: no clamp, and viewportX to viewportHeight and the framebuffer scales
    // keep what SetViewport last set.
    glViewport(x, y, width, height);
    glScissor(x, y, width, height);
    glEnable(GL_SCISSOR_TEST);
}

void zGL3Renderer::Clear(float red, float green, float blue, float depth, uint32_t flags)
{
    if (videoClosed != 0)
        return;
    // Bound first so the attribute-map attachments below go to it; while deferredFramebuffer is 0
    // this binds the default framebuffer.
    if (glBindFramebuffer_ != nullptr)
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, deferredFramebuffer);
    clearColour[0] = red;
    clearColour[1] = green;
    clearColour[2] = blue;
    // A nonzero low byte means a depth-only clear: flags 0x100 clears colour and depth, 0x01 keeps
    // the colour and marks an overlay frame.
    overlayFrame = (flags & 0xFF) != 0 ? 1 : 0;
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    // In this branch ClearAttributeMaps leaves the clear colour at the background with alpha 1, so
    // the colour clear below uses it; otherwise it stays black with alpha 0.5.
    if ((optionFlags & OptionDisableShader) == 0 && deferredFramebuffer != 0) {
        ClearAttributeMaps(red, green, blue);
        // Restores the viewport scissor that ClearAttributeMaps narrowed to the supersampled
        // rectangle.
        glScissor(viewportX, viewportY, viewportWidth, viewportHeight);
    }
    // Framebuffer 0 again, so the depth and colour clears reach the output and not the deferred
    // buffers.
    SetRenderTarget(nullptr);
    glClearDepth(depth);
    if ((flags & 0xFF) != 0)
        glClear(GL_DEPTH_BUFFER_BIT);
    else
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    CheckPass("clear");
}

void zGL3Renderer::ClearAttributeMaps(float red, float green, float blue)
{
    // The attribute buffers hold the supersampled viewport at their origin.
    glScissor(0, 0, ScaleGL3Pixels(viewportWidth, supersampling), ScaleGL3Pixels(viewportHeight, supersampling));
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    // Maps 0, 2 and 3 share one clear colour, so they are cleared before it changes for map 1.
    const int order[3] = {0, 2, 3};
    for (int i : order) {
        SetRenderTarget(attrMaps[i]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glClearColor(red, green, blue, 1.0f);
    SetRenderTarget(attrMaps[1]);
    glClear(GL_COLOR_BUFFER_BIT);
}

void zGL3Renderer::SetRenderTarget(zTexture* texture)
{
    if (glBindFramebuffer_ == nullptr)
        return;
    if (texture == nullptr) {
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
        return;
    }
    auto* record = static_cast<zGL3TextureRecord*>(texture->rendererData);
    // Attaches to whichever framebuffer is bound; a texture without a renderer record leaves the
    // previous attachment in place.
    if (record != nullptr && glFramebufferTexture2D_ != nullptr)
        glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, record->name, 0);
}

void zGL3Renderer::SetViewMatrix(const zMatrix4& matrix)
{
    // Only stored: GL sees it when the next SetModelMatrix composes the model-view.
    viewMatrix = matrix;
}

void zGL3Renderer::SetProjectionMatrix(const zMatrix4& matrix)
{
    projectionMatrix = matrix;
    if (videoClosed != 0)
        return;
    SetMatrixMode(GL_PROJECTION);
    float gl[16];
    Transposed(matrix, gl);
    glLoadMatrixf(gl);
}

void zGL3Renderer::SetModelMatrix(const zMatrix4& matrix, const void*)
{
    if (videoClosed != 0)
        return;
    // The model transform first, then the view.
    const zMatrix4 modelView = viewMatrix * matrix;
    SetMatrixMode(GL_MODELVIEW);
    float gl[16];
    Transposed(modelView, gl);
    glLoadMatrixf(gl);
}

void zGL3Renderer::SetMatrixMode(GLenum mode)
{
    // matrixMode 0 after ResetStateCaches matches no GL mode, so the first call after a reset
    // always reaches GL.
    if (mode == matrixMode)
        return;
    glMatrixMode(mode);
    matrixMode = mode;
    ++stateChanges;
}

void zGL3Renderer::BindTextureUnit(int32_t unit, GLuint name)
{
    if (unit < 0 || unit >= TextureUnits)
        return;
    // Without glActiveTexture_ the bind goes to whichever unit is active; the chosen unit stays
    // active afterwards.
    if (glActiveTexture_ != nullptr)
        glActiveTexture_(GL_TEXTURE0_ARB + unit);
    glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    // Marked so ResetTextureUnits later unbinds the texture and disables texturing on this unit.
    unitState[unit] |= UnitBound;
    ++stateChanges;
}

zGL3TextureRecord* zGL3Renderer::BindTexture(int32_t unit, zGL3TextureRecord* record)
{
    if (record == nullptr)
        return nullptr;
    BindTextureUnit(unit, record->name);
    return record;
}

void zGL3Renderer::SetTextureCombine(GLint rgb, GLint rgbSource, GLint alpha, GLint alphaSource)
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, rgb);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, rgbSource);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, alpha);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, alphaSource);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
}

int32_t zGL3Renderer::DrawableSideLimit()
{
    GLint textureLimit = 0;
    GLint viewportLimits[2] = {};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureLimit);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewportLimits);
    // For example a texture limit of 16384 with viewport limits 16384 x 8192 gives 8192; a failed
    // query leaves 0.
    return std::min<int32_t>(textureLimit, std::min(viewportLimits[0], viewportLimits[1]));
}

GLuint zGL3Renderer::WhiteTexel()
{
    if (whiteTexel == 0) {
        const uint8_t white[4] = {255, 255, 255, 255};
        glGenTextures(1, &whiteTexel);
        glBindTexture(GL_TEXTURE_2D, whiteTexel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        // The active unit is left with no texture bound, not with what was bound before.
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return whiteTexel;
}

int32_t zGL3Renderer::FindFreeTextureUnit() const
{
    for (int32_t i = 0; i < TextureUnits; ++i) {
        if (unitState[i] == 0)
            return i;
    }
    // TextureUnits (8) means every unit is in use; callers must test for it before binding.
    return TextureUnits;
}

uint32_t zGL3Renderer::GetTextureUnitState(int32_t unit) const
{
    // Out-of-range units are clamped, not refused: -3 reads unit 0 and 12 reads unit 7.
    if (unit < 0)
        unit = 0;
    return unitState[unit < TextureUnits ? unit : TextureUnits - 1];
}

void zGL3Renderer::ResetTextureUnits(int32_t first)
{
    if (first < 0)
        first = 0;
    for (int32_t unit = first; unit < TextureUnits; ++unit) {
        const uint32_t state = unitState[unit];
        if (state == 0)
            continue;
        // Both active units are switched, since the coordinate array is state of the client-active
        // unit.
        if (glActiveTexture_ != nullptr)
            glActiveTexture_(GL_TEXTURE0_ARB + unit);
        if (glClientActiveTexture_ != nullptr)
            glClientActiveTexture_(GL_TEXTURE0_ARB + unit);
        if ((state & UnitEnvironment) != 0)
            SetTextureCombine(GL_MODULATE, GL_TEXTURE, GL_MODULATE, GL_TEXTURE);
        if ((state & UnitTexGen) != 0) {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
        }
        if ((state & UnitCoordArray) != 0)
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if ((state & UnitMatrix) != 0) {
            SetMatrixMode(GL_TEXTURE);
            glLoadIdentity();
        }
        if ((state & UnitBound) != 0) {
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        unitState[unit] = 0;
    }
    // Unit 0 ends active for both, whatever unit the loop touched last.
    if (glActiveTexture_ != nullptr)
        glActiveTexture_(GL_TEXTURE0_ARB);
    if (glClientActiveTexture_ != nullptr)
        glClientActiveTexture_(GL_TEXTURE0_ARB);
}

void zGL3Renderer::SetDefaultState()
{
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_LIGHTING);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glEnable(GL_NORMALIZE);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glAlphaFunc(GL_GREATER, 0.1f);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    // Arrays are disabled and their pointers cleared only where the cache says they were set.
    if (vertexArraySet != 0) {
        vertexArraySet = 0;
        glDisableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
    }
    if (normalArraySet != 0) {
        normalArraySet = 0;
        glDisableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, nullptr);
    }
    if (colourArraySet != 0) {
        colourArraySet = 0;
        glDisableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, nullptr);
    }
    SetMatrixMode(GL_MODELVIEW);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    struct {
        float* cache;
        GLenum name;
    } colours[4] = {{materialAmbient, GL_AMBIENT},
                    {materialDiffuse, GL_DIFFUSE},
                    {materialSpecular, GL_SPECULAR},
                    {materialEmission, GL_EMISSION}};
    for (auto& c : colours) {
        // Rewritten only when the cached RGB differs from black, and each rewrite counts one state
        // change.
        if (Differs(c.cache, black)) {
            std::memcpy(c.cache, black, sizeof(black));
            glMaterialfv(GL_FRONT_AND_BACK, c.name, black);
            ++stateChanges;
        }
    }
    if (materialShininess != 0.0f) {
        materialShininess = 0.0f;
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
        ++stateChanges;
    }
    // -1 makes the next item draw issue shade model, polygon mode and culling again, since culling
    // was just changed here without them.
    cachedShadeModel = -1;
    cachedPolygonMode = -1;
    cachedCulling = -1;
}

void zGL3Renderer::ResetStateCaches()
{
    // No GL call is made, so this also runs after the context is gone, as in CloseVideo.
    vertexArraySet = normalArraySet = colourArraySet = 0;
    matrixMode = 0;
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(materialAmbient, ambient, sizeof(ambient));
    std::memcpy(materialDiffuse, diffuse, sizeof(diffuse));
    std::memcpy(materialSpecular, black, sizeof(black));
    std::memcpy(materialEmission, black, sizeof(black));
    materialShininess = 0.0f;
    cachedShadeModel = cachedPolygonMode = cachedCulling = -1;
    for (uint32_t& state : unitState)
        state = 0;
}

void zGL3Renderer::DrawTriangle(const zVector* corners, const float* colour, const zVector2* uvs, zTexture* texture,
                                uint32_t drawFlags)
{
    if (videoClosed != 0 || corners == nullptr)
        return;
    // Identity model matrix: the corners are world positions under the current view.
    SetModelMatrix(zMatrix4(), nullptr);
    static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (colour == nullptr)
        colour = black;
    // The pushed bits cover blending, depth mask and function and culling, which the flags below
    // change; the texture bind is not among them, so ResetTextureUnits undoes it.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
    if (texture != nullptr && texture->rendererData != nullptr)
        BindTexture(0, static_cast<zGL3TextureRecord*>(texture->rendererData));
    glEnable(GL_BLEND);
    // Flag 4 makes the blend additive; otherwise it is ordinary alpha blending.
    glBlendFunc(GL_SRC_ALPHA, (drawFlags & 4) != 0 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    if ((drawFlags & 8) != 0) {
        glDisable(GL_CULL_FACE);
    } else {
        // The engine's back faces, whatever the pass before left culled.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    }
    // Flag 0x2000 stops depth writes and 0x4000 lets every fragment pass the depth test.
    if ((drawFlags & 0x2000) != 0)
        glDepthMask(GL_FALSE);
    if ((drawFlags & 0x4000) != 0)
        glDepthFunc(GL_ALWAYS);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
        glColor4fv(colour);
        if (uvs != nullptr)
            glTexCoord2f(uvs[i].x, uvs[i].y);
        glVertex4f(corners[i].x, corners[i].y, corners[i].z, corners[i].w);
    }
    glEnd();
    glPopAttrib();
    ResetTextureUnits(0);
}

bool zGL3Renderer::SetupMaterial(zMaterial* material)
{
    // A material that already has renderer data is refused with false and keeps its record;
    // UpdateMaterial then fills a new one.
    if (material == nullptr || material->rendererData != nullptr)
        return false;
    material->rendererData = new (std::nothrow) zGL3MaterialPrograms;
    if (material->rendererData == nullptr)
        return false;
    UpdateMaterial(material);
    return true;
}

void zGL3Renderer::FreeMaterial(zMaterial* material)
{
    if (material == nullptr)
        return;
    // The record's destructor deletes its three compiled maps; deleting a null record does
    // nothing.
    delete static_cast<zGL3MaterialPrograms*>(material->rendererData);
    material->rendererData = nullptr;
}

bool zGL3Renderer::SetupLight(zLight* light)
{
    if (light == nullptr || light->rendererData != nullptr)
        return false;
    light->rendererData = new (std::nothrow) zGL3LightPrograms;
    if (light->rendererData == nullptr)
        return false;
    UpdateLight(light);
    return true;
}

void zGL3Renderer::FreeLight(zLight* light)
{
    if (light == nullptr)
        return;
    // Deleting the record also deletes any shadow structures made for the light.
    delete static_cast<zGL3LightPrograms*>(light->rendererData);
    light->rendererData = nullptr;
}

