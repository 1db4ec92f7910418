// The desktop's key state read from a private X server, against the key
// events SDL's x11 driver makes of the same keys.
#include "platform/PlatformInput.h"
#include "platform/PlatformVideo.h"
#include "platform/PlatformVirtualKeys.h"
#include "platform/PlatformX11.h"

#include "support/XServer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// SDL's x11 driver opens the session bus, whose library keeps a block for the
// life of the process that LeakSanitizer cannot see it keep.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

// A shown window of SDL's x11 driver with the keyboard focus, registered as
// the main window. The tests' own environment (the offscreen driver) comes
// back afterwards.
class PlatformDesktopInput : public testing::Test {
protected:
    void SetUp() override
    {
        if (!server.Installed())
            GTEST_SKIP() << "Xvfb is not installed: run scripts/install-deps.sh";
        ASSERT_TRUE(server.Started()) << "Xvfb is installed but did not start";
        ASSERT_TRUE(server.XDoTool("version")) << "xdotool is missing: run scripts/install-deps.sh";
        for (const std::string& entry : server.Environment()) {
            const std::string name = entry.substr(0, entry.find('='));
            const char* before = std::getenv(name.c_str());
            saved.push_back({name, before != nullptr, before != nullptr ? before : ""});
            setenv(name.c_str(), entry.substr(name.size() + 1).c_str(), 1);
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("desktop input", 32, 32, 320, 240, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        PlatformSetMainWindow(window);
        std::string id;
        ASSERT_TRUE(server.XDoTool("search --sync --name 'desktop input'", &id)) << id;
        ASSERT_TRUE(server.XDoTool("windowfocus --sync " + id.substr(0, id.find('\n')) + " getmouselocation"));
        Drain();
    }
    void TearDown() override
    {
        PlatformSetMainWindow(nullptr);
        if (window != nullptr)
            SDL_DestroyWindow(window);
        if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        for (const Saved& variable : saved) {
            if (variable.set)
                setenv(variable.name.c_str(), variable.value.c_str(), 1);
            else
                unsetenv(variable.name.c_str());
        }
    }

    // The scancode of the first key press SDL made of the pending events.
    int32_t Drain()
    {
        PlatformRefreshEvents();
        int32_t pressed = SDL_SCANCODE_UNKNOWN;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_KEYDOWN && pressed == SDL_SCANCODE_UNKNOWN)
                pressed = event.key.keysym.scancode;
        }
        return pressed;
    }

    struct Saved {
        std::string name;
        bool set;
        std::string value;
    };

    XServer server{1024, 768};
    std::vector<Saved> saved;
    SDL_Window* window = nullptr;
};

// The virtual keys of a scancode.
std::vector<int32_t> VirtualKeysOf(int32_t scancode)
{
    int32_t count = 0;
    const PlatformVirtualKeyMapping* table = PlatformVirtualKeyTable(count);
    std::vector<int32_t> virtualKeys;
    for (const PlatformVirtualKeyMapping* entry = table; entry != table + count; ++entry) {
        if (scancode != SDL_SCANCODE_UNKNOWN && (entry->scancode == scancode || entry->alternateScancode == scancode))
            virtualKeys.push_back(entry->virtualKey);
    }
    return virtualKeys;
}

// Every key of the server that SDL turns into a scancode of a virtual key
// reads down in the desktop's keymap while held and up once released, under
// the scancode SDL gave it; so does the virtual key. One key is released as
// the next is pressed.
TEST_F(PlatformDesktopInput, EveryKeyReadsAsTheScancodeSdlGivesIt)
{
    int32_t held = SDL_SCANCODE_UNKNOWN;
    int32_t checked = 0;
    for (int keycode = 9; keycode <= 256; ++keycode) {
        SCOPED_TRACE("X key code " + std::to_string(keycode));
        std::string act = keycode > 9 ? "keyup " + std::to_string(keycode - 1) + " " : "";
        if (keycode < 256)
            act += "keydown " + std::to_string(keycode) + " ";
        ASSERT_TRUE(server.XDoTool(act + "getmouselocation"));
        // The keymap's round trip brings SDL's events of the keys along.
        uint8_t keymap[32] = {};
        ASSERT_TRUE(PlatformX11QueryKeymap(window, keymap));
        const int32_t pressed = Drain();
        const std::vector<int32_t> released = VirtualKeysOf(held);
        if (!released.empty()) {
            EXPECT_EQ(PlatformX11ScancodeState(keymap, held), PlatformX11Key::Up)
                << SDL_GetScancodeName(SDL_Scancode(held));
            for (int32_t virtualKey : released)
                EXPECT_FALSE(PlatformIsKeyDown(virtualKey)) << virtualKey;
        }
        const std::vector<int32_t> down = VirtualKeysOf(pressed);
        if (!down.empty()) {
            ++checked;
            EXPECT_EQ(PlatformX11ScancodeState(keymap, pressed), PlatformX11Key::Down)
                << SDL_GetScancodeName(SDL_Scancode(pressed));
            for (int32_t virtualKey : down)
                EXPECT_TRUE(PlatformIsKeyDown(virtualKey)) << virtualKey;
        }
        held = pressed;
    }
    // The letters, digits, function keys, keypad and the keys around them.
    EXPECT_GT(checked, 100);
}

} // namespace
