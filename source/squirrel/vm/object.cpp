/*
 * Allocates, links and takes apart the runtime's heap objects. New collectable objects are pushed
 * on the front of a doubly linked list headed by rt->gcList. Destroy takes each kind apart: it
 * cuts any weak reference, unlinks the object, runs release hooks and drops the references the
 * object holds. FreeObject queues objects on rt->dying and drains that queue in one loop guarded
 * by rt->freeing, so a destruction that frees further objects adds to the queue instead of
 * recursing. Array::New and UserData::New build their objects through AllocObject and link them
 * only once they are complete.
 */
#include "object.h"

#include <cstdlib>
#include <new>

#include "array.h"
#include "classes.h"
#include "fiber.h"
#include "function.h"
#include "runtime.h"
#include "strings.h"
#include "table.h"
#include "userdata.h"

namespace nut {

// A failed allocation throws std::bad_alloc instead of returning null, so callers never check the
// result. The runtime argument is not used.
void *AllocObject(Runtime *, size_t size)
{
    void *p = malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

// Pushes o at the head in O(1). A null gcPrev marks the head, and Unlink relies on that to know
// when to move rt->gcList.
void LinkCollectable(Runtime *rt, GcObject *o)
{
    o->gcPrev = nullptr;
    o->gcNext = rt->gcList;
    if (rt->gcList) rt->gcList->gcPrev = o;
    rt->gcList = o;
}

// Precondition: o must currently be linked. When o is the head, the list head moves to its
// successor.
static void Unlink(GcObject *o)
{
    Runtime *rt = o->rt;
    if (o->gcPrev)
        o->gcPrev->gcNext = o->gcNext;
    else
        rt->gcList = o->gcNext;
    if (o->gcNext) o->gcNext->gcPrev = o->gcPrev;
}

// v must hold an object. At most one WeakRef exists per object: it is cached in o->weak, so
// repeated calls return the same one. The value's kind is kept beside the bare target pointer.
WeakRef *GetWeakRef(const Value &v)
{
    Object *o = v.AsObject();
    if (!o->weak) {
        WeakRef *w = new (AllocObject(o->rt, sizeof(WeakRef))) WeakRef();
        w->kind = Kind::WeakRef;
        w->rt = o->rt;
        w->target = o;
        w->targetKind = v.kind();
        o->weak = w;
    }
    return o->weak;
}

// Some kinds share a name: UserPointer and UserData both give "userdata", and Closure,
// NativeClosure and Proto all give "function". A value outside the switch gives "unknown".
const char *KindName(Kind k)
{
    switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "integer";
    case Kind::Float: return "float";
    case Kind::UserPointer:
    case Kind::UserData: return "userdata";
    case Kind::String: return "string";
    case Kind::Table: return "table";
    case Kind::Array: return "array";
    case Kind::Closure:
    case Kind::NativeClosure:
    case Kind::Proto: return "function";
    case Kind::Generator: return "generator";
    case Kind::Thread: return "thread";
    case Kind::Class: return "class";
    case Kind::Instance: return "instance";
    case Kind::WeakRef: return "weakref";
    case Kind::Upvalue: return "outer";
    }
    return "unknown";
}

static void Destroy(Object *o)
{
    // Cutting the weak link first means the WeakRef sees a null target from then on. It also means
    // the WeakRef's own Destroy never writes back into this freed object.
    if (o->weak) {
        o->weak->target = nullptr;
        o->weak = nullptr;
    }
    switch (o->kind) {
    case Kind::String: {
        Str *s = static_cast<Str *>(o);
        // The string leaves the runtime's string set before its memory is freed, so later lookups
        // there cannot reach it.
        s->rt->strings.Remove(s);
        s->~Str();
        free(s);
        break;
    }
    case Kind::Table: {
        Table *t = static_cast<Table *>(o);
        DestroyTable(t);
        Unlink(t);
        t->~Table();
        free(t);
        break;
    }
    case Kind::Array: {
        Array *a = static_cast<Array *>(o);
        Unlink(a);
        a->~Array();
        free(a);
        break;
    }
    case Kind::Closure: {
        Closure *c = static_cast<Closure *>(o);
        ClearClosure(c);
        Unlink(c);
        for (uint32_t i = 0; i < c->nups + c->ndefaults; i++) c->slots[i].~Value();
        if (c->env) ReleaseObject(c->env);
        if (c->root) ReleaseObject(c->root);
        ReleaseObject(c->proto);
        free(c);
        break;
    }
    case Kind::NativeClosure: {
        NativeClosure *c = static_cast<NativeClosure *>(o);
        Unlink(c);
        for (uint32_t i = 1; i < c->nfree; i++) c->freeVars[i].~Value();
        if (c->env) ReleaseObject(c->env);
        c->~NativeClosure();
        free(c);
        break;
    }
    case Kind::Generator: {
        Generator *g = static_cast<Generator *>(o);
        ClearGenerator(g);
        Unlink(g);
        g->~Generator();
        free(g);
        break;
    }
    case Kind::UserData: {
        UserData *u = static_cast<UserData *>(o);
        // Out of the collector's list before the hook runs scripts: a collection there
        // must not find this object again.
        Unlink(u);
        if (SQRELEASEHOOK hook = u->hook) {
            // The hook is cleared before it is called, so it runs at most once even if the
            // destruction path is entered again.
            u->hook = nullptr;
            hook(u->Payload(), u->size);
        }
        if (Table *d = u->delegate) {
            u->delegate = nullptr;
            ReleaseObject(d);
        }
        u->~UserData();
        free(u);
        break;
    }
    case Kind::Thread: {
        Fiber *f = static_cast<Fiber *>(o);
        Unlink(f);
        if (f->releaseHook) {
            SQRELEASEHOOK hook = f->releaseHook;
            f->releaseHook = nullptr;
            hook(f->foreign, 0);
        }
        f->Clear();
        // Fibers are released with delete through SQVM rather than with free like the other kinds.
        delete static_cast<SQVM *>(f);
        break;
    }
    case Kind::Class: {
        Class *c = static_cast<Class *>(o);
        Unlink(c);
        if (SQRELEASEHOOK hook = c->hook) {
            c->hook = nullptr;
            hook(c->typeTag, 0);
        }
        ClearClass(c);
        ReleaseObject(c->members);
        c->~Class();
        free(c);
        break;
    }
    case Kind::Instance: {
        Instance *inst = static_cast<Instance *>(o);
        Unlink(inst);
        if (inst->hook) {
            SQRELEASEHOOK hook = inst->hook;
            inst->hook = nullptr;
            hook(inst->up, 0);
        }
        // The fields are nulled first, dropping what they hold while the instance and its class
        // are still intact.
        for (uint32_t i = 0; i < inst->nfields; i++) inst->fields[i].SetNull();
        for (uint32_t i = 1; i < inst->nfields; i++) inst->fields[i].~Value();
        // The class is read before the instance is destroyed and released only after it is freed,
        // so the instance never points at a freed class.
        Class *c = inst->cls;
        inst->~Instance();
        free(inst);
        ReleaseObject(c);
        break;
    }
    case Kind::WeakRef: {
        WeakRef *w = static_cast<WeakRef *>(o);
        if (w->target) w->target->weak = nullptr;
        w->~WeakRef();
        free(w);
        break;
    }
    // Protos are not on the collector's list, so no Unlink is needed.
    case Kind::Proto: {
        Proto *p = static_cast<Proto *>(o);
        p->~Proto();
        free(p);
        break;
    }
    case Kind::Upvalue: {
        Upvalue *u = static_cast<Upvalue *>(o);
        Unlink(u);
        u->~Upvalue();
        free(u);
        break;
    }
    default: break;
    }
}

// Queues o and, unless a drain is already running, pops and destroys objects until the queue is
// empty. Example: freeing a table whose last reference to an array goes away pushes the array; the
// nested FreeObject returns at the freeing check, and the outer loop pops and destroys the array
// next.
void FreeObject(Object *o)
{
    Runtime *rt = o->rt;
    try {
        rt->dying.push_back(o);
    } catch (std::bad_alloc &) {
        // Out of memory for the queue itself: free this one on the spot (this runs in
        // destructors, which must not throw); what it frees makes room for the rest.
        Destroy(o);
        return;
    }
    // A drain is already running further up the stack, and it will reach o.
    if (rt->freeing) return;
    rt->freeing = true;
    while (!rt->dying.empty()) {
        Object *d = rt->dying.back();
        rt->dying.pop_back();
        Destroy(d);
    }
    rt->freeing = false;
}

} // namespace nut

namespace nut {

// Sizes above kMaxArraySize are refused as bad_alloc; zero or negative sizes give an empty array.
Array *Array::New(Runtime *rt, SQInteger size)
{
    if (size > kMaxArraySize) throw std::bad_alloc();
    Array *a = new (AllocObject(rt, sizeof(Array))) Array();
    a->kind = Kind::Array;
    a->rt = rt;
    if (size > 0) {
        try {
            a->items.resize(static_cast<size_t>(size));
        } catch (...) {
            a->~Array();
            free(a);
            throw;
        }
    }
    LinkCollectable(rt, a);
    return a;
}

UserData *UserData::New(Runtime *rt, SQInteger size)
{
    // Size 0 is allowed and gives an empty payload.
    if (size < 0 || size > kMaxStringLength) throw std::bad_alloc();
    // The header and the payload share one block, with the payload at PayloadOffset().
    UserData *u = new (AllocObject(rt, PayloadOffset() + static_cast<size_t>(size))) UserData();
    u->kind = Kind::UserData;
    u->rt = rt;
    u->size = size;
    memset(u->Payload(), 0, static_cast<size_t>(size));
    LinkCollectable(rt, u);
    return u;
}

} // namespace nut
