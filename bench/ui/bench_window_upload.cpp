// An interface window holding a score label, drawn by the GL renderer at
// 1280 x 960 (Mesa's llvmpipe under SDL's offscreen driver when there is no
// display). Arg 0 is the window's width: 640 x 480 (a 1024 x 512 cache
// picture) or the whole output, 1280 x 960 (2048 x 1024); arg 1 says whether
// the label changes every frame (1) or stays (0). A fixed count of frames,
// so that whole-process timings compare; milliseconds per frame with glFinish
// at its end, so that the upload is inside it.

#include "core/zad/Tavrin.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/filesystem/zIOBaseFS.h"
#include "framework/system/device/zInputSource.h"
#include "framework/system/zLogStream.h"
#include "gl3/system/zGL3Renderer.h"
#include "ui/zScene2D.h"
#include "ui/zTextWidget.h"
#include "ui/zWindow.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class IdleInput : public zInputSource {
public:
    IdleInput(int32_t w, int32_t h) : width(w), height(h) {}
    bool IsKeyDown(int32_t) override { return false; }
    void GetCursorPosition(int32_t& x, int32_t& y) override { x = y = 0; }
    void GetClientSize(int32_t& w, int32_t& h) override
    {
        w = width;
        h = height;
    }
    bool SetCursorPosition(int32_t, int32_t) override { return true; }
    int32_t GetFullScreenWidth() override { return width; }
    int32_t width, height;
};

} // namespace

static void BM_WindowLabelFrame(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    GlobalLog.VerbosityMask = zLogStream::Error;
    GlobalSearchPathList.Add(zString(TAVRIN_BUILD_DATA));
    constexpr int32_t OutputWidth = 1280, OutputHeight = 960;
    const int32_t width = int32_t(state.range(0)), height = width * 3 / 4;
    const bool changing = state.range(1) != 0;
    if (!zScene2D::OpenFontSystem()) {
        state.SkipWithError("default.ttf not found");
        return;
    }
    Tavrin core;
    zGL3Renderer renderer(&core);
    if (!renderer.OpenVideoMode(OutputWidth, OutputHeight, 32, zGL3Renderer::ModeHidden)) {
        state.SkipWithError("no GL output");
        return;
    }
    IdleInput input(OutputWidth, OutputHeight);
    auto scene = std::make_unique<zScene2D>(&core, nullptr, &input);
    // The scene's units are the output's pixels.
    const float position[2] = {0.0f, 0.0f};
    const float size[2] = {float(width), float(height)};
    auto* window = new zWindow(scene.get(), nullptr, 1, "HUD", position, size);
    window->SetBackgroundColor(0.1f, 0.1f, 0.2f, 0.8f);
    auto* score = new zTextWidget(scene.get(), 2, "Score 0", nullptr, 24);
    window->SetBaseWidget(score);
    scene->Render();
    glFinish();
    int frame = 0;
    for (auto _ : state) {
        if (changing)
            score->SetText(("Score " + std::to_string(++frame)).c_str());
        renderer.Clear(0.0f, 0.0f, 0.0f, 1.0f, 0);
        scene->Render();
        renderer.Present();
        glFinish();
    }
    scene.reset();
    zScene2D::CloseFontSystem();
}
BENCHMARK(BM_WindowLabelFrame)
    ->Args({640, 0})
    ->Args({640, 1})
    ->Args({1280, 0})
    ->Args({1280, 1})
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
