// Loads arbitrary bytes as a compiled Squirrel closure image and, when the loader takes
// it, runs it (SquirrelFuzz.h: the libraries it reaches and its step budget). The loader
// must refuse whatever could run outside its function; what it takes must end in a
// result or a script error, never a crash. The seeds are the squirrel_run seeds compiled
// to images (sq -c -o name.cnut name.nut), so mutations mostly land in instructions and
// their operands.
//
// Run with -rss_limit_mb as for squirrel_run: a loaded script can ask for a lot of memory.
#include <cstddef>
#include <cstdint>

#include "SquirrelFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HSQUIRRELVM v = fuzz::OpenScriptVm();
    fuzz::Input in{data, size, 0};
    if (SQ_SUCCEEDED(sq_readclosure(v, fuzz::Read, &in))) {
        sq_pushroottable(v);
        sq_call(v, 1, SQFalse, SQFalse);
    }
    sq_close(v);
    return 0;
}
