#pragma once

#include "framework/data_structure/zLinkedList.h"
#include "framework/tools/zString.h"

#include <squirrel.h>

#include <cstdint>
#include <mutex>

class zProperty;

// Owner of the run's Squirrel VM: starts and stops it, routes script output
// and errors into the log, loads each script file once and offers the
// low-level protocol for calling script functions. Main thread only, but for
// RequestStop.
//
// The VM's foreign pointer is the master, so handlers and native functions
// reached from the VM find it (SqGetScriptMaster).
class zScriptMaster {
public:
    zScriptMaster() = default;
    ~zScriptMaster();
    zScriptMaster(const zScriptMaster&) = delete;
    zScriptMaster& operator=(const zScriptMaster&) = delete;

    // Opens a VM (stack of 1024 slots, print and error handlers, the blob, io,
    // system, math and string libraries in the root table), or adopts the given
    // one unchanged. False when a VM is already held or opening fails. An
    // adopted VM becomes the master's: StopVM and the destructor close it.
    bool StartVM(HSQUIRRELVM existing = nullptr);
    // Closes the VM and forgets the loaded scripts; nothing without a VM.
    void StopVM();

    // Locates, compiles and runs a script file once per VM. A path already
    // given returns the result of its first load without reading the file
    // again (a missing or broken file is not retried). False without a VM,
    // after a runtime error (ok flag clear), for a missing file or when the
    // file does not compile.
    bool AddScript(const char* path);

    // Calling a script function: SetupFunctionCall pushes the function (the
    // given object, else the root table's slot of that name) and this (the
    // given object, else the root table); the caller pushes its arguments;
    // DoFunctionCall calls with them. With keep, the result is left on the top
    // for the caller to read and pop; otherwise the stack is back as before
    // SetupFunctionCall. A failed lookup pushes nothing and returns false
    // without a message. Works whatever the ok flag.
    bool SetupFunctionCall(const char* name, const HSQOBJECT* function = nullptr, const HSQOBJECT* self = nullptr);
    bool DoFunctionCall(int32_t argumentCount, bool keepResult = false);

    // Turns a float, integer or string property into a root-table variable.
    bool SetGlobalFromProperty(const zProperty& property);

    // Stops the script running now with the error "script stopped: the run is
    // ending" (sq_requeststop: a loop ends at its next step; a request while
    // no script runs is dropped). From any thread; nothing without a VM.
    void RequestStop();

    HSQUIRRELVM GetVM() const { return vm; }
    // True while a native function has suspended the VM (a handle of the wrong
    // kind): the run is to end with exit code 3.
    bool IsSuspended() const { return vm != nullptr && sq_getvmstate(vm) == SQ_VMSTATE_SUSPENDED; }
    // False while stopped and after a runtime error or a binding error.
    bool IsOk() const { return ok; }
    void SetOk(bool value) { ok = value; }
    // An error stops the scripts: clears the ok flag and returns whether it
    // was set, i.e. whether this error is the one that stopped them. Its
    // reporter then calls ReportScriptsStopped once its own lines are out.
    bool StopScriptsOnError();
    // Calls the stopped callback, if one is set.
    void ReportScriptsStopped();
    // What the host calls to say what a run without scripts still does (the
    // master does not know); null removes it. Main thread.
    void SetStoppedCallback(void (*callback)(void* context), void* context);
    // Runtime errors the VM's error handler has reported (see SqCallReported).
    uint32_t GetErrorReportCount() const { return errorReports; }
    void CountErrorReport() { ++errorReports; }
    // The innermost call SqCallReported is making: its thread, function (on
    // the stack while the call lasts) and parameter count, so that the report
    // of a call refused before its function ran can name the function. Null
    // when none.
    struct EngineCall {
        HSQUIRRELVM vm;
        HSQOBJECT function;
        SQInteger params;
    };
    const EngineCall* GetEngineCall() const { return engineCall; }
    void SetEngineCall(const EngineCall* call) { engineCall = call; }
    int32_t GetUnitCallCount() const { return unitCallCount; }
    void CountUnitCall() { ++unitCallCount; }
    // The scene restarts the count at the top of every frame.
    void ResetUnitCallCount() { unitCallCount = 0; }

private:
    HSQUIRRELVM vm = nullptr;
    bool ok = false;
    zString unused;
    // One entry per path given to AddScript, in load order; see zLoadedScript.
    zLinkedListId loadedScripts;
    int32_t unitCallCount = 0;
    uint32_t errorReports = 0;
    const EngineCall* engineCall = nullptr;
    void (*stoppedCallback)(void* context) = nullptr;
    void* stoppedContext = nullptr;
    // Held while the VM is set or closed, and by RequestStop.
    std::mutex vmMutex;
};

// The master whose VM this is (through the foreign pointer); null for a VM
// that no master started.
zScriptMaster* SqGetScriptMaster(HSQUIRRELVM v);

// Compiles a file (the path is also the source name) and runs its top level
// once with the root table as this. False when the file cannot be read or is
// empty, and when it does not compile (the compiler handler and this function
// log it). A runtime error in the top level is reported by the VM's handler
// and still counts as run.
bool SqCompile(HSQUIRRELVM v, const char* path);

// Float, integer or string property to a root-table slot (new or replaced).
bool SqSetGlobalFromProperty(HSQUIRRELVM v, const zProperty& property);

// Logs the script call stack: a "[|] " line, the header "Script call stack
// (<message or Requested>):", one line per script level, a "[|] " line.
// Printed whatever the verbosity mask. A stack deeper than 32 levels shows its
// innermost 24 and outermost 8, with a line counting the levels between.
void SqPrintCallStack(HSQUIRRELVM v, const char* message);

// An error found outside the VM's own (a binding error, a failed assertion):
// stops the scripts (the master's ok flag), logs the call stack under the
// message and, when this error is the one that stopped them, has that
// reported (zScriptMaster::ReportScriptsStopped).
void SqStopScriptsWithCallStack(HSQUIRRELVM v, const char* message);

// sq_call with errors raised, for the engine's calls into scripts. A call the
// VM refuses before its function runs (nested too deeply: "Native stack
// overflow"; a wrong argument count for a call made from inside a native; a
// native function failing) never reaches the error handler: it is reported
// as a runtime error all the same (the error lines, the script call stack,
// the master's ok flag cleared). Errors the handler reported are not
// reported again. A refused call has no level on the script call stack, so
// its error line names the function instead, whoever reports it:
// "Error: wrong number of parameters (calling 'OnUpdate' with 1 argument)"
// (`this` not counted). Stack effect and result as sq_call's. A VM without a
// master reports nothing more.
SQRESULT SqCallReported(HSQUIRRELVM v, SQInteger params, SQBool retval);

// The handlers StartVM installs; exposed for VMs that hosts build themselves.
void SqPrintFunction(HSQUIRRELVM v, const SQChar* format, ...) __attribute__((format(printf, 2, 3)));
void SqCompilerError(HSQUIRRELVM v, const SQChar* description, const SQChar* source, SQInteger line,
                     SQInteger column);
SQInteger SqRuntimeErrorHandler(HSQUIRRELVM v);
