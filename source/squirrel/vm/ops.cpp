// What the language's operators and slot accesses mean for each kind of value.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "array.h"
#include "classes.h"
#include "cstack.h"
#include "fiber.h"
#include "strings.h"
#include "table.h"
#include "userdata.h"

namespace nut {

// Tables and userdata look the metamethod up by name in their direct delegate only, using
// rt->metaNames[mm] as the key. Instances read the class's meta slot, where null means absent.
// Every other kind has no metamethods.
bool Fiber::GetMetaMethod(const Value &obj, MetaMethod mm, Value &fn)
{
    switch (obj.kind()) {
    case Kind::Table: {
        Table *d = obj.As<Table>()->delegate;
        return d && d->Get(rt->metaNames[mm], fn);
    }
    case Kind::UserData: {
        Table *d = obj.As<UserData>()->delegate;
        return d && d->Get(rt->metaNames[mm], fn);
    }
    case Kind::Instance: {
        const Value &m = obj.As<Instance>()->cls->meta[mm];
        if (m.IsNull()) return false;
        fn = m;
        return true;
    }
    default: return false;
    }
}

// Runs a _get/_set style metamethod. False when it signalled "not found" by throwing
// null; any other error propagates.
static bool CallLookupMeta(Fiber *f, const Value &fn, const Value *args, uint32_t nargs, Value &out)
{
    // Cleared first, so a null lastError after the catch can only mean the metamethod threw null.
    f->lastError.SetNull();
    try {
        out = f->CallMeta(fn, args, nargs);
        return true;
    } catch (ScriptError &) {
        if (f->lastError.IsNull()) return false;
        throw;
    }
}

static bool DefaultDelegateGet(Runtime *rt, Kind k, const Value &key, Value &out)
{
    // rt->delegates is indexed by Kind. Any entry that is not a table means that kind has no
    // default delegate.
    const Value &d = rt->delegates[static_cast<int>(k)];
    return d.kind() == Kind::Table && d.As<Table>()->Get(key, out);
}

// The lookup order for a table is: own slot, then the delegate chain, then _get, then the default
// delegate for the kind. raw stops after the object's own slots, and for arrays and strings after
// the index lookup.
bool Fiber::TryGet(const Value &obj, const Value &key, Value &out, bool raw)
{
    switch (obj.kind()) {
    case Kind::Table: {
        Table *t = obj.As<Table>();
        if (t->Get(key, out)) return true;
        if (raw) return false;
        if (t->delegate) {
            // A get goes down the whole delegate chain, which a script can make as long as
            // it likes.
            if (CStackLow()) Throw("Native stack overflow");
            // Copies, as a metamethod may move the stack these refer to; the object held,
            // as the delegate's own lookup may run scripts that drop every other reference
            // to it before its _get gets it.
            HeldValue self(rt, obj);
            Value k = key;
            // Recursing non-raw means each delegate in the chain is tried with its own delegates
            // and its own _get before this table's _get runs.
            if (TryGet(Value::Ref(Kind::Table, t->delegate), k, out, false)) return true;
            Value fn;
            if (GetMetaMethod(self.value, MM_GET, fn)) {
                Value args[2] = {self.value, k};
                if (CallLookupMeta(this, fn, args, 2, out)) return true;
            }
            // Example: t.foo where t has a delegate without foo and no _get falls through to the
            // default table delegate. The copy k is used because the stack may have moved.
            return DefaultDelegateGet(rt, Kind::Table, k, out);
        }
        return DefaultDelegateGet(rt, Kind::Table, key, out);
    }
    case Kind::Instance: {
        Instance *inst = obj.As<Instance>();
        if (inst->Get(key, out)) return true;
        if (raw) return false;
        const Value &fn = inst->cls->meta[MM_GET];
        if (!fn.IsNull()) {
            Value args[2] = {obj, key};
            Value f = fn;
            if (CallLookupMeta(this, f, args, 2, out)) return true;
            // When _get declines, the default instance delegate is asked with args[1], a copy,
            // rather than with key.
            return DefaultDelegateGet(rt, Kind::Instance, args[1], out);
        }
        return DefaultDelegateGet(rt, Kind::Instance, key, out);
    }
    case Kind::Class:
        if (obj.As<Class>()->Get(key, out)) return true;
        return !raw && DefaultDelegateGet(rt, Kind::Class, key, out);
    case Kind::Array:
        // A numeric key goes straight to Array::Get, converted by ToInt. This happens whether or
        // not raw is set, and never reaches the default delegate.
        if (key.IsNumber()) return obj.As<Array>()->Get(key.ToInt(), out);
        return !raw && DefaultDelegateGet(rt, Kind::Array, key, out);
    case Kind::String:
        if (key.IsNumber()) {
            Str *s = obj.As<Str>();
            SQInteger n = key.ToInt();
            // A negative index counts from the end: for "abc"[-1], n = -1 + 3 = 2, which gives
            // 'c'. Bytes are read as signed char, so values of 0x80 and above come out negative.
            if (n < 0) n += s->len;
            if (n < 0 || n >= s->len) return false;
            out = Value::Int(static_cast<signed char>(s->chars[n]));
            return true;
        }
        return !raw && DefaultDelegateGet(rt, Kind::String, key, out);
    case Kind::UserData: {
        // A userdata has no own slots, so a raw lookup always fails. Unlike tables, userdata never
        // fall back to a default delegate.
        if (raw) return false;
        Table *d = obj.As<UserData>()->delegate;
        if (!d) return false;
        HeldValue self(rt, obj); // as for a table
        Value k = key;
        if (TryGet(Value::Ref(Kind::Table, d), k, out, false)) return true;
        Value fn;
        if (GetMetaMethod(self.value, MM_GET, fn)) {
            Value args[2] = {self.value, k};
            return CallLookupMeta(this, fn, args, 2, out);
        }
        return false;
    }
    case Kind::Int:
    case Kind::Float:
    // Int, Float and Bool all share the default delegate stored under Kind::Int.
    case Kind::Bool: return !raw && DefaultDelegateGet(rt, Kind::Int, key, out);
    case Kind::Closure:
    case Kind::NativeClosure: return !raw && DefaultDelegateGet(rt, Kind::Closure, key, out);
    case Kind::Generator:
    case Kind::Thread:
    case Kind::WeakRef: return !raw && DefaultDelegateGet(rt, obj.kind(), key, out);
    default: return false;
    }
}

// When the lookup fails and implicitThis is set, the root table is tried. That is the running
// closure's root, reached through its weak reference, or the fiber's rootTable when that reference
// gives null. A miss throws an index error naming the key.
Value Fiber::Get(const Value &obj, const Value &key, bool implicitThis)
{
    Value out;
    if (TryGet(obj, key, out, false)) return out;
    if (implicitThis) {
        Value k = key;
        Value root;
        if (!frames.empty() && frames.back().callee.kind() == Kind::Closure) {
            WeakRef *w = frames.back().callee.As<Closure>()->root;
            if (w) root = w->Get();
        }
        if (root.IsNull()) root = rootTable;
        if (!root.IsNull() && TryGet(root, k, out, false)) return out;
        ThrowIndexError(k);
    }
    ThrowIndexError(key);
}

// Set never creates a slot. A table updates an existing key in itself or in the first delegate
// along its chain that has the key. An array needs a numeric, in-range index. Otherwise _set is
// tried, then the root table when implicitThis is set.
void Fiber::Set(const Value &obj, const Value &key, const Value &val, bool implicitThis)
{
    switch (obj.kind()) {
    case Kind::Table: {
        Table *t = obj.As<Table>();
        if (t->Set(key, val)) return;
        // The chain is walked directly here, so delegates' own _set methods are not consulted.
        for (Table *d = t->delegate; d; d = d->delegate)
            if (d->Set(key, val)) return;
        break;
    }
    case Kind::Instance:
        if (obj.As<Instance>()->SetField(key, val)) return;
        break;
    case Kind::Array:
        if (!key.IsNumber()) Throw("indexing %s with %s", KindName(obj.kind()), KindName(key.kind()));
        if (!obj.As<Array>()->Set(key.ToInt(), val)) ThrowIndexError(key);
        return;
    default: Throw("trying to set '%s'", KindName(obj.kind()));
    }
    Value fn;
    if (GetMetaMethod(obj, MM_SET, fn)) {
        Value args[3] = {obj, key, val};
        // Held: when _set declines, an implicit `this` passes the value on to the root
        // table, and _set may have dropped every other reference to it meanwhile.
        HeldValue held(rt, val);
        Value ignored;
        if (CallLookupMeta(this, fn, args, 3, ignored)) return;
        // The copies in args and held are used because the metamethod may have moved or dropped
        // the originals.
        if (implicitThis && rootTable.kind() == Kind::Table && rootTable.As<Table>()->Set(args[1], held.value)) return;
        ThrowIndexError(args[1]);
    }
    if (implicitThis && rootTable.kind() == Kind::Table && rootTable.As<Table>()->Set(key, val)) return;
    ThrowIndexError(key);
}

// A null key is rejected for every kind. A table that has a delegate and lacks the key defers to
// _newslot. Otherwise the table creates or overwrites the slot. Instances accept new slots only
// through _newslot.
void Fiber::NewSlot(const Value &obj, const Value &key, const Value &val, bool isStatic)
{
    if (key.IsNull()) Throw("null cannot be used as index");
    Value fn;
    switch (obj.kind()) {
    case Kind::Table: {
        Table *t = obj.As<Table>();
        if (t->delegate && !t->Find(key) && GetMetaMethod(obj, MM_NEWSLOT, fn)) {
            Value args[3] = {obj, key, val};
            CallMeta(fn, args, 3);
            return;
        }
        t->NewSlot(key, val);
        return;
    }
    case Kind::Instance:
        if (GetMetaMethod(obj, MM_NEWSLOT, fn)) {
            Value args[3] = {obj, key, val};
            CallMeta(fn, args, 3);
            return;
        }
        Throw("class instances do not support the new slot operator");
    case Kind::Class:
        // AddMember refuses once the class has instances, which turns into the error below.
        if (!obj.As<Class>()->AddMember(key, val, isStatic))
            Throw("trying to modify a class that has already been instantiated");
        return;
    default: Throw("indexing %s with %s", KindName(obj.kind()), KindName(key.kind()));
    }
}

// A class's _newmember receives (class, key, value, attrs, isStatic) and replaces the default
// handling entirely; raw bypasses it. Attributes are stored only after NewSlot has succeeded.
void Fiber::NewMember(const Value &cls, const Value &key, const Value &val, const Value &attrs, bool isStatic, bool raw)
{
    if (cls.kind() != Kind::Class) Throw("object must be a class");
    Class *c = cls.As<Class>();
    if (!raw && !c->meta[MM_NEWMEMBER].IsNull()) {
        Value args[5] = {cls, key, val, attrs, Value::Bool(isStatic)};
        Value fn = c->meta[MM_NEWMEMBER];
        CallMeta(fn, args, 5);
        return;
    }
    NewSlot(cls, key, val, isStatic);
    if (!attrs.IsNull()) c->SetAttributes(key, attrs);
}

// _delslot takes precedence for tables, instances and userdata, and its result is returned.
// Without it, only tables can delete. The removed value is returned, and a missing key throws an
// index error.
Value Fiber::Delete(const Value &obj, const Value &key)
{
    switch (obj.kind()) {
    case Kind::Table:
    case Kind::Instance:
    case Kind::UserData: {
        Value fn;
        if (GetMetaMethod(obj, MM_DELSLOT, fn)) {
            Value args[2] = {obj, key};
            return CallMeta(fn, args, 2);
        }
        if (obj.kind() != Kind::Table) Throw("cannot delete a slot from %s", KindName(obj.kind()));
        Value old;
        Table *t = obj.As<Table>();
        if (!t->Get(key, old)) ThrowIndexError(key);
        t->Remove(key);
        return old;
    }
    default: Throw("attempt to delete a slot from a %s", KindName(obj.kind()));
    }
}

// A number as ToString writes it, into `buf` (at least 32 bytes); returns the length.
// Integers are written here rather than by snprintf, which costs several times more.
static size_t NumberText(const Value &v, char *buf)
{
    // Digits are produced two at a time from kPairs, writing backwards from the end of tmp.
    // Example: for -1234, u = 1234; r = 34 and u = 12 write "34", then u = 12 writes "12"; the '-'
    // is prepended, giving "-1234" with length 5.
    if (v.IsInt()) {
        static const char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
        const SQInteger i = v.AsInt();
        // The magnitude is computed in unsigned arithmetic, so the most negative value negates
        // without overflow: INT_MIN becomes 2147483648.
        uint32_t u = i < 0 ? 0u - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
        // Twelve bytes hold the at most 10 digits of a 32-bit magnitude.
        char tmp[12];
        char *p = tmp + sizeof(tmp);
        while (u >= 100) {
            const uint32_t r = u % 100;
            u /= 100;
            p -= 2;
            memcpy(p, kPairs + 2 * r, 2);
        }
        if (u >= 10) {
            p -= 2;
            memcpy(p, kPairs + 2 * u, 2);
        } else {
            *--p = static_cast<char>('0' + u);
        }
        size_t len = 0;
        if (i < 0) buf[len++] = '-';
        const size_t n = static_cast<size_t>(tmp + sizeof(tmp) - p);
        memcpy(buf + len, p, n);
        len += n;
        buf[len] = '\0';
        return len;
    }
    // Floats use %g, which gives six significant digits. A negative return from snprintf gives
    // length 0.
    const int n = snprintf(buf, 32, "%g", static_cast<double>(v.AsFloat()));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

Value Fiber::Arith(char op, const Value &a, const Value &b)
{
    Kind ka = a.kind(), kb = b.kind();
    if (ka == Kind::Int && kb == Kind::Int) {
        // +, - and * are done in uint32_t, so they wrap modulo 2^32 instead of overflowing a
        // signed int: INT_MAX + 1 gives INT_MIN.
        uint32_t x = static_cast<uint32_t>(a.AsInt()), y = static_cast<uint32_t>(b.AsInt());
        SQInteger i1 = a.AsInt(), i2 = b.AsInt();
        switch (op) {
        case '+': return Value::Int(static_cast<SQInteger>(x + y));
        case '-': return Value::Int(static_cast<SQInteger>(x - y));
        case '*': return Value::Int(static_cast<SQInteger>(x * y));
        case '/':
            if (i2 == 0) Throw("division by zero");
            // INT_MIN / -1 would not fit in the result type.
            if (i2 == -1 && i1 == INT_MIN) Throw("integer overflow");
            return Value::Int(i1 / i2);
        case '%':
            if (i2 == 0) Throw("modulo by zero");
            // Any value % -1 is 0, so that case is answered directly instead of evaluating INT_MIN
            // % -1.
            return Value::Int(i2 == -1 ? 0 : i1 % i2);
        }
    }
    // Mixed int and float operands are promoted to float. Float division by zero follows IEEE
    // rules and does not throw.
    if (a.IsNumber() && b.IsNumber()) {
        SQFloat x = a.ToFloat(), y = b.ToFloat();
        switch (op) {
        case '+': return Value::Float(x + y);
        case '-': return Value::Float(x - y);
        case '*': return Value::Float(x * y);
        case '/': return Value::Float(x / y);
        case '%': return Value::Float(fmodf(x, y));
        }
    }
    if (op == '+' && (ka == Kind::String || kb == Kind::String)) {
        // A string and a number, or two strings: the number's text is joined without
        // being made a string of its own first.
        if ((ka == Kind::String || a.IsNumber()) && (kb == Kind::String || b.IsNumber())) {
            char abuf[32], bbuf[32];
            const char *x = abuf, *y = bbuf;
            SQInteger xl, yl;
            if (ka == Kind::String) {
                x = a.As<Str>()->chars;
                xl = a.As<Str>()->len;
            } else {
                xl = static_cast<SQInteger>(NumberText(a, abuf));
            }
            if (kb == Kind::String) {
                y = b.As<Str>()->chars;
                yl = b.As<Str>()->len;
            } else {
                yl = static_cast<SQInteger>(NumberText(b, bbuf));
            }
            // The sum of the lengths is taken in 64 bits, so two large lengths cannot wrap past
            // the limit check.
            if (static_cast<int64_t>(xl) + yl > kMaxStringLength) ThrowOutOfMemory();
            return Value::Ref(Kind::String, rt->strings.InternConcat(rt, x, xl, y, yl));
        }
        // Any other mix with a string, for example a string plus a table, goes through ToString,
        // which may run _tostring.
        Value sa = ToString(a);
        Value sb = ToString(b);
        Str *x = sa.As<Str>(), *y = sb.As<Str>();
        if (static_cast<int64_t>(x->len) + y->len > kMaxStringLength) ThrowOutOfMemory();
        return Value::Ref(Kind::String, rt->strings.InternConcat(rt, x->chars, x->len, y->chars, y->len));
    }
    // Only the left operand's metamethod is consulted.
    MetaMethod mm = op == '+' ? MM_ADD : op == '-' ? MM_SUB : op == '*' ? MM_MUL : op == '/' ? MM_DIV : MM_MODULO;
    Value fn;
    if (GetMetaMethod(a, mm, fn)) {
        Value args[2] = {a, b};
        return CallMeta(fn, args, 2);
    }
    Throw("arith op %c on between '%s' and '%s'", op, KindName(ka), KindName(kb));
}

Value Fiber::Negate(const Value &a)
{
    switch (a.kind()) {
    // Negation is done unsigned, so negating INT_MIN gives INT_MIN again.
    case Kind::Int: return Value::Int(static_cast<SQInteger>(0u - static_cast<uint32_t>(a.AsInt())));
    case Kind::Float: return Value::Float(-a.AsFloat());
    default: {
        Value fn;
        if (GetMetaMethod(a, MM_UNM, fn)) {
            Value self = a;
            return CallMeta(fn, &self, 1);
        }
        Throw("attempt to negate a %s", KindName(a.kind()));
    }
    }
}

Value Fiber::BitOp(OpCode op, const Value &a, const Value &b)
{
    // Shift counts are masked to their low 5 bits, so 1 << 33 gives 2. OP_SHR shifts the signed
    // value; the default case shifts the unsigned value, filling with zeros.
    if (a.kind() != Kind::Int || b.kind() != Kind::Int)
        Throw("bitwise op between '%s' and '%s'", KindName(a.kind()), KindName(b.kind()));
    SQInteger x = a.AsInt(), y = b.AsInt();
    uint32_t ux = static_cast<uint32_t>(x);
    switch (op) {
    case OP_BAND: return Value::Int(x & y);
    case OP_BOR: return Value::Int(x | y);
    case OP_BXOR: return Value::Int(x ^ y);
    case OP_SHL: return Value::Int(static_cast<SQInteger>(ux << (y & 31)));
    case OP_SHR: return Value::Int(x >> (y & 31));
    default: return Value::Int(static_cast<SQInteger>(ux >> (y & 31)));
    }
}

// Values of one kind with identical bits compare equal. Ints compare numerically, floats through
// FloatOrder, and strings with strcmp. Tables, userdata and instances use _cmp when they have it.
// Mixed numbers go through MixedOrder. Null sorts below any other kind, and any other mix throws.
SQInteger Fiber::Compare(const Value &a, const Value &b)
{
    Kind ka = a.kind(), kb = b.kind();
    if (ka == kb) {
        if (a.Bits() == b.Bits()) return 0;
        switch (ka) {
        case Kind::Int: return a.AsInt() < b.AsInt() ? -1 : 1;
        case Kind::Float: return FloatOrder(a, b);
        case Kind::String: {
            // Ordering stops at the first NUL, as C's strcmp does (`==` compares all bytes).
            int c = strcmp(a.As<Str>()->chars, b.As<Str>()->chars);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case Kind::Table:
        case Kind::UserData:
        case Kind::Instance: {
            Value fn;
            if (GetMetaMethod(a, MM_CMP, fn)) {
                Value args[2] = {a, b};
                Value r = CallMeta(fn, args, 2);
                // Only an integer orders: a bool is refused as a float or null is.
                if (r.kind() == Kind::Int) return r.AsInt();
                Throw("_cmp must return an integer");
            }
            break;
        }
        default: break;
        }
        // Values with no more specific ordering are ordered by their raw bits.
        return a.Bits() < b.Bits() ? -1 : 1;
    }
    if (a.IsNumber() && b.IsNumber()) return MixedOrder(a, b);
    if (ka == Kind::Null) return -1;
    if (kb == Kind::Null) return 1;
    ThrowCompareError(a, b);
}

bool Fiber::Equal(const Value &a, const Value &b)
{
    // Same-kind values compare by bits, so floats 0.0 and -0.0 are unequal, and a NaN equals a NaN
    // with identical bits. Values of different kinds that are not both numbers are never equal, so
    // null == false is false.
    if (a.kind() == b.kind()) return a.Bits() == b.Bits(); // floats compare bitwise
    if (a.IsNumber() && b.IsNumber()) return ExactNumber(a) == ExactNumber(b);
    return false;
}

Value Fiber::ToString(const Value &v)
{
    // 80 bytes fit the longest "(kind : 0x…)" text as well as any NumberText output.
    char buf[80];
    switch (v.kind()) {
    case Kind::String: return v;
    case Kind::Int:
    case Kind::Float: {
        const size_t n = NumberText(v, buf);
        return rt->String(buf, static_cast<SQInteger>(n));
    }
    case Kind::Bool: return rt->String(v.AsBool() ? "true" : "false");
    case Kind::Null: return rt->String("(null : 0x(nil))"); // as C's "%p" prints a null pointer
    case Kind::Table:
    case Kind::UserData:
    case Kind::Instance: {
        Value fn;
        if (GetMetaMethod(v, MM_TOSTRING, fn)) {
            Value self = v;
            Value r = CallMeta(fn, &self, 1);
            // A _tostring result that is not a string is ignored, and the generic text is used
            // instead.
            if (r.IsString()) return r;
        }
    }
        [[fallthrough]];
    default:
        // References print their object pointer and user pointers their pointer; every other kind
        // prints 0.
        snprintf(buf, sizeof(buf), "(%s : 0x%08" PRIXPTR ")", KindName(v.kind()),
                 v.IsRef() ? reinterpret_cast<uintptr_t>(v.AsObject())
                           : (v.kind() == Kind::UserPointer ? reinterpret_cast<uintptr_t>(v.AsUserPointer()) : 0));
        break;
    }
    return rt->String(buf);
}

Value Fiber::TypeOf(const Value &v)
{
    Value fn;
    // The _typeof result is returned as it is, without checking that it is a string.
    if (GetMetaMethod(v, MM_TYPEOF, fn)) {
        Value self = v;
        return CallMeta(fn, &self, 1);
    }
    return rt->String(KindName(v.kind()));
}

// Only tables, instances and arrays can be cloned; any other kind throws. A table copy shares the
// source's delegate. Arrays return before _cloned is looked up. _cloned is called with (copy,
// original).
Value Fiber::Clone(const Value &v)
{
    Value copy;
    switch (v.kind()) {
    case Kind::Table: {
        // Sized as the source and filled in its iteration order, one insert at a time: after
        // deletes and inserts the copy may iterate in another order than the source.
        Table *src = v.As<Table>();
        Table *t = Table::New(rt, src->size);
        copy = Value::Ref(Kind::Table, t);
        for (uint32_t i = 0; i < src->size; i++)
            if (!src->nodes[i].key.IsNull()) t->NewSlot(src->nodes[i].key, src->nodes[i].val);
        if (src->delegate) {
            t->delegate = src->delegate;
            // The delegate is shared through a plain pointer, so its reference count is raised by
            // hand.
            t->delegate->refs++;
        }
        break;
    }
    case Kind::Instance: copy = Value::Ref(Kind::Instance, v.As<Instance>()->Clone()); break;
    case Kind::Array: {
        Array *a = Array::New(rt, 0);
        a->items = v.As<Array>()->items;
        return Value::Ref(Kind::Array, a);
    }
    default: Throw("cloning a %s", KindName(v.kind()));
    }
    Value fn;
    if (GetMetaMethod(copy, MM_CLONED, fn)) {
        // Held: a _cloned bound to another environment does not have it as `this`.
        HeldValue held(rt, copy);
        Value args[2] = {copy, v};
        CallMeta(fn, args, 2);
    }
    return copy;
}

// `in` is a raw lookup: it checks own slots only, never delegates, _get or default delegates. For
// arrays and strings, a numeric key tests whether the index is in range.
bool Fiber::InOperator(const Value &key, const Value &container)
{
    Value out;
    return TryGet(container, key, out, true);
}

// Arrays, strings, tables and classes keep the index of the next slot to look at in the
// iterator (null: the first). A loop over a local that its body switched to another
// container goes on at that index; an iterator that is no such index ends the walk.
static bool StartIndex(const Value &iter, uint32_t &i)
{
    // A null iterator starts at 0. A non-integer or negative iterator returns false, which ends
    // the walk.
    if (iter.IsNull()) {
        i = 0;
        return true;
    }
    if (!iter.IsInt() || iter.AsInt() < 0) return false;
    i = static_cast<uint32_t>(iter.AsInt());
    return true;
}

bool Fiber::ForeachStep(const Value &container, Value &key, Value &val, Value &iter)
{
    uint32_t i;
    switch (container.kind()) {
    case Kind::Table: {
        if (!StartIndex(iter, i)) return false;
        // Next is given the previous position (i - 1) and returns the position it found. Example:
        // a null iterator gives Next(-1); if that finds position 0, iter becomes 1, and the next
        // step calls Next(0).
        int32_t at = container.As<Table>()->Next(static_cast<int32_t>(i) - 1, key, val);
        if (at < 0) return false;
        iter.SetInt(at + 1);
        return true;
    }
    case Kind::Array: {
        Array *a = container.As<Array>();
        if (!StartIndex(iter, i) || i >= static_cast<uint32_t>(a->Size())) return false;
        key.SetInt(static_cast<SQInteger>(i));
        val = Deref(a->items[i]);
        iter.SetInt(static_cast<SQInteger>(i + 1));
        return true;
    }
    case Kind::String: {
        Str *s = container.As<Str>();
        if (!StartIndex(iter, i) || i >= static_cast<uint32_t>(s->len)) return false;
        key.SetInt(static_cast<SQInteger>(i));
        // As in TryGet, characters are read as signed char.
        val.SetInt(static_cast<signed char>(s->chars[i]));
        iter.SetInt(static_cast<SQInteger>(i + 1));
        return true;
    }
    case Kind::Class: {
        Class *c = container.As<Class>();
        if (!StartIndex(iter, i)) return false;
        Value slot;
        int32_t at = c->members->Next(static_cast<int32_t>(i) - 1, key, slot);
        if (at < 0) return false;
        // The members table maps each name to a slot number. IsFieldSlot chooses between the field
        // values in c->fields and the shared storage.
        SQInteger s = slot.AsInt();
        val = IsFieldSlot(s) ? Deref(c->fields[static_cast<size_t>(s)]) : c->shared[static_cast<size_t>(SharedIndex(s))];
        iter.SetInt(at + 1);
        return true;
    }
    case Kind::Instance:
    case Kind::UserData: {
        Value fn;
        // A userdata without _nexti falls through to "cannot iterate". An instance without it
        // throws "_nexti failed".
        if (!GetMetaMethod(container, MM_NEXTI, fn)) {
            if (container.kind() == Kind::Instance) Throw("_nexti failed");
            break;
        }
        // Held across _nexti and _get: bound ones do not have the object as `this`, and the
        // key _nexti returned may be referred to by nothing else while _get runs.
        HeldValue self(rt, container);
        Value args[2] = {container, iter};
        HeldValue next(rt, CallMeta(fn, args, 2));
        // A null from _nexti ends the loop. Any other result becomes both the key and the next
        // iterator. The value is fetched non-raw, and any script error during that fetch is
        // reported as an invalid idx.
        if (next.value.IsNull()) return false;
        Value v;
        try {
            v = Get(self.value, next.value, false);
        } catch (ScriptError &) {
            Throw("_nexti returned an invalid idx");
        }
        key = next.value;
        iter = next.value;
        val = v;
        return true;
    }
    default: break; // generators: the interpreter resumes them itself
    }
    Throw("cannot iterate %s", KindName(container.kind()));
}

Value Fiber::MakeClosure(Proto *p, Closure *enclosing, uint32_t fbase)
{
    // The closure keeps the current root table only through a weak reference, and Get's implicit
    // `this` uses it later.
    WeakRef *root = rootTable.kind() == Kind::Table ? GetWeakRef(rootTable) : nullptr;
    Closure *c = Closure::New(rt, p, root);
    Value hold = Value::Ref(Kind::Closure, c);
    for (uint32_t i = 0; i < c->nups; i++) {
        const UpvalDesc &d = p->upvals[i];
        // Each upvalue either comes from the parent frame's register fbase + index through
        // FindUpvalue, or is copied from the enclosing closure's slot at that index.
        c->slots[i] = d.inParentRegs ? FindUpvalue(fbase + d.index) : enclosing->slots[d.index];
    }
    // Default parameter values are copied from the registers the proto lists, read relative to
    // fbase.
    for (uint32_t i = 0; i < c->ndefaults; i++) c->Default(i) = stack[fbase + p->defaultRegs[i]];
    return hold;
}

Value Fiber::NewClass(const Value *base, const Value &attrs)
{
    Class *b = nullptr;
    if (base) {
        const Value &base0 = *base;
        // Only a class can be a base; any other kind throws.
        if (base0.kind() != Kind::Class) Throw("trying to inherit from a %s", KindName(base0.kind()));
        b = base0.As<Class>();
    }
    Class *c = Class::New(rt, b);
    Value cls = Value::Ref(Kind::Class, c);
    // A _inherited already present on the new class is called with (class, attrs) before attrs is
    // stored, so the hook sees the class without its attributes.
    if (!c->meta[MM_INHERITED].IsNull()) {
        HeldValue held(rt, cls); // as in Clone
        Value args[2] = {cls, attrs};
        Value fn = c->meta[MM_INHERITED];
        CallMeta(fn, args, 2);
    }
    c->attributes = attrs;
    return cls;
}

} // namespace nut
