/*
 * Checks the zPicture pixel operations: byte-level over-compositing, rectangle fills, single and
 * smooth pixel blends, line drawing, bilinear sampling across formats, blits with their rectangle
 * clipping, resizing and integer convolution. Many cases draw into a GuardedPicture and then call
 * GuardsIntact after aiming writes at or past the picture's edges. Others build exact pixel bytes
 * with MakePicture and compare PixelBytes afterwards. Reds reads the first byte of every 4-byte
 * pixel, so each expected vector holds one value per pixel in row order. Every test builds its own
 * pictures and shares no state with another.
 */
#include "bfgt/picture/zPicture.h"

#include "PictureTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

// Copies the four bytes at p so that one pixel can be compared against a Bytes literal; p must
// have at least four readable bytes.
std::vector<uint8_t> Px(const uint8_t* p)
{
    return std::vector<uint8_t>(p, p + 4);
}

using Bytes = std::vector<uint8_t>;

// Red channel of each pixel of a 32-bit picture, row by row.
std::vector<int> Reds(const zPicture& picture)
{
    std::vector<int> reds;
    // Strides four bytes per pixel, so the result only means red for the 32-bit formats whose
    // first byte is red.
    for (int32_t i = 0; i < picture.width * picture.height; ++i)
        reds.push_back(picture.pixels[i * 4]);
    return reds;
}

} // namespace

// The expectations follow the usual over operator: alpha = sA + dA(255 − sA)/255, and the channel
// is the alpha-weighted sum divided by that alpha, truncated. For example, with d = 100, s = 200
// and both alphas 128, alpha = 128 + 128·127/255 ≈ 191.7, which gives 192, and the channel =
// (200·128 + 100·128·127/255)/192 = 31975/192 ≈ 166.5, which gives 166.
TEST(PictureComposition, OverOnBytes)
{
    struct Case {
        uint8_t d, s, dA, sA;
        uint8_t alpha, channel;
    } cases[] = {
        {200, 10, 255, 255, 255, 10}, // opaque source wins (within integer rounding)
        {200, 10, 0, 255, 255, 10},
        {100, 200, 255, 128, 255, 150}, // half source over opaque
        {100, 200, 128, 128, 192, 166},
        {100, 200, 0, 0, 0, 0}, // result alpha 0 gives 0
    };
    // The composed alpha is fed back into ComposeChannelOver, as the channel divides by it.
    for (const Case& c : cases) {
        const uint8_t alpha = ComposeAlphaOver(c.dA, c.sA);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(ComposeChannelOver(c.d, c.s, c.dA, c.sA, alpha), c.channel);
    }
    // Source (200, 100, 40) at alpha 128 over an opaque pixel: red (200·128 + 100·127)/255 ≈
    // 150.2, green (12800 + 6350)/255 ≈ 75.1 and blue 5120/255 ≈ 20.1 truncate to 150, 75 and 20,
    // and the alpha stays 255.
    uint8_t pixel[4] = {100, 50, 0, 255};
    BlendPixelOver(pixel, 200, 100, 40, 128);
    EXPECT_EQ(Px(pixel), (Bytes{150, 75, 20, 255}));
}

TEST(PictureFill, FillsAllOrARectangleClippedToThePicture)
{
    GuardedPicture g(3, 2);
    // Float channels are scaled by 255 and truncated, so 0.5 becomes 127, not 128.
    ASSERT_TRUE(g.picture.Fill(1.0f, 0.5f, 0.0f, 1.0f));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Px(g.picture.pixels + i * 4), (Bytes{255, 127, 0, 255}));

    // Rect holds x0, y0, x1, y1 with x1 and y1 exclusive, so only columns 1 and 2 of row 0 are
    // filled with blue and lose their red.
    const zPicture::Rect inside{1, 0, 3, 1};
    ASSERT_TRUE(g.picture.Fill(0, 0, 1, 1, &inside));
    EXPECT_EQ(Reds(g.picture), (std::vector<int>{255, 0, 0, 255, 255, 255}));

    // The rectangle is clipped to column 0 of both rows, and 0.2 × 255 = 51.
    const zPicture::Rect overlapping{-5, -5, 1, 100};
    ASSERT_TRUE(g.picture.Fill(0.2f, 0, 0, 1, &overlapping));
    EXPECT_EQ(Reds(g.picture), (std::vector<int>{51, 0, 0, 51, 255, 255}));
    // A rectangle wholly outside the picture still counts as success but writes nothing.
    const zPicture::Rect outside{10, 10, 20, 20};
    EXPECT_TRUE(g.picture.Fill(0, 0, 0, 0, &outside));
    EXPECT_TRUE(g.GuardsIntact());

    // A rectangle with zero width, or with y0 above y1, is refused rather than treated as empty.
    const zPicture::Rect empty{1, 0, 1, 2};
    EXPECT_FALSE(g.picture.Fill(0, 0, 0, 0, &empty));
    const zPicture::Rect upside{0, 2, 3, 1};
    EXPECT_FALSE(g.picture.Fill(0, 0, 0, 0, &upside));

    // Only 32-bit pictures can be filled; the 24-bit picture and the unallocated one are both
    // refused.
    zPicture rgb;
    rgb.AllocAs(2, 2, PixelFormatRGB24);
    EXPECT_FALSE(rgb.Fill(1, 1, 1, 1));
    EXPECT_FALSE(zPicture().Fill(1, 1, 1, 1));
}

TEST(PictureFill, PacksThroughThePictureFormat)
{
    zPicture picture;
    picture.AllocAs(1, 1, PixelFormatARGB32);
    ASSERT_TRUE(picture.Fill(1.0f, 0.5f, 0.25f, 0.75f));
    // ARGB32 keeps blue, green, red and alpha in memory order: 0.25·255 = 63.75 gives 0x3F, 0.5
    // gives 0x7F, 1 gives 0xFF and 0.75·255 = 191.25 gives 0xBF.
    EXPECT_EQ(PixelBytes(picture), (Bytes{0x3F, 0x7F, 0xFF, 0xBF}));
}

TEST(PictureBlendPixel, BlendsOneTruncatedPixelAndIgnoresPointsOutside)
{
    GuardedPicture g(3, 3);
    // Coordinates truncate, so (1.9, 0.2) blends into pixel (1, 0).
    g.picture.BlendPixel(1.9f, 0.2f, 1, 1, 1, 1);
    EXPECT_EQ(Px(g.Pixel(1, 0)), (Bytes{255, 255, 255, 255}));

    // Truncating −0.5 toward zero would land in column 0, yet that pixel stays black, so points
    // outside the picture are dropped before truncation, as are huge values and NaN.
    const float outside[][2] = {{-0.5f, 0}, {3, 0}, {0, 3}, {-1e10f, 2}, {1e10f, 1e10f}, {std::nanf(""), 1}};
    for (const auto& p : outside)
        g.picture.BlendPixel(p[0], p[1], 1, 0, 0, 1);
    // A clip rectangle larger than the picture does not widen it: (5, 5) and (−1, 1) still write
    // nothing.
    const zPicture::ClipRect wide{-10, -10, 100, 100};
    g.picture.BlendPixel(5, 5, 1, 0, 0, 1, &wide);
    g.picture.BlendPixel(-1, 1, 1, 0, 0, 1, &wide);
    EXPECT_TRUE(g.GuardsIntact());
    EXPECT_EQ(Reds(g.picture), (std::vector<int>{0, 255, 0, 0, 0, 0, 0, 0, 0}));

    const zPicture::ClipRect clip{0, 0, 1, 1};
    // The point (1, 2) lies outside the clip and is ignored; the blend at (0.5, 0.5) lands in
    // pixel (0, 0) with red 0.4 × 255 = 102.
    g.picture.BlendPixel(1, 2, 1, 0, 0, 1, &clip);
    g.picture.BlendPixel(0.5f, 0.5f, 0.4f, 0, 0, 1, &clip);
    EXPECT_EQ(Reds(g.picture), (std::vector<int>{102, 255, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PictureBlendPixel, SmoothSpreadsOverFourPixelsAndClipsEachOne)
{
    GuardedPicture g(2, 2);
    // At (0.5, 0.5) each of the four pixels takes a weight of 0.25, so every alpha becomes 0.25 ×
    // 255 truncated to 63, while the colour over the transparent black start stays 255.
    g.picture.BlendPixelSmooth(0.5f, 0.5f, 1, 1, 1, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Px(g.picture.pixels + i * 4), (Bytes{255, 255, 255, 63}));

    GuardedPicture edge(2, 2);
    // Without a clip rectangle each of the four footprint pixels is checked on its own: from (1.5,
    // 1.5) only (1, 1) is inside, and from (−0.5, −0.5) only (0, 0) is inside.
    edge.picture.BlendPixelSmooth(1.5f, 1.5f, 1, 1, 1, 1);
    edge.picture.BlendPixelSmooth(-0.5f, -0.5f, 1, 1, 1, 1);
    EXPECT_TRUE(edge.GuardsIntact());
    EXPECT_EQ(edge.Pixel(1, 1)[3], 63);
    EXPECT_EQ(edge.Pixel(0, 0)[3], 63);
    EXPECT_EQ(edge.Pixel(1, 0)[3], 0);

    // With a clip rectangle the whole 2 x 2 footprint must fit.
    GuardedPicture clipped(3, 3);
    const zPicture::ClipRect clip{0, 0, 2, 2};
    // The footprint at x = 1.5 spans columns 1 and 2, and column 2 is outside the clip, so this
    // call writes nothing; pixel (2, 0) is checked for that below.
    clipped.picture.BlendPixelSmooth(1.5f, 0, 1, 1, 1, 1, &clip);
    clipped.picture.BlendPixelSmooth(0.75f, 0, 1, 1, 1, 1, &clip);
    EXPECT_EQ(clipped.Pixel(0, 0)[3], 63);  // 0.25 x 255
    EXPECT_EQ(clipped.Pixel(1, 0)[3], 191); // 0.75 x 255
    EXPECT_EQ(clipped.Pixel(2, 0)[3], 0);
}

// Pixels are truncated positions along the line. The shallow slope 0.5 gives rows 0, 0, 1, 1 for
// columns 0 to 3. Reversed endpoints give the same pixels as the forward line, so here the
// excluded pixel sits at the larger x, not at the given end.
TEST(PictureDrawLine, PlotsUpToButNotTheEndPoint)
{
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        std::vector<int> reds; // 5 x 3 picture
    } cases[] = {
        {"horizontal", 0, 0, 4, 0, {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"reversed", 4, 0, 0, 0, {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"steep", 2, 0, 2, 3, {0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0}},
        {"shallow slope", 0, 0, 4, 2, {255, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0}},
        // The start moves back along the line to column 1; 3.5 is not reached.
        {"fractional start", 1.5f, 0.5f, 3.5f, 0.5f, {0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"far outside", -1e9f, 1, 1e9f, 1, {0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0}},
        {"steep far outside", 4, -1e30f, 4, 1e30f, {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255}},
        {"entirely outside", -10, -10, -2, 20, std::vector<int>(15, 0)},
    };
    for (const Case& c : cases) {
        GuardedPicture g(5, 3);
        g.picture.DrawLine(c.x0, c.y0, c.x1, c.y1, 1, 0, 0, 1);
        EXPECT_EQ(Reds(g.picture), c.reds) << c.name;
        EXPECT_TRUE(g.GuardsIntact()) << c.name;
    }

    // Even with room to spare, the pixel at the end coordinate 10 stays unwritten.
    GuardedPicture wide(12, 1);
    wide.picture.DrawLine(0, 0, 10, 0, 1, 0, 0, 1);
    EXPECT_EQ(wide.Pixel(9, 0)[0], 255);
    EXPECT_EQ(wide.Pixel(10, 0)[0], 0);
}

TEST(PictureDrawLine, ClipsParametricallyToTheRectangle)
{
    GuardedPicture g(8, 2);
    // The clip keeps columns 2 to 4 of row 0, as x1 = 5 is exclusive.
    const zPicture::ClipRect clip{2, 0, 5, 1};
    g.picture.DrawLine(0, 0, 8, 0, 1, 0, 0, 1, &clip);
    EXPECT_EQ(Reds(g.picture), (std::vector<int>{0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A vertical segment beside the rectangle is dropped whole.
    g.picture.DrawLine(6, 0, 6, 2, 1, 0, 0, 1, &clip);
    EXPECT_EQ(g.Pixel(6, 0)[0], 0);

    // A rectangle larger than the picture still keeps every write inside.
    GuardedPicture small(3, 3);
    // Both lines start and end far outside; only pixels inside the picture may change, and the
    // diagonal passes through (1, 1).
    const zPicture::ClipRect huge{-100, -100, 100, 100};
    small.picture.DrawLineSmooth(-50, 2.5f, 50, 2.5f, 1, 1, 1, 1, &huge);
    small.picture.DrawLine(-50, -50, 50, 50, 1, 1, 1, 1, &huge);
    EXPECT_TRUE(small.GuardsIntact());
    EXPECT_EQ(small.Pixel(1, 1)[0], 255);
}

TEST(PictureSampling, BilinearThroughTheFormatShifts)
{
    // ABGR32 keeps red first in memory, so the first pixel is opaque black and the second opaque
    // white. The red of 0.5 at u = 0.25 places the sample half-way between the two columns, at x =
    // u × width.
    zPicture picture = MakePicture(2, 1, PixelFormatABGR32, {0, 0, 0, 255, 255, 255, 255, 255});
    zColor c;
    picture.SampleBilinear(0.25f, 0.0f, c);
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    // The packed word holds alpha in its top byte, and 0.5 × 255 truncates to 0x7F.
    EXPECT_EQ(picture.SampleBilinearRGBA32(0.25f, 0.0f), 0xFF7F7F7Fu);
    // u = 1 reads the last column only; below 0 the first.
    EXPECT_EQ(picture.SampleBilinearRGBA32(1.0f, 0.0f), 0xFFFFFFFFu);
    EXPECT_EQ(picture.SampleBilinearRGBA32(-3.0f, 5.0f), 0xFF000000u);
    // NaN gives the same black as a coordinate below 0, the first column.
    EXPECT_EQ(picture.SampleBilinearRGBA32(std::nanf(""), 0.0f), 0xFF000000u);
    // A size larger than the picture is limited to it.
    EXPECT_EQ(picture.SampleBilinearRGBA32(0.25f, 0.0f, 100, 100), 0xFF7F7F7Fu);
    // A smaller size samples that part only.
    EXPECT_EQ(picture.SampleBilinearRGBA32(0.9f, 0.0f, 1, 1), 0xFF000000u);

    // The memory bytes are blue 0x33, green 0x66, red 0x99 and alpha 0xCC, and the packed result
    // 0xCC336699 shows red in the lowest byte and blue above green.
    zPicture argb = MakePicture(1, 1, PixelFormatARGB32, {0x33, 0x66, 0x99, 0xCC});
    EXPECT_EQ(argb.SampleBilinearRGBA32(0.5f, 0.5f), 0xCC336699u);

    // Reds 0, 40, 80 and 120 in a 2 × 2 grid; (0.25, 0.25) falls in the middle of all four, so the
    // average is 60.
    zPicture square = MakePicture(2, 2, PixelFormatABGR32, {0, 0, 0, 0, 40, 0, 0, 0, 80, 0, 0, 0, 120, 0, 0, 0});
    square.SampleBilinear(0.25f, 0.25f, c);
    EXPECT_FLOAT_EQ(c.r * 255.0f, 60.0f);
}

TEST(PictureSampling, FloatPicturesAndUnsupportedFormats)
{
    // Each RGBFloat pixel is three 32-bit floats, so the picture is black followed by (1, 2, 3).
    zPicture picture = MakePicture(2, 1, PixelFormatRGBFloat, FloatBytes({0, 0, 0, 1, 2, 3}));
    zColor c;
    picture.SampleBilinear(0.25f, 0.0f, c);
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.b, 1.5f);
    // Below the last row every missing neighbour is the sample's own pixel,
    // the one on the right included.
    picture.SampleBilinear(0.25f, 0.5f, c);
    // The top row mixes to 0.5 and the bottom row repeats the black sample pixel, so r = 0.5 × 0.5
    // + 0.5 × 0 = 0.25 and b = 0.5 × 1.5 = 0.75.
    EXPECT_FLOAT_EQ(c.r, 0.25f);
    EXPECT_FLOAT_EQ(c.b, 0.75f);

    // Nothing to read: magenta.
    EXPECT_EQ(zPicture().SampleBilinearRGBA32(0, 0), 0xFFFF00FFu);
}

// Every pixel format the loaders and conversions make reads back its colour
// (#3366cc, alpha 0x99 where the format keeps one, opaque where not), to
// within one step of its narrowest channel.
struct FormatCase {
    const char* name;
    zPixelFormat format;
};

// GoogleTest calls this to print a parameter, so failures name the format instead of dumping raw
// bytes.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class PictureSamplingFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PictureSamplingFormats, ReadBackTheirColours)
{
    const zPixelFormat& format = GetParam().format;
    // In ARGB32 memory order these bytes are blue 0xCC, green 0x66, red 0x33 and alpha 0x99, that
    // is r 0.2, g 0.4, b 0.8 and a 0.6. All four pixels are equal, so any sample position gives
    // that colour.
    zPicture picture = MakePicture(2, 2, PixelFormatARGB32,
                                   {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99, 0xCC,
                                    0x66, 0x33, 0x99});
    ASSERT_TRUE(picture.ConvertTo(format));
    zColor c;
    picture.SampleBilinear(0.25f, 0.75f, c);
    // The tolerance is one step of the channel's width, for example 1/31 ≈ 0.032 for a 5-bit
    // channel; float channels must match almost exactly.
    const auto step = [&](uint8_t width) { return format.isFloat ? 1e-6f : 1.0f / float((1u << width) - 1u); };
    EXPECT_NEAR(c.r, 0.2f, step(format.redWidth));
    EXPECT_NEAR(c.g, 0.4f, step(format.greenWidth));
    EXPECT_NEAR(c.b, 0.8f, step(format.blueWidth));
    // Formats without an alpha channel sample as fully opaque.
    if (format.alphaWidth == 0)
        EXPECT_EQ(c.a, 1.0f);
    else
        EXPECT_NEAR(c.a, 0.6f, step(format.alphaWidth));
}

// The name generator gives each instance its format name as a test identifier, so those names must
// stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Formats, PictureSamplingFormats,
    ::testing::Values(FormatCase{"ARGB32", PixelFormatARGB32}, FormatCase{"ABGR32", PixelFormatABGR32},
                      FormatCase{"BGRA32", PixelFormatBGRA32}, FormatCase{"RGB24", PixelFormatRGB24},
                      FormatCase{"BGR24", PixelFormatBGR24}, FormatCase{"BGR555", PixelFormatBGR555},
                      FormatCase{"BGR565", PixelFormatBGR565}, FormatCase{"ABGR4444", PixelFormatABGR4444},
                      FormatCase{"RGBFloat", PixelFormatRGBFloat}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A destination with x1 and y1 of 0 gives only an origin; its extent comes from the clipped
// source. In the first case the origin (−5, −5) cuts 5 pixels from each side of the source,
// leaving source 5..8 placed at destination 0..3.
TEST(PictureBlit, ClipBlitRectsPlacesTheClippedSourceAtTheDestinationOrigin)
{
    struct Case {
        zPicture::Rect source, destination;
        zPicture::Rect clippedSource, clippedDestination;
    } cases[] = {
        {{0, 0, 8, 8}, {-5, -5, 0, 0}, {5, 5, 8, 8}, {0, 0, 3, 3}},
        {{-2, -2, 3, 3}, {1, 1, 99, 99}, {0, 0, 3, 3}, {1, 1, 4, 4}},
        {{0, 0, 8, 8}, {6, 7, 0, 0}, {0, 0, 4, 3}, {6, 7, 10, 10}},
        {{2, 2, 4, 4}, {INT_MAX, INT_MIN, 0, 0}, {2, 2, 4, 4}, {INT_MAX, 0, 10, 4}},
    };
    const zPicture::Rect sourceBounds{0, 0, 8, 8}, destinationBounds{0, 0, 10, 10};
    for (const Case& c : cases) {
        zPicture::Rect s = c.source, d = c.destination;
        ClipBlitRects(sourceBounds, s, destinationBounds, d);
        const int32_t w = d.x1 - d.x0;
        // The INT_MAX origin leaves nothing to copy, so for an empty expected destination only a
        // width of zero or less is required and the coordinates are not compared.
        if (c.clippedDestination.x1 <= c.clippedDestination.x0) {
            EXPECT_LE(w, 0);
            continue;
        }
        EXPECT_EQ((std::vector<int>{s.x0, s.y0, s.x1, s.y1}),
                  (std::vector<int>{c.clippedSource.x0, c.clippedSource.y0, c.clippedSource.x1, c.clippedSource.y1}));
        EXPECT_EQ((std::vector<int>{d.x0, d.y0, d.x1, d.y1}),
                  (std::vector<int>{c.clippedDestination.x0, c.clippedDestination.y0, c.clippedDestination.x1,
                                    c.clippedDestination.y1}));
    }
}

TEST(PictureBlit, CopiesFromANegativeOriginAndStaysInside)
{
    zPicture source;
    source.AllocAs(8, 8, PixelFormatABGR32);
    // Each source pixel's red is its index y·8 + x, so a copied red identifies its source pixel.
    for (int i = 0; i < 64; ++i)
        source.pixels[i * 4] = uint8_t(i);
    GuardedPicture g(4, 4);
    const zPicture::Rect destination{-5, -5, 0, 0};
    // Destination (0, 0) receives source (5, 5), red 5·8 + 5 = 45; source rows 5 to 7 fill
    // destination rows 0 to 2.
    zPicture::Blit(source, g.picture, nullptr, &destination);
    EXPECT_EQ(Reds(g.picture), (std::vector<int>{45, 46, 47, 0, 53, 54, 55, 0, 61, 62, 63, 0, 0, 0, 0, 0}));

    // At origin (3, 3) only one source pixel fits into the 4 × 4 picture.
    const zPicture::Rect far{3, 3, 0, 0};
    zPicture::Blit(source, g.picture, nullptr, &far);
    EXPECT_EQ(g.Pixel(3, 3)[0], 0);
    // Coordinates next to INT_MAX, first as the destination and then as the source rectangle, must
    // not spill writes outside the picture.
    const zPicture::Rect huge{INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX};
    zPicture::Blit(source, g.picture, nullptr, &huge);
    zPicture::Blit(source, g.picture, &huge, nullptr);
    EXPECT_TRUE(g.GuardsIntact());
}

TEST(PictureBlit, BlendAndAlphaFromColorModes)
{
    zPicture source = MakePicture(2, 1, PixelFormatABGR32, {200, 100, 40, 128, 30, 60, 91, 0});
    zPicture destination = MakePicture(2, 1, PixelFormatABGR32, {100, 50, 0, 255, 7, 8, 9, 10});
    zPicture blended(destination);
    // The first pixel composes exactly as in BlendPixelOver above; the second source pixel has
    // alpha 0 and leaves its destination as it was.
    zPicture::Blit(source, blended, nullptr, nullptr, zPicture::BlitBlend);
    EXPECT_EQ(PixelBytes(blended), (Bytes{150, 75, 20, 255, 7, 8, 9, 10}));

    zPicture masked(destination);
    // Only the destination alpha changes, to the mean of the source colour channels: (200 + 100 +
    // 40)/3 ≈ 113.3 gives 113, and (30 + 60 + 91)/3 ≈ 60.3 gives 60.
    zPicture::Blit(source, masked, nullptr, nullptr, zPicture::BlitAlphaFromColor);
    EXPECT_EQ(PixelBytes(masked), (Bytes{100, 50, 0, 113, 7, 8, 9, 60}));

    zPicture white = MakePicture(1, 1, PixelFormatABGR32, {255, 255, 255, 0});
    // White averages to 255, whatever the source alpha is.
    zPicture::Blit(white, masked, nullptr, nullptr, zPicture::BlitAlphaFromColor);
    EXPECT_EQ(masked.pixels[3], 255);

    zPicture untouched(destination);
    // A mode value that matches none of the named modes leaves the destination unchanged.
    zPicture::Blit(source, untouched, nullptr, nullptr, 3);
    EXPECT_EQ(PixelBytes(untouched), PixelBytes(destination));
}

TEST(PictureBlit, KeepsTheDestinationFormatAndTheAlphaOutsideTheRectangle)
{
    zPicture source = MakePicture(1, 1, PixelFormatRGB24, {0x30, 0x20, 0x10}); // B, G, R
    zPicture destination = MakePicture(3, 1, PixelFormatABGR32, {1, 2, 3, 200, 4, 5, 6, 200, 7, 8, 9, 200});
    const zPicture::Rect at{1, 0, 0, 0};
    // Origin (1, 0) with no source rectangle copies the whole 1 × 1 source into the middle pixel.
    zPicture::Blit(source, destination, nullptr, &at);
    EXPECT_FALSE(destination.format.IsDifferent(PixelFormatABGR32));
    // The copied pixel has no alpha in its source: 0, as any conversion gives.
    EXPECT_EQ(PixelBytes(destination), (Bytes{1, 2, 3, 200, 0x10, 0x20, 0x30, 0, 7, 8, 9, 200}));

    zPicture argb = MakePicture(1, 1, PixelFormatARGB32, {0x30, 0x20, 0x10, 0xFF});
    // The opaque ARGB32 pixel (red 0x10, green 0x20, blue 0x30) is blended over pixel 0 and
    // replaces it; without a destination rectangle the origin is (0, 0).
    zPicture::Blit(argb, destination, nullptr, nullptr, zPicture::BlitBlend);
    EXPECT_EQ(PixelBytes(destination), (Bytes{0x10, 0x20, 0x30, 0xFF, 0x10, 0x20, 0x30, 0, 7, 8, 9, 200}));
}

TEST(PictureBlit, OverlappingBlitWithinOnePicture)
{
    zPicture picture = MakePicture(4, 1, PixelFormatABGR32, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
    const zPicture::Rect source{0, 0, 3, 1}, destination{1, 0, 0, 0};
    // The result 1, 1, 2, 3 shows that the source was read before the overlapping writes; reading
    // column by column while writing would have given 1, 1, 1, 1.
    zPicture::Blit(picture, picture, &source, &destination);
    EXPECT_EQ(Reds(picture), (std::vector<int>{1, 1, 2, 3}));
}

TEST(PictureResize, ResamplesBilinearlyIntoABGR32)
{
    zPicture picture = MakePicture(2, 1, PixelFormatABGR32, {0, 0, 0, 255, 255, 255, 255, 255});
    // The results match bilinear sampling at u = 0, 0.25, 0.5 and 0.75: black, a half mix
    // truncated to 127, then white twice as x clamps at the last column.
    ASSERT_TRUE(picture.Resize(4, 1));
    EXPECT_EQ(PixelBytes(picture), (Bytes{0, 0, 0, 255, 127, 127, 127, 255, 255, 255, 255, 255, 255, 255, 255, 255}));

    // Every byte value comes back unchanged from an ARGB32 picture.
    std::vector<uint8_t> bytes(256 * 4);
    // Each row holds a different byte value in every channel, so a swapped or rounded channel
    // shows up in at least one row.
    for (int i = 0; i < 256; ++i) {
        bytes[i * 4 + 0] = uint8_t(i);
        bytes[i * 4 + 1] = uint8_t(255 - i);
        bytes[i * 4 + 2] = uint8_t(i ^ 0x55);
        bytes[i * 4 + 3] = uint8_t(i * 7);
    }
    zPicture argb = MakePicture(1, 256, PixelFormatARGB32, bytes);
    ASSERT_TRUE(argb.Resize(2, 256));
    EXPECT_FALSE(argb.format.IsDifferent(PixelFormatABGR32));
    // Each 2-pixel output row spans 8 bytes. The ARGB32 blue, green and red come back reordered
    // into ABGR32 memory order, and both output pixels must match exactly.
    for (int i = 0; i < 256; ++i) {
        const Bytes expected{uint8_t(i ^ 0x55), uint8_t(255 - i), uint8_t(i), uint8_t(i * 7)};
        ASSERT_EQ(Px(argb.pixels + i * 8), expected) << i;
        ASSERT_EQ(Px(argb.pixels + i * 8 + 4), expected) << i;
    }
}

TEST(PictureResize, FloatPicturesStayFloatAndBadRequestsFail)
{
    zPicture picture = MakePicture(2, 1, PixelFormatRGBFloat, FloatBytes({0, 0, 0, 1, 2, 3}));
    // Row 0 of the 4 × 2 result follows the same pattern as the 8-bit case, with no truncation: 0,
    // then the half mix (0.5, 1, 1.5), then (1, 2, 3) twice.
    ASSERT_TRUE(picture.Resize(4, 2));
    EXPECT_FALSE(picture.format.IsDifferent(PixelFormatRGBFloat));
    float row[12];
    std::memcpy(row, picture.pixels, sizeof row);
    EXPECT_EQ(std::vector<float>(row, row + 12), (std::vector<float>{0, 0, 0, 0.5f, 1, 1.5f, 1, 2, 3, 1, 2, 3}));

    zPicture argb = MakePicture(1, 1, PixelFormatARGB32, {1, 2, 3, 4});
    // Resizing to the same size succeeds and keeps the original format.
    EXPECT_TRUE(argb.Resize(1, 1));
    EXPECT_FALSE(argb.format.IsDifferent(PixelFormatARGB32));
    // Zero or negative sizes and a 2^40-pixel request are refused, and the pixels afterwards show
    // that failed calls leave the picture unchanged.
    EXPECT_FALSE(argb.Resize(0, 4));
    EXPECT_FALSE(argb.Resize(4, -1));
    EXPECT_FALSE(argb.Resize(1 << 20, 1 << 20));
    EXPECT_EQ(PixelBytes(argb), (Bytes{1, 2, 3, 4}));

    zPicture rgb;
    rgb.AllocAs(2, 2, PixelFormatRGB24);
    // The 24-bit format cannot be resized.
    EXPECT_FALSE(rgb.Resize(4, 4));
}

// Each kernel runs over a 5 × 1 picture whose pixels repeat one value in all four channels. A tap
// that falls outside the picture reads the centre pixel's own column or row. The sum of taps is
// divided by the kernel sum, unless that sum is 0, and then clamped to 0..255. For the box of five
// at x = 0, the taps read 10, 10, 10, 20, 30, which gives 80/5 = 16.
TEST(PictureConvolution, RepeatsTheCentreColumnOrRowForMissingTaps)
{
    struct Case {
        const char* name;
        int32_t kw, kh;
        std::vector<int32_t> kernel;
        std::vector<int> row; // of the 5 x 1 picture 10, 20, 30, 40, 50
    } cases[] = {
        {"box of five", 5, 1, {1, 1, 1, 1, 1}, {16, 24, 30, 36, 44}},
        {"vertical taps repeat the row", 1, 3, {1, 1, 1}, {10, 20, 30, 40, 50}},
        {"zero sum keeps raw sums", 3, 1, {-2, 1, 1}, {10, 30, 30, 30, 20}},
        {"clamped above 255", 3, 1, {-20, 0, 21}, {220, 255, 255, 255, 250}},
        {"clamped below 0", 3, 1, {21, 0, -20}, {0, 0, 0, 0, 0}},
        {"large weights", 1, 1, {INT_MAX}, {10, 20, 30, 40, 50}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        for (int v : {10, 20, 30, 40, 50})
            bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v)});
        zPicture picture = MakePicture(5, 1, PixelFormatABGR32, bytes);
        // For the zero-sum kernel at x = 0: −2·10 + 10 + 20 = 10. For the clamped case at x = 1:
        // −20·10 + 21·30 = 430, which becomes 255. In the large-weights case 50 × INT_MAX exceeds
        // 32 bits, yet the result is 50.
        ASSERT_TRUE(picture.ApplyConvolution(c.kw, c.kh, c.kernel.data())) << c.name;
        EXPECT_EQ(Reds(picture), c.row) << c.name;
        // The last pixel's alpha is filtered like its colour.
        EXPECT_EQ(picture.pixels[4 * 4 + 3], c.row[4]) << c.name;
    }

    // A 3 x 3 box in two dimensions: missing taps repeat the centre pixel's own column or row.
    zPicture square = MakePicture(3, 2, PixelFormatABGR32,
                                  {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0});
    const int32_t box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(square.ApplyConvolution(3, 3, box));
    // For pixel (0, 0), the missing row −1 repeats row 0, giving 90 + 90 + 0 twice, and row 1 adds
    // 0, so 360/9 = 40. For pixel (2, 1), the missing column 3 and row 2 repeat the 9, giving (9 +
    // 9)·2/9 = 4.
    EXPECT_EQ(Reds(square), (std::vector<int>{40, 21, 2, 20, 12, 4}));
}

TEST(PictureConvolution, RefusesOtherFormatsAndEmptyKernels)
{
    // Each refusal writes one log line, tagged with the method name and a reason, and the capture
    // must hold exactly the three from these calls.
    LogCapture capture;
    zPicture rgb;
    rgb.AllocAs(2, 2, PixelFormatRGB24);
    const int32_t one = 1;
    EXPECT_FALSE(rgb.ApplyConvolution(1, 1, &one));
    zPicture picture = MakePicture(1, 1, PixelFormatABGR32, {1, 2, 3, 4});
    EXPECT_FALSE(picture.ApplyConvolution(0, 3, &one));
    EXPECT_FALSE(picture.ApplyConvolution(3, -1, &one));
    ASSERT_EQ(capture.lines.size(), 3u);
    EXPECT_NE(capture.lines[0].find("[!] zPicture::ApplyConvolution ("), std::string::npos);
    EXPECT_NE(capture.lines[0].find(") Cannot apply convolution filter to a non RGB32 picture.\n"), std::string::npos);
    EXPECT_NE(capture.lines[1].find(") Invalid kernel size (0x3).\n"), std::string::npos);
    EXPECT_NE(capture.lines[2].find(") Invalid kernel size (3x-1).\n"), std::string::npos);
    // The refused calls left the ABGR32 pixel untouched.
    EXPECT_EQ(PixelBytes(picture), (Bytes{1, 2, 3, 4}));
}
