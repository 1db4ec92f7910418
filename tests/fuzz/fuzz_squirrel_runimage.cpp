// Loads arbitrary bytes as a compiled Squirrel closure image and, when the loader takes
// it, runs it (SquirrelFuzz.h: the libraries it reaches and its step budget). The loader
// must refuse whatever could run outside its function; what it takes must end in a
// result or a script error, never a crash. The seeds are the squirrel_run seeds compiled
// to images (sq -c -o name.cnut name.nut).
//
// Byte mutations seldom keep an image readable, so most mutations here work on the
// instructions of a function of the image: a word made a new instruction (small
// operands, short jumps), two words swapped, a word dropped or the last one cut.
//
// As with squirrel_run, a loaded script can still ask for a lot of memory (a string grown
// in a loop): run with -rss_limit_mb and, for long runs, -fork=N -ignore_ooms=1.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "SquirrelFuzz.h"
#include "../../source/squirrel/compiler/opcodes.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

uint32_t Load32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Store32(uint8_t *p, uint32_t x)
{
    for (int k = 0; k < 4; k++) p[k] = static_cast<uint8_t>(x >> (8 * k));
}

// Where one function's code lies in an image: the offset of its instruction count (the
// words follow it, then the line count and its records), and of its local-variable count.
struct CodeSpan {
    size_t countAt;
    uint32_t words;
    size_t localsAt;
};

// Walks an image as the loader reads it, noting each function's code; false where the
// bytes stop making an image.
class Walker {
public:
    Walker(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool Image(std::vector<CodeSpan> &out)
    {
        pos_ = 13; // tag, format name, version, value sizes
        depth_ = 0;
        if (size_ < pos_) return false;
        version_ = Load32(data_ + 6);
        return Function(out);
    }

private:
    bool U32(uint32_t &x)
    {
        if (size_ - pos_ < 4) return false;
        x = Load32(data_ + pos_);
        pos_ += 4;
        return true;
    }
    bool Skip(size_t n)
    {
        if (size_ - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    bool String()
    {
        uint32_t len;
        if (!U32(len)) return false;
        return len == 0xFFFFFFFFu || Skip(len);
    }
    // A table of `count` entries, each read by `entry`.
    template <typename Entry> bool Table(Entry entry)
    {
        uint32_t n;
        if (!U32(n)) return false;
        for (; n > 0; n--)
            if (!entry()) return false;
        return true;
    }
    bool Function(std::vector<CodeSpan> &out)
    {
        if (++depth_ > 64) return false;
        if (!String() || !String() || !Skip(2)) return false;
        if (version_ >= 2 && !Skip(4)) return false; // the opening line
        if (!Table([&] { return String(); }) || !Table([&] { return Skip(1); })) return false;
        if (!Table([&] {
                if (!Skip(1)) return false;
                const uint8_t tag = data_[pos_ - 1];
                return tag == 3 || tag == 4 ? Skip(4) : tag == 5 ? String() : true;
            }))
            return false;
        if (!Table([&] { return String() && Skip(2); })) return false;
        CodeSpan span{pos_, 0, 0};
        if (!U32(span.words) || span.words > (size_ - pos_) / 4 || !Skip(4 * static_cast<size_t>(span.words)))
            return false;
        if (!Table([&] { return Skip(4); })) return false;
        span.localsAt = pos_;
        out.push_back(span);
        if (!Table([&] { return String() && Skip(9); })) return false;
        return Table([&] { return Function(out); });
    }

    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t version_ = 0;
    int depth_ = 0;
};

// An instruction with operands near what compiled code uses: registers and constants
// below 8, jumps of a few words either way.
uint32_t SomeInstruction(std::minstd_rand &rng)
{
    const auto op = static_cast<nut::OpCode>(rng() % nut::OP_COUNT);
    if (op == nut::OP_JMP) return nut::MakeSJ(op, static_cast<int32_t>(rng() % 17) - 8);
    return nut::MakeABC(op, rng() % 8, rng() % 8, rng() % 8);
}

// Removes word `k` of the code counted at `span.countAt`, and its line record when the
// function keeps one per word; local-variable records past it move back with the code.
size_t DropWord(uint8_t *data, size_t size, const CodeSpan &span, uint32_t k)
{
    size_t at = span.localsAt;
    const uint32_t locals = Load32(data + at);
    at += 4;
    for (uint32_t n = 0; n < locals; n++) {
        const uint32_t len = Load32(data + at);
        at += 4 + (len == 0xFFFFFFFFu ? 0 : len); // the name
        for (int field = 0; field < 2; field++, at += 4) { // first and end instruction
            const uint32_t pc = Load32(data + at);
            if (pc > k) Store32(data + at, pc - 1);
        }
        at += 1; // the register
    }
    uint8_t *count = data + span.countAt;
    const size_t linesAt = span.countAt + 4 + 4 * static_cast<size_t>(span.words);
    const bool perWord = Load32(data + linesAt) == span.words;
    if (perWord) {
        Store32(data + linesAt, span.words - 1);
        const size_t line = linesAt + 4 + 4 * static_cast<size_t>(k);
        memmove(data + line, data + line + 4, size - line - 4);
        size -= 4;
    }
    Store32(count, span.words - 1);
    const size_t word = span.countAt + 4 + 4 * static_cast<size_t>(k);
    memmove(data + word, data + word + 4, size - word - 4);
    return size - 4;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand rng(seed);
    std::vector<CodeSpan> spans;
    if (rng() % 4 == 0 || !Walker(data, size).Image(spans)) return LLVMFuzzerMutate(data, size, maxSize);
    const CodeSpan &span = spans[rng() % spans.size()];
    if (span.words == 0) return LLVMFuzzerMutate(data, size, maxSize);
    uint8_t *code = data + span.countAt + 4;
    const uint32_t k = static_cast<uint32_t>(rng() % span.words);
    switch (rng() % 4) {
    case 0: Store32(code + 4 * k, SomeInstruction(rng)); break;
    case 1: {
        const uint32_t j = static_cast<uint32_t>(rng() % span.words);
        const uint32_t w = Load32(code + 4 * k);
        Store32(code + 4 * k, Load32(code + 4 * j));
        Store32(code + 4 * j, w);
        break;
    }
    case 2: return DropWord(data, size, span, k);
    default: return DropWord(data, size, span, span.words - 1);
    }
    return size;
}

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
