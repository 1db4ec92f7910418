/*
 * Displays a string with a font, a pixel size, a colour and alignment. Every setter compares the
 * new value with the current one and invalidates only on a real change, so a script that sets the
 * same value each frame causes no redraw. Update measures the text at the widget's own pixel size
 * into rect; Draw lays the text out inside the cell, aligns it with AlignRect and renders it into
 * the target picture, keeping the rectangle the renderer reports.
 */
#include "ui/zTextWidget.h"

#include "framework/math/zSaturate.h"
#include "ui/zScene2D.h"
#include "ui/zTextLayout.h"
#include "ui/zTrueTypeFont.h"

#include <algorithm>
#include <cstring>

zTextWidget::zTextWidget(zScene2D* owner, int32_t widgetId, const char* initialText, zTrueTypeFont* font,
                         int32_t size)
    : zWidget(owner, widgetId), text(initialText)
{
    // Text defaults to filling its cell horizontally.
    typeId = TypeText;
    hAlign = AlignFill;
    // A null font falls back to the default font, which is null while the font system is closed.
    parameters.font = font != nullptr ? font : zScene2D::GetDefaultFont();
    parameters.size = size;
    // The colour starts as opaque white: 255 in every channel.
    for (int32_t& c : parameters.color)
        c = 255;
}

void zTextWidget::SetText(const char* newText)
{
    // A null text and an empty one count as equal, so switching between them does not invalidate.
    const char* current = text.Get() != nullptr ? text.Get() : "";
    if (std::strcmp(current, newText != nullptr ? newText : "") == 0)
        return;
    text.Assign(newText);
    Invalidate();
}

void zTextWidget::SetFont(zTrueTypeFont* font)
{
    if (font == parameters.font)
        return;
    parameters.font = font;
    Invalidate();
}

void zTextWidget::SetSize(int32_t size)
{
    // The font's pixel size is set even when the widget's size stays the same.
    if (parameters.font != nullptr)
        parameters.font->SetPixelSize(size);
    if (size == parameters.size)
        return;
    parameters.size = size;
    Invalidate();
}

void zTextWidget::SetColor(float r, float g, float b, float a)
{
    const float in[4] = {r, g, b, a};
    int32_t out[4];
    // Each channel is clamped to [0, 1] and scaled to 0..255: 1.5 gives 255, -1 gives 0.
    for (int i = 0; i < 4; ++i)
        out[i] = SaturateToInt32(std::clamp(in[i], 0.0f, 1.0f) * 255.0f); // NaN passes the clamp
    if (std::equal(out, out + 4, parameters.color))
        return;
    std::copy(out, out + 4, parameters.color);
    Invalidate();
}

void zTextWidget::SetParameters(const zTextParameters& newParameters)
{
    if (newParameters == parameters)
        return;
    parameters = newParameters;
    Invalidate();
}

void zTextWidget::Update()
{
    // Without a font, or while clean, rect keeps its previous value.
    if (parameters.font == nullptr || !dirty)
        return;
    // Glyphs of other sizes may have been rendered since: measure at ours.
    parameters.font->SetPixelSize(parameters.size);
    rect = zTrueTypeFont::TextExtent(text.Get(), parameters.font);
}

void zTextWidget::Draw(zPicture& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (hidden) {
        dirty = 0;
        return;
    }
    const zPicture::Rect cell{x0, y0, x1, y1};
    // A null text is laid out and drawn as an empty string.
    const char* content = text.Get() != nullptr ? text.Get() : "";
    const zPicture::Rect laidOut = ComputeTextRect(content, parameters, cell);
    const zPicture::Rect placed = AlignRect(laidOut, cell);
    rect = RenderTextToPicture(target, content, parameters, placed, cell);
    dirty = 0;
}
