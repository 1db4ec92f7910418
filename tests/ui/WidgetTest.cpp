/*
 * Tests the widget layer of the 2D UI by drawing widgets straight into picture canvases rather
 * than through a renderer. The WidgetTest fixture gives each test a fresh zScene2D on top of
 * FontSystemTest and makes weighted spacers. Tests add these to horizontal and vertical sizers,
 * call Draw with a target rectangle, and read back the cell rects or the target's pixels.
 * Parameterised suites run hostile float weights and margins through a sizer and alignment codes
 * through AlignRect. Other tests cover tree rules, the scene's registry and ownership on
 * destruction, text and check widgets, and the bounds and reentrancy of the event handler table.
 */
#include "UiTestSupport.h"

#include "framework/system/zLogStream.h"
#include "ui/zCheckWidget.h"
#include "ui/zContainerWidget.h"
#include "ui/zPictureWidget.h"
#include "ui/zScene2D.h"
#include "ui/zSizer.h"
#include "ui/zTextLayout.h"
#include "ui/zTextWidget.h"
#include "ui/zTrueTypeFont.h"
#include "ui/zWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

class WidgetTest : public FontSystemTest {
protected:
    void SetUp() override
    {
        FontSystemTest::SetUp();
        scene = std::make_unique<zScene2D>(nullptr, nullptr);
    }
    void TearDown() override
    {
        // Runs before the base teardown, the reverse of SetUp's order. A test that already reset
        // the scene leaves nothing to do here.
        scene.reset();
        FontSystemTest::TearDown();
    }

    // Makes a spacer with id -1 in the fixture's scene, whose formatting size weighs fx across and
    // fy down. The sizer tests pass it straight to AddWidget and keep the pointer only to read the
    // cell it was given.
    zSpacerWidget* Spacer(float fx, float fy = 1.0f)
    {
        auto* s = new zSpacerWidget(scene.get(), -1);
        s->formattingSize = zFormattingSize{fx, fy};
        return s;
    }

    std::unique_ptr<zScene2D> scene;
};

// Weights 1 and 2 split the inner 300 into 100 and 200, so a spans 2..102 and b spans 102..302.
// The height of 54 less margins of 2 leaves y 2..52, and a finished draw leaves the sizer clean.
TEST_F(WidgetTest, HorizontalSizerSharesWidthByFormattingSize)
{
    zHorizontalSizer sizer(scene.get(), 1);
    zSpacerWidget* a = Spacer(1);
    zSpacerWidget* b = Spacer(2);
    sizer.AddWidget(a);
    sizer.AddWidget(b);
    zPicture target = MakeCanvas(320, 100);
    // Margins of 2 leave an inner width of 300.
    sizer.Draw(target, 0, 0, 304, 54);
    EXPECT_EQ(a->rect.x0, 2);
    EXPECT_EQ(a->rect.x1, 102);
    EXPECT_EQ(b->rect.x0, 102);
    EXPECT_EQ(b->rect.x1, 302);
    EXPECT_EQ(a->rect.y0, 2);
    EXPECT_EQ(a->rect.y1, 52);
    EXPECT_EQ(sizer.dirty, 0);
}

// With no margins, 100 pixels in three equal shares give 33 each after truncation. The edges fall
// at 33, 66 and 99, and the last row is left to no cell.
TEST_F(WidgetTest, VerticalSizerTruncatesAndLeavesTheLastPixelsEmpty)
{
    zVerticalSizer sizer(scene.get(), 1);
    sizer.SetMargins(0, 0, 0, 0);
    std::vector<zSpacerWidget*> spacers;
    for (int i = 0; i < 3; ++i) {
        spacers.push_back(Spacer(1, 1));
        sizer.AddWidget(spacers.back());
    }
    zPicture target = MakeCanvas(10, 100);
    sizer.Draw(target, 0, 0, 10, 100);
    EXPECT_EQ(spacers[0]->rect.y1, 33);
    EXPECT_EQ(spacers[1]->rect.y1, 66);
    EXPECT_EQ(spacers[2]->rect.y1, 99);
}

// The nested sizer's formatting size still counts its hidden child, 1 + 1 = 2, so against right's
// 2 it gets half of 400. Inside it, only the shown spacer takes a share and gets the whole 200.
TEST_F(WidgetTest, HiddenChildTakesNoShareButCountsInTheNestedSize)
{
    zHorizontalSizer outer(scene.get(), 1);
    outer.SetMargins(0, 0, 0, 0);
    auto* nested = new zHorizontalSizer(scene.get(), 2);
    nested->SetMargins(0, 0, 0, 0);
    zSpacerWidget* hidden = Spacer(1);
    zSpacerWidget* shown = Spacer(1);
    nested->AddWidget(hidden);
    nested->AddWidget(shown);
    hidden->SetHidden(true);
    zSpacerWidget* right = Spacer(2);
    outer.AddWidget(nested);
    outer.AddWidget(right);
    EXPECT_FLOAT_EQ(nested->GetFormattingSize().x, 2.0f);
    zPicture target = MakeCanvas(400, 10);
    outer.Draw(target, 0, 0, 400, 10);
    EXPECT_EQ(nested->rect.x1, 200) << "the nested sizer still weighs 2";
    EXPECT_EQ(shown->rect.x0, 0);
    EXPECT_EQ(shown->rect.x1, 200) << "the visible child takes the whole nested width";
    EXPECT_EQ(right->rect.x0, 200);
}

// Zero weights total 0, so the cells come out zero wide instead of dividing by zero, even with
// delimiters on.
TEST_F(WidgetTest, ShareOutWithNothingToShareGivesEmptyCells)
{
    zHorizontalSizer sizer(scene.get(), 1);
    zSpacerWidget* a = Spacer(0);
    zSpacerWidget* b = Spacer(0);
    sizer.AddWidget(a);
    sizer.AddWidget(b);
    sizer.drawDelimiter = 1;
    zPicture target = MakeCanvas(100, 20);
    sizer.Draw(target, 0, 0, 100, 20);
    EXPECT_EQ(a->rect.x1 - a->rect.x0, 0);
    EXPECT_EQ(b->rect.x1 - b->rect.x0, 0);
    // Every child hidden: the same.
    zHorizontalSizer allHidden(scene.get(), 2);
    zSpacerWidget* c = Spacer(1);
    allHidden.AddWidget(c);
    c->hidden = 1;
    // A sizer whose only child is hidden has nothing to share out, yet it still finishes the draw
    // clean.
    allHidden.Draw(target, 0, 0, 100, 20);
    EXPECT_EQ(allHidden.dirty, 0);
}

// Weights and margins come from scripts as any float: cells whose length or
// edges would pass the int32 range end at its ends, and NaN weights take no
// room, instead of converting or adding out of range.
struct HostileLayoutCase {
    const char* label;
    float weightA, weightB;
    float marginLeft, marginRight;
    zPicture::Rect a, b; // x0 and x1 of the cells; y is not touched
};

// gtest prints the case by its label instead of dumping the struct's bytes in failure messages.
void PrintTo(const HostileLayoutCase& c, std::ostream* out)
{
    *out << c.label;
}

class HostileLayout : public WidgetTest, public ::testing::WithParamInterface<HostileLayoutCase> {};

// The first two margins are 0, and a's y1 must stay 54, the draw's full height, whatever the case
// does to the x edges.
TEST_P(HostileLayout, CellsSaturate)
{
    const HostileLayoutCase& c = GetParam();
    zHorizontalSizer sizer(scene.get(), 1);
    sizer.SetMargins(0, 0, c.marginLeft, c.marginRight);
    zSpacerWidget* a = Spacer(c.weightA);
    zSpacerWidget* b = Spacer(c.weightB);
    sizer.AddWidget(a);
    sizer.AddWidget(b);
    zPicture target = MakeCanvas(320, 100);
    sizer.Draw(target, 0, 0, 304, 54);
    EXPECT_EQ(a->rect.x0, c.a.x0);
    EXPECT_EQ(a->rect.x1, c.a.x1);
    EXPECT_EQ(b->rect.x0, c.b.x0);
    EXPECT_EQ(b->rect.x1, c.b.x1);
    EXPECT_EQ(a->rect.y1, 54);
}

// Rect values run x0, y0, x1, y1, so the first and third numbers are the expected x0 and x1. With
// margins of 2 in a 304-wide draw, the inside starts at 2, and a NaN weight leaves both cells
// empty at 2.
const HostileLayoutCase HostileLayoutCases[] = {
    {"NaNWeight", 1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f, 2.0f, {2, 0, 2, 0}, {2, 0, 2, 0}},
    // Its share is infinity x 0.
    {"InfiniteWeight", 1.0f, std::numeric_limits<float>::infinity(), 2.0f, 2.0f, {2, 0, 2, 0}, {2, 0, 2, 0}},
    // A total of 6e-8 makes each cell some 5e9 pixels long, one each way.
    {"WeightsNearlyCancelling", 1.0f, -0.99999994f, 2.0f, 2.0f, {2, 0, INT32_MAX, 0}, {INT32_MAX, 0, -1, 0}},
    // Negative margins past the range: the inside is the whole int32 range.
    {"MarginsBeyondInt32", 1.0f, 1.0f, -3e9f, -3e9f, {INT32_MIN, 0, -1, 0}, {-1, 0, INT32_MAX - 1, 0}},
};

// The label becomes the test name, so each label must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Widget, HostileLayout, ::testing::ValuesIn(HostileLayoutCases),
                         [](const ::testing::TestParamInfo<HostileLayoutCase>& info) {
                             return std::string(info.param.label);
                         });

// NaN becomes 0, 2 clamps to 255 and -1 to 0. 0.5 gives 127, so 0.5 x 255 = 127.5 is cut down
// rather than rounded.
TEST_F(WidgetTest, TextColourChannelsAreClampedAndANaNOneIsZero)
{
    zTextWidget text(scene.get(), 1, "hello", nullptr, 16);
    text.SetColor(std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f, 0.5f);
    const int32_t* colour = text.GetParameters().color;
    EXPECT_EQ(colour[0], 0);
    EXPECT_EQ(colour[1], 255);
    EXPECT_EQ(colour[2], 0);
    EXPECT_EQ(colour[3], 127);
}

TEST_F(WidgetTest, FormattingSizeOfSizers)
{
    zVerticalSizer column(scene.get(), 1);
    column.AddWidget(Spacer(1, 2));
    column.AddWidget(Spacer(3, 1));
    column.formattingSize = zFormattingSize{2.0f, 0.5f};
    const zFormattingSize c = column.GetFormattingSize();
    EXPECT_FLOAT_EQ(c.x, 6.0f); // widest 3, times 2
    EXPECT_FLOAT_EQ(c.y, 1.5f); // 2 + 1, times 0.5
    zHorizontalSizer row(scene.get(), 2);
    row.AddWidget(Spacer(1, 2));
    row.AddWidget(Spacer(3, 1));
    // A row adds the children's widths, 1 + 3 = 4, and takes the tallest height, 2.
    EXPECT_FLOAT_EQ(row.GetFormattingSize().x, 4.0f);
    EXPECT_FLOAT_EQ(row.GetFormattingSize().y, 2.0f);
    // A spacer built without setting formattingSize weighs 0.5 across.
    EXPECT_FLOAT_EQ(zSpacerWidget(scene.get(), 3).GetFormattingSize().x, 0.5f);
}

// Weights 1, 1 and 2 over 40 give cells of 10, 10 and 20. Delimiter columns therefore appear only
// at 10 and 20, between neighbours and at neither outer edge; a column counts when both checked
// channels are full.
TEST_F(WidgetTest, DelimiterLinesSitBetweenVisibleChildren)
{
    zHorizontalSizer sizer(scene.get(), 1);
    sizer.SetMargins(0, 0, 0, 0);
    sizer.drawDelimiter = 1;
    for (float f : {1.0f, 1.0f, 2.0f})
        sizer.AddWidget(Spacer(f));
    zPicture target = MakeCanvas(40, 6);
    sizer.Draw(target, 0, 0, 40, 6);
    std::vector<int32_t> columns;
    for (int32_t x = 0; x < 40; ++x)
        if (PixelByte(target, x, 3, 3) == 255 && PixelByte(target, x, 3, 0) == 255)
            columns.push_back(x);
    EXPECT_EQ(columns, (std::vector<int32_t>{10, 20}));
}

struct AlignCase {
    const char* name;
    int32_t h, v;
    zPicture::Rect expected;
};

void PrintTo(const AlignCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlignTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignTest, PlacesContentInTheCell)
{
    const AlignCase& c = GetParam();
    zWidget widget(nullptr, 0);
    widget.hAlign = c.h;
    widget.vAlign = c.v;
    // The content is 10 x 6 in a 31 x 21 cell at (100, 200). Centring uses integer halves, (31 -
    // 10) / 2 = 10 and (21 - 6) / 2 = 7, giving 110..120 and 207..213. Right or bottom puts the
    // far edge on the cell's: 131 - 10 = 121 and 221 - 6 = 215.
    const zPicture::Rect r = widget.AlignRect(zPicture::Rect{0, 0, 10, 6}, zPicture::Rect{100, 200, 131, 221});
    EXPECT_EQ(r.x0, c.expected.x0);
    EXPECT_EQ(r.y0, c.expected.y0);
    EXPECT_EQ(r.x1, c.expected.x1);
    EXPECT_EQ(r.y1, c.expected.y1);
}

const AlignCase AlignCases[] = {
    {"CentreCentre", 3, 3, {110, 207, 120, 213}},
    {"RightBottom", 4, 5, {121, 215, 131, 221}},
    {"FillFill", 6, 6, {100, 200, 131, 221}},
    {"DefaultTopLeft", 0, 0, {100, 200, 110, 206}},
    {"LeftTop", 1, 2, {100, 200, 110, 206}},
    // Codes of the other axis: bottom (5) across aligns left, right (4) down aligns top.
    {"BottomUsedAcross", 5, 4, {100, 200, 110, 206}},
};

INSTANTIATE_TEST_SUITE_P(Widget, AlignTest, ::testing::ValuesIn(AlignCases),
                         [](const ::testing::TestParamInfo<AlignCase>& info) { return info.param.name; });

TEST_F(WidgetTest, ContainerPlacesCellsAndClipsToThePicture)
{
    zContainerWidget container(scene.get(), 1);
    auto* inside = new zCanvasWidget(scene.get(), 2, 4, 4);
    inside->canvas.Fill(1, 0, 0, 1);
    auto* outside = new zCanvasWidget(scene.get(), 3, 8, 8);
    outside->canvas.Fill(0, 1, 0, 1);
    auto* across = new zCanvasWidget(scene.get(), 4, 8, 8);
    across->canvas.Fill(0, 0, 1, 1);
    // Add returns the widget it was given when it accepts it.
    ASSERT_EQ(container.Add(inside, zPicture::Rect{0, 0, 4, 4}), inside);
    // This cell lies wholly outside the 16 x 20 target, yet it is still stored, as FindCell shows
    // below.
    container.Add(outside, zPicture::Rect{500, 500, 508, 508});
    container.Add(across, zPicture::Rect{-6, 10, 2, 18});
    zPicture target = MakeCanvas(16, 20);
    // Drawn at (2, 2), so every cell shifts by 2 on both axes and inside lands at (2, 2).
    container.Draw(target, 2, 2, 16, 20);
    EXPECT_EQ(inside->rect.x0, 2);
    EXPECT_EQ(PixelByte(target, 2, 2, 2), 255) << "red cell at the container's offset";
    // The cell across the left edge lands at (-4, 12)-(4, 20): only its part
    // inside the picture is written.
    EXPECT_EQ(PixelByte(target, 0, 12, 0), 255);
    EXPECT_EQ(PixelByte(target, 3, 19, 0), 255);
    EXPECT_EQ(PixelByte(target, 4, 12, 0), 0) << "right of the cell";
    EXPECT_EQ(container.FindCell(outside)->x0, 500);
    EXPECT_EQ(container.FindCell(nullptr), nullptr);
}

TEST_F(WidgetTest, ContainerRefusesANullWidget)
{
    zContainerWidget container(scene.get(), 1);
    struct Sink : zLogSink {
        std::string lines;
        void Write(const char* line) override { lines += line; }
    } sink;
    // The sink lives on the stack, so the previous sink is put back straight after the one call it
    // must capture, before the sink goes out of scope.
    zLogSink* previous = GlobalLog.SetSink(&sink);
    EXPECT_EQ(container.Add(nullptr, zPicture::Rect{0, 0, 1, 1}), nullptr);
    GlobalLog.SetSink(previous);
    EXPECT_NE(sink.lines.find("Cannot create a cell for a NULL widget."), std::string::npos);
    EXPECT_EQ(container.cells.GetCount(), 0);
}

// Each refused add would close a cycle. inner is already under outer, outer cannot hold itself,
// and the container sits under inner, so outer may not become its cell either.
TEST_F(WidgetTest, ATreeCannotHoldItself)
{
    auto* outer = new zVerticalSizer(scene.get(), 1);
    auto* inner = new zHorizontalSizer(scene.get(), 2);
    ASSERT_TRUE(outer->AddWidget(inner));
    EXPECT_FALSE(inner->AddWidget(outer));
    EXPECT_FALSE(outer->AddWidget(outer));
    zContainerWidget* container = new zContainerWidget(scene.get(), 3);
    inner->AddWidget(container);
    EXPECT_EQ(container->Add(outer, zPicture::Rect{0, 0, 1, 1}), nullptr);
    // Only outer is deleted by hand; inner and container are in its tree.
    delete outer;
}

TEST_F(WidgetTest, AWidgetMovesBetweenParents)
{
    zHorizontalSizer first(scene.get(), 1);
    zHorizontalSizer second(scene.get(), 2);
    zSpacerWidget* child = Spacer(1);
    first.AddWidget(child);
    second.AddWidget(child);
    EXPECT_EQ(first.GetChildCount(), 0);
    EXPECT_EQ(second.GetChildCount(), 1);
    EXPECT_EQ(child->parent, &second);
    second.AddWidget(child);
    EXPECT_EQ(second.GetChildCount(), 1) << "a child already there stays where it is";
    delete child;
    EXPECT_EQ(second.GetChildCount(), 0) << "a deleted child leaves its sizer";
}

// Two widgets share id 7. The one inside row is returned because row is searched before the root's
// later child, and the root matches its own id.
TEST_F(WidgetTest, FindChildIsDepthFirst)
{
    zVerticalSizer root(scene.get(), 1);
    auto* row = new zHorizontalSizer(scene.get(), 2);
    auto* deep = new zSpacerWidget(scene.get(), 7);
    row->AddWidget(deep);
    root.AddWidget(row);
    root.AddWidget(new zSpacerWidget(scene.get(), 7));
    EXPECT_EQ(root.FindChild(7), deep);
    EXPECT_EQ(root.FindChild(1), &root);
    EXPECT_EQ(root.FindChild(99), nullptr);
}

// A check widget registers itself and its box and label parts, and leaving the scope unregisters
// all three.
TEST_F(WidgetTest, RegistryFollowsWidgetLifetimes)
{
    const int32_t before = scene->widgetRegistry.GetCount();
    {
        zCheckWidget check(scene.get(), 1, "label");
        EXPECT_EQ(scene->widgetRegistry.GetCount(), before + 3) << "the check, its box and its label";
    }
    EXPECT_EQ(scene->widgetRegistry.GetCount(), before);
}

// Counts its deletions.
class CountedSpacer : public zSpacerWidget {
public:
    // Increments the caller's counter on destruction, so the test can count the deletions the
    // scene performs.
    CountedSpacer(zScene2D* owner, int32_t id, int& deaths) : zSpacerWidget(owner, id), deaths(deaths) {}
    ~CountedSpacer() override { ++deaths; }
    int& deaths;
};

// Destroying the scene ends two counted spacers: owned, and the child that goes with the owned
// sizer, which is not itself a CountedSpacer. foreign and the check are not deleted but lose their
// scene pointer. Deleting foreign afterwards, and the check's end of scope, therefore do not reach
// the destroyed scene.
TEST_F(WidgetTest, SceneDeletesTheLooseWidgetsItOwnsAndNoOthers)
{
    int deaths = 0;
    auto* owned = new CountedSpacer(scene.get(), 1, deaths);
    owned->ownedByScene = 1;
    auto* sizer = new zVerticalSizer(scene.get(), 2);
    sizer->ownedByScene = 1;
    sizer->AddWidget(new CountedSpacer(scene.get(), 3, deaths));
    auto* foreign = new CountedSpacer(scene.get(), 4, deaths);
    zCheckWidget check(scene.get(), 5, "label"); // its parts are registered too
    check.ownedByScene = 0;
    scene.reset();
    EXPECT_EQ(deaths, 2) << "the owned spacer, and the sizer with its child";
    EXPECT_EQ(foreign->scene, nullptr);
    delete foreign;
    EXPECT_EQ(check.box.scene, nullptr);
}

// The box and label are members of the check, and every tree refuses them. The sizer and container
// adds fail, and the window keeps no root.
TEST_F(WidgetTest, EmbeddedWidgetsJoinNoTree)
{
    zCheckWidget check(scene.get(), 1, "label");
    zVerticalSizer sizer(scene.get(), 2);
    zContainerWidget container(scene.get(), 3);
    EXPECT_FALSE(sizer.AddWidget(&check.label));
    EXPECT_EQ(container.Add(&check.box, zPicture::Rect{0, 0, 4, 4}), nullptr);
    zWindow window(scene.get(), nullptr, 4, "w");
    window.SetBaseWidget(&check.label);
    EXPECT_EQ(window.rootWidget, nullptr);
    EXPECT_EQ(sizer.GetChildCount(), 0);
}

// A window's root widget added to a sizer is taken from the window, so it has one parent at a
// time.
TEST_F(WidgetTest, ARootJoiningASizerLeavesItsWindow)
{
    zWindow window(scene.get(), nullptr, 1, "w");
    auto* root = new zSpacerWidget(scene.get(), 2);
    window.SetBaseWidget(root);
    zVerticalSizer sizer(scene.get(), 3);
    ASSERT_TRUE(sizer.AddWidget(root));
    EXPECT_EQ(window.rootWidget, nullptr);
    EXPECT_EQ(root->parent, &sizer);
}

// The first Draw leaves the widget clean. Setters given the current values keep it clean, and a
// real change (here tracking) makes it dirty again.
TEST_F(WidgetTest, EqualTextParametersDoNotInvalidate)
{
    zTextWidget text(scene.get(), 1, "hello", nullptr, 16);
    zPicture target = MakeCanvas(100, 30);
    text.Draw(target, 0, 0, 100, 30);
    ASSERT_EQ(text.dirty, 0);
    zTextParameters same = text.GetParameters();
    text.SetParameters(same);
    text.SetText("hello");
    text.SetSize(16);
    text.SetColor(1, 1, 1, 1);
    EXPECT_EQ(text.dirty, 0);
    same.tracking = 3;
    text.SetParameters(same);
    EXPECT_EQ(text.dirty, 1);
}

// Update sizes the rect from the text's extent in the default font, and the later Draw widens it
// to the cell. Right alignment puts the last inked column within 5 pixels left of the cell's right
// edge at 90.
TEST_F(WidgetTest, TextWidgetMeasuresAndDrawsAlignedInItsCell)
{
    zTextWidget text(scene.get(), 1, "Hi", nullptr, 16);
    text.Update();
    const zPicture::Rect measured = text.rect;
    EXPECT_EQ(measured.x1, zTrueTypeFont::TextExtent("Hi", zScene2D::GetDefaultFont()).x1);
    text.parameters.align = zTextParameters::AlignRight;
    text.vAlign = zWidget::AlignTop;
    zPicture target = MakeCanvas(100, 40);
    text.Draw(target, 10, 5, 90, 35);
    EXPECT_EQ(text.rect.x0, 10);
    EXPECT_EQ(text.rect.x1, 90) << "a text fills its cell's width";
    int32_t lastInk = -1;
    for (int32_t x = 0; x < 100; ++x)
        for (int32_t y = 0; y < 40; ++y)
            if (PixelByte(target, x, y, 3) != 0)
                lastInk = std::max(lastInk, x);
    EXPECT_GE(lastInk, 85);
    EXPECT_LT(lastInk, 90);
}

TEST_F(WidgetTest, TextAsHighAsInt32AllowsIsAlignedWithSaturatedEdges)
{
    zTextWidget text(scene.get(), 1, "a\nb\nc\nd\ne", nullptr, 16);
    text.parameters.heading = INT32_MAX; // 2^29 pixels a line: the text measures INT32_MAX high
    const struct {
        int32_t align;
        int32_t y0, y1;
        bool inked;
    } aligns[] = {
        {zWidget::AlignTop, 5, INT32_MAX, true},
        {zWidget::AlignBottom, 35 - INT32_MAX, 35, false},
        // Shifted up by (30 - INT32_MAX) / 2 in 64 bits.
        {zWidget::AlignMiddle, -1073741803, 1073741844, false},
    };
    // Top keeps y0 at the cell's 5 and saturates y1, and only that placement leaves ink on the
    // canvas. For middle, (30 - 2147483647) / 2 truncates to -1073741808, so y0 = 5 - 1073741808 =
    // -1073741803 and y1 = y0 + INT32_MAX = 1073741844.
    for (const auto& a : aligns) {
        text.vAlign = a.align;
        zPicture target = MakeCanvas(100, 40);
        text.Draw(target, 10, 5, 90, 35);
        EXPECT_EQ(text.rect.y0, a.y0) << a.align;
        EXPECT_EQ(text.rect.y1, a.y1) << a.align;
        EXPECT_EQ(AlphaAsText(target) != AlphaAsText(MakeCanvas(100, 40)), a.inked) << a.align;
    }
}

// The box's part is 3/2 of the picture's width, and the label starts after that part plus the
// margin of 2. A 16-pixel box, for instance, gives a 24-pixel part, a label at 26, and a box at 2
// + (24 - 16) / 2 = 6.
TEST_F(WidgetTest, CheckBoxSplitsIntoBoxAndLabel)
{
    zCheckWidget check(scene.get(), 1, "Ok", true);
    ASSERT_NE(check.box.picture, nullptr) << "ui/ui_check_true.tga ships in the data directory";
    EXPECT_EQ(check.box.fileName, "ui/ui_check_true.tga");
    check.label.SetSize(12);
    zPicture target = MakeCanvas(120, 30);
    check.Draw(target, 0, 0, 120, 30);
    const int32_t boxWidth = check.box.picture->width;
    EXPECT_EQ(check.label.rect.x0, 2 + boxWidth * 3 / 2);
    EXPECT_EQ(check.box.rect.x0, 2 + (boxWidth * 3 / 2 - boxWidth) / 2) << "box centred in its part";
    // Changing the state swaps the box's picture file and marks the check dirty.
    check.SetState(false);
    EXPECT_EQ(check.box.fileName, "ui/ui_check_false.tga");
    EXPECT_EQ(check.dirty, 1);
    // A script's left margin past the range: the split stays at its end.
    check.SetMargins(0, 0, 3e9f, 0);
    check.Draw(target, 0, 0, 120, 30);
    EXPECT_EQ(check.label.rect.x0, INT32_MAX);
}

// Without a picture the box takes no part, so the label spans the whole inside: 2..118 of 120 with
// margins of 2.
TEST_F(WidgetTest, CheckBoxWithoutPictureGivesTheLabelTheWholeInside)
{
    GlobalSearchPathList.Clear(); // the box pictures cannot be found
    zCheckWidget check(scene.get(), 1, "Ok", true);
    EXPECT_EQ(check.box.picture, nullptr);
    check.label.SetSize(12);
    zPicture target = MakeCanvas(120, 30);
    check.Draw(target, 0, 0, 120, 30);
    EXPECT_EQ(check.label.rect.x0, 2);
    EXPECT_EQ(check.label.rect.x1, 118);
}

TEST_F(WidgetTest, PictureDrawBlendsAlphaOverTheTarget)
{
    zCanvasWidget canvas(scene.get(), 1, 2, 2);
    canvas.canvas.Fill(1, 0, 0, 0.5f);
    zPicture target = MakeCanvas(4, 4);
    target.Fill(0, 0, 1, 1);
    canvas.hAlign = zWidget::AlignLeft;
    canvas.vAlign = zWidget::AlignTop;
    // The 2 x 2 picture is placed top-left at (1, 1), so it covers (1, 1) to (2, 2) and leaves (3,
    // 3) with the target's own fill.
    canvas.Draw(target, 1, 1, 4, 4);
    // Half red over opaque blue.
    EXPECT_EQ(PixelByte(target, 1, 1, 3), 255);
    // Half coverage splits the two colours about evenly, near 127 and 128 of 255, while alpha
    // stays full because the target was opaque.
    EXPECT_NEAR(PixelByte(target, 1, 1, 2), 127, 2);
    EXPECT_NEAR(PixelByte(target, 1, 1, 0), 128, 2);
    EXPECT_EQ(PixelByte(target, 3, 3, 2), 0) << "outside the picture";
    EXPECT_EQ(canvas.dirty, 0);
    // Clean: a second draw writes nothing.
    zPicture fresh = MakeCanvas(4, 4);
    canvas.Draw(fresh, 1, 1, 4, 4);
    EXPECT_EQ(PixelByte(fresh, 1, 1, 3), 0);
}

// Update measures the title before the draw. The alpha channel is then compared with the stored
// widget_tree.txt golden, so any change to layout, delimiters, text or the check picture shows up
// here.
TEST_F(WidgetTest, WidgetTreeGolden)
{
    zVerticalSizer root(scene.get(), 1);
    root.drawDelimiter = 1;
    auto* title = new zTextWidget(scene.get(), 2, "UI", nullptr, 12);
    title->parameters.align = zTextParameters::AlignCentre;
    root.AddWidget(title);
    auto* row = new zHorizontalSizer(scene.get(), 3);
    auto* canvas = new zCanvasWidget(scene.get(), 4, 6, 6);
    canvas->canvas.Fill(1, 1, 1, 1);
    row->AddWidget(canvas);
    row->AddWidget(new zCheckWidget(scene.get(), 5, nullptr, true));
    root.AddWidget(row);
    zPicture target = MakeCanvas(48, 40);
    root.Update();
    root.Draw(target, 0, 0, 48, 40);
    ExpectMatchesGolden(AlphaAsText(target), "widget_tree.txt");
}

// Valid event numbers in this table run from 0 to 14: -1, 15 and 1000 are refused by SetHandler,
// Call and HasHandler alike. Call returns false for an empty slot such as 13 without running
// anything.
TEST(UIEventHandlers, EventNumbersOutsideTheTableAreRejected)
{
    struct Counter : zUIEventHandler {
        int calls = 0;
        void Call(int32_t, const zUIEventArgs&) override { ++calls; }
    };
    zUIEventHandlers table;
    auto counter = std::make_shared<Counter>();
    for (int32_t event : {-1, 15, 1000})
        EXPECT_FALSE(table.SetHandler(event, counter)) << event;
    EXPECT_FALSE(table.Call(15, zUIEventArgs{}));
    EXPECT_FALSE(table.HasHandler(-1));
    EXPECT_TRUE(table.SetHandler(14, counter));
    EXPECT_TRUE(table.Call(14, zUIEventArgs{}));
    EXPECT_FALSE(table.Call(13, zUIEventArgs{}));
    EXPECT_EQ(counter->calls, 1);
}

// After handler.reset the table holds the only reference, so clearing the slot inside Call drops
// the last owner while the call runs. The test shows that Call still returns true, the slot ends
// empty and the object is gone afterwards.
TEST(UIEventHandlers, AHandlerMayRemoveItselfWhileItRuns)
{
    struct SelfRemoving : zUIEventHandler {
        zUIEventHandlers* table = nullptr;
        int calls = 0;
        void Call(int32_t event, const zUIEventArgs&) override
        {
            table->SetHandler(event, nullptr);
            ++calls;
        }
    };
    zUIEventHandlers table;
    auto handler = std::make_shared<SelfRemoving>();
    handler->table = &table;
    table.SetHandler(0, handler);
    std::weak_ptr<SelfRemoving> weak = handler;
    handler.reset();
    EXPECT_TRUE(table.Call(0, zUIEventArgs{}));
    EXPECT_FALSE(table.HasHandler(0));
    EXPECT_TRUE(weak.expired());
}

} // namespace
