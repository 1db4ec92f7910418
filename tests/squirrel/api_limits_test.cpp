// Creation requests no memory can serve are refused with an error instead of hanging,
// aborting or touching gigabytes; the VM stays usable afterwards.
#include <pthread.h>

#include <functional>

#include "vm_fixture.h"
#include "../../source/squirrel/vm/fiber.h"

namespace {

using SquirrelLimits = SquirrelTest;

// Pairs a label shown through SCOPED_TRACE with one API call to make on the VM; the full-stack
// test below reuses it for ordinary pushes, not only for huge ones.
struct HugeRequest {
    const char *name;
    std::function<void(HSQUIRRELVM)> push;
};

TEST_F(SquirrelLimits, HugeCreationRequestsPushNullAndReportOutOfMemory)
{
    // Sizes no memory can serve: INT_MAX and just past 2^30 slots for tables, 2^30 and INT_MAX
    // elements for arrays, and 0xFFFFFFFF bytes for userdata, which must also return a null
    // pointer.
    const HugeRequest cases[] = {
        {"sq_newtableex(INT_MAX)", [](HSQUIRRELVM vm) { sq_newtableex(vm, 2147483647); }},
        {"sq_newtableex(2^30 + 1)", [](HSQUIRRELVM vm) { sq_newtableex(vm, (1 << 30) + 1); }},
        {"sq_newarray(INT_MAX)", [](HSQUIRRELVM vm) { sq_newarray(vm, 2147483647); }},
        {"sq_newarray(2^30)", [](HSQUIRRELVM vm) { sq_newarray(vm, 1 << 30); }},
        {"sq_newuserdata(4 GB)", [](HSQUIRRELVM vm) { EXPECT_EQ(sq_newuserdata(vm, 0xFFFFFFFFu), nullptr); }},
    };
    for (const HugeRequest &c : cases) {
        SCOPED_TRACE(c.name);
        // Each refused call must still leave exactly one new slot holding null; it is popped
        // before the error is read, so every case starts at the same height.
        SQInteger top = sq_gettop(v);
        c.push(v);
        ASSERT_EQ(sq_gettop(v), top + 1);
        EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
        sq_pop(v, 1);
        EXPECT_EQ(LastError(), "out of memory");
    }
    // Sizes that fit still work, and a table presized generously takes more than its hint.
    sq_newtableex(v, 1000);
    // The table was presized for 1000 entries, and 3000 are inserted: it must grow past its hint,
    // and a size of 3000 shows that no slot was lost.
    for (SQInteger i = 0; i < 3000; i++) {
        sq_pushinteger(v, i);
        sq_pushinteger(v, i * 2);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    }
    EXPECT_EQ(sq_getsize(v, -1), 3000);
    sq_pop(v, 1);
    // A negative size hint still gives a table rather than an error.
    sq_newtableex(v, -5);
    EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
    sq_newarray(v, 10);
    EXPECT_EQ(sq_getsize(v, -1), 10);
    sq_pop(v, 2);
}

// A host pushing onto a full stack (the VM's cap) gets an error from every entry point,
// never an exception through the C interface; the stack is usable once values go.
TEST_F(SquirrelLimits, PushesOntoAFullStackFailWithoutAnException)
{
    const SQInteger base = sq_gettop(v);
    // Pushes until a push leaves the top unchanged; the kMaxStackSlots bound keeps the loop finite
    // even if no push were ever refused.
    for (SQInteger i = 0; i < SQInteger(nut::kMaxStackSlots); i++) {
        const SQInteger top = sq_gettop(v);
        sq_pushinteger(v, i);
        if (sq_gettop(v) == top) break;
    }
    const SQInteger full = sq_gettop(v);
    // The stack stops short of kMaxStackSlots, but by fewer than 100 slots.
    ASSERT_LT(full, SQInteger(nut::kMaxStackSlots));
    EXPECT_GT(full, SQInteger(nut::kMaxStackSlots) - 100);
    // The error is read with some room made (reading it pushes it), which is filled again.
    auto errorWhenFull = [&] {
        // Drops 64 slots so that LastError has room to push the message, then refills with zeros
        // to exactly `full`, so the next call again meets a full stack.
        sq_settop(v, full - 64);
        std::string error = LastError();
        while (sq_gettop(v) < full) sq_pushinteger(v, 0);
        return error;
    };
    EXPECT_EQ(errorWhenFull(), "stack overflow");
    const HugeRequest pushes[] = {
        {"sq_pushnull", [](HSQUIRRELVM vm) { sq_pushnull(vm); }},
        {"sq_pushstring", [](HSQUIRRELVM vm) { sq_pushstring(vm, "text", -1); }},
        {"sq_push", [](HSQUIRRELVM vm) { sq_push(vm, 1); }},
        {"sq_newtable", [](HSQUIRRELVM vm) { sq_newtable(vm); }},
        {"sq_newarray", [](HSQUIRRELVM vm) { sq_newarray(vm, 2); }},
        {"sq_newuserdata", [](HSQUIRRELVM vm) { EXPECT_EQ(sq_newuserdata(vm, 8), nullptr); }},
        {"sq_newthread", [](HSQUIRRELVM vm) { EXPECT_EQ(sq_newthread(vm, 64), nullptr); }},
        {"sq_pushroottable", [](HSQUIRRELVM vm) { sq_pushroottable(vm); }},
        {"sq_getlasterror", [](HSQUIRRELVM vm) { sq_getlasterror(vm); }},
        {"sq_weakref", [](HSQUIRRELVM vm) { sq_weakref(vm, 1); }},
        {"sq_newclass", [](HSQUIRRELVM vm) { EXPECT_TRUE(SQ_FAILED(sq_newclass(vm, SQFalse))); }},
        {"sq_tostring", [](HSQUIRRELVM vm) { EXPECT_TRUE(SQ_FAILED(sq_tostring(vm, -1))); }},
        {"sq_getdefaultdelegate", [](HSQUIRRELVM vm) { EXPECT_TRUE(SQ_FAILED(sq_getdefaultdelegate(vm, OT_TABLE))); }},
    };
    for (const HugeRequest &c : pushes) {
        SCOPED_TRACE(c.name);
        // The error is cleared first, so a "stack overflow" read afterwards comes from this call
        // and not from an earlier one.
        sq_reseterror(v);
        c.push(v);
        EXPECT_EQ(sq_gettop(v), full);
        EXPECT_EQ(errorWhenFull(), "stack overflow");
    }
    // Dropping back to the starting height frees every filler slot; the string round trip and the
    // script then show the stack works again.
    sq_settop(v, base);
    sq_pushstring(v, "again", -1);
    const SQChar *s = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &s)));
    EXPECT_STREQ(s, "again");
    sq_pop(v, 1);
    EXPECT_TRUE(Run("local t = [1, 2, 3]; return t.len();"));
}

TEST_F(SquirrelLimits, HugeArrayResizeFailsAndKeepsTheArray)
{
    sq_newarray(v, 3);
    // The failed resize must leave the array at its old length, 3, and a modest resize to 5
    // afterwards must still succeed.
    EXPECT_TRUE(SQ_FAILED(sq_arrayresize(v, -1, 0x7FFFFFFF)));
    EXPECT_EQ(LastError(), "out of memory");
    EXPECT_EQ(sq_getsize(v, -1), 3);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_arrayresize(v, -1, 5)));
    EXPECT_EQ(sq_getsize(v, -1), 5);
    sq_pop(v, 1);
}

TEST_F(SquirrelLimits, ScriptsRunAfterRefusedRequests)
{
    // The refused table leaves a null on the stack, which is popped before the script runs.
    sq_newtableex(v, 2147483647);
    sq_pop(v, 1);
    EXPECT_TRUE(Run("local t = {}; for (local i = 0; i < 100; i++) t[i] <- i; print(t.len());"));
    EXPECT_EQ(printed, "100");
}

// The step budget the script fuzzer runs under: every loop and recursion ends, even one
// that catches the error and tries again.
TEST_F(SquirrelLimits, StepBudgetEndsLoopsRecursionAndRetries)
{
    // Endless loops, a loop that catches the error and retries, recursion with and without try, a
    // million-element foreach, and a generator resumed forever.
    const char *scripts[] = {
        "while (true) {}",
        "local i = 0; do { i++; } while (true)",
        "for (;;) { try { while (true) {} } catch (e) {} }",
        "function r(n) { return r(n + 1); } r(0);",
        "function r(n) { try { r(n + 1); } catch (e) {} r(n + 1); } r(0);",
        "foreach (x in array(1000000)) {}",
        "local g = (function() { while (true) yield 1; })(); while (true) resume g;",
    };
    for (const char *src : scripts) {
        SCOPED_TRACE(src);
        // The budget is reset to 5000 before each script; each must fail with "step limit
        // reached", including those that catch errors.
        v->rt->stepsLeft = 5000;
        EXPECT_FALSE(Run(src));
        EXPECT_EQ(LastError(), "step limit reached");
    }
    // With stepsLeft at -1, a loop of 100000 iterations, far past 5000 steps, completes.
    v->rt->stepsLeft = -1;
    EXPECT_TRUE(Run("local n = 0; for (local i = 0; i < 100000; i++) n++; print(n);"));
    EXPECT_EQ(printed, "100000");
}

// Scripts may run on a loader thread with a small stack: nesting and recursion end in
// errors the script catches there too, and ordinary scripts still run.
TEST_F(SquirrelLimits, DeepInputsEndInErrorsOnASmallStack)
{
    struct Case {
        const char *src;
        const char *expect;
    };
    // Two inputs nest 60000 levels deep for the compiler. Five recurse through native calls: call,
    // a new thread, a sort comparator, _get, and a 100000-long delegate chain. The last two are
    // shallow and must succeed.
    const Case cases[] = {
        {"return compilestring(\"return \" + repeat(\"(\", 60000) + \"1\" + repeat(\")\", 60000))();",
         "expression or statement nested too deeply"},
        {"return compilestring(\"local x = 0;\" + repeat(\"{ x++;\", 60000) + repeat(\"}\", 60000))();",
         "expression or statement nested too deeply"},
        {"function f() { return f.call(this); } return f();", "Native stack overflow"},
        {"function f() { return newthread(f).call(); } return f();", "Native stack overflow"},
        {"function f() { [2, 1].sort(@(a, b) f()); } return f();", "Native stack overflow"},
        {"class M { function _get(k) { return this[k + \"x\"]; } } return M().k;", "Native stack overflow"},
        {"local t = {}, c = t; for (local i = 0; i < 100000; i++) { local d = {}; c.setdelegate(d); c = d; } "
         "return t.x;",
         "Native stack overflow"},
        {"return compilestring(\"return \" + repeat(\"(\", 50) + \"1\" + repeat(\")\", 50))();", "1"},
        {"function nest(n) { return n == 0 ? \"ok\" : nest.call(this, n - 1); } return nest(5);", "ok"},
    };
    // repeat doubles s each round and appends it when n's low bit is set: n = 5 (binary 101) gives
    // out "(" then, two doublings later, "(((((", in three rounds instead of five appends.
    ASSERT_TRUE(Run("function repeat(s, n) { local out = \"\"; for (; n > 0; n = n >> 1, s += s) if (n & 1) out += s; "
                    "return out; }"));
    // The thread body is a captureless lambda that gets only a void pointer, so Job carries the
    // fixture, the source and whether Run succeeded.
    struct Job {
        SquirrelLimits *test;
        std::string src;
        bool ran = false;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        printed.clear();
        // The script runs inside a function whose result or caught error is printed, so Run should
        // succeed either way and `printed` holds what happened.
        Job job{this, std::string("try { print((function() { ") + c.src + " })()); } catch (e) { print(e); }"};
        auto body = [](void *arg) -> void * {
            Job *j = static_cast<Job *>(arg);
            j->ran = j->test->Run(j->src);
            return nullptr;
        };
        pthread_attr_t attr;
        ASSERT_EQ(pthread_attr_init(&attr), 0);
        // 256 KiB of stack for the thread that runs the script.
        ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
        // Joined before `job` is read; `job` lives in this loop iteration's frame.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_TRUE(job.ran) << LastError();
        EXPECT_EQ(printed, c.expect);
    }
}

} // namespace
