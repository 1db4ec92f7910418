// Loads arbitrary bytes as a script file through the io library's loader: a source in any of
// the encodings it reads, or a closure image. It opens the bytes as a file (an anonymous one
// in memory), so the whole path runs: the open, the checks, the read and the decoding. A
// source without a byte order mark or image tag must load exactly when the compiler takes
// the same bytes from a buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <sqstdio.h>

#include "SquirrelFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int fd = memfd_create("script", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    HSQUIRRELVM v = sq_open(256);
    const bool loaded = SQ_SUCCEEDED(sqstd_loadfile(v, path.c_str(), SQFalse));
    const bool marked = size >= 2 && ((data[0] == 0xFA && data[1] == 0xFA) || (data[0] == 0xEF && data[1] == 0xBB) ||
                                      (data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    if (!marked) {
        // The compiler stops at a NUL byte as the loader's reader ends there.
        size_t text = 0;
        while (text < size && data[text] != 0) text++;
        // A VM of its own: `const` fills the VM's constant table, and a second definition fails.
        HSQUIRRELVM w = sq_open(256);
        const bool compiled = SQ_SUCCEEDED(sq_compilebuffer(w, reinterpret_cast<const SQChar *>(data),
                                                            static_cast<SQInteger>(text), "fuzz", SQFalse));
        sq_close(w);
        if (compiled != loaded) __builtin_trap();
    }
    sq_close(v);
    return 0;
}
