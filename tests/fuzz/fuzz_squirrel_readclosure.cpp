// Loads arbitrary bytes as a compiled Squirrel closure image. Corrupt, truncated or
// foreign images must be refused with an error; an image that loads must write back
// to exactly the bytes it was read from when it has the current format (the version
// the writer puts at bytes 6-9), and to an image that loads and writes back unchanged
// when it has an older one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SquirrelFuzz.h"

namespace {

SQInteger Write(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(up);
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    out->insert(out->end(), p, p + size);
    return size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HSQUIRRELVM v = sq_open(256);
    fuzz::Input in{data, size, 0};
    if (SQ_SUCCEEDED(sq_readclosure(v, fuzz::Read, &in))) {
        std::vector<uint8_t> out;
        if (SQ_FAILED(sq_writeclosure(v, Write, &out))) __builtin_trap();
        if (out.size() < 10) __builtin_trap();
        if (memcmp(out.data() + 6, data + 6, 4) == 0) {
            if (out.size() != in.pos || memcmp(out.data(), data, in.pos) != 0) __builtin_trap();
        } else {
            fuzz::Input again{out.data(), out.size(), 0};
            std::vector<uint8_t> rewritten;
            if (SQ_FAILED(sq_readclosure(v, fuzz::Read, &again)) || SQ_FAILED(sq_writeclosure(v, Write, &rewritten)) ||
                rewritten != out)
                __builtin_trap();
        }
    }
    sq_close(v);
    return 0;
}
