/*
 * Registers the general-purpose native functions in the Squirrel root table: assertion, power, two
 * integer remainders, handle validity and identity tests, shell execution and file renaming. Each
 * native reads its arguments from stack index 2 onward, because index 1 holds the environment. It
 * pushes at most one result and returns 1 when it leaves a value, 0 when it leaves none. When a
 * handle cannot be resolved, it returns the result of sq_suspendvm instead. SqShellExecute is also
 * exported for native callers, and the script ShellExecute is a thin wrapper around it.
 */
#include "manager_binding/SqBaseFunctions.h"

#include "framework/system/zLogStream.h"
#include "manager_binding/SqBinding.h"
#include "script/zScriptMaster.h"

#include <sys/wait.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

SQInteger Assert(HSQUIRRELVM v)
{
    // The condition starts as true, so an argument that fails to read as a bool lets the script
    // continue.
    SQBool condition = SQTrue;
    const SQChar* message = "";
    sq_getbool(v, 2, &condition);
    sq_getstring(v, 3, &message);
    if (condition)
        return 0;
    char text[1024];
    std::snprintf(text, sizeof(text), "Assertion failed: \"%s\"", message);
    // This runs only on failure. It halts the scripts and reports the call stack together with the
    // formatted message, and returns no value.
    SqStopScriptsWithCallStack(v, text);
    return 0;
}

SQInteger Pow(HSQUIRRELVM v)
{
    SQFloat base = 0.0f;
    SQFloat exponent = 0.0f;
    sq_getfloat(v, 2, &base);
    sq_getfloat(v, 3, &exponent);
    // The power is computed in double and narrowed to SQFloat, so the precision of the result is
    // that of SQFloat.
    sq_pushfloat(v, SQFloat(std::pow(double(base), double(exponent))));
    return 1;
}

// Reads the two integers of "Mod" and "AbsMod"; false after raising the
// script error for a remainder the machine cannot compute.
bool ModArguments(HSQUIRRELVM v, SQInteger& a, SQInteger& b)
{
    sq_getinteger(v, 2, &a);
    sq_getinteger(v, 3, &b);
    if (b == 0) {
        sq_throwerror(v, "division by zero");
        return false;
    }
    if (a == INT_MIN && b == -1) {
        sq_throwerror(v, "integer overflow");
        return false;
    }
    return true;
}

SQInteger Mod(HSQUIRRELVM v)
{
    SQInteger a = 0;
    SQInteger b = 1;
    if (!ModArguments(v, a, b))
        return SQ_ERROR;
    // C++ % truncates toward zero, so the remainder takes the sign of a: Mod(-7, 3) gives -1 and
    // Mod(7, -3) gives 1.
    sq_pushinteger(v, a % b);
    return 1;
}

SQInteger AbsMod(HSQUIRRELVM v)
{
    SQInteger a = 0;
    SQInteger b = 1;
    if (!ModArguments(v, a, b))
        return SQ_ERROR;
    // For a positive b, a negative remainder is moved into [0, b): AbsMod(-7, 3) computes -7 % 3 =
    // -1, then -1 + 3 = 2.
    SQInteger r = a % b;
    // Wraps like the machine's integers for a negative b near INT_MIN.
    if (r < 0)
        r = SQInteger(uint32_t(r) + uint32_t(b));
    sq_pushinteger(v, r);
    return 1;
}

SQInteger ObjectIsValid(HSQUIRRELVM v)
{
    void* object = nullptr;
    // Kind 0 is passed as the required kind, and any handle that cannot be resolved suspends the
    // VM. A resolved handle whose object is gone gives null, so the result is false.
    if (!SqGetSafePtr(v, 2, &object, 0))
        return sq_suspendvm(v);
    sq_pushbool(v, object != nullptr);
    return 1;
}

SQInteger ObjectIsSame(HSQUIRRELVM v)
{
    void* first = nullptr;
    void* second = nullptr;
    // The second handle is read only when the first one resolves.
    if (!SqGetSafePtr(v, 2, &first, 0) || !SqGetSafePtr(v, 3, &second, 0))
        return sq_suspendvm(v);
    sq_pushbool(v, first == second);
    return 1;
}

SQInteger ShellExecute(HSQUIRRELVM v)
{
    const SQChar* command = nullptr;
    const SQChar* arguments = nullptr;
    sq_getstring(v, 2, &command);
    sq_getstring(v, 3, &arguments);
    sq_pushinteger(v, SqShellExecute(command, arguments));
    return 1;
}

SQInteger FileRename(HSQUIRRELVM v)
{
    const SQChar* from = nullptr;
    const SQChar* to = nullptr;
    sq_getstring(v, 2, &from);
    sq_getstring(v, 3, &to);
    // A missing path gives false without calling rename. Otherwise the result is true only when
    // std::rename returns 0.
    sq_pushbool(v, from != nullptr && to != nullptr && std::rename(from, to) == 0);
    return 1;
}

} // namespace

int32_t SqShellExecute(const char* command, const char* arguments)
{
    // A null command returns -1, the same value as a failure to start the pipe or to collect its
    // status.
    if (command == nullptr)
        return -1;
    // Built without a length limit: a cut command line would run another command.
    std::string line = command;
    if (arguments != nullptr)
        line.append(" ").append(arguments);
    LogHeading("ShellExecute") << "Execute command '" << line.c_str() << "'\n\n";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char piece[257];
    bool lineOpen = false;
    size_t count;
    // The output is read in chunks of at most 256 bytes, and the spare byte holds the terminator
    // for logging. A chunk may end mid-line, so lineOpen records whether the last chunk stopped
    // before a newline.
    while ((count = std::fread(piece, 1, sizeof(piece) - 1, pipe)) > 0) {
        piece[count] = '\0';
        *GlobalLogStream << piece;
        lineOpen = piece[count - 1] != '\n';
    }
    // This closes an unterminated last output line so that the next log entry starts on its own
    // line.
    if (lineOpen)
        *GlobalLogStream << "\n";
    const int status = pclose(pipe);
    if (status == -1)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Killed by a signal: the shells' convention.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void SqRegisterBaseFunctions(HSQUIRRELVM v)
{
    // Each type mask lists one type per parameter. The first entry, "x|t", accepts an instance or
    // a table for the environment, so "__Assert" takes a bool and then a string.
    SqRegisterFunction(v, Assert, "__Assert", "x|tbs");
    SqRegisterFunction(v, Pow, "Pow", "x|tff");
    SqRegisterFunction(v, Mod, "Mod", "x|tii");
    SqRegisterFunction(v, AbsMod, "AbsMod", "x|tii");
    SqRegisterFunction(v, ObjectIsValid, "ObjectIsValid", "x|tu");
    SqRegisterFunction(v, ObjectIsSame, "ObjectIsSame", "x|tuu");
    SqRegisterFunction(v, ShellExecute, "ShellExecute", "x|tss");
    SqRegisterFunction(v, FileRename, "FileRename", "x|tss");
    // These names are aliases for ObjectIsValid. Each one accepts any handle, because the native
    // asks for kind 0.
    for (const char* alias : {"AIPathIsValid", "GeometryIsValid", "ItemIsValid", "MetatagIsValid", "TextureIsValid",
                              "WidgetIsValid", "WindowIsValid"})
        SqRegisterFunction(v, ObjectIsValid, alias, "x|tu");
}
