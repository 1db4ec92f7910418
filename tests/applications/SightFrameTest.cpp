// What a player sees of small scenes, drawn by the OpenGL renderer in both
// frames (deferred and safe mode) off screen and read back: the interface's
// global fade, windows mirrored by their scale, a lamp of range 0 beside the
// camera, material changes from the script, vertex colours a material does
// not name and a picture in a window under the shipped texture settings. The
// scene is "sight.zms"; its script builds what the define "sight" asks for.
#include "OffscreenViewer.h"

#include "manager/scene/zScene.h"
#include "bfgt/picture/zPictureIO.h"
#include "support/FileSystemGuard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string Data = std::string(TAVRIN_TEST_DATA) + "/applications/";
constexpr int Width = 320;
constexpr int Height = 240;

Rgb At(const std::vector<uint8_t>& pixels, int x, int yFromTop)
{
    return PixelAt(pixels, Width, Height, x, yFromTop);
}

// The fourth frame of "sight.zms" with the defines given, read back before it
// is presented; empty when the viewer cannot start.
std::vector<uint8_t> SightFrame(bool safeMode, const std::vector<std::string>& defines,
                                const char* configuration = nullptr)
{
    FileSystemGuard guard;
    TavrinViewer viewer;
    std::vector<std::string> arguments = {"tavrin", "sight.zms", "-f", Data, "-S", TAVRIN_BUILD_DATA,
                                          "-r",     "gl2",       "-m", "none", "-ignore_esc"};
    if (safeMode)
        arguments.push_back("-safe_mode");
    arguments.insert(arguments.end(), defines.begin(), defines.end());
    if (!StartOffscreenViewer(viewer, arguments, Width, Height, configuration)) {
        ADD_FAILURE() << "the viewer did not start";
        return {};
    }
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(viewer.Frame());
    const bool safe = (viewer.core.renderer->optionFlags & zGL3Renderer::OptionDisableShader) != 0;
    EXPECT_EQ(safe, safeMode);
    std::vector<uint8_t> pixels = ReadSceneFrame(viewer, Width, Height);
    viewer.Shutdown();
    return pixels;
}

const char* FrameName(bool safeMode)
{
    return safeMode ? "SafeMode" : "Deferred";
}

// The fade over the whole frame: above 0.01 the frame goes that share of the
// way to the fade's colour (blue here), at or below it stays as it was.
struct FadeCase {
    bool safeMode;
    const char* amount;
    float share;
};

void PrintTo(const FadeCase& c, std::ostream* out)
{
    *out << FrameName(c.safeMode) << " fade " << c.amount;
}

class SightFade : public ::testing::TestWithParam<FadeCase> {};

TEST_P(SightFade, BlendsTheFrameTowardsItsColour)
{
    const FadeCase& c = GetParam();
    const std::vector<uint8_t> plain = SightFrame(c.safeMode, {"-Ds", "sight", "fade", "-Df", "fade", "0"});
    const std::vector<uint8_t> faded = SightFrame(c.safeMode, {"-Ds", "sight", "fade", "-Df", "fade", c.amount});
    ASSERT_EQ(plain.size(), faded.size());
    ASSERT_FALSE(plain.empty());
    for (int y = 10; y < Height; y += 40)
        for (int x = 10; x < Width; x += 50) {
            const Rgb p = At(plain, x, y), f = At(faded, x, y);
            EXPECT_NEAR(f.r, p.r * (1.0f - c.share), 3) << x << ", " << y;
            EXPECT_NEAR(f.g, p.g * (1.0f - c.share), 3) << x << ", " << y;
            EXPECT_NEAR(f.b, p.b * (1.0f - c.share) + 255.0f * c.share, 3) << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Amounts, SightFade,
                         ::testing::Values(FadeCase{false, "0.5", 0.5f}, FadeCase{false, "1", 1.0f},
                                           FadeCase{false, "0.01", 0.0f}, FadeCase{true, "0.5", 0.5f},
                                           FadeCase{true, "0.25", 0.25f}),
                         [](const ::testing::TestParamInfo<FadeCase>& info) {
                             std::string amount = info.param.amount;
                             for (char& ch : amount)
                                 ch = ch == '.' ? '_' : ch;
                             return std::string(FrameName(info.param.safeMode)) + "Fade" + amount;
                         });

// Four windows showing a picture red on its left half and green on its right,
// scaled by (1, 1), (-1, 1), (1, -1) and (-1, -1) from their positions: each
// shows, mirrored as its scale says (a scale of -1 in x swaps the halves).
class SightMirror : public ::testing::TestWithParam<bool> {};

TEST_P(SightMirror, WindowsMirroredByTheirScaleShow)
{
    const std::vector<uint8_t> image = SightFrame(GetParam(), {"-Ds", "sight", "mirror"});
    ASSERT_FALSE(image.empty());
    struct Sample {
        int x, y; // in the interface's 1280 x 960 units
        bool red;
    };
    const Sample samples[] = {
        {192, 192, true},  {256, 192, false}, // as it is
        {1024, 192, false}, {1088, 192, true}, // mirrored in x, to the left of its position
        {192, 768, true},  {256, 768, false}, // mirrored in y, above its position
        {1024, 768, false}, {1088, 768, true}, // both: turned half round
    };
    for (const Sample& s : samples) {
        const Rgb p = At(image, s.x * Width / 1280, s.y * Height / 960);
        EXPECT_NEAR(p.r, s.red ? 255 : 0, 8) << s.x << ", " << s.y;
        EXPECT_NEAR(p.g, s.red ? 0 : 255, 8) << s.x << ", " << s.y;
        EXPECT_NEAR(p.b, 0, 8) << s.x << ", " << s.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, SightMirror, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(FrameName(info.param));
                         });

// The lamp has range 0: wherever it is, on the camera's axis or beside the
// camera outside its view, it lights the slab. Unlit, the slab would show the
// ambient term alone: 0.2 on white, 51 a channel.
struct LampCase {
    bool safeMode;
    const char* name;
    const char* x;
    const char* y;
};

void PrintTo(const LampCase& c, std::ostream* out)
{
    *out << FrameName(c.safeMode) << " " << c.name;
}

class SightLamp : public ::testing::TestWithParam<LampCase> {};

TEST_P(SightLamp, OfRangeZeroLightsTheSlab)
{
    const LampCase& c = GetParam();
    const std::vector<uint8_t> image = SightFrame(
        c.safeMode, {"-Ds", "sight", "lamp", "-Df", "lamp_x", c.x, "-Df", "lamp_y", c.y, "-Df", "lamp_z", "0"});
    ASSERT_FALSE(image.empty());
    for (const int x : {20, Width / 2, Width - 20})
        for (const int y : {20, Height / 2, Height - 20}) {
            const Rgb p = At(image, x, y);
            EXPECT_GT(p.r + p.g + p.b, 3 * 51 + 150) << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Places, SightLamp,
                         ::testing::Values(LampCase{false, "BesideTheCamera", "1", "5"},
                                           LampCase{false, "OnTheCameraAxis", "0", "3"},
                                           LampCase{true, "BesideTheCamera", "1", "5"},
                                           LampCase{true, "OnTheCameraAxis", "0", "3"}),
                         [](const ::testing::TestParamInfo<LampCase>& info) {
                             return std::string(FrameName(info.param.safeMode)) + info.param.name;
                         });

// The slab's material changed by the script after two frames: a dark grey
// texture on its diffuse channel swapped for one red on its left half and
// green on its right, or the stage switched off, which leaves the slab as the
// plain white one of "slab.zml" draws. Both frames show the change.
struct MaterialCase {
    bool safeMode;
    const char* sight;
};

void PrintTo(const MaterialCase& c, std::ostream* out)
{
    *out << FrameName(c.safeMode) << " " << c.sight;
}

class SightMaterial : public ::testing::TestWithParam<MaterialCase> {};

TEST_P(SightMaterial, ScriptChangesShowFromTheNextFrame)
{
    const MaterialCase& c = GetParam();
    const std::vector<uint8_t> image = SightFrame(c.safeMode, {"-Ds", "sight", c.sight});
    ASSERT_FALSE(image.empty());
    const Rgb left = At(image, Width / 4, Height / 2), right = At(image, Width * 3 / 4, Height / 2);
    if (std::string(c.sight) == "retexture") {
        EXPECT_GT(left.r, 100) << "the red half";
        EXPECT_LT(left.g + left.b, 20) << "the red half";
        EXPECT_GT(right.g, 100) << "the green half";
        EXPECT_LT(right.r + right.b, 20) << "the green half";
    } else {
        const std::vector<uint8_t> plain = SightFrame(c.safeMode, {"-Ds", "sight", "plain"});
        ASSERT_EQ(plain.size(), image.size());
        for (const int x : {Width / 4, Width * 3 / 4}) {
            const Rgb p = At(image, x, Height / 2), want = At(plain, x, Height / 2);
            EXPECT_GT(want.r, 100) << "the plain slab is lit";
            EXPECT_NEAR(p.r, want.r, 3) << x;
            EXPECT_NEAR(p.g, want.g, 3) << x;
            EXPECT_NEAR(p.b, want.b, 3) << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, SightMaterial,
                         ::testing::Values(MaterialCase{false, "retexture"}, MaterialCase{false, "untexture"},
                                           MaterialCase{true, "retexture"}, MaterialCase{true, "untexture"}),
                         [](const ::testing::TestParamInfo<MaterialCase>& info) {
                             return std::string(FrameName(info.param.safeMode)) + info.param.sight;
                         });

// The slab with a green colour on every vertex (46, 231, 34 of 255) in its
// file, its material not naming "VertexColor": the geometry's set-up flags
// the material, and both frames draw the colours.
class SightTint : public ::testing::TestWithParam<bool> {};

TEST_P(SightTint, VertexColoursShowWithoutTheMaterialNamingThem)
{
    const std::vector<uint8_t> image = SightFrame(GetParam(), {"-Ds", "sight", "tinted"});
    ASSERT_FALSE(image.empty());
    for (const int x : {Width / 4, Width / 2, Width * 3 / 4}) {
        const Rgb p = At(image, x, Height / 2);
        EXPECT_GT(p.g, 100) << x;
        EXPECT_GT(p.g, p.r * 3) << x;
        EXPECT_GT(p.g, p.b * 3) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, SightTint, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(FrameName(info.param));
                         });

// A window showing a 32 x 32 picture of flat 4 x 4 cells at its own size,
// under the shipped setting that compresses textures: every cell shows its
// picture's colour exactly (the window's texture is never compressed).
class SightSprite : public ::testing::TestWithParam<bool> {};

TEST_P(SightSprite, ShowsThePicturesExactPixels)
{
    const std::vector<uint8_t> image =
        SightFrame(GetParam(), {"-Ds", "sight", "sprite"}, (Data + "truecolor.conf").c_str());
    ASSERT_FALSE(image.empty());
    zPicture sprite;
    {
        FileSystemGuard guard;
        ASSERT_TRUE(zPictureIO::Load(sprite, (Data + "sprite.tga").c_str()));
    }
    ASSERT_TRUE(sprite.ConvertTo(PixelFormatARGB32));
    ASSERT_EQ(sprite.width, 32);
    // Each cell's colour, found exactly in the window's part of the frame
    // (which way up the window shows the picture is another test's matter).
    auto found = [&](const Rgb& want) {
        for (int y = 96; y < 136; ++y)
            for (int x = 96; x < 136; ++x) {
                const Rgb got = At(image, x, y);
                if (std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1)
                    return true;
            }
        return false;
    };
    for (int cy = 0; cy < 8; ++cy)
        for (int cx = 0; cx < 8; ++cx) {
            const uint32_t texel = reinterpret_cast<const uint32_t*>(sprite.pixels)[(cy * 4 + 2) * 32 + cx * 4 + 2];
            const Rgb want{int(texel >> 16 & 0xFF), int(texel >> 8 & 0xFF), int(texel & 0xFF)};
            EXPECT_TRUE(found(want)) << "cell " << cx << ", " << cy << ": " << want.r << " " << want.g << " "
                                     << want.b;
        }
}

INSTANTIATE_TEST_SUITE_P(Frames, SightSprite, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(FrameName(info.param));
                         });

} // namespace
