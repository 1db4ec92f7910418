/*
 * Blends a widget's 32-bit picture onto a 32-bit target with per-pixel alpha and records where in
 * its cell the picture went. Canvas widgets allocate and own an ARGB32 picture; bitmap widgets
 * point at a picture cached by their scene. Draw acts once per invalidation: it consumes the dirty
 * flag that Invalidate raises.
 */
#include "ui/zPictureWidget.h"

#include "ui/zScene2D.h"
#include "script/SqSafePtr.h"

#include <algorithm>
#include <cstdint>

void zPictureWidget::Draw(zPicture& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (hidden) {
        dirty = 0;
        return;
    }
    if (!dirty || picture == nullptr || picture->pixels == nullptr)
        return;
    const zPicture::Rect cell{x0, y0, x1, y1};
    const zPicture::Rect aligned = AlignRect(zPicture::Rect{0, 0, picture->width, picture->height}, cell);
    // Layout is recorded and the flag cleared even when the formats below rule out blending.
    rect = aligned;
    dirty = 0;
    if (picture->format.bitsPerPixel != 32 || picture->format.isFloat || target.pixels == nullptr ||
        target.format.bitsPerPixel != 32 || target.format.isFloat)
        return;

    // The part of the picture inside the cell and the target.
    zPicture::Rect visible = IntersectRect(aligned, cell);
    visible = IntersectRect(visible, zPicture::Rect{0, 0, target.width, target.height});
    // A cell at the end of the range (a script's margins) has its far edge there.
    const auto end = [](int32_t origin, int32_t size) {
        return int32_t(std::min<int64_t>(int64_t(origin) + size, INT32_MAX));
    };
    // This clip keeps every row and column inside the picture's own pixels; the far edge is summed
    // in 64 bits and capped, e.g. origin 2147483000 plus width 1000 gives 2147483647 rather than a
    // negative value.
    visible = IntersectRect(visible, zPicture::Rect{aligned.x0, aligned.y0, end(aligned.x0, picture->width),
                                                    end(aligned.y0, picture->height)});
    for (int32_t y = visible.y0; y < visible.y1; ++y) {
        const uint8_t* in = picture->pixels + (size_t(y - aligned.y0) * size_t(picture->width) +
                                               size_t(visible.x0 - aligned.x0)) * 4;
        uint8_t* out = target.pixels + (size_t(y) * size_t(target.width) + size_t(visible.x0)) * 4;
        for (int32_t x = visible.x0; x < visible.x1; ++x, in += 4, out += 4) {
            const uint8_t sourceAlpha = in[3];
            if (sourceAlpha == 0)
                continue;
            // Bytes 0 to 2 are colour and byte 3 alpha; colour is composed from both old alphas
            // before the new alpha is written.
            const uint8_t targetAlpha = out[3];
            const uint8_t alpha = ComposeAlphaOver(targetAlpha, sourceAlpha);
            for (int c = 0; c < 3; ++c)
                out[c] = ComposeChannelOver(out[c], in[c], targetAlpha, sourceAlpha, alpha);
            out[3] = alpha;
        }
    }
}

zCanvasWidget::zCanvasWidget(zScene2D* owner, int32_t widgetId, int32_t width, int32_t height)
    : zPictureWidget(owner, widgetId)
{
    typeId = TypeCanvas;
    // With a non-positive size or a failed allocation picture stays null, and Draw does nothing.
    if (width > 0 && height > 0 && canvas.AllocAs(width, height, PixelFormatARGB32))
        picture = &canvas;
}

zCanvasWidget::~zCanvasWidget()
{
    SqSafePtrInvalidate(&canvas);
}

zBitmapWidget::zBitmapWidget(zScene2D* owner, int32_t widgetId, const char* path) : zPictureWidget(owner, widgetId)
{
    typeId = TypeBitmap;
    if (path != nullptr)
        SetPicture(path);
}

bool zBitmapWidget::SetPicture(const char* path)
{
    // On any failure the widget keeps its current picture and file name.
    if (scene == nullptr)
        return false;
    zScene2DPicture* loaded = scene->LoadPicture(path);
    if (loaded == nullptr)
        return false;
    fileName = path;
    if (&loaded->picture != picture) {
        picture = &loaded->picture;
        Invalidate();
    }
    return true;
}
