// What docs/first-scene.md tells a newcomer, run by the built executable: its
// snippets are taken from the guide itself, so a guide that tells something
// the engine does not do fails here.
#include "GuideCode.h"
#include "OffscreenViewer.h"
#include "RunTavrin.h"
#include "TestTone.h"

#include "bfgt/picture/JpegCodec.h"
#include "support/FileSystemGuard.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Bound to the string GuidePath keeps in a function-local static, so the reference stays valid for
// every test. Here it is used only to name the guide in failure messages.
const std::string& Guide = GuidePath();

// The arguments are taken by value, so the common ones are appended to a copy and the caller's
// list stays as it was. The caller's file and flags stay in front. Then come the temporary
// directory as "-f" (with a trailing slash), no renderer, "-m none", the build data as "-S" and
// "-ignore_esc". The process runs in that directory, and its result is returned once it finishes.
TavrinRun RunHeadless(const TempDir& dir, std::vector<std::string> arguments)
{
    for (const std::string& extra : {std::string("-f"), dir.Path() + "/", std::string("-r"), std::string("none"),
                                     std::string("-m"), std::string("none"), std::string("-S"),
                                     std::string(TAVRIN_BUILD_DATA), std::string("-ignore_esc")})
        arguments.push_back(extra);
    // Every run gets a start-up library that holds only a comment. It is written into the
    // directory that "-f" names, so the snippets under test are the only script code besides the
    // test's own.
    dir.Write("scriptlib/zad.nut", "// Start-up library: nothing to add.\n");
    // A snippet that fails stops the scripts, and with them the run's own
    // end: such a run is ended as hung, not waited for without end.
    TavrinProcess tavrin(dir.Path(), arguments);
    // The returned run carries the exit code and the printed text, which the tests read through
    // Has, Text and ScriptLines.
    return tavrin.Finish();
}

// A scene with one camera, "eye", ten units back on z, and a script unit naming class Scene3D in
// "scene.nut". Each test that uses it writes its own "scene.nut", so the class decides what the
// run prints and when it ends.
const char* const SceneFile = "<ZML=1.0>\n<Scene=<Items="
                              "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<Z=-10>>>>>>"
                              "<ScriptUnit=<Script=\"scene.nut\"><Class=\"Scene3D\">>>\n";

// A project that declares one scene, shows it in a layer and ends after its
// first frame.
void WriteProject(const TempDir& dir, const std::string& name, const std::string& uri, bool is2D)
{
    // The scene's type is "2d" or "3d" from is2D. The script unit names "<name>.nut", which the
    // next write creates, so the two files always share the name. For example, WriteProject(dir,
    // "game2d", "hud.zml", true) gives "game2d.zgp" declaring "hud.zml" as a 2d scene, plus
    // "game2d.nut".
    dir.Write(name + ".zgp", "<ZML=1.0>\n<Environment=<Scenes=<Scene=<URI=\"" + uri + "\"><Type=\"" +
                                 (is2D ? "2d" : "3d") + "\">>><ScriptUnit=<Script=\"" + name +
                                 ".nut\"><Class=\"Game\">>>\n");
    // The Game class puts the scene into a front layer in OnSetup and ends the project in its
    // first OnUpdate. A project run therefore lasts only until the project's first update.
    dir.Write(name + ".nut", "class Game {\n"
                             "    function OnSetup(p) { ProjectInstantiateScene(p, \"" + uri +
                                 "\", ProjectInstantiateLayerFront); }\n"
                             "    function OnUpdate(p) { ProjectEnd(p); }\n"
                             "}\n");
}

// The guide's seconds in the three kinds of run a game can be: a scene alone,
// a project of 2D layers only (where no 3D scene publishes anything), and a
// project with a 3D layer. Each reads it in its first callback.
TEST(Guide, SecondsFormulaWorksInEveryKindOfRun)
{
    // GuideCode returns the text between the backquotes without them, so this is the guide's whole
    // formula as a Squirrel expression.
    const std::string seconds = GuideCode("g_clock /");
    ASSERT_FALSE(seconds.empty()) << "no `g_clock / ...` in " << Guide;
    // The formula is pasted twice: once for its type and once compared with 0.0. The try/catch
    // turns a thrown script error into a printed "error ..." line. The run still reaches its end,
    // and the failing EXPECT then shows the error text rather than a missing line.
    const std::string report = "try { print(\"seconds \" + typeof(" + seconds + ") + \" \" + ((" + seconds +
                               ") >= 0.0)); } catch (error) { print(\"error \" + error); }";
    // The two project runs pass "-P" after the ".zgp" file, as every project run in these tests
    // does. The scene run names the scene file alone.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } runs[] = {
        {"scene", {"game.zms"}},
        {"2D layers only", {"game2d.zgp", "-P"}},
        {"3D layer", {"game3d.zgp", "-P"}},
    };
    // Each kind gets a fresh directory with all the files written, so one run's output or failure
    // cannot leak into the next.
    for (const auto& kind : runs) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        dir.Write("game.zms", SceneFile);
        dir.Write("hud.zml", "<ZML=1.0>\n<Scene2d=<ScriptUnit=<Script=\"hud.nut\"><Class=\"Hud\">>>\n");
        WriteProject(dir, "game2d", "hud.zml", true);
        WriteProject(dir, "game3d", "game.zms", false);
        // A scene run has no project to end it, so the scene ends itself. In the 3D-layer run,
        // g_context_project is set and Game.OnUpdate ends the run instead.
        dir.Write("scene.nut", "class Scene3D { function OnUpdate(s) { " + report +
                                   " if (!g_context_project) SceneEnd(s); } }\n");
        // The 2D layer reports from OnSetup, its first callback. Its project then ends on the
        // first update.
        dir.Write("hud.nut", "class Hud { function OnSetup(s) { " + report + " } }\n");
        const TavrinRun run = RunHeadless(dir, kind.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.Text();
        // Script output appears with the "[S] " marker. So the formula must give a float that is
        // at least zero, in every kind of run.
        EXPECT_TRUE(run.Has("[S] seconds float true")) << run.Text();
        EXPECT_FALSE(run.Has("[|] ")) << run.Text();
    }
}

// The guide's "Rect" class lets every function that answers a rectangle
// answer one.
TEST(Guide, RectClassLetsTheRectangleFunctionsAnswer)
{
    // The Rect class must come from the guide, because the rectangle functions below answer
    // instances of it. A script without it is not expected to get a rectangle back.
    const std::string rect = GuideCode("class Rect");
    ASSERT_FALSE(rect.empty()) << "no `class Rect ...` in " << Guide;
    TempDir dir;
    dir.Write("hud.zml", "<ZML=1.0>\n<Scene2d=<ScriptUnit=<Script=\"hud.nut\"><Class=\"Hud\">>>\n");
    WriteProject(dir, "game", "hud.zml", true);
    // The expected lines show that PictureGetRect answers the picture's own size from 0,0 (16 by
    // 8). They also show that WindowGetRect answers 0 0 300 200 for a window added at 10, 20, so
    // only its extent shows. TextComputeRect is given an empty Rect() to fill and is checked only
    // for a non-empty result.
    dir.Write("hud.nut", rect + "\n"
                               "function Show(what, r) { print(what + \" \" + r.sx + \" \" + r.sy + \" \" + r.ex + \" \" + r.ey); }\n"
                               "class Hud {\n"
                               "    function OnSetup(ui) {\n"
                               "        local picture = PictureNew();\n"
                               "        PictureAlloc(picture, 16, 8);\n"
                               "        Show(\"picture\", PictureGetRect(picture));\n"
                               "        Show(\"window\", WindowGetRect(UIAddWindow(ui, 1, 10.0, 20.0, 300.0, 200.0)));\n"
                               "        local text = TextComputeRect(Rect(), \"Score\", \"default\", {});\n"
                               "        print(\"text \" + (text.ex > text.sx && text.ey > text.sy));\n"
                               "    }\n"
                               "}\n");
    const TavrinRun run = RunHeadless(dir, {"game.zgp", "-P"});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    // ScriptLines gives the printed lines without the "[S] " marker, in the order printed. So the
    // three lines must appear exactly and in this order.
    EXPECT_EQ(run.ScriptLines(), (std::vector<std::string>{"picture 0 0 16 8", "window 0 0 300 200", "text true"}))
        << run.Text();
}

// A static cuboid or a rigid one (mass 1) of the given size, at a place, turned
// about z and y; `shape` is added to its collision shape, `script` names its class
// in "item.nut".
std::string Box(const std::string& id, int uid, const std::string& size, const std::string& at, float turnZ,
                float turnY, bool rigid, const std::string& shape = "", const std::string& script = "")
{
    // A shape of mass 0 is static. A rigid box also gets a TauItem in rigid mode with mass 1.
    // `shape` is inserted inside the GColShape after its mass, which is where the friction snippet
    // goes. A ScriptUnit is added only when `script` is non-empty. The turns are written as text
    // by std::to_string with six decimals; for example, 17° is about 0.296706.
    return "<MObject=<MItem=<Id=\"" + id + "\"><UId=" + std::to_string(uid) +
           "><Active><GColItem=<Active><Shapes=<GColShape=<Active><Type=\"Cuboid\"><Dimensions=" + size + "><Mass=" +
           (rigid ? "1" : "0") + ">" + shape + ">>>" + (rigid ? "<TauItem=<Mode=<Rigid>><Mass=1>>" : "") +
           (script.empty() ? "" : "<ScriptUnit=<Script=\"item.nut\"><Class=\"" + script + "\">>") +
           "><Object=<Item=<Position=" + at + "><OrientationMethod=\"Euler\"><Rotation=<X=0><Y=" +
           std::to_string(turnY) + "><Z=" + std::to_string(turnZ) + ">>>>>\n";
}

// The physics the guide shows, run as written: the "OnPhysicStep" and
// "OnTrigger" signatures, its trigger zone, the rows of the rotation matrix,
// and friction as the product of the two shapes' (a crate on a 17° ramp
// slides with the defaults and holds with the guide's value on both).
TEST(Guide, PhysicsSnippetsRunAsWritten)
{
    const std::string step = GuideCode("function OnPhysicStep(");
    const std::string trigger = GuideCode("function OnTrigger(");
    const std::string zone = GuideCode("<Trigger=");
    const std::string facing = GuideCode("ItemGetRotationMatrix(item)");
    const std::string friction = GuideCode("<DynamicFriction=");
    // All five snippets must be found before anything is run. A missing one stops the test with
    // the guide's path in the message.
    for (const std::string* code : {&step, &trigger, &zone, &facing, &friction})
        ASSERT_FALSE(code->empty()) << "a physics snippet is missing from " << Guide;
    // 17° in radians, about 0.2967. It is used for both ramps and for the two boxes resting on
    // them.
    const float ramp = 17.0f * 3.14159265f / 180.0f;
    // On each ramp's middle, turned with it, 7 cm above its face.
    const std::string onRamp = "<X=0><Y=" + std::to_string(0.7f / std::cos(ramp) + 1.0f) + "><Z=";
    TempDir dir;
    // The plain ramp at z -8 carries "slider" with default friction. The rough ramp at z -12 and
    // "holder" both get the guide's friction snippet, so the product of the two shapes' friction
    // is what holds it. "ball" is turned 90° about y and "stray" is not. They are 6 apart on x,
    // and only the ball is expected inside the guide's trigger zone, which is appended after the
    // boxes.
    dir.Write("physics.zms",
              "<ZML=1.0>\n<Scene=<Items=\n"
              "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<X=0><Y=5><Z=-20>>>>>\n" +
                  Box("floor", 1, "<X=40><Y=1><Z=40>", "<X=0><Y=-0.5><Z=0>", 0, 0, false) +
                  Box("ramp", 2, "<X=6><Y=0.2><Z=2>", "<X=0><Y=1><Z=-8>", ramp, 0, false) +
                  Box("slider", 3, "<X=1><Y=1><Z=1>", onRamp + "-8>", ramp, 0, true, "", "Slider") +
                  Box("rough ramp", 4, "<X=6><Y=0.2><Z=2>", "<X=0><Y=1><Z=-12>", ramp, 0, false, friction) +
                  Box("holder", 5, "<X=1><Y=1><Z=1>", onRamp + "-12>", ramp, 0, true, friction, "Slider") +
                  Box("ball", 6, "<X=0.5><Y=0.5><Z=0.5>", "<X=0><Y=3><Z=4>", 0, 1.5707963f, true, "", "Walker") +
                  Box("stray", 7, "<X=0.5><Y=0.5><Z=0.5>", "<X=6><Y=3><Z=4>", 0, 0, true, "", "Walker") + zone +
                  "\n>\n<Tau=<Frequency=60>>\n<ScriptUnit=<Script=\"physics.nut\"><Class=\"Physics\">>>\n");
    // The guide's signatures are pasted as they stand, and the bodies use the names item, stepped
    // and trigger. So the guide's parameter lists must name them the same way. Each Walker prints
    // only its first physics step and its first trigger entry. At frame 180 it prints the
    // snippet's row and whether more than 30 steps ran. Each Slider records its start on its first
    // update and prints how far it moved by frame 180.
    dir.Write("item.nut", "class Walker {\n"
                          "    steps = 0;\n"
                          "    inside = 0;\n"
                          "    " + step + " {\n"
                          "        if (steps++ == 0)\n"
                          "            print(ItemGetName(item) + \" steps \" + typeof(stepped) + \" \" + stepped);\n"
                          "    }\n"
                          "    " + trigger + " {\n"
                          "        if (inside++ == 0)\n"
                          "            print(ItemGetName(item) + \" in \" + ItemGetName(trigger));\n"
                          "    }\n"
                          "    function OnUpdate(item) {\n"
                          "        if (g_frame != 180)\n"
                          "            return;\n"
                          "        local row = " + facing + ";\n"
                          "        print(format(\"%s faces %.2f %.2f %.2f, stepped %s\", ItemGetName(item), row.x, row.y,"
                          " row.z, (steps > 30).tostring()));\n"
                          "    }\n"
                          "}\n"
                          "class Slider {\n"
                          "    start = null;\n"
                          "    function OnUpdate(item) {\n"
                          "        if (start == null)\n"
                          "            start = ItemGetPosition(item);\n"
                          "        if (g_frame != 180)\n"
                          "            return;\n"
                          "        local moved = ItemGetPosition(item).Dist(start);\n"
                          "        print(ItemGetName(item) + \" moved \" + (moved > 1.0 ? \"more than 1 m\" : moved < 0.2 ?"
                          " \"less than 20 cm\" : moved.tostring()));\n"
                          "    }\n"
                          "}\n");
    // g_frame lives in the root table, so item.nut reads the count that Physics.OnUpdate advances.
    // The scene ends on the 181st update, so the frame-180 prints happen whichever order the items
    // and the scene update in.
    dir.Write("physics.nut", "::g_frame <- 0;\n"
                             "class Physics {\n"
                             "    function OnSetup(s) { EngineSetFixedDeltaFrame(g_engine, 1.0 / 60.0); }\n"
                             "    function OnUpdate(s) { if (++::g_frame == 181) SceneEnd(s); }\n"
                             "}\n");
    const TavrinRun run = RunHeadless(dir, {"physics.zms"});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    std::vector<std::string> lines = run.ScriptLines();
    // Sorted, because the order in which items print depends on their update order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"ball faces 1.00 0.00 0.00, stepped true", "ball in goal",
                                               "ball steps bool true", "holder moved less than 20 cm",
                                               "slider moved more than 1 m", "stray faces 0.00 0.00 1.00, stepped true",
                                               "stray steps bool true"}))
        << run.Text();
}

// A number as "%g" writes it does not read; the guide's fixed decimals do. A
// stray ">" is reported as the guide says, with exit code 2.
TEST(Guide, SceneFilesReadOrFailAsTheGuideSays)
{
    // The snippet is pasted both as a script literal and as a position value in a scene file, so
    // it must read as a plain number in both.
    const std::string exponent = GuideCode("7.56e-18");
    const std::string fixed = GuideCode("format(\"%.6f\", x)");
    ASSERT_FALSE(exponent.empty()) << "no `7.56e-18` in " << Guide;
    ASSERT_FALSE(fixed.empty()) << "no `format(\"%.6f\", x)` in " << Guide;
    // The fixed decimals the guide's format gives for the same number.
    std::string decimals;
    {
        TempDir dir;
        dir.Write("x.zms", std::string(SceneFile));
        // The guide's format call is run on the same number, and whatever it prints becomes the
        // value written into the first scene. For 7.56e-18 itself, "%.6f" gives 0.000000.
        dir.Write("scene.nut", "class Scene3D { function OnUpdate(s) { local x = " + exponent + "; print(" + fixed +
                                   "); SceneEnd(s); } }\n");
        const TavrinRun run = RunHeadless(dir, {"x.zms"});
        // Exactly one printed line is needed, since that line is the number used next.
        ASSERT_EQ(run.ScriptLines().size(), 1u) << run.Text();
        decimals = run.ScriptLines()[0];
    }
    // The number goes in as the camera's X. `after` is placed right after the camera item, where a
    // stray ">" closes one level more than the file opened.
    const auto camera = [](const std::string& x, const char* after) {
        return "<ZML=1.0>\n<Scene=<Items=<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<X=" + x +
               "><Y=0><Z=-10>>>>>>" + after + "\n<ScriptUnit=<Script=\"scene.nut\"><Class=\"Scene3D\">>>\n";
    };
    // Each case expects an exit code and a line of output. Exit 0 with the script's "read" shows
    // the file loaded. Exit 2 with the reader's message shows it was refused.
    const struct {
        const char* name;
        std::string file;
        int exitCode;
        const char* line;
    } cases[] = {
        {"fixed decimals", camera(decimals, ""), 0, "[S] read"},
        {"exponent", camera(exponent, ""), 2, "Unexpected trailing expression following value, metatag 'X'."},
        {"stray bracket", camera("0", ">"), 2, "Expected metatag, none found in file 'x.zms'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.Write("x.zms", c.file);
        dir.Write("scene.nut", "class Scene3D { function OnUpdate(s) { print(\"read\"); SceneEnd(s); } }\n");
        const TavrinRun run = RunHeadless(dir, {"x.zms"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Text();
        EXPECT_TRUE(run.Has(c.line)) << run.Text();
    }
}

// A picture of four rows: the top two of one colour, the bottom two of
// another, as each format stores it.
struct PictureCase {
    // Used for the generated test name and by PrintTo.
    const char* name;
    // The name the bytes are written under, passed to the script as g_file.
    const char* file;
    // The whole file. An empty one stops the case at its first assertion, as when encoding or
    // reading the file failed.
    std::string bytes;
    // What the script says: "loaded WxH top <colour>", or "not loaded".
    const char* seen;
};

// gtest prints a parameter through this overload, so failure messages name the case instead of
// dumping its bytes.
void PrintTo(const PictureCase& c, std::ostream* out)
{
    *out << c.name;
}

// Colours as blue, green, red bytes, the order TGA and BMP store.
const std::string Red = std::string("\x00\x00\xFF", 3);
// Red and Blue are single pixels here. A 32-bit case appends a fourth byte, and a BMP palette
// entry appends a zero.
const std::string Blue = std::string("\xFF\x00\x00", 3);

// The result is four rows of perRow pixels, written in the order they are stored. For example,
// Rows(false, Red, Blue) writes two rows of Blue and then two of Red, which a bottom-up file shows
// with red on top.
std::string Rows(bool topFirst, const std::string& top, const std::string& bottom, int perRow = 4)
{
    std::string rows;
    for (int row = 0; row < 4; ++row) {
        const bool isTop = topFirst ? row < 2 : row >= 2;
        for (int x = 0; x < perRow; ++x)
            rows += isTop ? top : bottom;
    }
    return rows;
}

// The 18-byte TGA header, with no image id and origin 0,0, for a 4 by 4 picture. A colour map is
// declared only when mapEntries is non-zero, starting at index 0 with 24-bit entries. Bit 0x20 of
// the last byte marks rows stored top first. The map and the pixels follow the header directly.
std::string Tga(uint8_t type, uint8_t depth, bool topDown, const std::string& map, uint8_t mapEntries,
                const std::string& pixels)
{
    std::string tga = {0, char(mapEntries != 0 ? 1 : 0), char(type), 0, 0, char(mapEntries), 0,
                       char(mapEntries != 0 ? 24 : 0), 0, 0, 0, 0, 4, 0, 4, 0, char(depth), char(topDown ? 0x20 : 0)};
    return tga + map + pixels;
}

// A run-length TGA: each row one run of four pixels.
std::string TgaRunLength(const std::string& top, const std::string& bottom)
{
    // 0x83 is a run packet (high bit set) of 3 + 1 = 4 pixels, so each row is one packet and one
    // pixel. The rows are written bottom first, matching the header's bottom-up order.
    std::string packets;
    for (int row = 0; row < 4; ++row)
        packets += char(0x83) + (row >= 2 ? top : bottom);
    return Tga(10, 24, false, "", 0, packets);
}

// The header is 40 bytes long unless given (108 and 124 are the longer ones
// image tools write, their extra fields zero here).
std::string Bmp(uint16_t depth, uint32_t compression, bool topDown, const std::string& palette,
                const std::string& pixels, uint32_t headerSize = 40)
{
    // The file header comes first. It holds the total size and the offset of the pixels, which is
    // 14 + headerSize + palette size. For 24 bits with a 40-byte header, 48 bytes of pixels give a
    // size of 102 and an offset of 54.
    std::string bmp = "BM";
    Put32(bmp, uint32_t(14 + headerSize + palette.size() + pixels.size()));
    Put32(bmp, 0);
    Put32(bmp, uint32_t(14 + headerSize + palette.size()));
    Put32(bmp, headerSize);
    Put32(bmp, 4);
    // A negative height, stored as its 32-bit two's complement, marks rows stored top first.
    Put32(bmp, topDown ? uint32_t(-4) : 4u);
    Put16(bmp, 1);
    Put16(bmp, depth);
    Put32(bmp, compression);
    // The five remaining 40-byte header fields are all zero. A longer header is padded with zeros
    // after them.
    for (int i = 0; i < 5; ++i)
        Put32(bmp, 0);
    bmp.append(headerSize - 40, '\0');
    // Rows of four pixels at 8, 24 or 32 bits are already a multiple of four bytes long, so no row
    // needs padding.
    return bmp + palette + pixels;
}

std::string Jpeg()
{
    // 16 by 16 pixels, in red, green, blue order: the top eight rows red, the bottom eight blue.
    // The change of colour lies on the edge between two rows of 8 by 8 blocks.
    std::vector<uint8_t> rgb;
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 16; ++x)
            for (uint8_t c : row < 8 ? std::vector<uint8_t>{255, 0, 0} : std::vector<uint8_t>{0, 0, 255})
                rgb.push_back(c);
    std::vector<uint8_t> file;
    // An encoding failure gives an empty string, which the test's first assertion reports.
    if (!JpegCodec::EncodeMemory(16, 16, rgb.data(), file))
        return std::string();
    return std::string(file.begin(), file.end());
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, which fails the case instead of loading nothing
    // silently.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GuidePictures : public ::testing::TestWithParam<PictureCase> {};

// The picture formats the guide lists load, the right way up, and the ones it
// says do not, do not.
TEST_P(GuidePictures, LoadAsTheGuideSays)
{
    const PictureCase& c = GetParam();
    ASSERT_FALSE(c.bytes.empty());
    const std::string rect = GuideCode("class Rect");
    ASSERT_FALSE(rect.empty()) << "no `class Rect ...` in " << Guide;
    TempDir dir;
    dir.Write(c.file, c.bytes);
    dir.Write("look.zms", "<ZML=1.0>\n<Scene=<Items="
                          "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<Z=-10>>>>>>"
                          "<ScriptUnit=<Script=\"look.nut\"><Class=\"Look\">>>\n");
    // The script copies the loaded picture into a freshly allocated one through PictureBlit and
    // reads the copy. It samples at half the width and a quarter of the height, inside the top
    // half: pixel (2, 1) of a 4 by 4 picture. For the grey case, 200/255 ≈ 0.78 puts both x and z
    // above 0.6, which is neither red nor blue, so it reads "bright".
    dir.Write("look.nut", rect + "\n"
                          "class Look {\n"
                          "    function OnSetup(s) {\n"
                          "        local picture = PictureNew();\n"
                          "        if (!PictureLoadContent(picture, g_file)) { print(\"not loaded\"); return; }\n"
                          "        local r = PictureGetRect(picture);\n"
                          // Read back through a 32-bit copy: only those are sampled.
                          "        local copy = PictureNew();\n"
                          "        PictureAlloc(copy, r.ex.tointeger(), r.ey.tointeger());\n"
                          "        PictureBlit(picture, copy, BlendReplace);\n"
                          "        local c = PictureGetPixel(copy, r.ex * 0.5, r.ey * 0.25);\n"
                          "        local colour = c.x > 0.6 && c.z < 0.4 ? \"red\" : c.z > 0.6 && c.x < 0.4 ? \"blue\""
                          "            : c.x > 0.6 ? \"bright\" : \"dark\";\n"
                          "        print(\"loaded \" + r.ex + \"x\" + r.ey + \" top \" + colour);\n"
                          "    }\n"
                          "    function OnUpdate(s) { SceneEnd(s); }\n"
                          "}\n");
    // The script reads the picture's name as g_file, which these arguments set to the case's file
    // name.
    const TavrinRun run = RunHeadless(dir, {"look.zms", "-Ds", "g_file", c.file});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_EQ(run.ScriptLines(), (std::vector<std::string>{c.seen})) << run.Text();
}

const std::string Grey200 = std::string(1, char(200));
const std::string Grey50 = std::string(1, char(50));
// The map's entry 0 is red and entry 1 is blue, so index bytes 0 and 1 pick them.
const std::string RedBlueMap = Red + Blue;

// Each name is the test's suffix, through the generator at the end. The 32-bit cases add an opaque
// alpha byte for TGA and a zero byte for BMP. The BMP palette entries are four bytes: the colour
// and then a zero.
INSTANTIATE_TEST_SUITE_P(
    Formats, GuidePictures,
    ::testing::Values(
        PictureCase{"TgaBottomUp", "p.tga", Tga(2, 24, false, "", 0, Rows(false, Red, Blue)), "loaded 4x4 top red"},
        PictureCase{"TgaTopDown32Bit", "p.tga", Tga(2, 32, true, "", 0, Rows(true, Red + '\xFF', Blue + '\xFF')),
                    "loaded 4x4 top red"},
        PictureCase{"TgaRunLength", "p.tga", TgaRunLength(Red, Blue), "loaded 4x4 top red"},
        PictureCase{"Tga16Bit", "p.tga",
                    Tga(2, 16, true, "", 0, Rows(true, std::string("\x00\x7C", 2), std::string("\x1F\x00", 2))),
                    "loaded 4x4 top red"},
        PictureCase{"TgaGrey", "p.tga", Tga(3, 8, true, "", 0, Rows(true, Grey200, Grey50)), "loaded 4x4 top bright"},
        PictureCase{"TgaColourMapped", "p.tga",
                    Tga(1, 8, true, RedBlueMap, 2, Rows(true, std::string(1, '\0'), std::string(1, '\1'))),
                    "loaded 4x4 top red"},
        PictureCase{"Bmp24BitBottomUp", "p.bmp", Bmp(24, 0, false, "", Rows(false, Red, Blue)), "loaded 4x4 top red"},
        PictureCase{"Bmp32BitTopDown", "p.bmp", Bmp(32, 0, true, "", Rows(true, Red + '\0', Blue + '\0')),
                    "loaded 4x4 top red"},
        PictureCase{"Bmp8BitPalette", "p.bmp",
                    Bmp(8, 0, false, Red + '\0' + Blue + '\0', Rows(false, std::string(1, '\0'), std::string(1, '\1'))),
                    "loaded 4x4 top red"},
        PictureCase{"BmpHeaderOf108BytesIsNot", "p.bmp", Bmp(24, 0, false, "", Rows(false, Red, Blue), 108),
                    "not loaded"},
        PictureCase{"BmpHeaderOf124BytesIsNot", "p.bmp", Bmp(24, 0, false, "", Rows(false, Red, Blue), 124),
                    "not loaded"},
        PictureCase{"Bmp16BitIsNot", "p.bmp", Bmp(16, 0, false, "", Rows(false, std::string("\x00\x7C", 2), std::string("\x1F\x00", 2))),
                    "not loaded"},
        PictureCase{"BmpRunLengthIsNot", "p.bmp",
                    Bmp(8, 1, false, Red + '\0' + Blue + '\0', std::string("\x04\x01\x00\x00\x04\x01\x00\x00\x04\x00"
                                                                           "\x00\x00\x04\x00\x00\x01", 16)),
                    "not loaded"},
        PictureCase{"Jpeg", "p.jpg", Jpeg(), "loaded 16x16 top red"},
        PictureCase{"RadianceHdr", "p.hdr", FileBytes(std::string(TAVRIN_TEST_DATA) + "/applications/retexture.hdr"),
                    "loaded 64x40 top blue"},
        PictureCase{"PngIsNot", "p.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x04\0\0\0\x04\x08\x02", 24),
                    "not loaded"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// The middle of the slab in "look.zms" (the white slab of the test data, or
// the same with a grey picture on its "Diffuse" channel), drawn by the
// deferred frame after the recipe has run or without it.
Rgb SlabInTheDeferredFrame(const char* geometry, const std::string& recipe)
{
    // The middle pixel read back is (80, 60).
    constexpr int Width = 160;
    constexpr int Height = 120;
    const std::string data = std::string(TAVRIN_TEST_DATA) + "/applications/";
    TempDir dir;
    dir.Write("scriptlib/zad.nut", "// Start-up library: nothing to add.\n");
    dir.Write("look.zms", std::string("<ZML=1.0>\n<Scene=<Items=\n"
                                      "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<X=0><Y=5><Z=0>>"
                                      "<OrientationMethod=\"Euler\"><Rotation=<X=1.5><Y=0><Z=0>>>>>\n"
                                      "<MLight=<MItem=<Id=\"lamp\"><UId=1><Active>><Light=<Range=0><Item=<Position=<X=1>"
                                      "<Y=5><Z=0>>>>>\n"
                                      "<MObject=<MItem=<Id=\"slab\"><UId=2><Active>><Object=<Geometry=\"") +
                              geometry + "\"><Item=<Position=<X=0><Y=-0.5><Z=0>>>>>\n>\n"
                                         "<Globals=<AmbientColor=<X=1><Y=1><Z=1><W=1>><AmbientIntensity=0.2>>\n"
                                         "<ScriptUnit=<Script=\"look.nut\"><Class=\"Look\">>>\n");
    // The recipe is pasted into OnUpdate, where the scene is `s`, and runs once, on the second
    // update. The test's third frame comes after it.
    dir.Write("look.nut", "class Look {\n"
                          "    frame = 0;\n"
                          "    function OnUpdate(s) {\n"
                          "        if (++frame != 2)\n"
                          "            return;\n"
                          "        " + recipe + ";\n"
                          "    }\n"
                          "}\n");
    // The guide's other picture, all red.
    std::string red = Tga(2, 24, false, "", 0, Rows(false, Red, Red));
    // It is written into the run's own directory as "crate-red.tga": 4 by 4, every pixel red.
    dir.Write("crate-red.tga", red);
    FileSystemGuard guard;
    TavrinViewer viewer;
    const std::string configuration = std::string(TAVRIN_TEST_DATA) + "/../../data/tavrin.conf";
    // The test data directory is given as a second "-S", which is where "slab.zml" and
    // "slab_textured.zml" come from.
    if (!StartOffscreenViewer(viewer,
                              {"tavrin", "look.zms", "-f", dir.Path() + "/", "-S", data, "-S", TAVRIN_BUILD_DATA, "-r",
                               "gl2", "-m", "none", "-ignore_esc"},
                              Width, Height, configuration.c_str())) {
        // Black is returned so that the caller's brightness checks fail too, instead of comparing
        // against an unset colour.
        ADD_FAILURE() << "the viewer did not start";
        return {0, 0, 0};
    }
    // The shaders must be on. The fixed-function frame would not test the deferred one.
    EXPECT_EQ(viewer.core.renderer->optionFlags & zGL3Renderer::OptionDisableShader, 0u) << "not the deferred frame";
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(viewer.Frame());
    const std::vector<uint8_t> pixels = ReadSceneFrame(viewer, Width, Height);
    viewer.Shutdown();
    return PixelAt(pixels, Width, Height, Width / 2, Height / 2);
}

// The guide's recipes for a material's colour, in the deferred frame: the
// diffuse colour recolours a material without a picture and changes nothing
// of one with a picture on its "Diffuse" channel, whose look changes with its
// picture.
TEST(Guide, MaterialRecipesShowInTheDeferredFrame)
{
    const std::string diffuse = GuideCode("MaterialSetDiffuse(GeometryGetMaterialFromIndex(");
    const std::string picture = GuideCode("MaterialChannelSetTexture(material");
    ASSERT_FALSE(diffuse.empty()) << "no `MaterialSetDiffuse(...` in " << Guide;
    ASSERT_FALSE(picture.empty()) << "no `MaterialChannelSetTexture(...` in " << Guide;
    const std::string material =
        "local material = GeometryGetMaterialFromIndex(ObjectGetGeometry(ItemCastToObject(SceneFindItem(s, \"slab\"))), 0);\n";

    // The untextured slab with no recipe: lit by the lamp and the 0.2 white ambient, its red
    // channel must exceed 100.
    const Rgb white = SlabInTheDeferredFrame("slab.zml", "");
    EXPECT_GT(white.r, 100);
    // The guide's diffuse recipe must turn the untextured slab red. Green and blue must each be
    // less than half of red.
    const Rgb recoloured = SlabInTheDeferredFrame("slab.zml", diffuse);
    EXPECT_GT(recoloured.r, 100);
    EXPECT_LT(recoloured.g * 2, recoloured.r) << recoloured.r << " " << recoloured.g << " " << recoloured.b;
    EXPECT_LT(recoloured.b * 2, recoloured.r) << recoloured.r << " " << recoloured.g << " " << recoloured.b;

    const Rgb grey = SlabInTheDeferredFrame("slab_textured.zml", "");
    // On the textured slab, the same diffuse recipe must leave every channel within 3 of the
    // unchanged grey.
    const Rgb stillGrey = SlabInTheDeferredFrame("slab_textured.zml", diffuse);
    EXPECT_NEAR(stillGrey.r, grey.r, 3);
    EXPECT_NEAR(stillGrey.g, grey.g, 3);
    EXPECT_NEAR(stillGrey.b, grey.b, 3);
    // `material` is prepended because the texture recipe uses a local of that name. With the red
    // picture on the "Diffuse" channel, the slab must show red, with green and blue together under
    // 20.
    const Rgb red = SlabInTheDeferredFrame("slab_textured.zml", material + picture);
    EXPECT_GT(red.r, 60) << red.r << " " << red.g << " " << red.b;
    EXPECT_LT(red.g + red.b, 20) << red.r << " " << red.g << " " << red.b;
}

} // namespace
