/*
 * Reads the pointer and keyboard state straight from the X server behind an SDL window, and maps
 * SDL scancodes onto bits of the server's keymap. X11Handles takes the Display and Window out of
 * SDL's window-manager info, and refuses when video is not initialised or the driver is not "x11".
 * PlatformX11QueryPointer turns the core pointer's button mask into SDL button bits.
 * PlatformX11QueryKeymap copies the server's 256-bit key vector, but only after checking that
 * Escape sits at KEY_ESC + 8. PlatformX11ScancodeState then uses that vector, testing the bit of
 * every Linux code that Keys lists for a scancode.
 */
#include "platform/PlatformX11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
// Defined only for SDL builds with the X11 driver on Linux, because the table needs
// linux/input-event-codes.h; otherwise the #else branch supplies stubs that answer false or
// Unknown.
#define TAVRIN_X11_INPUT 1
#include <X11/keysym.h>
#include <linux/input-event-codes.h>
#endif

#if defined(TAVRIN_X11_INPUT)

namespace {

// One entry of Keys: a Linux evdev key code and the SDL scancode its key produces.
struct KeyCodeScancode {
    int32_t linuxCode;
    int32_t scancode;
};

// Linux input codes and the SDL scancodes SDL's x11 driver gives their keys,
// as an X server with Linux key codes (Xorg, Xvfb, Xwayland) delivers them;
// only scancodes of the virtual-key table. A scancode may have several keys.
constexpr KeyCodeScancode Keys[] = {
    {KEY_ESC, SDL_SCANCODE_ESCAPE},
    {KEY_1, SDL_SCANCODE_1}, {KEY_2, SDL_SCANCODE_2}, {KEY_3, SDL_SCANCODE_3}, {KEY_4, SDL_SCANCODE_4},
    {KEY_5, SDL_SCANCODE_5}, {KEY_6, SDL_SCANCODE_6}, {KEY_7, SDL_SCANCODE_7}, {KEY_8, SDL_SCANCODE_8},
    {KEY_9, SDL_SCANCODE_9}, {KEY_0, SDL_SCANCODE_0},
    {KEY_MINUS, SDL_SCANCODE_MINUS}, {KEY_EQUAL, SDL_SCANCODE_EQUALS},
    {KEY_BACKSPACE, SDL_SCANCODE_BACKSPACE}, {KEY_TAB, SDL_SCANCODE_TAB},
    {KEY_Q, SDL_SCANCODE_Q}, {KEY_W, SDL_SCANCODE_W}, {KEY_E, SDL_SCANCODE_E}, {KEY_R, SDL_SCANCODE_R},
    {KEY_T, SDL_SCANCODE_T}, {KEY_Y, SDL_SCANCODE_Y}, {KEY_U, SDL_SCANCODE_U}, {KEY_I, SDL_SCANCODE_I},
    {KEY_O, SDL_SCANCODE_O}, {KEY_P, SDL_SCANCODE_P},
    {KEY_LEFTBRACE, SDL_SCANCODE_LEFTBRACKET}, {KEY_RIGHTBRACE, SDL_SCANCODE_RIGHTBRACKET},
    {KEY_ENTER, SDL_SCANCODE_RETURN}, {KEY_LEFTCTRL, SDL_SCANCODE_LCTRL},
    {KEY_A, SDL_SCANCODE_A}, {KEY_S, SDL_SCANCODE_S}, {KEY_D, SDL_SCANCODE_D}, {KEY_F, SDL_SCANCODE_F},
    {KEY_G, SDL_SCANCODE_G}, {KEY_H, SDL_SCANCODE_H}, {KEY_J, SDL_SCANCODE_J}, {KEY_K, SDL_SCANCODE_K},
    {KEY_L, SDL_SCANCODE_L},
    {KEY_SEMICOLON, SDL_SCANCODE_SEMICOLON}, {KEY_APOSTROPHE, SDL_SCANCODE_APOSTROPHE},
    {KEY_GRAVE, SDL_SCANCODE_GRAVE}, {KEY_LEFTSHIFT, SDL_SCANCODE_LSHIFT}, {KEY_BACKSLASH, SDL_SCANCODE_BACKSLASH},
    {KEY_Z, SDL_SCANCODE_Z}, {KEY_X, SDL_SCANCODE_X}, {KEY_C, SDL_SCANCODE_C}, {KEY_V, SDL_SCANCODE_V},
    {KEY_B, SDL_SCANCODE_B}, {KEY_N, SDL_SCANCODE_N}, {KEY_M, SDL_SCANCODE_M},
    {KEY_COMMA, SDL_SCANCODE_COMMA}, {KEY_DOT, SDL_SCANCODE_PERIOD}, {KEY_SLASH, SDL_SCANCODE_SLASH},
    {KEY_RIGHTSHIFT, SDL_SCANCODE_RSHIFT}, {KEY_KPASTERISK, SDL_SCANCODE_KP_MULTIPLY},
    {KEY_LEFTALT, SDL_SCANCODE_LALT}, {KEY_SPACE, SDL_SCANCODE_SPACE}, {KEY_CAPSLOCK, SDL_SCANCODE_CAPSLOCK},
    {KEY_F1, SDL_SCANCODE_F1}, {KEY_F2, SDL_SCANCODE_F2}, {KEY_F3, SDL_SCANCODE_F3}, {KEY_F4, SDL_SCANCODE_F4},
    {KEY_F5, SDL_SCANCODE_F5}, {KEY_F6, SDL_SCANCODE_F6}, {KEY_F7, SDL_SCANCODE_F7}, {KEY_F8, SDL_SCANCODE_F8},
    {KEY_F9, SDL_SCANCODE_F9}, {KEY_F10, SDL_SCANCODE_F10},
    {KEY_NUMLOCK, SDL_SCANCODE_NUMLOCKCLEAR}, {KEY_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK},
    {KEY_KP7, SDL_SCANCODE_KP_7}, {KEY_KP8, SDL_SCANCODE_KP_8}, {KEY_KP9, SDL_SCANCODE_KP_9},
    {KEY_KPMINUS, SDL_SCANCODE_KP_MINUS},
    {KEY_KP4, SDL_SCANCODE_KP_4}, {KEY_KP5, SDL_SCANCODE_KP_5}, {KEY_KP6, SDL_SCANCODE_KP_6},
    {KEY_KPPLUS, SDL_SCANCODE_KP_PLUS},
    {KEY_KP1, SDL_SCANCODE_KP_1}, {KEY_KP2, SDL_SCANCODE_KP_2}, {KEY_KP3, SDL_SCANCODE_KP_3},
    {KEY_KP0, SDL_SCANCODE_KP_0}, {KEY_KPDOT, SDL_SCANCODE_KP_PERIOD},
    {KEY_102ND, SDL_SCANCODE_NONUSBACKSLASH}, {KEY_F11, SDL_SCANCODE_F11}, {KEY_F12, SDL_SCANCODE_F12},
    {KEY_RO, SDL_SCANCODE_INTERNATIONAL1}, {KEY_HENKAN, SDL_SCANCODE_INTERNATIONAL4},
    {KEY_MUHENKAN, SDL_SCANCODE_INTERNATIONAL5},
    {KEY_KPENTER, SDL_SCANCODE_KP_ENTER}, {KEY_RIGHTCTRL, SDL_SCANCODE_RCTRL},
    {KEY_KPSLASH, SDL_SCANCODE_KP_DIVIDE},
    // The PrintScreen key sends KEY_SYSRQ; SDL's SysReq comes from no key.
    {KEY_SYSRQ, SDL_SCANCODE_PRINTSCREEN}, {KEY_RIGHTALT, SDL_SCANCODE_RALT},
    {KEY_HOME, SDL_SCANCODE_HOME}, {KEY_UP, SDL_SCANCODE_UP}, {KEY_PAGEUP, SDL_SCANCODE_PAGEUP},
    {KEY_LEFT, SDL_SCANCODE_LEFT}, {KEY_RIGHT, SDL_SCANCODE_RIGHT}, {KEY_END, SDL_SCANCODE_END},
    {KEY_DOWN, SDL_SCANCODE_DOWN}, {KEY_PAGEDOWN, SDL_SCANCODE_PAGEDOWN}, {KEY_INSERT, SDL_SCANCODE_INSERT},
    {KEY_DELETE, SDL_SCANCODE_DELETE},
    {KEY_MUTE, SDL_SCANCODE_MUTE}, {KEY_VOLUMEDOWN, SDL_SCANCODE_VOLUMEDOWN}, {KEY_VOLUMEUP, SDL_SCANCODE_VOLUMEUP},
    {KEY_KPEQUAL, SDL_SCANCODE_KP_EQUALS}, {KEY_PAUSE, SDL_SCANCODE_PAUSE}, {KEY_KPCOMMA, SDL_SCANCODE_KP_PERIOD},
    {KEY_HANGEUL, SDL_SCANCODE_LANG1}, {KEY_HANJA, SDL_SCANCODE_LANG2},
    {KEY_LEFTMETA, SDL_SCANCODE_LGUI}, {KEY_RIGHTMETA, SDL_SCANCODE_RGUI}, {KEY_COMPOSE, SDL_SCANCODE_APPLICATION},
    {KEY_STOP, SDL_SCANCODE_CANCEL}, {KEY_HELP, SDL_SCANCODE_HELP}, {KEY_CALC, SDL_SCANCODE_CALCULATOR},
    {KEY_SLEEP, SDL_SCANCODE_SLEEP}, {KEY_MAIL, SDL_SCANCODE_MAIL}, {KEY_BOOKMARKS, SDL_SCANCODE_AC_BOOKMARKS},
    {KEY_COMPUTER, SDL_SCANCODE_COMPUTER}, {KEY_BACK, SDL_SCANCODE_AC_BACK}, {KEY_FORWARD, SDL_SCANCODE_AC_FORWARD},
    {KEY_NEXTSONG, SDL_SCANCODE_AUDIONEXT}, {KEY_PLAYPAUSE, SDL_SCANCODE_AUDIOPLAY},
    {KEY_PREVIOUSSONG, SDL_SCANCODE_AUDIOPREV}, {KEY_STOPCD, SDL_SCANCODE_AUDIOSTOP},
    {KEY_HOMEPAGE, SDL_SCANCODE_AC_HOME}, {KEY_REFRESH, SDL_SCANCODE_AC_REFRESH},
    {KEY_F13, SDL_SCANCODE_F13}, {KEY_F14, SDL_SCANCODE_F14}, {KEY_F15, SDL_SCANCODE_F15},
    {KEY_F16, SDL_SCANCODE_F16}, {KEY_F17, SDL_SCANCODE_F17}, {KEY_F18, SDL_SCANCODE_F18},
    {KEY_F19, SDL_SCANCODE_F19}, {KEY_F20, SDL_SCANCODE_F20}, {KEY_F21, SDL_SCANCODE_F21},
    {KEY_F22, SDL_SCANCODE_F22}, {KEY_F23, SDL_SCANCODE_F23}, {KEY_F24, SDL_SCANCODE_F24},
    {KEY_PLAYCD, SDL_SCANCODE_AUDIOPLAY}, {KEY_PLAY, SDL_SCANCODE_AUDIOPLAY}, {KEY_PRINT, SDL_SCANCODE_PRINTSCREEN}, {KEY_EMAIL, SDL_SCANCODE_MAIL},
    {KEY_SEARCH, SDL_SCANCODE_AC_SEARCH}, {KEY_CANCEL, SDL_SCANCODE_CANCEL},
    {KEY_MEDIA, SDL_SCANCODE_MEDIASELECT}, {KEY_CONFIG, SDL_SCANCODE_F13},
    // No key sends 84: the server's keymap puts its third-level shift there,
    // which SDL counts as right Alt.
    {84, SDL_SCANCODE_RALT},
};

// X key codes are the Linux codes moved up by 8 (key code 9 is Escape).
constexpr int32_t KeyCodeOffset = 8;

// The display and window of SDL's x11 driver behind an SDL window.
bool X11Handles(PlatformWindow* window, Display*& display, Window& xWindow)
{
    // SDL_GetCurrentVideoDriver and SDL_GetWindowWMInfo need an initialised video subsystem, so
    // without one the answer is false before either is called.
    if (window == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    // Any other driver has no X display or window behind the SDL window, so the name must match
    // "x11" exactly.
    if (driver == nullptr || std::strcmp(driver, "x11") != 0)
        return false;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo expects the caller's compiled SDL version in info.version before the
    // call; SDL_VERSION fills it in.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    // info.info is a union, so its x11 member is read only after subsystem was checked to be
    // SDL_SYSWM_X11.
    display = info.info.x11.display;
    xWindow = info.info.x11.window;
    return display != nullptr;
}

} // namespace

// XQueryPointer supplies the window-relative position in windowX and windowY; the root, child and
// root coordinates are required out-parameters that go unused.
bool PlatformX11QueryPointer(PlatformWindow* window, int32_t& x, int32_t& y, uint32_t& buttons)
{
    Display* display = nullptr;
    Window xWindow = 0;
    if (!X11Handles(window, display, xWindow))
        return false;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    // False when the pointer is on another screen: no position relative to ours.
    if (XQueryPointer(display, xWindow, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask) == 0)
        return false;
    x = windowX;
    y = windowY;
    // Only the first three core buttons are mapped. For example, holding left and right sets
    // Button1Mask and Button3Mask, which gives SDL_BUTTON_LMASK | SDL_BUTTON_RMASK; the Button4
    // and Button5 bits are dropped.
    buttons = ((mask & Button1Mask) != 0 ? SDL_BUTTON_LMASK : 0u) | ((mask & Button2Mask) != 0 ? SDL_BUTTON_MMASK : 0u) |
              ((mask & Button3Mask) != 0 ? SDL_BUTTON_RMASK : 0u);
    return true;
}

bool PlatformX11QueryKeymap(PlatformWindow* window, uint8_t (&keymap)[32])
{
    Display* display = nullptr;
    Window xWindow = 0;
    if (!X11Handles(window, display, xWindow))
        return false;
    // Escape serves as the probe. With Linux key codes Escape is X key code 9 (KEY_ESC 1 + 8); any
    // other code means the bits could not be read through Keys.
    if (XKeysymToKeycode(display, XK_Escape) != KEY_ESC + KeyCodeOffset)
        return false;
    char keys[32];
    // XQueryKeymap fills 32 bytes, one bit per key code: key code n is bit n % 8 of byte n / 8.
    XQueryKeymap(display, keys);
    // The char buffer exists because XQueryKeymap takes char*, while callers hold uint8_t.
    std::memcpy(keymap, keys, sizeof(keys));
    return true;
}

// Scans the whole table because a scancode can have several keys; SDL_SCANCODE_AUDIOPLAY, for
// instance, comes from KEY_PLAYPAUSE, KEY_PLAYCD and KEY_PLAY. The result is Down if any of them
// is held, Up if some were listed and none is held, and Unknown if none is listed.
PlatformX11Key PlatformX11ScancodeState(const uint8_t (&keymap)[32], int32_t scancode)
{
    PlatformX11Key state = PlatformX11Key::Unknown;
    for (const KeyCodeScancode& key : Keys) {
        if (key.scancode != scancode)
            continue;
        // Example: KEY_A is 30, which becomes X key code 38, so it is tested at byte 4, bit 6.
        const int32_t code = key.linuxCode + KeyCodeOffset;
        // A code above 255 has no bit in the 32-byte vector, so it is skipped rather than indexing
        // past keymap.
        if (code > 255)
            continue;
        if ((keymap[code / 8] & (1u << (code % 8))) != 0)
            return PlatformX11Key::Down;
        // The scan keeps going, because a later key with the same scancode may still be held.
        state = PlatformX11Key::Up;
    }
    return state;
}

#else

bool PlatformX11QueryPointer(PlatformWindow*, int32_t&, int32_t&, uint32_t&)
{
    return false;
}

bool PlatformX11QueryKeymap(PlatformWindow*, uint8_t (&)[32])
{
    return false;
}

PlatformX11Key PlatformX11ScancodeState(const uint8_t (&)[32], int32_t)
{
    return PlatformX11Key::Unknown;
}

#endif
