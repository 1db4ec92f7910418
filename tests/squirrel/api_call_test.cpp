#include "vm_fixture.h"

namespace {

using SquirrelCall = SquirrelTest;

TEST_F(SquirrelCall, CallKeepsCallableAndPushesResult)
{
    ASSERT_TRUE(Run("function add(a, b) { return a + b; }"));
    sq_pushroottable(v);
    sq_pushstring(v, "add", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    sq_pushinteger(v, 2);
    sq_pushinteger(v, 40);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQTrue)));
    EXPECT_EQ(sq_gettop(v), 3); // root, add, result
    SQInteger r = 0;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &r)));
    EXPECT_EQ(r, 42);
    EXPECT_EQ(sq_gettype(v, -2), OT_CLOSURE);
}

TEST_F(SquirrelCall, FailedCallPopsArgumentsAndSetsLastError)
{
    ASSERT_TRUE(Run("function boom() { throw \"bad\"; }"));
    sq_pushroottable(v);
    sq_pushstring(v, "boom", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse)));
    EXPECT_EQ(sq_gettop(v), 2); // root, boom
    EXPECT_EQ(LastError(), "bad");
}

TEST_F(SquirrelCall, CompileErrorReportsLineAndLeavesStackAlone)
{
    struct Seen {
        std::string desc;
        SQInteger line = 0;
    };
    static Seen seen;
    sq_setcompilererrorhandler(v, [](HSQUIRRELVM, const SQChar *desc, const SQChar *, SQInteger line, SQInteger) {
        seen.desc = desc;
        seen.line = line;
    });
    const char *src = "local a = 1;\nlocal b = (2;\n";
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, src, static_cast<SQInteger>(strlen(src)), "x.nut", SQTrue)));
    EXPECT_EQ(sq_gettop(v), 0);
    EXPECT_EQ(seen.desc, "expected ')'");
    EXPECT_EQ(seen.line, 2);
    EXPECT_EQ(LastError(), "expected ')'");
}

// The column of a compile error: characters read on the line when the error is found,
// about one past the offending token. After a newline between tokens the line's first
// character is column 1; on the first line it is column 0, one less. A newline inside a
// verbatim string or a block comment starts a new line but not a new count.
TEST_F(SquirrelCall, CompileErrorColumnByLineKind)
{
    struct Case {
        const char *name;
        const char *src;
        SQInteger line, column;
    };
    const Case cases[] = {
        {"first line", "local x = ;", 1, 11},
        {"first line, more lines after", "local x = ;\nlocal y = 1;", 1, 11},
        {"first line, the first token", ")", 1, 1},
        {"after a newline", "\nlocal x = ;", 2, 12},
        {"third line", "local a = 1;\nlocal b = 2;\nlocal x = ;", 3, 12},
        {"after CRLF", "local a = 1;\r\nlocal x = ;", 2, 12},
        {"after a tab, first line", "\tlocal x = ;", 1, 12},
        {"after a tab, second line", "\n\tlocal x = ;", 2, 13},
        {"after a line comment", "// note\nlocal x = ;", 2, 12},
        {"after a verbatim string spanning lines", "local s = @\"ab\ncd\"; local x = ;", 2, 31},
        {"after a block comment spanning lines", "/* a\nb */ local x = ;", 2, 21},
    };
    static SQInteger seenLine, seenColumn;
    sq_setcompilererrorhandler(v, [](HSQUIRRELVM, const SQChar *, const SQChar *, SQInteger line, SQInteger column) {
        seenLine = line;
        seenColumn = column;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seenLine = seenColumn = -1;
        EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, c.src, static_cast<SQInteger>(strlen(c.src)), "x.nut", SQTrue)));
        EXPECT_EQ(seenLine, c.line);
        EXPECT_EQ(seenColumn, c.column);
    }
    // A first character the lexer refuses stops it before it has counted any.
    struct Reader {
        static SQInteger Read(SQUserPointer) { return 0x100; }
    };
    seenLine = seenColumn = -1;
    EXPECT_TRUE(SQ_FAILED(sq_compile(v, Reader::Read, nullptr, "x.nut", SQTrue)));
    EXPECT_EQ(LastError(), "Invalid character");
    EXPECT_EQ(seenLine, 1);
    EXPECT_EQ(seenColumn, 0);
}

} // namespace
