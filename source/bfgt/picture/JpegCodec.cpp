/*
 * Decodes JPEG files into 32-bit pixel buffers and encodes 3-byte RGB pixels into JPEG files
 * through libjpeg, working from memory. Decode loads a whole file and hands it to DecodeMemory,
 * and Encode writes out the vector that EncodeMemory fills. Each run keeps the libjpeg object, an
 * error manager and the output buffer in a heap job struct. Fatal libjpeg errors go to
 * JpegErrorExit, which longjmps back to the setjmp in RunDecode or RunEncode. A memory source
 * feeds the decoder 4096 bytes at a time, and a memory destination doubles its malloc'ed buffer as
 * the encoder fills it.
 */
#include "bfgt/picture/JpegCodec.h"

#include "framework/filesystem/zStream.h"
#include "framework/system/zLogStream.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// Size of the decoder's staging buffer; JpegSourceFill copies at most this many file bytes per
// call.
constexpr size_t InputBufferSize = 4096;
// Largest width or height EncodeMemory accepts; larger pictures are refused before libjpeg is set
// up.
constexpr int32_t MaxJpegSize = 65500;

// Error manager whose error exit jumps back to the call instead of exit().
struct JpegErrorManager {
    // Must stay the first member: the callbacks cast cinfo->err, which points at pub, back to the
    // whole manager.
    jpeg_error_mgr pub;
    // Armed by setjmp in RunDecode or RunEncode; JpegErrorExit returns through it.
    std::jmp_buf jump;
    const char* origin;
    // Set once a fatal error has begun, so the message printed on the way out is logged as an
    // error instead of a warning.
    bool failing;
};

// Replaces libjpeg's message printer so its warnings and errors go to the log under the manager's
// origin.
void JpegOutputMessage(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    if (manager->failing)
        LogError(manager->origin) << "libjpeg: " << text << ".\n";
    else
        LogWarning(manager->origin) << "libjpeg: " << text << ".\n";
}

// libjpeg must not get control back from this handler, so it logs the message and jumps to the
// job's setjmp, where the job cleans up and returns false.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    manager->failing = true;
    // Out-of-memory exits, including those raised by the destination callbacks, are counted so a
    // loader can tell lack of memory from a bad file.
    if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY)
        zPicture::NoteAllocationFailure();
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(manager->jump, 1);
}

// Must run before cinfo->err is set and before the create call, which can already report errors
// through it.
void SetupErrorManager(JpegErrorManager& manager, const char* origin)
{
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = JpegErrorExit;
    manager.pub.output_message = JpegOutputMessage;
    manager.origin = origin;
    manager.failing = false;
}

// Serves a whole file held in memory to the decompressor, 4096 bytes at a time.
struct JpegMemorySource {
    jpeg_source_mgr pub;
    // InputBufferSize bytes from the library's permanent pool, so jpeg_destroy_decompress releases
    // it.
    JOCTET* buffer;
    const uint8_t* base;
    size_t size;
    size_t position;
    // True until the first fill, so an empty input is fatal while running out later is only a
    // warning.
    bool startOfFile;
};

void JpegSourceInit(j_decompress_ptr cinfo)
{
    reinterpret_cast<JpegMemorySource*>(cinfo->src)->startOfFile = true;
}

// For a 10000-byte file successive calls supply 4096, 4096 and 1808 bytes; every call after that
// supplies a two-byte end marker.
boolean JpegSourceFill(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    size_t count = std::min(source->size - source->position, InputBufferSize);
    if (count == 0) {
        if (source->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A file cut short ends as if its end-of-image marker had been there.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // 0xFF followed by JPEG_EOI is the end-of-image marker, which lets the library finish with
        // the data it has.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    } else {
        std::memcpy(source->buffer, source->base + source->position, count);
        source->position += count;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = count;
    source->startOfFile = false;
    return TRUE;
}

// Skips count bytes, refilling each time the skip runs past the buffered bytes; a count of 0 or
// less is ignored.
void JpegSourceSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = cinfo->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        JpegSourceFill(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

// Nothing to release: the source's memory belongs to the library's pool and the file to the
// caller.
void JpegSourceTerm(j_decompress_ptr) {}

// Must come after jpeg_create_decompress and before jpeg_read_header. The data is borrowed, not
// copied, and must outlive the decode.
void JpegSourceSetup(j_decompress_ptr cinfo, const uint8_t* base, size_t size)
{
    // Allocated once per decompressor; a second setup on the same object reuses it and only resets
    // the read position.
    if (cinfo->src == nullptr) {
        auto* source = static_cast<JpegMemorySource*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemorySource)));
        source->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, InputBufferSize));
        cinfo->src = &source->pub;
    }
    auto* source = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    std::memset(source->buffer, 0, InputBufferSize);
    source->pub.init_source = JpegSourceInit;
    source->pub.fill_input_buffer = JpegSourceFill;
    source->pub.skip_input_data = JpegSourceSkip;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = JpegSourceTerm;
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
    source->base = base;
    source->size = size;
    source->position = 0;
    source->startOfFile = true;
}

// Collects the compressed file in a growing buffer from the C allocator.
struct JpegMemoryDestination {
    jpeg_destination_mgr pub;
    // malloc'ed rather than pool memory, so it survives jpeg_destroy_compress; EncodeMemory copies
    // it out and frees it.
    JOCTET* buffer;
    // Bytes allocated; the bytes written are capacity minus pub.free_in_buffer.
    size_t capacity;
};

void JpegDestinationInit(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
    destination->capacity = 65536;
    destination->buffer = static_cast<JOCTET*>(std::malloc(destination->capacity));
    if (destination->buffer == nullptr)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = destination->capacity;
}

// The library calls this only when the buffer is full, so writing resumes at the old capacity:
// 65536 bytes become 131072, with output continuing at byte 65536 and 65536 bytes free.
boolean JpegDestinationEmpty(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
    const size_t grown = destination->capacity * 2;
    auto* buffer = static_cast<JOCTET*>(std::realloc(destination->buffer, grown));
    // On failure the old buffer stays in destination->buffer, and the jump path frees it.
    if (buffer == nullptr)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    destination->buffer = buffer;
    destination->pub.next_output_byte = buffer + destination->capacity;
    destination->pub.free_in_buffer = grown - destination->capacity;
    destination->capacity = grown;
    return TRUE;
}

// The finished size is read from free_in_buffer after jpeg_finish_compress, so nothing is flushed
// here.
void JpegDestinationTerm(j_compress_ptr) {}

// Everything a decode touches after its jump point lives here, outside the
// function that calls setjmp, so it keeps its value across the jump.
struct DecodeJob {
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    // Tells the jump path whether jpeg_destroy_decompress is needed.
    bool created = false;
    // Output in 4 bytes per pixel; freed and nulled on every failure path, handed to the caller on
    // success.
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Returns false with job.pixels null after any failure, either directly or through the setjmp
// branch when libjpeg raises a fatal error.
bool RunDecode(DecodeJob& job, const uint8_t* data, size_t size)
{
    SetupErrorManager(job.error, "JpegCodec::Decode");
    job.cinfo.err = &job.error.pub;
    if (setjmp(job.error.jump)) {
        if (job.created)
            jpeg_destroy_decompress(&job.cinfo);
        std::free(job.pixels);
        job.pixels = nullptr;
        return false;
    }
    jpeg_create_decompress(&job.cinfo);
    // Set only once the object exists, so the jump path destroys only a created decompressor.
    job.created = true;
    JpegSourceSetup(&job.cinfo, data, size);
    jpeg_read_header(&job.cinfo, TRUE);
    // The size is checked before the library allocates for it.
    if (zPicture::BufferBytes(int32_t(job.cinfo.image_width), int32_t(job.cinfo.image_height), 32) == 0) {
        LogError("JpegCodec::Decode") << "JPEG picture too large (" << job.cinfo.image_width << "x"
                                      << job.cinfo.image_height << ").\n";
        jpeg_destroy_decompress(&job.cinfo);
        return false;
    }
    // Grey files come out as RGB, so every file has 3 or 4 components.
    if (job.cinfo.jpeg_color_space == JCS_GRAYSCALE)
        job.cinfo.out_color_space = JCS_RGB;
    // output_width, output_height and output_components are valid only after this call.
    jpeg_start_decompress(&job.cinfo);

    const int components = job.cinfo.output_components;
    // For example, 1000 x 800 gives 3,200,000 bytes, well below the default limit of 1 << 30.
    const uint64_t bytes = zPicture::BufferBytes(int32_t(job.cinfo.output_width), int32_t(job.cinfo.output_height), 32);
    if ((components != 3 && components != 4) || bytes == 0) {
        LogError("JpegCodec::Decode") << "Unsupported JPEG output (" << components << " components, "
                                      << job.cinfo.output_width << "x" << job.cinfo.output_height << ").\n";
        jpeg_destroy_decompress(&job.cinfo);
        return false;
    }
    job.width = int32_t(job.cinfo.output_width);
    job.height = int32_t(job.cinfo.output_height);
    job.pixels = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    if (job.pixels == nullptr) {
        zPicture::NoteAllocationFailure();
        jpeg_destroy_decompress(&job.cinfo);
        return false;
    }
    // One row of samples from the image pool, which the library releases itself.
    JSAMPARRAY row = (*job.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&job.cinfo), JPOOL_IMAGE,
                                                     JDIMENSION(job.width * components), 1);
    while (job.cinfo.output_scanline < job.cinfo.output_height) {
        const size_t y = job.cinfo.output_scanline;
        if (jpeg_read_scanlines(&job.cinfo, row, 1) != 1) {
            LogError("JpegCodec::Decode") << "JPEG scanline " << int32_t(y) << " could not be read.\n";
            jpeg_destroy_decompress(&job.cinfo);
            std::free(job.pixels);
            job.pixels = nullptr;
            return false;
        }
        const JSAMPLE* in = row[0];
        // Rows go top to bottom at 4 bytes per pixel, so row y starts y * width * 4 bytes in.
        uint8_t* out = job.pixels + y * size_t(job.width) * 4;
        for (int32_t x = 0; x < job.width; ++x, out += 4) {
            // A fourth component comes first and lands in the alpha byte.
            if (components == 4)
                out[3] = *in++;
            else
                out[3] = 255;
            // The three samples are reversed, so the first (red for RGB output) lands in byte 2
            // and the third in byte 0.
            out[2] = in[0];
            out[1] = in[1];
            out[0] = in[2];
            in += 3;
        }
    }
    // The decompressor is destroyed on success as well; only the pixel buffer outlives it.
    jpeg_finish_decompress(&job.cinfo);
    jpeg_destroy_decompress(&job.cinfo);
    return true;
}

// Kept off the stack of the function that calls setjmp, like DecodeJob.
struct EncodeJob {
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    JpegMemoryDestination destination;
    bool created = false;
};

// Expects height rows of width pixels, 3 bytes each and tightly packed; the result stays in
// job.destination.
bool RunEncode(EncodeJob& job, int32_t width, int32_t height, const uint8_t* pixels)
{
    SetupErrorManager(job.error, "JpegCodec::Encode");
    job.cinfo.err = &job.error.pub;
    // Cleared before setjmp so the jump path can free the buffer even when JpegDestinationInit
    // never ran.
    job.destination.buffer = nullptr;
    job.destination.capacity = 0;
    if (setjmp(job.error.jump)) {
        if (job.created)
            jpeg_destroy_compress(&job.cinfo);
        std::free(job.destination.buffer);
        job.destination.buffer = nullptr;
        return false;
    }
    jpeg_create_compress(&job.cinfo);
    job.created = true;
    // jpeg_set_defaults reads the input colour space, so it is set first.
    job.cinfo.in_color_space = JCS_RGB;
    job.cinfo.input_components = 3;
    jpeg_set_defaults(&job.cinfo);
    job.cinfo.image_width = JDIMENSION(width);
    job.cinfo.image_height = JDIMENSION(height);
    job.cinfo.err->trace_level = 0;
    // Quality, progression and coding choices come after jpeg_set_defaults so the defaults do not
    // overwrite them.
    job.cinfo.optimize_coding = TRUE;
    job.cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&job.cinfo, 100, FALSE);
    jpeg_simple_progression(&job.cinfo);

    // Set before jpeg_start_compress, which calls init_destination.
    job.destination.pub.init_destination = JpegDestinationInit;
    job.destination.pub.empty_output_buffer = JpegDestinationEmpty;
    job.destination.pub.term_destination = JpegDestinationTerm;
    job.cinfo.dest = &job.destination.pub;

    jpeg_start_compress(&job.cinfo, TRUE);
    const size_t rowBytes = size_t(width) * 3;
    while (job.cinfo.next_scanline < job.cinfo.image_height) {
        // The cast only fits the non-const JSAMPROW type.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(job.cinfo.next_scanline) * rowBytes);
        jpeg_write_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_compress(&job.cinfo);
    jpeg_destroy_compress(&job.cinfo);
    return true;
}

} // namespace

JpegCodec::JpegCodec() : zPictureIOCodec("Jpeglib", "Jpeglib read/write codec.", 43) {}

// On success pixels is a malloc'ed buffer of width x height 4-byte pixels owned by the caller and
// released with FreeBuffer; on failure it is null and width and height keep their values.
bool JpegCodec::DecodeMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height, void*& pixels)
{
    pixels = nullptr;
    // Input must start with the start-of-image marker 0xFF 0xD8; anything else is rejected without
    // logging.
    if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    // On the heap so its fields keep their values across the longjmp.
    auto* job = new (std::nothrow) DecodeJob();
    if (job == nullptr) {
        zPicture::NoteAllocationFailure();
        LogError("JpegCodec::DecodeMemory") << "Could not allocate the decoder.\n";
        return false;
    }
    const bool decoded = RunDecode(*job, data, size);
    if (decoded) {
        width = job->width;
        height = job->height;
        pixels = job->pixels;
    }
    delete job;
    return decoded;
}

bool JpegCodec::Decode(const char* path, int32_t& width, int32_t& height, void*& pixels)
{
    pixels = nullptr;
    zStream stream;
    if (path == nullptr || !stream.Open(path, true, false))
        return false;
    uint8_t magic[2] = {0, 0};
    // Reading two bytes first turns non-JPEG files away before the whole file is loaded.
    const bool isJpeg = stream.Read(magic, 2) == 2 && magic[0] == 0xFF && magic[1] == 0xD8;
    stream.Close();
    if (!isJpeg)
        return false;

    char* file = nullptr;
    // A size of 0 means the load failed or the file was empty; DecodeMemory is then skipped.
    const uint32_t size = zStream::LoadFile(path, file);
    const bool decoded =
        size != 0 && DecodeMemory(reinterpret_cast<const uint8_t*>(file), size, width, height, pixels);
    delete[] file;
    return decoded;
}

// Replaces the contents of file only on success.
bool JpegCodec::EncodeMemory(int32_t width, int32_t height, const void* pixels, std::vector<uint8_t>& file)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || width > MaxJpegSize || height > MaxJpegSize) {
        LogError("JpegCodec::Encode") << "Cannot encode a picture of " << width << "x" << height << " pixels.\n";
        return false;
    }
    auto* job = new (std::nothrow) EncodeJob();
    if (job == nullptr) {
        LogError("JpegCodec::Encode") << "Could not allocate the encoder.\n";
        return false;
    }
    const bool encoded = RunEncode(*job, width, height, static_cast<const uint8_t*>(pixels));
    if (encoded) {
        const size_t used = job->destination.capacity - job->destination.pub.free_in_buffer;
        file.assign(job->destination.buffer, job->destination.buffer + used);
    }
    // Freed on both outcomes; after a failure it is already null, which free ignores.
    std::free(job->destination.buffer);
    delete job;
    return encoded;
}

bool JpegCodec::Encode(const char* path, int32_t width, int32_t height, const void* pixels)
{
    std::vector<uint8_t> file;
    if (path == nullptr || !EncodeMemory(width, height, pixels, file))
        return false;
    // Write takes a 32-bit byte count, so anything larger cannot be written in one call.
    if (file.size() > UINT32_MAX) {
        LogError("JpegCodec::Encode") << "Cannot write '" << path << "': the file would be 4 GiB or larger.\n";
        return false;
    }
    zStream stream;
    if (!stream.OpenReplacement(path)) {
        LogError("JpegCodec::Encode") << "Cannot write to '" << path << "'.\n";
        return false;
    }
    const bool written = stream.Write(file.data(), uint32_t(file.size())) == file.size();
    // Close is checked too, since it can fail after a complete write.
    if (!stream.Close() || !written) {
        LogError("JpegCodec::Encode") << "Failed to write '" << path << "'.\n";
        return false;
    }
    return true;
}

// Releases a DecodeMemory buffer with the C allocator it came from and nulls the caller's pointer;
// false only for a null argument.
bool JpegCodec::FreeBuffer(void** pixels)
{
    if (pixels == nullptr)
        return false;
    std::free(*pixels);
    *pixels = nullptr;
    return true;
}
