// Saving and loading compiled closures. The image is this implementation's own: a tag,
// a header naming the format version and the value sizes, then the function tree.
// Images come from files, so nothing read is trusted: every operand of every instruction
// is checked against the function it belongs to before a closure is made, and a failed
// check rejects the whole image.
#include <cstring>
#include <string>

#include "../compiler/opcodes.h"
#include "../vm/cstack.h"
#include "../vm/strings.h"
#include "api_internal.h"

using namespace nut;

namespace {

constexpr uint8_t kMagic[4] = {'N', 'U', 'T', 'I'};
// Version 2 adds each function's opening line after its flags; images of version 1 still
// load, their functions without one.
constexpr uint32_t kFormatVersion = 2;
constexpr uint32_t kOldestFormatVersion = 1;
constexpr uint8_t kTrailer[4] = {'E', 'N', 'D', '.'};
constexpr uint32_t kNullString = 0xFFFFFFFFu;
// What an image holds, as the loader accepts it and the writer checks it: entries of any
// one table of a function, and bytes of a string.
constexpr uint32_t kMaxCount = 1u << 24;
constexpr uint32_t kMaxStringBytes = 0x7FFFFFFFu;
static_assert(kMaxConstants <= kMaxCount, "an image holds every constant a function can have");
static_assert(kMaxStringLength <= kMaxStringBytes, "an image holds every string");

// The tables of a function, in the order an image holds them, as errors name them.
enum Tab { TabParams, TabDefaults, TabConsts, TabUpvals, TabCode, TabLines, TabLocals, TabNested, kTabCount };
const char *const kTabNames[kTabCount] = {"parameters",   "default values", "literals",
                                          "captured variables", "instructions",  "line records",
                                          "local variable records", "nested functions"};

size_t TableSize(const Proto *p, Tab t)
{
    switch (t) {
    case TabParams: return p->params.size();
    case TabDefaults: return p->defaultRegs.size();
    case TabConsts: return p->consts.size();
    case TabUpvals: return p->upvals.size();
    case TabCode: return p->code.size();
    case TabLines: return p->lines.size();
    case TabLocals: return p->locals.size();
    case TabNested: return p->protos.size();
    case kTabCount: break;
    }
    return 0;
}

enum ConstTag : uint8_t { TagNull, TagFalse, TagTrue, TagInt, TagFloat, TagString };

struct IoError {}; // the stream failed or ended early
// The bytes are not a valid image; `detail`, when set, says where (function, instruction).
struct CorruptImage {
    std::string detail;
};
// A function larger than an image holds: what, of which function, and the limit.
struct TooLarge {
    std::string detail;
};

// A function as errors name it: its name (kept short, as names come from images too) and
// its place in the image, the main function being 1 and the rest in the order written.
std::string FunctionLabel(const Proto *p, uint32_t number)
{
    std::string label = "function ";
    if (p->name.IsString()) {
        const Str *s = p->name.As<Str>();
        label += "'" + std::string(s->chars, static_cast<size_t>(s->len < 64 ? s->len : 64)) + "' ";
    }
    return label + "(number " + std::to_string(number) + " in the image)";
}

[[noreturn]] void OverLimit(const Proto *p, uint32_t number, const char *what, uint64_t n, uint32_t limit)
{
    throw TooLarge{FunctionLabel(p, number) + " has " + std::to_string(n) + " " + what +
                   ": a compiled image holds at most " + std::to_string(limit)};
}

void CheckCount(const Proto *p, uint32_t number, Tab t, uint64_t n)
{
    if (n > kMaxCount) OverLimit(p, number, kTabNames[t], n, kMaxCount);
}

// Refuses a function (or one nested in it) that the loader would refuse for its size,
// before anything is written: every table of each, numbered as the loader numbers them.
// Strings need no check (the static_assert above).
void CheckLimits(const Proto *p, uint32_t &functions)
{
    if (CStackLow()) throw CorruptImage(); // nested functions recurse here, as in the writer
    const uint32_t number = ++functions;
    for (int t = 0; t < kTabCount; t++) CheckCount(p, number, static_cast<Tab>(t), TableSize(p, static_cast<Tab>(t)));
    for (const Value &c : p->protos) CheckLimits(c.As<Proto>(), functions);
}

class Writer {
public:
    Writer(SQWRITEFUNC fn, SQUserPointer up) : fn_(fn), up_(up) {}

    void Bytes(const void *p, size_t n)
    {
        if (n == 0) return;
        SQInteger want = static_cast<SQInteger>(n);
        if (fn_(up_, const_cast<void *>(p), want) != want) throw IoError();
    }
    void U8(uint8_t x) { Bytes(&x, 1); }
    void U32(uint32_t x)
    {
        uint8_t b[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 16),
                        static_cast<uint8_t>(x >> 24)};
        Bytes(b, 4);
    }
    void String(const Value &s)
    {
        if (!s.IsString()) {
            U32(kNullString);
            return;
        }
        Str *str = s.As<Str>();
        U32(static_cast<uint32_t>(str->len));
        Bytes(str->chars, static_cast<size_t>(str->len));
    }

    void Constant(const Value &k)
    {
        switch (k.kind()) {
        case Kind::Null: U8(TagNull); break;
        case Kind::Bool: U8(k.IsFalsy() ? TagFalse : TagTrue); break;
        case Kind::Int:
            U8(TagInt);
            U32(static_cast<uint32_t>(k.AsInt()));
            break;
        case Kind::Float: {
            U8(TagFloat);
            float f = k.AsFloat();
            uint32_t bits;
            memcpy(&bits, &f, 4);
            U32(bits);
            break;
        }
        case Kind::String:
            U8(TagString);
            String(k);
            break;
        default: throw CorruptImage(); // the compiler makes no other constants
        }
    }

    void Function(const Proto *p)
    {
        if (CStackLow()) throw CorruptImage(); // nested functions recurse here
        String(p->source);
        String(p->name);
        U8(p->maxStack);
        U8(static_cast<uint8_t>((p->varargs ? 1 : 0) | (p->generator ? 2 : 0)));
        U32(static_cast<uint32_t>(p->openLine));
        U32(static_cast<uint32_t>(p->params.size()));
        for (const Value &n : p->params) String(n);
        U32(static_cast<uint32_t>(p->defaultRegs.size()));
        for (uint8_t r : p->defaultRegs) U8(r);
        U32(static_cast<uint32_t>(p->consts.size()));
        for (const Value &k : p->consts) Constant(k);
        U32(static_cast<uint32_t>(p->upvals.size()));
        for (const UpvalDesc &u : p->upvals) {
            String(u.name);
            U8(u.inParentRegs ? 1 : 0);
            U8(u.index);
        }
        U32(static_cast<uint32_t>(p->code.size()));
        for (uint32_t i : p->code) U32(i);
        U32(static_cast<uint32_t>(p->lines.size()));
        for (int32_t l : p->lines) U32(static_cast<uint32_t>(l));
        U32(static_cast<uint32_t>(p->locals.size()));
        for (const LocalInfo &l : p->locals) {
            String(l.name);
            U32(l.startPc);
            U32(l.endPc);
            U8(l.reg);
        }
        U32(static_cast<uint32_t>(p->protos.size()));
        for (const Value &c : p->protos) Function(c.As<Proto>());
    }

private:
    SQWRITEFUNC fn_;
    SQUserPointer up_;
};

// Checks one loaded function before anything can run it: every operand names an entry
// of its table (registers below the frame size, constants, captures, nested functions),
// and every place control can go from an instruction (the next one, a jump target, past
// the jump a test skips, a trap handler, a foreach exit) lies inside the function. One
// pass over the code, each instruction looked at once with the word after it.
class Verifier {
public:
    // `number`: the function's place in the image (1 for the main function, then in the
    // order they are read), which names it in errors with its name.
    Verifier(const Proto *p, const Proto *parent, uint32_t number)
        : p_(p), parent_(parent), number_(number), regs_(p->maxStack), n_(p->code.size())
    {
    }

    void Run()
    {
        Tables();
        Need(n_ > 0, "no code");
        for (pc_ = 0; pc_ < n_; pc_++) Instruction(p_->code[pc_]);
    }

private:
    // How control leaves an instruction.
    enum class Flow {
        Next,          // to the next instruction (a call may also end the frame there)
        SkipsJump,     // a test: to the JMP after it, or past it
        TakesWord,     // the next word is an operand (EXTRA): on after it
        Trap,          // PUSHTRAP: the next word is the JMP to the handler; on after it
        Jump,          // JMP: to its target only
        Ends,          // RETURN, THROW: leaves the function
    };

    void Instruction(uint32_t i)
    {
        const OpCode op = OpOf(i);
        Need(op < OP_COUNT, "unknown instruction");
        const uint32_t a = ArgA(i), b = ArgB(i), c = ArgC(i);
        Flow flow = Flow::Next;
        switch (op) {
        case OP_LOADI:
        case OP_LOADBOOL:
        case OP_LOADROOT:
        case OP_NEWTABLE:
        case OP_NEWARRAY:
        case OP_GETBASE:
        case OP_CLOSE: Reg(a); break;
        case OP_THROW:
            Reg(a);
            flow = Flow::Ends;
            break;
        case OP_LOADK:
            Reg(a);
            Const(ArgBx(i));
            break;
        case OP_LOADKX: // the constant's index is the EXTRA word after it
            Reg(a);
            flow = Flow::TakesWord;
            if (pc_ + 1 < n_) Const(ArgAx(p_->code[pc_ + 1]));
            break;
        case OP_LOADNULL: Regs(a, b); break;
        case OP_GETUPVAL:
        case OP_SETUPVAL:
            Reg(a);
            Need(b < p_->upvals.size(), "captured variable outside the function's captures");
            break;
        case OP_GETFIELD:
            Reg(a);
            Reg(b);
            Name(c);
            break;
        case OP_SETFIELD:
            Reg(a);
            Name(b);
            Reg(c);
            break;
        case OP_METHOD:
            Regs(a, 2);
            Reg(b);
            Const(c);
            break;
        case OP_METHODR:
            Regs(a, 2);
            Reg(b);
            Reg(c);
            break;
        case OP_NEWMEMBER:
            Reg(a);
            Reg(b);
            Reg(c);
            flow = Flow::TakesWord;
            if (pc_ + 1 < n_) RegOrNone(ArgB(p_->code[pc_ + 1]));
            break;
        // A tail call to anything but a script function calls and goes on to the next
        // instruction, as CALL does.
        case OP_CALL:
        case OP_TAILCALL: Regs(a, b + 1); break;
        case OP_RETURN:
            if (b) Reg(a);
            flow = Flow::Ends;
            break;
        case OP_YIELD:
            if (b) Reg(a);
            break;
        case OP_ADDI:
        case OP_UNM:
        case OP_NOT:
        case OP_BNOT:
        case OP_LTIV:
        case OP_LEIV:
        case OP_GTIV:
        case OP_GEIV:
        case OP_TYPEOF:
        case OP_CLONE:
        case OP_RESUME:
        case OP_APPEND:
        case OP_MOVE:
            Reg(a);
            Reg(b);
            break;
        case OP_ADDK:
        case OP_SUBK:
        case OP_MULK:
        case OP_DIVK:
        case OP_MODK:
        case OP_EQKV:
        case OP_NEKV:
        case OP_BANDK:
        case OP_BORK:
        case OP_BXORK:
        case OP_SHLK:
        case OP_SHRK:
        case OP_USHRK:
        case OP_LTKV:
        case OP_LEKV:
        case OP_GTKV:
        case OP_GEKV:
            Reg(a);
            Reg(b);
            Const(c);
            break;
        case OP_LT:
        case OP_LE:
        case OP_GT:
        case OP_GE:
        case OP_EQ:
        case OP_INCLT:
            Reg(a);
            Reg(b);
            flow = Flow::SkipsJump;
            break;
        case OP_LTI:
        case OP_LEI:
        case OP_GTI:
        case OP_GEI:
        case OP_TEST:
        case OP_INCLTI:
            Reg(a);
            flow = Flow::SkipsJump;
            break;
        case OP_EQK:
        case OP_LTK:
        case OP_LEK:
        case OP_GTK:
        case OP_GEK:
        case OP_INCLTK:
            Reg(a);
            Const(b);
            flow = Flow::SkipsJump;
            break;
        case OP_JMP: flow = Flow::Jump; break;
        case OP_CLOSURE:
            Reg(a);
            Need(ArgBx(i) < p_->protos.size(), "nested function outside the function's table");
            break;
        case OP_NEWCLASS:
            Reg(a);
            RegOrNone(b);
            RegOrNone(c);
            break;
        // The loop's end takes the JMP after it; a step, or a generator's yield, goes on
        // past that JMP.
        case OP_FOREACH:
            Need(b <= 1, "unknown foreach form");
            if (b) {
                Regs(a, 3);
                Reg(c);
            } else {
                Regs(a, 4);
            }
            flow = Flow::SkipsJump;
            break;
        case OP_PUSHTRAP:
            Reg(a);
            flow = Flow::Trap;
            break;
        case OP_POPTRAP:
        case OP_LINE:
        case OP_EXTRA: break;
        case OP_GETINDEX:
        case OP_SETINDEX:
        case OP_NEWSLOT:
        case OP_DELETE:
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_BAND:
        case OP_BOR:
        case OP_BXOR:
        case OP_SHL:
        case OP_SHR:
        case OP_USHR:
        case OP_LTV:
        case OP_LEV:
        case OP_GTV:
        case OP_GEV:
        case OP_EQV:
        case OP_NEV:
        case OP_CMP3:
        case OP_IN:
        case OP_INSTANCEOF:
            Reg(a);
            Reg(b);
            Reg(c);
            break;
        case OP_COUNT: break; // refused above
        }
        Follow(i, flow);
    }

    void Follow(uint32_t i, Flow flow)
    {
        switch (flow) {
        case Flow::Next: Need(pc_ + 1 < n_, "execution runs past the end of the code"); break;
        case Flow::SkipsJump:
            Need(pc_ + 1 < n_ && OpOf(p_->code[pc_ + 1]) == OP_JMP, "test without the jump it decides");
            Need(pc_ + 2 < n_, "skipping the jump runs past the end of the code");
            break;
        case Flow::TakesWord:
            Need(pc_ + 1 < n_ && OpOf(p_->code[pc_ + 1]) == OP_EXTRA, "missing operand word");
            Need(pc_ + 2 < n_, "execution runs past the end of the code");
            break;
        case Flow::Trap:
            // The handler must lie after the PUSHTRAP, as the compiler places it: a run
            // takes steps at backward jumps only, and a handler reached backwards would
            // let a throw loop that no step budget or stop request could end.
            Need(pc_ + 1 < n_ && OpOf(p_->code[pc_ + 1]) == OP_JMP, "trap without its handler jump");
            Need(ArgSJ(p_->code[pc_ + 1]) >= 0, "trap handler before its trap");
            Need(pc_ + 2 < n_, "execution runs past the end of the code");
            break;
        case Flow::Jump: {
            const int64_t to = static_cast<int64_t>(pc_) + 1 + ArgSJ(i);
            Need(to >= 0 && to < static_cast<int64_t>(n_), "jump outside the function");
            // An operand word belongs to the instruction before it.
            Need(OpOf(p_->code[static_cast<size_t>(to)]) != OP_EXTRA, "jump onto an operand word");
            break;
        }
        case Flow::Ends: break;
        }
    }

    // What the code does not address: parameters, captures, defaults, debug records.
    void Tables()
    {
        NeedTable(!p_->params.empty() && p_->params.size() <= regs_, "parameters outside the function's registers");
        // Defaults fill trailing parameters after `this`.
        NeedTable(p_->defaultRegs.size() < p_->params.size(), "more default values than parameters");
        NeedTable(p_->lines.empty() || p_->lines.size() == p_->code.size(), "line records do not match the code");
        for (const LocalInfo &l : p_->locals)
            NeedTable(l.reg < regs_ && l.startPc <= l.endPc && l.endPc <= n_, "local variable record outside the function");
        if (parent_) {
            for (const UpvalDesc &u : p_->upvals)
                NeedTable(u.inParentRegs ? u.index < parent_->maxStack : u.index < parent_->upvals.size(),
                          "captured variable outside the enclosing function");
            for (uint8_t r : p_->defaultRegs)
                NeedTable(r < parent_->maxStack, "default value outside the enclosing function's registers");
        } else {
            // The outermost function's defaults came from a frame that is gone: the loaded
            // closure gets null defaults and never reads these registers.
            NeedTable(p_->upvals.empty(), "the main function captures variables");
        }
    }

    void Reg(uint32_t r) { Need(r < regs_, "register outside the frame"); }
    void Regs(uint32_t first, uint32_t count) { Need(first + count <= regs_, "register outside the frame"); }
    void RegOrNone(uint32_t r) { Need(r == kNoReg || r < regs_, "register outside the frame"); }
    void Const(uint32_t k) { Need(k < p_->consts.size(), "constant outside the function's table"); }
    void Name(uint32_t k)
    {
        Const(k);
        Need(p_->consts[k].IsString(), "field name is not a string");
    }

    void Need(bool ok, const char *what) const
    {
        if (!ok) Fail(what, true);
    }
    void NeedTable(bool ok, const char *what) const
    {
        if (!ok) Fail(what, false);
    }
    [[noreturn]] void Fail(const char *what, bool atInstruction) const
    {
        std::string where = FunctionLabel(p_, number_);
        if (atInstruction && pc_ < n_) {
            where += ", instruction " + std::to_string(pc_);
            const OpCode op = OpOf(p_->code[pc_]);
            if (op < OP_COUNT) where += std::string(" (") + OpName(op) + ")";
        }
        throw CorruptImage{where + ": " + what};
    }

    const Proto *p_;
    const Proto *parent_;
    const uint32_t number_;
    const uint32_t regs_;
    const size_t n_;
    size_t pc_ = 0;
};

class Reader {
public:
    Reader(Runtime *rt, SQREADFUNC fn, SQUserPointer up) : rt_(rt), fn_(fn), up_(up) {}

    // Reads the format version; false for one this loader does not know.
    bool Version()
    {
        version_ = U32();
        return version_ >= kOldestFormatVersion && version_ <= kFormatVersion;
    }

    void Bytes(void *p, size_t n)
    {
        if (n == 0) return;
        SQInteger want = static_cast<SQInteger>(n);
        if (fn_(up_, p, want) != want) throw IoError();
    }
    uint8_t U8()
    {
        uint8_t x;
        Bytes(&x, 1);
        return x;
    }
    uint32_t U32()
    {
        uint8_t b[4];
        Bytes(b, 4);
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
    // A count of table `t` of the function being read.
    uint32_t Count(Tab t)
    {
        uint32_t n = U32();
        CheckCount(reading_, number_, t, n);
        return n;
    }
    Value String()
    {
        uint32_t len = U32();
        if (len == kNullString) return Value();
        if (len > kMaxStringBytes) OverLimit(reading_, number_, "bytes in a string", len, kMaxStringBytes);
        // Read in pieces so a forged length cannot demand memory the stream does not back.
        buf_.clear();
        char chunk[4096];
        for (uint32_t left = len; left > 0;) {
            uint32_t n = left < sizeof(chunk) ? left : static_cast<uint32_t>(sizeof(chunk));
            Bytes(chunk, n);
            buf_.append(chunk, n);
            left -= n;
        }
        return MakeString(rt_, buf_.data(), static_cast<SQInteger>(buf_.size()));
    }
    Value Name()
    {
        Value s = String();
        if (!s.IsString()) throw CorruptImage();
        return s;
    }

    Value Constant()
    {
        switch (U8()) {
        case TagNull: return Value();
        case TagFalse: return Value::Bool(false);
        case TagTrue: return Value::Bool(true);
        case TagInt: return Value::Int(static_cast<SQInteger>(U32()));
        case TagFloat: {
            uint32_t bits = U32();
            float f;
            memcpy(&f, &bits, 4);
            return Value::Float(f);
        }
        case TagString: return Name();
        default: throw CorruptImage();
        }
    }

    // Reads one function; `parent` (null for the main function) bounds what its captures
    // and default values may name. Nested functions recurse, as deep as the stack allows.
    Value Function(const Proto *parent)
    {
        if (CStackLow()) throw CorruptImage();
        const uint32_t number = ++functions_;
        Proto *p = Proto::New(rt_);
        Value hold = Value::Ref(Kind::Proto, p);
        // Nested functions are read last: once they are, nothing more of this one is.
        reading_ = p;
        number_ = number;
        p->source = String();
        p->name = String();
        p->maxStack = U8();
        uint8_t flags = U8();
        if (flags & ~3u) throw CorruptImage();
        p->varargs = (flags & 1) != 0;
        p->generator = (flags & 2) != 0;
        if (version_ >= 2) p->openLine = static_cast<int32_t>(U32());
        for (uint32_t n = Count(TabParams); n > 0; n--) p->params.push_back(Name());
        for (uint32_t n = Count(TabDefaults); n > 0; n--) p->defaultRegs.push_back(U8());
        for (uint32_t n = Count(TabConsts); n > 0; n--) p->consts.push_back(Constant());
        for (uint32_t n = Count(TabUpvals); n > 0; n--) {
            UpvalDesc u;
            u.name = Name();
            uint8_t inRegs = U8();
            if (inRegs > 1) throw CorruptImage();
            u.inParentRegs = inRegs != 0;
            u.index = U8();
            p->upvals.push_back(u);
        }
        for (uint32_t n = Count(TabCode); n > 0; n--) p->code.push_back(U32());
        for (uint32_t n = Count(TabLines); n > 0; n--) p->lines.push_back(static_cast<int32_t>(U32()));
        for (uint32_t n = Count(TabLocals); n > 0; n--) {
            LocalInfo l;
            l.name = Name();
            l.startPc = U32();
            l.endPc = U32();
            l.reg = U8();
            p->locals.push_back(l);
        }
        for (uint32_t n = Count(TabNested); n > 0; n--) p->protos.push_back(Function(p));
        Verifier(p, parent, number).Run();
        return hold;
    }

private:
    uint32_t version_ = kFormatVersion;
    uint32_t functions_ = 0; // functions begun so far, for error messages
    const Proto *reading_ = nullptr; // the function whose tables are being read, and its number
    uint32_t number_ = 0;

    Runtime *rt_;
    SQREADFUNC fn_;
    SQUserPointer up_;
    std::string buf_;
};

void WriteHeader(Writer &w)
{
    w.U8(SQ_BYTECODE_STREAM_TAG & 0xFF);
    w.U8(SQ_BYTECODE_STREAM_TAG >> 8);
    w.Bytes(kMagic, sizeof(kMagic));
    w.U32(kFormatVersion);
    w.U8(sizeof(SQChar));
    w.U8(sizeof(SQInteger));
    w.U8(sizeof(SQFloat));
}

} // namespace

static SQRESULT WriteClosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up)
{
    if (sq_gettop(v) < 1) return ThrowApiError(v, "not enough params in the stack");
    Value &o = StackAt(v, -1);
    if (o.kind() != Kind::Closure)
        return ThrowApiError(v, "wrong argument type, expected 'function' got '%s'", KindName(o.kind()));
    Closure *c = o.As<Closure>();
    // Default parameter values live in the closure, not its function: the image keeps
    // only where they go, so a loaded closure's defaults read as null.
    if (c->nups > 0) return ThrowApiError(v, "a closure with free valiables bound it cannot be serialized");
    Writer w(writef, up);
    try {
        uint32_t functions = 0;
        CheckLimits(c->proto, functions);
        WriteHeader(w);
        w.Function(c->proto);
        w.Bytes(kTrailer, sizeof(kTrailer));
    } catch (IoError &) {
        return ThrowApiError(v, "io error");
    } catch (CorruptImage &) {
        return ThrowApiError(v, "cannot serialize a %s", "closure");
    } catch (TooLarge &e) {
        return ThrowApiError(v, "%s", e.detail.c_str());
    }
    return SQ_OK;
}

static SQRESULT ReadClosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up)
{
    Reader r(v->rt, readf, up);
    Value proto;
    try {
        uint8_t head[2];
        r.Bytes(head, 2);
        if ((head[0] | head[1] << 8) != SQ_BYTECODE_STREAM_TAG) return ThrowApiError(v, "invalid stream");
        // Past the tag, anything unexpected is a damaged image, as the language's texts have it.
        uint8_t magic[4];
        r.Bytes(magic, 4);
        if (memcmp(magic, kMagic, 4) != 0 || !r.Version()) throw CorruptImage();
        if (r.U8() != sizeof(SQChar) || r.U8() != sizeof(SQInteger) || r.U8() != sizeof(SQFloat))
            throw CorruptImage();
        proto = r.Function(nullptr);
        uint8_t trailer[4];
        r.Bytes(trailer, 4);
        if (memcmp(trailer, kTrailer, 4) != 0) throw CorruptImage();
    } catch (IoError &) {
        // The language's own text, its spelling included: scripts may match it.
        return ThrowApiError(v, "io error, read function failure, the origin stream could be corrupted/trucated");
    } catch (CorruptImage &e) {
        if (e.detail.empty()) return ThrowApiError(v, "invalid or corrupted closure stream");
        return ThrowApiError(v, "invalid or corrupted closure stream: %s", e.detail.c_str());
    } catch (TooLarge &e) {
        return ThrowApiError(v, "invalid or corrupted closure stream: %s", e.detail.c_str());
    }
    WeakRef *root = v->rootTable.kind() == Kind::Table ? GetWeakRef(v->rootTable) : nullptr;
    v->PushChecked(Value::Ref(Kind::Closure, Closure::New(v->rt, proto.As<Proto>(), root)));
    return SQ_OK;
}

// Images are read and written with the VM's allocations guarded: no exception crosses the
// C interface.
SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up)
{
    return Guarded(v, [&]() -> SQRESULT { return WriteClosure(v, writef, up); });
}

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up)
{
    return Guarded(v, [&]() -> SQRESULT { return ReadClosure(v, readf, up); });
}
