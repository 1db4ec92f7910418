// The window functions: placement, style, animation, queries and event
// handlers of windows.
#include "framework/math/zColor.h"
#include "framework/math/zVector.h"
#include "framework/system/zLogStream.h"
#include "manager_binding/zBindUIInternal.h"
#include "ui/zScene2D.h"
#include "ui/zWidget.h"
#include "ui/zWindow.h"

#include <algorithm>

namespace {

using namespace sqbind;

// Declares a local zWindow pointer, named by the second argument, from stack slot idx. When
// SqGetSafePtr fails, the enclosing function returns at once through sq_suspendvm. Every function
// below still tests the fetched pointer for nullptr before using it, and most answer a null handle
// with a neutral value rather than an error.
#define FETCH_WINDOW(idx, name)                                                                                        \
    zWindow* name = nullptr;                                                                                           \
    if (!SqGetSafePtr(v, idx, &name, SqPtrWindow))                                                                     \
        return sq_suspendvm(v);

// A null handle yields the rect {-1, -1, -1, -1}, so the script always receives a rect to read.
SQInteger WindowGetRect(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    PushRect(v, window != nullptr ? window->GetRect() : zPicture::Rect{-1, -1, -1, -1});
    return 1;
}

// Turns the window-local rect into screen pixels by adding the window position, converted with
// ToPixel, to both corners. A null handle gives the same all -1 rect as WindowGetRect.
SQInteger WindowGetScreenRect(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window == nullptr) {
        PushRect(v, {-1, -1, -1, -1});
        return 1;
    }
    const zPicture::Rect r = window->GetRect();
    const int32_t x = ToPixel(window->position[0]), y = ToPixel(window->position[1]);
    // Each sum is taken in 64 bits and clamped to the int32 range. So x = INT32_MAX - 5 with r.x1
    // = 10 gives INT32_MAX instead of wrapping to a negative coordinate.
    auto add = [](int32_t a, int32_t b) { return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); };
    PushRect(v, {add(x, r.x0), add(y, r.y0), add(x, r.x1), add(y, r.y1)});
    return 1;
}

// True only when both handles resolve to the same non-null window; two null handles compare false.
SQInteger WindowCompare(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, a);
    FETCH_WINDOW(3, b);
    sq_pushbool(v, a != nullptr && a == b ? SQTrue : SQFalse);
    return 1;
}

// The command list is loaded through the scene's command manager with the window as its target, so
// a window without a scene ignores the call.
SQInteger WindowSetCommandList(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr && window->scene != nullptr)
        window->scene->commandManager.LoadACECommandList(GetString(v, 3), window);
    return 0;
}

SQInteger WindowResetCommandList(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->ResetCommandList();
    return 0;
}

// Reports true both for a null handle and for a window that is not running, so a script polling
// until this is true stops in either case.
SQInteger WindowIsCommandListDone(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    sq_pushbool(v, window == nullptr || !window->IsRunning() ? SQTrue : SQFalse);
    return 1;
}

// Stores the flag as 0 or 1; WindowIsShown reads it back through IsShown rather than the raw
// field.
SQInteger WindowShow(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->shown = GetBool(v, 3) ? 1 : 0;
    return 0;
}

SQInteger WindowIsShown(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    sq_pushbool(v, window != nullptr && window->IsShown() ? SQTrue : SQFalse);
    return 1;
}

SQInteger WindowSetTitle(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr) {
        window->title.SetText(GetString(v, 3));
        window->cacheDirty = 1;
    }
    return 0;
}

// A null handle reads "NoTitle". A title whose text pointer is null is pushed as an empty string,
// since sq_pushstring with length -1 needs a terminated string to measure.
SQInteger WindowGetTitle(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    const char* text = window != nullptr ? window->title.GetText().Get() : "NoTitle";
    sq_pushstring(v, text != nullptr ? text : "", -1);
    return 1;
}

// The widget argument goes through GetAnyWidget, which suspends the VM on failure as FETCH_WINDOW
// does. A null window or widget returns quietly. A widget from another scene, or one marked
// embedded, is refused with a logged error, and the window keeps its base widget.
SQInteger WindowSetBaseWidget(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    zWidget* widget = nullptr;
    if (!GetAnyWidget(v, 3, widget))
        return sq_suspendvm(v);
    if (window == nullptr || widget == nullptr)
        return 0;
    if (widget->scene != window->scene || widget->embedded) {
        LogError("WindowSetBaseWidget") << "Widget " << widget->id << " cannot be the root of window " << window->id
                                        << ".\n";
        return 0;
    }
    window->SetBaseWidget(widget);
    return 0;
}

// The script integer is narrowed to int32_t before the lookup, and the result is always pushed as
// a plain SqPtrWidget; a null handle pushes nullptr through PushWidgetAs.
SQInteger WindowGetChild(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    return PushWidgetAs(v, window != nullptr ? window->GetChild(int32_t(GetInteger(v, 3))) : nullptr, SqPtrWidget);
}

// A null parent is passed through to SetParent. A parent from a different scene is refused with a
// logged error naming the parent.
SQInteger WindowSetParent(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    FETCH_WINDOW(3, parent);
    if (window == nullptr)
        return 0;
    if (parent != nullptr && parent->scene != window->scene) {
        LogError("WindowSetParent") << "Window " << parent->id << " belongs to another window system.\n";
        return 0;
    }
    // zWindow::SetParent refuses a parent that hangs below the window.
    window->SetParent(parent);
    return 0;
}

// Pushes null when the vector cannot be pushed, so the getters that return 1 still leave one value
// on the stack.
void PushVector3(HSQUIRRELVM v, float x, float y, float z)
{
    if (!SqPushVector(v, zVector(x, y, z)))
        sq_pushnull(v);
}

// Only x and y are stored, so the third component is -1; a null handle gives (-1, -1, -1).
// WindowGetSize and WindowGetPivot use the same layout.
SQInteger WindowGetPosition(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        PushVector3(v, window->position[0], window->position[1], -1.0f);
    else
        PushVector3(v, -1.0f, -1.0f, -1.0f);
    return 1;
}

SQInteger WindowSetPosition(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->SetPosition(GetFloat(v, 3), GetFloat(v, 4));
    return 0;
}

SQInteger WindowSetRotation(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->SetRotation(GetFloat(v, 3));
    return 0;
}

SQInteger WindowGetSize(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        PushVector3(v, window->size[0], window->size[1], -1.0f);
    else
        PushVector3(v, -1.0f, -1.0f, -1.0f);
    return 1;
}

SQInteger WindowSetSize(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->SetSize(GetFloat(v, 3), GetFloat(v, 4));
    return 0;
}

SQInteger WindowGetPivot(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        PushVector3(v, window->pivot[0], window->pivot[1], -1.0f);
    else
        PushVector3(v, -1.0f, -1.0f, -1.0f);
    return 1;
}

SQInteger WindowSetPivot(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->SetPivot(GetFloat(v, 3), GetFloat(v, 4));
    return 0;
}

SQInteger WindowSetScale(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->SetScale(GetFloat(v, 3), GetFloat(v, 4));
    return 0;
}

// A null handle reads as 0.0 opacity.
SQInteger WindowGetOpacity(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    sq_pushfloat(v, window != nullptr ? window->opacity : 0.0f);
    return 1;
}

SQInteger WindowSetOpacity(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->SetOpacity(GetFloat(v, 3));
    return 0;
}

SQInteger WindowSetFlip(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr) {
        window->flipX = GetBool(v, 3) ? 1 : 0;
        window->flipY = GetBool(v, 4) ? 1 : 0;
    }
    return 0;
}

SQInteger WindowGetStyle(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    // An empty handle has no style bits.
    sq_pushinteger(v, window != nullptr ? window->style : 0);
    return 1;
}

// Replaces every style bit, while WindowAddStyle and WindowRemoveStyle change only the given bits.
// For example, style 0b0110 becomes 0b0010 after WindowRemoveStyle(0b0100), and
// WindowAddStyle(0b0001) then makes it 0b0011.
SQInteger WindowSetStyle(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->style = int32_t(GetInteger(v, 3));
    return 0;
}

SQInteger WindowAddStyle(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->style |= int32_t(GetInteger(v, 3));
    return 0;
}

SQInteger WindowRemoveStyle(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->style &= ~int32_t(GetInteger(v, 3));
    return 0;
}

// Returns the picture held inside backgroundPicture. The result is null for a null handle or for a
// window with no background picture set.
SQInteger WindowGetBackgroundPicture(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    zPicture* picture = window != nullptr && window->backgroundPicture != nullptr ? &window->backgroundPicture->picture
                                                                                  : nullptr;
    return SqReturnSafePtr(v, picture, SqPtrPicture);
}

SQInteger WindowSetBackgroundPicture(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->SetBackgroundPicture(GetString(v, 3));
    return 0;
}

// The script integer is truncated to 32 bits and split into channels by zColor::FromRGBA32 before
// SetBackgroundColor receives them.
SQInteger WindowSetBackgroundColor(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr) {
        zColor color;
        color.FromRGBA32(uint32_t(GetInteger(v, 3)));
        window->SetBackgroundColor(color.r, color.g, color.b, color.a);
    }
    return 0;
}

// Centres using the scene's virtual size: position = (virtual extent - window size) / 2 + pivot on
// each axis. With virtualWidth 800, width 200 and pivot x 50, x becomes 300 + 50 = 350. Without a
// scene nothing moves.
SQInteger WindowCentre(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr && window->scene != nullptr)
        window->SetPosition((window->scene->virtualWidth - window->size[0]) * 0.5f + window->pivot[0],
                            (window->scene->virtualHeight - window->size[1]) * 0.5f + window->pivot[1]);
    return 0;
}

// Passes nullptr as the reference window, where WindowMoveToBackOf passes another window of the
// same scene.
SQInteger WindowMoveToBack(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr && window->scene != nullptr)
        window->scene->MoveWindowToBack(window, nullptr);
    return 0;
}

SQInteger WindowMoveToFront(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr && window->scene != nullptr)
        window->scene->MoveWindowToFront(window, nullptr);
    return 0;
}

// Relative moves need the other window in the same list; a window is never
// moved relative to itself.
bool CanMoveRelative(const zWindow* window, const zWindow* other)
{
    return window != nullptr && other != nullptr && window != other && window->scene != nullptr &&
           window->scene == other->scene;
}

// Pairs rejected by CanMoveRelative, including a window given as its own reference, are ignored
// without a log.
SQInteger WindowMoveToBackOf(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    FETCH_WINDOW(3, other);
    if (CanMoveRelative(window, other))
        window->scene->MoveWindowToBack(window, other);
    return 0;
}

SQInteger WindowMoveToFrontOf(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    FETCH_WINDOW(3, other);
    if (CanMoveRelative(window, other))
        window->scene->MoveWindowToFront(window, other);
    return 0;
}

SQInteger WindowForceLayout(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->Draw(nullptr, true);
    return 0;
}

SQInteger WindowInvalidate(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->Invalidate();
    return 0;
}

// The cache texture is returned as found and may be null.
SQInteger WindowGetCacheTexture(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    return SqReturnSafePtr(v, window != nullptr ? window->cacheTexture : nullptr, SqPtrTexture);
}

// The event index is read from slot 3 and the closure from slot 4, with 0 passed for the context
// slot. The WithContext variant reads its context from slot 4 and the closure from slot 5,
// matching the typemasks "x|tuic" and "x|tui.c".
SQInteger WindowSetEventHandler(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        SetScriptHandler(v, window->handlers, 3, 0, 4, "WindowSetEventHandler");
    return 0;
}

SQInteger WindowSetEventHandlerWithContext(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        SetScriptHandler(v, window->handlers, 3, 4, 5, "WindowSetEventHandlerWithContext");
    return 0;
}

SQInteger WindowSetExcludeFromRecord(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    if (window != nullptr)
        window->excludeFromRecord = GetBool(v, 3) ? 1 : 0;
    return 0;
}

SQInteger WindowGetExcludeFromRecord(HSQUIRRELVM v)
{
    FETCH_WINDOW(2, window);
    sq_pushbool(v, window != nullptr && window->excludeFromRecord ? SQTrue : SQFalse);
    return 1;
}

} // namespace

namespace sqbind {

// Read as Squirrel typemasks, the first entry accepts an instance or a table as the call's this,
// and 'u' is the window userdata. The letters 'i', 'f', 's', 'b', 'c' and '.' stand for integer,
// float, string, bool, closure and any value.
void RegisterWindowFunctions(HSQUIRRELVM v)
{
    Register(v, WindowGetRect, "WindowGetRect", "x|tu");
    Register(v, WindowGetScreenRect, "WindowGetScreenRect", "x|tu");
    Register(v, WindowCompare, "WindowCompare", "x|tuu");
    Register(v, WindowSetCommandList, "WindowSetCommandList", "x|tus");
    Register(v, WindowResetCommandList, "WindowResetCommandList", "x|tu");
    Register(v, WindowIsCommandListDone, "WindowIsCommandListDone", "x|tu");
    Register(v, WindowShow, "WindowShow", "x|tub");
    Register(v, WindowIsShown, "WindowIsShown", "x|tu");
    Register(v, WindowSetTitle, "WindowSetTitle", "x|tus");
    Register(v, WindowGetTitle, "WindowGetTitle", "x|tu");
    Register(v, WindowSetBaseWidget, "WindowSetBaseWidget", "x|tuu");
    Register(v, WindowGetChild, "WindowGetChild", "x|tui");
    Register(v, WindowSetParent, "WindowSetParent", "x|tuu");
    Register(v, WindowGetPosition, "WindowGetPosition", "x|tu");
    Register(v, WindowSetPosition, "WindowSetPosition", "x|tuff");
    Register(v, WindowSetRotation, "WindowSetRotation", "x|tuf");
    Register(v, WindowGetSize, "WindowGetSize", "x|tu");
    Register(v, WindowSetSize, "WindowSetSize", "x|tuff");
    Register(v, WindowGetPivot, "WindowGetPivot", "x|tu");
    Register(v, WindowSetPivot, "WindowSetPivot", "x|tuff");
    Register(v, WindowSetScale, "WindowSetScale", "x|tuff");
    Register(v, WindowGetOpacity, "WindowGetOpacity", "x|tu");
    Register(v, WindowSetOpacity, "WindowSetOpacity", "x|tuf");
    Register(v, WindowSetFlip, "WindowSetFlip", "x|tubb");
    Register(v, WindowGetStyle, "WindowGetStyle", "x|tu");
    Register(v, WindowSetStyle, "WindowSetStyle", "x|tui");
    Register(v, WindowAddStyle, "WindowAddStyle", "x|tui");
    Register(v, WindowRemoveStyle, "WindowRemoveStyle", "x|tui");
    Register(v, WindowGetBackgroundPicture, "WindowGetBackgroundPicture", "x|tu");
    Register(v, WindowSetBackgroundPicture, "WindowSetBackgroundPicture", "x|tus");
    Register(v, WindowSetBackgroundColor, "WindowSetBackgroundColor", "x|tui");
    Register(v, WindowCentre, "WindowCentre", "x|tu");
    Register(v, WindowMoveToBack, "WindowMoveToBack", "x|tu");
    Register(v, WindowMoveToFront, "WindowMoveToFront", "x|tu");
    Register(v, WindowMoveToBackOf, "WindowMoveToBackOf", "x|tuu");
    Register(v, WindowMoveToFrontOf, "WindowMoveToFrontOf", "x|tuu");
    Register(v, WindowForceLayout, "WindowForceLayout", "x|tu");
    Register(v, WindowInvalidate, "WindowInvalidate", "x|tu");
    Register(v, WindowGetCacheTexture, "WindowGetCacheTexture", "x|tu");
    Register(v, WindowSetEventHandler, "WindowSetEventHandler", "x|tuic");
    Register(v, WindowSetEventHandlerWithContext, "WindowSetEventHandlerWithContext", "x|tui.c");
    Register(v, WindowSetExcludeFromRecord, "WindowSetExcludeFromRecord", "x|tub");
    Register(v, WindowGetExcludeFromRecord, "WindowGetExcludeFromRecord", "x|tu");
}

} // namespace sqbind
