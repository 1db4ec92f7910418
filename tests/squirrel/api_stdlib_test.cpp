// The standard libraries' C functions and closure images through the C API.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqstdaux.h>
#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "vm_fixture.h"
#include "../../source/squirrel/compiler/opcodes.h"
#include "../../source/squirrel/vm/function.h"

namespace {

class SquirrelStdlib : public SquirrelTest
{
public:
    void SetUp() override
    {
        SquirrelTest::SetUp();
        sq_pushroottable(v);
        sqstd_register_bloblib(v);
        sqstd_register_iolib(v);
        sqstd_register_systemlib(v);
        sqstd_register_mathlib(v);
        sqstd_register_stringlib(v);
        sq_pop(v, 1);
    }

    // Serializes the closure compiled from `src`.
    std::vector<uint8_t> Image(const std::string &src)
    {
        std::vector<uint8_t> out;
        EXPECT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), "img", SQFalse)));
        EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteVector, &out)));
        sq_pop(v, 1);
        return out;
    }

    static SQInteger WriteVector(SQUserPointer up, SQUserPointer buf, SQInteger size)
    {
        auto *out = static_cast<std::vector<uint8_t> *>(up);
        const uint8_t *p = static_cast<const uint8_t *>(buf);
        out->insert(out->end(), p, p + size);
        return size;
    }

    struct Bytes {
        const std::vector<uint8_t> *data;
        size_t limit;
        size_t pos = 0;
    };
    static SQInteger ReadBytes(SQUserPointer up, SQUserPointer buf, SQInteger size)
    {
        Bytes *b = static_cast<Bytes *>(up);
        size_t n = static_cast<size_t>(size);
        if (n > b->limit - b->pos) n = b->limit - b->pos;
        memcpy(buf, b->data->data() + b->pos, n);
        b->pos += n;
        return static_cast<SQInteger>(n);
    }

    // Loads an image (or its first `limit` bytes); on failure returns the error text.
    bool Load(const std::vector<uint8_t> &image, std::string &error, size_t limit = SIZE_MAX)
    {
        Bytes b{&image, limit < image.size() ? limit : image.size()};
        if (SQ_SUCCEEDED(sq_readclosure(v, ReadBytes, &b))) return true;
        error = LastError();
        return false;
    }

    // Loads an image and calls it with the root table as `this`: its result as a string,
    // or what failed.
    std::string RunImage(const std::vector<uint8_t> &image)
    {
        const SQInteger top = sq_gettop(v);
        std::string out;
        if (!Load(image, out)) return "load failed: " + out;
        sq_pushroottable(v);
        const SQChar *result = nullptr;
        if (SQ_FAILED(sq_call(v, 1, SQTrue, SQTrue)))
            out = "call failed: " + LastError();
        else
            out = SQ_SUCCEEDED(sq_getstring(v, -1, &result)) ? result : "<not a string>";
        sq_settop(v, top);
        return out;
    }
};

} // namespace

TEST_F(SquirrelStdlib, RegistrationLeavesTheStackAsItWas)
{
    EXPECT_EQ(sq_gettop(v), 0);
    ASSERT_TRUE(Run("assert(typeof blob == \"class\" && typeof file == \"class\" && stream != null);"
                    "assert(typeof stdout == \"file\" && typeof format == \"function\" && typeof regexp == \"class\");"
                    "assert(typeof sqrt == \"function\" && typeof date == \"function\");"))
        << LastError();
    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sqstd_register_iolib(v)));
    EXPECT_EQ(LastError(), "table expected");
    EXPECT_TRUE(SQ_FAILED(sqstd_register_bloblib(v)));
    EXPECT_EQ(sq_gettop(v), 1);
}

TEST_F(SquirrelStdlib, BlobsCreatedInCAreVisibleToScriptsAndBack)
{
    SQUserPointer data = sqstd_createblob(v, 4);
    ASSERT_NE(data, nullptr);
    memcpy(data, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(sqstd_getblobsize(v, -1), 4);
    sq_pushroottable(v);
    sq_pushstring(v, "b", -1);
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    ASSERT_TRUE(Run("assert(b[0] == 1 && b[3] == 4 && b.len() == 4); b.writen(0x7F7F7F7F, 'i'); ::c <- blob(3);"))
        << LastError();

    sq_pushroottable(v);
    sq_pushstring(v, "c", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQUserPointer p = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getblob(v, -1, &p)));
    EXPECT_EQ(sqstd_getblobsize(v, -1), 3);
    EXPECT_EQ(memcmp(p, "\0\0\0", 3), 0);
    sq_pop(v, 2);

    sq_pushroottable(v);
    sq_pushstring(v, "stdout", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    EXPECT_TRUE(SQ_FAILED(sqstd_getblob(v, -1, &p)));
    EXPECT_EQ(LastError(), "invalid type tag");
    EXPECT_EQ(sqstd_getblobsize(v, -1), -1);
    SQFILE f = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getfile(v, -1, &f)));
    EXPECT_EQ(f, stdout);
    sq_pop(v, 2);
}

TEST_F(SquirrelStdlib, HostFilesBecomeScriptFiles)
{
    FILE *tmp = tmpfile();
    ASSERT_NE(tmp, nullptr);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_createfile(v, tmp, SQTrue))); // the script's file closes it
    SQFILE back = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getfile(v, -1, &back)));
    EXPECT_EQ(back, tmp);
    sq_pushroottable(v);
    sq_pushstring(v, "f", -1);
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    ASSERT_TRUE(Run("f.writen(42, 'i'); f.seek(0); assert(f.readn('i') == 42 && typeof f == \"file\"); f.close();"))
        << LastError();
    ASSERT_TRUE(Run("try { f.len(); assert(false) } catch (e) { assert(e == \"the stream is invalid\") }"))
        << LastError();
}

TEST_F(SquirrelStdlib, ImagesRoundTripAndRunLikeTheSource)
{
    const std::string src = "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }\n"
                            "class P { x = 1.5; function get() { return x } }\n"
                            "function gen() { yield \"a\"; yield \"b\"; }\n"
                            "local s = \"\"; foreach (x in gen()) s += x;\n"
                            "try { throw \"e\" } catch (e) { s += e }\n"
                            "return fib(15) + \" \" + P().get() + \" \" + s + \" \" + vargv.len();";
    std::vector<uint8_t> image = Image(src);
    ASSERT_GT(image.size(), 2u);
    EXPECT_EQ(image[0], 0xFA);
    EXPECT_EQ(image[1], 0xFA);

    std::string error;
    ASSERT_TRUE(Load(image, error)) << error;
    sq_pushroottable(v);
    sq_pushinteger(v, 7);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQTrue))) << LastError();
    const SQChar *result = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &result)));
    EXPECT_STREQ(result, "610 1.5 abe 1");
    sq_pop(v, 2);

    // Writing a loaded image gives back the same bytes.
    ASSERT_TRUE(Load(image, error)) << error;
    std::vector<uint8_t> again;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteVector, &again)));
    EXPECT_EQ(again, image);
    sq_pop(v, 1);
}

// Nested functions are read back as deep as they compile.
TEST_F(SquirrelStdlib, DeeplyNestedFunctionsRoundTrip)
{
    std::string src = "return ";
    for (int i = 0; i < 1200; i++) src += "(function() { return ";
    src += "\"innermost\"";
    for (int i = 0; i < 1200; i++) src += "; })()";
    EXPECT_EQ(RunImage(Image(src)), "innermost");
}

// An image written before foreach read a local container again at every step still loads
// and keeps the meaning it was compiled with; the same source compiled now re-reads it.
TEST_F(SquirrelStdlib, OlderImagesKeepTheirForeachMeaning)
{
    FILE *f = fopen(TAVRIN_TEST_DATA "/squirrel/foreach_local_v1.cnut", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> old;
    for (int c; (c = fgetc(f)) != EOF;) old.push_back(static_cast<uint8_t>(c));
    fclose(f);
    const std::string src = "local list = [1, 2], s = \"\";\n"
                            "foreach (v in list) { s += v; list = [7, 8, 9]; }\n"
                            "return s;\n";
    struct Case {
        std::vector<uint8_t> image;
        const char *expect;
    };
    const Case cases[] = {{old, "12"}, {Image(src), "189"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        std::string error;
        ASSERT_TRUE(Load(c.image, error)) << error;
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue))) << LastError();
        const SQChar *result = nullptr;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &result)));
        EXPECT_STREQ(result, c.expect);
        sq_pop(v, 2);
    }
}

TEST_F(SquirrelStdlib, DamagedImagesAreRefusedWithoutRunning)
{
    std::vector<uint8_t> image = Image("local t = {a = [1, 2.5, \"s\"]}; foreach (k, v in t) print(k); return t;");
    std::string error;
    for (size_t n = 0; n < image.size(); n++) {
        ASSERT_FALSE(Load(image, error, n)) << "truncated to " << n;
        EXPECT_EQ(error, "io error, read function failure, the origin stream could be corrupted/trucated")
            << "truncated to " << n;
    }
    EXPECT_EQ(sq_gettop(v), 0);

    struct Case {
        size_t offset;
        uint8_t value;
        const char *error;
    };
    const Case header[] = {
        {0, 0x00, "invalid stream"}, // tag
        {3, 'X', "invalid or corrupted closure stream"}, // format name
        {6, 99, "invalid or corrupted closure stream"},  // version
        {11, 8, "invalid or corrupted closure stream"},  // integer size
    };
    for (const Case &c : header) {
        std::vector<uint8_t> bad = image;
        bad[c.offset] = c.value;
        ASSERT_FALSE(Load(bad, error)) << c.offset;
        EXPECT_EQ(error, c.error) << c.offset;
    }
    std::vector<uint8_t> trailer = image;
    trailer.back() ^= 0xFF;
    ASSERT_FALSE(Load(trailer, error));
    EXPECT_EQ(error, "invalid or corrupted closure stream");

    // Any single damaged byte either still forms a valid image or is refused; the
    // verifier must catch every operand that points outside its function.
    size_t refusedAsCorrupt = 0;
    for (size_t i = 13; i + 4 < image.size(); i++) {
        for (uint8_t x : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
            std::vector<uint8_t> bad = image;
            bad[i] ^= x;
            if (Load(bad, error)) {
                sq_pop(v, 1);
            } else if (error.rfind("invalid or corrupted closure stream", 0) == 0) {
                refusedAsCorrupt++;
            }
        }
    }
    EXPECT_GT(refusedAsCorrupt, 0u);
    EXPECT_EQ(sq_gettop(v), 0);
}

// A damaged image may give foreach's key the container's own register: stepping a
// generator held only there must not free it while it runs.
TEST_F(SquirrelStdlib, ForeachKeyInTheContainerRegisterRunsSafely)
{
    std::vector<uint8_t> image = Image("function gen() { yield 1; yield 2; }\n"
                                       "local g = gen(), r = 0;\n"
                                       "foreach (k, v in g) r++;\n"
                                       "return r;");
    size_t patched = 0;
    for (size_t i = 0; i + 4 <= image.size(); i++) {
        uint32_t w = image[i] | image[i + 1] << 8 | image[i + 2] << 16 | static_cast<uint32_t>(image[i + 3]) << 24;
        if (nut::OpOf(w) != nut::OP_FOREACH || nut::ArgB(w) != 1) continue;
        image[i + 1] = static_cast<uint8_t>(nut::ArgC(w)); // A, the key, becomes the container
        patched++;
    }
    ASSERT_EQ(patched, 1u);
    std::string error;
    ASSERT_TRUE(Load(image, error)) << error;
    sq_pushroottable(v);
    EXPECT_FALSE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
    EXPECT_EQ(LastError(), "cannot iterate integer");
    sq_pop(v, 1);
}

// A constant past 16-bit reach loads through a word of its own after the instruction:
// the loader checks that word's index and that no jump lands on it.
TEST_F(SquirrelStdlib, FarConstantLoadsAreCheckedInImages)
{
    std::string src = "local a = [";
    for (int i = 0; i < 65600; i++) src += "\"k" + std::to_string(i) + "\",";
    src += "];\nlocal r = \"near\";\nif (a.len() > 0) r = \"far\";\nreturn r;";
    std::vector<uint8_t> image = Image(src);
    auto word = [&](size_t at) {
        return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
    };
    auto put = [&](std::vector<uint8_t> &bytes, size_t at, uint32_t w) {
        for (int b = 0; b < 4; b++) bytes[at + static_cast<size_t>(b)] = static_cast<uint8_t>(w >> (8 * b));
    };
    // The load of "far": the last far load, behind the jump its `if` takes when false.
    size_t load = 0;
    for (size_t i = 4; i + 8 <= image.size(); i++)
        if (nut::OpOf(word(i)) == nut::OP_LOADKX && nut::OpOf(word(i + 4)) == nut::OP_EXTRA) load = i;
    ASSERT_NE(load, 0u);
    ASSERT_EQ(nut::OpOf(word(load - 4)), nut::OP_JMP);
    const uint32_t reg = nut::ArgA(word(load));
    EXPECT_EQ(RunImage(image), "far");

    struct Case {
        const char *what;
        size_t at;
        uint32_t word;
        const char *reason; // the loader's words, after the function and instruction
    };
    const Case cases[] = {
        {"index past the constants", load + 4, nut::MakeAx(nut::OP_EXTRA, 0xFFFFFF),
         "(LOADKX): constant outside the function's table"},
        {"no index word", load + 4, nut::MakeABC(nut::OP_MOVE, reg, reg, 0), "(LOADKX): missing operand word"},
        {"a jump onto the index word", load - 4, nut::MakeSJ(nut::OP_JMP, 1), "(JMP): jump onto an operand word"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = image;
        put(bad, c.at, c.word);
        const std::string got = RunImage(bad);
        EXPECT_TRUE(got.starts_with("load failed: invalid or corrupted closure stream: function 'main'")) << c.what << ": " << got;
        EXPECT_TRUE(got.ends_with(c.reason)) << c.what << ": " << got;
    }
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST_F(SquirrelStdlib, OnlyPlainScriptClosuresCanBeWritten)
{
    std::vector<uint8_t> out;
    struct Case {
        const char *expr;
        const char *error;
    };
    const Case cases[] = {
        {"return {}", "wrong argument type, expected 'function' got 'table'"},
        {"return print", "wrong argument type, expected 'function' got 'function'"},
        {"local x = 1; return function() { return x }", "a closure with free valiables bound it cannot be serialized"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, c.expr, static_cast<SQInteger>(strlen(c.expr)), "t", SQFalse)));
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
        EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, WriteVector, &out))) << c.expr;
        EXPECT_EQ(LastError(), c.error);
        sq_pop(v, 2);
    }
    // Default parameter values are not free variables: such a closure is written.
    const char *withDefaults = "return function(a = 1) { return a }";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, withDefaults, static_cast<SQInteger>(strlen(withDefaults)), "t", SQFalse)));
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
    out.clear();
    EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteVector, &out)));
    EXPECT_FALSE(out.empty());
    sq_pop(v, 2);
    auto failing = [](SQUserPointer, SQUserPointer, SQInteger) -> SQInteger { return 0; };
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, "return 1", 8, "t", SQFalse)));
    EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, failing, nullptr)));
    EXPECT_EQ(LastError(), "io error");
    sq_pop(v, 1);
}

// An image holds at most 2^24 entries in each table of a function, while the compiler lets
// code grow past that (some 5.7 million far literals in one array are 17 million words). A
// function past it is refused before a byte is written, naming it, the count and the limit:
// writeclosuretofile then makes no file and leaves one already there as it was. The
// function's tables are grown in place, which costs what compiling such code would not.
TEST_F(SquirrelStdlib, FunctionsPastWhatAnImageHoldsAreRefusedBeforeWriting)
{
    const char *src = "function f() { return 1; }";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, static_cast<SQInteger>(strlen(src)), "t", SQFalse)));
    HSQOBJECT main;
    sq_getstackobj(v, -1, &main);
    nut::Proto *f = static_cast<nut::Closure *>(main._unVal.pObject)->proto->protos[0].As<nut::Proto>();
    ASSERT_EQ(nut::OpOf(f->code.back()), nut::OP_RETURN);
    constexpr uint32_t kLimit = 1u << 24;
    auto count = [](SQUserPointer up, SQUserPointer, SQInteger size) -> SQInteger {
        *static_cast<size_t *>(up) += static_cast<size_t>(size);
        return size;
    };
    // Up to the limit a function is written.
    f->lines.clear();
    f->code.resize(kLimit, f->code.back());
    size_t written = 0;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, count, &written))) << LastError();
    EXPECT_GT(written, size_t(4) * kLimit);
    f->code.resize(1);
    f->code.shrink_to_fit();

    char path[] = "/tmp/sq_image_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    fclose(fdopen(fd, "wb"));
    auto contents = [&]() {
        FILE *in = fopen(path, "rb");
        if (!in) return std::string("<no file>");
        std::string text;
        for (int c; (c = fgetc(in)) != EOF;) text += static_cast<char>(c);
        fclose(in);
        return text;
    };
    const struct {
        void (*grow)(nut::Proto *);
        const char *error;
    } cases[] = {
        {[](nut::Proto *p) { p->code.resize(kLimit + 1, p->code.back()); },
         "function 'f' (number 2 in the image) has 16777217 instructions: a compiled image holds at most 16777216"},
        {[](nut::Proto *p) { p->lines.resize(kLimit + 1); },
         "function 'f' (number 2 in the image) has 16777217 line records: a compiled image holds at most 16777216"},
    };
    for (const auto &c : cases) {
        c.grow(f);
        written = 0;
        EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, count, &written)));
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(written, 0u) << c.error;

        FILE *out = fopen(path, "wb");
        ASSERT_NE(out, nullptr);
        fputs("kept", out);
        fclose(out);
        EXPECT_TRUE(SQ_FAILED(sqstd_writeclosuretofile(v, path)));
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(contents(), "kept") << c.error;
        remove(path);
        EXPECT_TRUE(SQ_FAILED(sqstd_writeclosuretofile(v, path)));
        EXPECT_EQ(contents(), "<no file>") << c.error;

        f->code.resize(1);
        f->code.shrink_to_fit();
        f->lines.clear();
        f->lines.shrink_to_fit();
    }
    sq_pop(v, 1);
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST_F(SquirrelStdlib, DoFileRunsWithTheEnvironmentOnTopAndReportsCompileErrors)
{
    char path[] = "/tmp/sq_dofile_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    fputs("return this.k * 2", f);
    fclose(f);

    sq_newtable(v);
    sq_pushstring(v, "k", -1);
    sq_pushinteger(v, 21);
    sq_newslot(v, -3, SQFalse);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_dofile(v, path, SQTrue, SQFalse))) << LastError();
    SQInteger r = 0;
    sq_getinteger(v, -1, &r);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(sq_gettop(v), 2);
    sq_settop(v, 0);

    f = fopen(path, "w");
    fputs("local = 1", f);
    fclose(f);
    std::string reported;
    sq_setcompilererrorhandler(v, [](HSQUIRRELVM vm, const SQChar *desc, const SQChar *, SQInteger line, SQInteger) {
        Self(vm)->errors += std::string(desc) + "@" + std::to_string(line);
    });
    EXPECT_TRUE(SQ_FAILED(sqstd_loadfile(v, path, SQFalse)));
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(SQ_FAILED(sqstd_loadfile(v, path, SQTrue)));
    EXPECT_EQ(errors, LastError() + "@1");
    remove(path);
    EXPECT_TRUE(SQ_FAILED(sqstd_loadfile(v, path, SQTrue)));
    EXPECT_EQ(LastError(), "cannot open the file");
    EXPECT_EQ(sq_gettop(v), 0);
}

namespace {

// The other end of a FIFO, opened by a thread as a program there would (waiting for our end):
// a writer puts a script in and closes, a reader closes at once. An end opened both ways
// without waiting releases the thread when it is still waiting at the end.
class FifoPeer
{
public:
    FifoPeer(const std::string &path, bool writes)
        : path_(path), thread_([this, writes] {
              const int fd = open(path_.c_str(), writes ? O_WRONLY : O_RDONLY);
              if (fd < 0) return;
              if (writes) {
                  const ssize_t n = write(fd, "return 1", 8); // short only once the reader left
                  (void)n;
              }
              close(fd);
          })
    {
    }
    ~FifoPeer()
    {
        const int release = open(path_.c_str(), O_RDWR | O_NONBLOCK);
        thread_.join();
        if (release >= 0) close(release);
    }

private:
    std::string path_;
    std::thread thread_;
};

} // namespace

TEST_F(SquirrelStdlib, FifosAreRefusedWithoutWaitingForTheirOtherEnd)
{
    struct Case {
        const char *call;
        bool peerWrites;
        const char *error;
    };
    const Case cases[] = {
        {"loadfile(path)", true, "cannot open the file: not a regular file"},
        {"dofile(path)", true, "cannot open the file: not a regular file"},
        {"file(path, \"rb\")", true, "cannot open file: not a regular file"},
        {"file(path, \"wb\")", false, "cannot open file: not a regular file"},
        {"file(path, \"a+\")", false, "cannot open file: not a regular file"},
    };
    char dir[] = "/tmp/sq_fifo_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/fifo";
    // A writer whose reader came and went gets EPIPE, not the signal.
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        {
            FifoPeer peer(path, c.peerWrites);
            EXPECT_FALSE(Run("local path = \"" + path + "\"; return " + c.call));
            EXPECT_EQ(LastError(), c.error);
        }
        unlink(path.c_str());
    }
    signal(SIGPIPE, previous);
    rmdir(dir);
}

// writeclosuretofile replaces its target as the engine's saves do, with its own copy of
// their way (the library stands alone): a replaced file keeps its mode, a link is followed
// wherever it leads and stays a link, a loop of links is refused.
TEST_F(SquirrelStdlib, AnImageTakesItsTargetsPlaceAsASaveDoes)
{
    struct Case {
        const char *name;
        void (*setUp)(const TempDir &);
        const char *written; // the file that ends with the image; null: refused
        std::vector<std::string> names;
        mode_t mode; // of the written file, when not 0
    } const cases[] = {
        {"an old file keeps its mode", [](const TempDir &d) { chmod(d.Write("save.cnut", "old").c_str(), 0640); },
         "save.cnut", {"save.cnut"}, 0640},
        {"a link into another folder",
         [](const TempDir &d) {
             d.Write("elsewhere/real.cnut", "old");
             std::filesystem::create_symlink("elsewhere/real.cnut", d.Path("save.cnut"));
         },
         "elsewhere/real.cnut", {"elsewhere", "elsewhere/real.cnut", "save.cnut"}, 0},
        {"a loop of links",
         [](const TempDir &d) {
             std::filesystem::create_symlink("other.cnut", d.Path("save.cnut"));
             std::filesystem::create_symlink("save.cnut", d.Path("other.cnut"));
         },
         nullptr, {"other.cnut", "save.cnut"}, 0},
    };
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, "return 1", 8, "img", SQFalse)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.setUp(dir);
        const std::string path = dir.Path("save.cnut");
        const bool linked = std::filesystem::is_symlink(path);
        EXPECT_EQ(SQ_SUCCEEDED(sqstd_writeclosuretofile(v, path.c_str())), c.written != nullptr);
        if (c.written) {
            EXPECT_EQ(dir.Read(c.written).compare(0, 2, "\xFA\xFA"), 0);
            if (c.mode != 0) {
                EXPECT_EQ(std::filesystem::status(dir.Path(c.written)).permissions(), std::filesystem::perms(c.mode));
            }
        } else {
            EXPECT_EQ(LastError(), "cannot open the file");
        }
        EXPECT_EQ(FolderNames(dir.Path()), c.names);
        EXPECT_EQ(std::filesystem::is_symlink(path), linked);
    }
    sq_pop(v, 1);
}

// A file the process may not write, or one in a folder where it may make no file, is
// refused and left as it was. Run as root the process may write anything: the check then
// runs in a child that has become an ordinary user.
TEST_F(SquirrelStdlib, AnImageLeavesWhatItMayNotWriteAlone)
{
    TempDir dir;
    const std::string locked = dir.Write("open/locked.cnut", "old");
    const std::string inShutFolder = dir.Write("shut/free.cnut", "old");
    const bool root = geteuid() == 0;
    constexpr uid_t Nobody = 65534;
    if (root) {
        for (const std::string &path : {dir.Path("open"), locked, inShutFolder})
            ASSERT_EQ(chown(path.c_str(), Nobody, Nobody), 0) << path;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.Path("shut").c_str(), 0555), 0);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, "return 1", 8, "img", SQFalse)));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgid(Nobody) != 0 || setuid(Nobody) != 0)) _exit(100);
        int written = 0;
        if (SQ_SUCCEEDED(sqstd_writeclosuretofile(v, locked.c_str())) || LastError() != "cannot open the file")
            written |= 1;
        if (SQ_SUCCEEDED(sqstd_writeclosuretofile(v, inShutFolder.c_str())) || LastError() != "cannot open the file")
            written |= 2;
        _exit(written);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the read-only file was not refused, 2: the file in the read-only folder";
    EXPECT_EQ(dir.Read("open/locked.cnut"), "old");
    EXPECT_EQ(dir.Read("shut/free.cnut"), "old");
    chmod(dir.Path("shut").c_str(), 0755);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"open", "open/locked.cnut", "shut", "shut/free.cnut"}));
    sq_pop(v, 1);
}
