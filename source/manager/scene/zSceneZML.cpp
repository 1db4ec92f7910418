/*
 * Reads and writes a scene as a tree of meta tags. The reader, FromMetaTagStoreGroup, first
 * creates and reads each chosen item under <Items> and records in a UidRemap which scene UID each
 * file UID became. Only after that does it resolve <Links>, <Skins> and <Groups>, because those
 * name items by file UID and need the remap filled. Globals, script, paths, collision and physics
 * settings follow, and world matrices are updated near the end. The writer, AsMetaTag, emits the
 * same sections from the scene's kind lists and stops early when given a group filter.
 * FromMetaFileStoreGroup and SaveFile wrap the two around a file on disk.
 */
#include "core/render/zRenderer.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/math/zMatrix4.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaParser.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_map>

namespace {

// Labels passed to LogError and LogWarning, so that every message from the reader and from the
// writer carries the same source name.
const char* const ReaderMethod = "zScene::FromMetaTagStoreGroup";
const char* const WriterMethod = "zScene::AsMetaTag";

// An item without a name yields an empty string, so log streams and the CurrentCamera tag never
// receive a null pointer.
const char* NameOf(const zMItem* item)
{
    return item->GetName().Get() != nullptr ? item->GetName().Get() : "";
}

// The load flag of a child of "Items", or 0 for a name that is no item.
int32_t ItemFlagOf(const zString& name)
{
    // These four names match the kinds that AddCamera, AddObject, AddLight and AddTrigger create.
    // A 0 result makes the reader warn and skip the tag, while CountItemsToRead skips it silently.
    if (name == "MCamera")
        return zScene::LoadCamera;
    if (name == "MObject")
        return zScene::LoadObject;
    if (name == "MLight")
        return zScene::LoadLight;
    if (name == "Trigger")
        return zScene::LoadTrigger;
    return 0;
}

// A missing tag and a tag of another type both give NoInteger, so callers cannot tell them apart.
// The skin and bone readers check the type themselves where that matters.
int32_t IntegerOf(const zMetaTag* tag)
{
    return tag != nullptr && tag->GetType() == zMetaTag::TypeInteger ? tag->GetInteger() : zMetaTag::NoInteger;
}

// The first child of that name, shortcuts resolved.
const zMetaTag* Section(const zMetaFile* document, const zMetaTag* tag, const char* name)
{
    // Each call starts a fresh cursor, so every lookup scans from the first child. When a name
    // repeats, only its first child is ever seen.
    zLinkedListCursor cursor = {};
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        if (child->GetName() == name)
            return child;
    }
    return nullptr;
}

bool ReadColour(zColor& colour, const zMetaTag* tag)
{
    // The vector is seeded with the current colour, and the colour field is overwritten only when
    // FromMetaTag succeeds. A tag that fails to parse therefore leaves the field unchanged.
    zVector v(colour.r, colour.g, colour.b, colour.a);
    if (!v.FromMetaTag(tag))
        return false;
    colour = zColor(v.x, v.y, v.z, v.w);
    return true;
}

zMetaTag* ColourTag(const char* name, const zColor& colour)
{
    // Writes the colour as a four-component vector in r, g, b, a order, which is the same order
    // ReadColour reads back.
    return zVector(colour.r, colour.g, colour.b, colour.a).AsMetaTag(name, true);
}

// Maps an item's kind to the load flag that the writer tests against saveFlags. Any other kind
// gives 0, so LinkInfoAsMetaTag writes no link that touches such an item.
int32_t KindFlag(const zMItem* item)
{
    switch (item->GetKind()) {
    case zMItem::KindCamera: return zScene::LoadCamera;
    case zMItem::KindObject: return zScene::LoadObject;
    case zMItem::KindLight: return zScene::LoadLight;
    case zMItem::KindTrigger: return zScene::LoadTrigger;
    default: return 0;
    }
}

// File UIDs to scene UIDs for one read. Entries below the dense bound sit in
// a table (which the physics reader indexes); higher ones in a map. A UID
// the file did not give, or that is out of any range, maps to -1 (masked).
class UidRemap {
public:
    // The table holds min(count, DenseRemapLimit) entries, all starting at -1. For example, count
    // 5 gives slots for file UIDs 0 to 4, and a UID of 7 would go to the map instead.
    explicit UidRemap(int64_t count)
    {
        dense.assign(size_t(std::min<int64_t>(count, zScene::DenseRemapLimit)), -1);
    }
    // Negative UIDs and UIDs past the table fall through to the map. A UID that was never Set
    // returns -1 from either store.
    int32_t Get(int64_t fileUid) const
    {
        if (fileUid >= 0 && fileUid < int64_t(dense.size()))
            return dense[size_t(fileUid)];
        auto at = sparse.find(fileUid);
        return at != sparse.end() ? at->second : -1;
    }
    // Overwrites without checking. The reader tests Get for -1 before calling this, so each file
    // UID is assigned only once.
    void Set(int64_t fileUid, int32_t uid)
    {
        if (fileUid >= 0 && fileUid < int64_t(dense.size()))
            dense[size_t(fileUid)] = uid;
        else
            sparse[fileUid] = uid;
    }
    // Hands physics a view of the table only. The pointer points into this object's vector, so it
    // is valid only while the remap lives unchanged, and entries held in the sparse map are not
    // visible through it.
    TauUidRemap ForPhysics() const { return TauUidRemap{dense.data(), int32_t(dense.size())}; }

private:
    // Indexed directly by file UID; -1 marks a UID that the file did not give or that was not
    // accepted.
    std::vector<int32_t> dense;
    std::unordered_map<int64_t, int32_t> sparse;
};

} // namespace

// Reads into the scene itself with every load flag and no group. Because groupOut is null, the
// globals are read as well.
bool zScene::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    return FromMetaTagStoreGroup(document, tag, nullptr, LoadAll, 0);
}

zMetaTag* zScene::AsMetaTag(zLinkedListId* list)
{
    // The list is used only as a document. If it is not a zMetaFile, the cast yields null and the
    // writer runs without a document. With no filter, the full scene is written under every flag.
    return AsMetaTag(dynamic_cast<const zMetaFile*>(list), nullptr, LoadAll);
}

bool zScene::FromMetaFileStoreGroup(const char* path, zGroup** groupOut, int32_t loadFlags, int32_t importDepth)
{
    // Cleared first so that callers see null on every early failure.
    if (groupOut != nullptr)
        *groupOut = nullptr;
    if (path == nullptr)
        return false;
    zMetaFile document;
    // A registered fileLoader replaces the parser, and fileLoaderContext is passed through to it
    // unchanged.
    const bool loaded =
        fileLoader != nullptr ? fileLoader(path, document, fileLoaderContext) : zMetaParser::Load(path, &document);
    if (!loaded)
        return false;
    const zMetaTag* root = nullptr;
    // Only top-level tags are searched, and the first <Scene> found wins; later ones are ignored.
    for (zLinkedListEntry* e = document.GetFirst(); e != nullptr && root == nullptr; e = e->next) {
        const zMetaTag* tag = static_cast<const zMetaTag*>(static_cast<zLinkedListIdEntry*>(e));
        if (tag->GetName() == "Scene")
            root = tag;
    }
    if (root == nullptr) {
        // A file that is not a scene is a failed load, whatever else it holds.
        LogError("zScene::FromMetaFileStoreGroup") << "No <Scene> tag in '" << path << "'.\n";
        return false;
    }
    const bool read = FromMetaTagStoreGroup(&document, root, groupOut, loadFlags, importDepth);
    // The path argument becomes the group's id, whatever name the reader gave the group from the
    // document's file name.
    if (groupOut != nullptr && *groupOut != nullptr)
        (*groupOut)->id.Assign(path);
    return read;
}

int64_t zScene::CountItemsToRead(const zMetaFile* document, const zMetaTag* tag, int32_t loadFlags)
{
    // The reader's own choice of children, below.
    const zMetaTag* itemsTag = tag != nullptr && tag->GetName() == "Scene" ? Section(document, tag, "Items") : nullptr;
    int64_t count = 0;
    if (itemsTag == nullptr)
        return 0;
    zLinkedListCursor cursor = {};
    while (const zMetaTag* child = itemsTag->NextChild(cursor, document)) {
        const int32_t flag = ItemFlagOf(child->GetName());
        // Filters children exactly as the reader does: unknown names and kinds outside loadFlags
        // are skipped. An item whose MItem carries ToolSpecific is not counted, but one without
        // any MItem still counts. For example, with only LoadObject set, two MObject, one MLight
        // and one ToolSpecific MObject give 2.
        if (flag == 0 || (loadFlags & flag) == 0)
            continue;
        const zMetaTag* mitem = Section(document, child, "MItem");
        if (mitem == nullptr || Section(document, mitem, "ToolSpecific") == nullptr)
            ++count;
    }
    return count;
}

bool zScene::FromMetaTagStoreGroup(const zMetaFile* document, const zMetaTag* tag, zGroup** groupOut, int32_t loadFlags,
                                   int32_t importDepth)
{
    (void)importDepth;
    zModuleTagScope module(8);
    const uint32_t started = GetClockTicks();
    if (groupOut != nullptr)
        *groupOut = nullptr;
    // Only a tag named Scene is accepted. Since groupOut was already cleared, callers see no group
    // on this failure.
    if (tag == nullptr || !(tag->GetName() == "Scene")) {
        LogError(ReaderMethod) << "Could not parse scene. Root tag id is incorrect ("
                               << (tag != nullptr ? tag->GetName().Get() : "") << ").\n";
        return false;
    }
    // Nothing of the file is taken: not its items, groups, paths or script.
    if (RefuseWhileDeleting(ReaderMethod))
        return false;
    // The document's file name, or an empty string, serves as the source path, appears in the log
    // line and names any group made below.
    const char* path = document != nullptr && document->GetFileName().Get() != nullptr ? document->GetFileName().Get() : "";
    *GlobalLogStream << "[H] Parsing metascene '" << path << "'\n\n";
    SetSourcePath(path);
    ui.ResetCommandList();

    // Each Include child that has a string is appended to shaderIncludes. Children of other names
    // and includes without a string are skipped.
    if (const zMetaTag* shader = Section(document, tag, "Shader")) {
        zLinkedListCursor cursor = {};
        while (const zMetaTag* include = shader->NextChild(cursor, document)) {
            if (!(include->GetName() == "Include") || include->GetString() == nullptr)
                continue;
            shaderIncludes.Add(new zLinkedListIdEntry(include->GetString()), true, true);
            // Without a renderer the name waits for RegisterAsPropertyCallback.
            if (renderer != nullptr)
                renderer->LoadShaderLibrary(include->GetString(), "GLSL_Deferred;");
        }
    }

    // A group exists only when the caller asked for one. Every item created below then joins it,
    // and physics receives it as well.
    zGroup* group = nullptr;
    if (groupOut != nullptr) {
        group = AddGroup(path);
        *groupOut = group;
    }

    const zMetaTag* itemsTag = Section(document, tag, "Items");
    // First pass over Items: the largest file UID among all children, regardless of kind or
    // loadFlags, fixes the remap range. With no item children at all, highest stays at -999 and
    // count becomes 1.
    int64_t highest = -999;
    if (itemsTag != nullptr) {
        zLinkedListCursor cursor = {};
        while (const zMetaTag* child = itemsTag->NextChild(cursor, document)) {
            const zMetaTag* mitem = Section(document, child, "MItem");
            const zMetaTag* uidTag = mitem != nullptr ? Section(document, mitem, "UId") : nullptr;
            highest = std::max<int64_t>(highest, IntegerOf(uidTag));
        }
    }
    // Example: UIDs 0, 3 and 7 give highest 7 and count 8. With offset numbering, this reserves
    // scene UIDs base to base+7.
    const int64_t count = std::max<int64_t>(highest + 1, 1);
    // Offset numbering as long as the whole range stays small and the
    // counter has it to give; otherwise items keep the fresh UIDs they were
    // created with.
    const bool byOffset = count <= DenseRemapLimit && int64_t(nextUid) + count <= int64_t(UidLimit);
    if (count > DenseRemapLimit)
        LogWarning(ReaderMethod) << "Item UIDs of '" << path << "' run up to " << int32_t(highest)
                                 << ": items are numbered in file order.\n";
    else if (!byOffset)
        LogWarning(ReaderMethod) << "The scene's next UIDs cannot hold the " << int32_t(count) << " of '" << path
                                 << "': items are numbered in file order.\n";
    // base is the counter value before reserving. With byOffset, the whole block of count UIDs is
    // taken from nextUid in one step, so file UID u later becomes base+u.
    const int32_t base = nextUid;
    if (byOffset)
        nextUid = int32_t(base + count);
    UidRemap remap(count);
    // The items of this read by their scene UID: links, skins and groups
    // only name those, and the scene's own lookup walks every item.
    std::unordered_map<int32_t, zMItem*> readItems;
    std::vector<zMItem*> created;
    // Prefers this read's own items, checking that the stored UID still matches the key. Otherwise
    // it falls back to the scene-wide FindFromUid.
    auto findRead = [&](int32_t uid) {
        auto at = readItems.find(uid);
        return at != readItems.end() && at->second->uid == uid ? at->second : FindFromUid(uid);
    };

    if (itemsTag != nullptr) {
        zLinkedListCursor cursor = {};
        while (const zMetaTag* child = itemsTag->NextChild(cursor, document)) {
            const zString& name = child->GetName();
            const int32_t flag = ItemFlagOf(name);
            if (flag == 0) {
                LogWarning(ReaderMethod) << "Unexpected <" << name << "> sub-tag in <Items>.\n";
                continue;
            }
            // Kinds outside loadFlags are skipped without a warning. Their file UIDs stay
            // unmapped, so any links, skins or group members naming them are reported as masked
            // out or missing.
            if ((loadFlags & flag) == 0)
                continue;
            const zMetaTag* mitem = Section(document, child, "MItem");
            // Items marked ToolSpecific are not created, which matches CountItemsToRead.
            if (mitem != nullptr && Section(document, mitem, "ToolSpecific") != nullptr)
                continue;
            zMItem* item = nullptr;
            // The item is added to the scene empty first, which gives it a fresh UID, and is only
            // then filled from the tag by its kind's reader.
            switch (flag) {
            case LoadCamera: item = AddCamera(nullptr); break;
            case LoadObject: item = AddObject(nullptr, nullptr); break;
            case LoadLight: item = AddLight(nullptr, 1, 0.5f); break;
            default: item = AddTrigger(nullptr); break;
            }
            // A failed add skips the tag, and the file UID it held stays unmapped.
            if (item == nullptr)
                continue;
            // The UID the add operation gave, before the reader reads the file's.
            const int32_t fresh = item->uid;
            bool read = false;
            switch (flag) {
            case LoadCamera: read = static_cast<zMCamera*>(item)->FromMetaTag(document, child); break;
            case LoadObject: read = static_cast<zMObject*>(item)->FromMetaTag(document, child); break;
            case LoadLight: read = static_cast<zMLight*>(item)->FromMetaTag(document, child); break;
            default: read = static_cast<zTrigger*>(item)->FromMetaTag(document, child); break;
            }
            // The kind's reader leaves the file's UID in item->uid. That UID is accepted only if
            // the read succeeded, the UID lies in 0 to count-1, and the item's kind is not
            // KindBase.
            const int32_t fileUid = item->uid;
            if (read && fileUid >= 0 && fileUid < count && item->GetKind() != zMItem::KindBase) {
                if (remap.Get(fileUid) != -1) {
                    // Two items of one file under one UID: the second cannot take it.
                    LogWarning(ReaderMethod) << "Corrupt item '" << NameOf(item) << "' source UID (" << fileUid << "/"
                                             << int32_t(count) << ") while parsing scene '" << path << "'.\n";
                    item->SetUid(fresh);
                } else if (byOffset) {
                    item->SetUid(base + fileUid);
                    remap.Set(fileUid, item->uid);
                    GiveBackUid(fresh);
                } else {
                    item->SetUid(fresh);
                    remap.Set(fileUid, fresh);
                }
            } else {
                if (read)
                    LogWarning(ReaderMethod) << "Corrupt item '" << NameOf(item) << "' source UID (" << fileUid << "/"
                                             << int32_t(count) << ") while parsing scene '" << path << "'.\n";
                item->SetUid(fresh);
            }
            // Keyed by the final scene UID, so findRead can resolve the lookups below without
            // walking every item.
            readItems.emplace(item->uid, item);
            // Kept so that a deferred set-up updates only the world matrices of this read's items.
            created.push_back(item);
            if (group != nullptr)
                group->Add(item, false);
        }
    }

    // Each Link names a child in its Item sub-tag and the parent in its Link sub-tag, both as file
    // UIDs. A repeated sub-tag overwrites the earlier value.
    if (const zMetaTag* links = Section(document, tag, "Links")) {
        zLinkedListCursor cursor = {};
        while (const zMetaTag* link = links->NextChild(cursor, document)) {
            if (!(link->GetName() == "Link")) {
                LogWarning(ReaderMethod) << "Unexpected <" << link->GetName() << "> sub-tag in <Links>.\n";
                continue;
            }
            bool haveItem = false, haveLink = false;
            int32_t itemUid = zMetaTag::NoInteger, linkUid = zMetaTag::NoInteger;
            zLinkedListCursor inner = {};
            while (const zMetaTag* child = link->NextChild(inner, document)) {
                if (child->GetName() == "Item") {
                    haveItem = true;
                    itemUid = IntegerOf(child);
                } else if (child->GetName() == "Link") {
                    haveLink = true;
                    linkUid = IntegerOf(child);
                } else {
                    LogWarning(ReaderMethod) << "Unexpected <" << child->GetName() << "> sub-tag in <Link>.\n";
                }
            }
            if (!haveItem || !haveLink) {
                LogWarning(ReaderMethod) << "Incomplete link tag.\n";
                continue;
            }
            // Both ends must have been mapped in this read, so a link cannot reach an item from an
            // earlier load.
            const int32_t a = remap.Get(itemUid);
            const int32_t b = remap.Get(linkUid);
            if (a == -1 || b == -1) {
                LogWarning(ReaderMethod) << "Link item masked out during import.\n";
                continue;
            }
            zMItem* child = findRead(a);
            zMItem* parent = findRead(b);
            // Pairs where either end has no core item are skipped silently.
            if (child != nullptr && parent != nullptr && child->GetCoreItem() != nullptr && parent->GetCoreItem() != nullptr)
                child->GetCoreItem()->SetLink(parent->GetCoreItem());
        }
    }

    if (const zMetaTag* skins = Section(document, tag, "Skins")) {
        zLinkedListCursor cursor = {};
        while (const zMetaTag* skin = skins->NextChild(cursor, document)) {
            if (!(skin->GetName() == "Skin"))
                continue;
            const zMetaTag* uidTag = Section(document, skin, "UId");
            if (uidTag == nullptr || uidTag->GetType() != zMetaTag::TypeInteger) {
                LogError(ReaderMethod) << "Incomplete skin information, object UID is missing.\n";
                continue;
            }
            const int32_t fileUid = uidTag->GetInteger();
            // The unsigned compare rejects negative values too: -1 becomes the largest uint32_t
            // value, so only 0 to count-1 pass.
            if (uint32_t(fileUid) >= uint64_t(count)) {
                LogError(ReaderMethod) << "Invalid skin information, item UID out of bound.\n";
                continue;
            }
            const int32_t uid = remap.Get(fileUid);
            zMItem* item = uid != -1 ? findRead(uid) : nullptr;
            if (item == nullptr) {
                LogError(ReaderMethod) << "Incomplete skin information, item UID does not exist (" << fileUid << ").\n";
                continue;
            }
            if (item->GetKind() != zMItem::KindObject) {
                LogError(ReaderMethod) << "Invalid skin information, item UID does not refer to a skinned object ('"
                                       << NameOf(item) << "').\n";
                continue;
            }
            zObject& object = static_cast<zMObject*>(item)->object;
            // The object's geometry fixes how many bones exist. With boneCount 0 the whole skin
            // tag is dropped.
            if (object.boneCount == 0) {
                LogError(ReaderMethod) << "Invalid skin information, object '" << NameOf(item)
                                       << "' is not bound to a skinned geometry.\n";
                continue;
            }
            zLinkedListCursor bones = {};
            while (const zMetaTag* bone = skin->NextChild(bones, document)) {
                if (!(bone->GetName() == "Bone"))
                    continue;
                const zMetaTag* indexTag = Section(document, bone, "Index");
                const zMetaTag* boneUidTag = Section(document, bone, "UId");
                const zMetaTag* matrixTag = Section(document, bone, "BindMatrix");
                if (indexTag == nullptr || boneUidTag == nullptr || boneUidTag->GetType() != zMetaTag::TypeInteger ||
                    matrixTag == nullptr) {
                    LogError(ReaderMethod) << "Invalid bone information, incomplete bone tag.\n";
                    continue;
                }
                const int32_t index = IntegerOf(indexTag);
                // The index must be an integer in 0 to boneCount-1 of the object. For example,
                // boneCount 4 accepts 0 through 3.
                if (indexTag->GetType() != zMetaTag::TypeInteger || index < 0 || uint32_t(index) >= object.boneCount) {
                    LogError(ReaderMethod) << "Invalid bone information, bone index out of bound.\n";
                    continue;
                }
                const int32_t boneFileUid = boneUidTag->GetInteger();
                if (uint32_t(boneFileUid) >= uint64_t(count)) {
                    LogError(ReaderMethod) << "Invalid bone information, item UID out of bound.\n";
                    continue;
                }
                const int32_t boneUid = remap.Get(boneFileUid);
                zMItem* boneItem = boneUid != -1 ? findRead(boneUid) : nullptr;
                if (boneItem == nullptr || boneItem->GetCoreItem() == nullptr) {
                    LogError(ReaderMethod) << "Invalid bone information, item UID does not exist.\n";
                    continue;
                }
                // A matrix that fails to parse only triggers a warning. The bone is still set,
                // using bind as it stands after the failed parse.
                zMatrix4 bind;
                if (!bind.FromMetaTag(document, matrixTag))
                    LogWarning(ReaderMethod) << "Invalid bone binding matrix.\n";
                object.SetBone(uint32_t(index), boneItem->GetCoreItem(), &bind);
            }
        }
    }

    // Each Group becomes a new scene group through AddGroup. Members are file UIDs resolved
    // through the remap, so members not read in this call are dropped with a warning.
    if ((loadFlags & LoadGroup) != 0) {
        if (const zMetaTag* groupsTag = Section(document, tag, "Groups")) {
            zLinkedListCursor cursor = {};
            while (const zMetaTag* groupTag = groupsTag->NextChild(cursor, document)) {
                if (!(groupTag->GetName() == "Group"))
                    continue;
                const zMetaTag* idTag = Section(document, groupTag, "Id");
                if (idTag == nullptr) {
                    LogWarning(ReaderMethod) << "Could not read group, no identifier found.\n";
                    continue;
                }
                const char* id = idTag->GetString() != nullptr ? idTag->GetString() : "";
                zGroup* read = AddGroup(id);
                if (read == nullptr) {
                    LogError(ReaderMethod) << "Failed to allocate group '" << id << "'.\n";
                    continue;
                }
                zLinkedListCursor members = {};
                while (const zMetaTag* member = groupTag->NextChild(members, document)) {
                    if (!(member->GetName() == "Item"))
                        continue;
                    const int32_t uid = remap.Get(IntegerOf(member));
                    if (uid == -1) {
                        LogWarning(ReaderMethod) << "Group member masked out during import.\n";
                        continue;
                    }
                    if (zMItem* item = findRead(uid))
                        read->Add(item, false);
                }
            }
        }
    }

    // The script unit is read whenever it is present, whatever loadFlags holds.
    if (const zMetaTag* unit = Section(document, tag, "ScriptUnit"))
        script.FromMetaTag(document, unit);

    // A plain scene load, with no group requested, always reads globals. A group import reads them
    // only when LoadGlobals is set.
    if (groupOut == nullptr || (loadFlags & LoadGlobals) != 0) {
        if (const zMetaTag* globals = Section(document, tag, "Globals")) {
            // Reset before the loop because the writer omits VisualisationScale when its value is
            // 1, so a missing tag must mean 1. Names not listed below are ignored.
            visualisationScale = 1.0f;
            zLinkedListCursor cursor = {};
            while (const zMetaTag* child = globals->NextChild(cursor, document)) {
                const zString& name = child->GetName();
                if (name == "BackgroundColor")
                    ReadColour(backgroundColor, child);
                else if (name == "AmbientColor")
                    ReadColour(ambientColor, child);
                else if (name == "FogColor")
                    ReadColour(fogColor, child);
                else if (name == "AmbientIntensity")
                    ambientIntensity = child->GetFloat();
                else if (name == "TargetExposure")
                    targetExposure = child->GetFloat();
                else if (name == "VisualisationScale")
                    visualisationScale = child->GetFloat();
                else if (name == "FogNear")
                    fogNear = child->GetFloat();
                else if (name == "FogFar")
                    fogFar = child->GetFloat();
            }
        }
    }

    if ((loadFlags & LoadPath) != 0) {
        if (const zMetaTag* paths = Section(document, tag, "Paths"))
            aiWorld.FromMetaTag(document, paths);
    }
    if ((loadFlags & LoadCollision) != 0) {
        if (const zMetaTag* settings = Section(document, tag, "GCollide"))
            collision.FromMetaTag(document, settings, (loadFlags & LoadSettings) != 0);
    }
    if ((loadFlags & LoadPhysic) != 0) {
        if (const zMetaTag* settings = Section(document, tag, "Tau")) {
            // Built only after every item has been mapped, since the physics reader resolves items
            // by file UID through this table.
            const TauUidRemap physicsRemap = remap.ForPhysics();
            physics.FromMetaTag(this, document, settings, &physicsRemap, group);
        }
    }

    if (group != nullptr)
        *GlobalLogStream << "Group '" << group->GetName() << "': " << group->GetItemCount() << " item(s), "
                         << group->GetConstraintCount() << " constraint(s).\n";

    // Requires both LoadSettings and LoadCamera. The camera is found by name across the whole
    // scene, not only among items of this read, and a non-camera item with that name is ignored.
    if ((loadFlags & LoadSettings) != 0 && (loadFlags & LoadCamera) != 0) {
        const zMetaTag* current = Section(document, tag, "CurrentCamera");
        if (current != nullptr && current->GetString() != nullptr) {
            zMItem* item = Find(current->GetString());
            if (item != nullptr && item->GetKind() == zMItem::KindCamera)
                currentCamera = &static_cast<zMCamera*>(item)->camera;
        }
    }

    // Proxies read one file after another within one set-up: each read places
    // its own items, and the set-up places every item once at the end.
    zItem::WorldPass pass;
    // With deferWorldUpdates, only this read's items are updated, and worldUpdatesPending stays
    // set for the set-up to finish the job. Otherwise, every scene item is updated from a snapshot
    // of the item list.
    for (zMItem* item : deferWorldUpdates ? created : allItems.Snapshot()) {
        if (item->GetCoreItem() != nullptr)
            item->GetCoreItem()->UpdateWorldMatrix();
    }
    pass.Close();
    worldUpdatesPending = deferWorldUpdates;
    // The ticks are differenced as unsigned values, so a counter wrap still gives the right span.
    // The 0.1 factor gives the milliseconds that are logged.
    const float elapsed = float(uint32_t(GetClockTicks() - started)) * 0.1f;
    *GlobalLogStream << "Done loading scene in " << elapsed << "ms.\n";
    return true;
}

// --- Writer ----------------------------------------------------------------------------

zMetaTag* zScene::LinkInfoAsMetaTag(const zMItem* item, const zGroup* filter, int32_t saveFlags)
{
    // Writes nothing for an unlinked item. The parent must belong to this scene, or the scene is
    // logged as corrupt. With a filter, both ends must be members, and both kinds must be in
    // saveFlags.
    const zItem* core = item != nullptr ? item->GetCoreItem() : nullptr;
    if (core == nullptr || core->link == nullptr)
        return nullptr;
    const zMItem* parent = zMItem::FromCoreItem(core->link);
    if (parent == nullptr || parent->GetScene() != this) {
        LogError("zScene::LinkInfoAsMetaTag") << "Internal error, the scene database seems to be corrupt.\n";
        return nullptr;
    }
    if (filter != nullptr && (!filter->FindMember(item) || !filter->FindMember(parent)))
        return nullptr;
    if ((saveFlags & KindFlag(item)) == 0 || (saveFlags & KindFlag(parent)) == 0)
        return nullptr;
    zMetaTag* link = new (std::nothrow) zMetaTag("Link");
    if (link == nullptr) {
        LogError("zScene::LinkInfoAsMetaTag") << "Failed to allocate link tag.\n";
        return nullptr;
    }
    // The written UIDs are scene UIDs. On reading, they are treated as file UIDs and remapped
    // again.
    link->CreateInteger("Item", item->uid);
    link->CreateInteger("Link", parent->uid);
    return link;
}

zMetaTag* zScene::SkinInfoAsMetaTag(const zMObject* object, const zGroup* filter, int32_t)
{
    // Only objects inside the filter that have bones produce a Skin tag.
    if (object == nullptr || (filter != nullptr && !filter->FindMember(object)) || object->object.boneCount == 0)
        return nullptr;
    zMetaTag* skin = new (std::nothrow) zMetaTag("Skin");
    if (skin == nullptr) {
        LogError("zScene::SkinInfoAsMetaTag") << "Failed to allocate skin tag.\n";
        return nullptr;
    }
    skin->CreateInteger("UId", object->uid);
    const zObject& core = object->object;
    // Bones whose core item has no scene item, or that lie outside the filter, are left out, so
    // the written Index values can have gaps.
    for (uint32_t i = 0; i < core.boneCount && core.bones != nullptr; ++i) {
        const zMItem* bone = zMItem::FromCoreItem(core.bones[i]);
        if (bone == nullptr || (filter != nullptr && !filter->FindMember(bone)))
            continue;
        zMetaTag* boneTag = new (std::nothrow) zMetaTag("Bone");
        if (boneTag == nullptr) {
            LogError("zScene::SkinInfoAsMetaTag") << "Failed to allocate bone tag.\n";
            continue;
        }
        boneTag->CreateInteger("Index", int32_t(i));
        boneTag->CreateInteger("UId", bone->uid);
        // Without stored bind matrices, each bone is written with a default-constructed matrix.
        boneTag->AddChild(core.bindMatrices != nullptr ? core.bindMatrices[i].AsMetaTag("BindMatrix")
                                                       : zMatrix4().AsMetaTag("BindMatrix"));
        skin->AddChild(boneTag);
    }
    return skin;
}

zMetaTag* zScene::AsMetaTag(const zMetaFile* document, const zGroup* filter, int32_t saveFlags)
{
    zModuleTagScope module(8);
    zMetaTag* root = new (std::nothrow) zMetaTag("Scene");
    if (root == nullptr) {
        LogError(WriterMethod) << "Could not create scene root tag to serialize.\n";
        return nullptr;
    }
    // Written only when the scene has includes; the reader accepts a missing Shader section.
    if (!shaderIncludes.IsEmpty()) {
        zMetaTag* shader = root->CreateChild("Shader");
        for (zLinkedListEntry* e = shaderIncludes.GetFirst(); e != nullptr; e = e->next) {
            const zString& name = static_cast<zLinkedListIdEntry*>(e)->id;
            shader->CreateString("Include", name.Get() != nullptr ? name.Get() : "");
        }
    }
    // The script unit is written before the items, whatever saveFlags holds.
    if (zMetaTag* unit = script.AsMetaTag())
        root->AddChild(unit);

    // If any section fails to allocate, the whole tree under root is deleted and the writer
    // returns null.
    zMetaTag* items = new (std::nothrow) zMetaTag("Items");
    if (items == nullptr) {
        LogError(WriterMethod) << "Failed to allocate <Items> root tag.\n";
        delete root;
        return nullptr;
    }
    root->AddChild(items);
    auto member = [&](const zMItem* item) { return filter == nullptr || filter->FindMember(item); };
    // The same kinds and flags as the reader's switch. The pairs are reused for the link pass
    // below.
    const std::pair<zSceneItemList*, int32_t> kinds[] = {
        {&cameras, LoadCamera}, {&objects, LoadObject}, {&lights, LoadLight}, {&triggers, LoadTrigger}};
    for (const auto& [list, flag] : kinds) {
        if ((saveFlags & flag) == 0)
            continue;
        for (zLinkedListEntry* e = list->GetFirst(); e != nullptr; e = e->next) {
            zMItem* item = static_cast<zMItem*>(static_cast<zLinkedListIdEntry*>(e));
            if (!member(item))
                continue;
            zMetaTag* tag = nullptr;
            switch (flag) {
            case LoadCamera: tag = static_cast<zMCamera*>(item)->AsMetaTag(); break;
            case LoadObject: tag = static_cast<zMObject*>(item)->AsMetaTag(); break;
            case LoadLight: tag = static_cast<zMLight*>(item)->AsMetaTag(); break;
            default: tag = static_cast<zTrigger*>(item)->AsMetaTag(); break;
            }
            if (tag == nullptr)
                continue;
            items->AddChild(tag);
            // The content the proxy brought in is written among the items:
            // read back, the proxy must not bring it in a second time.
            if (item->proxy != 0 && item->proxyDone != 0) {
                // ProxyDone is inserted into MItem relative to its Proxy tag. If AddChild returns
                // null, the new tag is deleted here.
                zMetaTag* mitem = tag->FindChild("MItem");
                zMetaTag* done = mitem != nullptr ? new (std::nothrow) zMetaTag("ProxyDone") : nullptr;
                if (done != nullptr && mitem->AddChild(done, mitem->FindChild("Proxy")) == nullptr)
                    delete done;
            }
        }
    }

    zMetaTag* links = new (std::nothrow) zMetaTag("Links");
    if (links == nullptr) {
        LogError(WriterMethod) << "Failed to allocate <Links> root tag.\n";
        delete root;
        return nullptr;
    }
    root->AddChild(links);
    // Every kind is walked here, whatever saveFlags holds, because LinkInfoAsMetaTag tests the
    // flags of both ends itself.
    for (const auto& [list, flag] : kinds) {
        (void)flag;
        for (zLinkedListEntry* e = list->GetFirst(); e != nullptr; e = e->next) {
            if (zMetaTag* link = LinkInfoAsMetaTag(static_cast<zMItem*>(static_cast<zLinkedListIdEntry*>(e)), filter,
                                                   saveFlags))
                links->AddChild(link);
        }
    }

    zMetaTag* skins = new (std::nothrow) zMetaTag("Skins");
    if (skins == nullptr) {
        LogError(WriterMethod) << "Failed to allocate <Skins> root tag.\n";
        delete root;
        return nullptr;
    }
    root->AddChild(skins);
    // Skins are written for every object with bones, with only the filter applied inside
    // SkinInfoAsMetaTag.
    for (zLinkedListEntry* e = objects.GetFirst(); e != nullptr; e = e->next) {
        if (zMetaTag* skin = SkinInfoAsMetaTag(static_cast<zMObject*>(static_cast<zLinkedListIdEntry*>(e)), filter,
                                               saveFlags))
            skins->AddChild(skin);
    }

    if ((saveFlags & LoadPath) != 0) {
        if (zMetaTag* paths = aiWorld.AsMetaTag())
            root->AddChild(paths);
    }
    // A filtered write stops here. Groups, globals, the current camera, collision and physics are
    // written only for the whole scene.
    if (filter != nullptr)
        return root;

    if ((saveFlags & LoadGroup) != 0 && !groups.IsEmpty()) {
        zMetaTag* groupsTag = new (std::nothrow) zMetaTag("Groups");
        if (groupsTag == nullptr) {
            LogError(WriterMethod) << "Failed to allocate <Groups> root tag.\n";
            delete root;
            return nullptr;
        }
        root->AddChild(groupsTag);
        zLinkedListCursor cursor = {};
        // Each group lists its members by scene UID, which the reader remaps as file UIDs.
        while (zGroup* group = groups.NextAs<zGroup>(cursor)) {
            zMetaTag* groupTag = groupsTag->CreateChild("Group");
            groupTag->CreateString("Id", group->GetName().Get() != nullptr ? group->GetName().Get() : "");
            for (const zMItem* item : group->GetItems())
                groupTag->CreateInteger("Item", item->uid);
        }
    }

    if ((saveFlags & LoadGlobals) != 0) {
        zMetaTag* globals = new (std::nothrow) zMetaTag("Globals");
        if (globals == nullptr) {
            LogError(WriterMethod) << "Failed to allocate <Globals> root tag.\n";
            delete root;
            return nullptr;
        }
        root->AddChild(globals);
        globals->AddChild(ColourTag("BackgroundColor", backgroundColor));
        globals->AddChild(ColourTag("AmbientColor", ambientColor));
        globals->CreateFloat("AmbientIntensity", ambientIntensity);
        globals->CreateFloat("TargetExposure", targetExposure);
        // Left out at its default of 1, which the reader restores by resetting the value before it
        // reads Globals.
        if (visualisationScale != 1.0f)
            globals->CreateFloat("VisualisationScale", visualisationScale);
        globals->CreateFloat("FogNear", fogNear);
        globals->CreateFloat("FogFar", fogFar);
        globals->AddChild(ColourTag("FogColor", fogColor));
    }

    // Written by name whatever saveFlags holds, but only for a camera of this scene. The reader
    // uses it only under both LoadSettings and LoadCamera.
    if (currentCamera != nullptr) {
        const zMItem* camera = zMItem::FromCoreItem(currentCamera);
        if (camera != nullptr && camera->GetKind() == zMItem::KindCamera && camera->GetScene() == this)
            root->CreateString("CurrentCamera", NameOf(camera));
    }
    if ((saveFlags & LoadCollision) != 0) {
        if (zMetaTag* settings = collision.AsMetaTag(document))
            root->AddChild(settings);
    }
    if ((saveFlags & LoadPhysic) != 0) {
        if (zMetaTag* settings = physics.AsMetaTag(document, this))
            root->AddChild(settings);
    }
    return root;
}

// Builds the tree in memory for the whole scene, with no filter, and saves it through the parser.
// When AsMetaTag fails, nothing is written.
bool zScene::SaveFile(const char* path, int32_t saveFlags)
{
    if (path == nullptr)
        return false;
    zMetaFile document(path);
    zMetaTag* root = AsMetaTag(&document, nullptr, saveFlags);
    if (root == nullptr)
        return false;
    document.AddRootTag(root);
    return zMetaParser::Save(path, &document);
}
