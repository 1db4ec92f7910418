#include "SceneTestSupport.h"

#include "core/camera/zCamera.h"
#include "ui/zSizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Seen = std::vector<std::pair<const void*, int32_t>>;

// A window whose root row holds two spacers, A on the left half and B on the
// right.
zWindow* SplitWindow(zScene2D* scene, const char* title, float x, float y, float width, float height,
                     zHorizontalSizer*& row, zSpacerWidget*& a, zSpacerWidget*& b)
{
    const float position[2] = {x, y};
    const float size[2] = {width, height};
    auto* window = new zWindow(scene, nullptr, 1, title, position, size);
    row = new zHorizontalSizer(scene, 10);
    row->SetMargins(0, 0, 0, 0);
    a = new zSpacerWidget(scene, 11);
    b = new zSpacerWidget(scene, 12);
    row->AddWidget(a);
    row->AddWidget(b);
    window->SetBaseWidget(row);
    return window;
}

// A window at (100, 100) of 200 x 100 whose root row holds two spacers, A on
// the left half and B on the right; a cursor window makes the mouse count.
class MouseRouting : public SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        window = SplitWindow(scene.get(), "Panel", 100.0f, 100.0f, 200.0f, 100.0f, row, a, b);
        scene->SetCursor("ui/ui_check_false.tga");
        ASSERT_NE(scene->cursorWindow, nullptr);
        Frame(700, 700); // lays the window out
        Frame(700, 700); // and hit-tests it where it now is
        ASSERT_EQ(a->rect.x1, 100);
        ASSERT_EQ(scene->mouseNow.window, nullptr);
    }

    zWindow* window = nullptr;
    zHorizontalSizer* row = nullptr;
    zSpacerWidget* a = nullptr;
    zSpacerWidget* b = nullptr;
};

TEST_F(MouseRouting, PressAndReleaseOnOneWidgetIsAClick)
{
    Listen(a);
    Frame(150, 150);
    Take();
    Frame(150, 150, true);
    EXPECT_EQ(Take(), (Seen{{a, UIEventLeftMouseDown}}));
    Frame(150, 150, false);
    EXPECT_EQ(Take(), (Seen{{a, UIEventLeftMouseClick}}));
}

TEST_F(MouseRouting, ReleaseElsewhereOrAfterLeavingIsAnUp)
{
    Listen(a);
    Listen(b);
    Frame(150, 150);
    Frame(150, 150, true);
    Frame(250, 150, true);
    Take();
    Frame(250, 150, false);
    EXPECT_EQ(Take(), (Seen{{b, UIEventLeftMouseUp}})) << "pressed on A, released on B";

    // Back on A for the release, but the frame before it was on B.
    Frame(150, 150, true);
    Frame(250, 150, true);
    Take();
    input.x = 150;
    Frame(150, 150, false);
    const Seen seen = Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::pair<const void*, int32_t>{a, UIEventLeftMouseUp}));
}

TEST_F(MouseRouting, EventsBubbleToTheParentThenTheWindow)
{
    Listen(window);
    Frame(150, 150);
    Take();
    Frame(150, 150, true);
    Frame(150, 150);
    Seen seen = Take();
    EXPECT_EQ(seen, (Seen{{window, UIEventLeftMouseDown}, {window, UIEventLeftMouseClick}}));
    ASSERT_FALSE(events.empty() && seen.empty());

    // A handler on the row takes the child's events before the window.
    row->handlers.SetHandler(UIEventLeftMouseClick, std::make_shared<RecordingHandler>(events, row));
    Frame(150, 150, true);
    Frame(150, 150);
    seen = Take();
    EXPECT_EQ(seen, (Seen{{window, UIEventLeftMouseDown}, {row, UIEventLeftMouseClick}}));
}

TEST_F(MouseRouting, HandlerStopsBubblingWhateverItReturns)
{
    Listen(window);
    a->handlers.SetHandler(UIEventLeftMouseDown, std::make_shared<RecordingHandler>(events, a));
    Frame(150, 150);
    Take();
    Frame(150, 150, true);
    EXPECT_EQ(Take(), (Seen{{a, UIEventLeftMouseDown}}));
}

TEST_F(MouseRouting, WidgetEventsCarryTheCursorAndButtons)
{
    Listen(a);
    Frame(150, 160);
    events.clear();
    Frame(150, 160, true);
    ASSERT_EQ(events.size(), 1u);
    const zUIEventArgs& args = events[0].args;
    EXPECT_EQ(args.window, window);
    EXPECT_EQ(args.widget, a);
    EXPECT_EQ(args.id, 11);
    EXPECT_EQ(args.cursorId, 0);
    EXPECT_NEAR(args.x, 150, 1);
    EXPECT_NEAR(args.y, 160, 1);
    EXPECT_TRUE(args.leftDown);
    EXPECT_FALSE(args.rightDown);
}

TEST_F(MouseRouting, EnterAndLeaveFollowTheCursor)
{
    Listen(a);
    Listen(b);
    Listen(row);
    Listen(window);
    Frame(150, 150);
    // Clicks and moves go first, then enter and leave, widgets before their window.
    EXPECT_EQ(Take(), (Seen{{a, UIEventMouseMove}, {row, UIEventMouseEnter}, {a, UIEventMouseEnter},
                            {window, UIEventMouseEnter}}));
    Frame(250, 150);
    EXPECT_EQ(Take(), (Seen{{b, UIEventMouseMove}, {a, UIEventMouseLeave}, {b, UIEventMouseEnter}}));
    Frame(500, 500);
    EXPECT_EQ(Take(), (Seen{{row, UIEventMouseLeave}, {b, UIEventMouseLeave}, {window, UIEventMouseLeave}}));
}

TEST_F(MouseRouting, WithoutACursorWindowNothingHappens)
{
    Listen(a);
    Listen(window);
    window->style |= zWindow::StyleMovable;
    scene->SetCursor(nullptr);
    Frame(150, 150);
    Frame(150, 150, true);
    Frame(250, 200, true);
    Frame(250, 200);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(scene->draggedWindow, nullptr);
    EXPECT_FLOAT_EQ(window->position[0], 100.0f);
}

TEST_F(MouseRouting, MovableWindowDragsFromAWidgetWithoutClickHandler)
{
    window->style |= zWindow::StyleMovable;
    Listen(window);
    window->handlers.SetHandler(UIEventLeftMouseDown, nullptr);
    Frame(150, 150);
    Frame(150, 150, true);
    EXPECT_EQ(scene->draggedWindow, window);
    const int32_t x0 = scene->mouseNow.x, y0 = scene->mouseNow.y;
    Take();
    Frame(180, 170, true);
    EXPECT_FLOAT_EQ(window->position[0], 100.0f + float(scene->mouseNow.x - x0));
    EXPECT_FLOAT_EQ(window->position[1], 100.0f + float(scene->mouseNow.y - y0));
    const Seen seen = Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::pair<const void*, int32_t>{window, UIEventMove}));
    Frame(180, 170, false);
    EXPECT_EQ(scene->draggedWindow, nullptr);
    // A click handler on the widget keeps the window still.
    a->handlers.SetHandler(UIEventLeftMouseClick, std::make_shared<RecordingHandler>(events, a));
    Frame(150, 150);
    Frame(150, 150, true);
    EXPECT_EQ(scene->draggedWindow, nullptr);
}

TEST_F(MouseRouting, WindowWithoutWidgetsDragsAndEmptySpaceClearsTheDrag)
{
    window->SetBaseWidget(nullptr);
    window->style |= zWindow::StyleMovable;
    Frame(150, 150);
    Frame(150, 150, true);
    EXPECT_EQ(scene->draggedWindow, window);
    Frame(150, 150, false);
    EXPECT_EQ(scene->draggedWindow, nullptr);
    // A press on empty space clears a drag left over.
    Frame(700, 700, false);
    scene->draggedWindow = window;
    Frame(700, 700, true);
    EXPECT_EQ(scene->draggedWindow, nullptr);
}

TEST_F(MouseRouting, LockedWindowHidesWhatIsBehindButGetsNoEvents)
{
    const float position[2] = {100.0f, 100.0f};
    const float size[2] = {200.0f, 100.0f};
    auto* front = new zWindow(scene.get(), nullptr, 2, "Front", position, size);
    auto* other = new zWindow(scene.get(), nullptr, 3, "Other", nullptr, nullptr);
    other->SetPosition(900, 700);
    Listen(front);
    Listen(window);
    Listen(a);
    scene->LockToWindow(other);
    EXPECT_NE(front->style & zWindow::StyleLocked, 0);
    EXPECT_EQ(other->style & zWindow::StyleLocked, 0);
    Frame(5, 5);
    Frame(150, 150);
    Frame(150, 150, true);
    Frame(150, 150);
    EXPECT_EQ(scene->mouseNow.window, front);
    EXPECT_TRUE(events.empty());
    scene->Unlock();
    Frame(700, 700);
    Take();
    Frame(150, 150);
    EXPECT_EQ(Take(), (Seen{{front, UIEventMouseEnter}}));
}

TEST_F(MouseRouting, RightPressShadesAndUnshadesASkinnedWindow)
{
    Listen(window);
    window->handlers.SetHandler(UIEventRightMouseDown, nullptr);
    Frame(150, 150);
    Take();
    Frame(150, 150, false, true);
    EXPECT_EQ(Take(), (Seen{{window, UIEventShade}}));
    EXPECT_EQ(window->shaded, 1);
    Frame(150, 110, false, false);
    Take();
    // Shaded to the (missing) skin's top edge: nothing left to hit.
    Frame(150, 110, false, true);
    EXPECT_EQ(scene->mouseNow.window, nullptr);
    window->SetShaded(false);
    Frame(150, 150, false, false);
    Take();
    window->style |= zWindow::StyleNoTitleBar;
    Frame(150, 150, false, true);
    EXPECT_EQ(window->shaded, 0) << "a window without title bar does not shade";
}

TEST_F(MouseRouting, DeletingAWindowClearsEveryReferenceToIt)
{
    window->style |= zWindow::StyleMovable;
    Frame(150, 150);
    Frame(150, 150, true);
    ASSERT_EQ(scene->draggedWindow, window);
    ASSERT_EQ(scene->mouseNow.window, window);
    ASSERT_EQ(scene->mouseNow.widget, a);
    scene->DeleteWindow(window);
    EXPECT_EQ(scene->draggedWindow, nullptr);
    EXPECT_EQ(scene->mouseNow.window, nullptr);
    EXPECT_EQ(scene->mousePrev.window, nullptr);
    EXPECT_EQ(scene->mouseNow.widget, nullptr);
    EXPECT_EQ(scene->mouseNow.leftPress, nullptr);
    Frame(180, 160, true);
    Frame(180, 160, false);
    // The cursor window too.
    scene->DeleteWindow(scene->cursorWindow);
    EXPECT_EQ(scene->cursorWindow, nullptr);
    Frame(10, 10);
}

TEST_F(MouseRouting, ClearForgetsTheDraggedWindow)
{
    window->style |= zWindow::StyleMovable;
    Frame(150, 150);
    Frame(150, 150, true);
    ASSERT_EQ(scene->draggedWindow, window);
    scene->Clear();
    EXPECT_EQ(scene->draggedWindow, nullptr);
    EXPECT_EQ(scene->cursorWindow, nullptr);
    EXPECT_EQ(scene->mousePrev.window, nullptr);
    EXPECT_EQ(scene->windows.GetCount(), 0);
    Frame(160, 150, true);
}

// A handler that deletes the window it is called for.
class DeletingHandler : public zUIEventHandler {
public:
    DeletingHandler(zScene2D* scene, zWindow* window) : scene(scene), window(window) {}
    void Call(int32_t, const zUIEventArgs&) override { scene->DeleteWindow(window); }
    zScene2D* scene;
    zWindow* window;
};

TEST_F(MouseRouting, AHandlerMayDeleteItsOwnWindow)
{
    Listen(b);
    a->handlers.SetHandler(UIEventLeftMouseDown, std::make_shared<DeletingHandler>(scene.get(), window));
    Frame(150, 150);
    Frame(150, 150, true);
    EXPECT_EQ(scene->windows.GetCount(), 1) << "only the cursor window is left";
    Frame(250, 150, true);
    Frame(250, 150, false);
    EXPECT_TRUE(events.empty());
}

TEST_F(MouseRouting, DeletingAWidgetInAnEnterHandlerSkipsItsPendingEvents)
{
    class DeleteWidget : public zUIEventHandler {
    public:
        explicit DeleteWidget(zWidget* w) : widget(w) {}
        void Call(int32_t, const zUIEventArgs&) override
        {
            delete widget;
            widget = nullptr;
        }
        zWidget* widget;
    };
    row->handlers.SetHandler(UIEventMouseEnter, std::make_shared<DeleteWidget>(a));
    Listen(b);
    Frame(150, 150);
    EXPECT_EQ(row->GetChildCount(), 1);
    Frame(250, 150);
    Frame(150, 150, true);
}

TEST_F(MouseRouting, HitTestSkipsHiddenInsensitiveAndTransparentWindows)
{
    const float position[2] = {100.0f, 100.0f};
    const float size[2] = {200.0f, 100.0f};
    auto* front = new zWindow(scene.get(), nullptr, 2, "Front", position, size);
    for (auto change : {+[](zWindow* w) { w->shown = 0; }, +[](zWindow* w) { w->style |= zWindow::StyleNonSensitive; },
                        +[](zWindow* w) { w->SetOpacity(0.0f); }}) {
        front->shown = 1;
        front->style = 0;
        front->SetOpacity(1.0f);
        Frame(150, 150);
        Frame(151, 150);
        ASSERT_EQ(scene->mouseNow.window, front);
        change(front);
        Frame(150, 150);
        EXPECT_EQ(scene->mouseNow.window, window);
    }
    // A child of a hidden parent is not hit; a child of a shaded parent is.
    front->shown = 1;
    front->style = 0;
    front->SetOpacity(1.0f);
    auto* child = new zWindow(scene.get(), front, 4, "Child", nullptr, size);
    child->SetPosition(0, 0);
    Frame(150, 150);
    Frame(151, 150);
    ASSERT_EQ(scene->mouseNow.window, child);
    front->SetShaded(true);
    Frame(150, 150);
    EXPECT_EQ(scene->mouseNow.window, child);
    front->shown = 0;
    Frame(151, 150);
    EXPECT_EQ(scene->mouseNow.window, window);
}

} // namespace

namespace {

TEST_F(MouseRouting, CursorHidesAfterItsDelayAndComesBackOnMove)
{
    zWindow* cursor = scene->cursorWindow;
    scene->SetCursorAutoHideDelay(0.5f);
    GlobalClock = 0;
    GlobalFrameDelta = 500; // 0.05 s a frame
    Frame(400, 400);
    GlobalClock = 10000; // one second later, without a move
    for (int i = 0; i < 6; ++i)
        Frame(400, 400);
    EXPECT_EQ(cursor->shown, 0);
    EXPECT_NEAR(cursor->opacity, 0.0f, 1e-5);
    Frame(420, 400);
    EXPECT_EQ(cursor->shown, 1);
    EXPECT_FLOAT_EQ(cursor->opacity, 1.0f);
    scene->SetCursorAutoHideDelay(0.0f);
    GlobalClock = 0;
    GlobalFrameDelta = 0;
}

uint32_t FrameTicks = 0;

TEST_F(MouseRouting, CursorHidesPastTheInt32RangeOfTheClock)
{
    // The clock driven by frames from just below 2^31 ticks (59.65 hours) on.
    const zTimer::TickSource previous = SetFrameClockSource([] { return FrameTicks; });
    FrameTicks = 1000;
    GlobalClockLastTime = 0;
    zWindow* cursor = scene->cursorWindow;
    scene->SetCursorAutoHideDelay(0.5f);
    UpdateFrameClock();
    GlobalClock = std::numeric_limits<int32_t>::max() - 1000;
    Frame(400, 400);
    int frames = 0;
    for (; cursor->shown != 0 && frames < 40; ++frames) {
        FrameTicks += 500;
        UpdateFrameClock();
        Frame(400, 400);
    }
    SetFrameClockSource(previous);
    EXPECT_EQ(cursor->shown, 0);
    // Shown until more than half a second has passed (10 frames), then faded out.
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 20);
    scene->SetCursorAutoHideDelay(0.0f);
    GlobalClock = 0;
    GlobalFrameDelta = 0;
    GlobalRawFrameDelta = 0;
    GlobalClockLastTime = 0;
}

TEST_F(MouseRouting, ScreenPositionMapsThroughTheWindow)
{
    window->SetScale(2, 2);
    Frame(700, 700);
    float x = 10, y = 20;
    b->GetScreenPosition(x, y);
    EXPECT_FLOAT_EQ(x, (10.0f - float(b->rect.x0) - 100.0f) / 2.0f);
    EXPECT_FLOAT_EQ(y, (20.0f - float(b->rect.y0) - 100.0f) / 2.0f);
}

} // namespace

namespace {

// A handler that runs an action once, however often it is called.
class ActionHandler : public zUIEventHandler {
public:
    explicit ActionHandler(std::function<void()> action) : action(std::move(action)) {}
    void Call(int32_t, const zUIEventArgs&) override
    {
        ++calls;
        if (calls == 1)
            action();
    }
    std::function<void()> action;
    int32_t calls = 0;
};

// Every event the mouse step sends may delete anything of the scene from its
// handler: the step goes on with what is left, or stops at once when the scene
// itself is gone.
TEST_F(MouseRouting, HandlersMayDeleteWhatTheMouseStepWorksOn)
{
    enum Target { OnWidget, OnWindow };
    const struct {
        const char* name;
        Target target;
        int32_t event;
        uint32_t style;
        // Cursor (x, y) and left and right buttons, frame by frame.
        std::vector<std::tuple<int32_t, int32_t, bool, bool>> frames;
    } triggers[] = {
        {"widget left down", OnWidget, UIEventLeftMouseDown, 0, {{150, 150, false, false}, {150, 150, true, false}}},
        {"widget left click", OnWidget, UIEventLeftMouseClick, 0,
         {{150, 150, false, false}, {150, 150, true, false}, {150, 150, false, false}}},
        {"widget right down", OnWidget, UIEventRightMouseDown, 0, {{150, 150, false, false}, {150, 150, false, true}}},
        {"widget enter", OnWidget, UIEventMouseEnter, 0, {{150, 150, false, false}}},
        {"widget leave", OnWidget, UIEventMouseLeave, 0, {{150, 150, false, false}, {250, 150, false, false}}},
        {"widget move", OnWidget, UIEventMouseMove, 0, {{150, 150, false, false}}},
        {"window enter", OnWindow, UIEventMouseEnter, 0, {{150, 150, false, false}}},
        {"window leave", OnWindow, UIEventMouseLeave, 0, {{150, 150, false, false}, {700, 700, false, false}}},
        {"window shade", OnWindow, UIEventShade, 0, {{150, 150, false, false}, {150, 150, false, true}}},
        {"window drag", OnWindow, UIEventMove, zWindow::StyleMovable,
         {{150, 150, false, false}, {150, 150, true, false}, {170, 150, true, false}}},
    };
    const struct {
        const char* name;
        std::function<void(zWindow* other)> act;
        // Windows left (the cursor's included) when the scene is still there.
        int32_t windowsLeft;
    } deletions[] = {
        {"its widget", [this](zWindow*) { delete a; }, 3},
        {"its window", [this](zWindow*) { scene->DeleteWindow(window); }, 2},
        {"another window", [this](zWindow* other) { scene->DeleteWindow(other); }, 2},
        {"the cursor", [this](zWindow*) { scene->SetCursor(nullptr); }, 2},
        {"the content", [this](zWindow*) { scene->Clear(); }, 0},
        {"the scene", [this](zWindow*) { scene.reset(); }, -1},
    };
    for (const auto& trigger : triggers) {
        for (const auto& deletion : deletions) {
            SCOPED_TRACE(std::string(trigger.name) + " deletes " + deletion.name);
            // A fresh scene as the fixture builds it, and a second window aside.
            TearDown();
            SetUp();
            const float position[2] = {1000.0f, 800.0f};
            const float size[2] = {100.0f, 50.0f};
            zWindow* other = new zWindow(scene.get(), nullptr, 2, "Other", position, size);
            window->style |= trigger.style;
            auto handler = std::make_shared<ActionHandler>([&, other] { deletion.act(other); });
            if (trigger.target == OnWidget)
                a->handlers.SetHandler(trigger.event, handler);
            else
                window->handlers.SetHandler(trigger.event, handler);
            for (const auto& [x, y, left, right] : trigger.frames) {
                if (scene != nullptr)
                    Frame(x, y, left, right);
            }
            EXPECT_EQ(handler->calls, 1);
            if (deletion.windowsLeft < 0) {
                EXPECT_EQ(scene, nullptr);
                scene = std::make_unique<zScene2D>(&core, nullptr, &input);
                continue;
            }
            EXPECT_EQ(scene->windows.GetCount(), deletion.windowsLeft);
            // The scene goes on over what is left.
            Frame(150, 150);
            Frame(250, 150, true);
            Frame(250, 150);
        }
    }
}

// The settings scripts control that feed the cursor's position: an internal
// resolution of 0 x 0 (0 / 0), aspect ratios near 0 or NaN, a viewport larger
// than int32 pixels. The position saturates at the ends of the int32 range
// (NaN at 0) instead of converting out of range, which is undefined; a
// coordinate the settings leave finite stays where it was (nullopt).
struct HostileCursorCase {
    const char* label;
    float virtualWidth, virtualHeight;
    float aspect;
    bool invariant; // the cursor's default style
    float outputWidth, outputHeight;
    std::optional<int32_t> x, y;
};

void PrintTo(const HostileCursorCase& c, std::ostream* out)
{
    *out << c.label;
}

class HostileCursor : public MouseRouting, public ::testing::WithParamInterface<HostileCursorCase> {
protected:
    void TearDown() override
    {
        GlobalAspectRatio = savedAspect;
        MouseRouting::TearDown();
    }
    // With the cursor right of and below the centre: a frame with the usual
    // settings, then one with the case's. The first one's position.
    std::pair<int64_t, int64_t> HostileFrames(bool left)
    {
        const HostileCursorCase& c = GetParam();
        Frame(960, 720, left);
        const std::pair<int64_t, int64_t> usual{scene->mouseNow.x, scene->mouseNow.y};
        scene->virtualWidth = c.virtualWidth;
        scene->virtualHeight = c.virtualHeight;
        GlobalAspectRatio = c.aspect;
        if (!c.invariant)
            scene->cursorWindow->style &= ~uint32_t(zWindow::StyleResolutionInvariant);
        renderer->outputWidth = c.outputWidth;
        renderer->outputHeight = c.outputHeight;
        Frame(960, 720, left);
        return usual;
    }

    const float savedAspect = GlobalAspectRatio;
};

TEST_P(HostileCursor, PositionSaturates)
{
    const HostileCursorCase& c = GetParam();
    const auto [x, y] = HostileFrames(false);
    EXPECT_EQ(scene->mouseNow.x, c.x.value_or(x));
    EXPECT_EQ(scene->mouseNow.y, c.y.value_or(y));
    EXPECT_EQ(scene->mouseNow.window, nullptr);
}

// A window dragged to the end of the range moves by the whole distance,
// counted without overflowing int32.
TEST_P(HostileCursor, ADraggedWindowFollowsWithoutOverflow)
{
    const HostileCursorCase& c = GetParam();
    window->style |= zWindow::StyleMovable;
    Frame(150, 150);
    Frame(150, 150, true);
    ASSERT_EQ(scene->draggedWindow, window);
    const float before[2] = {window->position[0], window->position[1]};
    // The usual frame moves the window too: only the hostile one is counted.
    const int64_t startX = scene->mouseNow.x, startY = scene->mouseNow.y;
    const auto [x, y] = HostileFrames(true);
    EXPECT_FLOAT_EQ(window->position[0], before[0] + float(x - startX) + float(c.x.value_or(x) - x));
    EXPECT_FLOAT_EQ(window->position[1], before[1] + float(y - startY) + float(c.y.value_or(y) - y));
}

const float Nan = std::numeric_limits<float>::quiet_NaN();

const HostileCursorCase HostileCursorCases[] = {
    {"ZeroInternalResolution", 0.0f, 0.0f, 1.0f, true, 1280.0f, 960.0f, 0, 0},
    {"TinyAspectRatio", 1280.0f, 960.0f, 1e-30f, true, 1280.0f, 960.0f, INT32_MAX, std::nullopt},
    {"TinyNegativeAspectRatio", 1280.0f, 960.0f, -1e-30f, true, 1280.0f, 960.0f, INT32_MIN, std::nullopt},
    {"NaNAspectRatio", 1280.0f, 960.0f, Nan, true, 1280.0f, 960.0f, 0, std::nullopt},
    {"ViewportBeyondInt32", 1280.0f, 960.0f, 1.0f, false, 1e30f, 1e30f, INT32_MAX, INT32_MAX},
};

INSTANTIATE_TEST_SUITE_P(Settings, HostileCursor, ::testing::ValuesIn(HostileCursorCases),
                         [](const ::testing::TestParamInfo<HostileCursorCase>& info) {
                             return std::string(info.param.label);
                         });

} // namespace

namespace {

// A resolution-invariant window is laid out in output pixels: drawn at
// (300..600, 400..600) whatever the output size, with spacers A (left half)
// and B (right half). The cursor is in client pixels over an output of the
// case's size. The window answers where it is drawn, and nowhere else.
struct InvariantCase {
    const char* label;
    int32_t width, height;
    // A point outside the drawn window where the scene's units would put it
    // (none where output pixels are the scene's units).
    std::optional<std::pair<int32_t, int32_t>> beside;
};

void PrintTo(const InvariantCase& c, std::ostream* out)
{
    *out << c.label;
}

class InvariantWindow : public SceneFixture, public ::testing::WithParamInterface<InvariantCase> {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        const InvariantCase& c = GetParam();
        renderer->outputWidth = float(c.width);
        renderer->outputHeight = float(c.height);
        input.width = c.width;
        input.height = c.height;
        zHorizontalSizer* row = nullptr;
        window = SplitWindow(scene.get(), "Invariant", 300.0f, 400.0f, 300.0f, 200.0f, row, a, b);
        window->style |= zWindow::StyleResolutionInvariant | zWindow::StyleNonSkinned;
        scene->SetCursor("ui/ui_check_false.tga");
        ASSERT_NE(scene->cursorWindow, nullptr);
        Frame(c.width - 1, c.height - 1);
        Frame(c.width - 1, c.height - 1);
        ASSERT_EQ(scene->mouseNow.window, nullptr);
    }

    zWindow* window = nullptr;
    zSpacerWidget* a = nullptr;
    zSpacerWidget* b = nullptr;
};

TEST_P(InvariantWindow, WidgetsAreHitWhereTheyAreDrawn)
{
    Listen(a);
    Listen(b);
    const struct {
        int32_t x, y;
        const void* widget;
    } clicks[] = {{375, 500, a}, {525, 500, b}, {310, 410, a}, {590, 590, b}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(std::to_string(click.x) + ", " + std::to_string(click.y));
        Frame(click.x, click.y);
        EXPECT_EQ(scene->mouseNow.window, window);
        Take();
        Frame(click.x, click.y, true);
        Frame(click.x, click.y, false);
        const Seen seen = Take();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), (std::pair<const void*, int32_t>{click.widget, UIEventLeftMouseClick}));
    }
    // Just outside the drawn edges and where the scene's units would put it.
    std::vector<std::pair<int32_t, int32_t>> outside = {{295, 500}, {605, 500}, {450, 395}, {450, 605}};
    if (GetParam().beside)
        outside.push_back(*GetParam().beside);
    for (const auto& [x, y] : outside) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        Frame(x, y);
        Take();
        Frame(x, y, true);
        Frame(x, y, false);
        EXPECT_EQ(scene->mouseNow.window, nullptr);
        EXPECT_TRUE(Take().empty());
    }
}

// Dragged, it stays under the cursor: it moves by the cursor's move in
// output pixels.
TEST_P(InvariantWindow, ADragMovesItWithTheCursor)
{
    window->SetBaseWidget(nullptr);
    window->style |= zWindow::StyleMovable;
    Frame(450, 500);
    Frame(450, 500, true);
    ASSERT_EQ(scene->draggedWindow, window);
    Frame(550, 550, true);
    Frame(550, 550, false);
    EXPECT_FLOAT_EQ(window->position[0], 400.0f);
    EXPECT_FLOAT_EQ(window->position[1], 450.0f);
    // Where it now is, it answers.
    Frame(690, 640);
    EXPECT_EQ(scene->mouseNow.window, window);
    Frame(390, 500);
    EXPECT_EQ(scene->mouseNow.window, nullptr);
}

const InvariantCase InvariantCases[] = {
    {"Output1280x960", 1280, 960, std::nullopt},
    {"Output1024x768", 1024, 768, std::pair<int32_t, int32_t>{250, 350}},
    {"Output1920x1080", 1920, 1080, std::pair<int32_t, int32_t>{800, 620}},
    {"Output640x480", 640, 480, std::pair<int32_t, int32_t>{160, 220}},
};

INSTANTIATE_TEST_SUITE_P(Outputs, InvariantWindow, ::testing::ValuesIn(InvariantCases),
                         [](const ::testing::TestParamInfo<InvariantCase>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
