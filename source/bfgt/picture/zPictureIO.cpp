/*
 * Loads a picture from a path by trying the built-in TGA decoder, then the BMP decoder, on the
 * file's bytes, and after that each registered codec in the order it was registered, each codec
 * reading the path itself. Codecs live in one list shared by the whole program. RegisterIOCodec
 * appends to it and refuses null and any name already listed; RegisterPictureCodecs offers the HDR
 * and JPEG codecs to it. A codec's raw buffer is copied into a fresh zPicture and handed back
 * through FreeBuffer, and the result reaches the caller's picture through CommitDecodedPicture.
 */
#include "bfgt/picture/zPictureIO.h"

#include "bfgt/picture/HdrCodec.h"
#include "bfgt/picture/JpegCodec.h"
#include "framework/filesystem/zStream.h"
#include "framework/system/zLogStream.h"

#include <cstring>

bool zPictureIOCodec::Decode(const char*, int32_t&, int32_t&, void*&)
{
    // Reports failure, so Load skips a codec that does not override decoding.
    return false;
}

bool zPictureIOCodec::Encode(const char*, int32_t, int32_t, const void*)
{
    return false;
}

bool zPictureIOCodec::FreeBuffer(void** pixels)
{
    // Frees nothing and only clears the caller's pointer. Load calls it after it has copied the
    // pixels out.
    if (pixels != nullptr)
        *pixels = nullptr;
    return true;
}

zLinkedListId& zPictureIO::GetCodecList()
{
    // A function-local static is built on first use, so registration works whatever order statics
    // are initialised in.
    static zLinkedListId codecs;
    return codecs;
}

bool zPictureIO::RegisterIOCodec(zPictureIOCodec* codec, bool verbose)
{
    if (codec == nullptr)
        return false;
    zLinkedListId& codecs = GetCodecList();
    // Names are the key: a second codec with a listed name is refused, and the caller is left to
    // delete it.
    if (codecs.Find(codec->GetName()) != nullptr) {
        LogWarning("zPictureIO::RegisterIOCodec") << "Codec '" << codec->GetName() << "' is already registered.\n";
        return false;
    }
    codecs.Append(codec);
    if (verbose)
        *GlobalLogStream << "Codec ('" << codec->GetName() << "') registered successfully.\n";
    return true;
}

void RegisterPictureCodecs(bool verbose)
{
    if (verbose)
        *GlobalLogStream << "Beginning picture I/O codec registration sequence...\n";
    // The list takes the codecs it accepts; a refused one is ours to delete.
    zPictureIOCodec* hdr = new HdrCodec();
    if (!zPictureIO::RegisterIOCodec(hdr, verbose))
        delete hdr;
    zPictureIOCodec* jpeg = new JpegCodec();
    if (!zPictureIO::RegisterIOCodec(jpeg, verbose))
        delete jpeg;
    if (verbose)
        *GlobalLogStream << "All codec registered.\n\n";
}

void CommitDecodedPicture(zPicture& decoded, zPicture& target)
{
    // When the target already owns a buffer of the same size and depth, the pixels are copied into
    // it, so its buffer address stays the same. Otherwise the two pictures swap contents.
    if (target.pixels != nullptr && target.width == decoded.width && target.height == decoded.height &&
        target.format.bitsPerPixel == decoded.format.bitsPerPixel && decoded.pixels != nullptr) {
        std::memcpy(target.pixels, decoded.pixels,
                    size_t(zPicture::BufferBytes(decoded.width, decoded.height, decoded.format.bitsPerPixel)));
        target.format.Copy(decoded.format);
        target.stateFlags = 0;
        return;
    }
    target.Swap(decoded);
}

bool zPictureIO::Load(zPicture& picture, const char* path)
{
    if (path == nullptr || !zStream::Exists(path))
        return false;

    // A decoder that fails for want of memory counts it: the line at the end
    // then says so instead of blaming the file.
    const uint32_t failuresBefore = zPicture::CountAllocationFailures();
    char* file = nullptr;
    const uint32_t size = zStream::LoadFile(path, file);
    // A null buffer with a file size of zero is an empty file: it skips the built-in decoders but
    // still goes on to the codecs.
    if (file == nullptr) {
        const uint32_t fileSize = zStream::GetFileSize(path);
        if (fileSize != 0) {
            LogError("zPictureIO::Load") << "Could not read the " << fileSize << " bytes of '" << path
                                         << "' into memory.\n";
            return false;
        }
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file);
    // Short-circuit order: BMP is tried only when the TGA decoder refuses the bytes.
    const bool builtIn = file != nullptr && (lowlevel_tga_decode(bytes, size, picture) ||
                                             lowlevel_bmp_decode(bytes, size, picture));
    // Codecs decode from the path, so the file bytes are no longer needed here.
    delete[] file;
    if (builtIn)
        return true;

    zLinkedListCursor cursor;
    while (zPictureIOCodec* codec = GetCodecList().NextAs<zPictureIOCodec>(cursor)) {
        int32_t width = 0, height = 0;
        void* pixels = nullptr;
        if (!codec->Decode(path, width, height, pixels))
            continue;
        const zPixelFormat& format =
            (codec->flags & zPictureIOCodec::FlagFloatOutput) != 0 ? PixelFormatRGBFloat : PixelFormatARGB32;
        zPicture decoded;
        const bool allocated =
            pixels != nullptr && zPicture::BufferBytes(width, height, format.bitsPerPixel) != 0 &&
            decoded.AllocAs(width, height, format);
        if (allocated) {
            std::memcpy(decoded.pixels, pixels, size_t(zPicture::BufferBytes(width, height, format.bitsPerPixel)));
            codec->FreeBuffer(&pixels);
            CommitDecodedPicture(decoded, picture);
            return true;
        }
        LogError("zPictureIO::Load") << "Could not allocate picture object.\n";
        codec->FreeBuffer(&pixels);
        // An allocation failure ends the search, so no later codec is tried.
        break;
    }
    if (zPicture::CountAllocationFailures() != failuresBefore)
        LogError("zPictureIO::Load") << "Could not load '" << path
                                     << "': out of memory for its pixels (the picture is too large for the memory left).\n";
    else
        LogError("zPictureIO::Load") << "No picture decoder for '" << path << "'.\n";
    return false;
}
