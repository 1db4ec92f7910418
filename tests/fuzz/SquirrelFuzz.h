// What the script fuzz targets share: the VM they run their input in, and a reader of
// closure images from the input bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <squirrel.h>
#include <sqstdblob.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include "../../source/squirrel/vm/fiber.h"

namespace fuzz {

inline void Quiet(HSQUIRRELVM, const SQChar *, ...) {}

inline void Remove(HSQUIRRELVM v, const char *name)
{
    sq_pushstring(v, name, -1);
    sq_deleteslot(v, -2, SQFalse);
}

// Opens a VM with the base, blob, math, string and system libraries reachable (less what
// touches the machine: running commands, removing or renaming files; the io library is
// left out for the same reason), output dropped, and a step budget that ends every loop
// and recursion. Close it with sq_close.
inline HSQUIRRELVM OpenScriptVm()
{
    HSQUIRRELVM v = sq_open(256);
    sq_setprintfunc(v, Quiet, Quiet);
    sq_pushroottable(v);
    sqstd_register_bloblib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sqstd_register_systemlib(v);
    Remove(v, "system");
    Remove(v, "remove");
    Remove(v, "rename");
    sq_pop(v, 1);
    v->rt->stepsLeft = 20000;
    return v;
}

// The input as an SQREADFUNC stream (`up` points at an Input): sq_readclosure(v, Read, &in).
struct Input {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

inline SQInteger Read(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
    Input *in = static_cast<Input *>(up);
    size_t n = static_cast<size_t>(size);
    if (n > in->size - in->pos) n = in->size - in->pos;
    memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return static_cast<SQInteger>(n);
}

} // namespace fuzz
