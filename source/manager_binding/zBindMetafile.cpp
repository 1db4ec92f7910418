// The metafile functions: scripts build, save, load and query ZML documents.
// A document handle from "MetafileNew" owns its document; tag handles are
// borrowed from it. Every tag handed to a script is remembered with its
// document, so that releasing or reloading the document turns those handles
// stale (they then read as null tags) instead of leaving them dangling.
// A script string holding a NUL byte is refused, with one line, wherever it
// would name, fill or find a tag or name a file: the metafile would keep it
// only up to that byte. "MetatagSetValue" answers whether the value was set;
// it refuses a tag with children, which a value would leave unwritten.
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"
#include "manager_binding/zBindFamilies.h"
#include "manager_binding/zBindInternal.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

using namespace sqbind;

// Tags handed out, with their documents, and the tags handed out per
// document. Main thread only, like the VM.
struct zTagRegistry {
    std::unordered_map<const zMetaTag*, const zMetaFile*> documentOf;
    std::unordered_map<const zMetaFile*, std::vector<const zMetaTag*>> tagsOf;
};

zTagRegistry& Registry()
{
    static zTagRegistry* registry = new zTagRegistry; // outlives every VM
    return *registry;
}

void Remember(const zMetaTag* tag, const zMetaFile* document)
{
    if (tag == nullptr || document == nullptr)
        return;
    auto [it, inserted] = Registry().documentOf.try_emplace(tag, document);
    if (inserted)
        Registry().tagsOf[document].push_back(tag);
}

// Every tag handle of the document goes stale.
void ForgetTags(const zMetaFile* document)
{
    auto found = Registry().tagsOf.find(document);
    if (found == Registry().tagsOf.end())
        return;
    for (const zMetaTag* tag : found->second) {
        SqSafePtrInvalidate(tag);
        Registry().documentOf.erase(tag);
    }
    Registry().tagsOf.erase(found);
}

void DeleteDocument(void* object)
{
    auto* document = static_cast<zMetaFile*>(object);
    ForgetTags(document);
    delete document;
}

const zMetaFile* DocumentOf(const zMetaTag* tag)
{
    auto found = Registry().documentOf.find(tag);
    return found != Registry().documentOf.end() ? found->second : nullptr;
}

// The native's result: 1, or SQ_ERROR when the handle cannot be made.
SQInteger PushTag(HSQUIRRELVM v, zMetaTag* tag, const zMetaFile* document)
{
    Remember(tag, document);
    return SqReturnSafePtr(v, tag, SqPtrMetatag);
}

#define FETCH_DOCUMENT(idx, name)                                                                                      \
    zMetaFile* name = nullptr;                                                                                         \
    if (!SqGetSafePtr(v, idx, &name, SqPtrMetafile))                                                                   \
        return sq_suspendvm(v);

#define FETCH_TAG(idx, name)                                                                                           \
    zMetaTag* name = nullptr;                                                                                          \
    if (!SqGetSafePtr(v, idx, &name, SqPtrMetatag))                                                                    \
        return sq_suspendvm(v);

// The script string at idx as C text, or null, with one line under method,
// when it holds a NUL byte: tag names and values, query paths and file names
// end at the first NUL, so the rest would be lost without a word.
const char* WholeString(HSQUIRRELVM v, SQInteger idx, const char* method, const char* what)
{
    const char* text = GetString(v, idx);
    if (std::strlen(text) == size_t(sq_getsize(v, idx)))
        return text;
    LogError(method) << what << " holds a NUL byte, which a metafile cannot hold: refused.\n";
    return nullptr;
}

// Sets the tag's value from the script value at idx; false, with one line
// under method and the tag as it was, for a type that has no tag form and
// for a string the tag cannot hold whole.
bool SetTagValue(HSQUIRRELVM v, SQInteger idx, zMetaTag* tag, const char* method)
{
    switch (sq_gettype(v, idx)) {
    case OT_BOOL: {
        SQBool value = SQFalse;
        sq_getbool(v, idx, &value);
        tag->ClearValue();
        tag->SetBool(value != SQFalse);
        return true;
    }
    case OT_INTEGER: {
        SQInteger value = 0;
        sq_getinteger(v, idx, &value);
        tag->ClearValue();
        tag->SetInteger(int32_t(value));
        return true;
    }
    case OT_FLOAT: {
        SQFloat value = 0.0f;
        sq_getfloat(v, idx, &value);
        tag->ClearValue();
        tag->SetFloat(float(value));
        return true;
    }
    case OT_STRING: {
        const char* text = WholeString(v, idx, method, "String value");
        if (text == nullptr)
            return false;
        return tag->SetString(text);
    }
    default:
        LogError(method) << "Cannot convert input Squirrel type to metatag value.\n";
        return false;
    }
}

// A new tag named by the string at nameIdx holding the value at idx (null:
// a pure tag); null, with the error logged, for a name or a string value
// with a NUL byte and for a value of another type.
zMetaTag* NewTagFromValue(HSQUIRRELVM v, SQInteger nameIdx, SQInteger idx)
{
    constexpr const char* Method = "CreateMetatagFromSquirrelStackEntry";
    const char* name = WholeString(v, nameIdx, Method, "Tag name");
    if (name == nullptr)
        return nullptr;
    if (sq_gettype(v, idx) == OT_NULL)
        return new zMetaTag(name); // a pure tag
    auto* tag = new zMetaTag(name);
    if (!SetTagValue(v, idx, tag, Method)) {
        delete tag;
        return nullptr;
    }
    return tag;
}

SQInteger MetafileNew(HSQUIRRELVM v)
{
    return SqReturnSafePtr(v, new zMetaFile, SqPtrMetafile, true);
}

SQInteger MetafileDelete(HSQUIRRELVM v)
{
    // The document goes when its handle is released.
    FETCH_DOCUMENT(2, document);
    (void)document;
    return 0;
}

SQInteger MetafileLoad(HSQUIRRELVM v)
{
    FETCH_DOCUMENT(2, document);
    bool ok = false;
    if (document != nullptr) {
        // Parsed aside, so that a failed load leaves the document and its
        // tag handles as they were.
        zMetaFile loaded;
        const char* path = WholeString(v, 3, "MetafileLoad", "File name");
        ok = path != nullptr && zMetaParser::Load(path, &loaded);
        if (ok) {
            ForgetTags(document);
            document->Swap(loaded);
        }
    }
    sq_pushbool(v, ok ? SQTrue : SQFalse);
    return 1;
}

SQInteger MetafileSave(HSQUIRRELVM v)
{
    FETCH_DOCUMENT(2, document);
    const char* path = document != nullptr ? WholeString(v, 3, "MetafileSave", "File name") : nullptr;
    sq_pushbool(v, path != nullptr && zMetaParser::Save(path, document) ? SQTrue : SQFalse);
    return 1;
}

SQInteger MetafileGetRoots(HSQUIRRELVM v)
{
    FETCH_DOCUMENT(2, document);
    sq_newarray(v, 0);
    if (document != nullptr) {
        zLinkedListCursor cursor{};
        while (zMetaTag* tag = document->NextRootTag(cursor, true)) {
            if (PushTag(v, tag, document) < 0 || SQ_FAILED(sq_arrayappend(v, -2)))
                return SQ_ERROR;
        }
    }
    return 1;
}

SQInteger MetatagGetChildren(HSQUIRRELVM v)
{
    // The pushes below may drop the document's last handle: it goes after the walk.
    const SqSafePtrDeletionHold hold;
    FETCH_TAG(2, tag);
    sq_newarray(v, 0);
    if (tag != nullptr) {
        const zMetaFile* document = DocumentOf(tag);
        for (zMetaTag* child = tag->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
            if (PushTag(v, child, document) < 0 || SQ_FAILED(sq_arrayappend(v, -2)))
                return SQ_ERROR;
        }
    }
    return 1;
}

SQInteger MetatagGetName(HSQUIRRELVM v)
{
    FETCH_TAG(2, tag);
    const char* name = tag != nullptr ? tag->GetName().Get() : "[Invalid Tag Pointer]";
    sq_pushstring(v, name != nullptr ? name : "", -1);
    return 1;
}

SQInteger MetatagGetType(HSQUIRRELVM v)
{
    FETCH_TAG(2, tag);
    sq_pushinteger(v, tag != nullptr ? tag->GetType() : 0);
    return 1;
}

SQInteger MetatagGetValue(HSQUIRRELVM v)
{
    FETCH_TAG(2, tag);
    if (tag == nullptr) {
        sq_pushinteger(v, -2);
        return 1;
    }
    switch (tag->GetType()) {
    case zMetaTag::TypeInteger:
        sq_pushinteger(v, tag->GetInteger());
        break;
    case zMetaTag::TypeFloat:
        sq_pushfloat(v, tag->GetFloat());
        break;
    case zMetaTag::TypeString:
        sq_pushstring(v, tag->GetString(), -1);
        break;
    default: {
        const char* name = tag->GetName().Get();
        LogError("MetatagGetValue") << "Cannot get value from tag '" << (name != nullptr ? name : "")
                                    << "'. Unsupported type.\n";
        sq_pushinteger(v, -1);
        break;
    }
    }
    return 1;
}

SQInteger MetatagSetValue(HSQUIRRELVM v)
{
    FETCH_TAG(2, tag);
    if (tag == nullptr) {
        LogError("MetatagSetValue") << "Cannot set NULL metatag value.\n";
        sq_pushbool(v, SQFalse);
        return 1;
    }
    // A tag holds a value or children: the children of a tag given a value
    // would stay in memory but never be written again.
    if (tag->GetChildCount() > 0) {
        LogError("MetatagSetValue") << "Cannot set a value on tag '" << tag->GetName()
                                    << "': it holds children, which would be lost.\n";
        sq_pushbool(v, SQFalse);
        return 1;
    }
    sq_pushbool(v, SetTagValue(v, 3, tag, "MetatagSetValue") ? SQTrue : SQFalse);
    return 1;
}

SQInteger MetafileAddRoot(HSQUIRRELVM v)
{
    FETCH_DOCUMENT(2, document);
    zMetaTag* tag = nullptr;
    const char* name = document != nullptr ? WholeString(v, 3, "MetafileAddRoot", "Tag name") : nullptr;
    if (name != nullptr) {
        tag = new zMetaTag(name);
        document->AddRootTag(tag);
    }
    return PushTag(v, tag, document);
}

SQInteger MetatagAddChild(HSQUIRRELVM v)
{
    FETCH_TAG(2, tag);
    const char* name = tag != nullptr ? WholeString(v, 3, "MetatagAddChild", "Tag name") : nullptr;
    zMetaTag* child = name != nullptr ? tag->CreateChild(name) : nullptr;
    return PushTag(v, child, tag != nullptr ? DocumentOf(tag) : nullptr);
}

SQInteger MetafileAddRootWithValue(HSQUIRRELVM v)
{
    FETCH_DOCUMENT(2, document);
    zMetaTag* tag = document != nullptr ? NewTagFromValue(v, 3, 4) : nullptr;
    if (tag != nullptr)
        document->AddRootTag(tag);
    return PushTag(v, tag, document);
}

SQInteger MetatagAddChildWithValue(HSQUIRRELVM v)
{
    FETCH_TAG(2, parent);
    zMetaTag* tag = parent != nullptr ? NewTagFromValue(v, 3, 4) : nullptr;
    if (tag != nullptr && parent->AddChild(tag) == nullptr) {
        delete tag; // refused (and logged) by AddChild
        tag = nullptr;
    }
    return PushTag(v, tag, parent != nullptr ? DocumentOf(parent) : nullptr);
}

SQInteger MetafileGetTag(HSQUIRRELVM v)
{
    FETCH_DOCUMENT(2, document);
    const char* path = document != nullptr ? WholeString(v, 3, "MetafileGetTag", "Query path") : nullptr;
    return PushTag(v, path != nullptr ? document->GetTag(path) : nullptr, document);
}

SQInteger MetafileGetTypedTag(HSQUIRRELVM v)
{
    FETCH_DOCUMENT(2, document);
    const char* path = document != nullptr ? WholeString(v, 3, "MetafileGetTypedTag", "Query path") : nullptr;
    return PushTag(v, path != nullptr ? document->GetTypedTag(path, int32_t(GetInteger(v, 4))) : nullptr, document);
}

SQInteger MetatagGetTag(HSQUIRRELVM v)
{
    FETCH_TAG(2, tag);
    const char* path = tag != nullptr ? WholeString(v, 3, "MetatagGetTag", "Query path") : nullptr;
    return PushTag(v, path != nullptr ? tag->GetTag(path) : nullptr, tag != nullptr ? DocumentOf(tag) : nullptr);
}

SQInteger MetatagGetTypedTag(HSQUIRRELVM v)
{
    FETCH_TAG(2, tag);
    const char* path = tag != nullptr ? WholeString(v, 3, "MetatagGetTypedTag", "Query path") : nullptr;
    return PushTag(v, path != nullptr ? tag->GetTypedTag(path, int32_t(GetInteger(v, 4))) : nullptr,
            tag != nullptr ? DocumentOf(tag) : nullptr);
}

} // namespace

void SqRegisterMetafileFunctions(HSQUIRRELVM v)
{
    SqSetManagedDeleter(SqPtrMetafile, DeleteDocument);
    Register(v, MetafileNew, "MetafileNew", "x|t");
    Register(v, MetafileDelete, "MetafileDelete", "x|tu");
    Register(v, MetafileLoad, "MetafileLoad", "x|tus");
    Register(v, MetafileSave, "MetafileSave", "x|tus");
    Register(v, MetafileGetRoots, "MetafileGetRoots", "x|tu");
    Register(v, MetatagGetChildren, "MetatagGetChildren", "x|tu");
    Register(v, MetatagGetName, "MetatagGetName", "x|tu");
    Register(v, MetatagGetType, "MetatagGetType", "x|tu");
    Register(v, MetatagGetValue, "MetatagGetValue", "x|tu");
    Register(v, MetatagSetValue, "MetatagSetValue", "x|tu.");
    Register(v, MetafileAddRoot, "MetafileAddRoot", "x|tus");
    Register(v, MetatagAddChild, "MetatagAddChild", "x|tus");
    Register(v, MetafileAddRootWithValue, "MetafileAddRootWithValue", "x|tus.");
    Register(v, MetatagAddChildWithValue, "MetatagAddChildWithValue", "x|tus.");
    Register(v, MetafileGetTag, "MetafileGetTag", "x|tus");
    Register(v, MetafileGetTypedTag, "MetafileGetTypedTag", "x|tusi");
    Register(v, MetatagGetTag, "MetatagGetTag", "x|tus");
    Register(v, MetatagGetTypedTag, "MetatagGetTypedTag", "x|tusi");
    static const struct {
        const char* name;
        SQInteger value;
    } types[] = {
        {"TagType_None", 0}, {"TagType_Tag", 1},    {"TagType_Node", 2},   {"TagType_Integer", 3},
        {"TagType_Real", 4}, {"TagType_String", 5}, {"TagType_Binary", 6}, {"TagType_Shortcut", 7},
    };
    for (const auto& type : types)
        NewIntegerConstant(v, type.name, type.value);
}
