/*
 * Gathers the inline helpers and macros that family natives use to move values across the Squirrel
 * stack. They use a VM variable named v from the enclosing native. The Push helpers always return
 * 1, so a native can end with return PushX(v, value). The Get helpers ignore read failures and
 * fall back to 0, false or null. The macros declare a local in the caller and return from the
 * caller on failure: SQ_FETCH suspends the VM, and SQ_VECTOR_ARG and the two matrix macros raise a
 * script error.
 */
#pragma once

// Helpers shared by the scene-side families (items, lights, objects, cameras,
// groups, physics, scene): handle fetches that return the suspend result, and
// value pushes and reads.
#include "framework/math/zMatrix3.h"
#include "framework/math/zMatrix4.h"
#include "framework/math/zVector.h"
#include "manager_binding/SqBinding.h"
#include "manager_binding/zBindMath.h"

#include <squirrel.h>

// Fetches the handle at idx with its kind into var, or returns the suspend
// result from the calling native function.
#define SQ_FETCH(type, var, idx, kind)                                                                               \
    type* var = nullptr;                                                                                             \
    if (!SqGetSafePtr(v, idx, &var, kind))                                                                           \
        return sq_suspendvm(v)

namespace sqfamily {

inline SQInteger PushVector(HSQUIRRELVM v, const zVector& value)
{
    // The w component is forced to 1. If the vector cannot be created, the helper pushes null and
    // still counts one result.
    if (!SqPushNewVector(v, zVector(value.x, value.y, value.z, 1.0f)))
        sq_pushnull(v);
    return 1;
}

inline SQInteger PushVector4(HSQUIRRELVM v, const zVector& value)
{
    // Unlike PushVector, this helper keeps the caller's w.
    if (!SqPushNewVector(v, value))
        sq_pushnull(v);
    return 1;
}

inline SQInteger PushFloat(HSQUIRRELVM v, float value)
{
    sq_pushfloat(v, SQFloat(value));
    return 1;
}

inline SQInteger PushInt(HSQUIRRELVM v, SQInteger value)
{
    sq_pushinteger(v, value);
    return 1;
}

inline SQInteger PushBool(HSQUIRRELVM v, bool value)
{
    sq_pushbool(v, value ? SQTrue : SQFalse);
    return 1;
}

inline SQInteger PushHandle(HSQUIRRELVM v, const void* object, int32_t kind)
{
    // The handle kind is passed through, and whatever SqReturnSafePtr returns becomes the native's
    // result.
    return SqReturnSafePtr(v, object, kind);
}

inline float GetFloat(HSQUIRRELVM v, SQInteger idx)
{
    SQFloat f = 0;
    sq_getfloat(v, idx, &f);
    return float(f);
}

inline SQInteger GetInt(HSQUIRRELVM v, SQInteger idx)
{
    SQInteger i = 0;
    sq_getinteger(v, idx, &i);
    return i;
}

inline bool GetBool(HSQUIRRELVM v, SQInteger idx)
{
    SQBool b = SQFalse;
    sq_getbool(v, idx, &b);
    return b != SQFalse;
}

inline const char* GetString(HSQUIRRELVM v, SQInteger idx)
{
    const SQChar* s = nullptr;
    sq_getstring(v, idx, &s);
    // This returns null for a non-string argument. The pointer is valid only while that value
    // stays on the stack.
    return s;
}

// A vector argument read from its members (w 1).
inline zVector GetVector(HSQUIRRELVM v, SQInteger idx)
{
    zVector out(0.0f, 0.0f, 0.0f, 1.0f);
    SqGetVector(v, idx, out);
    // Only x, y and z are read. w is set to 1 again after the read, so a w from the script never
    // gets through.
    out.w = 1.0f;
    return out;
}

inline zVector GetVector4(HSQUIRRELVM v, SQInteger idx)
{
    zVector out(0.0f, 0.0f, 0.0f, 1.0f);
    // A missing member reads as 0 and is not reported, because the result of SqGetVector is
    // discarded.
    SqGetVector(v, idx, out, true);
    return out;
}

inline void RegisterInteger(HSQUIRRELVM v, const char* name, SQInteger value)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, value);
    // This creates or overwrites a global integer in the root table and pops the table again.
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

inline void RegisterNullHandle(HSQUIRRELVM v, const char* name, int32_t kind)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    // This defines a global of the given handle kind whose pointer is null, which scripts can use
    // as an empty handle.
    SqPushSafePtr(v, nullptr, kind);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

} // namespace sqfamily

// Reads a Vector, Matrix3 or Matrix4 instance through its class's type tag
// into var, or raises "invalid instance type" from the calling function.
#define SQ_VECTOR_ARG(var, idx)                                                                                      \
    zVector var;                                                                                                     \
    if (const zVector* var##_p = SqGetVectorInstance(v, idx))                                                        \
        var = *var##_p;                                                                                              \
    else                                                                                                             \
        return sq_throwerror(v, "invalid instance type")
// This declares a zMatrix3 in the caller's scope and copies the instance's matrix into it.
// Anything other than a Matrix3 instance returns the "invalid instance type" error.
#define SQ_MATRIX3_ARG(var, idx)                                                                                     \
    zMatrix3 var;                                                                                                    \
    if (const zMatrix3* var##_p = SqGetMatrix3Instance(v, idx))                                                      \
        var = *var##_p;                                                                                              \
    else                                                                                                             \
        return sq_throwerror(v, "invalid instance type")
// This works the same way for Matrix4, checked through SqGetMatrix4Instance.
#define SQ_MATRIX4_ARG(var, idx)                                                                                     \
    zMatrix4 var;                                                                                                    \
    if (const zMatrix4* var##_p = SqGetMatrix4Instance(v, idx))                                                      \
        var = *var##_p;                                                                                              \
    else                                                                                                             \
        return sq_throwerror(v, "invalid instance type")
