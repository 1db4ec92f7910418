// The blob library: growable, zero-filled byte buffers with a read/write position.
#include <sqstdblob.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "register.h"
#include "stream.h"

namespace nutstd {

// Allocation failure and a size of zero or less both leave the fields at their initial values.
// NewBlob detects the failure by comparing the length with the size it asked for.
Blob::Blob(SQInteger size)
{
    // calloc: a large blob costs no memory until its pages are written.
    if (size > 0 && (data_ = static_cast<unsigned char *>(calloc(static_cast<size_t>(size), 1)))) {
        capacity_ = size;
        size_ = size;
    }
}

Blob::~Blob() { free(data_); }

// Reserve never shrinks the buffer. When realloc fails, the old buffer stays valid. Bytes gained
// past the old capacity are not zeroed, so Write clears any gap before it exposes that gap through
// the length.
bool Blob::Reserve(SQInteger capacity)
{
    if (capacity <= capacity_) return true;
    void *p = realloc(data_, static_cast<size_t>(capacity));
    if (!p) return false;
    data_ = static_cast<unsigned char *>(p);
    capacity_ = capacity;
    return true;
}

// Shrinking cuts the length and pulls the position back inside it. For example, with length 10 and
// position 8, Resize(4) gives length 4 and position 4. Growing within the capacity changes
// nothing.
bool Blob::Resize(SQInteger size)
{
    if (size < 0) return false;
    // Growing only makes room: the length stays until something is written there.
    if (size > capacity_ && !Reserve(size)) return false;
    if (size < size_) size_ = size;
    if (pos_ > size_) pos_ = size_;
    return true;
}

// Copies the smaller of the request and the bytes left after the position. For example, at
// position 6 of 10 a request for 8 returns 4. A zero or negative request returns 0.
SQInteger Blob::Read(void *buf, SQInteger size)
{
    SQInteger n = size_ - pos_;
    if (size < n) n = size;
    if (n <= 0) return 0;
    memcpy(buf, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

// Returns the full size on success or 0 on failure, never a partial count.
SQInteger Blob::Write(const void *buf, SQInteger size)
{
    if (size <= 0) return 0;
    // Sizes are 32-bit: a write that would end past the largest size fails as a whole.
    int64_t wide = static_cast<int64_t>(pos_) + size;
    if (wide > kMaxSize) return 0;
    SQInteger end = static_cast<SQInteger>(wide);
    // The source may be this blob's own bytes (`b.writeblob(b)`): growing moves them, and
    // the copy may overlap where it lands.
    const unsigned char *src = static_cast<const unsigned char *>(buf);
    const bool own = data_ && src >= data_ && src < data_ + capacity_;
    const size_t offset = own ? static_cast<size_t>(src - data_) : 0;
    if (end > capacity_) {
        // Doubling keeps a run of small writes linear.
        SQInteger cap = capacity_ > 0 ? capacity_ : 16;
        while (cap < end && cap < (1 << 30)) cap *= 2;
        if (cap < end) cap = end;
        if (!Reserve(cap)) return 0;
        if (own) src = data_ + offset;
    }
    // A position past the length would leave unwritten bytes inside the blob, so they are zeroed
    // first.
    if (pos_ > size_) memset(data_ + size_, 0, static_cast<size_t>(pos_ - size_));
    memmove(data_ + pos_, src, static_cast<size_t>(size));
    pos_ = end;
    // The length only grows. Overwriting bytes in the middle leaves it as it was.
    if (pos_ > size_) size_ = pos_;
    return size;
}

// The position may sit anywhere from 0 up to and including the length. For example, with length
// 10, Seek(-3, end) gives 7, Seek(1, end) fails, and a failed seek leaves the position unchanged.
bool Blob::Seek(SQInteger offset, Origin origin)
{
    SQInteger base = origin == FromStart ? 0 : origin == FromCurrent ? pos_ : size_;
    int64_t target = static_cast<int64_t>(base) + offset;
    if (target < 0 || target > size_) return false;
    pos_ = static_cast<SQInteger>(target);
    return true;
}

namespace {

// Attach stores the pointer as a Stream*, so it must be cast back through Stream* before it
// becomes a Blob*. Returning 1 tells the VM the release succeeded.
SQInteger ReleaseBlob(SQUserPointer p, SQInteger)
{
    delete static_cast<Blob *>(static_cast<Stream *>(p));
    return 1;
}

// A null user pointer means this instance never had a blob attached, for example because its
// constructor failed.
Blob *SelfBlob(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, const_cast<char *>(kBlobTag)))) return nullptr;
    if (!p) {
        sq_throwerror(v, "the blob is invalid");
        return nullptr;
    }
    return static_cast<Blob *>(static_cast<Stream *>(p));
}

// A blob of `size` zero bytes, or null when the memory for it cannot be had.
Blob *NewBlob(SQInteger size)
{
    // std::nothrow turns a failed allocation of the object itself into null, just like a failed
    // buffer.
    Blob *b = new (std::nothrow) Blob(size);
    if (b && b->Len() != size) {
        delete b;
        return nullptr;
    }
    return b;
}

// Gives the instance at idx the blob (or, for null, raises "out of memory").
SQInteger Attach(HSQUIRRELVM v, SQInteger idx, Blob *b)
{
    // Ownership of b passes to the instance only once sq_setinstanceup succeeds. From then on, the
    // release hook frees it when the instance is collected.
    if (!b) return sq_throwerror(v, "out of memory");
    if (SQ_FAILED(sq_setinstanceup(v, idx, static_cast<Stream *>(b)))) {
        delete b;
        return SQ_ERROR;
    }
    sq_setreleasehook(v, idx, ReleaseBlob);
    return 0;
}

SQInteger blob_constructor(HSQUIRRELVM v)
{
    if (!ReadyToConstruct(v, const_cast<char *>(kBlobTag), "the blob is already constructed")) return SQ_ERROR;
    SQInteger size = 0;
    // The size argument is optional and defaults to an empty blob.
    if (sq_gettop(v) > 1) sq_getinteger(v, 2, &size);
    if (size < 0) return sq_throwerror(v, "cannot create blob with negative size");
    return Attach(v, 1, NewBlob(size));
}

SQInteger blob_resize(HSQUIRRELVM v)
{
    Blob *b = SelfBlob(v);
    if (!b) return SQ_ERROR;
    SQInteger size;
    sq_getinteger(v, 2, &size);
    // Fails for a negative size or when the memory cannot be had.
    if (!b->Resize(size)) return sq_throwerror(v, "resize failed");
    return 0;
}

template <typename T>
T ByteSwap(T x)
{
    unsigned char bytes[sizeof(T)];
    memcpy(bytes, &x, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; i++) {
        unsigned char t = bytes[i];
        bytes[i] = bytes[sizeof(T) - 1 - i];
        bytes[sizeof(T) - 1 - i] = t;
    }
    memcpy(&x, bytes, sizeof(T));
    return x;
}

// Swaps whole units up to the length. Any bytes past the last full unit are left alone; for
// example, a length of 7 under swap4 swaps bytes 0 to 3 and leaves bytes 4 to 6. memcpy in and out
// avoids unaligned access.
template <typename T>
SQInteger SwapUnits(HSQUIRRELVM v)
{
    Blob *b = SelfBlob(v);
    if (!b) return SQ_ERROR;
    SQInteger n = b->Len() / static_cast<SQInteger>(sizeof(T));
    unsigned char *p = b->Data();
    for (SQInteger i = 0; i < n; i++, p += sizeof(T)) {
        T x;
        memcpy(&x, p, sizeof(T));
        x = ByteSwap(x);
        memcpy(p, &x, sizeof(T));
    }
    return 0;
}

SQInteger blob_swap2(HSQUIRRELVM v) { return SwapUnits<uint16_t>(v); }
SQInteger blob_swap4(HSQUIRRELVM v) { return SwapUnits<uint32_t>(v); }

// Stores only the low byte, so 0x1FF stores 0xFF. It returns the value as passed, not the stored
// byte.
SQInteger blob__set(HSQUIRRELVM v)
{
    Blob *b = SelfBlob(v);
    if (!b) return SQ_ERROR;
    SQInteger idx, val;
    sq_getinteger(v, 2, &idx);
    sq_getinteger(v, 3, &val);
    if (idx < 0 || idx >= b->Len()) return sq_throwerror(v, "index out of range");
    b->Data()[idx] = static_cast<unsigned char>(val & 0xFF);
    sq_push(v, 3);
    return 1;
}

SQInteger blob__get(HSQUIRRELVM v)
{
    Blob *b = SelfBlob(v);
    if (!b) return SQ_ERROR;
    SQInteger idx;
    sq_getinteger(v, 2, &idx);
    if (idx < 0 || idx >= b->Len()) return sq_throwerror(v, "index out of range");
    // Bytes come back unsigned, from 0 to 255.
    sq_pushinteger(v, b->Data()[idx]);
    return 1;
}

// Drives foreach over the indices. With length 3, the keys go null→0, 0→1, 1→2, and 2→null, which
// ends the loop.
SQInteger blob__nexti(HSQUIRRELVM v)
{
    Blob *b = SelfBlob(v);
    if (!b) return SQ_ERROR;
    SQInteger next;
    if (sq_gettype(v, 2) == OT_NULL) {
        next = 0;
    } else if (sq_gettype(v, 2) == OT_INTEGER) {
        sq_getinteger(v, 2, &next);
        next++;
    } else {
        return sq_throwerror(v, "internal error (_nexti) wrong argument type");
    }
    if (next < b->Len())
        sq_pushinteger(v, next);
    else
        sq_pushnull(v);
    return 1;
}

SQInteger blob__typeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "blob", -1);
    return 1;
}

// Runs on the new instance at 1 with the source at 2. The copy gets the source's length, bytes and
// position. Its capacity equals that length.
SQInteger blob__cloned(HSQUIRRELVM v)
{
    if (!ReadyToConstruct(v, const_cast<char *>(kBlobTag), "the blob is already constructed")) return SQ_ERROR;
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 2, &p, const_cast<char *>(kBlobTag)))) return SQ_ERROR;
    if (!p) return sq_throwerror(v, "the blob is invalid");
    Blob *orig = static_cast<Blob *>(static_cast<Stream *>(p));
    Blob *copy = NewBlob(orig->Len());
    if (copy) {
        if (orig->Len() > 0) memcpy(copy->Data(), orig->Data(), static_cast<size_t>(orig->Len()));
        // This Seek cannot fail, because the source position never exceeds its length.
        copy->Seek(orig->Tell(), Stream::FromStart);
    }
    // A failed copy is null here, so Attach raises "out of memory".
    return Attach(v, 1, copy);
}

// Reinterprets the low 32 bits as a float, so 0x3F800000 gives 1.0.
SQInteger bloblib_casti2f(HSQUIRRELVM v)
{
    SQInteger i;
    sq_getinteger(v, 2, &i);
    int32_t bits = static_cast<int32_t>(i);
    float f;
    memcpy(&f, &bits, sizeof(f));
    sq_pushfloat(v, f);
    return 1;
}

// Narrows to a 32-bit float first and pushes its bits sign-extended, so 1.0 gives 1065353216.
SQInteger bloblib_castf2i(HSQUIRRELVM v)
{
    SQFloat f = 0;
    sq_getfloat(v, 2, &f);
    float x = static_cast<float>(f);
    int32_t bits;
    memcpy(&bits, &x, sizeof(bits));
    sq_pushinteger(v, bits);
    return 1;
}

SQInteger bloblib_swap2(HSQUIRRELVM v)
{
    SQInteger i;
    sq_getinteger(v, 2, &i);
    // The swapped halves of the sign-extended 16-bit value, not masked back to 16 bits.
    int32_t s = static_cast<int16_t>(i);
    // For example, 0x1234 gives (0x1234 << 8) | 0x12 = 0x123412.
    uint32_t r = (static_cast<uint32_t>(s) << 8) | static_cast<uint32_t>((s >> 8) & 0xFF);
    sq_pushinteger(v, static_cast<SQInteger>(r));
    return 1;
}

SQInteger bloblib_swap4(HSQUIRRELVM v)
{
    SQInteger i;
    sq_getinteger(v, 2, &i);
    // Reverses the low 32 bits, so 0x11223344 gives 0x44332211.
    sq_pushinteger(v, static_cast<SQInteger>(ByteSwap(static_cast<uint32_t>(i))));
    return 1;
}

SQInteger bloblib_swapfloat(HSQUIRRELVM v)
{
    SQFloat f = 0;
    sq_getfloat(v, 2, &f);
    // Narrows to a 32-bit float before reversing its four bytes. The result is usually not a
    // meaningful number.
    sq_pushfloat(v, ByteSwap(static_cast<float>(f)));
    return 1;
}

// In each mask, x is the instance and n is a number. A count of -1 means at least one parameter.
// The null entry ends the table.
const SQRegFunction kBlobMethods[] = {
    {"constructor", blob_constructor, -1, "xn"},
    {"resize", blob_resize, 2, "xn"},
    {"swap2", blob_swap2, 1, "x"},
    {"swap4", blob_swap4, 1, "x"},
    // Only numbers, keys included: setting a member name is a parameter error.
    {"_set", blob__set, 3, "xnn"},
    // Only numbers: a member name that is not a blob method (tostring included) is an error.
    {"_get", blob__get, 2, "xn"},
    {"_typeof", blob__typeof, 1, "x"},
    {"_nexti", blob__nexti, 2, "x"},
    {"_cloned", blob__cloned, 2, "xx"},
    {nullptr, nullptr, 0, nullptr},
};

// The leading "." accepts any value as this, so these work as plain functions.
const SQRegFunction kBlobGlobals[] = {
    {"casti2f", bloblib_casti2f, 2, ".n"},
    {"castf2i", bloblib_castf2i, 2, ".n"},
    {"swap2", bloblib_swap2, 2, ".n"},
    {"swap4", bloblib_swap4, 2, ".n"},
    {"swapfloat", bloblib_swapfloat, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

// On success, only the new instance is left above the old top. The two removals drop the class and
// then the registry table beneath it.
Blob *PushNewBlob(HSQUIRRELVM v, SQInteger size)
{
    // Made here rather than by calling the class: a script may have replaced its constructor,
    // and code run from there could close or shrink the stream a caller is reading from.
    if (size < 0) {
        sq_throwerror(v, "cannot create blob with negative size");
        return nullptr;
    }
    SQInteger top = sq_gettop(v);
    sq_pushregistrytable(v);
    sq_pushstring(v, "std_blob", -1);
    if (SQ_SUCCEEDED(sq_rawget(v, -2)) && SQ_SUCCEEDED(sq_createinstance(v, -1))) {
        Blob *b = NewBlob(size);
        if (SQ_SUCCEEDED(Attach(v, -1, b))) {
            sq_remove(v, -2);
            sq_remove(v, -2);
            return b;
        }
    }
    // The error stays set once the stack is back.
    sq_settop(v, top);
    return nullptr;
}

} // namespace nutstd

using nutstd::Blob;
using nutstd::Stream;

// Leaves the instance on the stack and returns its bytes, or null after raising an error.
SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size)
{
    Blob *b = nutstd::PushNewBlob(v, size);
    return b ? b->Data() : nullptr;
}

SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer *ptr)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, const_cast<char *>(nutstd::kBlobTag)))) return SQ_ERROR;
    if (!p) return sq_throwerror(v, "the blob is invalid");
    *ptr = static_cast<Blob *>(static_cast<Stream *>(p))->Data();
    return SQ_OK;
}

// Returns -1 rather than raising, so a caller can tell "not a blob" apart from an empty blob.
SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, const_cast<char *>(nutstd::kBlobTag)))) return -1;
    if (!p) return -1;
    return static_cast<Blob *>(static_cast<Stream *>(p))->Len();
}

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v)
{
    // "std_blob" is the registry key that PushNewBlob later reads the class from.
    return nutstd::DeclareStream(v, "blob", const_cast<char *>(nutstd::kBlobTag), "std_blob", nutstd::kBlobMethods,
                                 nutstd::kBlobGlobals);
}
