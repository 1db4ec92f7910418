/*
 * A check box widget that pairs an embedded picture box with an embedded label. SetState picks the
 * checked or unchecked picture and marks everything for redraw. Update lets both children refresh
 * and raises the widget's dirty flag when either changed. Draw places the box at the left of the
 * inner rectangle and the label after it.
 */
#include "ui/zCheckWidget.h"

#include <algorithm>
#include <cstdint>

zCheckWidget::zCheckWidget(zScene2D* owner, int32_t widgetId, const char* text, bool initialState)
    : zWidget(owner, widgetId), box(owner, -1), label(owner, -1, text)
{
    typeId = TypeCheck;
    box.embedded = 1;
    label.embedded = 1;
    SetState(initialState);
}

void zCheckWidget::SetState(bool newState)
{
    state = newState ? 1 : 0;
    box.SetPicture(newState ? "ui/ui_check_true.tga" : "ui/ui_check_false.tga");
    Invalidate();
}

void zCheckWidget::Invalidate()
{
    box.Invalidate();
    label.Invalidate();
    dirty = 1;
}

void zCheckWidget::Update()
{
    box.Update();
    label.Update();
    if (box.dirty || label.dirty)
        dirty = 1;
}

void zCheckWidget::Draw(zPicture& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // A hidden widget draws nothing and drops its pending redraw.
    if (hidden) {
        dirty = 0;
        return;
    }
    if (!dirty)
        return;
    const zPicture::Rect inner = InnerRect(x0, y0, x1, y1);
    rect = inner;
    // Without a box picture the box and the label share the whole inner rectangle.
    const bool hasBox = box.picture != nullptr && box.picture->pixels != nullptr;
    // Margins may have put the inner edge at the end of the range.
    const int32_t split = hasBox
        ? int32_t(std::min<int64_t>(int64_t(inner.x0) + int64_t(box.picture->width) * 3 / 2, INT32_MAX))
        : inner.x0;
    box.Draw(target, inner.x0, inner.y0, hasBox ? split : inner.x1, inner.y1);
    label.Draw(target, split, inner.y0, inner.x1, inner.y1);
    dirty = 0;
}
