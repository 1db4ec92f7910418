// Video output: the window, the GL context, extra output windows and Present.

#include "core/render/zRenderWindow.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/system/zLogStream.h"
#include "gl3/system/zGL3Renderer.h"
#include "platform/PlatformVideo.h"

#include <string>

namespace {

// Window handles are PlatformWindow pointers held as the opaque zWindowHandle; this turns them
// back for the platform calls.
PlatformWindow* AsWindow(zWindowHandle handle)
{
    return static_cast<PlatformWindow*>(handle);
}

} // namespace

bool zGL3Renderer::OpenVideo(int32_t width, int32_t height, int32_t bitsPerPixel, bool fullScreenMode)
{
    return OpenVideoMode(width, height, bitsPerPixel, fullScreenMode ? ModeFullScreen : ModeWindowed);
}

bool zGL3Renderer::OpenVideoMode(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t mode)
{
    if (videoOpen != 0) {
        LogWarning("zGL3Renderer::OpenVideo") << "Renderer is already open, will not reopen without closing first.\n";
        return false;
    }
    // Cleared first so that CloseVideo, on any later failure, destroys the window this call makes.
    customWindow = 0;
    if (!OpenVideoWindow(width, height, bitsPerPixel, mode)) {
        // Leaves nothing started behind, the video system included.
        CloseVideo();
        return false;
    }
    return SetupOpenGL(width, height, bitsPerPixel, mode);
}

bool zGL3Renderer::OpenVideoCustomWindow(zWindowHandle window, int32_t width, int32_t height)
{
    if (videoOpen != 0) {
        LogWarning("zGL3Renderer::OpenVideoCustomWindow")
            << "Renderer is already open, will not reopen without closing first.\n";
        // Here a refused second open still answers true, and the current window is kept.
        return true;
    }
    mainWindow = window;
    outputWindow = window;
    // Marks the window as the caller's: CloseVideo then deletes the context but leaves this window
    // alive. The 32 bits passed below are fixed, not read from the window.
    customWindow = 1;
    fullScreen = 0;
    return SetupOpenGL(width, height, 32, ModeCustom);
}

bool zGL3Renderer::OpenVideoWindow(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t mode)
{
    // Stored before anything can fail, so SetupContext can reopen the same window when it drops
    // multisampling.
    windowMode = mode;
    windowWidth = width;
    windowHeight = height;
    windowBits = bitsPerPixel;
    std::string error;
    // The platform video system starts once and stays up across reopens until CloseVideo shuts it
    // down and clears the flag.
    if (videoSystemStarted == 0) {
        if (!PlatformVideoInitialize(&error)) {
            LogError("zGL3Renderer::OpenVideoWindow") << error.c_str() << ".\n";
            return false;
        }
        videoSystemStarted = 1;
        if (PlatformIsHeadless())
            LogWarning("zGL3Renderer::OpenVideoWindow")
                << "No display: rendering off screen (video driver '" << PlatformGetVideoDriverName() << "').\n";
    }
    // Samples are asked for only while antialiasing is on and no context has yet been refused for
    // them this run; after a refusal every reopen is plain.
    const bool multisample = (optionFlags & OptionAntialiasing) != 0 && multisampleRefused == 0;
    if (mode == ModeFullScreen) {
        PlatformWindow* window = PlatformCreateWindow("Tavrin [OpenGL]", 0, 0, width, height, PlatformFullScreen,
                                                      multisample, nullptr, &error);
        if (window == nullptr) {
            LogError("zGL3Renderer::OpenVideoWindow") << error.c_str() << ".\n";
            return false;
        }
        if (!PlatformSetFullScreenMode(window, width, height, bitsPerPixel, &error)) {
            LogError("zGL3Renderer::OpenVideoWindow") << "failed to switch to fullscreen. (" << error.c_str() << ")\n";
            // Destroyed here because mainWindow does not hold it yet, so CloseVideo could not find
            // it.
            PlatformDestroyWindow(window);
            return false;
        }
        PlatformShowCursor(false);
        fullScreen = 1;
        mainWindow = window;
        outputWindow = window;
        return true;
    }
    // Custom mode (3) and unknown values reach this point; they are logged and opened as an
    // ordinary visible window.
    if (mode != ModeWindowed && mode != ModeHidden) {
        LogWarning("zGL3Renderer::OpenVideoWindow")
            << "(GL2 OpenVideo) Unsupported mode (" << mode << "), defaulting to windowed.\n";
        mode = ModeWindowed;
    }
    PlatformWindow* window = PlatformCreateWindow(GetDescription(), 32, 32, width, height,
                                                  mode == ModeHidden ? PlatformHidden : PlatformWindowed,
                                                  multisample, nullptr, &error);
    if (window == nullptr) {
        LogError("zGL3Renderer::OpenVideoWindow") << error.c_str() << ".\n";
        return false;
    }
    fullScreen = 0;
    mainWindow = window;
    outputWindow = window;
    return true;
}

bool zGL3Renderer::SetupContext(int32_t width, int32_t height, int32_t, int32_t)
{
    // The main window must serve as its own drawing surface; on failure SetupAdditionalWindow has
    // already closed video.
    zRenderWindow local;
    if (!SetupAdditionalWindow(mainWindow, &local))
        return false;
    std::string error;
    context = PlatformCreateGLContext(AsWindow(mainWindow), &error);
    // Taken at most once: multisampleRefused is set before the reopen, so the recursive call asks
    // for a plain surface and a second failure falls through to the error below.
    if (context == nullptr && (optionFlags & OptionAntialiasing) != 0 && multisampleRefused == 0) {
        // No context for a 2-sample surface: the window is made again without
        // samples, quietly.
        multisampleRefused = 1;
        // A new window is made from windowWidth, windowHeight, windowBits and windowMode, the
        // values the first open stored.
        PlatformDestroyWindow(AsWindow(mainWindow));
        mainWindow = nullptr;
        if (!OpenVideoWindow(windowWidth, windowHeight, windowBits, windowMode))
            return false;
        return SetupContext(width, height, windowBits, windowMode);
    }
    if (context == nullptr) {
        LogError("zGL3Renderer::SetupContext") << error.c_str() << ".\n";
        CloseVideo();
        return false;
    }
    // The local record points at mainWindow, so this makes the context current there and makes the
    // main window the one Present swaps.
    if (!SelectOutputWindow(&local)) {
        CloseVideo();
        return false;
    }
    if ((optionFlags & OptionAntialiasing) != 0)
        glEnable(GL_MULTISAMPLE_ARB);
    outputWidth = float(width);
    outputHeight = float(height);
    return true;
}

bool zGL3Renderer::SetupAdditionalWindow(zWindowHandle window, zRenderWindow* record)
{
    if (record == nullptr)
        return false;
    record->window = window;
    // SDL windows made for GL draw through themselves: the window is its own
    // drawing surface.
    record->deviceContext = window;
    if (window == nullptr) {
        LogError("zGL3Renderer::SetupAdditionalWindow") << "Couldn't get a device context for rendering window.\n";
        CloseVideo();
        return false;
    }
    return true;
}

void zGL3Renderer::SetOutputWindow(zRenderWindow* record)
{
    SelectOutputWindow(record);
}

bool zGL3Renderer::SelectOutputWindow(zRenderWindow* record)
{
    zWindowHandle target = record != nullptr ? record->deviceContext : mainWindow;
    std::string error;
    // Without a context nothing is attempted and the error text stays empty.
    const bool made = context != nullptr && PlatformMakeCurrent(AsWindow(target), context, &error);
    if (!made)
        LogError("zGL3Renderer::SetOutputWindow") << "could not set output. " << error.c_str() << "\n";
    // Set even when making the context current failed, so Present swaps the requested window
    // either way.
    outputWindow = target;
    return made;
}

void zGL3Renderer::ReleaseAdditionalWindow(zRenderWindow* record)
{
    if (record == nullptr)
        return;
    // Output falls back to the main window only when the released window is the current output and
    // not the main one, so Present does not go on swapping a released window.
    if (outputWindow == record->deviceContext && outputWindow != nullptr && outputWindow != mainWindow)
        SelectOutputWindow(nullptr);
    record->deviceContext = nullptr;
}

void zGL3Renderer::CloseVideo()
{
    // GL objects are deleted only while a context is current, so this comes before the context is
    // deleted below.
    if (context != nullptr && PlatformHasCurrentGLContext()) {
        // What was drawn since the last pass of a frame (draws outside any
        // frame, read-backs), then the release itself.
        CheckPass("before video closes");
        ReleaseGLObjects();
        CheckPass("releasing GL objects");
    }
    if (fullScreen != 0)
        PlatformRestoreDisplayMode(AsWindow(mainWindow));
    PlatformShowCursor(true);
    videoOpen = 0;
    videoClosed = 1;
    if (context != nullptr) {
        PlatformMakeCurrent(AsWindow(mainWindow), nullptr, nullptr);
        PlatformDeleteGLContext(context);
    }
    context = nullptr;
    // The window is the renderer's own unless the caller supplied it; SDL
    // windows do not outlive the video system, so it goes with it.
    if (customWindow == 0 && mainWindow != nullptr)
        PlatformDestroyWindow(AsWindow(mainWindow));
    mainWindow = nullptr;
    outputWindow = nullptr;
    fullScreen = 0;
    // No GL calls, so a later open starts from the values a new context has.
    ResetStateCaches();
    if (videoSystemStarted != 0) {
        PlatformVideoShutdown();
        videoSystemStarted = 0;
    }
}

void zGL3Renderer::UpdateClientSize()
{
    // Ignored unless video is open and a main window exists; a failed size query keeps the
    // previous output size.
    if (videoOpen == 0 || videoClosed != 0 || mainWindow == nullptr)
        return;
    int32_t w = 0, h = 0;
    if (PlatformGetWindowSize(AsWindow(mainWindow), w, h)) {
        outputWidth = float(w);
        outputHeight = float(h);
    }
}

void zGL3Renderer::Present()
{
    // In tool mode nothing here runs: no error check, no frame count, no event refresh and no
    // swap.
    if (GlobalToolMode != 0)
        return;
    // What the frame drew after its last queue: 2D, text, clears.
    CheckPass("before present");
    ++framesPresented;
    PlatformRefreshEvents();
    // Swapping an off-screen surface hands the driver nothing: a frame that
    // reads nothing back and updates no texture (a scene on the fixed-function
    // frame) would stay queued in it, and the queue would grow every frame.
    if (videoOpen != 0 && videoClosed == 0)
        glFlush();
    // Swaps outputWindow, which SelectOutputWindow may have pointed at an additional window.
    if (outputWindow != nullptr && videoOpen != 0)
        PlatformSwapWindow(AsWindow(outputWindow));
}
