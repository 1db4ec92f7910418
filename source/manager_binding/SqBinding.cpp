/*
 * Provides the shared plumbing between native code and the Squirrel VM. It registers functions,
 * classes and tables from descriptor arrays ended by a null name, creates class instances by name,
 * and reports binding errors by stopping the scripts. It also converts vectors, bounding boxes and
 * rectangles between native structs and script objects. Every helper that works on the stack
 * records the stack top first, and it restores that top on failure or leaves exactly one pushed
 * result. Vectors use the tagged native storage of a "Vector" instance when SqPushNewVector or
 * sq_getinstanceup can reach it, and otherwise fall back to named members.
 */
#include "manager_binding/SqBinding.h"
#include "manager_binding/zBindMath.h"

#include "framework/math/zMinMax.h"
#include "framework/math/zVector.h"
#include "script/zScriptMaster.h"

#include <cstdio>

namespace {

// Distinct addresses serve as the math classes' tags.
const char vectorTag = 0;
const char matrix3Tag = 0;
const char matrix4Tag = 0;

// The table or class being filled must be at the top of the stack. Each name and closure pair is
// added to it through sq_newslot at -3, so the target stays on top when the loop ends. A null
// array adds nothing.
void RegisterClosures(HSQUIRRELVM v, const SqFunctionDesc* functions)
{
    for (const SqFunctionDesc* f = functions; f != nullptr && f->name != nullptr; ++f) {
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->function, 0);
        sq_setparamscheck(v, f->paramCount, f->typeMask);
        sq_setnativeclosurename(v, -1, f->name);
        sq_newslot(v, -3, SQFalse);
    }
}

bool SetFloatMember(HSQUIRRELVM v, SQInteger idx, const char* name, float value)
{
    // A negative index is made absolute, because the pushes below would shift relative indices:
    // with a top of 5, index -1 becomes 5.
    idx = idx < 0 ? sq_gettop(v) + idx + 1 : idx;
    sq_pushstring(v, name, -1);
    sq_pushfloat(v, value);
    // When sq_set fails, the key and value are popped here so that the stack stays balanced.
    if (SQ_SUCCEEDED(sq_set(v, idx)))
        return true;
    sq_pop(v, 2);
    return false;
}

// Member name of the value at idx as a float; 0 when absent or not a number.
bool GetFloatMember(HSQUIRRELVM v, SQInteger idx, const char* name, float& out)
{
    // Existing members read as 0 when they are not numbers, and the result is still true. Only a
    // missing member gives false.
    idx = idx < 0 ? sq_gettop(v) + idx + 1 : idx;
    out = 0.0f;
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sq_get(v, idx)))
        return false; // the failed get has taken the key off the stack
    SQFloat value = 0.0f;
    if (SQ_SUCCEEDED(sq_getfloat(v, -1, &value)))
        out = value;
    sq_pop(v, 1);
    return true;
}

bool SetVectorMembers(HSQUIRRELVM v, SQInteger idx, float x, float y, float z)
{
    // The chain stops at the first failed write, which leaves the later components unset.
    return SetFloatMember(v, idx, "x", x) && SetFloatMember(v, idx, "y", y) && SetFloatMember(v, idx, "z", z);
}

} // namespace

const SQUserPointer kSqVectorTypeTag = const_cast<char*>(&vectorTag);
const SQUserPointer kSqMatrix3TypeTag = const_cast<char*>(&matrix3Tag);
const SQUserPointer kSqMatrix4TypeTag = const_cast<char*>(&matrix4Tag);

void SqRegisterFunction(HSQUIRRELVM v, SQFUNCTION function, const char* name, const char* typeMask)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, function, 0);
    // The type mask gives both the count and the types of the parameters. The root table is popped
    // afterwards, so the stack ends where it began.
    sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, typeMask);
    sq_setnativeclosurename(v, -1, name);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

bool SqRegisterClass(HSQUIRRELVM v, const SqClassDesc* desc)
{
    if (desc == nullptr || desc->name == nullptr)
        return false;
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, desc->name, -1);
    if (desc->baseName != nullptr) {
        sq_pushstring(v, desc->baseName, -1);
        // sq_rawget replaces the base name on the stack with the class it finds. A base that is
        // not yet registered, or is not a class, fails without changing the stack.
        if (SQ_FAILED(sq_rawget(v, -3)) || sq_gettype(v, -1) != OT_CLASS) {
            sq_settop(v, top);
            return false;
        }
    }
    // With a base, sq_newclass takes the base from the top of the stack. The new class then sits
    // above its name and the root table.
    if (SQ_FAILED(sq_newclass(v, desc->baseName != nullptr ? SQTrue : SQFalse))) {
        sq_settop(v, top);
        return false;
    }
    // Without an explicit tag, the address of the descriptor serves as the class's type tag.
    sq_settypetag(v, -1, desc->typeTag != nullptr ? desc->typeTag : const_cast<SqClassDesc*>(desc));
    RegisterClosures(v, desc->methods);
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
    return true;
}

bool SqRegisterTable(HSQUIRRELVM v, const SqTableDesc* desc)
{
    if (desc == nullptr || desc->name == nullptr)
        return false;
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, desc->name, -1);
    sq_newtable(v);
    RegisterClosures(v, desc->functions);
    for (const SqConstantDesc* c = desc->constants; c != nullptr && c->name != nullptr; ++c) {
        sq_pushstring(v, c->name, -1);
        // A constant of any type other than integer, float or string is stored as null, and a null
        // string is stored as "".
        switch (c->type) {
        case OT_INTEGER: sq_pushinteger(v, c->integer); break;
        case OT_FLOAT: sq_pushfloat(v, c->number); break;
        case OT_STRING: sq_pushstring(v, c->text ? c->text : "", -1); break;
        default: sq_pushnull(v); break;
        }
        sq_newslot(v, -3, SQFalse);
    }
    if (desc->delegateFunctions != nullptr) {
        sq_newtable(v);
        RegisterClosures(v, desc->delegateFunctions);
        // The delegate table is attached to the new table that sits just below it. A failure
        // leaves no global behind.
        if (SQ_FAILED(sq_setdelegate(v, -2))) {
            sq_settop(v, top);
            return false;
        }
    }
    const bool ok = SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse));
    sq_settop(v, top);
    return ok;
}

bool SqCreateInstanceByName(HSQUIRRELVM v, const char* className, SQUserPointer pointer, SQRELEASEHOOK hook)
{
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, className, -1);
    // The class is looked up with a raw get, so only a class stored directly in the root table is
    // found. The steps stop at the first failure, and the stack is restored before returning.
    if (SQ_FAILED(sq_rawget(v, -2)) || sq_gettype(v, -1) != OT_CLASS || SQ_FAILED(sq_createinstance(v, -1)) ||
        SQ_FAILED(sq_setinstanceup(v, -1, pointer))) {
        sq_settop(v, top);
        return false;
    }
    // The release hook is attached only after the pointer has been set on the instance.
    sq_setreleasehook(v, -1, hook);
    // Only the instance stays.
    sq_remove(v, -2);
    sq_remove(v, -2);
    return true;
}

// Returns the result of SqBindingError on failure, so the scripts are already stopped when this
// returns false. On success exactly one new value, the instance, is left above the original top.
bool SqNewClassInstance(HSQUIRRELVM v, const char* className, bool construct)
{
    const SQInteger top = sq_gettop(v);
    char message[256];
    sq_pushroottable(v);
    sq_pushstring(v, className, -1);
    if (SQ_FAILED(sq_get(v, -2)) || sq_gettype(v, -1) != OT_CLASS) {
        sq_settop(v, top);
        std::snprintf(message, sizeof(message), "Class '%s' is not declared.", className);
        return SqBindingError(v, message);
    }
    bool made;
    if (construct) {
        sq_pushroottable(v);
        // The class is called as a constructor with the root table as its this argument, and the
        // returned value is kept. The call must also return an instance.
        made = SQ_SUCCEEDED(SqCallReported(v, 1, SQTrue)) && sq_gettype(v, -1) == OT_INSTANCE;
    } else {
        // Without construct, the instance is created and the constructor is never run.
        made = SQ_SUCCEEDED(sq_createinstance(v, -1));
    }
    if (!made) {
        sq_settop(v, top);
        std::snprintf(message, sizeof(message), "Failed to instantiate class '%s'.", className);
        return SqBindingError(v, message);
    }
    // Every slot left between the original top and the instance is removed, such as the root table
    // and the class. With one slot of each, extra is 2.
    const SQInteger extra = sq_gettop(v) - top - 1;
    for (SQInteger i = 0; i < extra; ++i)
        sq_remove(v, -2);
    return true;
}

bool SqBindingError(HSQUIRRELVM v, const char* message)
{
    char text[1024];
    std::snprintf(text, sizeof(text), "Binding error: %s", message ? message : "");
    SqStopScriptsWithCallStack(v, text);
    // This always returns false, so callers can return its result directly as their failure.
    return false;
}

bool SqCheckArgType(HSQUIRRELVM v, SQInteger idx, SQObjectType type)
{
    if (sq_gettype(v, idx) == type)
        return true;
    return SqBindingError(v, "Incorrect argument type.");
}

const char* SqTypeName(SQObjectType type)
{
    switch (type) {
    case OT_USERPOINTER: return "UserPointer";
    case OT_NULL: return "Null";
    case OT_BOOL: return "Boolean";
    case OT_INTEGER: return "Integer";
    case OT_FLOAT: return "Float";
    case OT_STRING: return "String";
    case OT_ARRAY: return "Array";
    case OT_CLOSURE: return "Closure";
    case OT_NATIVECLOSURE: return "NativeClosure";
    case OT_GENERATOR: return "Generator";
    case OT_THREAD: return "Thread";
    case OT_FUNCPROTO: return "FuncProto";
    case OT_CLASS: return "Class";
    case OT_WEAKREF: return "WeakRef";
    case OT_TABLE: return "Table";
    case OT_USERDATA: return "UserData";
    case OT_INSTANCE: return "Instance";
    default: return "Unknown";
    }
}

bool SqPushVector(HSQUIRRELVM v, const zVector& vector, bool withW)
{
    // The native class's constructor gives (0, 0, 0, 1): writing the storage
    // of an instance made without it ends the same, one allocation and no calls.
    if (SqPushNewVector(v, zVector(vector.x, vector.y, vector.z, withW ? vector.w : 1.0f)))
        return true;
    if (!SqNewClassInstance(v, "Vector", true))
        return SqBindingError(v, "Failed to create Vector instance.");
    // Member writes on the fallback path are not checked, so the function still reports success if
    // they fail.
    SetVectorMembers(v, -1, vector.x, vector.y, vector.z);
    if (withW)
        SetFloatMember(v, -1, "w", vector.w);
    return true;
}

bool SqPushVector4(HSQUIRRELVM v, const float values[4])
{
    if (SqPushNewVector(v, zVector(values[0], values[1], values[2], values[3])))
        return true;
    if (!SqNewClassInstance(v, "Vector", true))
        return SqBindingError(v, "Failed to create Vector instance.");
    SetVectorMembers(v, -1, values[0], values[1], values[2]);
    SetFloatMember(v, -1, "w", values[3]);
    return true;
}

bool SqGetVector(HSQUIRRELVM v, SQInteger idx, zVector& out, bool withW)
{
    // The native "Vector" keeps its components in the instance's storage.
    SQUserPointer storage = nullptr;
    // The fast path applies only to an instance tagged with kSqVectorTypeTag that has non-null
    // storage. Any other value, such as a table with x, y and z, is read through its members.
    if (sq_gettype(v, idx) == OT_INSTANCE && SQ_SUCCEEDED(sq_getinstanceup(v, idx, &storage, kSqVectorTypeTag)) &&
        storage != nullptr) {
        const zVector& stored = *static_cast<const zVector*>(storage);
        out = zVector(stored.x, stored.y, stored.z, withW ? stored.w : 1.0f);
        return true;
    }
    // Each member is read before it is combined with found, so a missing x does not stop y and z
    // from being read. The result is false if any member is missing.
    bool found = GetFloatMember(v, idx, "x", out.x);
    found = GetFloatMember(v, idx, "y", out.y) && found;
    found = GetFloatMember(v, idx, "z", out.z) && found;
    if (withW)
        found = GetFloatMember(v, idx, "w", out.w) && found;
    else
        out.w = 1.0f;
    return found;
}

bool SqPushMinMax(HSQUIRRELVM v, const zMinMax& box)
{
    // The constructor has to create min and max, because the corners are written into those member
    // vectors in place. A missing member is skipped, and the function still returns true.
    if (!SqNewClassInstance(v, "MinMax", true))
        return SqBindingError(v, "Failed to create MinMax instance.");
    const SQInteger instance = sq_gettop(v);
    const char* names[2] = {"min", "max"};
    const zVector* corners[2] = {&box.min, &box.max};
    for (int i = 0; i < 2; ++i) {
        sq_pushstring(v, names[i], -1);
        if (SQ_SUCCEEDED(sq_get(v, instance))) {
            SetVectorMembers(v, -1, corners[i]->x, corners[i]->y, corners[i]->z);
            sq_pop(v, 1);
        }
    }
    return true;
}

bool SqGetMinMax(HSQUIRRELVM v, SQInteger idx, zMinMax& out)
{
    idx = idx < 0 ? sq_gettop(v) + idx + 1 : idx;
    const char* names[2] = {"min", "max"};
    zVector* corners[2] = {&out.min, &out.max};
    bool found = true;
    for (int i = 0; i < 2; ++i) {
        *corners[i] = zVector(0.0f, 0.0f, 0.0f);
        sq_pushstring(v, names[i], -1);
        if (SQ_SUCCEEDED(sq_get(v, idx))) {
            found = SqGetVector(v, -1, *corners[i]) && found;
            sq_pop(v, 1);
        } else {
            found = false;
        }
    }
    return found;
}

bool SqPushRect(HSQUIRRELVM v, const int32_t rect[4])
{
    // The instance is made without running the constructor. Its four integer corners are stored as
    // floats under sx, sy, ex and ey.
    if (!SqNewClassInstance(v, "Rect", false))
        return SqBindingError(v, "Failed to create Rect instance.");
    SetFloatMember(v, -1, "sx", float(rect[0]));
    SetFloatMember(v, -1, "sy", float(rect[1]));
    SetFloatMember(v, -1, "ex", float(rect[2]));
    SetFloatMember(v, -1, "ey", float(rect[3]));
    return true;
}
