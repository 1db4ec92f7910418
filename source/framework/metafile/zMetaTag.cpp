/*
 * Holds one node of a named tag tree: a type, a value that is an integer, a float or a malloc'd
 * text or binary buffer, and a list of children. Setters go through ClearValue, which frees an
 * owned buffer before the union is overwritten, so a tag owns at most one buffer. AddChild turns a
 * pure tag into a node. Lookups walk colon-separated paths ended by ';', resolving shortcut tags
 * against a document under a depth limit and a step limit shared by one lookup.
 */
#include "framework/metafile/zMetaTag.h"

#include "framework/math/zSaturate.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/system/zLogStream.h"
#include "framework/tools/zAsciiEncoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Callers pass "" for null, since strlen needs a string. Null comes back only when malloc fails,
// and the copy must be released with free.
char* CopyText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// The hash zString keeps, over [begin, end).
int32_t HashRange(const char* begin, const char* end)
{
    // Unsigned arithmetic wraps instead of overflowing, and bytes above 127 add a negative value.
    // Example "ab": 97, then 97*37+98 = 3687.
    uint32_t h = 0;
    for (const char* p = begin; p < end; ++p)
        h = h * 37u + uint32_t(int32_t(static_cast<signed char>(*p)));
    return int32_t(h);
}

// First tag named [begin, end) in the list, without building a zString.
zMetaTag* FindRange(const zLinkedListId* list, const char* begin, const char* end)
{
    // Length is compared first and the hash before the bytes, so most mismatches cost one integer
    // compare. The first match wins when names repeat, and an empty range matches the first tag
    // with an empty name.
    const int32_t length = int32_t(end - begin);
    const int32_t hash = HashRange(begin, end);
    for (zLinkedListEntry* e = list->GetFirst(); e != nullptr; e = e->next) {
        auto* tag = static_cast<zMetaTag*>(e);
        const zString& name = tag->GetName();
        if (name.GetLength() != length)
            continue;
        if (length == 0 || (name.GetHash() == hash && std::memcmp(name.Get(), begin, size_t(length)) == 0))
            return tag;
    }
    return nullptr;
}

} // namespace

// Left unset, so SaveTag skips such a tag with a warning instead of writing it.
zMetaTag::zMetaTag()
{
    Init();
}

zMetaTag::zMetaTag(const char* name) : zLinkedListIdEntry(name)
{
    Init();
    type = TypePure;
}

zMetaTag::zMetaTag(const zString& name)
{
    id = name;
    Init();
    type = TypePure;
}

zMetaTag::zMetaTag(const char* name, int32_t integer) : zLinkedListIdEntry(name)
{
    Init();
    SetInteger(integer);
}

zMetaTag::zMetaTag(const char* name, float number) : zLinkedListIdEntry(name)
{
    Init();
    SetFloat(number);
}

zMetaTag::zMetaTag(const char* name, const char* text) : zLinkedListIdEntry(name)
{
    Init();
    SetString(text);
}

zMetaTag::~zMetaTag()
{
    // A tree built in memory may be nested arbitrarily deep: each child's
    // children move up here before it goes, so no destructor recurses. Every
    // tag moves once at most, so the whole tree goes in linear time.
    while (auto* child = static_cast<zMetaTag*>(children.GetFirst())) {
        children.UnlinkMember(child);
        while (zLinkedListEntry* grandchild = child->children.GetFirst()) {
            child->children.UnlinkMember(grandchild);
            children.Append(grandchild);
        }
        delete child;
    }
    ClearValue();
}

// There is no boolean type: the flag is stored as integer 1 or 0.
void zMetaTag::InitBool(const char* name, bool flag)
{
    id.Assign(name);
    SetInteger(flag ? 1 : 0);
}

void zMetaTag::Init()
{
    type = TypeUnset;
    value.text = nullptr;
    arenaValue = false;
    encoding = 0;
}

// Only the three text-bearing types hold a pointer, and one with arenaValue set is never freed
// here. encoding is left as it was.
void zMetaTag::ClearValue()
{
    if ((type == TypeString || type == TypeBinary || type == TypeShortcut) && !arenaValue)
        std::free(value.text);
    value.text = nullptr;
    arenaValue = false;
    encodedSize = 0;
    rawSize = 0;
    type = TypeUnset;
}

void zMetaTag::SetInteger(int32_t integer)
{
    // Must come first, or an owned text would be overwritten in the union and never freed.
    ClearValue();
    value.integer = integer;
    type = TypeInteger;
}

void zMetaTag::SetFloat(float number)
{
    ClearValue();
    value.number = number;
    type = TypeFloat;
}

bool zMetaTag::SetString(const char* text)
{
    // Copied before the old value goes: a failed copy leaves the tag as it
    // was, and the text may be the tag's own.
    char* copy = CopyText(text != nullptr ? text : "");
    if (copy == nullptr) {
        LogError("zMetaTag::SetString") << "tag '" << id << "' failed to allocate internal string buffer!\n";
        return false;
    }
    TakeText(copy, TypeString);
    return true;
}

bool zMetaTag::SetShortcut(const char* path)
{
    // Copied before the old value goes: a failed copy leaves the tag as it
    // was, and the text may be the tag's own.
    char* copy = CopyText(path != nullptr ? path : "");
    if (copy == nullptr) {
        LogError("zMetaTag::SetShortcut") << "tag '" << id << "' failed to allocate internal string buffer!\n";
        return false;
    }
    TakeText(copy, TypeShortcut);
    return true;
}

// Takes ownership of text. Unless inArena is set it must come from malloc, since ClearValue frees
// it with free.
void zMetaTag::TakeText(char* text, int32_t newType, bool inArena)
{
    ClearValue();
    value.text = text;
    arenaValue = inArena;
    type = newType;
}

void zMetaTag::TakeBinary(char* data, int32_t encoded, int32_t raw, int32_t newEncoding, bool inArena)
{
    ClearValue();
    value.text = data;
    arenaValue = inArena;
    encodedSize = encoded;
    rawSize = raw;
    encoding = newEncoding;
    type = TypeBinary;
}

bool zMetaTag::SetBinary(const void* data, int32_t size, int32_t newEncoding)
{
    // Cleared before any check, so a failed call leaves the tag unset rather than as it was.
    ClearValue();
    if (newEncoding != zAsciiEncoder::EncodingUU && newEncoding != zAsciiEncoder::EncodingYEnc) {
        LogError("zMetaTag::SetBinary") << "unknown ASCII encoding " << newEncoding << " for binary tag '" << id
                                        << "'.\n";
        return false;
    }
    if (data == nullptr && size > 0) {
        LogError("zMetaTag::SetBinary") << "no input buffer to encode binary tag '" << id << "'.\n";
        return false;
    }
    const bool uu = newEncoding == zAsciiEncoder::EncodingUU;
    // The first call, with no buffer, only measures; the second fills a buffer of that size.
    const int32_t length = uu ? zAsciiEncoder::UUEncode(data, size, nullptr, 0)
                              : zAsciiEncoder::yEncode(data, size, nullptr, 0, zAsciiEncoder::YEncLineLength);
    if (length == 0) {
        LogWarning("zMetaTag::SetBinary") << "NULL size ASCII encoded binary tag '" << id << "'.\n";
        return false;
    }
    char* buffer = static_cast<char*>(std::malloc(size_t(length)));
    if (buffer == nullptr) {
        LogError("zMetaTag::SetBinary") << "tag '" << id << "' failed to allocate internal binary buffer!\n";
        return false;
    }
    const int32_t written = uu ? zAsciiEncoder::UUEncode(data, size, buffer, length)
                               : zAsciiEncoder::yEncode(data, size, buffer, length, zAsciiEncoder::YEncLineLength);
    TakeBinary(buffer, written, size, newEncoding);
    // A count different from the measured one is only reported; the tag keeps the count actually
    // written.
    if (written != length) {
        LogWarning("zMetaTag::SetBinary") << "internal ASCII encoding inconsistency detected while processing tag '"
                                          << id << "'.\n";
    }
    return true;
}

int32_t zMetaTag::GetInteger() const
{
    if (type == TypeInteger)
        return value.integer;
    // NaN returns NoInteger here rather than the 0 SaturateToInt32 would give. Other floats
    // truncate toward zero and saturate, so 3.9 gives 3, -3.9 gives -3 and 1e10 gives INT32_MAX.
    if (type != TypeFloat || std::isnan(value.number))
        return NoInteger;
    return SaturateToInt32(value.number);
}

float zMetaTag::GetFloat() const
{
    if (type == TypeFloat)
        return value.number;
    // Integers above 2^24 round to the nearest float: 16777217 comes back as 16777216.
    if (type == TypeInteger)
        return float(value.integer);
    return NoFloat;
}

bool zMetaTag::GetBinaryData(void* out, int32_t capacity) const
{
    if (out == nullptr) {
        LogError("zMetaTag::GetBinaryData") << "no output buffer to decode binary tag '" << id << "'.\n";
        return false;
    }
    if (type != TypeBinary) {
        LogError("zMetaTag::GetBinaryData") << "tag '" << id << "' is not a binary tag.\n";
        return false;
    }
    // No more than rawSize bytes are decoded, even into a larger buffer. Capacity 10 with raw size
    // 4 asks for 4, and capacity 2 with raw size 4 asks for 2.
    const int32_t wanted = capacity < rawSize ? capacity : rawSize;
    const int32_t decoded = encoding == zAsciiEncoder::EncodingYEnc
        ? zAsciiEncoder::yDecode(value.text, encodedSize, out, wanted)
        : zAsciiEncoder::UUDecode(value.text, encodedSize, out, wanted);
    if (decoded < wanted) {
        LogError("zMetaTag::GetBinaryData") << "binary tag '" << id << "' decodes to " << decoded
                                            << " bytes, fewer than its raw size " << rawSize << ".\n";
        return false;
    }
    return true;
}

zMetaTag* zMetaTag::AddChild(zMetaTag* child, zMetaTag* reference, bool before)
{
    if (child == nullptr)
        return nullptr;
    if (type != TypePure && type != TypeNode) {
        LogError("zMetaTag::AddChild") << "cannot add child to tag '" << id
                                       << "' as it is neither a pure tag or a node.\n";
        return nullptr;
    }
    // An entry still linked somewhere would corrupt both lists.
    if (child == this || child->prev != nullptr || child->next != nullptr || children.GetFirst() == child) {
        LogError("zMetaTag::AddChild") << "tag '" << child->id << "' is already linked, not added to '" << id
                                       << "'.\n";
        return nullptr;
    }
    if (reference != nullptr) {
        if (!children.Contains(reference)) {
            LogError("zMetaTag::AddChild") << "tag '" << reference->id << "' is not a child of '" << id << "'.\n";
            return nullptr;
        }
        if (before)
            children.InsertBefore(child, reference, true);
        else
            children.InsertAfter(child, reference, true);
    } else {
        children.Append(child);
    }
    // A pure tag becomes a node once it has a child.
    type = TypeNode;
    return child;
}

zMetaTag* zMetaTag::AdoptChild(zMetaTag* child)
{
    // Ownership passes here: a child that cannot be added is deleted (deleting null does nothing),
    // so the Create functions below never leak it.
    if (AddChild(child) == nullptr) {
        delete child;
        return nullptr;
    }
    return child;
}

zMetaTag* zMetaTag::NewRoot(const char* name, const char* method, std::initializer_list<const char*> message,
                            const char* file, int line)
{
    // Allocation does not throw. On failure the message pieces are logged in order, with nulls
    // skipped, and null is returned.
    zMetaTag* root = new (std::nothrow) zMetaTag(name);
    if (root == nullptr) {
        zLogStream& log = LogError(method, file, line);
        for (const char* piece : message)
            log << (piece != nullptr ? piece : "");
    }
    return root;
}

zMetaTag* zMetaTag::CreateChild(const char* name)
{
    return AdoptChild(new (std::nothrow) zMetaTag(name));
}

zMetaTag* zMetaTag::CreateInteger(const char* name, int32_t integer)
{
    return AdoptChild(new (std::nothrow) zMetaTag(name, integer));
}

zMetaTag* zMetaTag::CreateFloat(const char* name, float number)
{
    return AdoptChild(new (std::nothrow) zMetaTag(name, number));
}

zMetaTag* zMetaTag::CreateBool(const char* name, bool flag)
{
    return AdoptChild(new (std::nothrow) zMetaTag(name, flag ? 1 : 0));
}

zMetaTag* zMetaTag::CreateString(const char* name, const char* text)
{
    return AdoptChild(new (std::nothrow) zMetaTag(name, text));
}

zMetaTag* zMetaTag::CreateShortcut(const char* name, const char* path)
{
    auto* tag = new (std::nothrow) zMetaTag(name);
    if (tag == nullptr)
        return nullptr;
    // If SetShortcut fails, the tag keeps its pure type and is still added.
    tag->SetShortcut(path);
    return AdoptChild(tag);
}

zMetaTag* zMetaTag::CreateBinary(const char* name, const void* data, int32_t size, int32_t newEncoding)
{
    auto* tag = new (std::nothrow) zMetaTag(name);
    if (tag == nullptr)
        return nullptr;
    // A failed encoding discards the tag instead of adding it.
    if (!tag->SetBinary(data, size, newEncoding)) {
        delete tag;
        return nullptr;
    }
    return AdoptChild(tag);
}

zMetaTag* zMetaTag::FindChild(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Matches the exact name among direct children only; shortcuts are not followed.
    return FindRange(&children, name, name + std::strlen(name));
}

zMetaTag* zMetaTag::NextChild(zLinkedListCursor& cursor, const zMetaFile* document) const
{
    for (;;) {
        auto* child = children.NextAs<zMetaTag>(cursor);
        // Without a document a shortcut child is returned as it is; non-shortcut children always
        // are.
        if (child == nullptr || document == nullptr || child->type != TypeShortcut)
            return child;
        int32_t steps = 0;
        // Depth 1 counts this resolution as one shortcut level already, and steps starts fresh for
        // each child.
        if (zMetaTag* target = GetTagAt(document, child->value.text, document, false, 1, steps))
            return target;
        // Later siblings are still visited.
        LogWarning("zMetaTag::NextChild") << "skipping shortcut '" << child->id << "' to missing tag '"
                                          << child->value.text << "'.\n";
    }
}

zMetaTag* zMetaTag::GetTag(const char* path, const zMetaFile* document, bool log) const
{
    int32_t steps = 0;
    return GetTagAt(&children, path, document, log, 0, steps);
}

zMetaTag* zMetaTag::GetTypedTag(const char* path, int32_t wanted, const zMetaFile* document, bool log) const
{
    int32_t steps = 0;
    zMetaTag* tag = GetTagAt(&children, path, document, log, 0, steps);
    // The type is tested after resolution, so with a document a shortcut to an integer tag passes
    // for TypeInteger.
    return tag != nullptr && tag->type == wanted ? tag : nullptr;
}

zMetaTag* zMetaTag::GetTagEx(const zLinkedListId* list, const char* path, const zMetaFile* document, bool log)
{
    int32_t steps = 0;
    return GetTagAt(list, path, document, log, 0, steps);
}

zMetaTag* zMetaTag::ResolveShortcut(zMetaTag* tag, const zMetaFile* document)
{
    if (tag == nullptr || tag->type != TypeShortcut || document == nullptr)
        return tag;
    int32_t steps = 0;
    return ResolveAt(tag, document, 0, steps);
}

zMetaTag* zMetaTag::ResolveAt(zMetaTag* shortcut, const zMetaFile* document, int32_t depth, int32_t& steps)
{
    // steps is shared by every resolution in one lookup, and depth grows with each nested one. A
    // shortcut to itself, or any cycle, therefore ends with an error once either limit is hit.
    // Depth is tested first, so steps is not counted past the depth limit.
    zMetaTag* target = depth < MaxShortcutDepth && ++steps <= MaxShortcutSteps
        ? GetTagAt(document, shortcut->value.text, document, false, depth + 1, steps)
        : nullptr;
    if (target == nullptr) {
        LogError("zMetaTag::GetTagEx") << "failed runtime ZML shortcut resolution '" << shortcut->value.text
                                       << "'.\n";
    }
    return target;
}

zMetaTag* zMetaTag::GetTagAt(const zLinkedListId* list, const char* path, const zMetaFile* document, bool log,
                             int32_t depth, int32_t& steps)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    const zLinkedListId* current = list;
    zMetaTag* found = nullptr;
    const char* p = path;
    for (;;) {
        // Leading and repeated colons are skipped, so "::a" finds the same tag as "a".
        while (*p == ':')
            ++p;
        // A ';' ends the path and returns the last tag found. For "a:b;" the loop finds a, then b,
        // then stops here; a path starting with ';' returns null.
        if (*p == ';')
            return found;
        const char* segmentEnd = p;
        while (*segmentEnd != '\0' && *segmentEnd != ':' && *segmentEnd != ';')
            ++segmentEnd;
        // A path without ';' still resolves, with a warning when logging. An empty final segment,
        // as after "a:", looks for a tag with an empty name.
        const bool atEnd = *segmentEnd == '\0';
        if (atEnd && log) {
            if (segmentEnd > p)
                LogWarning("zMetaTag::GetTagEx") << "incomplete path '" << path << "' (missing ';').\n";
            else
                LogError("zMetaTag::GetTagEx") << "unexpected end of path'" << path << "'.\n";
        }
        // current is null once a leaf, or a shortcut to a leaf, has matched while more segments
        // follow.
        if (current == nullptr) {
            if (log)
                LogWarning("zMetaTag::GetTagEx") << "'" << path << "' is deeper than lowest tree node.\n";
            return nullptr;
        }
        found = FindRange(current, p, segmentEnd);
        if (found == nullptr) {
            if (log) {
                zString segment;
                segment.AssignRange(p, segmentEnd);
                current->Find(segment, true);
                *GlobalLogStream << "!! Error '" << segment << "' in '" << path << "' not found.\n";
            }
            return nullptr;
        }
        // With no document a shortcut is not followed, and current stays the list that held it.
        if (found->type == TypeShortcut && document != nullptr) {
            found = ResolveAt(found, document, depth, steps);
            if (found == nullptr)
                return nullptr;
            current = found->type == TypeNode ? &found->children : nullptr;
        } else if (found->type == TypeNode) {
            current = &found->children;
        } else if (found->type != TypeShortcut) {
            current = nullptr;
        }
        if (atEnd)
            return found;
        p = segmentEnd;
    }
}
