/*
 * Tests for zScriptMaster: loading each path once, compile and runtime error reports, the bounded
 * call stack printer, the stopped callback, stop requests from another thread, defines copied from
 * properties, and the setup-then-call protocol. The fixture supplies the master, its VM v, a
 * temporary directory and log helpers; Load writes and adds a script, and Call runs a root
 * function. Stopping and restarting makes a new VM, so tests that restart must reload v. A runtime
 * error marks the master not ok, and a degraded master refuses to load more scripts.
 */
#include "ScriptTestSupport.h"

#include "framework/data_structure/zProperty.h"
#include "script/zScriptUnit.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using ScriptMaster = ScriptFixture;

TEST_F(ScriptMaster, ScriptIsLoadedOncePerPath)
{
    // The script counts its own runs in the root table, so a second run of once.nut would make
    // loads 2.
    ASSERT_TRUE(Load("once.nut", "loads <- (\"loads\" in getroottable()) ? loads + 1 : 1;\n"));
    // With the file gone, a successful AddScript can only come from the remembered path.
    std::filesystem::remove(dir.Path("once.nut"));
    EXPECT_TRUE(master.AddScript("once.nut"));
    EXPECT_TRUE(Load("other.nut", "print(\"loads=\" + loads);\n"));
    EXPECT_EQ(Count("[S] loads=1"), 1u);
}

TEST_F(ScriptMaster, MissingScriptFailsEveryTimeAndIsLoggedOnce)
{
    EXPECT_FALSE(master.AddScript("absent.nut"));
    EXPECT_FALSE(master.AddScript("absent.nut"));
    // Both attempts fail, but the failure is logged once.
    EXPECT_EQ(Count("[!] zScriptMaster::AddScript Failed to locate script 'absent.nut'."), 1u);
    // Created afterwards, the file is still not tried again.
    dir.Write("absent.nut", "print(\"ran\");\n");
    // The failure is remembered by path, so the new file is never read.
    EXPECT_FALSE(master.AddScript("absent.nut"));
    EXPECT_EQ(Count("ran"), 0u);
}

TEST_F(ScriptMaster, SyntaxErrorReportsTwoLinesAndRunsNothing)
{
    EXPECT_FALSE(Load("broken.nut", "print(\"top\");\nlocal x = ;\n"));
    EXPECT_EQ(Text(), "[!] SqCompilerError Compilation error, broken.nut(2): expression expected\n"
                      "[!] SqCompile Failed to compile buffer in script 'broken.nut'.\n");
    // The failed path is remembered: no new log lines are written.
    EXPECT_FALSE(master.AddScript("broken.nut"));
    EXPECT_EQ(Lines().size(), 2u);
    // A compile error does not mark the master as failed.
    EXPECT_TRUE(master.IsOk());
}

TEST_F(ScriptMaster, EmptyScriptFailsCompilation)
{
    // Empty source fails with its own message instead of a compiler report.
    EXPECT_FALSE(Load("empty.nut", ""));
    EXPECT_EQ(Text(), "[!] zScriptMaster::AddScript Script 'empty.nut' failed compilation.\n");
}

TEST_F(ScriptMaster, NoVmAndDegradedMasterLoadNothing)
{
    // Never started, so it has no VM.
    zScriptMaster stopped;
    EXPECT_FALSE(stopped.AddScript("x.nut"));
    EXPECT_EQ(Count("[!] zScriptMaster::AddScript Cannot compile script, VM not initialized."), 1u);
    // Once marked not ok, the master loads nothing more, so the script does not run.
    master.SetOk(false);
    EXPECT_FALSE(Load("fine.nut", "print(\"ran\");\n"));
    EXPECT_EQ(Count("ran"), 0u);
    // A null path is rejected.
    EXPECT_FALSE(master.AddScript(nullptr));
}

TEST_F(ScriptMaster, RuntimeErrorBlockPrintsWhateverTheVerbosity)
{
    ASSERT_TRUE(Load("rt.nut", "function inner() {\n"
                               "  throw \"boom\";\n"
                               "}\n"
                               "function outer() {\n"
                               "  inner();\n"
                               "}\n"));
    // The runtime error block ignores the mask.
    GlobalLog.VerbosityMask = 0;
    EXPECT_FALSE(Call("outer"));
    // The error text comes first, then the call stack innermost first: "In function" for the
    // thrower, "Called from" for each caller.
    EXPECT_EQ(Text(), "[|] \n"
                      "[|] VM runtime error, execution stopped.\n"
                      "[|]     Error: boom\n"
                      "[|] \n"
                      "[|] Script call stack (Requested):\n"
                      "[|]     -> In function inner() ('rt.nut', Line 2).\n"
                      "[|]     -> Called from outer() ('rt.nut', Line 5).\n"
                      "[|] \n");
    // The VM returns to idle after the error, while the master stays marked as failed.
    EXPECT_FALSE(master.IsOk());
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    // Degraded: nothing more is loaded, but the call protocol still works.
    EXPECT_FALSE(Load("more.nut", "x <- 1;\n"));
    // Calls still run and fail, each printing a full block: the count reaches 2.
    EXPECT_FALSE(Call("outer"));
    EXPECT_EQ(Count("VM runtime error, execution stopped."), 2u);
}

// The host hears once, after the error's own lines, that an error stopped the
// scripts: from a runtime error, or from an error found outside the VM (a
// binding error) once the scripts run again.
TEST_F(ScriptMaster, StoppedCallbackComesOnceAfterTheErrorThatStoppedTheScripts)
{
    // Writes into the log stream, so its position among the error lines can be checked.
    master.SetStoppedCallback([](void*) { *GlobalLogStream << "host told\n"; }, nullptr);
    ASSERT_TRUE(Load("rt.nut", "function fail() { throw \"boom\"; }\n"));
    EXPECT_FALSE(Call("fail"));
    // The second failure prints its block but does not notify again.
    EXPECT_FALSE(Call("fail"));
    EXPECT_EQ(Count("host told"), 1u);
    const std::vector<std::string> lines = Lines();
    const auto told = std::find(lines.begin(), lines.end(), "host told");
    // At least two lines must come before the notice, so that told - 2 is valid.
    ASSERT_GE(told - lines.begin(), 2) << Text();
    EXPECT_EQ(*(told - 1), "[|] ") << Text();
    EXPECT_EQ(*(told - 2), "[|]     -> In function fail() ('rt.nut', Line 1).") << Text();

    master.StopVM();
    // Restarting makes a new VM, so v must be reloaded, and the host can be notified again.
    ASSERT_TRUE(master.StartVM());
    v = master.GetVM();
    // No script runs, so the block has a header but no frames; only this first stop notifies the
    // host.
    SqStopScriptsWithCallStack(v, "Binding error: wrong");
    SqStopScriptsWithCallStack(v, "Binding error: again");
    EXPECT_EQ(Count("host told"), 2u);
    EXPECT_EQ(Text(lines.size()), "[|] \n[|] Script call stack (Binding error: wrong):\n[|] \nhost told\n"
                                  "[|] \n[|] Script call stack (Binding error: again):\n[|] \n");
    EXPECT_FALSE(master.IsOk());
    master.SetStoppedCallback(nullptr, nullptr);
}

TEST_F(ScriptMaster, CallStackWithoutScriptFrame)
{
    // A null reason prints as "Requested".
    SqPrintCallStack(v, nullptr);
    SqPrintCallStack(v, "Custom");
    EXPECT_EQ(Text(), "[|] \n[|] Script call stack (Requested):\n[|] \n"
                      "[|] \n[|] Script call stack (Custom):\n[|] \n");
}

// The handler runs even when the stack is full, every time: its reserve above
// the limit is given back after each report.
TEST_F(ScriptMaster, StackOverflowIsReportedEveryTime)
{
    // Deep has no base case, so it recurses until the stack overflows.
    ASSERT_TRUE(Load("deep.nut", "function Deep(n) { local r = Deep(n + 1); return r; }\n"
                                 "function Outer() { local r = Deep(0); return r; }\n"));
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(Call("Outer"));
        // Only the root table remains after each overflow.
        EXPECT_EQ(sq_gettop(v), 1);
        // Counts are cumulative, so after round n each line has appeared n times.
        EXPECT_EQ(Count("[|] VM runtime error, execution stopped."), round);
        EXPECT_EQ(Count("[|]     Error: stack overflow"), round);
        EXPECT_EQ(Count("[|]     -> In function Deep() ('deep.nut', Line 1)."), round);
        EXPECT_EQ(Count("[|]     -> Called from Outer() ('deep.nut', Line 2)."), round);
        EXPECT_FALSE(master.IsOk());
    }
}

// Native "Started()": tells the test's other thread that the script runs.
struct Handshake {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
};
// Natives receive only the VM, so Started reaches the handshake through this pointer, set by the
// test and cleared after it.
Handshake* handshake = nullptr;

SQInteger Started(HSQUIRRELVM)
{
    // Taken under the lock, so the watchdog's wait cannot miss the change.
    std::lock_guard<std::mutex> lock(handshake->mutex);
    handshake->started = true;
    handshake->changed.notify_all();
    return 0;
}

// A stop request from another thread ends a spinning script with a runtime
// error, reported as any other; without a VM it does nothing.
TEST_F(ScriptMaster, RequestStopEndsASpinningScript)
{
    Handshake shake;
    handshake = &shake;
    Register("Started", Started);
    ASSERT_TRUE(Load("spin.nut", "function Spin() {\n"
                                 "  Started();\n"
                                 "  while (true) {}\n"
                                 "}\n"));
    // Waits until Spin has started, so the stop request arrives while the loop runs.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(shake.mutex);
        shake.changed.wait(lock, [&] { return shake.started; });
        master.RequestStop();
    });
    // The request ends the loop as a runtime error, so the call fails.
    EXPECT_FALSE(Call("Spin"));
    watchdog.join();
    handshake = nullptr;
    EXPECT_EQ(Count("[|]     Error: script stopped: the run is ending"), 1u) << Text();
    EXPECT_EQ(Count("[|]     -> In function Spin() ('spin.nut', Line 3)."), 1u) << Text();
    EXPECT_FALSE(master.IsOk());
    master.StopVM();
    // With the VM stopped this request does nothing.
    master.RequestStop();
}

// Native "Stack()": the call stack as the handle checks print it.
SQInteger PrintStack(HSQUIRRELVM v)
{
    SqPrintCallStack(v, "Test");
    return 0;
}

// A deep stack shows its innermost 24 and outermost 8 levels and counts the rest.
TEST_F(ScriptMaster, CallStackIsBounded)
{
    Register("Stack", PrintStack);
    ASSERT_TRUE(Load("down.nut", "function Down(n) {\n"
                                 "  if (n <= 1) { Stack(); return 0; }\n"
                                 "  local r = Down(n - 1); return r;\n"
                                 "}\n"
                                 "function Top(n) { local r = Down(n - 1); return r; }\n"));
    // Top adds one frame to n - 1 Down frames, so the stack depth is n. 24 innermost plus 8
    // outermost frames show 32; depth 33 hides 1 and 5000 hides 4968.
    const struct {
        int depth;
        const char* hidden;
    } cases[] = {{32, nullptr}, {33, "(1 levels not shown)"}, {5000, "(4968 levels not shown)"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.depth);
        const size_t from = Lines().size();
        ASSERT_TRUE(master.SetupFunctionCall("Top"));
        // The argument goes on after setup, which leaves the function ready to call.
        sq_pushinteger(v, test.depth);
        ASSERT_TRUE(master.DoFunctionCall(1));
        const std::vector<std::string> all = Lines();
        // Only the lines this case wrote.
        const std::vector<std::string> lines(all.begin() + long(from), all.end());
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[1], "[|] Script call stack (Test):");
        EXPECT_EQ(lines[2], "[|]     -> In function Down() ('down.nut', Line 2).");
        EXPECT_EQ(lines[lines.size() - 2], "[|]     -> Called from Top() ('down.nut', Line 5).");
        const size_t shown = test.hidden ? 32 : size_t(test.depth);
        // A blank line, the header, the frames and a closing blank line, plus one marker line when
        // frames are hidden.
        ASSERT_EQ(lines.size(), 3 + shown + (test.hidden ? 1 : 0)) << Text(from);
        if (test.hidden) {
            // The header is at 1 and the 24 innermost frames fill 2 to 25, so the marker lands at
            // 26.
            EXPECT_EQ(lines[2 + 24], std::string("[|]     ... ") + test.hidden);
            EXPECT_EQ(lines[2 + 23], "[|]     -> Called from Down() ('down.nut', Line 3).");
        }
    }
}

TEST_F(ScriptMaster, PrintGoesToScriptLinesAndIsBounded)
{
    // Print splits at newlines and writes no line for the trailing empty one; the 5000-character
    // line is cut to 1023 characters.
    ASSERT_TRUE(Load("print.nut", "print(\"one\\ntwo\\n\");\n"
                                  "local s = \"\"; for (local i = 0; i < 5000; ++i) s += \"x\";\n"
                                  "print(s);\n"));
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[S] one");
    EXPECT_EQ(lines[1], "[S] two");
    EXPECT_EQ(lines[2], "[S] " + std::string(1023, 'x'));
    // The script category follows the verbosity mask.
    GlobalLog.VerbosityMask = 0xFF & ~zLogStream::Script;
    ASSERT_TRUE(Load("quiet.nut", "print(\"hidden\");\n"));
    EXPECT_EQ(Count("hidden"), 0u);
}

TEST_F(ScriptMaster, DefinesBecomeRootTableVariables)
{
    // Float, integer and string properties become root variables; the untyped one, after
    // ResetType, is refused.
    zProperty speed("speed", 2.5f);
    zProperty level("level", 7);
    zProperty mode("mode", "fast");
    zProperty untyped("untyped", 1);
    untyped.ResetType();
    const std::pair<const zProperty*, bool> cases[] = {
        {&speed, true}, {&level, true}, {&mode, true}, {&untyped, false}};
    for (const auto& [property, accepted] : cases) {
        SCOPED_TRACE(property->GetName().Get());
        EXPECT_EQ(master.SetGlobalFromProperty(*property), accepted);
        // The stack stays balanced even for the refused property.
        EXPECT_EQ(sq_gettop(v), 1);
    }
    ASSERT_TRUE(Load("defines.nut", "foreach (n in [\"speed\", \"level\", \"mode\", \"untyped\"])\n"
                                    "  if (n in getroottable()) print(n + \" \" + typeof getroottable()[n] + \" \" + "
                                    "getroottable()[n]);\n"));
    // Each type is kept; untyped never reached the root table.
    EXPECT_EQ(Text(), "[S] speed float 2.5\n[S] level integer 7\n[S] mode string fast\n");
    // A define replaces an existing variable.
    EXPECT_TRUE(master.SetGlobalFromProperty(zProperty("level", "high")));
    ASSERT_TRUE(Load("again.nut", "print(typeof level);\n"));
    EXPECT_EQ(Count("[S] string"), 1u);
}

TEST_F(ScriptMaster, CallProtocolFindsFunctionsAndKeepsResults)
{
    ASSERT_TRUE(Load("calls.nut", "function add(a, b) { return a + b; }\n"
                                  "class Box { v = 3; function get() { return v; } }\n"
                                  "box <- Box();\n"));
    const SQInteger top = sq_gettop(v);
    // A missing function fails without logging and leaves the stack unchanged.
    EXPECT_FALSE(master.SetupFunctionCall("missing"));
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_TRUE(Lines().empty());

    ASSERT_TRUE(master.SetupFunctionCall("add"));
    sq_pushinteger(v, 40);
    sq_pushinteger(v, 2);
    // Keeping the result leaves it on the stack, where the caller must pop it.
    ASSERT_TRUE(master.DoFunctionCall(2, true));
    SQInteger sum = 0;
    sq_getinteger(v, -1, &sum);
    EXPECT_EQ(sum, 42);
    sq_pop(v, 1);
    EXPECT_EQ(sq_gettop(v), top);

    // A function object and a this object given directly.
    HSQOBJECT box;
    HSQOBJECT get;
    // Stack after these calls: root table, box, get; they stay there until the settop below, which
    // keeps both objects referenced while they are used.
    sq_pushroottable(v);
    sq_pushstring(v, "box", -1);
    sq_get(v, -2);
    sq_getstackobj(v, -1, &box);
    sq_pushstring(v, "get", -1);
    sq_get(v, -2);
    sq_getstackobj(v, -1, &get);
    // A null name uses the given function object and this object instead of a root-table lookup.
    ASSERT_TRUE(master.SetupFunctionCall(nullptr, &get, &box));
    ASSERT_TRUE(master.DoFunctionCall(0, true));
    SQInteger value = 0;
    sq_getinteger(v, -1, &value);
    EXPECT_EQ(value, 3);
    sq_settop(v, top);

    // Without keep the stack is back where it was.
    ASSERT_TRUE(master.SetupFunctionCall("add"));
    sq_pushinteger(v, 1);
    sq_pushinteger(v, 1);
    // Without keep, the result is popped as well.
    ASSERT_TRUE(master.DoFunctionCall(2));
    EXPECT_EQ(sq_gettop(v), top);
}

TEST_F(ScriptMaster, StopAndRestart)
{
    ASSERT_TRUE(Load("a.nut", "x <- 1;\n"));
    // Refused while a VM is running.
    EXPECT_FALSE(master.StartVM());
    master.StopVM();
    EXPECT_EQ(master.GetVM(), nullptr);
    EXPECT_FALSE(master.IsOk());
    // A second stop is harmless.
    master.StopVM();
    // With no VM, setting up a call fails and logs why.
    EXPECT_FALSE(master.SetupFunctionCall("x"));
    EXPECT_EQ(Count("Could not setup function call, script master is not initialized."), 1u);
    ASSERT_TRUE(master.StartVM());
    v = master.GetVM();
    // The loaded list went with the old VM.
    EXPECT_TRUE(master.AddScript("a.nut"));
    EXPECT_TRUE(Load("b.nut", "print(x);\n"));
    EXPECT_EQ(Count("[S] 1"), 1u);
}

TEST_F(ScriptMaster, StandardLibrariesAreInTheRootTable)
{
    // Each name is looked up in the root table.
    ASSERT_TRUE(Load("libs.nut", "foreach (n in [\"blob\", \"file\", \"clock\", \"sqrt\", \"format\"])\n"
                                 "  print(n + \" \" + (n in getroottable()));\n"));
    EXPECT_EQ(Text(), "[S] blob true\n[S] file true\n[S] clock true\n[S] sqrt true\n[S] format true\n");
}

} // namespace

namespace {

TEST_F(ScriptMaster, SqCompileReportsEveryFailure)
{
    // throws.nut compiles and its top level runs, so SqCompile returns true even though it throws.
    dir.Write("good.nut", "ran <- true;\n");
    dir.Write("bad.nut", "}\n");
    dir.Write("throws.nut", "throw \"top\";\n");
    const std::pair<const char*, bool> cases[] = {
        {"good.nut", true}, {"bad.nut", false}, {"missing.nut", false}, {"throws.nut", true}};
    for (const auto& [path, result] : cases) {
        EXPECT_EQ(SqCompile(v, path), result) << path;
        // Each case, including a failure, leaves only the root table on the stack.
        EXPECT_EQ(sq_gettop(v), 1) << path;
    }
    // A top level that throws ran, and its error went through the handler.
    EXPECT_EQ(Count("[|]     Error: top"), 1u);
    EXPECT_EQ(Count("Failed to compile buffer in script 'bad.nut'."), 1u);
}

TEST_F(ScriptMaster, AdoptsAnExistingVm)
{
    // Made outside the master, with 64 as its initial stack size.
    HSQUIRRELVM own = sq_open(64);
    zScriptMaster adopter;
    ASSERT_TRUE(adopter.StartVM(own));
    EXPECT_EQ(adopter.GetVM(), own);
    EXPECT_TRUE(adopter.IsOk());
    // Adopted unchanged: no handlers, no libraries, no foreign pointer.
    EXPECT_EQ(SqGetScriptMaster(own), nullptr);
    EXPECT_EQ(sq_getprintfunc(own), nullptr);
    dir.Write("x.nut", "x <- 1;\n");
    EXPECT_TRUE(adopter.AddScript("x.nut"));
    adopter.StopVM();
    EXPECT_EQ(adopter.GetVM(), nullptr);
}

} // namespace

namespace {

// Native "Reenter()": calls back into the scripts through the path a test row
// chose, as an engine function called from a script does.
std::function<void()> reenter;

// When ::throwing is false, Act calls this native and it calls back through the same path, so the
// calls nest until the VM refuses a native call past its bound.
SQInteger Reenter(HSQUIRRELVM)
{
    reenter();
    return 0;
}

// Every path by which the engine calls into scripts reports a failed call with
// its reason and the script call stack, once: when the VM refuses the call
// before the script runs (nested natives past the bound; the reason names the
// function refused) as when the script throws (the error handler's report,
// not repeated).
TEST_F(ScriptMaster, EveryCallIntoScriptsReportsItsFailure)
{
    Register("Reenter", Reenter);
    dir.Write("act.nut", "function Act() { if (::throwing) throw \"thrown inside\"; Reenter(); }\n"
                         "function Again() { Act(); }\n"
                         "class Unit { function OnCall(owner) { Act(); } }\n"
                         "class Made { constructor() { Act(); } }\n");
    dir.Write("top.nut", "Act();\n");
    ASSERT_TRUE(master.AddScript("act.nut"));
    std::vector<std::unique_ptr<zScriptUnit>> units;
    // Each call, nested ones included, makes its own unit and keeps it in units until the test
    // ends.
    const auto unitCall = [&] {
        units.push_back(std::make_unique<zScriptUnit>(&master));
        units.back()->Script = "act.nut";
        units.back()->Class = "Unit";
        if (units.back()->OpenScriptUnit() && units.back()->SetupFunctionCall("OnCall"))
            units.back()->DoFunctionCall(0);
    };
    const auto unitOpen = [&] {
        units.push_back(std::make_unique<zScriptUnit>(&master));
        units.back()->Script = "act.nut";
        units.back()->Class = "Made";
        units.back()->OpenScriptUnit();
    };
    const struct {
        const char* name;
        std::function<void()> call;
        // What the refusal's reason says was called.
        const char* refused;
    } paths[] = {
        {"master protocol", [&] { if (master.SetupFunctionCall("Again")) master.DoFunctionCall(0); },
         "(calling 'Again' with 0 arguments)"},
        {"unit callback", unitCall, "(calling 'OnCall' with 1 argument)"},
        {"unit instance", unitOpen, "(calling a class with 0 arguments)"},
        {"script file", [&] { SqCompile(v, "top.nut"); }, "(calling 'main' with 0 arguments)"},
    };
    for (const auto& path : paths) {
        for (const bool throwing : {false, true}) {
            SCOPED_TRACE(std::string(path.name) + (throwing ? ", thrown inside" : ", refused before running"));
            // Clears the log and the failed flag, so each row counts and checks only its own
            // report.
            log.lines.clear();
            master.SetOk(true);
            // Sets ::throwing, which Act reads to choose between throwing and reentering.
            sq_pushroottable(v);
            sq_pushstring(v, "throwing", -1);
            sq_pushbool(v, throwing ? SQTrue : SQFalse);
            sq_newslot(v, -3, SQFalse);
            sq_pop(v, 1);
            // Set before the first call, so the nested calls take the same path.
            reenter = path.call;
            path.call();
            // However deep the nesting went, the stack returns to the root table alone.
            EXPECT_EQ(sq_gettop(v), 1);
            // The error is reported once, not once per nested level.
            EXPECT_EQ(Count("[|] VM runtime error, execution stopped."), 1u) << Text();
            EXPECT_EQ(Count(throwing ? "[|]     Error: thrown inside"
                                     : std::string("[|]     Error: Native stack overflow ") + path.refused),
                      1u)
                << Text();
            // A function that ran and threw is on the call stack: it is not named again.
            EXPECT_EQ(Count("(calling "), throwing ? 0u : 1u) << Text();
            // Only the innermost Act appears as "In function"; the outer levels are callers.
            EXPECT_EQ(Count("[|]     -> In function Act() ('act.nut', Line 1)."), 1u) << Text();
            EXPECT_FALSE(master.IsOk());
        }
    }
    // Drops the lambda, which captures this test's locals, so nothing calls it later.
    reenter = nullptr;
}

} // namespace
