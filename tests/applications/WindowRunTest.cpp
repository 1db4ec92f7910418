// The built executable in a real window of a private X server, driven from
// outside (xdotool): resized as a window manager does, it shows the frame at
// its new size from the next frames on, as a start at that size would draw
// it (what it shows is read back from the server and measured); its
// resolution-invariant interface windows are clicked and dragged where they
// are drawn.
#include "RunTavrin.h"
#include "WindowedRun.h"

#include "support/TempDir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string Data = std::string(TAVRIN_TEST_DATA) + "/applications/";

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < x0; }
    double CentreX() const { return (x0 + x1 + 1) / 2.0; }
    double CentreY() const { return (y0 + y1 + 1) / 2.0; }
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

// What the X server shows of a window: 8-bit red, green, blue per pixel.
class Shown {
public:
    Shown(const std::string& display, unsigned long window, int width, int height) : width(width), height(height)
    {
        Display* x = XOpenDisplay(display.c_str());
        if (x == nullptr)
            return;
        XImage* image = XGetImage(x, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            pixels.resize(size_t(width) * size_t(height) * 3);
            for (int y = 0; y < height; ++y) {
                for (int px = 0; px < width; ++px) {
                    const unsigned long value = XGetPixel(image, px, y);
                    uint8_t* out = &pixels[(size_t(y) * size_t(width) + size_t(px)) * 3];
                    out[0] = uint8_t((value & image->red_mask) >> __builtin_ctzl(image->red_mask));
                    out[1] = uint8_t((value & image->green_mask) >> __builtin_ctzl(image->green_mask));
                    out[2] = uint8_t((value & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
                }
            }
            XDestroyImage(image);
        }
        XCloseDisplay(x);
    }

    bool Read() const { return !pixels.empty(); }
    const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3]; }

    // The smallest box around every pixel the test accepts.
    template <class Test> Box Around(Test test) const
    {
        Box box;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!test(At(x, y)))
                    continue;
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
            }
        }
        return box;
    }

    const int width, height;

private:
    std::vector<uint8_t> pixels;
};

// The scene's background (the deferred frame clears with it).
bool Blue(const uint8_t* p)
{
    return p[0] < 40 && p[1] < 40 && p[2] > 200;
}

// Safe mode clears the window black before the scene draws.
bool Black(const uint8_t* p)
{
    return p[0] < 40 && p[1] < 40 && p[2] < 40;
}

bool Red(const uint8_t* p)
{
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

bool Slab(const uint8_t* p)
{
    return p[0] > 120 && p[1] > 120 && p[2] > 120;
}

class WindowRun : public WindowedRun {
protected:
    std::vector<std::string> Arguments(const std::string& scene) const
    {
        return {scene, "-f", Data, "-S", TAVRIN_BUILD_DATA, "-r", "gl2", "-m", "none", "-ignore_esc"};
    }

    // Resizes the window to each size and measures what it then shows.
    void ExpectFollowsResizes(TavrinProcess& run, const std::string& window, bool (*background)(const uint8_t*)) const
    {
        const unsigned long id = std::strtoul(window.c_str(), nullptr, 10);
        const struct {
            int width, height;
        } sizes[] = {{1024, 768}, {1280, 960}, {640, 480}, {1200, 600}};
        double slabShare = 0.0;
        for (const auto& size : sizes) {
            const std::string text = std::to_string(size.width) + " " + std::to_string(size.height);
            SCOPED_TRACE(text);
            if (size.width != 1024) {
                ASSERT_TRUE(server.XDoTool("windowsize --sync " + window + " " + text + " getmouselocation"));
                ASSERT_TRUE(run.WaitForLine("[S] drawn at " + text)) << run.SoFar().Text();
            }
            const Shown shown(server.Display(), id, size.width, size.height);
            ASSERT_TRUE(shown.Read());
            const int w = size.width, h = size.height;
            for (const auto& [x, y] : {std::pair{3, 3}, {w - 4, 3}, {3, h - 4}, {w - 4, h - 4}}) {
                const uint8_t* p = shown.At(x, y);
                EXPECT_TRUE(background(p)) << "at " << x << ", " << y << ": " << int(p[0]) << " " << int(p[1]) << " "
                                           << int(p[2]);
            }
            const Box red = shown.Around(Red);
            ASSERT_FALSE(red.Empty());
            EXPECT_NEAR(red.CentreX(), w / 2.0, 1.5);
            EXPECT_NEAR(red.CentreY(), h / 2.0, 1.5);
            EXPECT_NEAR(red.Height(), h / 10.0, 1.5);
            EXPECT_NEAR(red.Width(), h * 4.0 / 30.0, 1.5);
            const Box slab = shown.Around(Slab);
            ASSERT_FALSE(slab.Empty());
            EXPECT_NEAR(slab.CentreX(), w / 2.0, 1.5);
            EXPECT_NEAR(slab.CentreY(), h / 2.0, 1.5);
            // The same share of the height at every 4:3 size.
            if (w * 3 == h * 4) {
                const double share = double(slab.Height()) / h;
                if (slabShare == 0.0)
                    slabShare = share;
                EXPECT_NEAR(share, slabShare, 0.01);
            }
        }
    }
};

// Started at 1024 x 768 (the build's "tavrin.conf"), then resized larger,
// smaller and to another shape, in the deferred frame and in safe mode. At
// every size the background reaches every corner (the scene's colour, or
// safe mode's black), the slab the camera looks
// down on and the interface's middle window are centred, and the window is
// as large as the interface's layout makes it at that size (a tenth of the
// height, 4:3).
TEST_F(WindowRun, TheFrameFollowsAWindowResizedFromOutside)
{
    const struct {
        const char* frame;
        std::vector<std::string> options;
        bool (*background)(const uint8_t*);
    } frames[] = {{"deferred", {}, Blue}, {"safe mode", {"-safe_mode"}, Black}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.frame);
        TempDir dir;
        std::vector<std::string> arguments = Arguments("resize.zms");
        arguments.insert(arguments.end(), frame.options.begin(), frame.options.end());
        TavrinProcess run(dir.Path(), arguments, Environment());
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForLine("[S] drawn at 1024 768")) << run.SoFar().Text();
        const std::string window = WindowId();
        ASSERT_FALSE(window.empty());
        ExpectFollowsResizes(run, window, frame.background);
        dir.Write("done", "done");
        const TavrinRun ended = run.Finish();
        EXPECT_EQ(ended.exitCode, 0) << ended.Text();
    }
}

// At 1024 x 768 the interface's units are 1.25 output pixels: a window laid
// out in output pixels answers where it is drawn, not where those numbers
// would be in the interface's units; and dragged, it follows the pointer.
TEST_F(WindowRun, ResolutionInvariantWindowsAnswerWhereTheyAreDrawn)
{
    TempDir dir;
    TavrinProcess run(dir.Path(), Arguments("invariant.zms"), Environment());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForLine("[S] ready")) << run.SoFar().Text();
    const std::string window = WindowId();
    ASSERT_FALSE(window.empty());
    auto move = [&](int x, int y) {
        return "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y);
    };
    const struct {
        const char* does;
        std::string act;
        const char* seen;
    } steps[] = {
        // Drawn at (100..300, 100..200); in the interface's units it would
        // be at (80..240, 80..160).
        {"pointer on the button near its lower right corner", move(280, 180), "below 'button', clicks 0"},
        {"pressed there", "mousedown 1", "below 'button', clicks 0"},
        {"and released: a click", "mouseup 1", "below 'button', clicks 1"},
        {"pointer left of and above the button", move(90, 90), "below no window, clicks 1"},
        {"pressed there", "mousedown 1", "below no window, clicks 1"},
        {"and released: nothing", "mouseup 1", "below no window, clicks 1"},
        // The handle is drawn at (500..700, 400..500).
        {"pointer on the handle", move(690, 490), "below 'handle', clicks 1"},
        {"pressed there, which starts a drag", "mousedown 1", "below 'handle', clicks 1"},
        {"dragged 100 pixels left and 50 up", move(590, 440), "below 'handle', clicks 1"},
        {"released", "mouseup 1", "below 'handle', clicks 1"},
        {"pointer where the handle now ends", move(595, 445), "below 'handle', clicks 1"},
        {"and beyond it", move(605, 455), "below no window, clicks 1"},
    };
    const char* const handleAt[] = {"500 400", "500 400", "500 400", "500 400", "500 400", "500 400",
                                    "500 400", "500 400", "400 350", "400 350", "400 350", "400 350"};
    int number = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.does);
        if (number + 1 == int(std::size(steps)))
            dir.Write("done", "done");
        ASSERT_TRUE(server.XDoTool(step.act + " getmouselocation"));
        dir.Write("go" + std::to_string(number + 1), "go");
        const std::string prefix = "[S] step " + std::to_string(number + 1) + ": ";
        if (!run.WaitForLine(prefix)) {
            const TavrinRun ended = run.Finish();
            FAIL() << "exit " << ended.exitCode << "\n" << ended.Text();
        }
        for (const std::string& line : run.SoFar().lines) {
            if (line.rfind(prefix, 0) == 0) {
                EXPECT_EQ(line.substr(prefix.size()), std::string(step.seen) + ", handle at " + handleAt[number]);
            }
        }
        ++number;
    }
    const TavrinRun ended = run.Finish();
    EXPECT_EQ(ended.exitCode, 0) << ended.Text();
}

} // namespace
