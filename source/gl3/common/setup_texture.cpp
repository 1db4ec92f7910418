// Texture upload: size rules, format by kind and options, the error texel,
// and the running video-memory count.

#include "core/resource/zTexture.h"
#include "core/zad/Tavrin.h"
#include "framework/system/zLogStream.h"
#include "gl3/common/zGL3Rules.h"
#include "gl3/system/zGL3Renderer.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
// Defined here when the GL headers in use lack it, so the anisotropy setting in UploadTextureData
// compiles either way.
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace {

// How GL reads a picture's pixels as they are: 32-bit words in either byte
// order, or three floats. False for any other format, which is converted
// first: read as one of these, its buffer would be read past its end or
// misread.
bool GetUploadLayout(const zPixelFormat& format, GLenum& layout, GLenum& type)
{
    // IsDifferent is false for a matching format, so each test asks "is it this format". The float
    // case returns before type is set to bytes, because its texels are read as GL_FLOAT.
    if (!format.IsDifferent(PixelFormatRGBFloat)) {
        layout = GL_RGB;
        type = GL_FLOAT;
        return true;
    }
    type = GL_UNSIGNED_BYTE;
    // ARGB32 words are handed to GL as BGRA bytes and ABGR32 words as RGBA bytes, both at four
    // bytes per texel.
    if (!format.IsDifferent(PixelFormatARGB32))
        layout = GL_BGRA;
    else if (!format.IsDifferent(PixelFormatABGR32))
        layout = GL_RGBA;
    else
        return false;
    return true;
}

} // namespace

// Nothrow allocation: a failure gives null instead of an exception, which SetupTexture logs and
// reports as false.
zGL3TextureRecord* zGL3Renderer::AllocateTextureRecord()
{
    return new (std::nothrow) zGL3TextureRecord;
}

// A null texture counts as not compressible; otherwise the answer comes from the texture's flags,
// its mode used as the kind, and the renderer's options.
bool zGL3Renderer::IsCompressible(const zTexture* texture) const
{
    return texture != nullptr && IsGL3TextureCompressible(texture->flags, texture->mode, optionFlags);
}

// Brings the picture to the upload size ComputeGL3TextureSize picks. An empty or negative-sized
// picture is left as it is, so UploadTextureData later sees it and uploads the error texel. With
// "OptimizeVideoRam" on a reducible texture each side is halved first, e.g. 300 becomes 150 before
// the power-of-two rounding.
void zGL3Renderer::PrepareTextureSize(zTexture* texture)
{
    zPicture& picture = texture->picture;
    int32_t width = picture.width;
    int32_t height = picture.height;
    if (width <= 0 || height <= 0)
        return;
    const bool reducible = IsGL3TextureReducible(texture->flags, texture->priority, optionFlags);
    ComputeGL3TextureSize(width, height, texture->usage, reducible, optionFlags);
    // Same size: nothing to resample.
    if (width == picture.width && height == picture.height)
        return;
    // A picture with no pixel data only records the new dimensions; one with pixels is resampled
    // by Resize.
    if (picture.IsSizeOnly() || picture.pixels == nullptr)
        picture.SetSizeOnly(width, height);
    else
        picture.Resize(width, height);
}

// Creates the GL texture for a zTexture once and returns true. It returns false when video is
// closed, the texture is null, the record can't be allocated or the picture can't be converted.
bool zGL3Renderer::SetupTexture(zTexture* texture)
{
    if (videoOpen == 0 || texture == nullptr)
        return false;
    // A texture that already has renderer data is not uploaded again.
    if (texture->rendererData != nullptr)
        return true;
    // Pixels are dropped after upload only when the renderer frees CPU copies and the texture does
    // not ask to keep its picture.
    const bool release = freeCpuCopies != 0 && (texture->flags & GL3TextureKeepPicture) == 0;
    zGL3TextureRecord* record = AllocateTextureRecord();
    if (record == nullptr) {
        LogError("zGL3Renderer::SetupTexture") << "Failed to allocate texture data structure.\n";
        return false;
    }
    // The record is attached before the upload; the conversion failure below detaches and deletes
    // it again, so a later call starts over.
    texture->rendererData = record;
    // A kept picture is worked on as a copy, so resizing and conversion
    // leave it as the owner knows it.
    zTexture* work = texture;
    std::unique_ptr<zTexture> temporary;
    if ((texture->flags & GL3TextureKeepPicture) != 0 && (texture->flags & GL3TextureRaw) == 0 && !release) {
        temporary.reset(new (std::nothrow) zTexture(nullptr, texture->id.Get()));
        // When the copy can't be allocated or filled, work stays the texture itself, and its own
        // picture is resized and converted.
        if (temporary != nullptr && (texture->picture.pixels == nullptr || temporary->picture.Copy(texture->picture))) {
            if (texture->picture.pixels == nullptr)
                temporary->picture.SetSizeOnly(texture->picture.width, texture->picture.height);
            temporary->mode = texture->mode;
            temporary->usage = texture->usage;
            temporary->flags = texture->flags;
            // 0.5 is not above the limit IsGL3TextureReducible tests, though the copied
            // keep-picture flag already makes the copy irreducible.
            temporary->priority = 0.5f;
            work = temporary.get();
        }
    }
    PrepareTextureSize(work);
    int32_t kind = work->mode;
    // The upload reads three floats or four bytes per texel: a picture that
    // cannot be brought to either is not read at all.
    if (work->picture.format.isFloat != 0 && work->picture.format.bitsPerPixel == 96) {
        kind = 2;
    } else if (work->picture.pixels != nullptr && !work->picture.ConvertTo(PixelFormatABGR32)) {
        LogError("zGL3Renderer::SetupTexture") << "Could not convert the picture of texture '" << texture->id
                                               << "' for upload.\n";
        // Undoes the attach above so the texture reads as not set up.
        texture->rendererData = nullptr;
        delete record;
        return false;
    }
    // The mode is swapped for the chosen kind only around the upload and then restored, so a
    // texture worked on in place keeps the mode its owner set.
    const int32_t previousKind = work->mode;
    work->mode = kind;
    // Compressibility is judged on the original texture with its own mode, not on the kind chosen
    // above.
    UploadTextureData(record, work, IsCompressible(texture));
    work->mode = previousKind;
    // The working copy, when one was made, is freed here; the GL texture already holds the data.
    temporary.reset();
    // Releasing keeps the dimensions, so code that reads the size still sees them.
    if (release && texture->picture.pixels != nullptr)
        texture->picture.SetSizeOnly(texture->picture.width, texture->picture.height);
    return true;
}

// Generates and fills one GL texture from the texture's current picture and mode. It stores the
// estimated byte size in the record, adds it to the running textureMemory total, and logs both.
// Each call creates a new GL name.
void zGL3Renderer::UploadTextureData(zGL3TextureRecord* record, zTexture* texture, bool compressible)
{
    glGenTextures(1, &record->name);
    ++uploads;
    glBindTexture(GL_TEXTURE_2D, record->name);
    // Linear filtering by default; the mipmap branch replaces the minification filter and kind 3
    // replaces both.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const zPicture& picture = texture->picture;
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    uint64_t bytes = 0;
    // A picture without a positive size still gets a texture: one texel, counted as 4 bytes, with
    // no mipmap or wrap parameters set.
    if (width <= 0 || height <= 0) {
        LogWarning("zGL3Renderer::UploadTextureData")
            << "Invalid texture '" << texture->id << "'. Uploading error bitmap.\n";
        static const uint8_t errorTexel[4] = {0x7F, 0x00, 0xFF, 0x7F};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_ARB, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, errorTexel);
        bytes = 4;
    } else {
        int32_t kind = texture->mode;
        // Mipmaps only where glGenerateMipmap is available, the usage isn't exact-size (1), the
        // texture is neither kept nor raw, and the kind isn't depth (3 or 4).
        const bool mipmaps =
            DoesGL3TextureGetMipmaps(texture->flags, kind, texture->usage, glGenerateMipmap_ != nullptr);
        record->mipmaps = mipmaps ? 1 : 0;
        if (mipmaps) {
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 16.0f);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            // GL then rebuilds the lower levels itself whenever level 0 is uploaded.
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        }
        // An unknown kind is logged and uploaded as kind 0.
        if (kind < 0 || kind > 4) {
            LogError("zGL3Renderer::UploadTextureData") << "Unsupported texture format.\n";
            kind = 0;
        }
        // A size-only picture passes null, so GL reserves storage without content.
        const void* pixels = picture.IsSizeOnly() ? nullptr : picture.pixels;
        // A 64-bit product keeps large sides from overflowing: 4096 x 4096 is 16,777,216 texels,
        // or 67,108,864 bytes at 4 per texel.
        const uint64_t texels = uint64_t(width) * uint64_t(height);
        switch (kind) {
        case 0:
            // With the true-colour option on a compressible texture, GL picks a compressed format.
            // The size is read back when GL did compress, otherwise it is counted as 4 bytes per
            // texel.
            if (compressible && (optionFlags & OptionTextureForceTrueColor) != 0) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_ARB, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             pixels);
                GLint compressed = 0, size = 0;
                glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
                if (compressed != 0)
                    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
                bytes = compressed != 0 ? uint64_t(size) : texels * 4;
            } else if (compressible) {
                // A compressible texture otherwise drops to 4 bits per channel, counted as 2 bytes
                // per texel.
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
                bytes = texels * 2;
            } else {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
                bytes = texels * 4;
            }
            break;
        case 1:
            // Kind 1 is counted at 8 bytes per texel, four 16-bit channels.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            bytes = texels * 8;
            break;
        case 2:
            // Kind 2 stores half floats: three channels (6 bytes) from a float picture, four (8
            // bytes) from RGBA bytes.
            if (picture.format.isFloat != 0) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F_ARB, width, height, 0, GL_RGB, GL_FLOAT, pixels);
                bytes = texels * 6;
            } else {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F_ARB, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
                bytes = texels * 8;
            }
            break;
        case 3:
            // Kind 3 is depth: sampled without filtering or comparison and read as luminance. It
            // is stored at 16 or 24 bits (counted as 2 or 3 bytes) depending on sixteenBitDepth.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE_ARB, GL_LUMINANCE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, GL_NONE);
            glTexImage2D(GL_TEXTURE_2D, 0, sixteenBitDepth != 0 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24,
                         width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, pixels);
            bytes = texels * (sixteenBitDepth != 0 ? 2 : 3);
            break;
        // Kind 4, the only value left after the range check, is 16-bit depth from float data.
        default:
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                         pixels);
            bytes = texels * 2;
            break;
        }
        // Edges clamp rather than repeat for every texture with a real size.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    record->bytes = bytes;
    // FreeTexture and PrepareOutputTexture later take the record's bytes off this running total.
    textureMemory += bytes;
    char sizeText[96];
    // Logged as, for example, " (256x256) (262144 bytes)" for a 256x256 RGBA8 texture.
    std::snprintf(sizeText, sizeof(sizeText), " (%dx%d) (%llu bytes)\n", width, height, (unsigned long long)bytes);
    *GlobalLogStream << "    Setup '" << texture->id << "'" << sizeText;
    char total[64];
    // Bytes to megabytes: 67,108,864 bytes prints as 64.00.
    std::snprintf(total, sizeof(total), "    Total video RAM usage: %.02fmo\n", double(textureMemory) / 1048576.0);
    *GlobalLogStream << total;
}

// Deletes the GL texture and the record and takes the record's bytes off the total; a null or
// never set-up texture is ignored.
void zGL3Renderer::FreeTexture(zTexture* texture)
{
    if (texture == nullptr || texture->rendererData == nullptr)
        return;
    auto* record = static_cast<zGL3TextureRecord*>(texture->rendererData);
    texture->rendererData = nullptr;
    // Without a context there is no GL object to delete; the record is freed either way.
    if (record->name != 0 && context != nullptr)
        glDeleteTextures(1, &record->name);
    // Subtracting at most the total keeps the unsigned counter from wrapping below zero.
    textureMemory -= std::min(textureMemory, record->bytes);
    delete record;
}

// Replaces a width x height region at (x, y) of level 0. Pixels pointing into the texture's own
// picture are read in that picture's format and row length. Any other pointer is read as packed
// RGBA bytes.
void zGL3Renderer::UpdateTexture(zTexture* texture, const uint8_t* pixels, int32_t width, int32_t height, int32_t x,
                                 int32_t y)
{
    if (texture == nullptr || texture->rendererData == nullptr || videoClosed != 0)
        return;
    // Pixels released after upload (or never given) cannot replace anything.
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;
    auto* record = static_cast<zGL3TextureRecord*>(texture->rendererData);
    // The texture's own picture is read in its own format: the 2D interface
    // and the streams keep theirs as ARGB words, and scripts can load any
    // picture into it (24 bits, floats), which is converted first. A part of
    // it (the rows a window redrew) is read with the picture's row length.
    // Other pixels are RGBA bytes, width a row.
    GLenum layout = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    GLint rowLength = 0;
    zPicture converted;
    const zPicture& picture = texture->picture;
    const int32_t bytesPerPixel = picture.format.BytesPerPixel();
    const size_t pictureBytes = picture.pixels != nullptr && picture.width > 0 && picture.height > 0
                                    ? size_t(picture.width) * size_t(picture.height) * size_t(bytesPerPixel)
                                    : 0;
    // The pointer lies inside the picture when it falls between the buffer's start and start plus
    // width x height x bytes per pixel.
    if (pictureBytes > 0 && bytesPerPixel > 0 && pixels >= picture.pixels && pixels < picture.pixels + pictureBytes) {
        // Byte offset to texel index, row and column: in a 64-wide picture with 4 bytes per pixel,
        // an offset of 1024 bytes is texel 256, row 4, column 0.
        const size_t first = size_t(pixels - picture.pixels) / size_t(bytesPerPixel);
        const int32_t column = int32_t(first % size_t(picture.width));
        const int32_t row = int32_t(first / size_t(picture.width));
        // The update is refused, with nothing uploaded, if the offset falls between texels or the
        // region runs past the picture's right or bottom edge from that texel.
        if ((pixels - picture.pixels) % bytesPerPixel != 0 || width > picture.width - column ||
            height > picture.height - row) {
            LogWarning("zGL3Renderer::UpdateTexture") << "Texture '" << texture->id << "': an update of " << width
                << "x" << height << " is larger than its " << picture.width << "x" << picture.height
                << " picture.\n";
            return;
        }
        if (!GetUploadLayout(picture.format, layout, type)) {
            // The whole picture is converted, so the same texel index can be addressed in the copy
            // at 4 bytes per texel.
            if (!converted.Copy(picture) || !converted.ConvertTo(PixelFormatABGR32)) {
                LogError("zGL3Renderer::UpdateTexture") << "Could not convert the picture of texture '"
                                                        << texture->id << "' for upload.\n";
                return;
            }
            pixels = converted.pixels + first * 4;
            layout = GL_RGBA;
            type = GL_UNSIGNED_BYTE;
        }
        // A region narrower than the picture steps a full picture row between its rows; a
        // full-width region is packed, which row length 0 means.
        rowLength = width < picture.width ? picture.width : 0;
    }
    ++texture->writes;
    glBindTexture(GL_TEXTURE_2D, record->name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, layout, type, pixels);
    // Reset so later uploads read packed rows again.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Makes a texture fit to be drawn into, once per record. Returns true when it can be drawn into or
// already is, and false for depth textures.
bool zGL3Renderer::PrepareOutputTexture(zTexture* texture)
{
    auto* record = texture != nullptr ? static_cast<zGL3TextureRecord*>(texture->rendererData) : nullptr;
    if (record == nullptr || record->drawable != 0)
        return true;
    // Depth kinds are refused; outputRefused keeps the error to one log line per record.
    if (texture->mode == 3 || texture->mode == 4) {
        if (record->outputRefused == 0)
            LogError("zGL3Renderer::RenderQueue") << "Texture '" << texture->id
                                                  << "' holds depth: no frame can be drawn into it.\n";
        record->outputRefused = 1;
        return false;
    }
    glBindTexture(GL_TEXTURE_2D, record->name);
    GLint compressed = 0, format = 0, width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // Compressed and RGBA4 storage is replaced by RGBA8 of the same size: the texels are read back
    // as bytes and uploaded again.
    if ((compressed != 0 || format == GL_RGBA4) && width > 0 && height > 0) {
        // What the texture showed stays where the frame does not draw.
        std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
        // Byte alignment 1 makes the rows read back land packed in the width x 4 buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
        // The old estimate comes off the total and the new one goes on: a 256x256 RGBA4 texture
        // counted at 131,072 bytes becomes 262,144.
        textureMemory = textureMemory - std::min(textureMemory, record->bytes) + bytes;
        record->bytes = bytes;
        // Level 0 was replaced, so the lower levels are rebuilt from it.
        if (record->mipmaps != 0 && glGenerateMipmap_ != nullptr)
            glGenerateMipmap_(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Set up again (after a resize), it stays drawable.
    texture->flags |= zTexture::FlagTrueColor;
    record->drawable = 1;
    return true;
}

// Rebuilds the mipmaps of a mipmapped texture after something has been drawn into it. Does nothing
// without a record, mipmaps or glGenerateMipmap.
void zGL3Renderer::FinishOutputTexture(zTexture* texture)
{
    auto* record = texture != nullptr ? static_cast<zGL3TextureRecord*>(texture->rendererData) : nullptr;
    if (record == nullptr || record->mipmaps == 0 || glGenerateMipmap_ == nullptr)
        return;
    glBindTexture(GL_TEXTURE_2D, record->name);
    glGenerateMipmap_(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Copies the lower-left part of the current read buffer into the texture, starting at its origin,
// and counts it as a write.
void zGL3Renderer::CopyFramebufferToTexture(zTexture* texture)
{
    if (texture == nullptr || texture->rendererData == nullptr || videoClosed != 0)
        return;
    glBindTexture(GL_TEXTURE_2D, static_cast<zGL3TextureRecord*>(texture->rendererData)->name);
    // As much of the output as the texture holds: GL refuses a copy beyond it.
    GLint textureWidth = 0, textureHeight = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &textureHeight);
    // For example, a 1920x1080 output copied into a 1024x1024 texture copies 1024x1024; a negative
    // size becomes 0.
    const int32_t width = std::clamp(ToGL3Pixels(outputWidth), 0, int32_t(textureWidth));
    const int32_t height = std::clamp(ToGL3Pixels(outputHeight), 0, int32_t(textureHeight));
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    ++texture->writes;
}
