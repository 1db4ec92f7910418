// Compiles arbitrary bytes as a Squirrel script and runs it (SquirrelFuzz.h: the libraries
// it reaches and its step budget). Whatever the script does must end in a result or a
// script error, never a crash.
//
// Scripts can still ask for a lot of memory (a string doubled 27 times): run with
// -rss_limit_mb and, for long runs, -fork=N -ignore_ooms=1.
#include <cstddef>
#include <cstdint>

#include "SquirrelFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HSQUIRRELVM v = fuzz::OpenScriptVm();
    if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar *>(data), static_cast<SQInteger>(size), "fuzz",
                                      SQFalse))) {
        sq_pushroottable(v);
        sq_call(v, 1, SQFalse, SQFalse);
    }
    sq_close(v);
    return 0;
}
