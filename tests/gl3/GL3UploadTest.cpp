// Geometry, texture and line uploads against a live context.

#include "GL3TestSupport.h"
#include "support/LogCapture.h"

namespace {

using GLUpload = GLRendererTest;

// A renderer whose texture records cannot be allocated.
class NoMemoryRenderer : public zGL3Renderer {
public:
    using zGL3Renderer::zGL3Renderer;

protected:
    // Every texture setup on this renderer hits the allocation failure; the test below expects no
    // record and no counted memory as a result.
    zGL3TextureRecord* AllocateTextureRecord() override { return nullptr; }
};

// Builds a texture whose w by h ABGR32 picture has every pixel set to one 32-bit word; 4x4 gives
// 16 words. The texture is not set up here, and the caller owns and deletes it.
zTexture* PictureTexture(Tavrin& core, const char* name, int32_t w, int32_t h, uint32_t rgba)
{
    zTexture* texture = zTexture::New(&core, name, 0, 0, false, 0.5f);
    texture->picture.AllocAs(w, h, PixelFormatABGR32);
    auto* p = reinterpret_cast<uint32_t*>(texture->picture.pixels);
    for (int32_t i = 0; i < w * h; ++i)
        p[i] = rgba;
    return texture;
}

// Reads one level-0 parameter, such as width or height, of the GL texture behind a texture.
// rendererData must already hold a record, so call this only after SetupTexture succeeded. Binding
// 0 afterwards leaves no texture bound for the test's later GL calls.
GLint UploadedSide(zTexture* texture, GLenum which)
{
    glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(texture->rendererData)->name);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

TEST_F(GLUpload, AFailedRecordAllocationReturnsFalse)
{
    // The fixture's renderer is released before the failing one is made, so that the Open() below
    // works with the replacement.
    renderer.reset();
    renderer = std::make_unique<NoMemoryRenderer>(&core);
    ASSERT_TRUE(Open());
    zTexture* texture = PictureTexture(core, "t", 4, 4, 0xFF0000FFu);
    LogCapture log;
    EXPECT_FALSE(renderer->SetupTexture(texture));
    EXPECT_TRUE(log.Contains("Failed to allocate texture data structure."));
    EXPECT_EQ(texture->rendererData, nullptr);
    // The count stays 0 after the failure: nothing is counted for a texture that has no record.
    EXPECT_EQ(renderer->textureMemory, 0u);
    delete texture;
}

TEST_F(GLUpload, TexturesAreSizedByTheRulesAndSetUpOnce)
{
    // Safe mode: no G-buffer in the video-memory total.
    renderer->optionFlags |= zGL3Renderer::OptionOptimizeVideoRam | zGL3Renderer::OptionTextureNoCompression |
        zGL3Renderer::OptionDisableShader;
    ASSERT_TRUE(Open());
    zTexture* reducible = PictureTexture(core, "reducible", 300, 200, 0xFF0000FFu);
    zTexture* kept = PictureTexture(core, "kept", 300, 200, 0xFF0000FFu);
    // reducible keeps the priority it was created with, while kept is raised to 0.6. With these
    // options the test expects the first texture to be reduced and the second kept at full size.
    kept->priority = 0.6f;
    ASSERT_TRUE(renderer->SetupTexture(reducible));
    ASSERT_TRUE(renderer->SetupTexture(kept));
    // 300x200 is reduced to 128x128, while kept grows to 512x256, the next powers of two at or
    // above 300 and 200.
    EXPECT_EQ(UploadedSide(reducible, GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(UploadedSide(reducible, GL_TEXTURE_HEIGHT), 128);
    EXPECT_EQ(UploadedSide(kept, GL_TEXTURE_WIDTH), 512);
    EXPECT_EQ(UploadedSide(kept, GL_TEXTURE_HEIGHT), 256);
    // RGBA8: 4 bytes a texel, counted once.
    EXPECT_EQ(renderer->textureMemory, uint64_t(128 * 128 * 4 + 512 * 256 * 4));
    // The total is 65536 + 524288 = 589824 bytes. Setting up an already set-up texture again must
    // return true, add nothing and keep the same GL name.
    const uint64_t total = renderer->textureMemory;
    const GLuint name = static_cast<zGL3TextureRecord*>(kept->rendererData)->name;
    EXPECT_TRUE(renderer->SetupTexture(kept));
    EXPECT_EQ(renderer->textureMemory, total);
    EXPECT_EQ(static_cast<zGL3TextureRecord*>(kept->rendererData)->name, name);
    // The CPU copies are released after upload: width and height stay.
    EXPECT_EQ(kept->picture.pixels, nullptr);
    // The width now reads 512, the uploaded width, not the 300 the picture was filled at.
    EXPECT_EQ(kept->picture.width, 512);
    // Freeing both textures returns the count to exactly zero, so each free takes away what its
    // setup added.
    renderer->FreeTexture(kept);
    renderer->FreeTexture(reducible);
    EXPECT_EQ(renderer->textureMemory, 0u);
    delete kept;
    delete reducible;
}

TEST_F(GLUpload, AnEmptyPictureGetsTheErrorTexel)
{
    ASSERT_TRUE(Open());
    // No picture is allocated, so setup still returns true but uploads a 1x1 error texel of 4
    // bytes.
    zTexture* texture = zTexture::New(&core, "empty", 0, 0, false, 0.5f);
    LogCapture log;
    ASSERT_TRUE(renderer->SetupTexture(texture));
    EXPECT_TRUE(log.Contains("Invalid texture 'empty'. Uploading error bitmap."));
    EXPECT_EQ(static_cast<zGL3TextureRecord*>(texture->rendererData)->bytes, 4u);
    EXPECT_EQ(UploadedSide(texture, GL_TEXTURE_WIDTH), 1);
    delete texture;
}

TEST_F(GLUpload, UpdateTextureSkipsPixelsThatWereFreed)
{
    ASSERT_TRUE(Open());
    zTexture* texture = PictureTexture(core, "stream", 4, 4, 0xFF00FF00u);
    // The test relies on this usage together with the raw flag for the pixels to be dropped after
    // upload, which the next assert checks.
    texture->usage = 1;
    texture->flags |= GL3TextureRaw;
    ASSERT_TRUE(renderer->SetupTexture(texture));
    ASSERT_EQ(texture->picture.pixels, nullptr);
    // The picture's pixels are gone: the update has nothing to send.
    renderer->UpdateTexture(texture, texture->picture.pixels, 4, 4, 0, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(texture->writes, 0u) << "nothing written";
    std::vector<uint32_t> texels(16);
    glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(texture->rendererData)->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[5], 0xFF00FF00u);
    // Real pixels do replace the rectangle.
    const uint32_t red[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    // A 2x2 block at (1,1) covers texels 5, 6, 9 and 10. Texel 5 takes the new word, and texel 0
    // lies outside the block and keeps the fill.
    renderer->UpdateTexture(texture, reinterpret_cast<const uint8_t*>(red), 2, 2, 1, 1);
    // Counted, so that a window that keeps what it sent learns of it.
    EXPECT_EQ(texture->writes, 1u);
    glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(texture->rendererData)->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[5], 0xFF0000FFu);
    EXPECT_EQ(texels[0], 0xFF00FF00u);
    glBindTexture(GL_TEXTURE_2D, 0);
    delete texture;
}

// A window's cache: an ARGB picture kept for redrawing and re-sent whole.
// Its colours must arrive as they were drawn, red as red.
TEST_F(GLUpload, AKeptARGBPictureIsResentInItsOwnLayout)
{
    ASSERT_TRUE(Open());
    zTexture* texture = zTexture::New(&core, "cache", 0, 0, false, 0.5f);
    // In this test FlagDynamic goes with the pixels and the ARGB format still being present after
    // setup, as the two asserts after SetupTexture check.
    texture->flags |= zTexture::FlagDynamic;
    ASSERT_TRUE(texture->picture.AllocAs(4, 4, PixelFormatARGB32));
    auto* words = reinterpret_cast<uint32_t*>(texture->picture.pixels);
    for (int i = 0; i < 16; ++i)
        words[i] = 0xFF0000FFu; // opaque blue
    ASSERT_TRUE(renderer->SetupTexture(texture));
    ASSERT_NE(texture->picture.pixels, nullptr);
    EXPECT_FALSE(texture->picture.format.IsDifferent(PixelFormatARGB32));
    // Pixel 5 is changed in the kept picture itself, and then the whole 4x4 is re-sent from it.
    words[5] = 0xFFFF0000u; // opaque red
    renderer->UpdateTexture(texture, texture->picture.pixels, 4, 4, 0, 0);
    std::vector<uint8_t> texels(16 * 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(texture->rendererData)->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Bytes 20 to 23 are texel 5 (5 x 4) in RGBA order. The red texel must read 255,0,0 and the
    // untouched texel 0 must read 0,0,255, so no channels are swapped.
    EXPECT_EQ(std::vector<uint8_t>(texels.begin() + 20, texels.begin() + 24), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    delete texture;
}

// Scripts can load a picture of any format into a texture's picture and
// re-send it: each is read in its own format, never as 4-byte texels.
TEST_F(GLUpload, AKeptPictureOfAnyFormatIsResentAsItsColours)
{
    struct Case {
        const char* name;
        zPixelFormat format;
    };
    const Case cases[] = {
        {"BGR24", PixelFormatBGR24}, {"RGB24", PixelFormatRGB24}, {"BGR565", PixelFormatBGR565},
        {"BGRA32", PixelFormatBGRA32}, {"RGB floats", PixelFormatRGBFloat},
    };
    ASSERT_TRUE(Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zTexture* texture = zTexture::New(&core, "reloaded", 0, 0, false, 0.5f);
        texture->flags |= zTexture::FlagDynamic;
        ASSERT_TRUE(texture->picture.AllocAs(4, 4, PixelFormatARGB32));
        auto* words = reinterpret_cast<uint32_t*>(texture->picture.pixels);
        // Setup is done from a uniform grey ARGB picture, so the colours must come from the later
        // update, not from the setup.
        std::fill(words, words + 16, 0xFF808080u);
        ASSERT_TRUE(renderer->SetupTexture(texture));
        // Eight colours of full and empty channels, which every format holds exactly.
        auto full = [](uint32_t i, uint32_t bit) { return (i & bit) != 0 ? 0xFFu : 0u; };
        // Bit 1 of i sets red, bit 2 green and bit 4 blue. For example i = 5 gives 0xFFFF00FF,
        // read back as 255,0,255. Indices 8 to 15 repeat 0 to 7.
        for (uint32_t i = 0; i < 16; ++i)
            words[i] = 0xFF000000u | full(i, 1) << 16 | full(i, 2) << 8 | full(i, 4);
        // The picture is converted in place before the update, so UpdateTexture must read it using
        // that format's pixel size and layout.
        ASSERT_TRUE(texture->picture.ConvertTo(c.format));
        renderer->UpdateTexture(texture, texture->picture.pixels, 4, 4, 0, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<uint8_t> texels(16 * 4);
        glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(texture->rendererData)->name);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Only the first three bytes of each texel are compared. Alpha is left out because some
        // formats here carry none.
        for (uint32_t i = 0; i < 16; ++i) {
            const std::vector<uint8_t> expected = {uint8_t(full(i, 1)), uint8_t(full(i, 2)), uint8_t(full(i, 4))};
            const auto texel = texels.begin() + i * 4;
            EXPECT_EQ(std::vector<uint8_t>(texel, texel + 3), expected) << "texel " << i;
        }
        delete texture;
    }
}

TEST_F(GLUpload, APictureThatCannotBeBroughtToAnUploadFormatIsNotSetUp)
{
    ASSERT_TRUE(Open());
    // Floats of 4 bytes a pixel: read as three floats a texel, the upload
    // would read three times past the pixels.
    const zPixelFormat narrowFloats{1, 0, 0, 1, 2, 32, 1};
    zTexture* texture = zTexture::New(&core, "narrow", 0, 0, false, 0.5f);
    ASSERT_TRUE(texture->picture.AllocAs(4, 4, narrowFloats));
    // Taken before setup, so any memory counted on the failure path would show as a difference.
    const uint64_t before = renderer->textureMemory;
    LogCapture log;
    EXPECT_FALSE(renderer->SetupTexture(texture));
    EXPECT_TRUE(log.Contains("Could not convert the picture of texture 'narrow' for upload."));
    EXPECT_EQ(texture->rendererData, nullptr);
    EXPECT_EQ(renderer->textureMemory, before);
    delete texture;
}

TEST_F(GLUpload, AnUpdateLargerThanTheTexturesPictureIsRefused)
{
    ASSERT_TRUE(Open());
    // A 3x3 picture in 4x4 texels: an update of 4x4 would read past its pixels.
    zTexture* texture = PictureTexture(core, "small", 3, 3, 0xFF00FF00u);
    texture->flags |= zTexture::FlagDynamic;
    ASSERT_TRUE(renderer->SetupTexture(texture));
    ASSERT_EQ(UploadedSide(texture, GL_TEXTURE_WIDTH), 4);
    LogCapture log;
    // The update size is checked against the picture's 3x3, not the texture's 4x4, so the update
    // is logged and refused and writes stays 0.
    renderer->UpdateTexture(texture, texture->picture.pixels, 4, 4, 0, 0);
    EXPECT_TRUE(log.Contains("Texture 'small': an update of 4x4 is larger than its 3x3 picture."));
    EXPECT_EQ(texture->writes, 0u);
    delete texture;
}

// Part of a kept picture re-sent (the rows a window redrew, a rectangle of
// them): the texture ends as a whole re-send of the changed picture leaves
// it, in the picture's own format or one converted for upload. A part that
// reaches past the picture is refused.
TEST_F(GLUpload, PartOfAKeptPictureResentMatchesTheWholeResent)
{
    struct Part {
        const char* name;
        zPixelFormat format;
        int32_t x, y, width, height;
    };
    // x, y, width and height of each part are given in picture pixels. For example 'ARGB
    // rectangle' covers columns 4 to 10 of rows 5 to 7, and 'ARGB last row' is row 11, the
    // picture's last.
    const Part parts[] = {
        {"ARGB rows", PixelFormatARGB32, 0, 5, 16, 3},
        {"ARGB rectangle", PixelFormatARGB32, 4, 5, 7, 3},
        {"ARGB last row", PixelFormatARGB32, 0, 11, 16, 1},
        {"RGB24 rows", PixelFormatRGB24, 0, 5, 16, 3},
        {"RGB24 rectangle", PixelFormatRGB24, 4, 5, 7, 3},
    };
    ASSERT_TRUE(Open());
    // The picture's 16 x 12 texels of the texture (16 x 16).
    auto texels = [](zTexture* texture) {
        // Reads the whole level, sized from the texture's own width and height, then keeps the
        // first 16 x 12 words. With a texture 16 wide these are exactly the picture's rows.
        std::vector<uint32_t> out(size_t(UploadedSide(texture, GL_TEXTURE_WIDTH)) *
                                  size_t(UploadedSide(texture, GL_TEXTURE_HEIGHT)));
        EXPECT_GE(out.size(), 16u * 12u);
        glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(texture->rendererData)->name);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        out.resize(16 * 12);
        return out;
    };
    for (const Part& c : parts) {
        SCOPED_TRACE(c.name);
        // Two textures of one 16 x 12 picture: one gets the part, the other
        // the whole picture.
        zTexture* textures[2];
        for (zTexture*& texture : textures) {
            texture = zTexture::New(&core, "cache", 0, 0, false, 0.5f);
            texture->flags |= zTexture::FlagDynamic | zTexture::FlagTrueColor;
            ASSERT_TRUE(texture->picture.AllocAs(16, 12, PixelFormatARGB32));
            auto* words = reinterpret_cast<uint32_t*>(texture->picture.pixels);
            for (uint32_t i = 0; i < 16 * 12; ++i)
                words[i] = (i * 0x050301u + 0x010101u) & 0xFFFFFFu; // no texel as it is below
            ASSERT_TRUE(renderer->SetupTexture(texture));
            for (uint32_t i = 0; i < 16 * 12; ++i)
                words[i] = 0xFF000000u | (i * 0x0A0B0Cu & 0xFFFFFFu);
            // Both textures convert identical pixels to the case's format, so the part and the
            // whole are sent from the same data.
            ASSERT_TRUE(texture->picture.ConvertTo(c.format));
        }
        const zPicture& picture = textures[0]->picture;
        const int32_t bytes = picture.format.BytesPerPixel();
        // The source points at the part's first pixel, (y x 16 + x) x bytes in; for 'ARGB
        // rectangle' that is (80 + 4) x 4 = 336. Its rows lie 16 pixels apart in the picture, so
        // the test expects the update to step rows by the picture's width rather than the part's.
        renderer->UpdateTexture(textures[0], picture.pixels + (size_t(c.y) * 16 + size_t(c.x)) * size_t(bytes),
                                c.width, c.height, c.x, c.y);
        renderer->UpdateTexture(textures[1], textures[1]->picture.pixels, 16, 12, 0, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<uint32_t> part = texels(textures[0]), whole = texels(textures[1]);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                // Inside the part the two textures must agree. Outside it, textures[0] must still
                // hold the setup fill, which differs from every re-sent texel.
                const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
                if (inside)
                    EXPECT_EQ(part[size_t(y) * 16 + size_t(x)], whole[size_t(y) * 16 + size_t(x)]) << x << ", " << y;
                else
                    EXPECT_NE(part[size_t(y) * 16 + size_t(x)], whole[size_t(y) * 16 + size_t(x)]) << x << ", " << y;
            }
        // Past the picture's last row or its right edge: refused, the
        // texture as it was.
        LogCapture log;
        // Row 11 with height 2 reaches row 12, one past the last row. Column 4 with width 16
        // reaches column 19, past the right edge at 15. Both updates are logged, and the texels
        // must equal those read before them.
        renderer->UpdateTexture(textures[0], picture.pixels + size_t(11) * 16 * size_t(bytes), 16, 2, 0, 11);
        renderer->UpdateTexture(textures[0], picture.pixels + size_t(4) * size_t(bytes), 16, 1, 4, 0);
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [](const std::string& line) {
                                    return line.find("is larger than its 16x12 picture.") != std::string::npos;
                                }),
                  2);
        EXPECT_EQ(texels(textures[0]), part);
        for (zTexture* texture : textures)
            delete texture;
    }
}

TEST_F(GLUpload, GeometryBecomesOneBatchPerListAndIsFreedWhole)
{
    ASSERT_TRUE(Open());
    zGeometry* g = zGeometry::New(&core, "quad");
    FillQuad(*g, 0.0f, 0.0f, 1.0f, 5.0f);
    g->materials[0]->flags = zMaterial::FlagLit;
    g->Setup();
    auto* record = static_cast<zGL3GeometryRecord*>(g->rendererData);
    ASSERT_NE(record, nullptr);
    // One material list gives one batch, and its 6 indices are the quad's two triangles.
    ASSERT_EQ(record->batchCount, 1);
    const zGL3Batch& batch = record->batches[0];
    EXPECT_EQ(batch.indexCount, 6);
    EXPECT_NE(batch.vertexBuffer, 0u);
    EXPECT_NE(batch.indexBuffer, 0u);
    EXPECT_EQ(batch.material, g->materials[0]);
    // Positions and normals for the quad's 4 corners; no stage reads the UVs.
    EXPECT_EQ(batch.normals, 12 * 4);
    EXPECT_EQ(batch.uvSets[0], -1);
    // 96 bytes = 4 corners x 6 floats x 4 bytes: positions first, then normals starting at 48 (4 x
    // 3 floats x 4). The memory total counts these vertex bytes alone.
    EXPECT_EQ(batch.vertexSize, 24 * 4);
    EXPECT_EQ(renderer->geometryMemory, uint64_t(24 * 4));
    // Setting up again keeps the record.
    EXPECT_TRUE(renderer->SetupGeometry(g));
    // Getting the same pointer back shows the second setup neither rebuilt nor replaced the
    // record. FreeGeometry then clears rendererData and returns the count to zero.
    EXPECT_EQ(g->rendererData, record);
    renderer->FreeGeometry(g);
    EXPECT_EQ(g->rendererData, nullptr);
    EXPECT_EQ(renderer->geometryMemory, 0u);
    delete g;
}

TEST_F(GLUpload, GeometryIsRefusedWhenEmptyOrBeforeVideo)
{
    // Made and filled before Open(), so the renderer has no video yet and must refuse it with the
    // 'system not ready' message.
    zGeometry* early = zGeometry::New(&core, "early");
    FillQuad(*early, 0.0f, 0.0f, 1.0f, 5.0f);
    {
        LogCapture log;
        EXPECT_FALSE(renderer->SetupGeometry(early));
        EXPECT_TRUE(log.Contains("cannot setup geometry 'early', system not ready."));
    }
    ASSERT_TRUE(Open());
    // A geometry with nothing filled in is refused even with video open, and no record is attached
    // to it.
    zGeometry* empty = zGeometry::New(&core, "empty");
    LogCapture log;
    EXPECT_FALSE(renderer->SetupGeometry(empty));
    EXPECT_TRUE(log.Contains("cannot setup geometry 'empty', geometry is empty."));
    EXPECT_EQ(empty->rendererData, nullptr);
    delete empty;
    delete early;
}

TEST_F(GLUpload, TheLineListHolds4096LinesAndSaysSoOnce)
{
    ASSERT_TRUE(Open());
    LogCapture log;
    // 4097 calls: the first 4096 fill the list and the 4097th finds it full and is dropped.
    for (int i = 0; i < 4097; ++i)
        renderer->Line3D(zVector(0, 0, 0), zVector(1, 1, 1), nullptr);
    EXPECT_EQ(renderer->lineCount, 4096u);
    // A null colour stores a default whose first channel is 1 and third is 0.
    EXPECT_EQ(renderer->lines[0].colour[0], 1.0f);
    EXPECT_EQ(renderer->lines[0].colour[2], 0.0f);
    // A further call on a full list must not log again, so the full message appears once in all.
    renderer->Line3D(zVector(0, 0, 0), zVector(1, 1, 1), nullptr);
    int reports = 0;
    for (const std::string& line : log.lines)
        reports += line.find("The line display list is full") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1);
    // FlushLines empties the list, and the next line is accepted as the first again.
    renderer->FlushLines();
    EXPECT_EQ(renderer->lineCount, 0u);
    renderer->Line3D(zVector(0, 0, 0), zVector(1, 1, 1), nullptr);
    EXPECT_EQ(renderer->lineCount, 1u);
}

} // namespace
