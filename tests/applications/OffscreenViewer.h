#pragma once

// The viewer run in the test's own process on the OpenGL renderer, off screen
// (SDL's offscreen driver, Mesa's software rasteriser), for the tests that
// read its frames back.
#include "applications/skorva/TavrinViewer.h"
#include "gl3/system/zGL3Renderer.h"
#include "manager/scene/zScene.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Starts the viewer at the output size given with the command line given
// (program name first), after the configuration file when one is named.
// False when the configuration, the command line or the set-up fails.
inline bool StartOffscreenViewer(TavrinViewer& viewer, std::vector<std::string> arguments, int32_t width,
                                 int32_t height, const char* configuration = nullptr)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    viewer.Init();
    if (configuration != nullptr && !viewer.LoadConfiguration(configuration))
        return false;
    viewer.width = width;
    viewer.height = height;
    return viewer.ParseCommandLine(int(argv.size()), argv.data()) && viewer.Setup();
}

// The back buffer, bottom row first, RGB bytes.
inline std::vector<uint8_t> ReadBackBuffer(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// One more frame of the viewer's scene (scene mode), read back before it is
// presented.
inline std::vector<uint8_t> ReadSceneFrame(TavrinViewer& viewer, int32_t width, int32_t height)
{
    viewer.core.BeginDraw(true);
    viewer.scene->Update(zScene::UpdateAll);
    viewer.scene->RenderSetup(zScene::RenderFlagClear);
    viewer.scene->RenderToQueue(0);
    viewer.core.renderer->RenderQueue();
    viewer.scene->RenderUI(0);
    std::vector<uint8_t> pixels = ReadBackBuffer(width, height);
    viewer.core.EndDraw(false, false);
    return pixels;
}

struct Rgb {
    int r, g, b;
};

// A pixel of a frame read back by ReadBackBuffer, its row counted from the top.
inline Rgb PixelAt(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t x, int32_t yFromTop)
{
    const size_t at = (size_t(height - 1 - yFromTop) * size_t(width) + size_t(x)) * 3;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}
