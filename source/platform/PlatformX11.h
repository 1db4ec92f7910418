#pragma once

#include "platform/PlatformInput.h"

#include <cstdint>

// The X server's own answer about the pointer and the keyboard, for
// PlatformInput.cpp: SDL's state of a window holds only what that window was
// sent, while the server knows the whole desktop. Each call is one round trip
// to the server. Every function answers false unless SDL draws the window
// through its "x11" driver. Main thread only.

// The pointer relative to the window's client area (negative or beyond its
// size when outside) and which of the left, middle and right buttons are
// held, as SDL_BUTTON_LMASK, _MMASK and _RMASK bits. The core protocol has no
// state for the side buttons.
bool PlatformX11QueryPointer(PlatformWindow* window, int32_t& x, int32_t& y, uint32_t& buttons);

// One bit per X key code, whatever window has the focus. False as well when
// the server's key codes are not the Linux input codes + 8, the only layout
// PlatformX11ScancodeState can read.
bool PlatformX11QueryKeymap(PlatformWindow* window, uint8_t (&keymap)[32]);

enum class PlatformX11Key { Unknown, Up, Down };

// Whether the physical key SDL names by the scancode is held in a keymap of
// PlatformX11QueryKeymap; Unknown for scancodes with no key code there.
PlatformX11Key PlatformX11ScancodeState(const uint8_t (&keymap)[32], int32_t scancode);
