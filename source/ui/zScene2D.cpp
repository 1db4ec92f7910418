/*
 * Runs a scripted 2D user interface: an ordered list of windows, a cache of loaded pictures shared
 * by windows, bitmap widgets and the skin, a registry of widgets, a cursor window and a
 * full-screen fade. Each frame Render calls the script's OnUpdate, advances the scene and its
 * windows, reorders them, turns the mouse into window and widget events, and draws windows head to
 * tail so the tail is frontmost. Mouse state lives in two records, this frame and the last,
 * compared to find presses, releases, clicks, moves and enter or leave; ForgetWidget and
 * ForgetWindow clear deleted objects out of them. Script handlers may delete anything, so event
 * code rechecks weak references after every call.
 */
#include "ui/zScene2D.h"

#include "bfgt/picture/zPictureIO.h"
#include "core/camera/zCamera.h"
#include "core/render/zRenderer.h"
#include "core/zad/Tavrin.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/math/zMatrix4.h"
#include "framework/math/zSaturate.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"
#include "script/SqSafePtr.h"
#include "ui/zPictureWidget.h"
#include "ui/zWidget.h"
#include "ui/zWindow.h"

#include <algorithm>
#include <new>

namespace {

// Clock and frame-delta ticks become seconds by this factor: 10000 ticks make a second.
constexpr float TicksToSeconds = 0.0001f;

// Corners are ordered first so a rect with swapped corners still works, and edge points count as
// outside: for {10,0,0,5}, (5,2) is inside but (10,2) and (5,0) are not.
bool StrictlyInside(const zPicture::Rect& r, int32_t x, int32_t y)
{
    const int32_t left = std::min(r.x0, r.x1), right = std::max(r.x0, r.x1);
    const int32_t top = std::min(r.y0, r.y1), bottom = std::max(r.y0, r.y1);
    return left < x && x < right && top < y && y < bottom;
}

} // namespace

zScene2D::zScene2D(Tavrin* owner, zScriptMaster* master, zInputSource* mouseSource)
    : zScriptUnit(master), core(owner), mouse(mouseSource != nullptr ? *mouseSource : GetDesktopInputSource())
{
    // onUpdate holds no function until OpenScriptUnit fetches one.
    sq_resetobject(&onUpdate);
    SetOwner(this, SqPtrWindowSystem);
    // ProcessMouse reads X and Y as absolute values from 0 to 65535.
    mouse.SetAbsoluteMode(true);
    // Each script command is registered with the count of parameters it takes, e.g. toposition
    // takes two.
    commandManager.DefineACECommand("toalpha", CommandToAlpha, 1);
    commandManager.DefineACECommand("toposition", CommandToPosition, 2);
    commandManager.DefineACECommand("toscale", CommandToScale, 2);
    commandManager.DefineACECommand("toangle", CommandToAngle, 1);
    commandManager.DefineACECommand("show", CommandShow, 0);
    commandManager.DefineACECommand("hide", CommandHide, 0);
    commandManager.DefineACECommand("globalfade", CommandGlobalFade, 1);
}

zScene2D::~zScene2D()
{
    CloseScriptUnit();
    // A window or widget going drops its script handlers, and what they held
    // may go with them and run scripts (a collected scene's "OnDelete") that
    // add windows or pictures here: clear again until nothing came back.
    do {
        Clear();
        // Loose widgets the scene owns go first (each with what it holds).
        for (;;) {
            zWidget* loose = nullptr;
            for (zLinkedListEntry* e = widgetRegistry.GetFirst(); e != nullptr && loose == nullptr; e = e->next) {
                zWidget* widget = static_cast<zWidgetRecord*>(e)->widget;
                if (widget->ownedByScene && widget->parent == nullptr)
                    loose = widget;
            }
            if (loose == nullptr)
                break;
            delete loose;
        }
    } while (!windows.IsEmpty() || !pictures.IsEmpty());
    // Other widgets that never joined a window outlive the scene: they forget it.
    while (auto* record = static_cast<zWidgetRecord*>(widgetRegistry.GetFirst())) {
        // Clearing the back pointers keeps these widgets from reaching into the freed scene or its
        // registry.
        record->widget->scene = nullptr;
        record->widget->registryRecord = nullptr;
        widgetRegistry.Remove(record, true);
    }
    // Script handles to the scene are invalidated last, after everything it owns is gone.
    SqSafePtrInvalidate(this);
}

bool zScene2D::OpenScriptUnit()
{
    if (!zScriptUnit::OpenScriptUnit())
        return false;
    // Reopening replaces the OnUpdate held from an earlier open rather than keeping it.
    ReleaseMember(onUpdate);
    GetInstanceMember("OnUpdate", onUpdate);
    return true;
}

void zScene2D::CloseScriptUnit()
{
    // Released while the unit is still open.
    ReleaseMember(onUpdate);
    zScriptUnit::CloseScriptUnit();
}

bool zScene2D::Setup()
{
    // A missing OnSetup function is not a failure; only opening the unit can fail.
    if (!OpenScriptUnit())
        return false;
    if (SetupFunctionCall("OnSetup"))
        DoFunctionCall(0);
    return true;
}

void zScene2D::Reset()
{
    if (SetupFunctionCall("OnReset"))
        DoFunctionCall(0);
}

zRenderer* zScene2D::GetRenderer() const
{
    return core != nullptr ? core->renderer : nullptr;
}

void zScene2D::RegisterWidget(zWidget* widget)
{
    auto* record = new (std::nothrow) zWidgetRecord;
    // On allocation failure the widget stays unregistered, and UnregisterWidget and the destructor
    // then skip it.
    if (record == nullptr)
        return;
    record->widget = widget;
    widget->registryRecord = record;
    widgetRegistry.Add(record, true, true);
}

void zScene2D::UnregisterWidget(zWidget* widget)
{
    if (widget->registryRecord != nullptr) {
        widgetRegistry.Remove(widget->registryRecord, true);
        widget->registryRecord = nullptr;
    }
}

// Both records are cleared so press, click and move comparisons in ProcessMouse never match a
// deleted widget.
void zScene2D::ForgetWidget(const zWidget* widget)
{
    for (zMouseRecord* record : {&mouseNow, &mousePrev}) {
        if (record->widget == widget)
            record->widget = nullptr;
        if (record->leftPress == widget)
            record->leftPress = nullptr;
        if (record->rightPress == widget)
            record->rightPress = nullptr;
        if (record->middlePress == widget)
            record->middlePress = nullptr;
    }
}

// Clears every scene pointer to the window: cursor, drag target and both mouse records.
void zScene2D::ForgetWindow(const zWindow* window)
{
    if (cursorWindow == window)
        cursorWindow = nullptr;
    if (draggedWindow == window)
        draggedWindow = nullptr;
    for (zMouseRecord* record : {&mouseNow, &mousePrev}) {
        if (record->window == window)
            record->window = nullptr;
    }
}

bool zScene2D::IsWindowListed(const zWindow* window) const
{
    return window != nullptr && windows.Contains(window);
}

int32_t zScene2D::SkinWidth(int32_t part) const
{
    // Gives 0 for a part out of range or one whose picture failed to load.
    return part >= 0 && part < SkinPartCount && skin[part] != nullptr ? skin[part]->picture.width : 0;
}

int32_t zScene2D::SkinHeight(int32_t part) const
{
    return part >= 0 && part < SkinPartCount && skin[part] != nullptr ? skin[part]->picture.height : 0;
}

zWindow* zScene2D::FindWindowByUid(uint32_t uid) const
{
    // A uid of 0 never matches: the loop does not start.
    for (zLinkedListEntry* e = windows.GetFirst(); e != nullptr && uid != 0; e = e->next) {
        if (static_cast<zWindow*>(e)->uid == uid)
            return static_cast<zWindow*>(e);
    }
    return nullptr;
}

// Freezes each recorded window at its current world matrix; a window already locked keeps the
// matrix it has.
void zScene2D::StartReplay()
{
    for (zLinkedListEntry* e = windows.GetFirst(); e != nullptr; e = e->next) {
        auto* window = static_cast<zWindow*>(e);
        if (window->excludeFromRecord)
            continue;
        // A window the record does not name stays where it is.
        if (!window->matrixLocked)
            window->worldMatrix = window->ComputeWorldMatrix();
        window->matrixLocked = 1;
    }
}

void zScene2D::EndReplay()
{
    for (zLinkedListEntry* e = windows.GetFirst(); e != nullptr; e = e->next) {
        auto* window = static_cast<zWindow*>(e);
        // Only a replay locks windows: one excluded while the replay ran is
        // released too rather than left frozen.
        if (!window->matrixLocked && window->excludeFromRecord)
            continue;
        // Rebuilding from the window's own state replaces the matrix it was frozen with.
        window->matrixLocked = 0;
        window->UpdateMatrix();
        window->worldMatrix = window->ComputeWorldMatrix();
    }
}

// Only direct children are orphaned; their own children keep pointing at them.
void zScene2D::DetachWindow(zWindow* window)
{
    for (zLinkedListEntry* e = windows.GetFirst(); e != nullptr; e = e->next) {
        auto* other = static_cast<zWindow*>(e);
        if (other->parent == window)
            other->parent = nullptr;
    }
    ForgetWindow(window);
    if (windows.Contains(window))
        windows.Unlink(window);
}

// Detaching first means no list, child or mouse record points at the window when it is freed.
void zScene2D::DeleteWindowNow(zWindow* window)
{
    DetachWindow(window);
    SqSafePtrInvalidate(window);
    delete window;
}

void zScene2D::DeleteWindow(zWindow* window)
{
    // Ignores null and any window not in this scene's list.
    if (!IsWindowListed(window))
        return;
    DeleteWindowNow(window);
}

void zScene2D::Clear()
{
    // Each delete unlinks the head, so the loop ends when the list is empty.
    while (auto* window = static_cast<zWindow*>(windows.GetFirst()))
        DeleteWindowNow(window);
    // Widgets outside any window keep living: those showing a cached picture let go of it.
    for (zLinkedListEntry* e = widgetRegistry.GetFirst(); e != nullptr; e = e->next) {
        zWidget* widget = static_cast<zWidgetRecord*>(e)->widget;
        if (widget->typeId == zWidget::TypeBitmap) {
            // The cached picture is freed below by pictures.Clear; canvas widgets own their
            // pictures and are left alone.
            static_cast<zBitmapWidget*>(widget)->picture = nullptr;
            widget->Invalidate();
        }
    }
    // Scripts may hold Picture handles to cached pictures.
    for (zLinkedListEntry* e = pictures.GetFirst(); e != nullptr; e = e->next)
        SqSafePtrInvalidate(&static_cast<zScene2DPicture*>(e)->picture);
    pictures.Clear(true);
    skinComplete = 0;
    // Skin parts pointed into the cache just freed.
    std::fill(std::begin(skin), std::end(skin), nullptr);
    cursorWindow = nullptr;
    draggedWindow = nullptr;
    mouseNow = zMouseRecord{};
    mousePrev = zMouseRecord{};
}

zScene2DPicture* zScene2D::LoadPicture(const char* path)
{
    // Pictures are cached by path: a second load of the same path returns the same entry without
    // reading the file.
    if (path == nullptr)
        return nullptr;
    if (auto* found = static_cast<zScene2DPicture*>(pictures.FindByName(path)))
        return found;
    auto* entry = new (std::nothrow) zScene2DPicture(path);
    if (entry == nullptr) {
        LogError("zScene2D::LoadPicture") << "Failed to allocate new window system picture.\n";
        return nullptr;
    }
    // Everything is converted to ARGB32, the 32-bit form zPictureWidget::Draw blends; a failed
    // load is not cached, so a later call tries again.
    if (!zPictureIO::Load(entry->picture, path) || entry->picture.pixels == nullptr ||
        !entry->picture.ConvertTo(PixelFormatARGB32)) {
        LogError("zScene2D::LoadPicture") << "Failed to load new window system picture '" << path << "'.\n";
        delete entry;
        return nullptr;
    }
    pictures.Add(entry, true, true);
    return entry;
}

bool zScene2D::SetSkin(const char* const paths[SkinPartCount], int32_t backgroundColor, int32_t titleColorValue,
                       int32_t top, int32_t bottom, int32_t titleSizeValue, const char* fontName)
{
    // Every path must be given before anything loads; a missing one leaves the current skin
    // pictures and settings as they are and only marks the skin incomplete.
    for (int32_t i = 0; i < SkinPartCount; ++i) {
        if (paths == nullptr || paths[i] == nullptr) {
            skinComplete = 0;
            return false;
        }
    }
    bool complete = true;
    // A part that fails to load is stored as null, which SkinWidth reports as 0; colours and title
    // settings are set either way.
    for (int32_t i = 0; i < SkinPartCount; ++i) {
        skin[i] = LoadPicture(paths[i]);
        complete = complete && skin[i] != nullptr;
    }
    skinComplete = complete ? 1 : 0;
    skinBackgroundColor = backgroundColor;
    titleColor = titleColorValue;
    titleTop = top;
    titleBottom = bottom;
    titleSize = titleSizeValue;
    skinFontName = fontName;
    return complete;
}

void zScene2D::SetCursor(const char* path)
{
    // DeleteWindow also clears cursorWindow through ForgetWindow; a null path just removes the
    // cursor.
    if (cursorWindow != nullptr)
        DeleteWindow(cursorWindow);
    cursorWindow = nullptr;
    if (path == nullptr)
        return;
    const float origin[2] = {0.0f, 0.0f};
    auto* window = new (std::nothrow) zWindow(this, nullptr, -1, "SystemCursor", origin, nullptr);
    if (window == nullptr)
        return;
    window->SetBackgroundColor(0, 0, 0, 0);
    const bool loaded = window->SetBackgroundPicture(path);
    // The resolution-invariant flag makes ProcessMouse report scene coordinates through its
    // aspect-corrected formula; if the picture fails to load the window is not resized.
    window->style = zWindow::StyleAlwaysOnTop | zWindow::StyleResolutionInvariant;
    if (loaded)
        window->SetSize(float(window->backgroundPicture->picture.width),
                        float(window->backgroundPicture->picture.height));
    cursorWindow = window;
}

void zScene2D::SetCursorAutoHideDelay(float seconds)
{
    cursorHideDelay = seconds;
    // A delay of zero or less turns auto-hide off and brings the cursor back fully opaque at once.
    if (seconds <= 0.0f && cursorWindow != nullptr) {
        cursorWindow->SetOpacity(1.0f);
        cursorWindow->shown = 1;
    }
}

void zScene2D::LockToWindow(zWindow* window)
{
    if (window == nullptr) {
        LogWarning("zScene2D::LockToWindow") << "Cannot lock UI to NULL window.\n";
        return;
    }
    // Every window is unlocked, then locked again unless the target is itself or one of its
    // ancestors; with A parent of B, locking to A leaves A and B free and locks every other
    // window. The 256-step cap ends the walk on a parent cycle.
    for (zLinkedListEntry* e = windows.GetFirst(); e != nullptr; e = e->next) {
        auto* w = static_cast<zWindow*>(e);
        w->style &= ~zWindow::StyleLocked;
        bool underWindow = false;
        int32_t depth = 0;
        for (const zWindow* p = w; p != nullptr && depth < 256; p = p->parent, ++depth)
            underWindow = underWindow || p == window;
        if (!underWindow)
            w->style |= zWindow::StyleLocked;
    }
}

void zScene2D::Unlock()
{
    for (zLinkedListEntry* e = windows.GetFirst(); e != nullptr; e = e->next)
        static_cast<zWindow*>(e)->style &= ~zWindow::StyleLocked;
}

// The list's tail is the front, drawn last and hit-tested first; a listed after gets the window
// directly in front of it, otherwise the window goes to the tail.
void zScene2D::MoveWindowToFront(zWindow* window, zWindow* after)
{
    if (!IsWindowListed(window) || window == after)
        return;
    windows.Unlink(window);
    if (IsWindowListed(after))
        windows.InsertAfter(window, after, true);
    else
        windows.Add(window, true, true);
}

void zScene2D::MoveWindowToBack(zWindow* window, zWindow* before)
{
    // A listed before gets the window directly behind it; otherwise the window goes to the head,
    // behind every other window.
    if (!IsWindowListed(window) || window == before)
        return;
    windows.Unlink(window);
    if (IsWindowListed(before))
        windows.InsertBefore(window, before, true);
    else
        windows.Add(window, false, true);
}

void zScene2D::SetExcludeFromRecord(bool exclude)
{
    // Affects only windows listed now; windows added later are not changed.
    for (zLinkedListEntry* e = windows.GetFirst(); e != nullptr; e = e->next)
        static_cast<zWindow*>(e)->excludeFromRecord = exclude ? 1 : 0;
}

bool zScene2D::ExecCommand(zACECommand* command, float slice)
{
    if (command == nullptr)
        return false;
    if (command->code == CommandGlobalFade) {
        // The fade covers slice/remaining of what is left, e.g. a slice of 0.1 with 0.5 remaining
        // gives f = 0.2; a slice reaching the end, or nothing remaining, gives 1.
        const float f = command->remaining > 0.0f ? std::min(slice / command->remaining, 1.0f) : 1.0f;
        fadeAmount = StepToward(fadeAmount, command->parameters[0], f);
        return true;
    }
    return zACEUnit::ExecCommand(command, slice);
}

bool zScene2D::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    // Only a root named Scene2d is accepted.
    if (tag == nullptr || tag->GetName() != "Scene2d") {
        LogError("zScene2D::FromMetaTag") << "Could not parse 2d scene. Root tag id is incorrect ("
                                          << (tag != nullptr ? tag->GetName().Get() : "null") << ").\n";
        return false;
    }
    if (document != nullptr)
        sourceName = document->GetFileName();
    // ScriptUnit children go to the base class and others are warned about and skipped; a script
    // unit's parse result does not change the return value.
    for (zMetaTag* child = tag->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (child->GetName() == "ScriptUnit")
            zScriptUnit::FromMetaTag(document, child);
        else
            LogWarning("zScene2D::FromMetaTag") << "Unknown tag '" << child->GetName() << "' in <Scene2d>.\n";
    }
    return true;
}

zMetaTag* zScene2D::AsMetaTag(zLinkedListId*)
{
    auto* root = new (std::nothrow) zMetaTag("Scene2d");
    if (root == nullptr) {
        LogError("zScene2D::AsMetaTag") << "Could not create managed root tag to serialize.\n";
        return nullptr;
    }
    // A script unit that yields no tag leaves the root empty.
    if (zMetaTag* unit = zScriptUnit::AsMetaTag())
        root->AddChild(unit);
    return root;
}

void zScene2D::Render()
{
    // "OnUpdate" and the mouse's handlers may delete this scene.
    const zWeakRef<zScene2D> self = this;
    if (SetupFunctionCall("OnUpdate", &onUpdate))
        DoFunctionCall(0);
    if (self == nullptr)
        return;

    // useRawClock picks the raw frame delta over the other one; both are in ticks.
    const float dt = float(useRawClock ? GlobalRawFrameDelta : GlobalFrameDelta) * TicksToSeconds;
    Update(dt);
    {
        zLinkedListCursor cursor;
        while (auto* window = windows.NextAs<zWindow>(cursor))
            window->Update(dt);
    }

    // Windows that stay on top move to the tail, those that stay behind to the head.
    std::vector<zWindow*> order;
    // The list is copied first because each move unlinks and reinserts windows in the list being
    // walked; on-top windows move in list order and so keep their order among themselves.
    for (zLinkedListEntry* e = windows.GetFirst(); e != nullptr; e = e->next)
        order.push_back(static_cast<zWindow*>(e));
    for (zWindow* window : order) {
        if ((window->style & zWindow::StyleAlwaysOnTop) != 0)
            MoveWindowToFront(window, nullptr);
        else if ((window->style & zWindow::StyleAlwaysBehind) != 0)
            MoveWindowToBack(window, nullptr);
    }

    zRenderer* renderer = GetRenderer();
    float viewportWidth = virtualWidth, viewportHeight = virtualHeight;
    if (renderer != nullptr) {
        renderer->GetViewportSize(viewportWidth, viewportHeight);
        // The negated tests also catch NaN; a renderer without a usable viewport falls back to the
        // scene's virtual size.
        if (!(viewportWidth > 0.0f) || !(viewportHeight > 0.0f)) {
            viewportWidth = virtualWidth;
            viewportHeight = virtualHeight;
        }
    }
    // Without a cursor window the mouse is not read and no mouse events are sent.
    if (cursorWindow != nullptr) {
        ProcessMouse(viewportWidth, viewportHeight);
        if (self == nullptr)
            return;
    }

    if (renderer != nullptr) {
        renderer->SetViewMatrix(zMatrix4());
        zMatrix4 projection;
        // Only the x scale changes: virtual aspect times inverse viewport aspect times the global
        // ratio, e.g. 800x600 in 1920x1080 with ratio 1 gives 1.333 * 0.5625 = 0.75.
        projection.m[0] = (virtualWidth / virtualHeight) * (viewportHeight / viewportWidth) * GlobalAspectRatio;
        renderer->SetProjectionMatrix(projection);
    }
    // Head first, so later windows paint over earlier ones.
    for (zLinkedListEntry* e = windows.GetFirst(); e != nullptr; e = e->next)
        static_cast<zWindow*>(e)->Draw(renderer, false);
    if (cursorWindow != nullptr)
        cursorWindow->Draw(renderer, false);
    // The fade uses an identity projection and is drawn over everything, but only once it exceeds
    // 0.01.
    if (renderer != nullptr) {
        renderer->SetProjectionMatrix(zMatrix4());
        if (fadeAmount > 0.01f)
            DrawFade(renderer);
    }
}

void zScene2D::DrawFade(zRenderer* renderer)
{
    const float colour[4] = {fadeColor[0], fadeColor[1], fadeColor[2], fadeAmount};
    // Wound as the window quads are, clockwise on the screen: the other way
    // round the renderer culls them.
    const zVector topLeft(-1, 1, 0), topRight(1, 1, 0), bottomRight(1, -1, 0), bottomLeft(-1, -1, 0);
    // The two triangles cover clip space from -1 to 1 on both axes, the whole viewport.
    const zVector first[3] = {topLeft, topRight, bottomRight};
    const zVector second[3] = {topLeft, bottomRight, bottomLeft};
    renderer->DrawTriangle(first, colour, nullptr, nullptr, zWindow::DrawFlags);
    renderer->DrawTriangle(second, colour, nullptr, nullptr, zWindow::DrawFlags);
}

void zScene2D::ProcessMouse(float viewportWidth, float viewportHeight)
{
    // mouseNow is never reset, so the press widgets it stored stay until a later press or
    // ForgetWidget; mousePrev becomes a full copy of last frame.
    mousePrev = mouseNow;
    mouse.Update();
    int32_t value = 0;
    // A failed read keeps last frame's fraction; 65535 is the far edge, so 32768 gives about 0.5.
    if (mouse.PoolFunction(zMouseDevice::FunctionX, value))
        cursorFraction[0] = float(value) / 65535.0f;
    if (mouse.PoolFunction(zMouseDevice::FunctionY, value))
        cursorFraction[1] = float(value) / 65535.0f;
    const float fx = cursorFraction[0], fy = cursorFraction[1];
    cursorWindow->SetPosition(viewportWidth * fx, viewportHeight * fy);

    // Scripts set the virtual size and the aspect ratio: a zero or extreme one
    // makes these huge, infinite or NaN, which must not reach int32 directly.
    if ((cursorWindow->style & zWindow::StyleResolutionInvariant) != 0) {
        const float aspect = GlobalAspectRatio != 0.0f ? GlobalAspectRatio : 1.0f;
        // The offset from the centre is scaled by viewport aspect over virtual aspect: 800x600 in
        // 1920x1080 with ratio 1 scales by 1.333, so fx = 1 gives (0.5 * 1.333 + 0.5) * 800 = 933
        // and fx = 0.5 gives 400.
        mouseNow.x = SaturateToInt32(
            ((fx - 0.5f) / (virtualWidth / virtualHeight) * (viewportWidth / viewportHeight / aspect) + 0.5f) *
            virtualWidth);
        mouseNow.y = SaturateToInt32(virtualHeight * fy);
    } else {
        mouseNow.x = SaturateToInt32(viewportWidth * fx);
        mouseNow.y = SaturateToInt32(viewportHeight * fy);
    }
    // Raw viewport pixels are kept for windows placed in output pixels.
    mouseNow.pixelX = SaturateToInt32(viewportWidth * fx);
    mouseNow.pixelY = SaturateToInt32(viewportHeight * fy);
    const bool moved = mouseNow.x != mousePrev.x || mouseNow.y != mousePrev.y;

    if (cursorHideDelay > 0.0f) {
        // In ticks: seconds in a float stop telling frames apart after days.
        if (moved)
            cursorMovedAt = GlobalClock;
        // After the delay a fade to alpha 0 and hide starts unless the cursor is already running
        // commands; before it, any such fade is cancelled and the cursor shown at full opacity.
        if (float(GlobalClock - cursorMovedAt) * TicksToSeconds > cursorHideDelay) {
            if (!cursorWindow->IsRunning())
                commandManager.LoadACECommandList("toalpha 0.1,0; hide 0;", cursorWindow);
        } else {
            cursorWindow->ResetCommandList();
            cursorWindow->SetOpacity(1.0f);
            cursorWindow->shown = 1;
        }
    }

    int32_t button = 0;
    // A button counts as down only when its read succeeds and gives a non-zero value.
    mouseNow.left = mouse.PoolFunction(zMouseDevice::FunctionLeftButton, button) && button != 0;
    mouseNow.right = mouse.PoolFunction(zMouseDevice::FunctionRightButton, button) && button != 0;
    mouseNow.middle = mouse.PoolFunction(zMouseDevice::FunctionMiddleButton, button) && button != 0;

    // Every handler may delete widgets, windows, the cursor, the whole content
    // or this scene: after each call the step goes on only with what is still
    // alive, and stops at once when the scene is gone.
    const zWeakRef<zScene2D> self = this;
    if (draggedWindow != nullptr) {
        // In 64 bits: the positions may be the ends of the int32 range.
        int32_t x = 0, y = 0, previousX = 0, previousY = 0;
        CursorInWindowSpace(mouseNow, draggedWindow, x, y);
        CursorInWindowSpace(mousePrev, draggedWindow, previousX, previousY);
        // The window moves by the cursor's change in its own space, e.g. previousX 100 and x 130
        // add 30 to position[0].
        draggedWindow->SetPosition(draggedWindow->position[0] + float(int64_t(x) - previousX),
                                   draggedWindow->position[1] + float(int64_t(y) - previousY));
        SendWindowEvent(draggedWindow, UIEventMove);
        if (self == nullptr)
            return;
    }

    // The window under the cursor: the front-most sensitive, visible one.
    mouseNow.window = nullptr;
    // From tail to head, so the frontmost match wins; windows with opacity NaN or at most 0 are
    // skipped by the negated test.
    for (zLinkedListEntry* e = windows.GetLast(); e != nullptr; e = e->prev) {
        auto* window = static_cast<zWindow*>(e);
        if (window == cursorWindow || !window->IsShown() || !(window->opacity > 0.0f) ||
            (window->style & zWindow::StyleNonSensitive) != 0)
            continue;
        int32_t x = 0, y = 0;
        CursorInWindowSpace(mouseNow, window, x, y);
        if (StrictlyInside(window->RectToScreen(window->GetRect()), x, y)) {
            mouseNow.window = window;
            break;
        }
    }
    FindWidgetUnderCursor();

    const bool leftPressed = mouseNow.left && !mousePrev.left, leftReleased = !mouseNow.left && mousePrev.left;
    const bool rightPressed = mouseNow.right && !mousePrev.right, rightReleased = !mouseNow.right && mousePrev.right;
    const bool middlePressed = mouseNow.middle && !mousePrev.middle;
    const bool middleReleased = !mouseNow.middle && mousePrev.middle;
    // The press target is remembered so a release can tell a click from an up.
    if (leftPressed)
        mouseNow.leftPress = mouseNow.widget;
    if (rightPressed)
        mouseNow.rightPress = mouseNow.widget;
    if (middlePressed)
        mouseNow.middlePress = mouseNow.widget;

    if (draggedWindow == nullptr && mouseNow.widget != nullptr) {
        const zWeakRef<zWidget> widget = mouseNow.widget;
        const bool sameAsBefore = widget == mousePrev.widget;
        // Each step needs the scene, the widget and its window, and the mouse
        // still pointing at it.
        auto still = [&] {
            return self != nullptr && widget != nullptr && mouseNow.widget == widget && mouseNow.window != nullptr;
        };
        // A release over the widget pressed, with the same widget hovered last frame, is a click,
        // otherwise an up: press on A, move to B, release gives B a LeftMouseUp.
        if (leftReleased && still())
            Bubble(sameAsBefore && widget == mouseNow.leftPress ? UIEventLeftMouseClick : UIEventLeftMouseUp, widget);
        if (rightReleased && still())
            Bubble(sameAsBefore && widget == mouseNow.rightPress ? UIEventRightMouseClick : UIEventRightMouseUp,
                   widget);
        if (middleReleased && still())
            Bubble(sameAsBefore && widget == mouseNow.middlePress ? UIEventMiddleMouseClick : UIEventMiddleMouseUp,
                   widget);
        // An unhandled left press on a widget with no click handler of its own starts dragging a
        // movable, unlocked window.
        if (leftPressed && still() && !Bubble(UIEventLeftMouseDown, widget) && still()) {
            zWindow* window = mouseNow.window;
            if (!widget->handlers.HasHandler(UIEventLeftMouseClick) && (window->style & zWindow::StyleMovable) != 0 &&
                (window->style & zWindow::StyleLocked) == 0)
                draggedWindow = window;
        }
        // An unhandled right press toggles shading on a window with a skinned title bar, sending
        // Shade or Unshade first; that handler may delete the window, hence the weak reference.
        if (rightPressed && still() && !Bubble(UIEventRightMouseDown, widget) && still()) {
            const zWeakRef<zWindow> window = mouseNow.window;
            if (!widget->handlers.HasHandler(UIEventRightMouseClick) &&
                (window->style & (zWindow::StyleNoTitleBar | zWindow::StyleNonSkinned)) == 0) {
                const bool shade = !window->shaded;
                SendWindowEvent(window, shade ? UIEventShade : UIEventUnshade);
                if (self != nullptr && window != nullptr)
                    window->SetShaded(shade);
            }
        }
        if (middlePressed && still())
            Bubble(UIEventMiddleMouseDown, widget);
        if (still() && (mouseNow.x != mousePrev.x || (mouseNow.y != mousePrev.y && sameAsBefore)))
            Bubble(UIEventMouseMove, widget);
        if (self == nullptr)
            return;
    }

    // A press on a window's background starts dragging it when movable and unlocked; a press
    // outside every window cancels any drag.
    if (mouseNow.widget == nullptr && leftPressed) {
        zWindow* window = mouseNow.window;
        if (window == nullptr)
            draggedWindow = nullptr;
        else if ((window->style & zWindow::StyleMovable) != 0 && (window->style & zWindow::StyleLocked) == 0)
            draggedWindow = window;
    }
    // Releasing the left button always ends a drag.
    if (draggedWindow != nullptr && leftReleased)
        draggedWindow = nullptr;

    // The mouse records forget deleted windows: read them again after each call.
    const zWeakRef<zWindow> previousWindow = mousePrev.window;
    const zWeakRef<zWindow> currentWindow = mouseNow.window;
    if (currentWindow != nullptr) {
        // Widget enter and leave events for the window under the cursor come first, then the
        // window's own MouseEnter when it differs from last frame's.
        SendEnterLeave(currentWindow);
        if (self == nullptr)
            return;
        if (currentWindow != nullptr && currentWindow != previousWindow)
            SendWindowEvent(currentWindow, UIEventMouseEnter);
        if (self == nullptr)
            return;
    }
    // The window left behind gets its widgets' leave events, then its own MouseLeave.
    if (previousWindow != nullptr && previousWindow != mouseNow.window) {
        SendEnterLeave(previousWindow);
        if (self != nullptr && previousWindow != nullptr)
            SendWindowEvent(previousWindow, UIEventMouseLeave);
    }
}

void zScene2D::CursorInWindowSpace(const zMouseRecord& record, const zWindow* window, int32_t& x, int32_t& y)
{
    // A window is hit where it is drawn: its placement is in output pixels
    // when it is resolution invariant, in the scene's units otherwise.
    const bool pixels = (window->style & zWindow::StyleResolutionInvariant) != 0;
    x = pixels ? record.pixelX : record.x;
    y = pixels ? record.pixelY : record.y;
}

void zScene2D::FindWidgetUnderCursor()
{
    zWindow* window = mouseNow.window;
    mouseNow.widget = nullptr;
    if (window == nullptr || window->rootWidget == nullptr || window->rootWidget->hidden)
        return;
    int32_t x = 0, y = 0;
    CursorInWindowSpace(mouseNow, window, x, y);
    zWidget* widget = window->rootWidget;
    // Descends from the root taking at each level the first visible child that strictly contains
    // the point, and stops when none does, so the root is the result when no child matches; a
    // hidden root gives no widget and the cap bounds the descent.
    for (int32_t depth = 0; depth < 1024; ++depth) {
        zWidget* match = nullptr;
        zWidgetCursor cursor;
        while (zWidget* child = widget->GetNextChild(cursor)) {
            if (!child->hidden && StrictlyInside(window->RectToScreen(child->rect), x, y)) {
                match = child;
                break;
            }
        }
        if (match == nullptr)
            break;
        widget = match;
    }
    mouseNow.widget = widget;
}

bool zScene2D::Bubble(int32_t event, zWidget* widget)
{
    // Widgets without a window of their own use the window under the cursor.
    zWindow* window = widget->window != nullptr ? widget->window : mouseNow.window;
    // A locked window's widgets get nothing and the event counts as unhandled.
    if (window == nullptr || (window->style & zWindow::StyleLocked) != 0)
        return false;
    zUIEventArgs args;
    args.window = window;
    args.widget = widget;
    args.id = widget->id;
    args.x = mouseNow.x;
    args.y = mouseNow.y;
    args.leftDown = mouseNow.left != 0;
    args.rightDown = mouseNow.right != 0;
    args.middleDown = mouseNow.middle != 0;
    // The nearest widget, going up through parents, with a handler for this event gets it and its
    // result is returned; the window's handlers get events no widget handles.
    for (zWidget* w = widget; w != nullptr; w = w->parent) {
        if (w->handlers.HasHandler(event))
            return w->handlers.Call(event, args);
    }
    return window->handlers.Call(event, args);
}

bool zScene2D::SendWindowEvent(zWindow* window, int32_t event)
{
    // Window events carry the window's position instead of cursor and widget data.
    if (window == nullptr || (window->style & zWindow::StyleLocked) != 0)
        return false;
    zUIEventArgs args;
    args.isWindowEvent = true;
    args.window = window;
    args.windowX = window->position[0];
    args.windowY = window->position[1];
    return window->handlers.Call(event, args);
}

void zScene2D::SendEnterLeave(zWindow* window)
{
    if (window->rootWidget == nullptr || (window->style & zWindow::StyleLocked) != 0)
        return;
    // A point counts for a window's widgets only while the cursor was over
    // that window, so a widget hidden behind another window gets nothing.
    const bool nowHere = mouseNow.window == window;
    const bool beforeHere = mousePrev.window == window;
    int32_t nowX = 0, nowY = 0, beforeX = 0, beforeY = 0;
    CursorInWindowSpace(mouseNow, window, nowX, nowY);
    CursorInWindowSpace(mousePrev, window, beforeX, beforeY);
    // Events are collected before any handler runs so the tree is not walked while handlers change
    // it.
    std::vector<std::pair<zWidget*, int32_t>> events;
    std::vector<zWidget*> stack{window->rootWidget};
    while (!stack.empty()) {
        zWidget* widget = stack.back();
        stack.pop_back();
        // A hidden widget is skipped with its whole subtree, since its children are never pushed.
        if (widget->hidden)
            continue;
        const zPicture::Rect screen = window->RectToScreen(widget->rect);
        const bool inNow = nowHere && StrictlyInside(screen, nowX, nowY);
        const bool inBefore = beforeHere && StrictlyInside(screen, beforeX, beforeY);
        // Enter fires when the point is inside now but not before, leave the opposite; a child and
        // its parent each get their own event.
        if (inNow && !inBefore)
            events.emplace_back(widget, UIEventMouseEnter);
        else if (inBefore && !inNow)
            events.emplace_back(widget, UIEventMouseLeave);
        zWidgetCursor cursor;
        std::vector<zWidget*> children;
        while (zWidget* child = widget->GetNextChild(cursor))
            children.push_back(child);
        // Children are pushed in reverse so they pop in their own order, giving a depth-first
        // pre-order walk.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    // Handlers may delete any widget of the list, its window, the content or
    // the scene: the rest go only to widgets still alive in a listed window.
    const zWeakRef<zScene2D> self = this;
    std::vector<zWeakRef<zWidget>> targets;
    targets.reserve(events.size());
    for (const auto& event : events)
        targets.emplace_back(event.first);
    for (size_t i = 0; i < events.size() && self != nullptr; ++i) {
        const zWeakRef<zWidget>& widget = targets[i];
        // A widget whose window is by now unlisted or locked is skipped.
        if (widget == nullptr || !IsWindowListed(widget->window) ||
            (widget->window->style & zWindow::StyleLocked) != 0)
            continue;
        zUIEventArgs args;
        args.window = widget->window;
        args.widget = widget;
        args.id = widget->id;
        args.x = mouseNow.x;
        args.y = mouseNow.y;
        args.leftDown = mouseNow.left != 0;
        args.rightDown = mouseNow.right != 0;
        args.middleDown = mouseNow.middle != 0;
        widget->handlers.Call(events[i].second, args);
    }
}
