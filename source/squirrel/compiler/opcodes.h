// The instruction set. An instruction is 32 bits: op (8), A (8), B (8), C (8); or op, A
// and a 16-bit Bx (unsigned) / sBx (signed); or op and a 24-bit signed jump offset sJ or
// unsigned Ax.
// R[x] is register x of the running frame (R[0] is `this`), K[x] constant x.
//
// Conditional jumps are a test followed by a JMP: the test either skips the JMP or the
// VM performs it at once, so the pair costs one dispatch.
#pragma once

#include <cstdint>

namespace nut {

// X(name, format, meaning)
#define NUT_OPCODES(X)                                                                                              \
    X(MOVE, ABC, "R[A] = R[B]")                                                                                     \
    X(LOADK, ABx, "R[A] = K[Bx]")                                                                                   \
    X(LOADI, AsBx, "R[A] = sBx")                                                                                    \
    X(LOADNULL, ABC, "R[A], ..., R[A+B-1] = null")                                                                  \
    X(LOADBOOL, ABC, "R[A] = B != 0")                                                                               \
    X(LOADROOT, ABC, "R[A] = the running closure's root table")                                                     \
    X(GETUPVAL, ABC, "R[A] = captured variable B")                                                                  \
    X(SETUPVAL, ABC, "captured variable B = R[A]")                                                                  \
    X(GETFIELD, ABC, "R[A] = R[B][K[C]]")                                                                           \
    X(GETINDEX, ABC, "R[A] = R[B][R[C]]")                                                                           \
    X(SETFIELD, ABC, "R[A][K[B]] = R[C]")                                                                           \
    X(SETINDEX, ABC, "R[A][R[B]] = R[C]")                                                                           \
    X(NEWSLOT, ABC, "R[A][R[B]] <- R[C]")                                                                           \
    X(NEWMEMBER, ABC, "class R[A] gets member R[B] = R[C]; the next word's A holds flags, B the attributes register") \
    X(DELETE, ABC, "R[A] = delete R[B][R[C]]")                                                                      \
    X(METHOD, ABC, "R[A+1] = R[B]; R[A] = R[B][K[C]]")                                                              \
    X(METHODR, ABC, "R[A+1] = R[B]; R[A] = R[B][R[C]]")                                                             \
    X(CALL, ABC, "R[A] = R[A](R[A+1], ..., R[A+B]); C = 0 discards the result")                                     \
    X(TAILCALL, ABC, "return R[A](R[A+1], ..., R[A+B]), reusing the frame for script callees")                     \
    X(RETURN, ABC, "return R[A] (B = 0: return null)")                                                              \
    X(ADD, ABC, "R[A] = R[B] + R[C]")                                                                               \
    X(SUB, ABC, "R[A] = R[B] - R[C]")                                                                               \
    X(MUL, ABC, "R[A] = R[B] * R[C]")                                                                               \
    X(DIV, ABC, "R[A] = R[B] / R[C]")                                                                               \
    X(MOD, ABC, "R[A] = R[B] % R[C]")                                                                               \
    X(ADDI, ABC, "R[A] = R[B] + sC")                                                                                \
    X(ADDK, ABC, "R[A] = R[B] + K[C]")                                                                              \
    X(SUBK, ABC, "R[A] = R[B] - K[C]")                                                                              \
    X(MULK, ABC, "R[A] = R[B] * K[C]")                                                                              \
    X(DIVK, ABC, "R[A] = R[B] / K[C]")                                                                              \
    X(MODK, ABC, "R[A] = R[B] % K[C]")                                                                              \
    X(UNM, ABC, "R[A] = -R[B]")                                                                                     \
    X(NOT, ABC, "R[A] = !R[B]")                                                                                     \
    X(BNOT, ABC, "R[A] = ~R[B]")                                                                                    \
    X(BAND, ABC, "R[A] = R[B] & R[C]")                                                                              \
    X(BOR, ABC, "R[A] = R[B] | R[C]")                                                                               \
    X(BXOR, ABC, "R[A] = R[B] ^ R[C]")                                                                              \
    X(SHL, ABC, "R[A] = R[B] << R[C]")                                                                              \
    X(SHR, ABC, "R[A] = R[B] >> R[C]")                                                                              \
    X(USHR, ABC, "R[A] = R[B] >>> R[C]")                                                                            \
    X(LTV, ABC, "R[A] = R[B] < R[C]")                                                                               \
    X(LEV, ABC, "R[A] = R[B] <= R[C]")                                                                              \
    X(GTV, ABC, "R[A] = R[B] > R[C]")                                                                               \
    X(GEV, ABC, "R[A] = R[B] >= R[C]")                                                                              \
    X(LTIV, ABC, "R[A] = R[B] < sC")                                                                                \
    X(LEIV, ABC, "R[A] = R[B] <= sC")                                                                               \
    X(GTIV, ABC, "R[A] = R[B] > sC")                                                                                \
    X(GEIV, ABC, "R[A] = R[B] >= sC")                                                                               \
    X(EQV, ABC, "R[A] = R[B] == R[C]")                                                                              \
    X(NEV, ABC, "R[A] = R[B] != R[C]")                                                                              \
    X(EQKV, ABC, "R[A] = R[B] == K[C]")                                                                             \
    X(NEKV, ABC, "R[A] = R[B] != K[C]")                                                                             \
    X(CMP3, ABC, "R[A] = R[B] <=> R[C]")                                                                            \
    X(LT, ABC, "if (R[A] < R[B]) != C skip the next jump")                                                         \
    X(LE, ABC, "if (R[A] <= R[B]) != C skip the next jump")                                                        \
    X(GT, ABC, "if (R[A] > R[B]) != C skip the next jump")                                                         \
    X(GE, ABC, "if (R[A] >= R[B]) != C skip the next jump")                                                        \
    X(LTI, ABC, "if (R[A] < sB) != C skip the next jump")                                                          \
    X(LEI, ABC, "if (R[A] <= sB) != C skip the next jump")                                                         \
    X(GTI, ABC, "if (R[A] > sB) != C skip the next jump")                                                          \
    X(GEI, ABC, "if (R[A] >= sB) != C skip the next jump")                                                         \
    X(EQ, ABC, "if (R[A] == R[B]) != C skip the next jump")                                                        \
    X(EQK, ABC, "if (R[A] == K[B]) != C skip the next jump")                                                       \
    X(TEST, ABC, "if truthy(R[A]) != B skip the next jump")                                                         \
    X(JMP, sJ, "pc += sJ")                                                                                          \
    X(IN, ABC, "R[A] = R[B] in R[C]")                                                                               \
    X(INSTANCEOF, ABC, "R[A] = R[B] instanceof R[C]")                                                               \
    X(TYPEOF, ABC, "R[A] = typeof R[B]")                                                                            \
    X(CLONE, ABC, "R[A] = clone R[B]")                                                                              \
    X(RESUME, ABC, "R[A] = resume R[B]")                                                                            \
    X(YIELD, ABC, "yield R[A] (B = 0: yield null)")                                                                 \
    X(CLOSURE, ABx, "R[A] = closure of nested function Bx")                                                         \
    X(NEWTABLE, ABx, "R[A] = {} with room for Bx slots")                                                            \
    X(NEWARRAY, ABx, "R[A] = [] with room for Bx items")                                                            \
    X(APPEND, ABC, "R[A].append(R[B])")                                                                             \
    X(NEWCLASS, ABC, "R[A] = class extends R[B] (255: none) with attributes R[C] (255: none)")                     \
    X(FOREACH, ABC, "B = 0: next of R[A] into R[A+1] (key), R[A+2] (value) with iterator R[A+3]; B = 1: next of R[C] into R[A], R[A+1], iterator R[A+2]; at the end take the next jump") \
    X(PUSHTRAP, ABC, "catch errors into R[A]; the next word is a jump to the handler")                              \
    X(POPTRAP, ABC, "drop A traps")                                                                                 \
    X(THROW, ABC, "throw R[A]")                                                                                     \
    X(GETBASE, ABC, "R[A] = base class of the running method")                                                     \
    X(CLOSE, ABC, "close captured variables at or above R[A]")                                                      \
    X(LINE, sJ, "line event for line sJ (debug info only)")                                                         \
    X(EXTRA, ABC, "operands for the previous instruction")                                                         \
    /* Constant-operand forms, added later: numbered after the rest so images stay valid. */                      \
    X(BANDK, ABC, "R[A] = R[B] & K[C]")                                                                             \
    X(BORK, ABC, "R[A] = R[B] | K[C]")                                                                              \
    X(BXORK, ABC, "R[A] = R[B] ^ K[C]")                                                                             \
    X(SHLK, ABC, "R[A] = R[B] << K[C]")                                                                             \
    X(SHRK, ABC, "R[A] = R[B] >> K[C]")                                                                             \
    X(USHRK, ABC, "R[A] = R[B] >>> K[C]")                                                                           \
    X(LTKV, ABC, "R[A] = R[B] < K[C]")                                                                              \
    X(LEKV, ABC, "R[A] = R[B] <= K[C]")                                                                             \
    X(GTKV, ABC, "R[A] = R[B] > K[C]")                                                                              \
    X(GEKV, ABC, "R[A] = R[B] >= K[C]")                                                                             \
    X(LTK, ABC, "if (R[A] < K[B]) != C skip the next jump")                                                        \
    X(LEK, ABC, "if (R[A] <= K[B]) != C skip the next jump")                                                       \
    X(GTK, ABC, "if (R[A] > K[B]) != C skip the next jump")                                                        \
    X(GEK, ABC, "if (R[A] >= K[B]) != C skip the next jump")                                                      \
    X(INCLT, ABC, "R[A] += sC; if R[A] < R[B] take the next jump, else skip it (a for loop's step and test)")      \
    X(INCLTI, ABC, "R[A] += sC; if R[A] < sB take the next jump, else skip it")                                   \
    X(INCLTK, ABC, "R[A] += sC; if R[A] < K[B] take the next jump, else skip it")                                \
    X(LOADKX, ABC, "R[A] = K[Ax], Ax the 24 bits above the opcode of the next word, an EXTRA (constants past Bx)")

// Each opcode's value is its position in NUT_OPCODES, counting from OP_MOVE = 0, and that value is
// the low byte of every instruction word. Reordering or inserting entries therefore changes the
// encoding of every opcode after the change. OP_COUNT comes one past the last entry and must stay
// within the 8-bit op field.
enum OpCode : uint8_t {
// Expands one X entry to its enumerator `OP_name,`; the format and meaning columns are dropped
// here.
#define NUT_OP_ENUM(name, fmt, meaning) OP_##name,
    NUT_OPCODES(NUT_OP_ENUM)
#undef NUT_OP_ENUM
        OP_COUNT
};

// A, B and C are 8-bit fields, so 255 is the only value left to mean "no register", as NEWCLASS
// uses it in B and C. That is why there are 255 usable registers and not 256.
constexpr int kMaxRegisters = 255; // registers 0..254; 255 means "none" in operands
constexpr uint8_t kNoReg = 255;
// The largest value of the 16-bit Bx field. LOADK reaches K[0] through K[65535] and NEWTABLE or
// NEWARRAY can hint at most this many slots. Constants past it need LOADKX with an EXTRA word.
constexpr int kMaxBx = 0xFFFF;
// Constants one function may have: LOADKX reaches them all, and an image holds no more.
constexpr uint32_t kMaxConstants = 1u << 24;
// sBx is stored as sBx + 0x7FFF in the unsigned Bx field, so the field decodes to the range
// -32767..32768. For example, -1 is stored as 0x7FFE, 0 as 0x7FFF, and a stored 0xFFFF reads back
// as 32768.
constexpr int kSBxBias = 0x7FFF;
// The same scheme over 24 bits: sJ is stored as sJ + 0x7FFFFF, giving -8388607..8388608. A JMP
// with sJ = -3 stores 0x7FFFFC above its opcode byte.
constexpr int kSJBias = 0x7FFFFF;
// Equal to kSJBias. Any offset within ±8388607 encodes in both directions: -8388607 stores 0 and
// +8388607 stores 0xFFFFFE.
constexpr int kMaxSJ = 0x7FFFFF;

// Places op in bits 0-7, A in 8-15, B in 16-23 and C in 24-31, with no masking. Each operand must
// already be 0..255: a larger A or B spills into the next field, and high bits of C are shifted
// out. A signed sB or sC must be passed as its low byte (value & 0xFF), because a negative int
// converted to uint32_t fills all 32 bits. For example, MakeABC(op, 1, 2, 3) gives 0x03020100 |
// op.
constexpr uint32_t MakeABC(OpCode op, uint32_t a, uint32_t b, uint32_t c)
{
    return static_cast<uint32_t>(op) | (a << 8) | (b << 16) | (c << 24);
}
// Bx takes the top 16 bits, the space of B and C together. bx must be at most kMaxBx, or its high
// bits are lost when shifted past bit 31.
inline uint32_t MakeABx(OpCode op, uint32_t a, uint32_t bx) { return static_cast<uint32_t>(op) | (a << 8) | (bx << 16); }
// Adds kSBxBias so a signed value fits the unsigned field, so sbx must lie in -32767..32768. For
// example, LOADI with sBx = -5 stores 0x7FFA.
inline uint32_t MakeAsBx(OpCode op, uint32_t a, int32_t sbx)
{
    return MakeABx(op, a, static_cast<uint32_t>(sbx + kSBxBias));
}
// Has no A field: the biased offset fills bits 8-31, so sj + kSJBias must fit 24 bits or it
// overflows out of the word.
inline uint32_t MakeSJ(OpCode op, int32_t sj) { return static_cast<uint32_t>(op) | (static_cast<uint32_t>(sj + kSJBias) << 8); }
// An unbiased 24-bit value above the opcode, as in the EXTRA word after LOADKX. The values
// 0..0xFFFFFF are exactly the kMaxConstants indices.
inline uint32_t MakeAx(OpCode op, uint32_t ax) { return static_cast<uint32_t>(op) | (ax << 8); }

// The cast does not check the range, so a byte at or above OP_COUNT yields a value that names no
// opcode.
inline OpCode OpOf(uint32_t i) { return static_cast<OpCode>(i & 0xFF); }
inline uint32_t ArgA(uint32_t i) { return (i >> 8) & 0xFF; }
inline uint32_t ArgB(uint32_t i) { return (i >> 16) & 0xFF; }
// C is the top byte, so the shift alone clears everything else and no mask is needed.
inline uint32_t ArgC(uint32_t i) { return i >> 24; }
// Unlike sBx and sJ, sB and sC are plain two's complement in one byte, covering -128..127. For
// example, a stored 0xFF reads as -1 and 0x80 as -128. This is the form read by LTI..GEI and by
// ADDI, LTIV..GEIV and INCLT*.
inline int32_t ArgSB(uint32_t i) { return static_cast<int8_t>(ArgB(i)); }
inline int32_t ArgSC(uint32_t i) { return static_cast<int8_t>(ArgC(i)); }
// Reads B and C as one 16-bit value, with B as its low byte. It makes sense only for ABx and AsBx
// instructions.
inline uint32_t ArgBx(uint32_t i) { return i >> 16; }
// Removes the bias added by MakeAsBx. For example, a field of 0x7FFA gives 0x7FFA - 0x7FFF = -5.
inline int32_t ArgSBx(uint32_t i) { return static_cast<int32_t>(ArgBx(i)) - kSBxBias; }
// i >> 8 is at most 0xFFFFFF, so the cast to int32_t cannot overflow before the bias is
// subtracted. A field of 0 decodes to -8388607.
inline int32_t ArgSJ(uint32_t i) { return static_cast<int32_t>(i >> 8) - kSJBias; }
// Ax is unbiased and shares the bits of sJ; the opcode decides which reading applies.
inline uint32_t ArgAx(uint32_t i) { return i >> 8; }

// Clears bits 8-15 and writes a there, keeping op, B and C (or Bx) untouched; a must be 0..255.
// For example, SetArgA(0x03020115, 7) gives 0x03020715.
inline uint32_t SetArgA(uint32_t i, uint32_t a) { return (i & ~0xFF00u) | (a << 8); }
// Keeps only the opcode byte and rewrites all 24 offset bits, so an emitted JMP, LINE or other sJ
// word gets a new offset without being re-encoded. For example, sj = +2 stores 0x800001.
inline uint32_t SetArgSJ(uint32_t i, int32_t sj) { return (i & 0xFFu) | (static_cast<uint32_t>(sj + kSJBias) << 8); }

const char *OpName(OpCode op);

} // namespace nut
