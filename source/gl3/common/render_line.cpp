// Debug lines, raster-font text and the screen quads the passes use.

#include "core/camera/zCamera.h"
#include "core/font/zRasterFont.h"
#include "core/resource/zTexture.h"
#include "framework/system/zLogStream.h"
#include "gl3/system/zGL3Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Queues one line in the fixed lines array for FlushLines to draw; nothing is drawn here. All four
// components of each end are stored, though FlushLines reads only x, y and z. A null colour means
// opaque yellow, and a given colour is read for the full size of entry.colour.
void zGL3Renderer::Line3D(const zVector& from, const zVector& to, const float* colour)
{
    static const float defaultColour[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    if (lines == nullptr)
        return;
    // When the array is full the line is dropped. The error is logged only while
    // lineListFullReported is still 0, so an overflowing frame logs once rather than once per
    // line.
    if (lineCount >= uint32_t(MaxLines)) {
        if (lineListFullReported == 0) {
            LogError("zGL3Renderer::Line3D") << "The line display list is full, please increase its capacity or "
                                                "flush it more frequently.\n";
            lineListFullReported = 1;
        }
        return;
    }
    LineEntry& entry = lines[lineCount++];
    const float f[4] = {from.x, from.y, from.z, from.w};
    const float t[4] = {to.x, to.y, to.z, to.w};
    std::memcpy(entry.from, f, sizeof(f));
    std::memcpy(entry.to, t, sizeof(t));
    std::memcpy(entry.colour, colour != nullptr ? colour : defaultColour, sizeof(entry.colour));
}

// Draws every queued line in one GL_LINES block with an identity model matrix, blended by source
// alpha with lighting and texturing off, then empties the queue. The pushed attributes restore the
// caller's blend and enable state.
void zGL3Renderer::FlushLines()
{
    if (lineCount == 0)
        return;
    // With the video closed no GL call is made, but the queue is still emptied so it cannot stay
    // full.
    if (videoClosed != 0) {
        lineCount = 0;
        return;
    }
    SetModelMatrix(zMatrix4(), nullptr);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_LINES);
    for (uint32_t i = 0; i < lineCount; ++i) {
        const LineEntry& e = lines[i];
        glColor4fv(e.colour);
        glVertex3f(e.from[0], e.from[1], e.from[2]);
        glColor4fv(e.colour);
        glVertex3f(e.to[0], e.to[1], e.to[2]);
    }
    glEnd();
    lineCount = 0;
    glPopAttrib();
}

// Draws text in screen units where x and y run from 0 to 1 and y grows downwards. With identity
// model-view and projection, corners are written straight in clip space: y 0.25 gives top
// (1-0.25)*2-1 = 0.5. The depth test always passes and nothing is written to depth, so text lies
// over the scene. The model-view is left as identity on return, while the projection is pushed and
// popped.
void zGL3Renderer::Write(zRasterFont* font, const char* text, float x, float y, float size, bool keepAspect,
                         int32_t alignment, const float* colour)
{
    if (font == nullptr || text == nullptr || videoClosed != 0)
        return;
    // When keepAspect is set, e scales horizontal sizes by the viewport's height over width so
    // glyphs keep their shape; an 800 by 600 viewport gives 0.75.
    float e = 1.0f;
    if (keepAspect) {
        float w = 1.0f, h = 1.0f;
        GetViewportSize(w, h);
        if (w > 0.0f)
            e = h / w;
    }
    const float G = GlobalAspectRatio;
    float startX = x;
    // Alignment 2 measures the whole text, not each line, and starts from the mirrored x: x 0.1
    // with text width 4 at size 0.1 starts at 0.9 - 0.2 = 0.7.
    if (alignment == 2)
        startX = (1.0f - x) - font->GetTextWidth(text) * size * 0.5f;
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_ENABLE_BIT |
                 GL_CURRENT_BIT);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    SetMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    SetMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glColor4fv(colour != nullptr ? colour : white);
    int32_t lastPage = -1;
    bool lineStart = true;
    float penX = startX;
    for (const char* c = text; *c != 0; ++c) {
        // A newline moves down by half the font height times size and restarts the pen at the next
        // character.
        if (*c == '\n') {
            y += font->height * size * 0.5f;
            lineStart = true;
            continue;
        }
        if (lineStart) {
            penX = startX;
            // Alignment 1 shifts each line left by a quarter of size times that line's
            // aspect-scaled width: width 4 at size 0.1 with e 1 moves it 0.1.
            if (alignment == 1)
                penX = startX - size * (font->GetLineWidth(c) * e) * 0.25f;
            lineStart = false;
        }
        const zRasterFont::Glyph* glyph = font->GetGlyph(*c);
        // Characters without a glyph are skipped without advancing the pen.
        if (glyph == nullptr)
            continue;
        // The page texture is bound only when the glyph's page differs from the last one, so runs
        // on one page share a bind. A page without renderer data leaves the previous binding in
        // place.
        if (glyph->page != lastPage) {
            zTexture* page = font->GetPageTexture(glyph->page);
            if (page != nullptr && page->rendererData != nullptr)
                BindTexture(0, static_cast<zGL3TextureRecord*>(page->rendererData));
            lastPage = glyph->page;
        }
        // 2*penX-1 maps the pen from 0..1 to -1..1 before GlobalAspectRatio scales x, so penX 0.5
        // lands on 0.
        const float left = (size * glyph->offsetU + (2.0f * penX - 1.0f)) * G;
        const float top = (1.0f - y) * 2.0f - 1.0f - size * glyph->offsetV;
        const float width = glyph->w * e * size * G;
        const float height = glyph->h * size;
        glBegin(GL_QUADS);
        glTexCoord2f(glyph->u, glyph->v);
        glVertex3f(left, top, 0.001f);
        glTexCoord2f(glyph->u, glyph->v + glyph->h);
        glVertex3f(left, top - height, 0.001f);
        glTexCoord2f(glyph->u + glyph->w, glyph->v + glyph->h);
        glVertex3f(left + width, top - height, 0.001f);
        glTexCoord2f(glyph->u + glyph->w, glyph->v);
        glVertex3f(left + width, top, 0.001f);
        glEnd();
        // The pen advances by half the aspect-scaled step, which the 2*penX mapping doubles back
        // to a full step in clip units.
        penX += glyph->step * e * size * 0.5f;
    }
    SetMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    // Texture unit 0 is reset separately because GL_TEXTURE_BIT was not among the pushed
    // attributes.
    ResetTextureUnits(0);
}

void zGL3Renderer::DrawScreenQuad(bool textured, float u, float v, float w, float h)
{
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_ENABLE_BIT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_ALWAYS);
    SetMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    SetMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const float x1 = 2.0f * w - 1.0f, y1 = 2.0f * h - 1.0f;
    glBegin(GL_QUADS);
    if (textured)
        glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 1.0f);
    if (textured)
        glTexCoord2f(u, 0.0f);
    glVertex3f(x1, -1.0f, 1.0f);
    if (textured)
        glTexCoord2f(u, v);
    glVertex3f(x1, y1, 1.0f);
    if (textured)
        glTexCoord2f(0.0f, v);
    glVertex3f(-1.0f, y1, 1.0f);
    glEnd();
    SetMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

// Draws a quad just beyond the near plane in the camera's frame, using the camera's world matrix
// as model matrix, so it fills the view wherever the camera is. Nothing is drawn without a camera.
void zGL3Renderer::DrawCameraQuad(bool textured, float u, float v)
{
    if (camera == nullptr)
        return;
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_ENABLE_BIT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_ALWAYS);
    SetMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    SetModelMatrix(camera->worldMatrix, nullptr);
    const float c = camera->GetZNear() + 0.01f;
    // An orthographic view is as wide at the near plane as anywhere: the
    // quad grows to cover it (the projection's w at c over its x and y scale).
    const float* m = projectionMatrix.m;
    const float w = std::fabs(m[14] * c + m[15]);
    // The half-size starts at 100 times the distance, which gives 11 when c is 0.11. An
    // orthographic m[0] of 0.01 with w 1 raises it to 2/0.01 = 200.
    float e = 100.0f * c;
    for (float scale : {m[0], m[5]})
        if (scale != 0.0f)
            e = std::max(e, 2.0f * w / std::fabs(scale));
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    if (textured)
        glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-e, -e, c);
    if (textured)
        glTexCoord2f(u, 0.0f);
    glVertex3f(e, -e, c);
    if (textured)
        glTexCoord2f(u, v);
    glVertex3f(e, e, c);
    if (textured)
        glTexCoord2f(0.0f, v);
    glVertex3f(-e, e, c);
    glEnd();
    // Only the model-view was pushed here, so only the model-view is popped.
    SetMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Draws a texture on a rectangle given directly in clip space under identity matrices. It sits at
// z -1 with culling off, so either winding shows. Nothing happens while shaders are disabled or
// before the texture is set up.
void zGL3Renderer::DrawTextureQuad(zTexture* texture, float x, float y, float width, float height, bool full)
{
    if ((optionFlags & OptionDisableShader) != 0 || texture == nullptr || texture->rendererData == nullptr)
        return;
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_ENABLE_BIT);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_ALWAYS);
    BindTexture(0, static_cast<zGL3TextureRecord*>(texture->rendererData));
    SetMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    SetMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Unless full is set, only the lower part of the texture's height is sampled:
    // framebufferScaleY 2 gives t 0.5.
    const float t = full ? 1.0f : 1.0f / framebufferScaleY;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(x, y, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(x + width, y, -1.0f);
    glTexCoord2f(1.0f, t);
    glVertex3f(x + width, y + height, -1.0f);
    glTexCoord2f(0.0f, t);
    glVertex3f(x, y + height, -1.0f);
    glEnd();
    SetMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    ResetTextureUnits(0);
}

// Copies a 4x4 float matrix, transposed when asked, so destination[1] takes source[4]. When
// transposing, source and destination must be different arrays, or entries read later are already
// overwritten.
void zGL3Renderer::CopyMatrix(const float* source, float* destination, bool transpose)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            destination[4 * i + j] = transpose ? source[4 * j + i] : source[4 * i + j];
    }
}
