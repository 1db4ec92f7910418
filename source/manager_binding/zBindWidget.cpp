// The widget functions: casts, handlers, alignment and visibility, sizers
// and containers, canvases, bitmaps, texts and check boxes.
#include "framework/math/zVector.h"
#include "framework/system/zLogStream.h"
#include "manager_binding/zBindUIInternal.h"
#include "ui/zCheckWidget.h"
#include "ui/zContainerWidget.h"
#include "ui/zPictureWidget.h"
#include "ui/zScene2D.h"
#include "ui/zSizer.h"
#include "ui/zTextLayout.h"
#include "ui/zTextWidget.h"

#include <algorithm>

namespace {

using namespace sqbind;

// Declares name and fills it from stack slot idx with a widget of any kind; a refused handle
// (another kind or empty) makes the native return sq_suspendvm, while a stale handle leaves name
// null and execution goes on, so every user below checks for null before touching the widget.
#define FETCH_ANY(idx, name)                                                                                           \
    zWidget* name = nullptr;                                                                                           \
    if (!GetAnyWidget(v, idx, name))                                                                                   \
        return sq_suspendvm(v);

// Same as FETCH_ANY but for exactly one kind; the static_cast relies on GetWidgetOfKind giving
// null whenever the object's type does not fit the kind, so it only ever casts a matching object.
#define FETCH_KIND(idx, kind, type, name)                                                                              \
    type* name = nullptr;                                                                                              \
    {                                                                                                                  \
        zWidget* fetched_ = nullptr;                                                                                   \
        if (!GetWidgetOfKind(v, idx, kind, fetched_))                                                                  \
            return sq_suspendvm(v);                                                                                    \
        name = static_cast<type*>(fetched_);                                                                           \
    }

// Any widget kind goes back to script as a plain Widget handle; a stale handle gives a null Widget
// handle.
SQInteger CastToWidget(HSQUIRRELVM v)
{
    FETCH_ANY(2, widget);
    return PushWidgetAs(v, widget, SqPtrWidget);
}

// A Widget handle seen as a more specific kind: only when the widget is of
// that type, otherwise a null handle of the kind (with a warning).
SQInteger CastFromWidget(HSQUIRRELVM v, int32_t kind, const char* caller)
{
    FETCH_KIND(2, SqPtrWidget, zWidget, widget);
    // WidgetKind reports the kind of the object's real type, so WidgetToText on a bitmap widget
    // logs a warning and yields a null TextWidget handle; a stale handle skips the warning and
    // also yields a null handle of the kind.
    if (widget != nullptr && WidgetKind(widget) != kind) {
        LogWarning(caller) << "Widget " << widget->id << " is not a " << SqSafePtrTypeToString(kind).c_str() << ".\n";
        widget = nullptr;
    }
    return PushWidgetAs(v, widget, kind);
}

// These three differ only in the target kind and the name used in the warning.
SQInteger WidgetToBitmap(HSQUIRRELVM v) { return CastFromWidget(v, SqPtrBitmapWidget, "WidgetToBitmap"); }
SQInteger WidgetToText(HSQUIRRELVM v) { return CastFromWidget(v, SqPtrTextWidget, "WidgetToText"); }
SQInteger WidgetToCheck(HSQUIRRELVM v) { return CastFromWidget(v, SqPtrCheckWidget, "WidgetToCheck"); }

SQInteger WidgetSetEventHandler(HSQUIRRELVM v)
{
    // The event number is at slot 3 and the closure at slot 4; passing 0 as context slot keeps the
    // handler's current context.
    FETCH_ANY(2, widget);
    if (widget != nullptr)
        SetScriptHandler(v, widget->handlers, 3, 0, 4, "WidgetSetEventHandler");
    return 0;
}

SQInteger WidgetSetEventHandlerWithContext(HSQUIRRELVM v)
{
    // Here slot 4 holds the context (any type in the mask) and the closure moves to slot 5.
    FETCH_ANY(2, widget);
    if (widget != nullptr)
        SetScriptHandler(v, widget->handlers, 3, 4, 5, "WidgetSetEventHandlerWithContext");
    return 0;
}

SQInteger WidgetSetSensitive(HSQUIRRELVM v)
{
    FETCH_ANY(2, widget);
    if (widget != nullptr)
        widget->handlers.sensitive = GetBool(v, 3) ? 1 : 0;
    return 0;
}

SQInteger WidgetGetRect(HSQUIRRELVM v)
{
    // Always returns one value, so a script gets a rectangle even from a stale handle.
    FETCH_ANY(2, widget);
    // A widget that is gone gives the rectangle of a window that is none.
    PushRect(v, widget != nullptr ? widget->rect : zPicture::Rect{-1, -1, -1, -1});
    return 1;
}

SQInteger WidgetGetScreenPosition(HSQUIRRELVM v)
{
    // Unlike most functions here this takes the handle as a plain Widget kind; a stale handle
    // gives the vector (0, 0, 0).
    FETCH_KIND(2, SqPtrWidget, zWidget, widget);
    float x = 0.0f, y = 0.0f;
    if (widget != nullptr)
        widget->GetScreenPosition(x, y);
    // Pushing null on failure keeps exactly one value on the stack for the return of 1.
    if (!SqPushVector(v, zVector(x, y, 0.0f)))
        sq_pushnull(v);
    return 1;
}

SQInteger WidgetSetHAlign(HSQUIRRELVM v)
{
    FETCH_ANY(2, widget);
    if (widget != nullptr) {
        // Any integer is stored as given; no range check is made here.
        widget->hAlign = int32_t(GetInteger(v, 3));
        widget->Invalidate();
    }
    return 0;
}

SQInteger WidgetSetVAlign(HSQUIRRELVM v)
{
    FETCH_ANY(2, widget);
    if (widget != nullptr) {
        widget->vAlign = int32_t(GetInteger(v, 3));
        widget->Invalidate();
    }
    return 0;
}

SQInteger WidgetSetHidden(HSQUIRRELVM v)
{
    FETCH_ANY(2, widget);
    // The argument is read even for a stale handle; SetHidden runs only when the requested state
    // differs from the current one.
    const bool hide = GetBool(v, 3);
    if (widget != nullptr && (widget->hidden != 0) != hide)
        widget->SetHidden(hide);
    return 0;
}

SQInteger WidgetIsHidden(HSQUIRRELVM v)
{
    FETCH_ANY(2, widget);
    // A stale handle reads as not hidden.
    sq_pushbool(v, widget != nullptr && widget->hidden ? SQTrue : SQFalse);
    return 1;
}

SQInteger WidgetSetFormattingSize(HSQUIRRELVM v)
{
    FETCH_ANY(2, widget);
    if (widget != nullptr)
        widget->SetFormattingSize(GetFloat(v, 3), GetFloat(v, 4));
    return 0;
}

// A widget joins a sizer or container of its own 2D scene only, and never one
// of the widgets it holds itself (the sizer and container refuse loops).
bool CanAdopt(const zWidget* holder, const zWidget* widget, const char* caller)
{
    // These checks run before the holder's own add call; a refusal leaves both widgets unchanged
    // and the callers push a null handle.
    if (widget->embedded) {
        LogError(caller) << "Widget " << widget->id << " is part of another widget.\n";
        return false;
    }
    if (widget->scene != holder->scene) {
        LogError(caller) << "Widget " << widget->id << " belongs to another window system.\n";
        return false;
    }
    return true;
}

SQInteger SizerAddWidget(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrBaseSizer, zSizer, sizer);
    FETCH_ANY(3, widget);
    // The result is the added widget as a handle of its own kind, or a null Widget handle when
    // either handle is stale, CanAdopt refuses or AddWidget fails.
    bool added = false;
    if (sizer != nullptr && widget != nullptr && CanAdopt(sizer, widget, "SizerAddWidget")) {
        // A false result from AddWidget is logged as a loop, the one refusal left after CanAdopt.
        added = sizer->AddWidget(widget);
        if (!added)
            LogError("SizerAddWidget") << "Widget " << widget->id << " would hold its own sizer.\n";
    }
    return PushWidget(v, added ? widget : nullptr);
}

SQInteger SizerSetDrawDelimiter(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrBaseSizer, zSizer, sizer);
    if (sizer != nullptr) {
        sizer->drawDelimiter = GetBool(v, 3) ? 1 : 0;
        sizer->Invalidate();
    }
    return 0;
}

SQInteger SizerSetBorderSize(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrBaseSizer, zSizer, sizer);
    if (sizer != nullptr) {
        // Arguments: left, top, right, bottom.
        sizer->SetMargins(float(GetInteger(v, 4)), float(GetInteger(v, 6)), float(GetInteger(v, 3)),
                          float(GetInteger(v, 5)));
        sizer->Invalidate();
    }
    return 0;
}

SQInteger ContainerAddWidget(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrContainerWidget, zContainerWidget, container);
    FETCH_ANY(3, widget);
    zWidget* added = nullptr;
    if (container != nullptr && widget != nullptr && CanAdopt(container, widget, "ContainerAddWidget")) {
        // Slots 4 to 7 are x, y, width and height; the far corner is summed before conversion, so
        // x=10, y=20, width 30, height 40 gives the cell ToPixel(10), ToPixel(20), ToPixel(40),
        // ToPixel(60).
        const float x = GetFloat(v, 4), y = GetFloat(v, 5);
        const zPicture::Rect cell{ToPixel(x), ToPixel(y), ToPixel(x + GetFloat(v, 6)), ToPixel(y + GetFloat(v, 7))};
        // Add's pointer result, null on refusal, is what the script gets back.
        added = container->Add(widget, cell);
        if (added == nullptr)
            LogError("ContainerAddWidget") << "Widget " << widget->id << " would hold its own container.\n";
    }
    return PushWidget(v, added);
}

SQInteger ContainerWidgetSetPosition(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrContainerWidget, zContainerWidget, container);
    FETCH_ANY(3, widget);
    // Stale handles end the call quietly, without a log line.
    if (container == nullptr || widget == nullptr)
        return 0;
    // FindCell gives null when the widget is not held by this container.
    zContainerCell* cell = container->FindCell(widget);
    if (cell == nullptr) {
        LogError("ContainerWidgetSetPosition") << "Widget not found in container.\n";
        return 0;
    }
    // The cell moves and keeps its size.
    const int32_t x = ToPixel(GetFloat(v, 4)), y = ToPixel(GetFloat(v, 5));
    // Width and height are taken in 64 bits so the subtraction cannot overflow; the new far
    // corners are clamped into int32 range, so a 40-pixel cell moved to x=2147483640 gets x1
    // 2147483647 and shrinks to 7 pixels.
    const int64_t width = int64_t(cell->x1) - cell->x0, height = int64_t(cell->y1) - cell->y0;
    cell->x0 = x;
    cell->y0 = y;
    cell->x1 = int32_t(std::clamp<int64_t>(x + width, INT32_MIN, INT32_MAX));
    cell->y1 = int32_t(std::clamp<int64_t>(y + height, INT32_MIN, INT32_MAX));
    container->Invalidate();
    return 0;
}

SQInteger CanvasWidgetLock(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrCanvasWidget, zCanvasWidget, canvas);
    // Hands the canvas's own picture to script as a Picture handle to draw into;
    // CanvasWidgetUnlock must follow for the widget to show the result. A stale handle gives a
    // null handle.
    return SqReturnSafePtr(v, canvas != nullptr ? &canvas->canvas : nullptr, SqPtrPicture);
}

SQInteger CanvasWidgetUnlock(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrCanvasWidget, zCanvasWidget, canvas);
    if (canvas != nullptr) {
        // Drawing may have given the canvas new pixels (PictureAlloc,
        // PictureResize) in another byte order than the cache picture's.
        if (canvas->canvas.HasBuffer() && canvas->canvas.format.IsDifferent(PixelFormatARGB32))
            canvas->canvas.ConvertTo(PixelFormatARGB32);
        // An empty canvas leaves the widget with no picture at all rather than one without a
        // buffer.
        canvas->picture = canvas->canvas.HasBuffer() ? &canvas->canvas : nullptr;
        canvas->Invalidate();
    }
    return 0;
}

SQInteger BitmapSetPicture(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrBitmapWidget, zBitmapWidget, bitmap);
    if (bitmap != nullptr)
        bitmap->SetPicture(GetString(v, 3));
    return 0;
}

SQInteger TextSetAlignment(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrTextWidget, zTextWidget, text);
    const int32_t align = int32_t(GetInteger(v, 3));
    // Only a changed value invalidates the widget, so repeating the same alignment costs nothing;
    // the same holds for the format below.
    if (text != nullptr && text->parameters.align != align) {
        text->parameters.align = align;
        text->Invalidate();
    }
    return 0;
}

SQInteger TextSetFormat(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrTextWidget, zTextWidget, text);
    const int32_t format = int32_t(GetInteger(v, 3));
    if (text != nullptr && text->parameters.format != format) {
        text->parameters.format = format;
        text->Invalidate();
    }
    return 0;
}

SQInteger TextSetSize(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrTextWidget, zTextWidget, text);
    if (text != nullptr)
        text->SetSize(int32_t(GetInteger(v, 3)));
    return 0;
}

SQInteger TextSetColor(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrTextWidget, zTextWidget, text);
    // Each component is multiplied by 0.003921569, so 255 gives about 1.0 and 128 about 0.502.
    if (text != nullptr)
        text->SetColor(float(GetInteger(v, 3)) * 0.003921569f, float(GetInteger(v, 4)) * 0.003921569f,
                       float(GetInteger(v, 5)) * 0.003921569f, float(GetInteger(v, 6)) * 0.003921569f);
    return 0;
}

SQInteger TextSetText(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrTextWidget, zTextWidget, text);
    if (text != nullptr)
        text->SetText(GetString(v, 3));
    return 0;
}

SQInteger TextSetParameters(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrTextWidget, zTextWidget, text);
    if (text != nullptr) {
        // Starting from the current parameters means keys missing from the table at slot 3 keep
        // their present values.
        zTextParameters parameters = text->GetParameters();
        ApplyTextParameterTable(v, 3, parameters);
        text->SetParameters(parameters);
    }
    return 0;
}

// Needs no widget: slot 2 is the bounding rectangle, 3 the text, 4 the font name and 5 a parameter
// table applied over default parameters.
SQInteger TextComputeRect(HSQUIRRELVM v)
{
    // The rectangle starts as zeros before GetRect reads slot 2.
    zPicture::Rect rect{0, 0, 0, 0};
    GetRect(v, 2, rect);
    zTextParameters parameters;
    ApplyTextParameterTable(v, 5, parameters);
    // The font is set after the table is applied, so the font name argument is the one used.
    parameters.font = zScene2D::GetFont(GetString(v, 4));
    PushRect(v, ComputeTextRect(GetString(v, 3), parameters, rect));
    return 1;
}

SQInteger CheckWidgetSetLabel(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrCheckWidget, zCheckWidget, check);
    if (check != nullptr) {
        // The label is a text object held inside the check widget, so each label change is
        // followed by invalidating the check widget itself.
        check->label.SetText(GetString(v, 3));
        check->Invalidate();
    }
    return 0;
}

SQInteger CheckWidgetSetLabelFont(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrCheckWidget, zCheckWidget, check);
    if (check != nullptr) {
        check->label.SetFont(zScene2D::GetFont(GetString(v, 3)));
        check->Invalidate();
    }
    return 0;
}

SQInteger CheckWidgetSetLabelSize(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrCheckWidget, zCheckWidget, check);
    if (check != nullptr) {
        check->label.SetSize(int32_t(GetInteger(v, 3)));
        check->Invalidate();
    }
    return 0;
}

SQInteger CheckWidgetSetState(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrCheckWidget, zCheckWidget, check);
    if (check != nullptr)
        check->SetState(GetBool(v, 3));
    return 0;
}

SQInteger CheckWidgetGetState(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrCheckWidget, zCheckWidget, check);
    // A stale handle reads as unchecked.
    sq_pushbool(v, check != nullptr && check->GetState() ? SQTrue : SQFalse);
    return 1;
}

SQInteger CheckWidgetGetText(HSQUIRRELVM v)
{
    FETCH_KIND(2, SqPtrCheckWidget, zCheckWidget, check);
    // The label goes back as a TextWidget handle, so the Text functions above can act on it
    // directly.
    return PushWidgetAs(v, check != nullptr ? &check->label : nullptr, SqPtrTextWidget);
}

} // namespace

namespace sqbind {

void RegisterWidgetFunctions(HSQUIRRELVM v)
{
    // Each mask names the argument types Squirrel checks before the native runs: x|t an instance
    // or table, u userdata, i integer, f float, n number, b bool, s string, t table, c closure and
    // . any value; CastToWidget and WidgetGetScreenPosition accept any first argument.
    Register(v, CastToWidget, "CastToWidget", ".u");
    Register(v, WidgetToBitmap, "WidgetToBitmap", "x|tu");
    Register(v, WidgetToText, "WidgetToText", "x|tu");
    Register(v, WidgetToCheck, "WidgetToCheck", "x|tu");
    Register(v, WidgetSetEventHandler, "WidgetSetEventHandler", "x|tuic");
    Register(v, WidgetSetEventHandlerWithContext, "WidgetSetEventHandlerWithContext", "x|tui.c");
    Register(v, WidgetSetSensitive, "WidgetSetSensitive", "x|tub");
    Register(v, WidgetGetRect, "WidgetGetRect", "x|tu");
    Register(v, WidgetGetScreenPosition, "WidgetGetScreenPosition", ".u");
    Register(v, WidgetSetHAlign, "WidgetSetHAlign", "x|tui");
    Register(v, WidgetSetVAlign, "WidgetSetVAlign", "x|tui");
    Register(v, WidgetSetHidden, "WidgetSetHidden", "x|tub");
    Register(v, WidgetIsHidden, "WidgetIsHidden", "x|tu");
    Register(v, WidgetSetFormattingSize, "WidgetSetFormattingSize", "x|tuff");
    Register(v, SizerAddWidget, "SizerAddWidget", "x|tuu");
    Register(v, SizerSetDrawDelimiter, "SizerSetDrawDelimiter", "x|tub");
    Register(v, SizerSetBorderSize, "SizerSetBorderSize", "x|tuiiii");
    Register(v, ContainerAddWidget, "ContainerAddWidget", "x|tuuffff");
    Register(v, ContainerWidgetSetPosition, "ContainerWidgetSetPosition", "x|tuuff");
    Register(v, CanvasWidgetLock, "CanvasWidgetLock", "x|tu");
    Register(v, CanvasWidgetUnlock, "CanvasWidgetUnlock", "x|tu");
    Register(v, BitmapSetPicture, "BitmapSetPicture", "x|tus");
    Register(v, TextSetAlignment, "TextSetAlignment", "x|tui");
    Register(v, TextSetFormat, "TextSetFormat", "x|tui");
    Register(v, TextSetSize, "TextSetSize", "x|tui");
    Register(v, TextSetColor, "TextSetColor", "x|tunnnn");
    Register(v, TextSetText, "TextSetText", "x|tus");
    Register(v, TextSetParameters, "TextSetParameters", "x|tut");
    Register(v, TextComputeRect, "TextComputeRect", "x|txsst");
    Register(v, CheckWidgetSetLabel, "CheckWidgetSetLabel", "x|tus");
    Register(v, CheckWidgetSetLabelFont, "CheckWidgetSetLabelFont", "x|tus");
    Register(v, CheckWidgetSetLabelSize, "CheckWidgetSetLabelSize", "x|tui");
    Register(v, CheckWidgetSetState, "CheckWidgetSetState", "x|tub");
    Register(v, CheckWidgetGetState, "CheckWidgetGetState", "x|tu");
    Register(v, CheckWidgetGetText, "CheckWidgetGetText", "x|tu");
}

} // namespace sqbind
