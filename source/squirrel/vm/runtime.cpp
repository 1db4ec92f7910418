/*
 * Builds the state a VM shares with its threads and runs the cycle collector. Reference counts
 * free most objects; this code finds and frees the ones only cycles keep alive. A collection marks
 * from the roots, drains a gray stack through MarkChildren, then sweeps gcList for objects left
 * unmarked that still have references. Freeing pins every dead object, clears its references so
 * the cycles fall apart, then drops the pins. Shutdown does the same to every listed object once
 * the runtime's own roots are dropped.
 */
#include "runtime.h"

#include "array.h"
#include "fiber.h"
#include "function.h"
#include "table.h"
#include "userdata.h"

namespace nut {

void InstallDelegates(Runtime *rt); // the default delegates live with the library code

// The meta-method names, the constructor name and the out-of-memory message are interned first, so
// later lookups and failure reports find them already made. InstallDelegates runs last, after the
// registry and constant tables exist.
Runtime::Runtime()
{
    for (int i = 0; i < MM_COUNT; i++) metaNames[i] = String(kMetaMethodNames[i]);
    ctorName = String("constructor");
    outOfMemory = String("out of memory");
    registry = Value::Ref(Kind::Table, Table::New(this, 0));
    consts = Value::Ref(Kind::Table, Table::New(this, 0));
    InstallDelegates(this);
}

Runtime::~Runtime() = default;

// Drops only the references the object holds, leaving the object allocated for its remaining
// holders to release. Delegates are unlinked before they are released, so the object never points
// at a table that the release may free.
void ClearObject(GcObject *o)
{
    switch (o->kind) {
    case Kind::Table: {
        Table *t = static_cast<Table *>(o);
        t->DropAll();
        if (Table *d = t->delegate) {
            t->delegate = nullptr;
            ReleaseObject(d);
        }
        break;
    }
    case Kind::Array: {
        // Swapping the items out empties the array before the old values are destroyed, so any
        // release those values set off sees an empty array.
        std::vector<Value> drop;
        drop.swap(static_cast<Array *>(o)->items);
        break;
    }
    case Kind::Closure: ClearClosure(static_cast<Closure *>(o)); break;
    case Kind::NativeClosure: ClearNativeClosure(static_cast<NativeClosure *>(o)); break;
    case Kind::Generator: ClearGenerator(static_cast<Generator *>(o)); break;
    case Kind::UserData: {
        UserData *u = static_cast<UserData *>(o);
        if (Table *d = u->delegate) {
            u->delegate = nullptr;
            ReleaseObject(d);
        }
        break;
    }
    case Kind::Thread: static_cast<Fiber *>(o)->Clear(); break;
    case Kind::Class: ClearClass(static_cast<Class *>(o)); break;
    case Kind::Instance: {
        Instance *inst = static_cast<Instance *>(o);
        for (uint32_t i = 0; i < inst->nfields; i++) inst->fields[i].SetNull();
        break;
    }
    case Kind::Upvalue: {
        Upvalue *u = static_cast<Upvalue *>(o);
        // Only a closed upvalue owns its value; an open one points at a slot held elsewhere.
        if (u->loc == &u->closed) u->closed.SetNull();
        break;
    }
    default: break;
    }
}

// The mark is set on first sight, so each object is queued at most once per collection.
void MarkValue(const Value &v, std::vector<GcObject *> &gray)
{
    switch (v.kind()) {
    case Kind::Table:
    case Kind::Array:
    case Kind::Closure:
    case Kind::NativeClosure:
    case Kind::Generator:
    case Kind::UserData:
    case Kind::Thread:
    case Kind::Class:
    case Kind::Instance:
    case Kind::Upvalue: {
        GcObject *o = v.As<GcObject>();
        if (!o->marked) {
            o->marked = true;
            gray.push_back(o);
        }
        break;
    }
    // A proto is not queued itself; its constants are marked in its place.
    case Kind::Proto:
        for (const Value &c : v.As<Proto>()->consts) MarkValue(c, gray);
        break;
    default: break;
    }
}

static void MarkObject(GcObject *o, std::vector<GcObject *> &gray)
{
    if (o && !o->marked) {
        o->marked = true;
        gray.push_back(o);
    }
}

void MarkChildren(GcObject *o, std::vector<GcObject *> &gray)
{
    switch (o->kind) {
    case Kind::Table: {
        Table *t = static_cast<Table *>(o);
        MarkObject(t->delegate, gray);
        for (uint32_t i = 0; i < t->size; i++) {
            MarkValue(t->nodes[i].key, gray);
            MarkValue(t->nodes[i].val, gray);
        }
        break;
    }
    case Kind::Array:
        for (const Value &v : static_cast<Array *>(o)->items) MarkValue(v, gray);
        break;
    case Kind::Closure: {
        Closure *c = static_cast<Closure *>(o);
        // The slots hold the upvalues followed by the default-parameter values, so both counts
        // together give the range.
        for (uint32_t i = 0; i < c->nups + c->ndefaults; i++) MarkValue(c->slots[i], gray);
        MarkObject(c->base, gray);
        for (const Value &k : c->proto->consts) MarkValue(k, gray);
        break;
    }
    case Kind::NativeClosure: {
        NativeClosure *c = static_cast<NativeClosure *>(o);
        for (uint32_t i = 0; i < c->nfree; i++) MarkValue(c->freeVars[i], gray);
        break;
    }
    case Kind::Generator: {
        Generator *g = static_cast<Generator *>(o);
        MarkValue(g->closure, gray);
        for (const Value &v : g->saved) MarkValue(v, gray);
        // Open upvalues are reached through the generator's own chain, not through a value slot.
        for (Upvalue *u = g->openUps; u; u = u->nextOpen) MarkObject(u, gray);
        break;
    }
    case Kind::UserData: MarkObject(static_cast<UserData *>(o)->delegate, gray); break;
    case Kind::Thread: {
        Fiber *f = static_cast<Fiber *>(o);
        for (uint32_t i = 0; i < f->stackSize; i++) MarkValue(f->stack[i], gray);
        for (const Frame &fr : f->frames) MarkValue(fr.callee, gray);
        for (Upvalue *u = f->openUps; u; u = u->nextOpen) MarkObject(u, gray);
        MarkValue(f->rootTable, gray);
        MarkValue(f->lastError, gray);
        MarkValue(f->errorHandler, gray);
        MarkValue(f->debugHook, gray);
        break;
    }
    case Kind::Class: {
        Class *c = static_cast<Class *>(o);
        MarkObject(c->base, gray);
        MarkObject(c->members, gray);
        for (const Value &v : c->fields) MarkValue(v, gray);
        for (const Value &v : c->fieldAttrs) MarkValue(v, gray);
        for (const Value &v : c->shared) MarkValue(v, gray);
        for (const Value &v : c->sharedAttrs) MarkValue(v, gray);
        for (const Value &v : c->meta) MarkValue(v, gray);
        MarkValue(c->attributes, gray);
        break;
    }
    case Kind::Instance: {
        Instance *inst = static_cast<Instance *>(o);
        MarkObject(inst->cls, gray);
        for (uint32_t i = 0; i < inst->nfields; i++) MarkValue(inst->fields[i], gray);
        break;
    }
    case Kind::Upvalue: MarkValue(*static_cast<Upvalue *>(o)->loc, gray); break;
    default: break;
    }
}

void Runtime::MarkRoots(std::vector<GcObject *> &gray)
{
    MarkValue(mainFiber, gray);
    MarkValue(registry, gray);
    MarkValue(consts, gray);
    for (const Value &d : delegates) MarkValue(d, gray);
    for (auto &kv : hostRefs) MarkValue(kv.second.value, gray);
    // The held values form a chain from the innermost outward, so every live one is a root.
    for (const HeldValue *h = held; h; h = h->Outer()) MarkValue(h->value, gray);
}

// The gray stack is drained in a loop rather than by recursion, so a long chain of objects does
// not deepen the C stack.
static std::vector<GcObject *> FindUnreachable(Runtime *rt, void (Runtime::*markRoots)(std::vector<GcObject *> &))
{
    std::vector<GcObject *> gray;
    (rt->*markRoots)(gray);
    while (!gray.empty()) {
        GcObject *o = gray.back();
        gray.pop_back();
        MarkChildren(o, gray);
    }
    std::vector<GcObject *> dead;
    for (GcObject *o = rt->gcList; o; o = o->gcNext) {
        // An object without references is already queued to be freed (a release hook runs
        // scripts while the queue is freed): the queue frees it, once.
        if (!o->marked && o->refs > 0) dead.push_back(o);
        // Every mark is reset during the sweep, so the next collection starts with none set.
        o->marked = false;
    }
    return dead;
}

// Breaks the references among `objs` while holding them, then lets them go.
static void FreeAll(const std::vector<GcObject *> &objs)
{
    // The extra count keeps each dead object allocated while clearing another drops its reference
    // to it; without it, one could be freed while still in the list being cleared.
    for (GcObject *o : objs) o->refs++;
    for (GcObject *o : objs) ClearObject(o);
    // This release undoes the pin; objects no one else holds reach zero here.
    for (GcObject *o : objs) ReleaseObject(o);
}

SQInteger Runtime::CollectGarbage()
{
    std::vector<GcObject *> dead = FindUnreachable(this, &Runtime::MarkRoots);
    FreeAll(dead);
    return static_cast<SQInteger>(dead.size());
}

Value Runtime::Unreachable()
{
    std::vector<GcObject *> dead = FindUnreachable(this, &Runtime::MarkRoots);
    // No array is made when nothing is unreachable.
    if (dead.empty()) return Value();
    Array *a = Array::New(this, 0);
    Value hold = Value::Ref(Kind::Array, a);
    // Each item adds a reference, so the listed objects stay alive as long as the array does.
    for (GcObject *o : dead) a->items.push_back(Value::Ref(o->kind, o));
    return hold;
}

void Runtime::Shutdown()
{
    // The hook is taken and cleared before it runs, so it cannot fire a second time.
    if (releaseHook) {
        SQRELEASEHOOK hook = releaseHook;
        releaseHook = nullptr;
        hook(foreign, 0);
    }
    std::vector<GcObject *> all;
    for (GcObject *o = gcList; o; o = o->gcNext) all.push_back(o);
    for (GcObject *o : all) o->refs++;
    for (GcObject *o : all) ClearObject(o);
    // The roots are dropped while every object is still pinned, so these releases cannot free
    // anything mid-clear.
    hostRefs.clear();
    registry.SetNull();
    consts.SetNull();
    mainFiber.SetNull();
    for (Value &d : delegates) d.SetNull();
    for (Value &m : metaNames) m.SetNull();
    ctorName.SetNull();
    outOfMemory.SetNull();
    for (GcObject *o : all) ReleaseObject(o);
    // Anything still listed is held only by non-collectable objects: free it anyway.
    while (gcList) {
        GcObject *o = gcList;
        // Forcing the count to one makes the release take it to zero; the loop relies on each free
        // removing the object from gcList.
        o->refs = 1;
        ReleaseObject(o);
    }
}

} // namespace nut
