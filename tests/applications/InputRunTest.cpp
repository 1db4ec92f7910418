// The built executable in a real window of a private X server, driven by real
// pointer and keyboard events (xdotool): keys held before the run started,
// the pointer outside the window and buttons released where the window
// cannot see them.
#include "GuideCode.h"
#include "RunTavrin.h"

#include "support/TempDir.h"
#include "WindowedRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string Data = std::string(TAVRIN_TEST_DATA) + "/applications/";

// The window the renderer opens at (32, 32): the size "tavrin.conf" beside the
// executable gives it, on a screen with room around it.
constexpr int ClientWidth = 1024;
constexpr int ClientHeight = 768;

// Each frame the keyboard device's queue: the key codes, then the characters.
// The run ends itself after g_frames frames.
const char* const KeysScript = R"(
class Keys {
    frame = 0;
    function OnUpdate(s) {
        frame++;
        KeyboardUpdate();
        local seen = "";
        for (local code = 0; code < 54; code++) {
            if (KeyboardSeekFunction(21, code))
                seen += " " + code;
        }
        foreach (range in [['0', '9'], ['a', 'z'], ['A', 'Z']]) {
            for (local c = range[0]; c <= range[1]; c++) {
                if (KeyboardSeekFunction(21, (c << 8) | 54))
                    seen += " " + c.tochar();
            }
        }
        print("frame " + frame + " keys" + seen);
        if (frame == g_frames)
            SceneEnd(s);
    }
}
)";

std::string SceneFile(const std::string& script, const std::string& className)
{
    return "<ZML=1.0>\n<Scene=<Items=<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=>>>>"
           "<ScriptUnit=<Script=\"" +
           script + "\"><Class=\"" + className + "\">>>\n";
}

std::vector<std::string> Windowed(const TempDir& dir, const std::string& scene, std::vector<std::string> more)
{
    std::vector<std::string> arguments = {scene, "-f", dir.Path() + "/", "-S", Data, "-S", TAVRIN_BUILD_DATA,
                                          "-r",  "gl2", "-m", "none"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

class InputRun : public WindowedRun {
protected:
    TavrinRun Run(const TempDir& dir, const std::vector<std::string>& arguments)
    {
        std::string prefix;
        for (const std::string& entry : Environment())
            prefix += entry + " ";
        return RunProgram(dir.Path(), prefix + "exec", TAVRIN_EXECUTABLE, arguments);
    }
};

// Keys pressed before the run and still held: released again whatever the
// test's outcome, the server keeps them down otherwise.
class HeldKeys {
public:
    HeldKeys(const XServer& server, std::string keys) : server(server), keys(std::move(keys))
    {
        held = server.XDoTool("keydown " + this->keys + " getmouselocation");
    }
    ~HeldKeys() { server.XDoTool("keyup " + keys); }
    bool held = false;

private:
    const XServer& server;
    std::string keys;
};

// Escape held when the first frame ends ends the run after that frame, with
// exit code 0; the keyboard device sees it in that frame already.
TEST_F(InputRun, EscapeHeldAtStartEndsTheRunAfterOneFrame)
{
    TempDir dir;
    dir.Write("keys.nut", KeysScript);
    dir.Write("keys.zms", SceneFile("keys.nut", "Keys"));
    const HeldKeys escape(server, "Escape");
    ASSERT_TRUE(escape.held);
    const TavrinRun run = Run(dir, Windowed(dir, "keys.zms", {"-Di", "g_frames", "100"}));
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_EQ(run.ScriptLines(), (std::vector<std::string>{"zad.nut runs, define visible false", "frame 1 keys 26"}))
        << run.Text();
}

// Keys held since before the window existed reach the keyboard device in the
// first frame, as they would when pressed in the window.
TEST_F(InputRun, KeysHeldAtStartAreSeenInTheFirstFrame)
{
    const struct {
        const char* keys;
        const char* seen;
    } cases[] = {
        {"Up", " 22"},
        {"Shift_L Shift_R a", " 0 1 A"},
        {"Shift_L b", " 0 b"},
        {"KP_Home", " 51"},
        {"KP_Enter", " 15"},
        {"5", " 5"},
        {"F12", " 38"},
        {"Escape", " 26"},
    };
    TempDir dir;
    dir.Write("keys.nut", KeysScript);
    dir.Write("keys.zms", SceneFile("keys.nut", "Keys"));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.keys);
        const HeldKeys keys(server, row.keys);
        ASSERT_TRUE(keys.held);
        const TavrinRun run = Run(dir, Windowed(dir, "keys.zms", {"-Di", "g_frames", "1", "-ignore_esc"}));
        EXPECT_EQ(run.exitCode, 0) << run.Text();
        EXPECT_EQ(run.ScriptLines(), (std::vector<std::string>{"zad.nut runs, define visible false",
                                                               std::string("frame 1 keys") + row.seen}))
            << run.Text();
    }
}

class GuideInput : public InputRun {};

// The guide's ways to read a held arrow key, run as written: asked for with
// "KeyboardSeekFunction", handed by "KeyboardPoolFunction" given the function,
// and never answered by "KeyboardPoolFunction" given the key.
TEST_F(GuideInput, HeldArrowKeyReadsAsTheGuideSays)
{
    const std::string seek = GuideCode("KeyboardSeekFunction(DeviceKeyPress, KeyUpArrow)");
    const std::string pool = GuideCode("KeyboardPoolFunction(DeviceKeyPress)");
    const std::string wrong = GuideCode("KeyboardPoolFunction(KeyUpArrow)");
    for (const std::string* code : {&seek, &pool, &wrong})
        ASSERT_FALSE(code->empty()) << "a keyboard snippet is missing from " << GuidePath();
    TempDir dir;
    dir.Write("arrow.nut", "class Arrow {\n"
                           "    function OnUpdate(s) {\n"
                           "        KeyboardUpdate();\n"
                           "        print(\"seek \" + " + seek + " + \", key \" + " + wrong + " + \", function \" + " +
                               pool + ");\n"
                           "        SceneEnd(s);\n"
                           "    }\n"
                           "}\n");
    dir.Write("arrow.zms", SceneFile("arrow.nut", "Arrow"));
    const HeldKeys up(server, "Up");
    ASSERT_TRUE(up.held);
    const TavrinRun run = Run(dir, Windowed(dir, "arrow.zms", {"-ignore_esc"}));
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_TRUE(run.Has("[S] seek true, key 0, function 22")) << run.Text();
}

// The scene's interface has a cursor and a movable window at its right edge.
// Step by step, when the test has acted and written "go<step>", the script
// reads the mouse device (x, left button) and, once the interface has drawn
// that frame, prints them with the window's enter and leave events so far and
// its position.
const char* const PointerScript = R"(
::events <- { enter = 0, leave = 0 };
class Pointer {
    step = 0;
    seen = null;
    edge = null;
    function OnSetup(s) {
        local ui = SceneGetUI(s);
        UISetCursor(ui, "ui/ui_check_true.tga");
        edge = UIAddWindow(ui, 1, 1180.0, 100.0, 100.0, 100.0);
        WindowAddStyle(edge, 512);
        WindowSetEventHandler(edge, EventMouseEnter, function(e, t) { ::events.enter++; });
        WindowSetEventHandler(edge, EventMouseLeave, function(e, t) { ::events.leave++; });
        print("ready");
    }
    function OnUpdate(s) {
        if (!FileExists("go" + (step + 1)))
            return;
        step++;
        MouseUpdate();
        seen = "x " + MousePoolFunction(DeviceAxisX) + ", left " + MousePoolFunction(5);
    }
    function OnRenderUI(s) {
        if (seen == null)
            return;
        local at = WindowGetPosition(edge);
        print("step " + step + ": " + seen + ", enter " + ::events.enter + ", leave " + ::events.leave +
              ", window at " + at.x + " " + at.y);
        seen = null;
        if (step == 7)
            SceneEnd(s);
    }
}
)";

// The mouse device's x for a client position.
std::string Scaled(int x)
{
    return std::to_string(int64_t(x) * 65535 / ClientWidth);
}

// The pointer and buttons are the desktop's: outside the window the position
// goes beyond 0..65535 and the edge window is left; a button pressed outside
// reads down; a button released while the window is unmapped (minimised)
// reads up once it is back, and ends the drag it started.
TEST_F(InputRun, PointerAndButtonsOutsideTheWindow)
{
    TempDir dir;
    dir.Write("pointer.nut", PointerScript);
    dir.Write("pointer.zms", SceneFile("pointer.nut", "Pointer"));
    TavrinProcess run(dir.Path(), Windowed(dir, "pointer.zms", {"-ignore_esc"}), Environment());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForLine("[S] ready")) << run.SoFar().Text();
    const std::string window = WindowId();
    ASSERT_FALSE(window.empty());
    // The edge window's middle, in client pixels: 1230, 150 of 1280 x 960.
    const std::string inside = std::to_string(1230 * ClientWidth / 1280) + " " + std::to_string(150 * ClientHeight / 960);
    const std::string outside = std::to_string(ClientWidth + 100) + " " + std::to_string(150 * ClientHeight / 960);
    const struct {
        const char* does;
        std::string act;
        std::string seen;
    } steps[] = {
        {"pointer over the edge window", "mousemove --window " + window + " " + inside,
         "x " + Scaled(1230 * ClientWidth / 1280) + ", left 0, enter 1, leave 0, window at 1180 100"},
        {"pointer 100 pixels right of the window", "mousemove --window " + window + " " + outside,
         "x " + Scaled(ClientWidth + 100) + ", left 0, enter 1, leave 1, window at 1180 100"},
        {"left button pressed there", "mousedown 1",
         "x " + Scaled(ClientWidth + 100) + ", left 1, enter 1, leave 1, window at 1180 100"},
        {"and released", "mouseup 1",
         "x " + Scaled(ClientWidth + 100) + ", left 0, enter 1, leave 1, window at 1180 100"},
        {"pressed over the edge window, which starts a drag",
         "mousemove --window " + window + " " + inside + " mousedown 1",
         "x " + Scaled(1230 * ClientWidth / 1280) + ", left 1, enter 2, leave 1, window at 1180 100"},
        {"released while the window is unmapped", "windowunmap --sync " + window + " mouseup 1 windowmap --sync " + window,
         "x " + Scaled(1230 * ClientWidth / 1280) + ", left 0, enter 2, leave 1, window at 1180 100"},
        {"pointer moved after that", "mousemove --window " + window + " 500 400",
         "x " + Scaled(500) + ", left 0, enter 2, leave 2, window at 1180 100"},
    };
    int number = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.does);
        ++number;
        ASSERT_TRUE(server.XDoTool(step.act + " getmouselocation"));
        dir.Write("go" + std::to_string(number), "go");
        const std::string prefix = "[S] step " + std::to_string(number) + ": ";
        ASSERT_TRUE(run.WaitForLine(prefix)) << run.SoFar().Text();
        for (const std::string& line : run.SoFar().lines) {
            if (line.rfind(prefix, 0) == 0) {
                EXPECT_EQ(line.substr(prefix.size()), step.seen);
            }
        }
    }
    const TavrinRun ended = run.Finish();
    EXPECT_EQ(ended.exitCode, 0) << ended.Text();
}

} // namespace
