#include "platform/PlatformEvents.h"

#include "platform/PlatformInput.h"
#include "platform/PlatformVirtualKeys.h"

#include <SDL.h>

namespace {

bool EscapeLatched = false;
bool CloseLatched = false;
bool ResizeLatched = false;

} // namespace

void PlatformPumpEvents()
{
    // Key and pointer state is read anew after each pump.
    PlatformExpireInputState();
    // The event queue exists once any subsystem that feeds it runs (the
    // controllers start it too). Its quit event must end the run rather than
    // be lost: closing the last window sends one, and so do SIGINT and SIGTERM
    // unless PlatformStop.h handles them.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_KEYDOWN:
            if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE)
                EscapeLatched = true;
            break;
        case SDL_QUIT:
            CloseLatched = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                CloseLatched = true;
            // Whoever resized it (the user, a window manager, SDL itself).
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                ResizeLatched = true;
            break;
        default:
            break;
        }
    }
}

bool PlatformEscapePressed()
{
    const bool pressed = EscapeLatched || (SDL_WasInit(SDL_INIT_VIDEO) != 0 && PlatformIsKeyDown(VK_ESCAPE));
    EscapeLatched = false;
    return pressed;
}

bool PlatformCloseRequested()
{
    const bool requested = CloseLatched;
    CloseLatched = false;
    return requested;
}

bool PlatformWindowResized()
{
    const bool resized = ResizeLatched;
    ResizeLatched = false;
    return resized;
}

void PlatformInjectEscape()
{
    EscapeLatched = true;
}

void PlatformInjectCloseRequest()
{
    CloseLatched = true;
}
