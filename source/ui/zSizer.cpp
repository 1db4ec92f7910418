/*
 * Lays child widgets out in one row (horizontal) or one column (vertical), giving each visible
 * child a share of the sizer's inner cell in proportion to its formatting-size weight along that
 * axis. The sizer owns its children through a linked list: AddWidget takes a widget away from
 * whatever held it, ReleaseChild lets one go, and the destructor deletes those still held. Update
 * lets children measure and turns the sizer dirty when any child is, and Invalidate reaches down
 * the whole subtree. Draw does work only while the sizer is dirty: it computes the cells, draws
 * optional delimiter lines, then draws the children in list order.
 */
#include "ui/zSizer.h"

#include "framework/math/zSaturate.h"

#include <algorithm>
#include <cstdint>

zSizer::zSizer(zScene2D* owner, int32_t widgetId, bool isVertical) : zWidget(owner, widgetId), vertical(isVertical)
{
    // The orientation fixed at construction picks the type id.
    typeId = vertical ? TypeVerticalSizer : TypeHorizontalSizer;
}

zSizer::~zSizer()
{
    // Children are unhooked before deletion, so they do not reach back here.
    while (zLinkedListEntry* entry = children.GetFirst()) {
        children.Unlink(entry);
        auto* child = static_cast<zWidget*>(entry);
        child->parent = nullptr;
        delete child;
    }
}

bool zSizer::AddWidget(zWidget* widget)
{
    // IsDescendantOf is true when widget is this sizer or one of its ancestors, so a sizer is
    // never put inside itself or its own subtree.
    if (widget == nullptr || widget->embedded || IsDescendantOf(widget))
        return false;
    // Adding a current child again keeps its place in the list; only a newcomer leaves its old
    // holder and goes to the end.
    if (widget->parent != this) {
        widget->DetachFromParent();
        widget->parent = this;
        children.Add(widget, true, true);
    }
    // Runs on every successful call, so the child's subtree always takes the sizer's current
    // window.
    widget->SetWindow(window);
    Invalidate();
    return true;
}

void zSizer::ReleaseChild(zWidget* child)
{
    // DetachFromParent has already cleared the child's parent; invalidating lets the remaining
    // children share the freed space.
    children.Unlink(child);
    Invalidate();
}

void zSizer::Invalidate()
{
    zLinkedListCursor cursor;
    while (auto* child = children.NextAs<zWidget>(cursor))
        child->Invalidate();
    dirty = 1;
}

zWidget* zSizer::GetNextChild(zWidgetCursor& cursor) const
{
    // The caller's cursor is copied in and out, so a child may be unlinked while it is being
    // visited.
    zLinkedListCursor listCursor{cursor.current, cursor.next};
    zLinkedListEntry* entry = children.Next(listCursor);
    cursor.current = listCursor.current;
    cursor.next = listCursor.next;
    return static_cast<zWidget*>(entry);
}

void zSizer::Update()
{
    zLinkedListCursor cursor;
    while (auto* child = children.NextAs<zWidget>(cursor)) {
        child->Update();
        // A dirty child marks the sizer dirty, and the sizer only clears that flag in Draw.
        if (child->dirty)
            dirty = 1;
    }
}

zFormattingSize zSizer::GetFormattingSize() const
{
    // Hidden children count here too: the size a nested sizer reports does
    // not change when one of its children hides.
    float across = 0.0f;
    float along = 0.0f;
    zLinkedListCursor cursor;
    // Example, vertical, child weights (1, 1) and (2, 0.5), own weight (1, 1): across = max(1, 2)
    // = 2, along = 1 + 0.5 = 1.5, result (2, 1.5).
    while (auto* child = children.NextAs<zWidget>(cursor)) {
        const zFormattingSize s = child->GetFormattingSize();
        const float a = vertical ? s.x : s.y;
        across = a > across ? a : across;
        along += vertical ? s.y : s.x;
    }
    return vertical ? zFormattingSize{across * formattingSize.x, along * formattingSize.y}
                    : zFormattingSize{along * formattingSize.x, across * formattingSize.y};
}

void zSizer::Draw(zPicture& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (hidden) {
        dirty = 0;
        return;
    }
    // A clean sizer leaves the pixels it drew before untouched.
    if (!dirty || children.IsEmpty())
        return;
    const zPicture::Rect inner = InnerRect(x0, y0, x1, y1);
    // The inner rectangle is kept as the sizer's rect for the hit test.
    rect = inner;

    auto share = [this](const zWidget* child) {
        const zFormattingSize s = child->GetFormattingSize();
        return vertical ? s.y : s.x;
    };
    // Only visible children count here, unlike GetFormattingSize, so hidden ones give their space
    // to the others.
    float total = 0.0f;
    zLinkedListCursor cursor;
    while (auto* child = children.NextAs<zWidget>(cursor)) {
        if (!child->hidden)
            total += share(child);
    }
    // Computed in 64 bits because the inner edges may already be saturated to the int32 limits.
    const int64_t length = vertical ? int64_t(inner.y1) - inner.y0 : int64_t(inner.x1) - inner.x0;
    // Nothing to share by (no visible child with a weight): every cell is empty.
    const float unit = total > 0.0f ? float(length) / total : 0.0f;
    // Example: length 300 and visible weights 1 and 2 give unit 100, so cells of 100 and 200
    // pixels start at start and start + 100.
    const int32_t start = vertical ? inner.y0 : inner.x0;
    // Weights come from scripts (negative, infinite, NaN): a cell's length and
    // every position saturate instead of overflowing.
    auto advance = [&](int32_t from, const zWidget* child) {
        return int32_t(std::clamp<int64_t>(int64_t(from) + SaturateToInt32(share(child) * unit), INT32_MIN, INT32_MAX));
    };

    // One-pixel white lines are drawn at the boundaries between consecutive cells, clipped to the
    // target picture.
    if (drawDelimiter) {
        auto* first = static_cast<zWidget*>(children.GetFirst());
        int32_t position = advance(start, first);
        const zPicture::ClipRect clip{0.0f, 0.0f, float(target.width), float(target.height)};
        for (zLinkedListEntry* e = first->next; e != nullptr; e = e->next) {
            auto* child = static_cast<zWidget*>(e);
            if (child->hidden)
                continue;
            if (vertical)
                target.DrawLine(float(inner.x0), float(position), float(inner.x1), float(position), 1, 1, 1, 1, &clip);
            else
                target.DrawLine(float(position), float(inner.y0), float(position), float(inner.y1), 1, 1, 1, 1, &clip);
            position = advance(position, child);
        }
    }

    // The second pass walks the same order, so every child's cell begins where the one before it
    // ended.
    int32_t position = start;
    cursor = zLinkedListCursor{};
    while (auto* child = children.NextAs<zWidget>(cursor)) {
        if (child->hidden)
            continue;
        const int32_t end = advance(position, child);
        if (vertical)
            child->Draw(target, inner.x0, position, inner.x1, end);
        else
            child->Draw(target, position, inner.y0, end, inner.y1);
        position = end;
    }
    dirty = 0;
}
