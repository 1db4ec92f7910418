// What docs/first-scene.md tells a newcomer, run by the built executable: its
// snippets are taken from the guide itself, so a guide that tells something
// the engine does not do fails here.
#include "RunTavrin.h"
#include "TestTone.h"

#include "bfgt/picture/JpegCodec.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string Guide = std::string(TAVRIN_TEST_DATA) + "/../../docs/first-scene.md";

// The first piece of code in backquotes in the guide that starts with the
// given text; empty when there is none.
std::string GuideCode(const std::string& start)
{
    std::ifstream in(Guide);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("`" + start);
    if (at == std::string::npos)
        return std::string();
    const size_t end = text.find('`', at + 1);
    return end == std::string::npos ? std::string() : text.substr(at + 1, end - at - 1);
}

TavrinRun RunHeadless(const TempDir& dir, std::vector<std::string> arguments)
{
    for (const std::string& extra : {std::string("-f"), dir.Path() + "/", std::string("-r"), std::string("none"),
                                     std::string("-m"), std::string("none"), std::string("-S"),
                                     std::string(TAVRIN_BUILD_DATA), std::string("-ignore_esc")})
        arguments.push_back(extra);
    dir.Write("scriptlib/zad.nut", "// Start-up library: nothing to add.\n");
    // A snippet that fails stops the scripts, and with them the run's own
    // end: such a run is ended as hung, not waited for without end.
    TavrinProcess tavrin(dir.Path(), arguments);
    return tavrin.Finish();
}

const char* const SceneFile = "<ZML=1.0>\n<Scene=<Items="
                              "<MCamera=<MItem=<Id=\"eye\"><UId=0><Active>><Camera=<Item=<Position=<Z=-10>>>>>>"
                              "<ScriptUnit=<Script=\"scene.nut\"><Class=\"Scene3D\">>>\n";

// A project that declares one scene, shows it in a layer and ends after its
// first frame.
void WriteProject(const TempDir& dir, const std::string& name, const std::string& uri, bool is2D)
{
    dir.Write(name + ".zgp", "<ZML=1.0>\n<Environment=<Scenes=<Scene=<URI=\"" + uri + "\"><Type=\"" +
                                 (is2D ? "2d" : "3d") + "\">>><ScriptUnit=<Script=\"" + name +
                                 ".nut\"><Class=\"Game\">>>\n");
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
    const std::string seconds = GuideCode("g_clock /");
    ASSERT_FALSE(seconds.empty()) << "no `g_clock / ...` in " << Guide;
    const std::string report = "try { print(\"seconds \" + typeof(" + seconds + ") + \" \" + ((" + seconds +
                               ") >= 0.0)); } catch (error) { print(\"error \" + error); }";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } runs[] = {
        {"scene", {"game.zms"}},
        {"2D layers only", {"game2d.zgp", "-P"}},
        {"3D layer", {"game3d.zgp", "-P"}},
    };
    for (const auto& kind : runs) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        dir.Write("game.zms", SceneFile);
        dir.Write("hud.zml", "<ZML=1.0>\n<Scene2d=<ScriptUnit=<Script=\"hud.nut\"><Class=\"Hud\">>>\n");
        WriteProject(dir, "game2d", "hud.zml", true);
        WriteProject(dir, "game3d", "game.zms", false);
        dir.Write("scene.nut", "class Scene3D { function OnUpdate(s) { " + report +
                                   " if (!g_context_project) SceneEnd(s); } }\n");
        dir.Write("hud.nut", "class Hud { function OnSetup(s) { " + report + " } }\n");
        const TavrinRun run = RunHeadless(dir, kind.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.Text();
        EXPECT_TRUE(run.Has("[S] seconds float true")) << run.Text();
        EXPECT_FALSE(run.Has("[|] ")) << run.Text();
    }
}

// The guide's "Rect" class lets every function that answers a rectangle
// answer one.
TEST(Guide, RectClassLetsTheRectangleFunctionsAnswer)
{
    const std::string rect = GuideCode("class Rect");
    ASSERT_FALSE(rect.empty()) << "no `class Rect ...` in " << Guide;
    TempDir dir;
    dir.Write("hud.zml", "<ZML=1.0>\n<Scene2d=<ScriptUnit=<Script=\"hud.nut\"><Class=\"Hud\">>>\n");
    WriteProject(dir, "game", "hud.zml", true);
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
    EXPECT_EQ(run.ScriptLines(), (std::vector<std::string>{"picture 0 0 16 8", "window 0 0 300 200", "text true"}))
        << run.Text();
}

// A picture of four rows: the top two of one colour, the bottom two of
// another, as each format stores it.
struct PictureCase {
    const char* name;
    const char* file;
    std::string bytes;
    // What the script says: "loaded WxH top <colour>", or "not loaded".
    const char* seen;
};

void PrintTo(const PictureCase& c, std::ostream* out)
{
    *out << c.name;
}

// Colours as blue, green, red bytes, the order TGA and BMP store.
const std::string Red = std::string("\x00\x00\xFF", 3);
const std::string Blue = std::string("\xFF\x00\x00", 3);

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
    std::string packets;
    for (int row = 0; row < 4; ++row)
        packets += char(0x83) + (row >= 2 ? top : bottom);
    return Tga(10, 24, false, "", 0, packets);
}

std::string Bmp(uint16_t depth, uint32_t compression, bool topDown, const std::string& palette,
                const std::string& pixels)
{
    std::string bmp = "BM";
    Put32(bmp, uint32_t(54 + palette.size() + pixels.size()));
    Put32(bmp, 0);
    Put32(bmp, uint32_t(54 + palette.size()));
    Put32(bmp, 40);
    Put32(bmp, 4);
    Put32(bmp, topDown ? uint32_t(-4) : 4u);
    Put16(bmp, 1);
    Put16(bmp, depth);
    Put32(bmp, compression);
    for (int i = 0; i < 5; ++i)
        Put32(bmp, 0);
    return bmp + palette + pixels;
}

std::string Jpeg()
{
    std::vector<uint8_t> rgb;
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 16; ++x)
            for (uint8_t c : row < 8 ? std::vector<uint8_t>{255, 0, 0} : std::vector<uint8_t>{0, 0, 255})
                rgb.push_back(c);
    std::vector<uint8_t> file;
    if (!JpegCodec::EncodeMemory(16, 16, rgb.data(), file))
        return std::string();
    return std::string(file.begin(), file.end());
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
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
    const TavrinRun run = RunHeadless(dir, {"look.zms", "-Ds", "g_file", c.file});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_EQ(run.ScriptLines(), (std::vector<std::string>{c.seen})) << run.Text();
}

const std::string Grey200 = std::string(1, char(200));
const std::string Grey50 = std::string(1, char(50));
const std::string RedBlueMap = Red + Blue;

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

} // namespace
