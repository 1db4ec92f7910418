// Closure images written by hand, instruction by instruction: each damaged shape must be
// refused when loaded, with an error naming the function and the instruction.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "vm_fixture.h"
#include "../../source/squirrel/compiler/opcodes.h"

using namespace nut;

namespace {

// What a count in an image counts: a table of a function, or the bytes of its name.
enum class Counted { Nothing, Params, Defaults, Consts, Upvals, Code, Lines, Locals, Nested, NameBytes };

// One function of an image, in the order the image stores its tables. Constants are
// strings; `name` null means an anonymous function.
struct Fn {
    const char *name = "main";
    uint8_t maxStack = 8;
    bool varargs = true;
    std::vector<const char *> params = {"this", "vargv"};
    std::vector<uint8_t> defaults;
    std::vector<const char *> consts;
    std::vector<std::pair<bool, uint8_t>> upvals; // (in the enclosing registers, index)
    std::vector<uint32_t> code;
    int lines = -1; // how many line records; -1: one per instruction
    struct Local {
        uint32_t start, end;
        uint8_t reg;
    };
    std::vector<Local> locals;
    std::vector<Fn> nested;
    uint32_t openLine = 0; // written from format version 2 on
    // A count written in place of the real one, where the image then ends.
    Counted claimed = Counted::Nothing;
    uint32_t claim = 0;
};

class ImageBytes {
public:
    std::vector<uint8_t> bytes;

    explicit ImageBytes(const Fn &main, uint32_t version = 1) : version_(version)
    {
        U8(0xFA);
        U8(0xFA);
        Raw("NUTI", 4);
        U32(version);
        U8(sizeof(SQChar));
        U8(sizeof(SQInteger));
        U8(sizeof(SQFloat));
        Function(main);
        if (!ended_) Raw("END.", 4);
    }

private:
    uint32_t version_;
    bool ended_ = false; // at a claimed count

    void U8(uint8_t x) { bytes.push_back(x); }
    // Writes the count `n` of what `f` has, or its claim; true when the image ends there.
    bool Count(const Fn &f, Counted what, size_t n)
    {
        ended_ = f.claimed == what;
        U32(ended_ ? f.claim : static_cast<uint32_t>(n));
        return ended_;
    }
    void U32(uint32_t x)
    {
        for (int k = 0; k < 4; k++) U8(static_cast<uint8_t>(x >> (8 * k)));
    }
    void Raw(const char *p, size_t n)
    {
        for (size_t k = 0; k < n; k++) U8(static_cast<uint8_t>(p[k]));
    }
    void String(const char *s)
    {
        if (!s) {
            U32(0xFFFFFFFFu);
            return;
        }
        U32(static_cast<uint32_t>(strlen(s)));
        Raw(s, strlen(s));
    }
    void Function(const Fn &f)
    {
        String("hand.nut");
        if (f.claimed == Counted::NameBytes) {
            Count(f, Counted::NameBytes, 0);
            return;
        }
        String(f.name);
        U8(f.maxStack);
        U8(f.varargs ? 1 : 0);
        if (version_ >= 2) U32(f.openLine);
        if (Count(f, Counted::Params, f.params.size())) return;
        for (const char *p : f.params) String(p);
        if (Count(f, Counted::Defaults, f.defaults.size())) return;
        for (uint8_t r : f.defaults) U8(r);
        if (Count(f, Counted::Consts, f.consts.size())) return;
        for (const char *k : f.consts) {
            U8(5); // a string constant
            String(k);
        }
        if (Count(f, Counted::Upvals, f.upvals.size())) return;
        for (const auto &[inRegs, index] : f.upvals) {
            String("up");
            U8(inRegs ? 1 : 0);
            U8(index);
        }
        if (Count(f, Counted::Code, f.code.size())) return;
        for (uint32_t i : f.code) U32(i);
        const uint32_t lines = f.lines < 0 ? static_cast<uint32_t>(f.code.size()) : static_cast<uint32_t>(f.lines);
        if (Count(f, Counted::Lines, lines)) return;
        for (uint32_t l = 0; l < lines; l++) U32(l + 1);
        if (Count(f, Counted::Locals, f.locals.size())) return;
        for (const Fn::Local &l : f.locals) {
            String("x");
            U32(l.start);
            U32(l.end);
            U8(l.reg);
        }
        if (Count(f, Counted::Nested, f.nested.size())) return;
        for (const Fn &n : f.nested) {
            Function(n);
            if (ended_) return;
        }
    }
};

uint32_t Abc(OpCode op, uint32_t a, uint32_t b = 0, uint32_t c = 0) { return MakeABC(op, a, b, c); }
uint32_t Jmp(int32_t offset) { return MakeSJ(OP_JMP, offset); }

Fn Main(std::vector<uint32_t> code)
{
    Fn f;
    f.code = std::move(code);
    return f;
}

// A function with one parameter, nested in a main function that makes its closure into
// R[2] and returns it.
Fn Enclosing(Fn inner)
{
    Fn f = Main({MakeABx(OP_CLOSURE, 2, 0), Abc(OP_RETURN, 2, 1)});
    f.nested.push_back(std::move(inner));
    return f;
}
Fn Inner(std::vector<uint32_t> code, const char *name = "inner")
{
    Fn f;
    f.name = name;
    f.maxStack = 4;
    f.varargs = false;
    f.params = {"this"};
    f.code = std::move(code);
    return f;
}

template <typename Change> Fn With(Fn f, Change change)
{
    change(f);
    return f;
}

struct Damaged {
    const char *name;
    Fn image;
    const char *error; // after "invalid or corrupted closure stream: "
};
void PrintTo(const Damaged &d, std::ostream *os) { *os << d.name; }

const Damaged kDamaged[] = {
    // Control leaving the function.
    {"TestSkipsPastTheEnd",
     Main({Abc(OP_LOADBOOL, 2, 1), Abc(OP_TEST, 2, 0), Jmp(-3)}),
     "function 'main' (number 1 in the image), instruction 1 (TEST): skipping the jump runs past the end of the code"},
    {"ComparisonSkipsPastTheEnd",
     Main({MakeAsBx(OP_LOADI, 2, 1), Abc(OP_LTI, 2, 5, 0), Jmp(-3)}),
     "function 'main' (number 1 in the image), instruction 1 (LTI): skipping the jump runs past the end of the code"},
    {"CountingLoopSkipsPastTheEnd",
     Main({MakeAsBx(OP_LOADI, 2, 0), Abc(OP_INCLTI, 2, 10, 1), Jmp(-2)}),
     "function 'main' (number 1 in the image), instruction 1 (INCLTI): skipping the jump runs past the end of the "
     "code"},
    {"ForeachStepPastTheEnd",
     Main({MakeABx(OP_NEWARRAY, 2, 0), Abc(OP_FOREACH, 2, 0, 0), Jmp(-3)}),
     "function 'main' (number 1 in the image), instruction 1 (FOREACH): skipping the jump runs past the end of the "
     "code"},
    {"ForeachExitOutsideTheFunction",
     Main({MakeABx(OP_NEWARRAY, 2, 0), Abc(OP_FOREACH, 2, 0, 0), Jmp(4), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 2 (JMP): jump outside the function"},
    {"TestWithoutItsJump",
     Main({Abc(OP_TEST, 2, 0), Abc(OP_RETURN, 0), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0 (TEST): test without the jump it decides"},
    {"TrapAtTheEnd",
     Main({Abc(OP_LOADNULL, 2, 1), Abc(OP_PUSHTRAP, 2), Jmp(-3)}),
     "function 'main' (number 1 in the image), instruction 1 (PUSHTRAP): trap handler before its trap"},
    {"TrapHandlerBehindTheTrap", // throw, catch, trap again: a loop no step budget sees
     Main({Abc(OP_PUSHTRAP, 2), Jmp(-2), Abc(OP_THROW, 2)}),
     "function 'main' (number 1 in the image), instruction 0 (PUSHTRAP): trap handler before its trap"},
    {"TrapHandlerOutsideTheFunction",
     Main({Abc(OP_PUSHTRAP, 2), Jmp(5), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 1 (JMP): jump outside the function"},
    {"TrapWithoutItsHandler",
     Main({Abc(OP_PUSHTRAP, 2), Abc(OP_RETURN, 0), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0 (PUSHTRAP): trap without its handler jump"},
    {"MemberWordAtTheEnd",
     Main({Abc(OP_NEWCLASS, 2, kNoReg, kNoReg), Abc(OP_NEWMEMBER, 2, 3, 3), Abc(OP_EXTRA, 0, kNoReg)}),
     "function 'main' (number 1 in the image), instruction 1 (NEWMEMBER): execution runs past the end of the code"},
    {"MemberWithoutItsWord",
     Main({Abc(OP_NEWMEMBER, 2, 3, 3), Abc(OP_RETURN, 0), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0 (NEWMEMBER): missing operand word"},
    {"TailCallAtTheEnd", // a native callee returns to the next instruction
     Main({Abc(OP_LOADROOT, 2), Abc(OP_MOVE, 3, 0), Abc(OP_TAILCALL, 2, 1, 1)}),
     "function 'main' (number 1 in the image), instruction 2 (TAILCALL): execution runs past the end of the code"},
    {"LastInstructionFallsThrough",
     Main({MakeAsBx(OP_LOADI, 2, 1)}),
     "function 'main' (number 1 in the image), instruction 0 (LOADI): execution runs past the end of the code"},
    {"JumpPastTheEnd",
     Main({Jmp(1), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0 (JMP): jump outside the function"},
    {"JumpBeforeTheStart",
     Main({Abc(OP_RETURN, 0), Jmp(-3)}),
     "function 'main' (number 1 in the image), instruction 1 (JMP): jump outside the function"},
    {"NoCode", Main({}), "function 'main' (number 1 in the image): no code"},
    {"UnknownInstruction",
     Main({0xFFu, Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0: unknown instruction"},
    {"NestedFunctionJumpsOutside",
     Enclosing(Inner({Abc(OP_RETURN, 0), Jmp(7)})),
     "function 'inner' (number 2 in the image), instruction 1 (JMP): jump outside the function"},
    {"AnonymousFunctionSkipsPastTheEnd",
     Enclosing(Inner({Abc(OP_TEST, 0, 1), Jmp(-2)}, nullptr)),
     "function (number 2 in the image), instruction 0 (TEST): skipping the jump runs past the end of the code"},

    // Operands outside their tables.
    {"RegisterBeyondTheFrame",
     Main({Abc(OP_MOVE, 8, 0), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0 (MOVE): register outside the frame"},
    {"CallArgumentsBeyondTheFrame",
     Main({Abc(OP_CALL, 6, 2, 0), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0 (CALL): register outside the frame"},
    {"ForeachRegistersBeyondTheFrame",
     Main({Abc(OP_FOREACH, 5, 0, 0), Jmp(0), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0 (FOREACH): register outside the frame"},
    {"MemberAttributesBeyondTheFrame",
     Main({Abc(OP_NEWMEMBER, 2, 3, 3), Abc(OP_EXTRA, 0, 9), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0 (NEWMEMBER): register outside the frame"},
    {"ConstantBeyondTheTable",
     With(Main({MakeABx(OP_LOADK, 2, 1), Abc(OP_RETURN, 2, 1)}), [](Fn &f) { f.consts = {"k"}; }),
     "function 'main' (number 1 in the image), instruction 0 (LOADK): constant outside the function's table"},
    {"ComparedConstantBeyondTheTable",
     Main({Abc(OP_EQK, 2, 0, 0), Jmp(0), Abc(OP_RETURN, 0)}),
     "function 'main' (number 1 in the image), instruction 0 (EQK): constant outside the function's table"},
    {"CaptureBeyondTheTable",
     Main({Abc(OP_GETUPVAL, 2, 0), Abc(OP_RETURN, 2, 1)}),
     "function 'main' (number 1 in the image), instruction 0 (GETUPVAL): captured variable outside the function's "
     "captures"},
    {"NestedFunctionBeyondTheTable",
     Main({MakeABx(OP_CLOSURE, 2, 0), Abc(OP_RETURN, 2, 1)}),
     "function 'main' (number 1 in the image), instruction 0 (CLOSURE): nested function outside the function's "
     "table"},
    {"CaptureBeyondTheEnclosingRegisters",
     Enclosing(With(Inner({Abc(OP_RETURN, 0)}), [](Fn &f) { f.upvals = {{true, 8}}; })),
     "function 'inner' (number 2 in the image): captured variable outside the enclosing function"},
    {"MoreDefaultsThanParameters",
     Enclosing(With(Inner({Abc(OP_RETURN, 0)}), [](Fn &f) { f.defaults = {2}; })),
     "function 'inner' (number 2 in the image): more default values than parameters"},
    {"ParametersBeyondTheRegisters",
     With(Main({Abc(OP_RETURN, 0)}), [](Fn &f) { f.maxStack = 1; }),
     "function 'main' (number 1 in the image): parameters outside the function's registers"},
    {"DefaultBeyondTheEnclosingRegisters",
     Enclosing(With(Inner({Abc(OP_RETURN, 0)}), [](Fn &f) {
         f.params = {"this", "x"};
         f.defaults = {8};
     })),
     "function 'inner' (number 2 in the image): default value outside the enclosing function's registers"},
    {"MainCapturesVariables",
     With(Main({Abc(OP_RETURN, 0)}), [](Fn &f) { f.upvals = {{true, 0}}; }),
     "function 'main' (number 1 in the image): the main function captures variables"},
    {"LocalRecordBeyondTheCode",
     With(Main({Abc(OP_RETURN, 0)}), [](Fn &f) { f.locals = {{0, 2, 2}}; }),
     "function 'main' (number 1 in the image): local variable record outside the function"},
    {"LocalRecordEndingBeforeItStarts",
     With(Main({Abc(OP_RETURN, 0)}), [](Fn &f) { f.locals = {{1, 0, 2}}; }),
     "function 'main' (number 1 in the image): local variable record outside the function"},
    {"LocalRegisterBeyondTheFrame",
     With(Main({Abc(OP_RETURN, 0)}), [](Fn &f) { f.locals = {{0, 1, 8}}; }),
     "function 'main' (number 1 in the image): local variable record outside the function"},
    {"LineRecordsShorterThanTheCode",
     With(Main({Abc(OP_LOADNULL, 2, 1), Abc(OP_RETURN, 0)}), [](Fn &f) { f.lines = 1; }),
     "function 'main' (number 1 in the image): line records do not match the code"},
};

class SquirrelImage : public SquirrelTest
{
public:
    struct Input {
        const std::vector<uint8_t> *data;
        size_t pos = 0;
    };
    static SQInteger Read(SQUserPointer up, SQUserPointer buf, SQInteger size)
    {
        Input *in = static_cast<Input *>(up);
        size_t n = static_cast<size_t>(size);
        if (n > in->data->size() - in->pos) n = in->data->size() - in->pos;
        memcpy(buf, in->data->data() + in->pos, n);
        in->pos += n;
        return static_cast<SQInteger>(n);
    }

    // Loads `f` as an image: true and the closure pushed, or false with the error in `error`.
    bool Load(const Fn &f, std::string &error, uint32_t version = 1)
    {
        const std::vector<uint8_t> bytes = ImageBytes(f, version).bytes;
        Input in{&bytes};
        if (SQ_SUCCEEDED(sq_readclosure(v, Read, &in))) return true;
        error = LastError();
        return false;
    }

    // Loads and calls `f` with the root table; the result as text, or the error.
    std::string Call(const Fn &f)
    {
        std::string error;
        if (!Load(f, error)) return "refused: " + error;
        sq_pushroottable(v);
        std::string out;
        if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse))) {
            sq_tostring(v, -1);
            const SQChar *s = "";
            sq_getstring(v, -1, &s);
            out = s;
            sq_pop(v, 2);
        } else {
            out = "error: " + LastError();
        }
        sq_pop(v, 1);
        return out;
    }
};

class DamagedImage : public SquirrelImage, public ::testing::WithParamInterface<Damaged>
{
};

} // namespace

TEST_P(DamagedImage, IsRefusedNamingTheFunctionAndInstruction)
{
    std::string error;
    ASSERT_FALSE(Load(GetParam().image, error));
    EXPECT_EQ(error, std::string("invalid or corrupted closure stream: ") + GetParam().error);
    EXPECT_EQ(sq_gettop(v), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DamagedImage, ::testing::ValuesIn(kDamaged),
                         [](const ::testing::TestParamInfo<Damaged> &info) { return info.param.name; });

// A tail call takes its caller's frame over, so a trap the caller set inside it goes with
// it: the callee's error leaves the frame rather than running the caller's handler over
// the callee's code. (Compiled code makes no tail call inside `try`.)
TEST_F(SquirrelImage, TailCallLeavesTheCallersTrapBehind)
{
    Fn thrower = Inner({MakeABx(OP_LOADK, 1, 0), Abc(OP_THROW, 1)}, "thrower");
    thrower.consts = {"from the callee"};
    Fn main = Main({Abc(OP_PUSHTRAP, 2), Jmp(3), MakeABx(OP_CLOSURE, 3, 0), Abc(OP_MOVE, 4, 0),
                    Abc(OP_TAILCALL, 3, 1, 1), Abc(OP_RETURN, 2, 1)});
    main.nested.push_back(thrower);
    EXPECT_EQ(Call(main), "error: from the callee");
    EXPECT_EQ(sq_gettop(v), 0);

    // With a call in its place the same trap catches the error.
    main.code[4] = Abc(OP_CALL, 3, 1, 1);
    EXPECT_EQ(Call(main), "from the callee");
}

// An image holds at most 2^24 entries in each table of a function, and strings of less
// than 2 GB. A count up to that is read on (here the image ends right after it); one past
// it is refused at once, naming the function, what it counts and the limit, before any
// entry is read or made room for.
TEST_F(SquirrelImage, CountsPastWhatAnImageHoldsAreRefusedNamingTheLimit)
{
    const struct {
        Counted counted;
        uint32_t limit;
        const char *refusal; // after "invalid or corrupted closure stream: "
    } cases[] = {
        {Counted::Params, 1u << 24,
         "function 'inner' (number 2 in the image) has 16777217 parameters: a compiled image holds at most 16777216"},
        {Counted::Defaults, 1u << 24,
         "function 'inner' (number 2 in the image) has 16777217 default values: a compiled image holds at most "
         "16777216"},
        {Counted::Consts, 1u << 24,
         "function 'inner' (number 2 in the image) has 16777217 literals: a compiled image holds at most 16777216"},
        {Counted::Upvals, 1u << 24,
         "function 'inner' (number 2 in the image) has 16777217 captured variables: a compiled image holds at most "
         "16777216"},
        {Counted::Code, 1u << 24,
         "function 'inner' (number 2 in the image) has 16777217 instructions: a compiled image holds at most 16777216"},
        {Counted::Lines, 1u << 24,
         "function 'inner' (number 2 in the image) has 16777217 line records: a compiled image holds at most 16777216"},
        {Counted::Locals, 1u << 24,
         "function 'inner' (number 2 in the image) has 16777217 local variable records: a compiled image holds at "
         "most 16777216"},
        {Counted::Nested, 1u << 24,
         "function 'inner' (number 2 in the image) has 16777217 nested functions: a compiled image holds at most "
         "16777216"},
        // The name is not known yet while it is read.
        {Counted::NameBytes, 0x7FFFFFFFu,
         "function (number 2 in the image) has 2147483648 bytes in a string: a compiled image holds at most "
         "2147483647"},
    };
    for (const auto &c : cases) {
        Fn inner = Inner({Abc(OP_RETURN, 0)});
        inner.claimed = c.counted;
        std::string error;
        inner.claim = c.limit;
        EXPECT_FALSE(Load(Enclosing(inner), error));
        EXPECT_EQ(error, "io error, read function failure, the origin stream could be corrupted/trucated") << c.refusal;
        inner.claim = c.limit + 1;
        EXPECT_FALSE(Load(Enclosing(inner), error));
        EXPECT_EQ(error, std::string("invalid or corrupted closure stream: ") + c.refusal);
    }
    EXPECT_EQ(sq_gettop(v), 0);
}

// An image of the first format has no opening lines: it still loads, and a call event
// reports the first instruction's line in their place. The second format carries them;
// later or earlier versions are refused.
TEST_F(SquirrelImage, OpeningLineOfACallEventByFormatVersion)
{
    static std::vector<SQInteger> calls;
    sq_setnativedebughook(v, [](HSQUIRRELVM, SQInteger type, const SQChar *, SQInteger line, const SQChar *name) {
        if (type == 'c' && name && strcmp(name, "inner") == 0) calls.push_back(line);
    });
    Fn inner = Inner({Abc(OP_RETURN, 0)}); // its one instruction on line 1
    inner.openLine = 7;
    Fn main = Main({MakeABx(OP_CLOSURE, 2, 0), Abc(OP_MOVE, 3, 0), Abc(OP_CALL, 2, 1, 1), Abc(OP_RETURN, 0)});
    main.nested.push_back(inner);
    const struct {
        uint32_t version;
        const char *error; // empty: loads
        std::vector<SQInteger> calls;
    } cases[] = {{1, "", {1}}, {2, "", {7}}, {0, "invalid or corrupted closure stream", {}},
                   {3, "invalid or corrupted closure stream", {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        calls.clear();
        std::string error;
        const bool loaded = Load(main, error, c.version);
        EXPECT_EQ(error, c.error);
        if (loaded) {
            sq_pushroottable(v);
            EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse)));
            sq_pop(v, 1);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(sq_gettop(v), 0);
    }
    sq_setnativedebughook(v, nullptr);
}
