/*
 * Exercises windows and their 2D scene against a recording renderer from SceneFixture, which keeps
 * every triangle, projection and texture upload a frame sends until Reset. The tests cover window
 * defaults, cache sizing, clip-space quads, placement, rotation, dirty tracking with partial row
 * uploads, skins, command-list animation, stacking order, resolution invariance, rendering without
 * a renderer, picture caching, locking, deletion and the ZML round trip. SkinFiles writes
 * solid-colour skin parts so a test can tell frame parts apart by channel. Each test reads the
 * recorder after scene->Render(), so recordings from earlier frames must be cleared with
 * renderer->Reset() whenever a test looks at one frame alone.
 */
#include "SceneTestSupport.h"

#include "bfgt/picture/zPictureIO.h"
#include "core/resource/zTexture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/ZmlText.h"
#include "ui/zPictureWidget.h"
#include "ui/zSizer.h"
#include "ui/zTextWidget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A skin written into a scratch directory: 4 x 4 corners, edges one pixel
// long, the top edge topHeight rows high. Colours tell the parts apart.
struct SkinFiles {
    // Members are built before this body runs, so dir already exists when the parts are written.
    // The top part is 1 wide and topHeight high and red; the side edges are 3 x 1 and green; the
    // bottom is 1 x 3 and blue; the corners are yellow.
    explicit SkinFiles(int32_t topHeight)
    {
        // A failed save fails the test through EXPECT_TRUE, but the path is still returned, so the
        // array stays filled.
        auto write = [this](const char* name, int32_t w, int32_t h, float r, float g, float b) {
            zPicture p;
            p.AllocAs(w, h, PixelFormatARGB32);
            p.Fill(r, g, b, 1);
            const std::string path = dir.Path(name);
            EXPECT_TRUE(lowlevel_tga_save(path.c_str(), p));
            return path;
        };
        paths[zScene2D::SkinTop] = write("t.tga", 1, topHeight, 1, 0, 0);
        paths[zScene2D::SkinLeft] = write("l.tga", 3, 1, 0, 1, 0);
        paths[zScene2D::SkinRight] = write("r.tga", 3, 1, 0, 1, 0);
        paths[zScene2D::SkinBottom] = write("b.tga", 1, 3, 0, 0, 1);
        // Relies on the corner parts being consecutive values from SkinTopLeft to SkinBottomRight;
        // each corner's file is named after its index.
        for (int32_t corner = zScene2D::SkinTopLeft; corner <= zScene2D::SkinBottomRight; ++corner)
            paths[corner] = write(("c" + std::to_string(corner) + ".tga").c_str(), 4, 4, 1, 1, 0);
    }
    // Rebuilds the pointer array from the owned strings on every call. The pointers stay valid
    // only while this object lives and paths is unchanged.
    const char* const* Paths()
    {
        for (int i = 0; i < zScene2D::SkinPartCount; ++i)
            pointers[i] = paths[i].c_str();
        return pointers;
    }
    TempDir dir;
    std::string paths[zScene2D::SkinPartCount];
    const char* pointers[zScene2D::SkinPartCount];
};

class WindowTest : public SceneFixture {
protected:
    // Every window gets id 1 and title "W". Position and size go in as two-element arrays, and a
    // non-null parent attaches the window under it.
    zWindow* NewWindow(float x, float y, float w, float h, zWindow* parent = nullptr)
    {
        const float position[2] = {x, y};
        const float size[2] = {w, h};
        return new zWindow(scene.get(), parent, 1, "W", position, size);
    }

    // The triangles drawn with a window's cache texture.
    std::vector<RecordingRenderer::Triangle> TrianglesOf(zWindow* window)
    {
        // The recorder keeps triangles from all frames since the last Reset, so a caller that
        // wants one frame resets before rendering.
        std::vector<RecordingRenderer::Triangle> out;
        for (const auto& t : renderer->triangles)
            if (t.texture == window->cacheTexture)
                out.push_back(t);
        return out;
    }
};

TEST_F(WindowTest, DefaultsWithoutPositionSizeOrTitle)
{
    // Null title, position and size select the defaults checked below. The cache of 512 x 256 is
    // the smallest pair of powers of two covering 320 x 200.
    auto* window = new zWindow(scene.get(), nullptr, 5, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(window->position[0], 0.5f);
    EXPECT_FLOAT_EQ(window->position[1], 0.5f);
    EXPECT_FLOAT_EQ(window->size[0], 320.0f);
    EXPECT_FLOAT_EQ(window->size[1], 200.0f);
    EXPECT_STREQ(window->title.GetText().Get(), "Titleless Window");
    EXPECT_EQ(window->title.GetParameters().align, zTextParameters::AlignCentre);
    EXPECT_EQ(window->GetCachePicture().width, 512);
    EXPECT_EQ(window->GetCachePicture().height, 256);
    EXPECT_EQ(scene->windows.GetLast(), window);
    // Running the constructor appends the window to the scene's list.
    EXPECT_FALSE(core.GetTextures().Contains(window->cacheTexture)) << "the window owns its cache texture";
}

TEST_F(WindowTest, CacheGrowsToPowersOfTwoAndNeverShrinks)
{
    // 200 x 100 rounds up to 256 x 128.
    zWindow* window = NewWindow(0, 0, 200, 100);
    EXPECT_EQ(window->GetCachePicture().width, 256);
    EXPECT_EQ(window->GetCachePicture().height, 128);
    const size_t freed = renderer->freed.size();
    // Shrinking keeps the larger cache and frees no texture.
    window->SetSize(50, 20);
    EXPECT_EQ(window->GetCachePicture().width, 256);
    EXPECT_EQ(window->GetCachePicture().height, 128);
    EXPECT_EQ(renderer->freed.size(), freed);
    // A width of 600 needs 1024, so the cache is reallocated and exactly one old texture is freed;
    // the height stays at 128.
    window->SetSize(600, 100);
    EXPECT_EQ(window->GetCachePicture().width, 1024);
    EXPECT_EQ(window->GetCachePicture().height, 128);
    EXPECT_EQ(renderer->freed.size(), freed + 1);
}

TEST_F(WindowTest, DrawsTwoTexturedTrianglesInClipSpace)
{
    // The expected numbers assume a 1280 x 960 scene, with clip x = 2px/1280 - 1 and clip y = 1 -
    // 2py/960. The corner at (100, 240) gives (-0.84375, 0.5), and the opposite corner at (300,
    // 340) gives (-0.53125, about 0.2917).
    zWindow* window = NewWindow(100, 240, 200, 100);
    window->SetOpacity(0.5f);
    scene->Render();
    auto tris = TrianglesOf(window);
    ASSERT_EQ(tris.size(), 2u);
    const auto& t = tris[0];
    EXPECT_EQ(t.flags, 0x4000u);
    EXPECT_NEAR(t.corners[0].x, 2.0f * 100 / 1280 - 1, 1e-5);
    EXPECT_NEAR(t.corners[0].y, 1.0f - 2.0f * 240 / 960, 1e-5);
    EXPECT_NEAR(t.corners[2].x, 2.0f * 300 / 1280 - 1, 1e-5);
    EXPECT_NEAR(t.corners[2].y, 1.0f - 2.0f * 340 / 960, 1e-5);
    EXPECT_FLOAT_EQ(t.corners[0].z, 0.75f);
    EXPECT_FLOAT_EQ(t.uvs[0].x, 0.0f);
    // The uvs cover only the used part of the cache, 200/256 and 100/128, both 0.78125. The
    // opacity of 0.5 becomes the vertex alpha.
    EXPECT_FLOAT_EQ(t.uvs[2].x, 200.0f / 256);
    EXPECT_FLOAT_EQ(t.uvs[2].y, 100.0f / 128);
    EXPECT_FLOAT_EQ(t.colour[3], 0.5f);

    renderer->Reset();
    // flipX reverses u and leaves v alone. The additive style raises the recorded flags from
    // 0x4000 to 0x4004.
    window->flipX = 1;
    window->style |= zWindow::StyleBlendAdditive;
    scene->Render();
    tris = TrianglesOf(window);
    ASSERT_EQ(tris.size(), 2u);
    EXPECT_EQ(tris[0].flags, 0x4004u);
    EXPECT_FLOAT_EQ(tris[0].uvs[0].x, 200.0f / 256) << "u reversed";
    EXPECT_FLOAT_EQ(tris[0].uvs[0].y, 0.0f) << "v kept";
}

TEST_F(WindowTest, PlacementFollowsTheParentChain)
{
    // The parent is scaled by 2 and the child sits at (10, 20) with pivot (5, 5), so the child's
    // local 0 lands at 100 + 2*(10-5) = 110 in x and 100 + 2*(20-5) = 130 in y. Local x 50 is 45
    // past the pivot, which gives 100 + 2*(10+45) = 210.
    zWindow* parent = NewWindow(100, 100, 300, 300);
    parent->SetScale(2, 2);
    zWindow* child = NewWindow(10, 20, 50, 50, parent);
    child->SetPivot(5, 5);
    scene->Render();
    const zPicture::Rect screen = child->RectToScreen(zPicture::Rect{0, 0, 50, 50});
    EXPECT_EQ(screen.x0, 100 + 2 * (10 - 5));
    EXPECT_EQ(screen.y0, 100 + 2 * (20 - 5));
    EXPECT_EQ(screen.x1, 100 + 2 * (10 + 45));
    // SetParent refuses a self-parent and refuses a cycle: making the parent a child of its own
    // child leaves the parent with no parent at all.
    child->SetParent(child);
    EXPECT_EQ(child->parent, parent) << "a window cannot be its own ancestor";
    parent->SetParent(child);
    EXPECT_EQ(parent->parent, nullptr);
}

// Scripts place windows anywhere: screen rectangles saturate, NaN at 0.
TEST_F(WindowTest, PlacementBeyondInt32SaturatesOnScreen)
{
    // NaN in x turns into 0 on screen, and 1e30 in y saturates to INT32_MAX at both edges.
    // Rendering first brings the window's matrices up to date.
    zWindow* window = NewWindow(std::numeric_limits<float>::quiet_NaN(), 1e30f, 50, 50);
    scene->Render();
    const zPicture::Rect screen = window->RectToScreen(window->GetRect());
    EXPECT_EQ(screen.x0, 0);
    EXPECT_EQ(screen.x1, 0);
    EXPECT_EQ(screen.y0, INT32_MAX);
    EXPECT_EQ(screen.y1, INT32_MAX);
    // A position of -1e30 saturates the other way, to INT32_MIN.
    window->SetPosition(-1e30f, 10.0f);
    scene->Render();
    EXPECT_EQ(window->RectToScreen(window->GetRect()).x1, INT32_MIN);
}

TEST_F(WindowTest, RotationTurnsTheQuadAboutThePivot)
{
    // The pivot (50, 50) is placed at (640, 480). The point (50, 0) lies 50 above the pivot, so a
    // quarter turn puts it 50 to one side on the pivot's row; the sum of the offsets then stays 50
    // while the y offset is 0.
    zWindow* window = NewWindow(640, 480, 100, 100);
    window->SetPivot(50, 50);
    window->SetRotation(float(M_PI) / 2);
    scene->Render();
    float x = 50, y = 0; // top middle of the window
    // The third component is 1, so the point is treated as a position and the matrix's translation
    // applies to it.
    const zVector in(x, y, 1);
    zVector out;
    window->worldMatrix.TransformArray(&out, &in, 1);
    EXPECT_NEAR(std::fabs(out.x - 640) + std::fabs(out.y - 480), 50, 1e-3);
    EXPECT_NEAR(out.y, 480, 1e-3) << "the top middle turned a quarter, onto the pivot's row";
}

TEST_F(WindowTest, CacheIsUploadedOnlyAfterARedraw)
{
    zWindow* window = NewWindow(0, 0, 64, 64);
    // Byte channels are read as 2 red, 1 green, 0 blue and 3 alpha, as the skin test below reads
    // them. The first render draws the cache and uploads it once.
    window->SetBackgroundColor(0, 1, 0, 1);
    scene->Render();
    EXPECT_EQ(renderer->uploads.size(), 1u);
    EXPECT_EQ(PixelByte(window->GetCachePicture(), 10, 10, 1), 255);
    // Nothing changed: no redraw, no upload.
    window->GetCachePicture().pixels[0] = 7;
    scene->Render();
    scene->Render();
    EXPECT_EQ(renderer->uploads.size(), 1u);
    EXPECT_EQ(window->GetCachePicture().pixels[0], 7);
    // Changing the colour marks the cache dirty, which causes exactly one more redraw and upload.
    window->SetBackgroundColor(1, 0, 0, 1);
    scene->Render();
    EXPECT_EQ(renderer->uploads.size(), 2u);
    EXPECT_EQ(PixelByte(window->GetCachePicture(), 10, 10, 2), 255);
}

TEST_F(WindowTest, WidgetTreeRedrawsOnlyWhenSomethingChanged)
{
    zWindow* window = NewWindow(0, 0, 100, 40);
    // The widget gets id 3, and GetChild finds it by that id; an id that no widget has returns
    // null.
    auto* text = new zTextWidget(scene.get(), 3, "Hi", nullptr, 14);
    window->SetBaseWidget(text);
    scene->Render();
    ASSERT_EQ(renderer->uploads.size(), 1u);
    scene->Render();
    EXPECT_EQ(renderer->uploads.size(), 1u);
    // Changing the child's text dirties its window, so the window uploads again.
    text->SetText("Ho");
    scene->Render();
    EXPECT_EQ(renderer->uploads.size(), 2u);
    EXPECT_EQ(window->GetChild(3), text);
    EXPECT_EQ(window->GetChild(4), nullptr);
}

// A score in a full-screen window (a 2048 x 1024 cache) changed frame after
// frame: each redraw sends only a band of rows around the label, and the
// texture, built up from what was sent, is the picture exactly. A redraw that
// changes no pixel sends nothing.
TEST_F(WindowTest, AChangedLabelSendsOnlyTheRowsThatChanged)
{
    // A 1280 x 960 window needs a 2048 x 1024 cache, and 4 bytes per pixel make rowBytes 8192.
    zWindow* window = NewWindow(0, 0, 1280, 960);
    window->SetBackgroundColor(0.2f, 0.3f, 0.4f, 1.0f);
    auto* score = new zTextWidget(scene.get(), 3, "Score 0", nullptr, 14);
    window->SetBaseWidget(score);
    const zPicture& cache = window->GetCachePicture();
    ASSERT_EQ(cache.width, 2048);
    ASSERT_EQ(cache.height, 1024);
    const size_t rowBytes = size_t(cache.width) * 4;
    // The texture as the uploads leave it.
    zPicture texture;
    ASSERT_TRUE(texture.AllocAs(cache.width, cache.height, cache.format));
    // Checks that each recorded part is made of whole rows, starts at x 0 and points into the
    // cache's own rows. It then copies each part into the mirror texture at its row.
    auto apply = [&]() {
        for (const RecordingRenderer::Upload& u : renderer->parts) {
            EXPECT_EQ(u.texture, window->cacheTexture);
            EXPECT_EQ(u.x, 0);
            EXPECT_EQ(u.width, cache.width) << "whole rows";
            EXPECT_EQ(u.pixels, cache.pixels + size_t(u.y) * rowBytes) << "the picture's own rows";
            ASSERT_GE(u.y, 0);
            ASSERT_LE(u.y + u.height, cache.height);
            std::memcpy(texture.pixels + size_t(u.y) * rowBytes, u.pixels, size_t(u.height) * rowBytes);
        }
    };
    scene->Render();
    ASSERT_EQ(renderer->parts.size(), 1u);
    // The texture holds nothing yet, so the first upload is the whole picture.
    EXPECT_EQ(renderer->parts[0].height, cache.height) << "the first upload is whole";
    apply();
    // The labels grow and then shrink back to "Score 22", so each band must also cover the pixels
    // a longer label left behind. After each step the mirror equals the cache byte for byte.
    for (const char* text : {"Score 1", "Score 22", "Score 333", "Score 22"}) {
        SCOPED_TRACE(text);
        renderer->Reset();
        score->SetText(text);
        scene->Render();
        ASSERT_EQ(renderer->parts.size(), 1u);
        EXPECT_LE(renderer->parts[0].height, 40) << "a band around the label";
        apply();
        EXPECT_EQ(std::memcmp(texture.pixels, cache.pixels, rowBytes * size_t(cache.height)), 0);
    }
    renderer->Reset();
    // Invalidate forces a redraw, but the text is unchanged, so no row differs and nothing is
    // sent.
    score->SetText("Score 22");
    window->Invalidate();
    scene->Render();
    EXPECT_TRUE(renderer->parts.empty()) << "redrawn the same";
}

// A script drew into the window's texture from outside (its picture filled
// red and uploaded), then the label changed and the window drew itself blue
// again: the next upload sends the whole picture, so that the texture holds
// what the picture shows and not a blue band in a red window.
TEST_F(WindowTest, AWriteFromOutsideMakesTheNextUploadWhole)
{
    zWindow* window = NewWindow(0, 0, 200, 100);
    window->SetBackgroundColor(0.0f, 0.0f, 1.0f, 1.0f);
    auto* label = new zTextWidget(scene.get(), 3, "One", nullptr, 14);
    window->SetBaseWidget(label);
    zPicture& cache = window->GetCachePicture();
    const size_t rowBytes = size_t(cache.width) * 4;
    zPicture texture;
    ASSERT_TRUE(texture.AllocAs(cache.width, cache.height, cache.format));
    auto apply = [&]() {
        for (const RecordingRenderer::Upload& u : renderer->parts)
            std::memcpy(texture.pixels + size_t(u.y) * rowBytes, u.pixels, size_t(u.height) * rowBytes);
        // Clearing the recorder after copying means each step's parts stand on their own.
        renderer->Reset();
    };
    scene->Render();
    apply();
    // The script's drawing: "TextureGetPicture", a fill, "TextureUpdate".
    cache.Fill(1.0f, 0.0f, 0.0f, 1.0f);
    renderer->UpdateTexture(window->cacheTexture, cache.pixels, cache.width, cache.height, 0, 0);
    apply();
    label->SetText("Two");
    scene->Render();
    ASSERT_EQ(renderer->parts.size(), 1u);
    // After the outside write, a band would leave red rows around it, so the upload sends the
    // whole height.
    EXPECT_EQ(renderer->parts[0].height, cache.height) << "the whole picture";
    apply();
    int32_t red = 0;
    // Counts pixels whose byte 2 is 255 while byte 0 is 0. Per the channel order above, that is
    // red with no blue.
    for (int32_t i = 0; i < cache.width * cache.height; ++i)
        red += texture.pixels[size_t(i) * 4 + 2] == 255 && texture.pixels[size_t(i) * 4] == 0 ? 1 : 0;
    EXPECT_EQ(red, 0) << "red pixels left in the texture";
    EXPECT_EQ(std::memcmp(texture.pixels, cache.pixels, rowBytes * size_t(cache.height)), 0);
    // Afterwards a label change sends its band again.
    label->SetText("Three");
    scene->Render();
    ASSERT_EQ(renderer->parts.size(), 1u);
    // Once the whole picture has been sent, later changes go back to bands shorter than the cache.
    EXPECT_LT(renderer->parts[0].height, cache.height);
    apply();
    EXPECT_EQ(std::memcmp(texture.pixels, cache.pixels, rowBytes * size_t(cache.height)), 0);
}

TEST_F(WindowTest, HiddenOrShadedParentsHideTheirChildren)
{
    zWindow* parent = NewWindow(0, 0, 100, 100);
    zWindow* child = NewWindow(10, 10, 20, 20, parent);
    scene->Render();
    EXPECT_EQ(TrianglesOf(child).size(), 2u);
    renderer->Reset();
    // Shading the parent stops the child from drawing, but IsShown stays true; clearing shown on
    // the parent makes the child report hidden.
    parent->SetShaded(true);
    scene->Render();
    EXPECT_EQ(TrianglesOf(child).size(), 0u);
    EXPECT_TRUE(child->IsShown()) << "shaded is not hidden";
    parent->SetShaded(false);
    parent->shown = 0;
    renderer->Reset();
    scene->Render();
    EXPECT_EQ(TrianglesOf(child).size(), 0u);
    EXPECT_FALSE(child->IsShown());
}

TEST_F(WindowTest, FailedBackgroundPictureClearsNonSkinnedButKeepsThePicture)
{
    zWindow* window = NewWindow(0, 0, 32, 32);
    // A picture that loads sets StyleNonSkinned.
    ASSERT_TRUE(window->SetBackgroundPicture("ui/ui_check_true.tga"));
    EXPECT_NE(window->style & zWindow::StyleNonSkinned, 0);
    zScene2DPicture* picture = window->backgroundPicture;
    // A failed load clears StyleNonSkinned again but keeps the earlier picture, which still paints
    // the cache. Pixel (20, 20) lies outside that picture and keeps alpha 0.
    EXPECT_FALSE(window->SetBackgroundPicture("ui/missing.tga"));
    EXPECT_EQ(window->style & zWindow::StyleNonSkinned, 0);
    EXPECT_EQ(window->backgroundPicture, picture);
    scene->Render();
    // The picture still paints the cache: its frame pixel is opaque white.
    EXPECT_EQ(PixelByte(window->GetCachePicture(), 1, 1, 3), 255);
    EXPECT_EQ(PixelByte(window->GetCachePicture(), 1, 1, 2), 255);
    EXPECT_EQ(PixelByte(window->GetCachePicture(), 20, 20, 3), 0) << "outside the picture: cleared";
}

TEST_F(WindowTest, SkinFrameCornersEdgesBackgroundAndFade)
{
    SkinFiles files(12);
    // The 0xFF808080 colour argument shows up as 128 in the red byte of the client area, as
    // checked at the end of this test.
    ASSERT_TRUE(scene->SetSkin(files.Paths(), int32_t(0xFF808080u), -1, 2, 10, 10, "Default"));
    zWindow* window = NewWindow(0, 0, 40, 40);
    scene->Render();
    const zPicture& cache = window->GetCachePicture();
    EXPECT_EQ(PixelByte(cache, 0, 0, 1), 255) << "top-left corner is yellow";
    EXPECT_EQ(PixelByte(cache, 20, 0, 2), 255) << "top edge is red";
    EXPECT_EQ(PixelByte(cache, 20, 0, 1), 0);
    EXPECT_EQ(PixelByte(cache, 0, 20, 1), 255) << "left edge is green";
    EXPECT_EQ(PixelByte(cache, 20, 38, 0), 255) << "bottom edge is blue";
    // Client rows: alpha falls to 0.85 over 70 % of the rows, back to 1 at the end.
    const int32_t top = 4, rows = 40 - 4 - 4, n = 70 * rows / 100;
    // Column 6 stays clear of the centred title.
    EXPECT_EQ(PixelByte(cache, 6, top, 3), 255 * 255 / 256);
    EXPECT_NEAR(PixelByte(cache, 6, top + n - 1, 3), 255 * 0.85, 3);
    EXPECT_EQ(PixelByte(cache, 6, top + rows - 1, 3), 255 * 255 / 256);
    EXPECT_EQ(PixelByte(cache, 20, 20, 2), 128) << "skin background colour";
}

TEST_F(WindowTest, TinyAndShortSkinnedWindowsStayInsideTheirCache)
{
    // Heights from 0 to 10 straddle the 8 and 10 passed to SetSkin. The loop makes no pixel
    // checks: it checks that a shaded window is as high as the 4-row top edge, and that rendering
    // at these sizes completes.
    SkinFiles files(4); // a top edge lower than the ten rows the shading fades
    ASSERT_TRUE(scene->SetSkin(files.Paths(), -1, -1, 0, 4, 8, "Default"));
    for (float height : {0.0f, 1.0f, 8.0f, 9.0f, 10.0f}) {
        zWindow* window = NewWindow(0, 0, 3, height);
        scene->Render();
        window->SetShaded(true);
        EXPECT_EQ(window->GetRect().y1, 4);
        scene->Render();
        // Deleting each window keeps the next one alone in the scene.
        scene->DeleteWindow(window);
    }
}

TEST_F(WindowTest, IncompleteSkinCountsAsNoSkin)
{
    SkinFiles files(12);
    const char* paths[zScene2D::SkinPartCount];
    for (int i = 0; i < zScene2D::SkinPartCount; ++i)
        paths[i] = files.Paths()[i];
    paths[zScene2D::SkinTop] = "no/such/top.tga";
    LogCapture log;
    // One missing part makes SetSkin fail and leaves skinComplete at 0, so windows draw their
    // background colour with no frame. LogCapture holds the log lines the failure writes.
    EXPECT_FALSE(scene->SetSkin(paths, 0, -1, 0, 10, 10, "Default"));
    EXPECT_EQ(scene->skinComplete, 0);
    zWindow* window = NewWindow(0, 0, 50, 50);
    window->SetBackgroundColor(0, 0, 1, 1);
    scene->Render();
    EXPECT_EQ(PixelByte(window->GetCachePicture(), 0, 0, 0), 255) << "background colour, no frame";
    window->SetShaded(true);
    EXPECT_EQ(window->GetRect().y1, 0) << "a missing top edge is 0 high";
    scene->Render();
    // A null path also makes the skin incomplete.
    paths[zScene2D::SkinTop] = nullptr;
    EXPECT_FALSE(scene->SetSkin(paths, 0, -1, 0, 10, 10, "Default"));
}

TEST_F(WindowTest, TitleIsDrawnOnceOverAFreshFrame)
{
    SkinFiles files(12);
    ASSERT_TRUE(scene->SetSkin(files.Paths(), 0, -1, 0, 12, 10, "Default"));
    zWindow* window = NewWindow(0, 0, 80, 40);
    scene->Render();
    const zPicture& cache = window->GetCachePicture();
    // Captures the top 12 rows, the height of the top edge, as bytes. Invalidating and rendering
    // twice must reproduce them exactly, so the title is not drawn again over its own pixels.
    const std::string first(reinterpret_cast<const char*>(cache.pixels), size_t(cache.width) * 12 * 4);
    window->Invalidate();
    scene->Render();
    scene->Render();
    const std::string again(reinterpret_cast<const char*>(cache.pixels), size_t(cache.width) * 12 * 4);
    EXPECT_EQ(first, again);
    bool white = false;
    // Scans x from 4 to 75, the top edge between the 4-wide corners, for pixels whose red and
    // green bytes are both above 128.
    for (int32_t x = 4; x < 76; ++x)
        for (int32_t y = 0; y < 12; ++y)
            white |= PixelByte(cache, x, y, 1) > 128 && PixelByte(cache, x, y, 0) > 128;
    EXPECT_TRUE(white) << "white title text over the red top edge";
}

TEST_F(WindowTest, CommandListsAnimateWindowsAndTheFade)
{
    zWindow* window = NewWindow(0, 0, 10, 10);
    // The existing comment treats 500 as 0.05 s. The opacity falls by half each frame, reaching 0
    // after two frames, and hide runs only in a later frame.
    ASSERT_GT(scene->commandManager.LoadACECommandList("toalpha 0.1,0; hide 0;", window), 0);
    GlobalFrameDelta = 500; // 0.05 s
    scene->Render();
    EXPECT_NEAR(window->opacity, 0.5f, 1e-5);
    scene->Render();
    EXPECT_NEAR(window->opacity, 0.0f, 1e-5);
    EXPECT_EQ(window->shown, 1);
    // The fade's last sliver of float time may take a frame of its own.
    scene->Render();
    scene->Render();
    EXPECT_EQ(window->shown, 0);

    // The "+" joins two commands into one step, so one 0.05 s frame completes both. The angle is
    // given in degrees, and the new y position shows up in localMatrix.m[5].
    ASSERT_GT(scene->commandManager.LoadACECommandList("toangle 0.05,90 + toposition 0.05,10,20;", window), 0);
    scene->Render();
    EXPECT_NEAR(window->angle, float(M_PI) / 2, 1e-5) << "degrees";
    EXPECT_FLOAT_EQ(window->position[0], 10.0f);
    EXPECT_FLOAT_EQ(window->localMatrix.m[5], 20.0f);

    // A fade loaded on the scene sets fadeAmount. The fade is drawn last, as an untextured quad
    // whose alpha is the fade amount.
    ASSERT_GT(scene->commandManager.LoadACECommandList("globalfade 0.05,0.75;", scene.get()), 0);
    renderer->Reset();
    scene->Render();
    EXPECT_FLOAT_EQ(scene->fadeAmount, 0.75f);
    ASSERT_GE(renderer->triangles.size(), 2u);
    const auto& fade = renderer->triangles.back();
    EXPECT_EQ(fade.texture, nullptr);
    EXPECT_EQ(fade.flags, 0x4000u);
    EXPECT_FLOAT_EQ(fade.colour[3], 0.75f);
    // Resetting the frame delta keeps later tests from advancing animations.
    GlobalFrameDelta = 0;
}

// A renderer shows a triangle only when its corners run clockwise on the
// screen: every triangle of a window, whatever its scale and angle, and of
// the global fade runs that way. The window's texture corners go with their
// screen corners: a mirrored window shows its picture mirrored.
TEST_F(WindowTest, EveryTriangleRunsClockwiseOnTheScreen)
{
    struct Case {
        const char* name;
        float scaleX, scaleY, angle;
    };
    const Case cases[] = {
        {"as it is", 1, 1, 0},         {"mirrored in x", -1, 1, 0}, {"mirrored in y", 1, -1, 0},
        {"turned half round", -1, -1, 0}, {"mirrored and turned", -1, 1, 1.0f}, {"flattened", 0.5f, 2, 0},
    };
    // Twice the signed area, y up: negative when clockwise.
    auto turn = [](const RecordingRenderer::Triangle& t) {
        // This is the z part of the cross product of two edges.
        return (t.corners[1].x - t.corners[0].x) * (t.corners[2].y - t.corners[0].y) -
               (t.corners[1].y - t.corners[0].y) * (t.corners[2].x - t.corners[0].x);
    };
    for (const Case& c : cases) {
        zWindow* window = NewWindow(640, 480, 100, 50);
        window->SetScale(c.scaleX, c.scaleY);
        window->SetRotation(c.angle);
        renderer->Reset();
        scene->Render();
        const std::vector<RecordingRenderer::Triangle> triangles = TrianglesOf(window);
        ASSERT_EQ(triangles.size(), 2u) << c.name;
        for (const auto& t : triangles) {
            EXPECT_LT(turn(t), 0.0f) << c.name;
            // The texture corner (0, 0) is the window's own corner (0, 0),
            // wherever the scale puts it.
            for (int i = 0; i < 3; ++i)
                if (t.uvs[i].x == 0.0f && t.uvs[i].y == 0.0f) {
                    // The test reads screenMatrix.m[2] and m[5] as the screen position of the
                    // window's local origin.
                    EXPECT_NEAR(t.corners[i].x, window->screenMatrix.m[2], 1e-5f) << c.name;
                    EXPECT_NEAR(t.corners[i].y, window->screenMatrix.m[5], 1e-5f) << c.name;
                }
        }
        // Deleting each case's window leaves the scene empty for the fade check below.
        scene->DeleteWindow(window);
    }
    // Setting fadeAmount directly, with no windows left, leaves the fade's two triangles as the
    // only ones drawn.
    scene->fadeAmount = 0.5f;
    renderer->Reset();
    scene->Render();
    ASSERT_EQ(renderer->triangles.size(), 2u);
    for (const auto& t : renderer->triangles)
        EXPECT_LT(turn(t), 0.0f) << "fade";
}

TEST_F(WindowTest, StackingOrderAndReordering)
{
    // Windows are listed in creation order, a, b, c, and the last entry is the front.
    zWindow* a = NewWindow(0, 0, 10, 10);
    zWindow* b = NewWindow(0, 0, 10, 10);
    zWindow* c = NewWindow(0, 0, 10, 10);
    auto order = [this] {
        std::vector<zLinkedListEntry*> out;
        for (zLinkedListEntry* e = scene->windows.GetFirst(); e != nullptr; e = e->next)
            out.push_back(e);
        return out;
    };
    // With no reference window, a moves to the end. Given c, MoveWindowToBack puts a just before
    // c; given b, MoveWindowToFront puts c just after b.
    scene->MoveWindowToFront(a, nullptr);
    EXPECT_EQ(order(), (std::vector<zLinkedListEntry*>{b, c, a}));
    scene->MoveWindowToBack(a, c);
    EXPECT_EQ(order(), (std::vector<zLinkedListEntry*>{b, a, c}));
    scene->MoveWindowToFront(c, b);
    EXPECT_EQ(order(), (std::vector<zLinkedListEntry*>{b, c, a}));
    b->style |= zWindow::StyleAlwaysOnTop;
    a->style |= zWindow::StyleAlwaysBehind;
    // On render, the always-on-top window moves to the end and the always-behind window moves to
    // the start, which gives a, c, b.
    scene->Render();
    EXPECT_EQ(order(), (std::vector<zLinkedListEntry*>{a, c, b}));
}

TEST_F(WindowTest, ResolutionInvariantWindowsCancelTheSceneAspect)
{
    // The scene factor is (1280/960) * (960/1920), about 0.6667, and it appears as the
    // projection's m[0].
    renderer->outputWidth = 1920;
    zWindow* window = NewWindow(960, 0, 10, 10);
    window->style |= zWindow::StyleResolutionInvariant;
    scene->Render();
    ASSERT_FALSE(renderer->projections.empty());
    const float sceneFactor = (1280.0f / 960) * (960.0f / 1920);
    EXPECT_FLOAT_EQ(renderer->projections.front().m[0], sceneFactor);
    const auto tris = TrianglesOf(window);
    ASSERT_EQ(tris.size(), 2u);
    // At the middle of the output: x 0 whatever the factor.
    EXPECT_NEAR(tris[0].corners[0].x, 0.0f, 1e-5);
    EXPECT_NEAR(tris[0].corners[1].x * sceneFactor, 2.0f * 10 / 1920, 1e-5);
}

TEST_F(WindowTest, WithoutARendererWindowsStillDrawIntoTheirCaches)
{
    // With no renderer, the window still draws into its cache, and setting a cursor and rendering
    // must complete; cacheDirty stays 1 because nothing was uploaded.
    Tavrin bare;
    bare.renderer = nullptr;
    zScene2D offline(&bare, nullptr, &input);
    const float size[2] = {16, 16};
    auto* window = new zWindow(&offline, nullptr, 1, "Offline", nullptr, size);
    window->SetBackgroundColor(1, 0, 0, 1);
    offline.SetCursor("ui/ui_check_true.tga");
    offline.Render();
    EXPECT_EQ(PixelByte(window->GetCachePicture(), 3, 3, 2), 255);
    EXPECT_EQ(window->cacheDirty, 1) << "nothing uploaded without a renderer";
}

TEST_F(WindowTest, PicturesLoadOnce)
{
    // Pictures are cached by path, so the same path returns the same object, converted to ARGB32.
    // A missing file or a null path returns null and adds nothing to the cache.
    zScene2DPicture* first = scene->LoadPicture("ui/ui_check_true.tga");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(scene->LoadPicture("ui/ui_check_true.tga"), first);
    EXPECT_FALSE(first->picture.format.IsDifferent(PixelFormatARGB32));
    EXPECT_EQ(scene->pictures.GetCount(), 1);
    LogCapture log;
    EXPECT_EQ(scene->LoadPicture("ui/none.tga"), nullptr);
    EXPECT_EQ(scene->LoadPicture(nullptr), nullptr);
    EXPECT_TRUE(log.Contains("Failed to load new window system picture 'ui/none.tga'."));
    EXPECT_EQ(scene->pictures.GetCount(), 1);
}

TEST_F(WindowTest, ClearLeavesLooseBitmapsWithoutDanglingPictures)
{
    // The bitmap widget belongs to no window. Clear drops the scene's pictures and nulls the
    // widget's pointer, so Draw has no picture to use, yet the widget stays in the registry.
    zBitmapWidget loose(scene.get(), 1, "ui/ui_check_true.tga");
    ASSERT_NE(loose.picture, nullptr);
    scene->Clear();
    EXPECT_EQ(loose.picture, nullptr);
    zPicture target = MakeCanvas(8, 8);
    loose.Draw(target, 0, 0, 8, 8);
    EXPECT_EQ(scene->widgetRegistry.GetCount(), 1) << "the widget is still the scene's";
}

TEST_F(WindowTest, LooseWidgetsOutliveTheirScene)
{
    auto* loose = new zSpacerWidget(scene.get(), 1);
    // Destroying the scene clears the scene pointer of a widget still alive, so deleting the
    // widget afterwards does not reach the freed scene.
    scene.reset();
    EXPECT_EQ(loose->scene, nullptr);
    delete loose;
}

TEST_F(WindowTest, LockToWindowLocksEveryWindowOutsideItsSubtree)
{
    zWindow* a = NewWindow(0, 0, 10, 10);
    zWindow* child = NewWindow(0, 0, 10, 10, a);
    zWindow* other = NewWindow(0, 0, 10, 10);
    // Only windows outside a's subtree get StyleLocked. A null window is refused with a log line,
    // and Unlock clears the flag. SetExcludeFromRecord sets the flag on child windows too.
    scene->LockToWindow(a);
    EXPECT_EQ(a->style & zWindow::StyleLocked, 0);
    EXPECT_EQ(child->style & zWindow::StyleLocked, 0);
    EXPECT_NE(other->style & zWindow::StyleLocked, 0);
    LogCapture log;
    scene->LockToWindow(nullptr);
    EXPECT_TRUE(log.Contains("Cannot lock UI to NULL window."));
    scene->Unlock();
    EXPECT_EQ(other->style & zWindow::StyleLocked, 0);
    scene->SetExcludeFromRecord(true);
    EXPECT_EQ(child->excludeFromRecord, 1);
}

TEST_F(WindowTest, ADirectlyDeletedWindowLeavesTheScene)
{
    zWindow* parent = NewWindow(0, 0, 10, 10);
    zWindow* child = NewWindow(0, 0, 10, 10, parent);
    // Deleting a window directly unlinks it from the scene, orphans its children and clears
    // draggedWindow when it points there. The render afterwards must not reach the freed window.
    scene->draggedWindow = parent;
    delete parent;
    EXPECT_EQ(scene->windows.GetCount(), 1);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(scene->draggedWindow, nullptr);
    scene->Render();
}

TEST_F(WindowTest, DeletingAParentOrphansItsChildren)
{
    zWindow* parent = NewWindow(0, 0, 10, 10);
    zWindow* child = NewWindow(0, 0, 10, 10, parent);
    // DeleteWindow clears the child's parent pointer, as a direct delete does.
    scene->DeleteWindow(parent);
    EXPECT_EQ(child->parent, nullptr);
    scene->DeleteWindow(parent); // no longer listed: nothing happens
    scene->Render();
}

TEST_F(WindowTest, SceneTagRoundTrip)
{
    // A scene with a ScriptUnit holding a script, a class and one parameter, plus a Windows child
    // that FromMetaTag logs as unknown and skips. The expected source name is read back from the
    // parsed document.
    const char* text = "<ZML=1.0>\n"
                       "<Scene2d=\n"
                       "  <ScriptUnit=<Script=\"ui.nut\"><Class=\"Hud\"><ParmList=<Parm=<Id=\"speed\"><Value=2>>>>\n"
                       "  <Windows=3>\n"
                       ">\n";
    auto document = ParseZml(text);
    LogCapture log;
    ASSERT_TRUE(scene->FromMetaTag(document.get(), document->GetFirstRootTag()));
    EXPECT_TRUE(log.Contains("Unknown tag 'Windows' in <Scene2d>."));
    EXPECT_STREQ(scene->Script.Get(), "ui.nut");
    EXPECT_STREQ(scene->Class.Get(), "Hud");
    EXPECT_EQ(scene->sourceName, "test.zml");

    // AsMetaTag writes only the ScriptUnit child. Loading it again with no document keeps the
    // class and the one parameter.
    std::unique_ptr<zMetaTag> tag(scene->AsMetaTag(nullptr));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->GetName(), "Scene2d");
    EXPECT_EQ(ChildNames(tag.get()), (std::vector<std::string>{"ScriptUnit"}));
    zScene2D again(&core, nullptr, &input);
    ASSERT_TRUE(again.FromMetaTag(nullptr, tag.get()));
    EXPECT_STREQ(again.Class.Get(), "Hud");
    EXPECT_EQ(again.GetParameters().GetCount(), 1);

    // A root tag named Scene instead of Scene2d is refused, with a log line naming the wrong tag.
    auto wrong = ParseZml("<ZML=1.0>\n<Scene=<ScriptUnit=<Class=\"X\">>>\n");
    EXPECT_FALSE(again.FromMetaTag(wrong.get(), wrong->GetFirstRootTag()));
    EXPECT_TRUE(log.Contains("Could not parse 2d scene. Root tag id is incorrect (Scene)."));

    // Only unknown children: loads, with an empty unit that writes no child.
    auto unknown = ParseZml("<ZML=1.0>\n<Scene2d=<A=1><B=2>>\n");
    zScene2D empty(&core, nullptr, &input);
    EXPECT_TRUE(empty.FromMetaTag(unknown.get(), unknown->GetFirstRootTag()));
    std::unique_ptr<zMetaTag> emptyTag(empty.AsMetaTag(nullptr));
    ASSERT_NE(emptyTag, nullptr);
    EXPECT_EQ(emptyTag->GetChildCount(), 0);
}

} // namespace
