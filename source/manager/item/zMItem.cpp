/*
 * Ties one managed scene item to its script unit, physics body and collision item, and keeps the
 * scene's registries, the physics and collision worlds and the script callbacks in step with the
 * item's active flag and lifetime. The constructor cross-links body and collision item and
 * registers with the scene; AttachCoreItem then points the core item, body and collision item back
 * at their owners. Setup and ApplyMembership put the body and collision item into the worlds while
 * the item is active, and Activate can spread a change to items linked to this one. Retire undoes
 * all registration once, and FromMetaTag and AsMetaTag round-trip the persisted fields by child
 * tag name.
 */
#include "manager/item/zMItem.h"

#include "core/item/zItem.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMItemSceneServices.h"
#include "manager/motion/zChannel.h"
#include "physic/collision/GCollide.h"
#include "physic/dynamics/Tau.h"
#include "script/SqSafePtr.h"
#include "script/zScriptMaster.h"

#include <new>

// The body and collision item point at each other, and the item is registered and marked active in
// the scene's list here, before any core item or world membership exists.
zMItem::zMItem(zMItemSceneServices* owningScene)
    : scene(owningScene), script(owningScene->GetScriptMaster()), body(owningScene->GetPhysicWorld())
{
    script.SetOwner(this, SqPtrItem);
    body.collisionItem = &collisionItem;
    collisionItem.body = &body;
    scene->RegisterItem(this);
    scene->SetItemActive(this, true);
}

zMItem::~zMItem()
{
    // Retire returns at once if it already ran, so destroying an explicitly retired item does no
    // second teardown.
    Retire();
}

void zMItem::SetName(const char* name)
{
    id.Assign(name);
    scene->ItemRenamed(this);
}

// The scene is told only on a real change and gets the old value: setting 5 twice notifies once.
void zMItem::SetUid(int32_t value)
{
    const int32_t previous = uidValue;
    uidValue = value;
    if (value != previous)
        scene->ItemUidChanged(this, previous);
}

zMItem* zMItem::FromCoreItem(const zItem* item)
{
    // Null gives null; otherwise this relies on AttachCoreItem having stored the owner.
    return item != nullptr ? static_cast<zMItem*>(item->owner) : nullptr;
}

// The item is dereferenced, so it must not be null; the body and collision item take the core
// item, not this wrapper, as owner.
void zMItem::AttachCoreItem(zItem* item, int32_t itemKind)
{
    coreItem = item;
    kind = itemKind;
    item->owner = this;
    body.owner = item;
    collisionItem.owner = item;
    scene->CoreItemAttached(this);
}

void zMItem::Retire()
{
    if (retired)
        return;
    // The flag is set first so that a re-entrant Retire from the "OnDelete" script returns early;
    // the script runs while the item is still registered and in both worlds.
    retired = true;
    if (script.SetupFunctionCall("OnDelete"))
        script.DoFunctionCall(0);
    scene->UnregisterItem(this);
    scene->GetCollisionSystem()->RemoveItem(&collisionItem);
    scene->GetPhysicWorld()->RemoveItem(&body, true);
    scene->UnlinkItemChilds(this);
    // Script-side handles are invalidated last, after every scene and world reference is gone.
    SqSafePtrInvalidate(this);
    // The shapes go with the collision item; scripts may hold their handles.
    for (const GColShape* shape = collisionItem.GetFirstShape(); shape != nullptr; shape = GColItem::NextShape(shape))
        SqSafePtrInvalidate(shape);
}

// On failure the target is left untouched; the stored pointers reach into the core item and last
// only as long as it does.
bool zMItem::GetChannelTarget(int32_t channelId, zChannelTarget& target)
{
    if (coreItem == nullptr)
        return false;
    switch (channelId) {
    // Orientation fills the quaternion field, while every other channel fills value with one float
    // component.
    case ChannelOrientation: target.quaternion = &coreItem->quaternion; return true;
    case ChannelPositionX: target.value = &coreItem->position.x; return true;
    case ChannelPositionY: target.value = &coreItem->position.y; return true;
    case ChannelPositionZ: target.value = &coreItem->position.z; return true;
    case ChannelRotationX: target.value = &coreItem->rotation.x; return true;
    case ChannelRotationY: target.value = &coreItem->rotation.y; return true;
    case ChannelRotationZ: target.value = &coreItem->rotation.z; return true;
    case ChannelScaleX: target.value = &coreItem->scale.x; return true;
    case ChannelScaleY: target.value = &coreItem->scale.y; return true;
    case ChannelScaleZ: target.value = &coreItem->scale.z; return true;
    default: return false;
    }
}

void zMItem::UpdateTransform()
{
    if (coreItem != nullptr)
        coreItem->UpdateWorldMatrix();
}

void zMItem::Setup()
{
    collisionItem.Setup();
    // setUp is set before ApplyMembership, so later loads through FromMetaTag also refresh world
    // membership.
    setUp = true;
    ApplyMembership(true);
}

void zMItem::ApplyMembership(bool worlds)
{
    // With worlds false only the scene's active list changes; the body and collision item stay
    // where they are.
    scene->SetItemActive(this, active != 0);
    if (!worlds)
        return;
    Tau* physics = scene->GetPhysicWorld();
    GCollide* collision = scene->GetCollisionSystem();
    if (active != 0) {
        physics->AddItem(&body);
        collision->AddItem(&collisionItem);
    } else {
        physics->RemoveItem(&body, false);
        collision->RemoveItem(&collisionItem);
    }
}

namespace {

class ActivateLinked : public zMItemVisitor {
public:
    ActivateLinked(zMItem* root, bool active) : root(root), active(active) {}

    void Visit(zMItem* item) override
    {
        // Linked items are switched non-recursively, so each visit reaches only items linked to
        // the root, never their own linked items.
        if (item != root && item->GetCoreItem() != nullptr && item->GetCoreItem()->IsLinkedTo(root->GetCoreItem()))
            item->Activate(active, false);
    }

private:
    zMItem* root;
    bool active;
};

} // namespace

void zMItem::Activate(bool newActive, bool recursive)
{
    // Returns when the state would not change or the item is retired.
    if ((active != 0) == newActive || retired)
        return;
    // The linked items' "OnActivate" may destroy this one.
    zItemWalk walk(scene);
    active = newActive ? 1 : 0;
    // The logic clock restarts only on activation; deactivation keeps its value.
    if (newActive)
        logicTime = 0.0f;
    ApplyMembership(true);
    if (recursive && coreItem != nullptr) {
        ActivateLinked linked(this, newActive);
        scene->VisitItems(linked);
        // A linked item's script may have retired this item during the visit, so its own
        // "OnActivate" is skipped then.
        if (retired)
            return;
    }
    if (script.SetupFunctionCall("OnActivate")) {
        // The callback receives the new state as its single boolean argument.
        sq_pushbool(script.GetScriptMaster()->GetVM(), newActive ? SQTrue : SQFalse);
        script.DoFunctionCall(1);
    }
}

void zMItem::SetupScript()
{
    if (retired)
        return;
    // "OnSetup" may destroy the item.
    zItemWalk walk(scene);
    // The unit is opened only if not already open, and "OnSetup" runs only when that open
    // succeeds.
    if (!script.IsOpened() && script.OpenScriptUnit() && script.SetupFunctionCall("OnSetup"))
        script.DoFunctionCall(0);
    if (retired)
        return;
    // The logic-update and trigger lists are chosen from the callbacks the script defines.
    if (script.HasCallback(zItemScriptUnit::OnLogicUpdate))
        scene->AddToLogicUpdateList(this);
    if (script.HasCallback(zItemScriptUnit::OnTrigger))
        scene->AddToTriggerWatchList(this);
}

void zMItem::SetPriority(float value)
{
    priority = value;
    // Only lights have an ordering that depends on priority.
    if (kind == KindLight)
        scene->SortLightsByPriority();
}

void zMItem::RecordLocation()
{
    if (coreItem == nullptr)
        return;
    // Snapshots the current world matrix, which ApplyRecordedLocation can restore later.
    recordedLocation = coreItem->worldMatrix;
    hasRecordedLocation = 1;
}

void zMItem::ApplyRecordedLocation()
{
    if (coreItem == nullptr || hasRecordedLocation == 0)
        return;
    // After writing the matrix back, UpdateTransform recomputes the world matrix from it.
    coreItem->SetMatrix(recordedLocation, false);
    UpdateTransform();
}

void zMItem::SetLogicTransformation(const zMatrix4& m)
{
    // Both are set to m, leaving no difference between the previous and current transformation.
    logicTransformation = m;
    previousLogicTransformation = m;
}

namespace {

const char* StringOf(const zMetaTag* tag)
{
    // A missing string becomes "" so callers can assign it directly.
    const char* text = tag->GetString();
    return text != nullptr ? text : "";
}

int32_t IntegerOf(const zMetaTag* tag)
{
    // Non-integer tags yield NoInteger instead of a converted value.
    return tag->GetType() == zMetaTag::TypeInteger ? tag->GetInteger() : zMetaTag::NoInteger;
}

} // namespace

bool zMItem::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    if (tag == nullptr)
        return false;
    if (!(tag->GetName() == "MItem")) {
        LogError("zMItem::FromMetaTag") << "Could not parse managed item. Root tag id is incorrect (" << tag->GetName()
                                        << ").\n";
        return false;
    }
    // Presence-only tags such as Active only ever set their flag to 1, so these are reset first;
    // priority, logic frequency, proxy scene, group and flag, and the billboard bits are not reset
    // and keep earlier values when their tags are absent.
    toolSpecific = 0;
    active = 0;
    hasRecordedLocation = 0;
    recordedLocation = zMatrix4();
    proxy = 0;
    proxyDone = 0;
    proxyLink = nullptr;
    proxyRootParameterTarget.Assign("");
    logicTime = 0.0f;
    // Stays -1 when no UId child exists; it is applied through SetUid once all children are read.
    int32_t readUid = -1;

    zLinkedListCursor cursor = {};
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        const zString& name = child->GetName();
        if (name == "Id") {
            SetName(StringOf(child));
        } else if (name == "UId") {
            readUid = IntegerOf(child);
        } else if (name == "Proxy") {
            proxy = 1;
        } else if (name == "ProxyDone") {
            proxyDone = 1;
        } else if (name == "ProxyScene") {
            proxyScene.Assign(StringOf(child));
        } else if (name == "ProxyGroup") {
            proxyGroup.Assign(StringOf(child));
        } else if (name == "ProxyFlag") {
            proxyFlag = IntegerOf(child);
        } else if (name == "Active") {
            active = 1;
        } else if (name == "ToolSpecific") {
            toolSpecific = 1;
        } else if (name == "Billboard") {
            billboardFlags |= BillboardFlag;
        } else if (name == "ProxyRootParamTo") {
            proxyRootParameterTarget.Assign(StringOf(child));
        } else if (name == "InitialMatrix") {
            zMatrix4 m;
            // The recorded location is marked only if the matrix parses.
            if (m.FromMetaTag(document, child)) {
                recordedLocation = m;
                hasRecordedLocation = 1;
            }
        } else if (name == "Priority") {
            priority = child->GetFloat();
        } else if (name == "ScriptLogicFq") {
            logicFrequency = child->GetFloat();
        } else if (name == "MotionPlayer") {
            zMotionPlayer::FromMetaTag(document, child);
        } else if (name == "ScriptUnit") {
            script.FromMetaTag(document, child);
        } else if (name == "GColItem") {
            collisionItem.FromMetaTag(document, child);
        } else if (name == "TauItem") {
            body.FromMetaTag(document, child);
        } else {
            // Unknown children are logged and skipped; they do not fail the load.
            LogWarning("zMItem::FromMetaTag") << "Unknown tag '" << name << "' in <MItem>.\n";
        }
    }
    SetUid(readUid);
    // The flag may have changed under the lists and worlds.
    ApplyMembership(setUp || active == 0);
    // A negative UID fails the load, though every field read above has already been applied.
    if (uid < 0) {
        LogError("zMItem::FromMetaTag") << "Managed item '" << id << "' UID is invalid.\n";
        return false;
    }
    return true;
}

zMetaTag* zMItem::AsMetaTag() const
{
    // The nothrow allocation turns memory exhaustion into a null return instead of an exception.
    zMetaTag* root = new (std::nothrow) zMetaTag("MItem");
    if (root == nullptr) {
        LogError("zMItem::AsMetaTag") << "Could not create managed root tag to serialize.\n";
        return nullptr;
    }
    root->CreateString("Id", id.Get() != nullptr ? id.Get() : "");
    root->CreateInteger("UId", uid);
    if (proxy != 0)
        root->CreateChild("Proxy");
    // Empty or missing strings are omitted, while ProxyFlag, Priority and ScriptLogicFq are always
    // written.
    if (proxyScene.Get() != nullptr && proxyScene.Get()[0] != '\0')
        root->CreateString("ProxyScene", proxyScene.Get());
    if (proxyGroup.Get() != nullptr && proxyGroup.Get()[0] != '\0')
        root->CreateString("ProxyGroup", proxyGroup.Get());
    root->CreateInteger("ProxyFlag", proxyFlag);
    if (proxyRootParameterTarget.Get() != nullptr && proxyRootParameterTarget.Get()[0] != '\0')
        root->CreateString("ProxyRootParamTo", proxyRootParameterTarget.Get());
    if (active != 0)
        root->CreateChild("Active");
    if (toolSpecific != 0)
        root->CreateChild("ToolSpecific");
    if ((billboardFlags & BillboardFlag) != 0)
        root->CreateChild("Billboard");
    if (hasRecordedLocation != 0)
        root->AddChild(recordedLocation.AsMetaTag("InitialMatrix"));
    root->CreateFloat("Priority", priority);
    root->CreateFloat("ScriptLogicFq", logicFrequency);
    // FromMetaTag matches children by name, so the order of these component tags does not affect
    // reading them back.
    root->AddChild(zMotionPlayer::AsMetaTag());
    root->AddChild(script.AsMetaTag());
    root->AddChild(collisionItem.AsMetaTag());
    root->AddChild(body.AsMetaTag());
    return root;
}
