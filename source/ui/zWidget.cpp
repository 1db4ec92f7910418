/*
 * Base behaviour shared by all widgets: registering with the scene, a teardown that unhooks the
 * widget from every holder, walks over the child tree through the virtual GetNextChild, layout
 * arithmetic (alignment inside a cell, margins) done in 64 bits with saturated edges, and setters
 * that mark the widget dirty. A leaf keeps the defaults: it has no children and its Draw only
 * clears the dirty flag. The spacer is such a leaf with half weights that records the cell it was
 * given.
 */
#include "ui/zWidget.h"

#include "framework/math/zSaturate.h"
#include "framework/math/zVector.h"
#include "script/SqSafePtr.h"
#include "ui/zScene2D.h"
#include "ui/zWindow.h"

#include <algorithm>

zPicture::Rect IntersectRect(const zPicture::Rect& a, const zPicture::Rect& b)
{
    // Each edge takes the inner one of the pair: (0,0)-(10,10) with (5,5)-(20,20) gives
    // (5,5)-(10,10).
    return zPicture::Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

zWidget::zWidget(zScene2D* owner, int32_t widgetId) : scene(owner), id(widgetId)
{
    // Without a scene the widget stays unregistered, and its destructor skips the scene as well.
    if (scene != nullptr)
        scene->RegisterWidget(this);
}

zWidget::~zWidget()
{
    // Order matters: script pointers are invalidated first, then the widget leaves its parent or
    // window, and only then does the scene drop it from its mouse records and registry.
    SqSafePtrInvalidate(this);
    DetachFromParent();
    if (window != nullptr && window->rootWidget == this)
        window->rootWidget = nullptr;
    if (scene != nullptr) {
        scene->ForgetWidget(this);
        scene->UnregisterWidget(this);
    }
}

void zWidget::Invalidate()
{
    dirty = 1;
}

zWidget* zWidget::GetNextChild(zWidgetCursor&) const
{
    return nullptr;
}

void zWidget::Draw(zPicture&, int32_t, int32_t, int32_t, int32_t)
{
    dirty = 0;
}

void zWidget::SetWindow(zWindow* newWindow)
{
    window = newWindow;
    zWidgetCursor cursor;
    // The recursion reaches the whole subtree; for a leaf GetNextChild returns null at once.
    while (zWidget* child = GetNextChild(cursor))
        child->SetWindow(newWindow);
}

zWidget* zWidget::FindChild(int32_t childId)
{
    // The search is pre-order: this widget first, then each child's subtree in list order, so the
    // first match wins.
    if (id == childId)
        return this;
    zWidgetCursor cursor;
    while (zWidget* child = GetNextChild(cursor)) {
        if (zWidget* found = child->FindChild(childId))
            return found;
    }
    return nullptr;
}

zPicture::Rect zWidget::AlignRect(const zPicture::Rect& content, const zPicture::Rect& cell) const
{
    // In 64 bits, each edge saturating: a text may measure INT32_MAX high.
    const int64_t width = int64_t(content.x1) - content.x0;
    const int64_t height = int64_t(content.y1) - content.y0;
    // Before alignment the content keeps its size and sits at the cell's top-left corner.
    int64_t x0 = cell.x0, y0 = cell.y0, x1 = cell.x0 + width, y1 = cell.y0 + height;
    switch (hAlign) {
    case AlignMiddle: {
        // Example, content 40 wide in a cell spanning x 10 to 110: middle gives 40..80, right
        // 70..110, fill 10..110, anything else 10..50.
        const int64_t shift = ((int64_t(cell.x1) - cell.x0) - width) / 2;
        x0 += shift;
        x1 += shift;
        break;
    }
    case AlignRight:
        x0 = cell.x1 - width;
        x1 = cell.x1;
        break;
    case AlignFill:
        x1 = cell.x1;
        break;
    default:
        break;
    }
    switch (vAlign) {
    case AlignMiddle: {
        const int64_t shift = ((int64_t(cell.y1) - cell.y0) - height) / 2;
        y0 += shift;
        y1 += shift;
        break;
    }
    case AlignBottom:
        y0 = cell.y1 - height;
        y1 = cell.y1;
        break;
    case AlignFill:
        y1 = cell.y1;
        break;
    default:
        break;
    }
    // Each edge is clamped back into int32 only after all the 64-bit arithmetic is done.
    const auto edge = [](int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); };
    return zPicture::Rect{edge(x0), edge(y0), edge(x1), edge(y1)};
}

void zWidget::GetScreenPosition(float& x, float& y) const
{
    if (window == nullptr)
        return;
    // The third component of 1 lets the matrix's translation column apply.
    const zVector in(x - float(rect.x0), y - float(rect.y0), 1.0f);
    zVector out;
    window->inverseWorldMatrix.TransformArray(&out, &in, 1);
    x = out.x;
    y = out.y;
}

bool zWidget::IsDescendantOf(const zWidget* ancestor) const
{
    // The walk starts at this widget, so a widget counts as a descendant of itself.
    for (const zWidget* w = this; w != nullptr; w = w->parent) {
        if (w == ancestor)
            return true;
    }
    return false;
}

void zWidget::DetachFromParent()
{
    if (parent != nullptr) {
        zWidget* holder = parent;
        // The parent pointer is cleared before the holder's ReleaseChild runs, so the holder sees
        // a widget that already stands outside it.
        parent = nullptr;
        holder->ReleaseChild(this);
    } else if (window != nullptr && window->rootWidget == this) {
        // A root moving into a sizer or container leaves its window, which
        // would otherwise delete it a second time.
        window->rootWidget = nullptr;
        // The window must redraw without its old root.
        window->cacheDirty = 1;
    }
}

void zWidget::SetHidden(bool hide)
{
    hidden = hide ? 1 : 0;
    Invalidate();
    // The parent shares its space out again.
    if (parent != nullptr)
        parent->Invalidate();
}

void zWidget::SetAlignment(int32_t horizontal, int32_t vertical)
{
    hAlign = horizontal;
    vAlign = vertical;
    Invalidate();
}

void zWidget::SetMargins(float top, float bottom, float left, float right)
{
    margins[MarginTop] = top;
    margins[MarginBottom] = bottom;
    margins[MarginLeft] = left;
    margins[MarginRight] = right;
    Invalidate();
}

void zWidget::SetFormattingSize(float x, float y)
{
    formattingSize = zFormattingSize{x, y};
    Invalidate();
    if (parent != nullptr)
        parent->Invalidate();
}

zPicture::Rect zWidget::InnerRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
{
    // Margins come from scripts: any float, and any edge moved by one saturates.
    const auto inset = [](int32_t edge, float margin, int64_t sign) {
        // Example: the cell (0,0)-(100,50) with the default margins of 2 gives (2,2)-(98,48); the
        // right and bottom margins move their edges inward.
        return int32_t(std::clamp<int64_t>(edge + sign * SaturateToInt32(margin), INT32_MIN, INT32_MAX));
    };
    return zPicture::Rect{inset(x0, margins[MarginLeft], 1), inset(y0, margins[MarginTop], 1),
                          inset(x1, margins[MarginRight], -1), inset(y1, margins[MarginBottom], -1)};
}

zSpacerWidget::zSpacerWidget(zScene2D* owner, int32_t widgetId) : zWidget(owner, widgetId)
{
    typeId = TypeSpacer;
    // Against a sibling with the default weight 1, the spacer takes one third of the sizer's
    // length.
    formattingSize = zFormattingSize{0.5f, 0.5f};
}

void zSpacerWidget::Draw(zPicture&, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // The spacer keeps the cell it was given as its rect.
    rect = zPicture::Rect{x0, y0, x1, y1};
    dirty = 0;
}
