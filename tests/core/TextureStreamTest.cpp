/*
 * Tests how a zTexture plays an MPEG video file into its picture. The fixture's
 * UploadRecordingRenderer copies every UpdateTexture call, so tests can check what reached the
 * renderer and when. SetupStreamInterface opens the file and writes the first frame into the
 * picture at once. UpdateStream then moves the stream clock forward by ticks and hands decoded
 * pictures to the renderer. The same behaviour is checked for pacing, rewinding at the end,
 * pausing, pictures changed behind the stream's back, failed opens and cleanup.
 * TextureStreamDriverTest drives a TextureStreamInterface directly with SetFormat, WriteFrame and
 * PresentFrame, and ManyVideoTextures runs a seeded mix of all these operations across 80
 * textures.
 */
#include "ResourceTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "core/resource/TextureStreamInterface.h"
#include "core/resource/zTexture.h"
#include "core/zad/Tavrin.h"
#include "dav/core/dAV_Stream.h"
#include "dav/decoder/dAV_FrameConvert.h"
#include "dav/decoder/dAV_MPEGVideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The video of the fixture: 64x48 pictures, of which the decoder announces the top 40 rows.
constexpr int32_t FrameWidth = 64;
constexpr int32_t FrameHeight = 40;
// Number of frames in the fixture video; the rewind test expects exactly this many uploads before
// the end, plus one repeat.
constexpr int FrameCount = 25;

// Joins the TAVRIN_TEST_DATA directory with the media subfolder; the name is appended as given.
std::string MediaPath(const char* name)
{
    return std::string(TAVRIN_TEST_DATA) + "/media/" + name;
}

// Reads the whole file in 4096-byte chunks. A missing or unreadable file gives an empty vector,
// which the callers' size assertions then catch.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        size_t count;
        while ((count = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + count);
        std::fclose(file);
    }
    return bytes;
}

// Entries of a /proc directory: open files or threads of this process.
size_t CountEntries(const char* directory)
{
    size_t count = 0;
    std::error_code error;
    // The error_code overloads never throw, so a missing directory counts as 0 entries and the
    // loop stops at the first failed increment.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

// Keeps a copy of width*height*4 bytes per upload rather than the pointer, so uploads can still be
// compared after the picture buffer has been overwritten by later frames.
class UploadRecordingRenderer : public ResourceRecordingRenderer {
public:
    struct Upload {
        zTexture* texture;
        int32_t width, height, x, y;
        std::vector<uint8_t> pixels;
    };

    using ResourceRecordingRenderer::ResourceRecordingRenderer;

    void UpdateTexture(zTexture* texture, const uint8_t* pixels, int32_t width, int32_t height, int32_t x,
                       int32_t y) override
    {
        uploads.push_back({texture, width, height, x, y,
                           std::vector<uint8_t>(pixels, pixels + size_t(width) * size_t(height) * 4)});
    }

    std::vector<Upload> uploads;
};

// Members are built in declaration order: the globals guard first, then core, then the renderer
// that takes core's address. They are destroyed in reverse, so the renderer goes before core.
class TextureStreamTest : public testing::Test {
protected:
    // Uses only non-fatal EXPECTs, so it can run inside helpers and loops; callers ASSERT on the
    // returned pointer themselves. The texture starts at size 0x0 and takes its size from the
    // stream.
    zTexture* OpenVideo()
    {
        zTexture* texture = zTexture::New(&core, "video", 0, 0, false, 0.5f);
        EXPECT_NE(texture, nullptr);
        if (texture != nullptr) {
            EXPECT_TRUE(texture->SetupStreamInterface(MediaPath("av_mpeg1.mpg").c_str()));
        }
        return texture;
    }

    // Assumes 4 bytes per pixel, the ARGB layout the stream writes; returns an empty vector when
    // the picture has no buffer.
    static std::vector<uint8_t> PictureBytes(const zTexture* texture)
    {
        const zPicture& picture = texture->picture;
        if (!picture.HasBuffer())
            return {};
        return std::vector<uint8_t>(picture.pixels,
                                    picture.pixels + size_t(picture.width) * size_t(picture.height) * 4);
    }

    ResourceGlobalsGuard globals;
    Tavrin core;
    UploadRecordingRenderer renderer{&core, true};
};

TEST_F(TextureStreamTest, TheFirstFrameLandsInThePictureWithinToleranceOfAReferenceDecode)
{
    const std::vector<uint8_t> reference = ReadBytes(MediaPath("av_mpeg1_frame0.rgb"));
    // The reference is a 64x48 RGB decode with 3 bytes per pixel; only its top 40 rows are
    // compared below.
    ASSERT_EQ(reference.size(), 64u * 48u * 3u);
    LogCapture capture;
    zTexture* texture = OpenVideo();
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(capture.Contains("Open texture stream interface: '" + MediaPath("av_mpeg1.mpg") + "'"));
    EXPECT_TRUE(capture.Contains("TextureStreamInterface::SetFormat(64, 40)."));
    EXPECT_NE(texture->flags & zTexture::FlagDynamic, 0u);
    EXPECT_EQ(renderer.CountSetups(texture), 1);
    EXPECT_EQ(std::count(renderer.frees.begin(), renderer.frees.end(), texture), 1);

    ASSERT_TRUE(texture->picture.HasBuffer());
    ASSERT_EQ(texture->picture.width, FrameWidth);
    ASSERT_EQ(texture->picture.height, FrameHeight);
    EXPECT_FALSE(texture->picture.format.IsDifferent(PixelFormatARGB32));
    int worst = 0;
    long total = 0;
    // Both images are 64 pixels wide, so the first 64*40 pixel indices of the 48-row reference are
    // exactly its top 40 rows. The picture has a 4-byte stride per pixel and the reference a
    // 3-byte one.
    for (size_t pixel = 0; pixel < size_t(FrameWidth) * FrameHeight; ++pixel) {
        // Both are R, G, B here: the interface swaps the converter's B, G, R.
        for (size_t channel = 0; channel < 3; ++channel) {
            const int difference =
                std::abs(int(texture->picture.pixels[pixel * 4 + channel]) - int(reference[pixel * 3 + channel]));
            worst = std::max(worst, difference);
            total += difference;
        }
    }
    EXPECT_LE(worst, 8);
    // Mean absolute difference per channel over 64*40*3 = 7680 samples must be at most 2, while no
    // single sample may differ by more than 8.
    EXPECT_LE(double(total) / (FrameWidth * FrameHeight * 3.0), 2.0);

    // Written at the open, shown at the first update.
    EXPECT_TRUE(renderer.uploads.empty());
    // The first 400-tick update shows the frame decoded at open, uploaded at the picture's full
    // size from the origin.
    texture->UpdateStream(400);
    ASSERT_EQ(renderer.uploads.size(), 1u);
    const UploadRecordingRenderer::Upload& upload = renderer.uploads[0];
    EXPECT_EQ(upload.texture, texture);
    EXPECT_EQ(upload.width, FrameWidth);
    EXPECT_EQ(upload.height, FrameHeight);
    EXPECT_EQ(upload.x, 0);
    EXPECT_EQ(upload.y, 0);
    EXPECT_EQ(upload.pixels, PictureBytes(texture));
}

TEST_F(TextureStreamTest, FramesAdvanceByFrameTime)
{
    struct Step {
        int32_t delta;
        size_t framesShown; // 25 frames per second: one every 400 ticks
    };
    // Cumulative ticks after the first five steps are 400, 600, 799, 800 and 801. The 5000-tick
    // step counts as 1000 and shows two frames. Zero and negative deltas show nothing. The
    // expected total is 1+1+0+0+1+2 = 5 uploads.
    const Step steps[] = {
        {400, 1}, {200, 1}, {199, 0}, {1, 0}, {1, 1},
        // Late updates catch up by at most 1000 ticks.
        {5000, 2},
        {0, 0}, {-400, 0},
    };
    zTexture* texture = OpenVideo();
    ASSERT_NE(texture, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.delta);
        const size_t before = renderer.uploads.size();
        texture->UpdateStream(step.delta);
        EXPECT_EQ(renderer.uploads.size() - before, step.framesShown);
    }
    ASSERT_EQ(renderer.uploads.size(), 5u);
    // Each upload is the next decoded picture, and the picture holds the last one.
    for (size_t i = 1; i < renderer.uploads.size(); ++i)
        EXPECT_NE(renderer.uploads[i].pixels, renderer.uploads[i - 1].pixels) << i;
    // The picture keeps the last frame uploaded, not a frame decoded ahead of it.
    EXPECT_EQ(renderer.uploads.back().pixels, PictureBytes(texture));
}

TEST_F(TextureStreamTest, AnEndedVideoRewindsAndPlaysAgainWithoutReallocating)
{
    LogCapture capture;
    zTexture* texture = OpenVideo();
    ASSERT_NE(texture, nullptr);
    const uint8_t* buffer = texture->picture.pixels;
    const dAV_Stream* stream = texture->streamInterface->content;
    int updates = 0;
    // The 1000-update cap stops the loop even if the stream never leaves Playing.
    while (stream->GetState() == dAV_Stream::Playing && updates < 1000) {
        texture->UpdateStream(400);
        ++updates;
    }
    ASSERT_EQ(stream->GetState(), dAV_Stream::Finished);
    // Every frame once; the update that finds the end shows the last picture again.
    ASSERT_EQ(renderer.uploads.size(), size_t(FrameCount) + 1);
    // The final repeat equals the last frame, while the last two real frames differ, so the repeat
    // is not just two identical frames in the video.
    EXPECT_EQ(renderer.uploads[FrameCount].pixels, renderer.uploads[FrameCount - 1].pixels);
    EXPECT_NE(renderer.uploads[FrameCount - 1].pixels, renderer.uploads[FrameCount - 2].pixels);

    // The next update only rewinds; the one after shows the first picture again.
    texture->UpdateStream(400);
    EXPECT_EQ(stream->GetState(), dAV_Stream::Playing);
    EXPECT_EQ(renderer.uploads.size(), size_t(FrameCount) + 1);
    texture->UpdateStream(400);
    ASSERT_EQ(renderer.uploads.size(), size_t(FrameCount) + 2);
    // After the rewind, the first upload again matches the very first frame shown.
    EXPECT_EQ(renderer.uploads.back().pixels, renderer.uploads.front().pixels);

    // The repeated sequence headers announce the same format: one allocation, one line.
    EXPECT_EQ(texture->picture.pixels, buffer);
    // The same buffer pointer, one renderer setup and one SetFormat log line show that a rewind
    // does not reallocate when the size is unchanged.
    EXPECT_EQ(renderer.CountSetups(texture), 1);
    EXPECT_EQ(std::count_if(capture.lines.begin(), capture.lines.end(),
                            [](const std::string& line) {
                                return line.find("TextureStreamInterface::SetFormat(") != std::string::npos;
                            }),
              1);
}

TEST_F(TextureStreamTest, APausedStreamKeepsShowingItsLastFrame)
{
    zTexture* texture = OpenVideo();
    ASSERT_NE(texture, nullptr);
    // Two frames are shown before pausing, so the picture holds the second frame.
    texture->UpdateStream(400);
    const std::vector<uint8_t> shown = PictureBytes(texture);
    texture->UpdateStream(400);
    const std::vector<uint8_t> second = PictureBytes(texture);

    texture->SetStreamState(zTexture::StreamPaused);
    for (int i = 0; i < 10; ++i)
        texture->UpdateStream(400);
    // No uploads while paused, and the picture still holds the second frame.
    EXPECT_EQ(renderer.uploads.size(), 2u);
    EXPECT_EQ(PictureBytes(texture), second);
    EXPECT_NE(second, shown);

    // Any other state plays on from where it stopped.
    texture->SetStreamState(2);
    // Resuming shows a frame different from the one shown before the pause.
    texture->UpdateStream(400);
    ASSERT_EQ(renderer.uploads.size(), 3u);
    EXPECT_NE(renderer.uploads.back().pixels, second);
}

TEST_F(TextureStreamTest, FramesForAPictureOfAnotherSizeAreDropped)
{
    struct Case {
        const char* name;
        std::function<void(zPicture&)> change;
    };
    // Each case changes the picture after open: freed, reallocated at 8x8 ARGB (256 bytes), or
    // reallocated at full size with 3 bytes per pixel.
    const Case cases[] = {
        {"released by the renderer", [](zPicture& picture) { picture.Free(); }},
        {"smaller", [](zPicture& picture) { picture.AllocAs(8, 8, PixelFormatARGB32); }},
        {"another depth", [](zPicture& picture) { picture.AllocAs(FrameWidth, FrameHeight, PixelFormatRGB24); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zTexture* texture = OpenVideo();
        ASSERT_NE(texture, nullptr);
        c.change(texture->picture);
        // The snapshot uses the picture's own bytes per pixel, since the RGB24 case is smaller
        // than width*height*4.
        const std::vector<uint8_t> before = texture->picture.HasBuffer()
            ? std::vector<uint8_t>(texture->picture.pixels,
                                   texture->picture.pixels + size_t(texture->picture.width) *
                                                                 size_t(texture->picture.height) *
                                                                 size_t(texture->picture.format.BytesPerPixel()))
            : std::vector<uint8_t>();
        // Frames keep their pace though none is written.
        for (int i = 0; i < 3; ++i)
            texture->UpdateStream(400);
        const std::vector<uint8_t> after = texture->picture.HasBuffer()
            ? std::vector<uint8_t>(texture->picture.pixels, texture->picture.pixels + before.size())
            : std::vector<uint8_t>();
        EXPECT_EQ(after, before);
        // Nothing of the stream is in the picture, so nothing is uploaded.
        EXPECT_TRUE(renderer.uploads.empty());
        // The stream keeps playing even though every frame is dropped.
        EXPECT_EQ(texture->streamInterface->content->GetState(), dAV_Stream::Playing);
        delete texture;
    }
}

TEST_F(TextureStreamTest, AFailedPictureReallocationDropsEveryFrame)
{
    zTexture* texture = zTexture::New(&core, "video", 0, 0, false, 0.5f);
    ASSERT_NE(texture, nullptr);
    // A picture of another size already exists, so opening the stream must reallocate it.
    ASSERT_TRUE(texture->picture.AllocAs(2, 2, PixelFormatARGB32));
    // 64 bytes is far below the 64*40*4 = 10240 bytes a frame needs. No ASSERT stands between
    // setting this limit and restoring it, so the limit is always restored for later tests.
    const uint64_t limit = zPicture::SetBufferLimit(64);
    LogCapture capture;
    const bool opened = texture->SetupStreamInterface(MediaPath("av_mpeg1.mpg").c_str());
    for (int i = 0; i < 5; ++i)
        texture->UpdateStream(400);
    zPicture::SetBufferLimit(limit);
    // The open still succeeds when the allocation fails; the buffer is gone and every later frame
    // is dropped.
    EXPECT_TRUE(opened);
    EXPECT_TRUE(capture.Contains("Failed to allocate picture buffer (64x40@32bpp)."));
    EXPECT_FALSE(texture->picture.HasBuffer());
    EXPECT_TRUE(renderer.uploads.empty());
}

TEST_F(TextureStreamTest, StreamsThatCannotOpenLeaveAnInterfaceThatDoesNothing)
{
    TempDir dir;
    // Three inputs that cannot be opened: 3000 bytes of one repeated value, 20 zero bytes, and a
    // path that does not exist.
    const std::string garbage = dir.Write("garbage.mpg", std::string(3000, '\x5a'));
    const std::string truncated = dir.Write("truncated.mpg", std::string(20, '\0'));
    const std::string missing = dir.Path("missing.mpg");
    for (const std::string& path : {garbage, truncated, missing}) {
        SCOPED_TRACE(path);
        zTexture* texture = zTexture::New(&core, "video", 0, 0, false, 0.5f);
        ASSERT_NE(texture, nullptr);
        LogCapture capture;
        EXPECT_FALSE(texture->SetupStreamInterface(path.c_str()));
        EXPECT_TRUE(capture.Contains("Failed to open content stream."));
        // A failed open still leaves an interface, with its stream Closed; later updates must do
        // nothing with it.
        ASSERT_NE(texture->streamInterface, nullptr);
        EXPECT_EQ(texture->streamInterface->content->GetState(), dAV_Stream::Closed);
        for (int i = 0; i < 3; ++i)
            texture->UpdateStream(400);
        EXPECT_FALSE(texture->picture.HasBuffer());
        // FlagDynamic is only set when the open succeeds.
        EXPECT_EQ(texture->flags & zTexture::FlagDynamic, 0u);
        delete texture;
    }
    EXPECT_TRUE(renderer.uploads.empty());
}

TEST_F(TextureStreamTest, DeletingVideoTexturesClosesTheirFilesAndLeavesNoThreads)
{
    if (CountEntries("/proc/self/fd") == 0)
        GTEST_SKIP() << "no /proc to count open files and threads";
    // The first conversion may start the frame converter's worker pool, which stays.
    delete OpenVideo();
    const size_t files = CountEntries("/proc/self/fd");
    const size_t threads = CountEntries("/proc/self/task");

    // Deleted mid-play, after a replaced stream, and with the core's resources.
    zTexture* playing = OpenVideo();
    ASSERT_NE(playing, nullptr);
    playing->UpdateStream(400);
    // While playing, the texture holds at least one file descriptor more than the baseline.
    EXPECT_GT(CountEntries("/proc/self/fd"), files);
    delete playing;
    EXPECT_EQ(CountEntries("/proc/self/fd"), files);

    zTexture* replaced = OpenVideo();
    ASSERT_NE(replaced, nullptr);
    const size_t oneStream = CountEntries("/proc/self/fd");
    // Pointing an open texture at a second file must close the first file: the descriptor count
    // stays the same.
    ASSERT_TRUE(replaced->SetupStreamInterface(MediaPath("av_mpeg2.vob").c_str()));
    EXPECT_EQ(CountEntries("/proc/self/fd"), oneStream);
    replaced->UpdateStream(400);

    ASSERT_NE(OpenVideo(), nullptr);
    // This deletes both the texture from OpenVideo and the replaced texture; neither was deleted
    // by hand. Afterwards the file and thread counts return to the baseline.
    core.DeleteAllResources();
    EXPECT_EQ(core.GetTextures().GetCount(), 0);
    EXPECT_EQ(CountEntries("/proc/self/fd"), files);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

TEST_F(TextureStreamTest, TheCoreOpensMpgContentAndAdvancesItsStreams)
{
    // Loading an .mpg through the core gives a streamed texture sized from the video, with no
    // content requests sent to the renderer.
    zTexture* texture = core.LoadTexture(MediaPath("av_mpeg1.mpg").c_str(), true, true, 0.5f, false);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->streamInterface, nullptr);
    EXPECT_EQ(texture->picture.width, FrameWidth);
    EXPECT_TRUE(renderer.contentRequests.empty());
    core.UpdateTextureStreams(400);
    ASSERT_EQ(renderer.uploads.size(), 1u);
    EXPECT_EQ(renderer.uploads[0].texture, texture);
}

TEST_F(TextureStreamTest, VideoTheDecoderCannotHoldLeavesItsTextureEmpty)
{
    // Loaded as textures, as a material would: a top field of 16 coded lines,
    // too short for libmpeg2's macroblocks, and a picture wider than a
    // texture can be. libmpeg2's blocks get guard zones, checked when the
    // stream closes: a write outside them ends the test.
    struct GuardedAllocation {
        // As a scoped object, the destructor restores the cleared allocator even when an ASSERT
        // leaves the test early.
        GuardedAllocation() { dAV_MPEGVideoDecoder::InstallGuardedAllocation(); }
        ~GuardedAllocation() { dAV_MPEGVideoDecoder::InstallClearedAllocation(); }
    } guarded;
    struct Case {
        const char* file;
        const char* refusal;
    };
    const Case cases[] = {
        {"field_16_lines.mpg", "Refused a 64x16 video sequence: fewer than 32 lines."},
        {"wide_4112.mpg", "Refused a 4112x32 video sequence: larger than 4096 pixels on a side."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture capture;
        zTexture* texture = core.LoadTexture(MediaPath(c.file).c_str(), true, true, 0.5f, false);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->streamInterface, nullptr);
        for (int frame = 0; frame < 10; ++frame)
            core.UpdateTextureStreams(400);
        EXPECT_TRUE(capture.Contains(c.refusal));
        // A refused sequence never reaches SetFormat, so no picture is allocated and nothing is
        // uploaded.
        EXPECT_FALSE(capture.Contains("TextureStreamInterface::SetFormat("));
        EXPECT_FALSE(texture->picture.HasBuffer());
        EXPECT_TRUE(renderer.uploads.empty());
        delete texture;
    }
}

// Drives a TextureStreamInterface on a blank texture without any file. The driver, a member of the
// derived class, is destroyed before the base fixture's core.
class TextureStreamDriverTest : public TextureStreamTest {
protected:
    void SetUp() override
    {
        texture = zTexture::New(&core, "frames", 0, 0, false, 0.5f);
        ASSERT_NE(texture, nullptr);
        driver = std::make_unique<TextureStreamInterface>(texture);
    }

    zTexture* texture = nullptr;
    std::unique_ptr<TextureStreamInterface> driver;
};

TEST_F(TextureStreamDriverTest, PlanarRGBFramesFillTheFirstThreeBytesOfEachPixel)
{
    // A 3x2 planar RGB frame is 6 pixels; its 24 picture bytes are pre-filled with 0xAA so a
    // fourth byte left unwritten can be seen.
    ASSERT_TRUE(driver->SetFormat({dAV_FrameFormat::PlanarRGB, 3, 2, 3, 2}));
    ASSERT_TRUE(texture->picture.HasBuffer());
    std::fill(texture->picture.pixels, texture->picture.pixels + 24, uint8_t(0xAA));
    uint8_t red[6] = {1, 2, 3, 4, 5, 6};
    uint8_t green[6] = {11, 12, 13, 14, 15, 16};
    uint8_t blue[6] = {21, 22, 23, 24, 25, 26};
    uint8_t* const planes[3] = {red, green, blue};
    // The frame flag is false before WriteFrame, true after it, and cleared again by ClearFrame.
    EXPECT_FALSE(driver->HasFrame());
    ASSERT_TRUE(driver->WriteFrame(planes, 0));
    EXPECT_TRUE(driver->HasFrame());
    EXPECT_FALSE(driver->NoFrame());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texture->picture.pixels[i * 4 + 0], red[i]);
        EXPECT_EQ(texture->picture.pixels[i * 4 + 1], green[i]);
        EXPECT_EQ(texture->picture.pixels[i * 4 + 2], blue[i]);
        EXPECT_EQ(texture->picture.pixels[i * 4 + 3], 0xAA);
    }
    driver->ClearFrame();
    EXPECT_TRUE(driver->NoFrame());
}

TEST_F(TextureStreamDriverTest, YUVFramesAreConvertedWithRedFirst)
{
    // Widths that are not a multiple of 8 must not spill past their rows.
    for (int32_t width : {16, 6}) {
        SCOPED_TRACE(width);
        const int32_t height = 4;
        // Chroma width rounds up: width 16 gives 8 and width 6 gives 3, over height / 2 = 2 chroma
        // rows.
        const int32_t chroma = (width + 1) / 2;
        ASSERT_TRUE(driver->SetFormat({dAV_FrameFormat::YUV420, width, height, chroma, height / 2}));
        std::vector<uint8_t> y(size_t(width) * height), u(size_t(chroma) * 2), v(size_t(chroma) * 2);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t(16 + i * 7);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(60 + i * 13);
            v[i] = uint8_t(200 - i * 11);
        }
        uint8_t* const planes[3] = {y.data(), u.data(), v.data()};
        ASSERT_TRUE(driver->WriteFrame(planes, 0));
        ASSERT_EQ(texture->picture.width, width);
        for (int32_t row = 0; row < height; ++row) {
            std::vector<uint8_t> expected(size_t(width) * 4);
            // The reference row uses chroma row row/2. The converter writes B, G, R, so each
            // picture pixel is compared with the channels swapped.
            ConvertYUV420RowToRGB32(&y[size_t(row) * width], &u[size_t(row / 2) * chroma], &v[size_t(row / 2) * chroma],
                                    expected.data(), width);
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* pixel = texture->picture.pixels + (size_t(row) * width + x) * 4;
                const uint8_t* bgr = &expected[size_t(x) * 4];
                ASSERT_EQ(pixel[0], bgr[2]) << row << "," << x;
                ASSERT_EQ(pixel[1], bgr[1]) << row << "," << x;
                ASSERT_EQ(pixel[2], bgr[0]) << row << "," << x;
            }
        }
    }
}

TEST_F(TextureStreamDriverTest, FramesThatCannotBeReadSafelyAreDroppedButStillCount)
{
    struct Case {
        const char* name;
        dAV_FrameFormat format;
    };
    // Kind 7 is unknown. A 4x4 YUV420 frame needs 2x2 chroma, so a chroma width of 1 or a height
    // of 1 is too small to read.
    const Case cases[] = {
        {"unknown kind", {7, 4, 4, 2, 2}},
        {"chroma narrower than the converter reads", {dAV_FrameFormat::YUV420, 4, 4, 1, 2}},
        {"chroma shorter than the converter reads", {dAV_FrameFormat::YUV420, 4, 4, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(driver->SetFormat(c.format));
        ASSERT_TRUE(texture->picture.HasBuffer());
        // 4x4 pixels at 4 bytes each is 64 bytes; every byte must still be 0x33 after the write.
        std::fill(texture->picture.pixels, texture->picture.pixels + 64, uint8_t(0x33));
        uint8_t luma[16] = {}, cb[2] = {}, cr[2] = {};
        uint8_t* const planes[3] = {luma, cb, cr};
        // Clearing first means HasFrame afterwards reflects only this write, which counts as a
        // frame even though nothing was written.
        driver->ClearFrame();
        ASSERT_TRUE(driver->WriteFrame(planes, 0));
        EXPECT_TRUE(driver->HasFrame());
        EXPECT_TRUE(std::all_of(texture->picture.pixels, texture->picture.pixels + 64,
                                [](uint8_t b) { return b == 0x33; }));
    }
}

TEST_F(TextureStreamDriverTest, APictureReallocatedInAnotherFormatTakesNoFramesAndIsNotUploaded)
{
    // Scripts can reload or reallocate a video texture's picture: frames are
    // ARGB words, which only an ARGB picture of the announced size can hold.
    struct Case {
        const char* name;
        zPixelFormat format;
    };
    const Case cases[] = {
        {"24 bits", PixelFormatBGR24},
        {"32 bits, red first", PixelFormatABGR32},
        {"floats", PixelFormatRGBFloat},
    };
    uint8_t r[2] = {9, 8}, g[2] = {7, 6}, b[2] = {5, 4};
    uint8_t* const planes[3] = {r, g, b};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(driver->SetFormat({dAV_FrameFormat::PlanarRGB, 2, 1, 2, 1}));
        // The picture is reallocated after SetFormat, at the announced 2x1 size but in a format
        // other than ARGB.
        ASSERT_TRUE(texture->picture.AllocAs(2, 1, c.format));
        const size_t bytes = size_t(c.format.BytesPerPixel()) * 2;
        std::fill(texture->picture.pixels, texture->picture.pixels + bytes, uint8_t(0x33));
        // The return value is not checked; only the frame flag, the untouched bytes and the
        // absence of an upload are.
        driver->WriteFrame(planes, 0);
        EXPECT_TRUE(driver->HasFrame());
        EXPECT_TRUE(std::all_of(texture->picture.pixels, texture->picture.pixels + bytes,
                                [](uint8_t byte) { return byte == 0x33; }));
        driver->PresentFrame();
        EXPECT_TRUE(renderer.uploads.empty());
    }
}

TEST_F(TextureStreamDriverTest, PresentingUploadsThePictureAndClearsTheFrame)
{
    ASSERT_TRUE(driver->SetFormat({dAV_FrameFormat::PlanarRGB, 2, 1, 2, 1}));
    uint8_t r[2] = {9, 8}, g[2] = {7, 6}, b[2] = {5, 4};
    uint8_t* const planes[3] = {r, g, b};
    driver->WriteFrame(planes, 0);
    ASSERT_TRUE(driver->PresentFrame());
    EXPECT_FALSE(driver->HasFrame());
    ASSERT_EQ(renderer.uploads.size(), 1u);
    EXPECT_EQ(renderer.uploads[0].width, 2);
    EXPECT_EQ(renderer.uploads[0].height, 1);
    // Pixel 0 is r 9, g 7, b 5 and pixel 1 is r 8, g 6, b 4; the fourth byte of each is 0 in this
    // newly allocated picture.
    EXPECT_EQ(renderer.uploads[0].pixels, (std::vector<uint8_t>{9, 7, 5, 0, 8, 6, 4, 0}));
}

} // namespace

namespace {

// Reads every upload whole (so that a sanitizer sees a read past the picture)
// and counts those that are not the texture's own picture at its size.
class UploadCheckingRenderer : public ResourceRecordingRenderer {
public:
    using ResourceRecordingRenderer::ResourceRecordingRenderer;

    // Checks pointer, size, offset and buffer before reading, so only uploads of the texture's own
    // full picture are read. Summing into checksum touches every byte of each upload.
    void UpdateTexture(zTexture* texture, const uint8_t* pixels, int32_t width, int32_t height, int32_t x,
                       int32_t y) override
    {
        const zPicture& picture = texture->picture;
        if (pixels != picture.pixels || width != picture.width || height != picture.height || x != 0 || y != 0 ||
            !picture.HasBuffer()) {
            ++strayUploads;
            return;
        }
        for (size_t i = 0; i < size_t(width) * size_t(height) * 4; ++i)
            checksum += pixels[i];
        ++uploads;
    }

    int uploads = 0;
    int strayUploads = 0;
    uint64_t checksum = 0;
};

class ManyVideoTextures : public testing::Test {
protected:
    ResourceGlobalsGuard globals;
    Tavrin core;
    UploadCheckingRenderer renderer{&core, true};
};

// The pauses, rewinds, stream changes and deletions come from a seeded generator, so every run
// replays the same sequence.
TEST_F(ManyVideoTextures, PlayedPausedRewoundRetargetedAndDeletedTheyStayInsideTheirBuffers)
{
    // libmpeg2's blocks get the fuzz build's guard zones, checked as each
    // stream closes: a write outside them ends the test with a report.
    struct GuardedAllocation {
        GuardedAllocation() { dAV_MPEGVideoDecoder::InstallGuardedAllocation(); }
        ~GuardedAllocation() { dAV_MPEGVideoDecoder::InstallClearedAllocation(); }
    } guarded;
    // Frame sizes that change mid-stream (64x48, 150x90, 64x48) and two of
    // one size each, MPEG-1 and MPEG-2.
    const std::string contents[] = {MediaPath("size_change.mpg"), MediaPath("av_mpeg1.mpg"),
                                    MediaPath("av_mpeg2.vob")};
    constexpr int Textures = 80;
    constexpr int Frames = 240;
    // Frame times from a sixtieth of a second to a stall.
    constexpr int32_t Deltas[] = {166, 400, 400, 1000, 5000};
    uint32_t seed = 12345;
    // A fixed-seed linear congruential step. The low 8 bits are dropped before taking the
    // remainder.
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    LogCapture quiet;
    testing::internal::CaptureStdout();

    std::vector<zTexture*> textures(Textures, nullptr);
    // Creates a nameless texture only when the slot is empty. Otherwise it points the existing
    // texture at a new file chosen at random.
    auto open = [&](zTexture*& texture) {
        if (texture == nullptr)
            texture = zTexture::New(&core, nullptr, 0, 0, false, 0.5f);
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(texture->SetupStreamInterface(contents[next(std::size(contents))].c_str()));
    };
    for (zTexture*& texture : textures)
        open(texture);
    int rewinds = 0, pauses = 0, retargets = 0, deletions = 0;
    for (int frame = 0; frame < Frames; ++frame) {
        for (zTexture*& texture : textures) {
            // Out of 64 values: 5 rewind, 2 toggle the play state, 1 retargets, 1 deletes and
            // recreates, and the other 55 leave the texture alone.
            switch (next(64)) {
            case 0: case 1: case 2: case 3: case 4:
                texture->streamInterface->content->Rewind();
                ++rewinds;
                break;
            case 5: case 6:
                texture->SetStreamState(texture->streamInterface->playState == 1 ? 0 : 1);
                ++pauses;
                break;
            case 7:
                open(texture);
                ++retargets;
                break;
            case 8:
                delete texture;
                texture = nullptr;
                open(texture);
                ++deletions;
                break;
            default:
                break;
            }
        }
        core.UpdateTextureStreams(Deltas[next(std::size(Deltas))]);
    }
    for (zTexture*& texture : textures)
        delete texture;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(renderer.strayUploads, 0);
    // More than 80*240/4 = 4800 uploads must pass the renderer's checks.
    EXPECT_GT(renderer.uploads, Textures * Frames / 4);
    EXPECT_GT(rewinds, 0);
    EXPECT_GT(pauses, 0);
    EXPECT_GT(retargets, 0);
    EXPECT_GT(deletions, 0);
}

} // namespace
