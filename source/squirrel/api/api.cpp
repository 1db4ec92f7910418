// The public C API. Every entry point keeps the documented stack effects, on failure
// too. VM errors are exceptions inside; here they become SQ_ERROR with the last error set.
#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include <squirrel.h>

#include "../compiler/compiler.h"
#include "../vm/array.h"
#include "../vm/classes.h"
#include "../vm/cstack.h"
#include "../vm/strings.h"
#include "../vm/table.h"
#include "../vm/userdata.h"
#include "api_internal.h"

using namespace nut;

namespace nut {

// The inline readers of squirrel.h read VMs, stack values and userdata through views of
// their own; each view must match the layout here. offsetof on the VM and userdata types
// (not standard-layout: they extend the object header) is exact for GCC and Clang.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct ApiViewCheck {
    // The inline readers take a stack value through their own view: it must be just as large, keep
    // the kind byte and the payload at the same offsets, and the kind must stay one byte, or they
    // would read the wrong field.
    static_assert(sizeof(Value) == sizeof(SQValueView) && offsetof(Value, kind_) == offsetof(SQValueView, kind) &&
                      offsetof(Value, i_) == offsetof(SQValueView, u) && sizeof(Kind) == 1,
                  "stack values as the inline readers see them");
    // The readers compare the kind byte against their own constants, so the numbers of Int, Float
    // and UserData must be the same on both sides.
    static_assert(static_cast<int>(Kind::Int) == SQ_VIEW_KIND_INTEGER &&
                      static_cast<int>(Kind::Float) == SQ_VIEW_KIND_FLOAT &&
                      static_cast<int>(Kind::UserData) == SQ_VIEW_KIND_USERDATA,
                  "kinds as the inline readers see them");
    // A VM view reads the stack pointer and the 32-bit top and base straight from the fiber, so
    // all three must sit at the view's offsets with the view's sizes.
    static_assert(offsetof(SQVM, stack) == offsetof(SQVMView, stack) && offsetof(SQVM, top) == offsetof(SQVMView, top) &&
                      offsetof(SQVM, base) == offsetof(SQVMView, base) && sizeof(SQVM::stack) == sizeof(void *) &&
                      sizeof(SQVM::top) == 4 && sizeof(SQVM::base) == 4,
                  "a VM as the inline readers see it");
    // A userdata is read through its type tag and size, and the size must be an SQInteger as the
    // view expects.
    static_assert(sizeof(UserData) == sizeof(SQUserDataView) &&
                      offsetof(UserData, typeTag) == offsetof(SQUserDataView, typeTag) &&
                      offsetof(UserData, size) == offsetof(SQUserDataView, size) &&
                      sizeof(UserData::size) == sizeof(SQInteger),
                  "a userdata as the inline readers see it");
};
#pragma GCC diagnostic pop
// The payload must start where the readers add SQ_VIEW_USERDATA_PAYLOAD to a userdata's address.
static_assert(UserData::PayloadOffset() == SQ_VIEW_USERDATA_PAYLOAD, "userdata memory where the inline readers find it");

// A table presized beyond this is refused: its slot arithmetic is 32-bit, and no real
// table needs the memory such a hint asks for up front.
constexpr SQInteger kMaxTableHint = SQInteger(1) << 26;

// Maps an internal kind to its public object type through a table indexed by the kind's number.
SQObjectType ApiType(Kind k)
{
    // Indexed by static_cast<int>(kind), so the entries follow the Kind order. Each public type
    // appears once, which lets FromApi search it backwards.
    static const SQObjectType kTypes[kKindCount] = {
        OT_NULL,         OT_BOOL,          OT_INTEGER,   OT_FLOAT,    OT_USERPOINTER, OT_STRING,
        OT_TABLE,        OT_ARRAY,         OT_CLOSURE,   OT_NATIVECLOSURE, OT_GENERATOR, OT_USERDATA,
        OT_THREAD,       OT_CLASS,         OT_INSTANCE,  OT_WEAKREF,  OT_FUNCPROTO,   OT_OUTER};
    return kTypes[static_cast<int>(k)];
}

// Builds a public handle from a stack value without taking a reference.
SQObject ToApi(const Value &v)
{
    SQObject o;
    o._type = ApiType(v.kind());
    // The union is zeroed first, so the bytes that a narrower member leaves unset are 0 in every
    // handle.
    o._unVal.raw = 0;
    switch (v.kind()) {
    case Kind::Null: break;
    // A bool goes through the integer member, read with AsInt. FromApi reads it back as nonzero or
    // zero.
    case Kind::Bool:
    case Kind::Int: o._unVal.nInteger = v.AsInt(); break;
    case Kind::Float: o._unVal.fFloat = v.AsFloat(); break;
    case Kind::UserPointer: o._unVal.pUserPointer = v.AsUserPointer(); break;
    // Every reference kind stores just its object pointer; the type field tells which kind it is.
    default: o._unVal.pObject = v.AsObject(); break;
    }
    return o;
}

// Turns a public handle back into a value. The scalar types are rebuilt directly; reference types
// are found through ApiType.
Value FromApi(const SQObject &o)
{
    switch (o._type) {
    case OT_NULL: return Value();
    // Any nonzero integer counts as true, so a hand-built handle with 2 still gives true.
    case OT_BOOL: return Value::Bool(o._unVal.nInteger != 0);
    case OT_INTEGER: return Value::Int(o._unVal.nInteger);
    case OT_FLOAT: return Value::Float(o._unVal.fFloat);
    case OT_USERPOINTER: return Value::UserPtr(o._unVal.pUserPointer);
    default: break;
    }
    // For a reference type, the kinds from String upward are searched for the one with the same
    // public type; OT_TABLE, for example, finds Kind::Table. An unknown type or a null object
    // pointer gives null.
    for (int k = static_cast<int>(Kind::String); k < kKindCount; k++)
        if (ApiType(static_cast<Kind>(k)) == o._type && o._unVal.pObject)
            return Value::Ref(static_cast<Kind>(k), static_cast<Object *>(o._unVal.pObject));
    return Value();
}

Value stackScratch;

// Formats into a 256-byte buffer, so vsnprintf cuts a longer message short. The text then becomes
// the last error through sq_throwerror, whose SQ_ERROR it returns. Callers keep described values
// to 50 characters with %.50s.
SQRESULT ThrowApiError(HSQUIRRELVM v, const char *fmt, ...)
{
    char buf[256];
    va_list vl;
    va_start(vl, fmt);
    vsnprintf(buf, sizeof(buf), fmt, vl);
    va_end(vl);
    return sq_throwerror(v, buf);
}

// Reports a failed allocation with the runtime's own outOfMemory value instead of building a
// message, which could itself need memory.
SQRESULT OutOfMemory(HSQUIRRELVM v)
{
    v->lastError = v->rt->outOfMemory;
    return SQ_ERROR;
}

// Compiles a parameter type mask into one entry per parameter. Each letter adds type bits; a '|'
// joins the next letter into the same parameter; '.' means any type (-1); spaces are skipped. For
// example "n|s.t" gives {FLOAT|INTEGER|STRING, -1, TABLE}. An unknown letter fails.
bool CompileTypeMask(const char *typemask, std::vector<SQInteger> &masks)
{
    SQInteger mask = 0;
    for (const char *p = typemask; *p; p++) {
        switch (*p) {
        case 'o': mask |= _RT_NULL; break;
        case 'i': mask |= _RT_INTEGER; break;
        case 'f': mask |= _RT_FLOAT; break;
        case 'n': mask |= _RT_FLOAT | _RT_INTEGER; break;
        case 's': mask |= _RT_STRING; break;
        case 't': mask |= _RT_TABLE; break;
        case 'a': mask |= _RT_ARRAY; break;
        case 'u': mask |= _RT_USERDATA; break;
        case 'c': mask |= _RT_CLOSURE | _RT_NATIVECLOSURE; break;
        case 'b': mask |= _RT_BOOL; break;
        case 'g': mask |= _RT_GENERATOR; break;
        case 'p': mask |= _RT_USERPOINTER; break;
        case 'v': mask |= _RT_THREAD; break;
        case 'x': mask |= _RT_INSTANCE; break;
        case 'y': mask |= _RT_CLASS; break;
        case 'r': mask |= _RT_WEAKREF; break;
        // '.' ends its parameter as -1 and drops any bits gathered before it, so "i|." gives just
        // -1.
        case '.':
            masks.push_back(-1);
            mask = 0;
            continue;
        case ' ': continue;
        default: return false;
        }
        // A '|' after a letter keeps the mask open: it is stepped over, and the loop's own step
        // moves on to the next letter.
        if (p[1] == '|') {
            p++;
            // A trailing '|' with nothing after it is refused rather than ending the parameter.
            if (p[1] == 0) return false;
            continue;
        }
        // A letter with no '|' after it completes its parameter, and the mask restarts empty.
        masks.push_back(mask);
        mask = 0;
    }
    return true;
}

// Raises the type error inside Guarded, because Describe builds a string that may find no memory.
// It returns false, so a bool check can end with it directly.
bool WrongType(HSQUIRRELVM v, Kind k, const Value &found)
{
    Guarded(v, [&] {
        Value d = v->Describe(found);
        // KindName gives the expected kind; the description of the found value is cut to 50
        // characters.
        ThrowApiError(v, "wrong argument type, expected '%s' got '%.50s'", KindName(k), d.As<Str>()->chars);
    });
    return false;
}

} // namespace nut

namespace {

// Every push in this file goes through PushChecked.
void Push(HSQUIRRELVM v, Value val) { v->PushChecked(val); }

SQRESULT InvalidType(HSQUIRRELVM v, Kind k) { return ThrowApiError(v, "unexpected type %s", KindName(k)); }

// Declares out and returns SQ_ERROR from the enclosing function, or from the enclosing lambda,
// when CheckType refuses the slot's kind.
#define TYPED(v, idx, kind, out)                                                                                    \
    Value *out;                                                                                                     \
    if (!CheckType(v, idx, kind, out)) return SQ_ERROR

// Counts only the values above the frame's base.
#define NEED_PARAMS(v, n)                                                                                           \
    if (sq_gettop(v) < (n)) return ThrowApiError(v, "not enough params in the stack")

// After a failed push of an entry point without a result: null in its place, where the
// stack has room. Out of line, as failures are rare.
[[gnu::noinline]] void PushNullInstead(HSQUIRRELVM v)
{
    // The push runs under Guarded, so a failure here too ends in a return instead of a raise.
    Guarded(v, [&] { Push(v, Value()); });
}

// Runs `push`, which pushes one value, for the entry points without a result; true when it
// pushed. When making or pushing the value fails, null takes its place and the last error
// says why. With `InScript`, a call under a script call (from a native, a hook or an error
// handler) raises the script's error instead, at the native's call, since a native cannot
// tell that such a push failed. The success path costs nothing more than the push.
template <bool InScript, typename PushFn> [[gnu::always_inline]] inline bool PushOrNull(HSQUIRRELVM v, PushFn push)
{
    // On success the push's own result is all there is: no error is touched.
    try {
        push();
        return true;
    } catch (ScriptError &) {
        // Under a script call the error goes up to the native's caller. Otherwise the
        // ScriptError's last error stays, and null is pushed.
        if (InScript && InScriptCall(v)) throw;
    } catch (std::bad_alloc &) {
        if (InScript && InScriptCall(v)) throw;
        // The VM's containers report growth past their limit as length_error, so both exceptions
        // read as out of memory.
        OutOfMemory(v);
    } catch (std::length_error &) {
        if (InScript && InScriptCall(v)) throw;
        OutOfMemory(v);
    }
    PushNullInstead(v);
    return false;
}
// The default for pushes whose failure can surface as the script's error.
template <typename Make> [[gnu::always_inline]] inline bool PushMade(HSQUIRRELVM v, Make make)
{
    return PushOrNull<true>(v, [&] { Push(v, make()); });
}
// Never rethrows, even under a script call. It is used where the caller gives a size that can ask
// too much, so that the caller sees null and the out-of-memory error instead.
template <typename Make> [[gnu::always_inline]] inline bool PushMadeOrNull(HSQUIRRELVM v, Make make)
{
    return PushOrNull<false>(v, [&] { Push(v, make()); });
}
// Pushes a value that is already made. Only the push itself can fail.
[[gnu::always_inline]] inline void PushValue(HSQUIRRELVM v, const Value &val)
{
    PushOrNull<true>(v, [&] { v->PushChecked(val); });
}

// A read cursor over a caller's buffer, fed to the compiler one character at a time.
struct BufferSource {
    const SQChar *buf;
    SQInteger pos;
    SQInteger size;
};

// Returns each character as unsigned, so a byte such as 0xE9 reads as 233 and not as a negative
// value. It returns 0 once pos reaches size.
SQInteger ReadBuffer(SQUserPointer p)
{
    BufferSource *b = static_cast<BufferSource *>(p);
    if (b->pos >= b->size) return 0;
    return static_cast<unsigned char>(b->buf[b->pos++]);
}

} // namespace

// VM

HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
    // Declared outside the try, so a failure after the runtime was built can still tear it down.
    Runtime *rt = nullptr;
    try {
        rt = new Runtime();
        // The main fiber has no friend VM; the initial stack size is passed as given.
        Fiber *f = Fiber::New(rt, nullptr, initialstacksize);
        rt->mainFiber = Value::Ref(Kind::Thread, f);
        // The root table starts empty, and the base library is registered into it next.
        f->rootTable = Value::Ref(Kind::Table, Table::New(rt, 0));
        SQVM *v = static_cast<SQVM *>(f);
        RegisterBaseLib(v);
        return v;
    } catch (std::bad_alloc &) {
    } catch (std::length_error &) {
    }
    // Only a runtime that was built needs teardown: Shutdown first, then delete.
    if (rt) {
        rt->Shutdown();
        delete rt;
    }
    return nullptr;
}

// Makes a fiber on the friend's runtime and pushes it onto the friend's stack. That stack value is
// what keeps it referenced.
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
    Fiber *f = nullptr;
    const bool pushed = PushMade(friendvm, [&] {
        f = Fiber::New(friendvm->rt, friendvm, initialstacksize);
        return Value::Ref(Kind::Thread, f);
    });
    // f is only read when the push succeeded.
    return pushed ? static_cast<SQVM *>(f) : nullptr; // not pushed, it is gone again
}

// Shuts down and frees the whole runtime, which every thread made from it shares. The thread
// passed in only leads to the runtime.
void sq_close(HSQUIRRELVM v)
{
    Runtime *rt = v->rt;
    rt->Shutdown();
    delete rt;
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
    // A suspended thread reports suspended even though its frames are still there. Otherwise any
    // frame means it is running.
    if (v->suspended) return SQ_VMSTATE_SUSPENDED;
    return v->frames.empty() ? SQ_VMSTATE_IDLE : SQ_VMSTATE_RUNNING;
}

SQInteger sq_getversion() { return SQUIRREL_VERSION_NUMBER; }

// Only a closure, a native closure or null is taken and popped. Any other value stays on the stack
// and the handler is left as it was.
void sq_seterrorhandler(HSQUIRRELVM v)
{
    Value &o = StackAt(v, -1);
    if (o.kind() == Kind::Closure || o.kind() == Kind::NativeClosure || o.IsNull()) {
        v->errorHandler = o;
        v->Pop();
    }
}

// The plain foreign pointer and release hook belong to this thread; the shared ones belong to the
// runtime, so every thread of it sees them.
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->foreign = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->foreign; }
void sq_setsharedforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->rt->foreign = p; }
SQUserPointer sq_getsharedforeignptr(HSQUIRRELVM v) { return v->rt->foreign; }
void sq_setvmreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook) { v->releaseHook = hook; }
SQRELEASEHOOK sq_getvmreleasehook(HSQUIRRELVM v) { return v->releaseHook; }
void sq_setsharedreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook) { v->rt->releaseHook = hook; }
SQRELEASEHOOK sq_getsharedreleasehook(HSQUIRRELVM v) { return v->rt->releaseHook; }

// Both functions are stored on the runtime, so every thread of it prints through them.
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc)
{
    v->rt->printFn = printfunc;
    v->rt->errorFn = errfunc;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return v->rt->printFn; }
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) { return v->rt->errorFn; }

SQRESULT sq_suspendvm(HSQUIRRELVM v) { return v->Suspend(); }

void sq_requeststop(HSQUIRRELVM v) { v->rt->RequestStop(); }

// Resumes a suspended thread, optionally handing it the value on top as the result of its suspend
// call. Errors are reported as SQ_ERROR with the last error set.
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool wakeupret, SQBool retval, SQBool raiseerror, SQBool throwerror)
{
    return Guarded(v, [&]() -> SQRESULT {
        if (!v->suspended) return ThrowApiError(v, "cannot resume a vm that is not running any code");
        // A resume nests one more native level, so it is refused once that would pass
        // kMaxNativeDepth or the C stack runs low.
        if (v->nativeDepth + 1 > kMaxNativeDepth || CStackLow()) return ThrowApiError(v, "Native stack overflow");
        // The top value goes into the slot the suspend named, if there is one, and is popped
        // either way.
        if (wakeupret) {
            if (v->suspendRetSlot >= 0) v->stack[v->suspendRetSlot] = StackAt(v, -1);
            v->Pop();
        } else if (v->suspendRetSlot >= 0) {
            v->stack[v->suspendRetSlot].SetNull();
        }
        v->suspended = false;
        Value out;
        try {
            Fiber::CountCaller caller(v->rt);
            // A ScriptError from the resumed code becomes SQ_ERROR, with nothing pushed. The
            // result is pushed only on success, and only when asked for.
            v->Execute(raiseerror != 0, out, throwerror != 0);
        } catch (ScriptError &) {
            return SQ_ERROR;
        }
        if (retval) Push(v, out);
        return SQ_OK;
    });
}

// Compiler

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar *sourcename, SQBool raiseerror)
{
    // Compiles from the reader into a prototype, then pushes a closure over it. Compile reports
    // its own errors according to raiseerror.
    return Guarded(v, [&]() -> SQRESULT {
        Value proto;
        if (!Compile(v, read, p, sourcename, raiseerror != 0, proto)) return SQ_ERROR;
        // The closure keeps a weak reference to the root table; it gets no root when the root
        // table is not a table (it may be null).
        WeakRef *root = v->rootTable.kind() == Kind::Table ? GetWeakRef(v->rootTable) : nullptr;
        Push(v, Value::Ref(Kind::Closure, Closure::New(v->rt, proto.As<Proto>(), root)));
        return SQ_OK;
    });
}

// The source is read from this frame's BufferSource, which sq_compile uses up before it returns.
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar *s, SQInteger size, const SQChar *sourcename,
                          SQBool raiseerror)
{
    BufferSource b{s, 0, size};
    return sq_compile(v, ReadBuffer, &b, sourcename, raiseerror);
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { v->rt->debugInfo = enable != 0; }
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) { v->rt->notifyAllExceptions = enable != 0; }
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { v->rt->compilerErrorHandler = f; }

// Stack

void sq_push(HSQUIRRELVM v, SQInteger idx)
{
    // The value is copied out of its slot before the push, so the push never reads from a slot
    // while it is growing the stack.
    Value val = StackAt(v, idx);
    PushValue(v, val);
}

void sq_pop(HSQUIRRELVM v, SQInteger n)
{
    // Never pops below the frame's base. Asking for 5 values with 3 above the base pops 3.
    for (SQInteger i = 0; i < n && v->top > v->base; i++) v->Pop();
}

void sq_poptop(HSQUIRRELVM v) { sq_pop(v, 1); }

void sq_remove(HSQUIRRELVM v, SQInteger idx)
{
    // A positive idx counts from the base (1 is the first value); a negative one counts from the
    // top (-1 is the top). With base 10 and top 14, idx 2 is slot 11 and idx -1 is slot 13.
    int64_t slot = idx > 0 ? static_cast<int64_t>(v->base) + idx - 1 : static_cast<int64_t>(v->top) + idx;
    // An index outside the frame removes nothing and reports nothing.
    if (slot < v->base || slot >= v->top) return;
    // The values above the slot move down one place, and the now-duplicate last slot is popped.
    for (uint32_t i = static_cast<uint32_t>(slot); i + 1 < v->top; i++) v->stack[i] = std::move(v->stack[i + 1]);
    v->Pop();
}

SQInteger sq_gettop(HSQUIRRELVM v) { return static_cast<SQInteger>(v->top - v->base); }

void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
    // Shrinks by popping, or grows by pushing nulls one at a time. A failed null push leaves its
    // own null-or-error result.
    SQInteger top = sq_gettop(v);
    if (top > newtop)
        sq_pop(v, top - newtop);
    else
        while (top++ < newtop) sq_pushnull(v);
}

SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
    // A negative size asks for nothing.
    return Guarded(v, [&] { v->EnsureStack(static_cast<uint32_t>(nsize < 0 ? 0 : nsize)); });
}

SQInteger sq_cmp(HSQUIRRELVM v)
{
    // Compares the top value with the one below it. A comparison that raises gives 0.
    Value a = StackAt(v, -1), b = StackAt(v, -2);
    SQInteger r = 0;
    try {
        r = v->Compare(a, b);
    } catch (ScriptError &) {
    }
    return r;
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
    // The value is read from src's stack and pushed onto dest's, so a failure is reported on dest.
    Value val = StackAt(src, idx);
    PushValue(dest, val);
}

// Creating values

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
    // Returns a pointer to the new payload, or null when the push failed.
    UserData *u = nullptr;
    const bool pushed = PushMadeOrNull(v, [&] {
        // A size beyond kMaxStringLength is refused as out of memory before anything is allocated.
        if (size > static_cast<SQUnsignedInteger>(kMaxStringLength)) throw std::bad_alloc();
        u = UserData::New(v->rt, static_cast<SQInteger>(size));
        return Value::Ref(Kind::UserData, u);
    });
    return pushed ? u->Payload() : nullptr;
}

void sq_newtable(HSQUIRRELVM v)
{
    PushMade(v, [&] { return Value::Ref(Kind::Table, Table::New(v->rt, 0)); });
}

// A size within the limits can still find no memory: that is refused the same way.
void sq_newtableex(HSQUIRRELVM v, SQInteger initialcapacity)
{
    // The hint limit is 2^26, that is 67108864 slots.
    PushMadeOrNull(v, [&] {
        if (initialcapacity > kMaxTableHint) throw std::bad_alloc();
        return Value::Ref(Kind::Table, Table::New(v->rt, initialcapacity));
    });
}

void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
    PushMadeOrNull(v, [&] {
        // A size above kMaxArraySize is refused as out of memory without trying.
        if (size > kMaxArraySize) throw std::bad_alloc();
        return Value::Ref(Kind::Array, Array::New(v->rt, size));
    });
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
    // Holds the new closure between the popping of its free variables and its push. When making it
    // failed, hold stays null, and null is pushed.
    Value hold;
    auto make = [&] {
        NativeClosure *nc = NativeClosure::New(v->rt, func, static_cast<uint32_t>(nfreevars));
        hold = Value::Ref(Kind::NativeClosure, nc);
        // Free variable i comes from i below the top. With ... A B on the stack and 2 variables,
        // freeVars[0] is B and freeVars[1] is A.
        for (SQUnsignedInteger i = 0; i < nfreevars; i++) nc->freeVars[i] = StackAt(v, -1 - static_cast<SQInteger>(i));
    };
    if (InScriptCall(v))
        make(); // a failure raises the script's error at the native's call
    else
        Guarded(v, make); // on failure the free variables go all the same, and null comes instead
    sq_pop(v, static_cast<SQInteger>(nfreevars)); // the former top is free variable 0
    PushValue(v, hold);
}

// Sets a native closure's argument check. SQ_MATCHTYPEMASKSTRING makes the count the number of
// compiled masks, so "tsn" gives 3. A null typemask leaves the mask list empty.
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar *typemask)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value &o = StackAt(v, -1);
        if (o.kind() != Kind::NativeClosure) return ThrowApiError(v, "native closure expected");
        NativeClosure *nc = o.As<NativeClosure>();
        std::vector<SQInteger> masks;
        if (typemask && !CompileTypeMask(typemask, masks)) return ThrowApiError(v, "invalid typemask");
        nc->SetParamCheck(nparamscheck == SQ_MATCHTYPEMASKSTRING ? static_cast<SQInteger>(masks.size()) : nparamscheck);
        // The masks move into the closure only after the whole string compiled, so an invalid mask
        // changes nothing.
        nc->SetTypeMask(std::move(masks));
        return SQ_OK;
    });
}

// Binds a copy, not the closure at idx. The environment on top is popped and the bound clone
// pushed, while the original stays where it was.
SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value o = StackAt(v, idx);
        if (o.kind() != Kind::Closure && o.kind() != Kind::NativeClosure)
            return ThrowApiError(v, "the target is not a closure");
        Value env = StackAt(v, -1);
        if (env.kind() != Kind::Table && env.kind() != Kind::Class && env.kind() != Kind::Instance)
            return ThrowApiError(v, "invalid environment");
        // Only a weak reference to the environment is kept, so the bound closure does not keep its
        // environment alive.
        WeakRef *w = GetWeakRef(env);
        Value copy;
        if (o.kind() == Kind::Closure) {
            Closure *c = o.As<Closure>()->Clone();
            copy = Value::Ref(Kind::Closure, c);
            c->BindEnv(w);
        } else {
            NativeClosure *c = o.As<NativeClosure>()->Clone();
            copy = Value::Ref(Kind::NativeClosure, c);
            // The clone drops its copied environment's reference before taking one on the new weak
            // reference.
            if (c->env) ReleaseObject(c->env);
            c->env = w;
            w->refs++;
        }
        v->Pop();
        Push(v, copy);
        return SQ_OK;
    });
}

// Changes the closure in place (every holder of it sees the new root) and pops the table.
SQRESULT sq_setclosureroot(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value c = StackAt(v, idx);
        Value t = StackAt(v, -1);
        if (c.kind() != Kind::Closure) return ThrowApiError(v, "closure expected");
        if (t.kind() != Kind::Table) return ThrowApiError(v, "ivalid type");
        c.As<Closure>()->SetRoot(GetWeakRef(t));
        v->Pop();
        return SQ_OK;
    });
}

SQRESULT sq_getclosureroot(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value c = StackAt(v, idx);
        if (c.kind() != Kind::Closure) return ThrowApiError(v, "closure expected");
        WeakRef *r = c.As<Closure>()->root;
        // A root that was never set, or whose table is gone, reads as the thread's root table.
        Value root = r ? r->Get() : Value();
        Push(v, root.IsNull() ? v->rootTable : root);
        return SQ_OK;
    });
}

void sq_pushstring(HSQUIRRELVM v, const SQChar *s, SQInteger len)
{
    // A null string pushes null; otherwise the runtime builds the string from s and len.
    PushMade(v, [&] { return s ? v->rt->String(s, len) : Value(); });
}

void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { PushValue(v, Value::Float(f)); }
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { PushValue(v, Value::Int(n)); }
void sq_pushbool(HSQUIRRELVM v, SQBool b) { PushValue(v, Value::Bool(b != 0)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { PushValue(v, Value::UserPtr(p)); }
void sq_pushnull(HSQUIRRELVM v) { PushValue(v, Value()); }
void sq_pushthread(HSQUIRRELVM v, HSQUIRRELVM thread) { PushValue(v, Value::Ref(Kind::Thread, thread)); }

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return ApiType(StackAt(v, idx).kind()); }

SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&] {
        Value o = StackAt(v, idx);
        Push(v, v->TypeOf(o));
    });
}

SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&] {
        Value o = StackAt(v, idx);
        Push(v, v->ToString(o));
    });
}

// Uses the script's own falsiness, so null, false, 0 and 0.0 all give SQFalse.
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool *b) { *b = StackAt(v, idx).IsFalsy() ? SQFalse : SQTrue; }

// The size of the value at idx. For an instance or a class it is the class's userdata size, not a
// count of members.
SQInteger sq_getsize_slow(HSQUIRRELVM v, SQInteger idx)
{
    Value &o = StackAt(v, idx);
    switch (o.kind()) {
    case Kind::String: return o.As<Str>()->len;
    case Kind::Table: return o.As<Table>()->Count();
    case Kind::Array: return o.As<Array>()->Size();
    case Kind::UserData: return o.As<UserData>()->size;
    case Kind::Instance: return o.As<Instance>()->cls->udSize;
    case Kind::Class: return o.As<Class>()->udSize;
    // Any other kind raises, and the SQ_ERROR result comes back as the size.
    default: return InvalidType(v, o.kind());
    }
}

SQHash sq_gethash(HSQUIRRELVM v, SQInteger idx) { return HashKey(StackAt(v, idx)); }

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        TYPED(v, idx, Kind::Class, o);
        Class *b = o->As<Class>()->base;
        // A class with no base pushes null.
        Push(v, b ? Value::Ref(Kind::Class, b) : Value());
        return SQ_OK;
    });
}

SQBool sq_instanceof(HSQUIRRELVM v)
{
    // Either of the top two values may be the instance.
    Value a = StackAt(v, -1), b = StackAt(v, -2);
    // Hosts use both argument orders.
    if (a.kind() == Kind::Instance && b.kind() == Kind::Class) return a.As<Instance>()->InstanceOf(b.As<Class>());
    if (b.kind() == Kind::Instance && a.kind() == Kind::Class) return b.As<Instance>()->InstanceOf(a.As<Class>());
    // A class against a value that is not an instance is just false. Two values with no class
    // among them raise and also give SQFalse.
    if (a.kind() == Kind::Class || b.kind() == Kind::Class) return SQFalse;
    ThrowApiError(v, "invalid param type");
    return SQFalse;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar **c)
{
    // Not under Guarded: the type check fails straight out with SQ_ERROR.
    TYPED(v, idx, Kind::String, o);
    *c = o->As<Str>()->chars;
    return SQ_OK;
}

SQRESULT sq_getinteger_slow(HSQUIRRELVM v, SQInteger idx, SQInteger *i)
{
    Value &o = StackAt(v, idx);
    // Either number kind is converted; anything else fails without setting an error.
    if (!o.IsNumber()) return SQ_ERROR;
    *i = o.ToInt();
    return SQ_OK;
}

SQRESULT sq_getfloat_slow(HSQUIRRELVM v, SQInteger idx, SQFloat *f)
{
    Value &o = StackAt(v, idx);
    if (!o.IsNumber()) return SQ_ERROR;
    *f = o.ToFloat();
    return SQ_OK;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool *b)
{
    Value &o = StackAt(v, idx);
    // Only a real bool is read; an integer fails with no error set.
    if (o.kind() != Kind::Bool) return SQ_ERROR;
    *b = o.AsBool() ? SQTrue : SQFalse;
    return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM *thread)
{
    TYPED(v, idx, Kind::Thread, o);
    *thread = static_cast<SQVM *>(o->As<Fiber>());
    return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p)
{
    TYPED(v, idx, Kind::UserPointer, o);
    *p = o->AsUserPointer();
    return SQ_OK;
}

SQRESULT sq_getuserdata_slow(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer *typetag)
{
    TYPED(v, idx, Kind::UserData, o);
    *p = o->As<UserData>()->Payload();
    // The type tag is written only when its pointer is given.
    if (typetag) *typetag = o->As<UserData>()->typeTag;
    return SQ_OK;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
    Value &o = StackAt(v, idx);
    switch (o.kind()) {
    case Kind::UserData: o.As<UserData>()->typeTag = typetag; return SQ_OK;
    case Kind::Class: o.As<Class>()->typeTag = typetag; return SQ_OK;
    default: return ThrowApiError(v, "invalid object type");
    }
}

// An instance reports its class's tag. A handle of any other kind fails without touching the VM.
SQRESULT sq_getobjtypetag(const HSQOBJECT *o, SQUserPointer *typetag)
{
    Value val = FromApi(*o);
    switch (val.kind()) {
    case Kind::Instance: *typetag = val.As<Instance>()->cls->typeTag; return SQ_OK;
    case Kind::UserData: *typetag = val.As<UserData>()->typeTag; return SQ_OK;
    case Kind::Class: *typetag = val.As<Class>()->typeTag; return SQ_OK;
    default: return SQ_ERROR;
    }
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer *typetag)
{
    // Goes through a public handle so that one lookup serves both entry points. Only this one
    // raises on failure.
    SQObject o = ToApi(StackAt(v, idx));
    if (SQ_FAILED(sq_getobjtypetag(&o, typetag))) return ThrowApiError(v, "invalid object type");
    return SQ_OK;
}

// Kinds other than userdata, instance and class ignore the hook without an error.
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
    Value &o = StackAt(v, idx);
    switch (o.kind()) {
    case Kind::UserData: o.As<UserData>()->hook = hook; break;
    case Kind::Instance: o.As<Instance>()->hook = hook; break;
    case Kind::Class: o.As<Class>()->hook = hook; break;
    default: break;
    }
}

SQRELEASEHOOK sq_getreleasehook(HSQUIRRELVM v, SQInteger idx)
{
    Value &o = StackAt(v, idx);
    switch (o.kind()) {
    case Kind::UserData: return o.As<UserData>()->hook;
    case Kind::Instance: return o.As<Instance>()->hook;
    case Kind::Class: return o.As<Class>()->hook;
    default: return nullptr;
    }
}

// One pad per runtime, shared by its threads. It only ever grows, and holds at least one byte, so
// data() is never null. A later, larger request may move it and leave earlier pointers stale.
SQChar *sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize)
{
    std::vector<char> &pad = v->rt->scratch;
    auto grow = [&] {
        if (minsize > 0 && pad.size() < static_cast<size_t>(minsize)) pad.resize(static_cast<size_t>(minsize));
        if (pad.empty()) pad.resize(1);
    };
    // Outside a script call, a failed resize returns null with the error set.
    if (InScriptCall(v))
        grow(); // a failure raises the script's error at the native's call
    else if (SQ_FAILED(Guarded(v, grow)))
        return nullptr;
    return pad.data();
}

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger *nparams, SQUnsignedInteger *nfreevars)
{
    Value &o = StackAt(v, idx);
    if (o.kind() == Kind::Closure) {
        Closure *c = o.As<Closure>();
        *nparams = static_cast<SQUnsignedInteger>(c->proto->params.size());
        *nfreevars = c->nups;
        return SQ_OK;
    }
    if (o.kind() == Kind::NativeClosure) {
        NativeClosure *c = o.As<NativeClosure>();
        *nparams = static_cast<SQUnsignedInteger>(c->paramCheck);
        *nfreevars = c->nfree;
        return SQ_OK;
    }
    return ThrowApiError(v, "the object is not a closure");
}

SQRESULT sq_getclosurename(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value o = StackAt(v, idx);
        if (o.kind() == Kind::Closure) {
            // Pushes the stored name value as it is; a closure without a name pushes whatever the
            // prototype holds.
            Push(v, o.As<Closure>()->proto->name);
            return SQ_OK;
        }
        if (o.kind() == Kind::NativeClosure) {
            Push(v, o.As<NativeClosure>()->name);
            return SQ_OK;
        }
        return ThrowApiError(v, "the target is not a closure");
    });
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar *name)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value &o = StackAt(v, idx);
        if (o.kind() != Kind::NativeClosure) return ThrowApiError(v, "the object is not a nativeclosure");
        o.As<NativeClosure>()->name = v->rt->String(name);
        return SQ_OK;
    });
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
    Value &o = StackAt(v, idx);
    if (o.kind() != Kind::Instance) return ThrowApiError(v, "the object is not a class instance");
    o.As<Instance>()->up = p;
    return SQ_OK;
}

// p is written before the tag is checked. The tag matches when the class or any of its bases
// carries it.
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer typetag)
{
    Value &o = StackAt(v, idx);
    if (o.kind() != Kind::Instance) return ThrowApiError(v, "the object is not a class instance");
    *p = o.As<Instance>()->up;
    if (typetag) {
        for (Class *c = o.As<Instance>()->cls; c; c = c->base)
            if (c->typeTag == typetag) return SQ_OK;
        return ThrowApiError(v, "invalid type tag");
    }
    return SQ_OK;
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
    Value &o = StackAt(v, idx);
    if (o.kind() != Kind::Class) return ThrowApiError(v, "the object is not a class");
    // A locked class refuses to change its userdata size; a negative size becomes 0.
    if (o.As<Class>()->locked) return ThrowApiError(v, "the class is locked");
    o.As<Class>()->udSize = udsize < 0 ? 0 : udsize;
    return SQ_OK;
}

// Pushes a new class, with the base on top as its base when hasbase is set.
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
    return Guarded(v, [&]() -> SQRESULT {
        Class *base = nullptr;
        Value baseVal;
        if (hasbase) {
            baseVal = StackAt(v, -1);
            if (baseVal.kind() != Kind::Class) return ThrowApiError(v, "invalid base type");
            base = baseVal.As<Class>();
        }
        Value cls = Value::Ref(Kind::Class, Class::New(v->rt, base));
        // The base is popped only after the class holds it, so it stays referenced throughout.
        if (hasbase) v->Pop();
        Push(v, cls);
        return SQ_OK;
    });
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        TYPED(v, idx, Kind::Class, o);
        Push(v, Value::Ref(Kind::Instance, Instance::New(v->rt, o->As<Class>())));
        return SQ_OK;
    });
}

// A null key sets the class's own attributes; any other key must name an existing member. Key and
// value are popped, and the old attributes are pushed in their place.
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        TYPED(v, idx, Kind::Class, o);
        Value cls = *o;
        Value key = StackAt(v, -2), val = StackAt(v, -1);
        Value old;
        Class *c = cls.As<Class>();
        if (key.IsNull()) {
            old = c->attributes;
            c->attributes = val;
        } else if (c->GetAttributes(key, old)) {
            c->SetAttributes(key, val);
        } else {
            // An unknown member leaves key and value on the stack.
            return ThrowApiError(v, "wrong index");
        }
        v->Pop(2);
        Push(v, old);
        return SQ_OK;
    });
}

// The key on top is popped and replaced by the attributes found. A null key reads the class's own
// attributes.
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        TYPED(v, idx, Kind::Class, o);
        Value cls = *o;
        Value key = StackAt(v, -1);
        Value attrs;
        Class *c = cls.As<Class>();
        if (key.IsNull())
            attrs = c->attributes;
        else if (!c->GetAttributes(key, attrs))
            return ThrowApiError(v, "wrong index");
        v->Pop();
        Push(v, attrs);
        return SQ_OK;
    });
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        TYPED(v, idx, Kind::Instance, o);
        Push(v, Value::Ref(Kind::Class, o->As<Instance>()->cls));
        return SQ_OK;
    });
}

// Reference values get a weak reference; scalars are pushed as they are, since they have no object
// to refer to.
void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
    Value o = StackAt(v, idx);
    PushMade(v, [&] { return o.IsRef() ? Value::Ref(Kind::WeakRef, GetWeakRef(o)) : o; });
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value o = StackAt(v, idx);
        if (o.kind() != Kind::WeakRef) return ThrowApiError(v, "the object must be a weakref");
        Push(v, o.As<WeakRef>()->Get());
        return SQ_OK;
    });
}

// Integers, floats and bools share one delegate under Kind::Int, and native closures use the
// closure delegate.
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t)
{
    return Guarded(v, [&]() -> SQRESULT {
        Kind k;
        switch (t) {
        case OT_TABLE: k = Kind::Table; break;
        case OT_ARRAY: k = Kind::Array; break;
        case OT_STRING: k = Kind::String; break;
        case OT_INTEGER:
        case OT_FLOAT:
        case OT_BOOL: k = Kind::Int; break;
        case OT_GENERATOR: k = Kind::Generator; break;
        case OT_CLOSURE:
        case OT_NATIVECLOSURE: k = Kind::Closure; break;
        case OT_THREAD: k = Kind::Thread; break;
        case OT_CLASS: k = Kind::Class; break;
        case OT_INSTANCE: k = Kind::Instance; break;
        case OT_WEAKREF: k = Kind::WeakRef; break;
        default: return ThrowApiError(v, "the type doesn't have a default delegate");
        }
        // delegates is indexed by the kind's number, so it holds one entry per kind.
        Push(v, v->rt->delegates[static_cast<int>(k)]);
        return SQ_OK;
    });
}

// Turns the key on top into a handle: a field keeps its slot index and is not static, while a
// shared member gets SharedIndex(slot) and is static. The key is popped only on success.
SQRESULT sq_getmemberhandle(HSQUIRRELVM v, SQInteger idx, HSQMEMBERHANDLE *handle)
{
    TYPED(v, idx, Kind::Class, o);
    SQInteger slot;
    if (!o->As<Class>()->Lookup(StackAt(v, -1), slot)) return ThrowApiError(v, "wrong index");
    handle->_static = IsFieldSlot(slot) ? SQFalse : SQTrue;
    handle->_index = IsFieldSlot(slot) ? slot : SharedIndex(slot);
    v->Pop();
    return SQ_OK;
}

// Finds the slot a handle names, checking the index against the instance's fields, the class's
// fields or the class's shared members. It raises and gives null otherwise.
static Value *MemberByHandle(HSQUIRRELVM v, const Value &self, const HSQMEMBERHANDLE *h)
{
    Class *c;
    if (self.kind() == Kind::Instance) {
        Instance *inst = self.As<Instance>();
        c = inst->cls;
        if (!h->_static) {
            if (h->_index < 0 || static_cast<uint32_t>(h->_index) >= inst->nfields) {
                ThrowApiError(v, "wrong index");
                return nullptr;
            }
            return &inst->fields[h->_index];
        }
    } else if (self.kind() == Kind::Class) {
        c = self.As<Class>();
        if (!h->_static) {
            if (h->_index < 0 || static_cast<size_t>(h->_index) >= c->fields.size()) {
                ThrowApiError(v, "wrong index");
                return nullptr;
            }
            return &c->fields[static_cast<size_t>(h->_index)];
        }
    } else {
        ThrowApiError(v, "wrong type(expected class or instance)");
        return nullptr;
    }
    // Static handles on an instance reach its class's shared members.
    if (h->_index < 0 || static_cast<size_t>(h->_index) >= c->shared.size()) {
        ThrowApiError(v, "wrong index");
        return nullptr;
    }
    return &c->shared[static_cast<size_t>(h->_index)];
}

SQRESULT sq_getbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE *handle)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value self = StackAt(v, idx);
        Value *slot = MemberByHandle(v, self, handle);
        if (!slot) return SQ_ERROR;
        // The slot is read through Deref before the push.
        Push(v, Deref(*slot));
        return SQ_OK;
    });
}

// Not under Guarded: the value on top is written into the slot and popped. Nothing is pushed.
SQRESULT sq_setbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE *handle)
{
    Value self = StackAt(v, idx);
    Value *slot = MemberByHandle(v, self, handle);
    if (!slot) return SQ_ERROR;
    *slot = StackAt(v, -1);
    v->Pop();
    return SQ_OK;
}

// Manipulating objects

void sq_pushroottable(HSQUIRRELVM v) { PushValue(v, v->rootTable); }
void sq_pushregistrytable(HSQUIRRELVM v) { PushValue(v, v->rt->registry); }
void sq_pushconsttable(HSQUIRRELVM v) { PushValue(v, v->rt->consts); }

// Null is accepted, and clears the thread's root table.
SQRESULT sq_setroottable(HSQUIRRELVM v)
{
    Value o = StackAt(v, -1);
    if (o.kind() != Kind::Table && !o.IsNull()) return ThrowApiError(v, "ivalid type");
    v->rootTable = o;
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
    Value o = StackAt(v, -1);
    if (o.kind() != Kind::Table) return ThrowApiError(v, "ivalid type, expected table");
    v->rt->consts = o;
    v->Pop();
    return SQ_OK;
}

// Needs the object at idx plus the key and the value on top. A null key returns with both still on
// the stack; otherwise they are popped whatever the result.
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    NEED_PARAMS(v, 3);
    Value self = StackAt(v, idx);
    Value key = StackAt(v, -2), val = StackAt(v, -1);
    if (key.IsNull()) return ThrowApiError(v, "null is not a valid key");
    if (self.kind() != Kind::Table && self.kind() != Kind::Class) {
        v->Pop(2);
        return InvalidType(v, self.kind());
    }
    SQRESULT r = Guarded(v, [&] { v->NewSlot(self, key, val, bstatic != 0); });
    v->Pop(2);
    return r;
}

// A null key returns before the pop. With pushval, the deleted value is pushed once the key is
// gone.
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    NEED_PARAMS(v, 2);
    TYPED(v, idx, Kind::Table, o);
    Value self = *o;
    Value key = StackAt(v, -1);
    if (key.IsNull()) return ThrowApiError(v, "null is not a valid key");
    Value old;
    SQRESULT r = Guarded(v, [&] { old = v->Delete(self, key); });
    v->Pop();
    if (SQ_SUCCEEDED(r) && pushval) r = Guarded(v, [&] { Push(v, old); });
    return r;
}

// Key and value are popped only when the set succeeds; after a failure they stay for the caller.
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
    Value self = StackAt(v, idx);
    Value key = StackAt(v, -2), val = StackAt(v, -1);
    SQRESULT r = Guarded(v, [&] { v->Set(self, key, val, false); });
    if (SQ_SUCCEEDED(r)) v->Pop(2);
    return r;
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
    Value self = StackAt(v, idx);
    Value key = StackAt(v, -1);
    Value out;
    // The key is popped whatever the result; the value is pushed only on success.
    SQRESULT r = Guarded(v, [&] { out = v->Get(self, key, false); });
    v->Pop();
    if (SQ_SUCCEEDED(r)) r = Guarded(v, [&] { Push(v, out); });
    return r;
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value self = StackAt(v, idx);
        Value key = StackAt(v, -1);
        // The key is popped before the lookup, so a miss leaves the stack without it and pushes
        // nothing.
        v->Pop();
        Value out;
        bool found;
        switch (self.kind()) {
        case Kind::Table: found = self.As<Table>()->Get(key, out); break;
        case Kind::Class: found = self.As<Class>()->Get(key, out); break;
        case Kind::Instance: found = self.As<Instance>()->Get(key, out); break;
        case Kind::Array:
            if (!key.IsNumber()) return ThrowApiError(v, "invalid index type for an array");
            // Array indexes accept floats too, converted by ToInt.
            found = self.As<Array>()->Get(key.ToInt(), out);
            break;
        default: return ThrowApiError(v, "rawget works only on array/table/instance and class");
        }
        if (!found) return ThrowApiError(v, "the index doesn't exist");
        Push(v, out);
        return SQ_OK;
    });
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value self = StackAt(v, idx);
        Value key = StackAt(v, -2), val = StackAt(v, -1);
        if (key.IsNull()) {
            v->Pop(2);
            return ThrowApiError(v, "null key");
        }
        switch (self.kind()) {
        case Kind::Table: self.As<Table>()->NewSlot(key, val); break;
        case Kind::Class:
            // Once instantiated, a new field is refused quietly here (the `<-` operator raises).
            self.As<Class>()->AddMember(key, val, false);
            break;
        case Kind::Instance:
            if (!self.As<Instance>()->SetField(key, val)) {
                Value d = v->Describe(key);
                return ThrowApiError(v, "the index '%.50s' does not exist", d.As<Str>()->chars);
            }
            break;
        case Kind::Array:
            if (!key.IsNumber() || !self.As<Array>()->Set(key.ToInt(), val)) {
                Value d = v->Describe(key);
                return ThrowApiError(v, "the index '%.50s' does not exist", d.As<Str>()->chars);
            }
            break;
        default: v->Pop(2); return ThrowApiError(v, "rawset works only on array/table/class and instance");
        }
        v->Pop(2);
        return SQ_OK;
    });
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    return Guarded(v, [&]() -> SQRESULT {
        NEED_PARAMS(v, 2);
        TYPED(v, idx, Kind::Table, o);
        Value self = *o;
        Value key = StackAt(v, -1);
        Value old;
        // A missing key is no error: old stays null, and null is pushed when asked for.
        if (self.As<Table>()->Get(key, old)) self.As<Table>()->Remove(key);
        v->Pop();
        if (pushval) Push(v, old);
        return SQ_OK;
    });
}

// Key, value and attributes are popped before any check, so every outcome leaves the stack without
// them.
static SQRESULT NewMemberImpl(HSQUIRRELVM v, SQInteger idx, SQBool bstatic, bool raw)
{
    Value self = StackAt(v, idx);
    Value key = StackAt(v, -3), val = StackAt(v, -2), attrs = StackAt(v, -1);
    v->Pop(3);
    if (self.kind() != Kind::Class) return ThrowApiError(v, "new member only works with classes");
    if (key.IsNull()) return ThrowApiError(v, "null key");
    return Guarded(v, [&] { v->NewMember(self, key, val, attrs, bstatic != 0, raw); });
}

SQRESULT sq_newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) { return NewMemberImpl(v, idx, bstatic, false); }
SQRESULT sq_rawnewmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) { return NewMemberImpl(v, idx, bstatic, true); }

// Gives the array at idx, or null with the error set when the stack is empty or the value there is
// no array.
static Value *ArrayAt(HSQUIRRELVM v, SQInteger idx)
{
    if (sq_gettop(v) < 1) {
        ThrowApiError(v, "not enough params in the stack");
        return nullptr;
    }
    Value *o;
    if (!CheckType(v, idx, Kind::Array, o)) return nullptr;
    return o;
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        NEED_PARAMS(v, 2);
        Value *o = ArrayAt(v, idx);
        if (!o) return SQ_ERROR;
        // The value is copied into the array before it is popped from the stack.
        o->As<Array>()->items.push_back(StackAt(v, -1));
        v->Pop();
        return SQ_OK;
    });
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value *o = ArrayAt(v, idx);
        if (!o) return SQ_ERROR;
        Array *a = o->As<Array>();
        if (a->items.empty()) return ThrowApiError(v, "empty array");
        // The last item is moved out before pop_back, so it can still be pushed. The array itself
        // stays on the stack.
        Value last = std::move(a->items.back());
        a->items.pop_back();
        if (pushval) Push(v, last);
        return SQ_OK;
    });
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value *o = ArrayAt(v, idx);
        if (!o) return SQ_ERROR;
        if (newsize < 0) return ThrowApiError(v, "negative size");
        // A size past kMaxArraySize is reported as out of memory; growing fills with null values.
        if (newsize > kMaxArraySize) return ThrowApiError(v, "out of memory");
        o->As<Array>()->items.resize(static_cast<size_t>(newsize));
        return SQ_OK;
    });
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
    Value *o = ArrayAt(v, idx);
    if (!o) return SQ_ERROR;
    std::vector<Value> &items = o->As<Array>()->items;
    // Two indexes close in from both ends. Size 4 swaps (0,3) then (1,2); size 0 or 1 changes
    // nothing.
    for (size_t i = 0, j = items.size(); i + 1 < j; i++, j--) std::swap(items[i], items[j - 1]);
    return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
    Value *o = ArrayAt(v, idx);
    if (!o) return SQ_ERROR;
    std::vector<Value> &items = o->As<Array>()->items;
    if (itemidx < 0 || static_cast<size_t>(itemidx) >= items.size()) return ThrowApiError(v, "index out of range");
    items.erase(items.begin() + itemidx);
    return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value *o = ArrayAt(v, idx);
        if (!o) return SQ_ERROR;
        std::vector<Value> &items = o->As<Array>()->items;
        Value val = StackAt(v, -1);
        // The value is popped before the range check, so a refused insert loses it too. destpos
        // equal to the size appends.
        v->Pop();
        if (destpos < 0 || static_cast<size_t>(destpos) > items.size()) return ThrowApiError(v, "index out of range");
        items.insert(items.begin() + destpos, val);
        return SQ_OK;
    });
}

// Sets the delegate of a table or userdata to the table on top, or clears it with null, and pops
// it.
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
    Value self = StackAt(v, idx);
    Value d = StackAt(v, -1);
    Table **slot;
    switch (self.kind()) {
    case Kind::Table: slot = &self.As<Table>()->delegate; break;
    case Kind::UserData: slot = &self.As<UserData>()->delegate; break;
    default: return InvalidType(v, self.kind());
    }
    if (d.kind() == Kind::Table) {
        // Follows the new delegate's chain; reaching the object itself would close a cycle, which
        // is refused.
        for (Table *t = d.As<Table>(); t; t = t->delegate)
            if (static_cast<Object *>(t) == self.AsObject()) return ThrowApiError(v, "delagate cycle");
        // The object now holds the table itself, so the count goes up before the old delegate is
        // released.
        d.As<Table>()->refs++;
    } else if (!d.IsNull()) {
        return InvalidType(v, self.kind());
    }
    Table *old = *slot;
    *slot = d.IsNull() ? nullptr : d.As<Table>();
    if (old) ReleaseObject(old);
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
    return Guarded(v, [&]() -> SQRESULT {
        Value self = StackAt(v, idx);
        Table *d;
        switch (self.kind()) {
        case Kind::Table: d = self.As<Table>()->delegate; break;
        case Kind::UserData: d = self.As<UserData>()->delegate; break;
        default: return ThrowApiError(v, "wrong type");
        }
        Push(v, d ? Value::Ref(Kind::Table, d) : Value());
        return SQ_OK;
    });
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
    Value o = StackAt(v, idx);
    return Guarded(v, [&] { Push(v, v->Clone(o)); });
}

// Writes the value on top into free variable nval and pops it. For a script closure the write goes
// through the upvalue's location, so every holder of that upvalue sees it.
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    Value self = StackAt(v, idx);
    Value val = StackAt(v, -1);
    switch (self.kind()) {
    case Kind::Closure: {
        Closure *c = self.As<Closure>();
        if (nval >= c->nups) return ThrowApiError(v, "invalid free var index");
        *c->Up(nval)->loc = val;
        break;
    }
    case Kind::NativeClosure: {
        NativeClosure *c = self.As<NativeClosure>();
        if (nval >= c->nfree) return ThrowApiError(v, "invalid free var index");
        c->freeVars[nval] = val;
        break;
    }
    default: return InvalidType(v, self.kind());
    }
    v->Pop();
    return SQ_OK;
}

// Pushes free variable nval and returns its name. A native closure has no names and gives
// "@NATIVE"; out of range, or a failed push, gives null.
const SQChar *sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    Value self = StackAt(v, idx);
    if (self.kind() == Kind::Closure) {
        Closure *c = self.As<Closure>();
        if (nval >= c->nups) return nullptr;
        if (SQ_FAILED(Guarded(v, [&] { Push(v, *c->Up(nval)->loc); }))) return nullptr;
        return c->proto->upvals[nval].name.As<Str>()->chars;
    }
    if (self.kind() == Kind::NativeClosure) {
        NativeClosure *c = self.As<NativeClosure>();
        if (nval >= c->nfree) return nullptr;
        if (SQ_FAILED(Guarded(v, [&] { Push(v, c->freeVars[nval]); }))) return nullptr;
        return "@NATIVE";
    }
    return nullptr;
}

// One step of iteration: the iterator on top is advanced in place, then the key and value are
// pushed above it. The end of iteration also returns SQ_ERROR, with no error set.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
    Value o = StackAt(v, idx);
    if (o.kind() == Kind::Generator) return ThrowApiError(v, "cannot iterate a generator");
    Value iter = StackAt(v, -1), key, val;
    bool more = false;
    SQRESULT r = Guarded(v, [&] { more = v->ForeachStep(o, key, val, iter); });
    if (SQ_FAILED(r) || !more) return SQ_ERROR;
    // The new iterator replaces the old one before the pushes, so a failed push still leaves the
    // advanced position.
    StackAt(v, -1) = iter;
    return Guarded(v, [&] {
        Push(v, key);
        Push(v, val);
    });
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
    Value o = StackAt(v, idx);
    switch (o.kind()) {
    case Kind::Table: o.As<Table>()->Clear(); return SQ_OK;
    case Kind::Array: {
        // The old items are released when drop leaves scope, once the array is already empty.
        std::vector<Value> drop;
        drop.swap(o.As<Array>()->items);
        return SQ_OK;
    }
    default: return ThrowApiError(v, "clear only works on table and array");
    }
}

// Calls

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
    // The function sits below its params values, the first of which is this. With top 10 and
    // params 3, it is slot 6 and the params are 7..9.
    uint32_t func = v->top - static_cast<uint32_t>(params) - 1;
    Value out;
    RunStatus status = RunStatus::Returned;
    if (SQ_FAILED(Guarded(v, [&] { status = v->Invoke(func, static_cast<uint32_t>(params), raiseerror != 0, out); }))) {
        sq_pop(v, params);
        return SQ_ERROR;
    }
    // A call that suspended keeps its parameters for the resume. Otherwise they go, while the
    // function itself stays on the stack.
    if (status != RunStatus::Suspended) sq_pop(v, params);
    if (retval) return Guarded(v, [&] { Push(v, out); });
    return SQ_OK;
}

SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
    Value g = StackAt(v, -1);
    if (g.kind() != Kind::Generator) return ThrowApiError(v, "only generators can be resumed");
    Value out;
    (void)raiseerror;
    return Guarded(v, [&] {
        v->ResumeGenerator(g.As<Generator>(), out);
        if (retval) Push(v, out);
    });
}

// Level 0 is the innermost frame. idx counts the closure's free variables first, then the locals
// live at that point; each found value is pushed and its name returned.
const SQChar *sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
    if (level >= v->frames.size()) return nullptr;
    const Frame &f = v->frames[v->frames.size() - 1 - level];
    if (f.callee.kind() != Kind::Closure) return nullptr;
    Closure *c = f.callee.As<Closure>();
    Proto *p = c->proto;
    if (idx < c->nups) {
        if (SQ_FAILED(Guarded(v, [&] { Push(v, *c->Up(idx)->loc); }))) return nullptr;
        return p->upvals[idx].name.As<Str>()->chars;
    }
    idx -= c->nups;
    // The pc is taken as that of the instruction before the saved one, or 0, to decide which
    // locals are in scope.
    uint32_t pc = static_cast<uint32_t>(f.pc - p->code.data());
    pc = pc > 0 ? pc - 1 : 0;
    for (const LocalInfo &l : p->locals) {
        if (l.startPc <= pc && pc < l.endPc) {
            if (idx == 0) {
                if (SQ_FAILED(Guarded(v, [&] { Push(v, v->stack[f.base + l.reg]); }))) return nullptr;
                return l.name.As<Str>()->chars;
            }
            idx--;
        }
    }
    return nullptr;
}

SQRESULT sq_getcallee(HSQUIRRELVM v)
{
    return Guarded(v, [&]() -> SQRESULT {
        // The current frame is the native's own, so the callee is that of the frame below it.
        if (v->frames.size() > 1) {
            Push(v, v->frames[v->frames.size() - 2].callee);
            return SQ_OK;
        }
        return ThrowApiError(v, "no closure in the calls stack");
    });
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar *err)
{
    // The message may find no memory: "out of memory" is then the error.
    try {
        // Stores the message as the last error and returns SQ_ERROR.
        v->lastError = v->rt->String(err);
    } catch (std::bad_alloc &) {
        return OutOfMemory(v);
    }
    return SQ_ERROR;
}

SQRESULT sq_throwobject(HSQUIRRELVM v)
{
    // Any value, not just a string, can become the last error; it is popped.
    v->lastError = StackAt(v, -1);
    v->Pop();
    return SQ_ERROR;
}

void sq_reseterror(HSQUIRRELVM v) { v->lastError.SetNull(); }
void sq_getlasterror(HSQUIRRELVM v) { PushValue(v, v->lastError); }

// Raw handles

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT *po)
{
    *po = ToApi(StackAt(v, idx));
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { PushValue(v, FromApi(obj)); }

// Host references are counted per object in the runtime. The first reference stores the value,
// which keeps the object alive until the count drops to 0.
void sq_addref(HSQUIRRELVM v, HSQOBJECT *po)
{
    Value val = FromApi(*po);
    if (!val.IsRef()) return;
    auto add = [&] {
        HostRef &r = v->rt->hostRefs[val.AsObject()];
        if (r.count == 0) r.value = val;
        r.count++;
    };
    if (InScriptCall(v))
        add(); // a failure raises the script's error at the native's call
    else
        Guarded(v, add);
}

// True when the last host reference went, or for a value that is not a reference. False while
// others remain, or for an object that was never added.
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT *po)
{
    Value val = FromApi(*po);
    if (!val.IsRef()) return SQTrue;
    auto it = v->rt->hostRefs.find(val.AsObject());
    if (it == v->rt->hostRefs.end()) return SQFalse;
    if (--it->second.count > 0) return SQFalse;
    // The stored value is moved out before erase, so its release comes after the map entry is
    // gone.
    Value drop = std::move(it->second.value);
    v->rt->hostRefs.erase(it);
    return SQTrue;
}

SQUnsignedInteger sq_getrefcount(HSQUIRRELVM v, HSQOBJECT *po)
{
    Value val = FromApi(*po);
    if (!val.IsRef()) return 0;
    auto it = v->rt->hostRefs.find(val.AsObject());
    return it == v->rt->hostRefs.end() ? 0 : it->second.count;
}

SQUnsignedInteger sq_getvmrefcount(HSQUIRRELVM, const HSQOBJECT *po)
{
    // Reads the VM's own reference count from the object, not the host count.
    if (!ISREFCOUNTED(po->_type) || !po->_unVal.pObject) return 0;
    return static_cast<Object *>(po->_unVal.pObject)->refs;
}

void sq_resetobject(HSQOBJECT *po)
{
    po->_type = OT_NULL;
    po->_unVal.raw = 0;
}

const SQChar *sq_objtostring(const HSQOBJECT *o)
{
    return o->_type == OT_STRING ? static_cast<Str *>(o->_unVal.pObject)->chars : nullptr;
}

SQBool sq_objtobool(const HSQOBJECT *o) { return o->_type == OT_BOOL ? (o->_unVal.nInteger != 0) : SQFalse; }

SQInteger sq_objtointeger(const HSQOBJECT *o)
{
    if (o->_type == OT_INTEGER) return o->_unVal.nInteger;
    if (o->_type == OT_FLOAT) return FloatToInt(o->_unVal.fFloat);
    return 0;
}

SQFloat sq_objtofloat(const HSQOBJECT *o)
{
    if (o->_type == OT_FLOAT) return o->_unVal.fFloat;
    if (o->_type == OT_INTEGER) return static_cast<SQFloat>(o->_unVal.nInteger);
    return 0;
}

SQUserPointer sq_objtouserpointer(const HSQOBJECT *o)
{
    return o->_type == OT_USERPOINTER ? o->_unVal.pUserPointer : nullptr;
}

// Collector

SQInteger sq_collectgarbage(HSQUIRRELVM v)
{
    // Outside a script call, a failing collection gives -1 with the error set.
    if (InScriptCall(v)) return v->rt->CollectGarbage(); // a failure raises the script's error
    SQInteger freed = -1;
    Guarded(v, [&] { freed = v->rt->CollectGarbage(); });
    return freed;
}

SQRESULT sq_resurrectunreachable(HSQUIRRELVM v)
{
    return Guarded(v, [&]() -> SQRESULT {
        Push(v, v->rt->Unreachable());
        return SQ_OK;
    });
}

// Memory

void *sq_malloc(SQUnsignedInteger size) { return malloc(size ? size : 1); }
// Size 0 is raised to 1 byte, so a null result only ever means failure.
void *sq_realloc(void *p, SQUnsignedInteger, SQUnsignedInteger newsize) { return realloc(p, newsize ? newsize : 1); }
void sq_free(void *p, SQUnsignedInteger) { free(p); }

// Debug

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos *si)
{
    // Level 0 is the innermost frame. Fields that are not found stay null or 0.
    if (level < 0 || static_cast<size_t>(level) >= v->frames.size()) return SQ_ERROR;
    const Frame &f = v->frames[v->frames.size() - 1 - static_cast<size_t>(level)];
    si->funcname = nullptr;
    si->source = nullptr;
    si->line = 0;
    if (f.callee.kind() == Kind::Closure) {
        Proto *p = f.callee.As<Closure>()->proto;
        if (p->name.IsString()) si->funcname = p->name.As<Str>()->chars;
        if (p->source.IsString()) si->source = p->source.As<Str>()->chars;
        size_t pc = static_cast<size_t>(f.pc - p->code.data());
        // The line of the instruction before the saved pc, as for sq_getlocal.
        si->line = p->LineAt(pc > 0 ? pc - 1 : 0);
    } else {
        // A native frame has no source or lines: line -1, and its name when it has one.
        si->source = "NATIVE";
        si->funcname = "unknown";
        const Value &name = f.callee.As<NativeClosure>()->name;
        if (name.IsString()) si->funcname = name.As<Str>()->chars;
        si->line = -1;
    }
    return SQ_OK;
}

SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo *fi)
{
    if (level >= 0 && static_cast<size_t>(level) < v->frames.size()) {
        const Frame &f = v->frames[v->frames.size() - 1 - static_cast<size_t>(level)];
        if (f.callee.kind() == Kind::Closure) {
            Proto *p = f.callee.As<Closure>()->proto;
            fi->funcid = p;
            fi->name = p->name.IsString() ? p->name.As<Str>()->chars : "unknown";
            fi->source = p->source.IsString() ? p->source.As<Str>()->chars : "unknown";
            // line is the first entry of the line table, or 0 when the table is empty.
            fi->line = p->lines.empty() ? 0 : p->lines.front();
            return SQ_OK;
        }
    }
    return ThrowApiError(v, "the object is not a closure");
}

void sq_setdebughook(HSQUIRRELVM v)
{
    Value o = StackAt(v, -1);
    // As with the error handler, another kind of value is ignored and stays on the stack.
    if (o.kind() == Kind::Closure || o.kind() == Kind::NativeClosure || o.IsNull()) {
        v->debugHook = o;
        // A script hook and a native hook exclude each other; hooksOn follows whichever was set
        // last.
        v->nativeHook = nullptr;
        v->hooksOn = !o.IsNull();
        v->Pop();
    }
}

void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook)
{
    v->nativeHook = hook;
    v->debugHook.SetNull();
    v->hooksOn = hook != nullptr;
}
