/*
 * Keeps a group's two-way item membership in step: each item added is appended to the group's
 * items and the group to the item's memberOf, and RemoveItem and the destructor take one mention
 * back out of both. Constraints sit in a plain vector with no back list. The root item is mirrored
 * in its rootOf list through SetRootItem and ForgetRoot. The bulk methods walk the members to
 * relink, move, activate, hide, set up, reset or drive motions; those that run member scripts walk
 * a snapshot, so a member destroyed meanwhile does not break the loop.
 */
#include "manager/scene/zGroup.h"

#include "core/item/zItem.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMItem.h"
#include "manager/motion/zMotion.h"
#include "manager/scene/zScene.h"
#include "physic/dynamics/TauConstraint.h"

#include <algorithm>
#include <new>

namespace {

const char* NameOf(const zString& name)
{
    // A null name reads as the empty string, so log lines never stream a null pointer.
    return name.Get() != nullptr ? name.Get() : "";
}

} // namespace

// core is copied from the owning scene at construction and is not followed if the scene's core
// changes later.
zGroup::zGroup(zScene* owner, const char* name) : zLinkedListIdEntry(name), scene(owner), core(owner->core) {}

namespace {

// Takes one mention of the group out of an item's list of groups.
void Forget(std::vector<zGroup*>& groups, const zGroup* group)
{
    // Only the first match is erased: an item added twice without the duplicate check holds the
    // group twice in memberOf, and each removal takes back exactly one.
    auto at = std::find(groups.begin(), groups.end(), group);
    if (at != groups.end())
        groups.erase(at);
}

} // namespace

zGroup::~zGroup()
{
    // One Forget per entry in items, so duplicate memberships clear every mention of this group in
    // memberOf.
    for (zMItem* item : items)
        Forget(item->memberOf, this);
    ForgetRoot();
}

zMItem* zGroup::Add(zMItem* item, bool checkDuplicates)
{
    if (item == nullptr)
        return nullptr;
    // Without the check the same item may be appended again; that second membership is mirrored by
    // a second memberOf entry.
    if (checkDuplicates && FindMember(item)) {
        LogWarning("zGroup::Add") << "Duplicate group member '" << NameOf(item->GetName()) << "', addition blocked.\n";
        return nullptr;
    }
    // Both lists are appended together so that the destructor and RemoveItem, which undo one
    // mention each, keep them matched.
    items.push_back(item);
    item->memberOf.push_back(this);
    return item;
}

TauConstraint* zGroup::AddConstraint(TauConstraint* constraint, bool checkDuplicates)
{
    if (constraint == nullptr)
        return nullptr;
    if (checkDuplicates && FindConstraintMember(constraint)) {
        LogWarning("zGroup::Add") << "Duplicate group member '" << NameOf(constraint->id) << "', addition blocked.\n";
        return nullptr;
    }
    // The constraint tells the scene when it dies, so no group keeps it then.
    constraint->groupOwner = scene;
    constraints.push_back(constraint);
    return constraint;
}

bool zGroup::AddGroupMembers(const zGroup& other)
{
    // A copy: other may be this group.
    const std::vector<zMItem*> otherItems = other.items.Snapshot();
    // Constraints pass AddConstraint's null test, so only a null entry can stop the second loop.
    const std::vector<TauConstraint*> otherConstraints = other.constraints;
    for (zMItem* item : otherItems) {
        // Stops at the first refusal and leaves the earlier additions in place; with the duplicate
        // check off, only a null item is refused. Adding a group to itself doubles every
        // membership.
        if (Add(item, false) == nullptr)
            return false;
    }
    for (TauConstraint* constraint : otherConstraints) {
        if (AddConstraint(constraint, false) == nullptr)
            return false;
    }
    return true;
}

bool zGroup::RemoveItem(const zMItem* item)
{
    // RemoveFirst drops a single occurrence; only then is the matching single mention taken out of
    // the item's memberOf.
    if (!items.RemoveFirst(item))
        return false;
    // A member: the group holds it as changeable.
    Forget(const_cast<zMItem*>(item)->memberOf, this);
    return true;
}

bool zGroup::RemoveConstraint(const TauConstraint* constraint)
{
    const size_t before = constraints.size();
    // Unlike RemoveItem this erases every occurrence of the constraint, and reports true if there
    // was at least one.
    constraints.erase(std::remove(constraints.begin(), constraints.end(), constraint), constraints.end());
    return constraints.size() != before;
}

bool zGroup::FindMember(const zMItem* item) const
{
    return items.Contains(item);
}

bool zGroup::FindConstraintMember(const TauConstraint* constraint) const
{
    return std::find(constraints.begin(), constraints.end(), constraint) != constraints.end();
}

zMItem* zGroup::FindItem(const char* name) const
{
    for (zMItem* item : items) {
        // A null name never matches, so it always ends in the warning and null.
        if (name != nullptr && item->GetName() == name)
            return item;
    }
    LogWarning("zGroup::FindItem") << "Could not find item '" << (name != nullptr ? name : "") << "' in group '"
                                   << NameOf(id) << "'.\n";
    return nullptr;
}

TauConstraint* zGroup::FindConstraint(const char* name) const
{
    for (TauConstraint* constraint : constraints) {
        if (name != nullptr && constraint->id == name)
            return constraint;
    }
    return nullptr;
}

void zGroup::SetRootItem(zMItem* item)
{
    // Children of the old root are unlinked first. Setting the same root again therefore unlinks
    // its children and the second loop links them straight back, along with any other parentless
    // member.
    if (rootItem != nullptr && rootItem->GetCoreItem() != nullptr) {
        for (zMItem* member : items) {
            zItem* core = member->GetCoreItem();
            if (core != nullptr && core->link == rootItem->GetCoreItem())
                core->SetLink(nullptr);
        }
    }
    if (item != nullptr && item->GetCoreItem() != nullptr) {
        for (zMItem* member : items) {
            zItem* core = member->GetCoreItem();
            // The new root itself is never linked to itself, and members already linked elsewhere
            // keep their parent.
            if (member != item && core != nullptr && core->link == nullptr)
                core->SetLink(item->GetCoreItem());
        }
    }
    // Drops this group from the old root's rootOf before the new root records it, so an item's
    // rootOf lists each group that currently uses it.
    ForgetRoot();
    rootItem = item;
    if (item != nullptr)
        item->rootOf.push_back(this);
}

void zGroup::ForgetRoot()
{
    // rootItem is a weak reference: once that item is destroyed it reads null and there is no list
    // left to clean.
    if (rootItem != nullptr)
        Forget(rootItem->rootOf, this);
    rootItem = nullptr;
}

void zGroup::OffsetMatrix(const zMatrix4& m)
{
    for (zMItem* member : items) {
        zItem* core = member->GetCoreItem();
        // Linked members are skipped; they move with their parents, and moving them too would
        // offset them twice.
        if (core == nullptr || core->link != nullptr)
            continue;
        // Row vectors: the world matrix applies first, then m.
        core->SetMatrix(m * core->worldMatrix, false);
        // The core matrix changes first, then the member refreshes its own transform from it.
        member->UpdateTransform();
    }
}

void zGroup::Activate(bool state)
{
    // A member's "OnActivate" may destroy other members, or this group.
    zItemWalk walk(scene);
    // Walks a snapshot because activation may remove members or this group; members retired
    // meanwhile are skipped.
    for (zMItem* member : items.Snapshot()) {
        if (!member->IsRetired())
            member->Activate(state, false);
    }
}

void zGroup::SetInvisible(bool invisible)
{
    for (zMItem* member : items) {
        if (zItem* core = member->GetCoreItem()) {
            if (invisible)
                core->flags |= zItem::Invisible;
            else
                core->flags &= ~zItem::Invisible;
        }
    }
}

void zGroup::Setup()
{
    // Unlike SetupScript and Activate, no retirement test is made here.
    for (zMItem* member : items.Snapshot())
        member->Setup();
}

void zGroup::SetupScript()
{
    zItemWalk walk(scene);
    for (zMItem* member : items.Snapshot()) {
        if (!member->IsRetired())
            member->SetupScript();
    }
}

void zGroup::Reset(bool callOnReset)
{
    zItemWalk walk(scene);
    const std::vector<zMItem*> members = items.Snapshot();
    // Every member is reset inside one world pass, which is closed before any OnReset script runs,
    // so scripts see finished world matrices.
    zItem::WorldPass pass;
    for (zMItem* member : members)
        member->ResetItem();
    pass.Close();
    if (!callOnReset)
        return;
    for (zMItem* member : members) {
        // Retired members are skipped, as a script run earlier in this loop may have destroyed
        // them; the list is the same snapshot the resets used.
        if (!member->IsRetired() && member->script.SetupFunctionCall("OnReset"))
            member->script.DoFunctionCall(0);
    }
}

void zGroup::SetMotionClockScale(float scale)
{
    for (zMItem* member : items) {
        for (zMotionSlot& slot : member->slots)
            slot.clockScale = scale;
    }
}

void zGroup::SetMotion(const char* name, float fade, float weight)
{
    if (name == nullptr)
        return;
    for (zMItem* member : items) {
        if (member->motions.IsEmpty())
            continue;
        // Members without a motion of that name are left as they are; the motion starts at time 0
        // with the given weight.
        if (zMotion* motion = static_cast<zMotion*>(member->motions.FindByName(name)))
            member->slots[0].Set(motion, fade, weight, 0.0f);
    }
}

void zGroup::SetMotionFromIndex(int32_t index, float fade, float startTime)
{
    for (zMItem* member : items) {
        // The index is checked against each member's own motion count, so one index may play on
        // some members and skip others; the weight is always 1.
        if (index < 0 || index >= member->motions.GetCount())
            continue;
        if (zMotion* motion = static_cast<zMotion*>(static_cast<zLinkedListIdEntry*>(member->motions.Get(index))))
            member->slots[0].Set(motion, fade, 1.0f, startTime);
    }
}
