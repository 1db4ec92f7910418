// A script replaces a video texture's picture with pictures of other formats
// and uploads it, on the OpenGL renderer off screen: the texture must hold
// what the pictures show, read in their own formats. A window's texture a
// script drew into holds the window's picture once the window draws again.
#include "OffscreenViewer.h"

#include "bfgt/picture/zPicture.h"
#include "bfgt/picture/zPictureIO.h"
#include "core/resource/TextureStreamInterface.h"
#include "core/resource/zTexture.h"
#include "core/zad/TavrinGlobals.h"
#include "dav/decoder/dAV_MPEGVideoDecoder.h"
#include "framework/system/zLogStream.h"
#include "gl3/system/zGL3Renderer.h"
#include "manager/scene/zScene.h"
#include "support/FileSystemGuard.h"
#include "support/LogCapture.h"
#include "ui/zWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string Data = std::string(TAVRIN_TEST_DATA) + "/applications/";

zTexture* FindVideoTexture(Tavrin& core)
{
    for (auto* entry = core.GetTextures().GetFirst(); entry != nullptr; entry = entry->next) {
        auto* texture = static_cast<zTexture*>(entry);
        if (texture->streamInterface != nullptr)
            return texture;
    }
    return nullptr;
}

// Level 0 of the texture as RGBA bytes, and its size.
std::vector<uint8_t> ReadTexture(const zTexture* texture, GLint& width, GLint& height)
{
    glBindTexture(GL_TEXTURE_2D, static_cast<const zGL3TextureRecord*>(texture->rendererData)->name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

// Channels of the top left picture-sized part of the texture that differ
// from the file's pixels by more than the rounding of float to byte.
int CountDifferingChannels(const zTexture* texture, const char* file)
{
    zPicture expected;
    EXPECT_TRUE(zPictureIO::Load(expected, (Data + file).c_str()));
    EXPECT_TRUE(expected.ConvertTo(PixelFormatABGR32));
    GLint width = 0, height = 0;
    const std::vector<uint8_t> texels = ReadTexture(texture, width, height);
    EXPECT_GE(width, expected.width);
    EXPECT_GE(height, expected.height);
    if (width < expected.width || height < expected.height)
        return -1;
    int differing = 0;
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            const uint8_t* want = expected.pixels + (size_t(y) * size_t(expected.width) + size_t(x)) * 4;
            const uint8_t* got = texels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                differing += std::abs(int(want[c]) - int(got[c])) > 1 ? 1 : 0;
        }
    }
    return differing;
}

// The viewer on a scene of the test data with the OpenGL renderer off screen,
// 64 x 48.
struct OffscreenViewer {
    explicit OffscreenViewer(const char* scene) : scene(scene) {}
    bool Start()
    {
        return StartOffscreenViewer(
            viewer, {"tavrin", scene, "-f", Data, "-S", TAVRIN_BUILD_DATA, "-r", "gl2", "-m", "none", "-ignore_esc"}, 64,
            48);
    }

    const char* scene;
    TavrinViewer viewer;
};

TEST(TextureUpload, AScriptReloadsAVideoTexturesPictureInOtherFormats)
{
    FileSystemGuard guard;
    OffscreenViewer run("retexture.zms");
    TavrinViewer& viewer = run.viewer;
    ASSERT_TRUE(run.Start());
    // Eight bits a channel, so that the texels can be compared exactly.
    ASSERT_NE(viewer.core.renderer, nullptr);
    viewer.core.renderer->optionFlags |= zGL3Renderer::OptionTextureNoCompression;

    struct Case {
        const char* file;
        zPixelFormat loaded;
    };
    for (const Case& c : {Case{"retexture.bmp", PixelFormatBGR24}, Case{"retexture.hdr", PixelFormatRGBFloat}}) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(viewer.Frame());
        zTexture* video = FindVideoTexture(viewer.core);
        ASSERT_NE(video, nullptr);
        ASSERT_NE(video->rendererData, nullptr);
        ASSERT_EQ(video->picture.width, 64);
        ASSERT_EQ(video->picture.height, 40);
        // The picture keeps the file's format: the texture is what must cope.
        EXPECT_EQ(video->picture.format.bitsPerPixel, c.loaded.bitsPerPixel);
        EXPECT_EQ(video->picture.format.isFloat, c.loaded.isFloat);
        EXPECT_EQ(CountDifferingChannels(video, c.file), 0);
    }
    viewer.Shutdown();
}

TEST(TextureUpload, ManyVideoTexturesChurnedByAScriptStayInsideTheirBuffers)
{
    // libmpeg2's blocks get the fuzz build's guard zones, checked as each
    // stream closes: a write outside them ends the test with a report.
    struct GuardedAllocation {
        GuardedAllocation() { dAV_MPEGVideoDecoder::InstallGuardedAllocation(); }
        ~GuardedAllocation() { dAV_MPEGVideoDecoder::InstallClearedAllocation(); }
    } guarded;
    FileSystemGuard guard;
    LogCapture capture;
    OffscreenViewer run("videos.zms");
    TavrinViewer& viewer = run.viewer;
    ASSERT_TRUE(run.Start());
    int frames = 0;
    while (frames < 1000 && viewer.Frame())
        ++frames;
    viewer.Shutdown();
    GlobalFixedFrameStep = -1;
    EXPECT_TRUE(capture.Contains("frames 240"));
    EXPECT_TRUE(capture.Contains("TextureStreamInterface::SetFormat(160, 88)."));
    EXPECT_LT(frames, 1000);
    for (const std::string& line : capture.lines) {
        EXPECT_EQ(line.find("[!]"), std::string::npos) << line;
        EXPECT_EQ(line.find("larger than its"), std::string::npos) << line;
    }
}

// A script fills a window's texture picture red and uploads it; then the
// label changes and the window draws itself blue again: the texture, what
// the screen shows of the window, holds the window's picture, not a band of
// blue in a red window.
TEST(TextureUpload, AWindowDrawnIntoByAScriptShowsItsWholePictureAfterItsNextChange)
{
    FileSystemGuard guard;
    OffscreenViewer run("window_drawn_into.zms");
    TavrinViewer& viewer = run.viewer;
    ASSERT_TRUE(run.Start());
    ASSERT_NE(viewer.core.renderer, nullptr);
    for (int frame = 0; frame < 4; ++frame)
        ASSERT_TRUE(viewer.Frame());
    ASSERT_NE(viewer.scene, nullptr);
    zLinkedListCursor cursor;
    const zWindow* window = viewer.scene->ui.windows.NextAs<zWindow>(cursor);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->cacheTexture, nullptr);
    ASSERT_NE(window->cacheTexture->rendererData, nullptr);
    const zPicture& picture = window->cacheTexture->picture;
    ASSERT_TRUE(picture.HasBuffer());
    GLint width = 0, height = 0;
    const std::vector<uint8_t> texels = ReadTexture(window->cacheTexture, width, height);
    ASSERT_EQ(width, picture.width);
    ASSERT_EQ(height, picture.height);
    // Texels as RGBA bytes, the picture as ARGB words.
    int red = 0, differing = 0;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        const uint8_t* texel = &texels[i * 4];
        const uint8_t* pixel = picture.pixels + i * 4;
        red += texel[0] > 200 && texel[2] < 60 ? 1 : 0;
        differing += texel[0] != pixel[2] || texel[1] != pixel[1] || texel[2] != pixel[0] ? 1 : 0;
    }
    EXPECT_EQ(red, 0) << "of " << width * height << " texels";
    EXPECT_EQ(differing, 0);
    viewer.Shutdown();
}

} // namespace
