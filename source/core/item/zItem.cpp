#include "core/item/zItem.h"

#include "framework/math/zMinMax.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

const char* const zItem::RotationOrderNames[RotationOrderCount] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX", "YX"};

namespace {

// Writers leave out values this close to their default.
constexpr float WriteEpsilon = 0.000001f;

bool MatrixDiffersFrom(const zMatrix4& a, const zMatrix4& b)
{
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(a.m[i] - b.m[i]) >= WriteEpsilon)
            return true;
    }
    return false;
}

// The world passes: main thread only, like the items.
bool passesEnabled = true;
uint64_t openPass = 0;
uint64_t passCount = 0;
uint64_t stampValues = 0;
uint64_t worldComputations = 0;
// Set while UpdateWorldMatrix computes the parents of an item top down: each
// then computes itself alone.
bool computingChain = false;

// Changes, in the open passes, of world matrices that an item linked below
// had read there. changeCount counts them; each entry holds the count after
// a change and the smallest depth changed from the entry before it to it.
// Counts and depths both rise along the list (an entry goes once a later
// change reaches as high), so the highest change since a count is the
// first entry past it: a change can reach an item only from above it, and
// most changes (the next item of a chain moved at its turn) are below the
// items still to be checked, which then need no walk up their chain.
struct WorldChange {
    uint64_t count;
    int64_t depth;
};
std::vector<WorldChange> worldChanges;
uint64_t changeCount = 0;

void RecordWorldChange(int64_t depth)
{
    ++changeCount;
    while (!worldChanges.empty() && worldChanges.back().depth >= depth)
        worldChanges.pop_back();
    worldChanges.push_back(WorldChange{changeCount, depth});
}

// Whether a change since that count was at a depth above the given one.
bool ChangedAbove(uint64_t since, uint32_t depth)
{
    if (since == changeCount)
        return false;
    const auto after = std::upper_bound(worldChanges.begin(), worldChanges.end(), since,
                                        [](uint64_t count, const WorldChange& change) { return count < change.count; });
    return after != worldChanges.end() && after->depth < int64_t(depth);
}

} // namespace

zItem::WorldPass::WorldPass() : outer(openPass), opened(passesEnabled)
{
    if (opened)
        openPass = ++passCount;
}

zItem::WorldPass::~WorldPass()
{
    Close();
}

void zItem::WorldPass::Close()
{
    if (!opened)
        return;
    opened = false;
    openPass = outer;
    if (outer == 0)
        worldChanges.clear();
    else
        // What the outer pass knew of every item may be out of date.
        RecordWorldChange(-1);
}

void zItem::WorldPass::SetEnabled(bool enabled)
{
    passesEnabled = enabled;
}

uint64_t zItem::GetWorldComputations()
{
    return worldComputations;
}

uint64_t zItem::NewStampValue()
{
    return ++stampValues;
}

zItem::zItem(Tavrin* owner) : core(owner)
{
}

void zItem::GetMinMax(zMinMax& out)
{
    out.min = worldMatrix.GetRow(3, true);
    out.max = out.min;
}

bool zItem::FollowsLink() const
{
    return orientationMethod != OrientationExternal && link != nullptr && linkSuspended == 0;
}

bool zItem::IsWorldCurrent()
{
    // Up the chain while nothing above may have changed since an item was
    // last known current; the first item that tells settles it.
    zItem* top = this;
    bool current = true;
    for (;;) {
        if (top->frozen != 0)
            break;
        const WorldStamp& s = top->stamp;
        if (s.pass != openPass || s.underLookAt) {
            current = false;
            break;
        }
        if (!ChangedAbove(s.checked, s.depth) || !top->FollowsLink())
            break;
        if (s.parentValue != top->link->stamp.value) {
            current = false;
            break;
        }
        top = top->link;
    }
    // Stale items below a stale one are computed again anyway.
    for (zItem* n = this;; n = n->link) {
        if (current)
            n->stamp.checked = changeCount;
        else
            n->stamp.pass = 0;
        if (n == top)
            break;
    }
    return current;
}

void zItem::MarkWorldStale()
{
    // The items below that read the matrix must look up to this one.
    if (openPass != 0 && passesEnabled && stamp.readInPass == openPass)
        RecordWorldChange(stamp.depth);
    stamp.pass = 0;
}

void zItem::NoteWorldChange(uint32_t depth)
{
    if (openPass != 0 && passesEnabled && stamp.readInPass == openPass)
        RecordWorldChange(depth);
    stamp.value = NewStampValue();
}

void zItem::Stamp(const zMatrix4& before, zItem* parent)
{
    const uint32_t depth = parent == nullptr ? 0 : parent->stamp.depth + (parent->stamp.depth < UINT32_MAX ? 1 : 0);
    const bool underLookAt = (flags & HasTarget) != 0 || (parent != nullptr && parent->stamp.underLookAt);
    // The items below must learn of a move in the chain (their depths
    // follow this one's) or of a look-at above them as they learn of a
    // change of the matrix.
    if (stamp.value == 0 || depth != stamp.depth || underLookAt != stamp.underLookAt ||
        std::memcmp(&before, &worldMatrix, sizeof(zMatrix4)) != 0)
        NoteWorldChange(std::min(depth, stamp.depth));
    stamp.depth = depth;
    stamp.underLookAt = underLookAt;
    stamp.parentValue = parent != nullptr ? parent->stamp.value : 0;
    stamp.pass = openPass;
    stamp.checked = changeCount;
    if (parent != nullptr)
        parent->stamp.readInPass = openPass;
}

void zItem::UpdateWorldMatrix()
{
    if (frozen != 0)
        return;
    const bool inPass = openPass != 0 && passesEnabled;
    if (!computingChain && FollowsLink()) {
        // The parents that need it first, from the top of the chain down, each
        // through its own UpdateWorldMatrix (a light's frustum follows its
        // matrix) but without walking up again: a loop, not a recursion, so
        // no depth of linking runs out of stack.
        static std::vector<zItem*> chain;
        chain.clear();
        for (zItem* n = link; n != nullptr; n = n->link) {
            if (inPass ? n->IsWorldCurrent() : n->frozen != 0)
                break;
            chain.push_back(n);
            if (!n->FollowsLink())
                break;
        }
        if (!chain.empty()) {
            computingChain = true;
            for (size_t i = chain.size(); i-- > 0;)
                chain[i]->UpdateWorldMatrix();
            computingChain = false;
        }
    }
    ++worldComputations;
    zMatrix4 before;
    if (inPass)
        before = worldMatrix;
    zItem* parent = nullptr;
    if (orientationMethod != OrientationExternal) {
        ComputeLocalMatrix();
        if (link != nullptr && linkSuspended == 0) {
            parent = link;
            worldMatrix = parent->worldMatrix * localMatrix;
            if ((flags & LinkOnlyPosition) != 0) {
                const zVector translation = worldMatrix.GetRow(3);
                worldMatrix = zMatrix4::FromMatrix3(orientation);
                worldMatrix.SetRow(3, translation);
            }
        } else {
            worldMatrix = localMatrix;
        }
        if ((flags & HasTarget) != 0) {
            zMatrix3 r;
            worldMatrix.Decompose(nullptr, nullptr, &r);
            const zMatrix3 e = zMatrix3::FromEuler(targetOffsetRotation.x, targetOffsetRotation.y,
                                                   targetOffsetRotation.z, DefaultRotationOrder);
            r = r * e;
            orientation = r;
            const zVector translation = worldMatrix.GetRow(3);
            const zVector direction(target.x - translation.x, target.y - translation.y, target.z - translation.z);
            const zMatrix3 d = zMatrix3::FromDirection(direction);
            worldMatrix = worldMatrix * zMatrix4::FromMatrix3(r.Transposed() * d);
        }
    }
    inverseWorldMatrix = worldMatrix.InverseAffine();
    if (inPass)
        Stamp(before, parent);
}

void zItem::GetProjectionMatrix(zMatrix4& out)
{
    out.MakeIdentity();
}

void zItem::ComputeFrustum(zFrustum&, float, float)
{
}

zFrustum* zItem::GetFrustum()
{
    return nullptr;
}

float zItem::GetZNear()
{
    return 0.2f;
}

float zItem::GetZFar()
{
    return 500.0f;
}

void zItem::SetZNear(float)
{
}

void zItem::SetZFar(float)
{
}

void zItem::SetLink(zItem* parent)
{
    if (parent == this) {
        LogError("zItem::SetLink") << "Cannot link item to itself.\n";
        return;
    }
    // Only an item something refers to can hang above parent: a new item is
    // linked without a walk up the chain.
    if (parent != nullptr && HasWeakRefs()) {
        for (zItem* n = parent; n->link != nullptr; n = n->link) {
            if (n->link == this) {
                n->SetLink(link);
                LogWarning("zItem::SetLink") << "Deadlock detected, link chain has been corrected.\n";
                break;
            }
        }
    }
    link = parent;
    MarkWorldStale();
}

bool zItem::IsLinkedTo(const zItem* other) const
{
    if (other == nullptr)
        return false;
    for (const zItem* n = this; n != nullptr; n = n->link) {
        if (n == other)
            return true;
    }
    return false;
}

void zItem::SetTarget(const zVector* point)
{
    if (point == nullptr) {
        flags &= ~HasTarget;
        return;
    }
    flags |= HasTarget;
    target.x = point->x;
    target.y = point->y;
    target.z = point->z;
}

void zItem::SetOrientationMethod(int32_t method)
{
    if (method == OrientationEuler)
        rotation = orientation.ToEuler(rotationOrder);
    else if (method == OrientationQuaternion)
        quaternion = zQuaternion::FromMatrix3(orientation);
    orientationMethod = method;
}

void zItem::ComputeLocalMatrix()
{
    if ((flags & HasTarget) == 0) {
        if (orientationMethod == OrientationEuler)
            orientation = zMatrix3::FromEuler(rotation.x, rotation.y, rotation.z, rotationOrder);
        else if (orientationMethod == OrientationQuaternion)
            orientation = quaternion.ToMatrix3();
    }
    // Pivot, then scale, then rotation, then translation.
    localMatrix = zMatrix4::TranslationMatrix(position) * zMatrix4::FromMatrix3(orientation) *
                  zMatrix4::ScaleMatrix(scale) * offsetMatrix.GetMatrix();
}

void zItem::SetMatrix(const zMatrix4& m, bool local)
{
    const zMatrix4 l = (local || link == nullptr) ? m : link->inverseWorldMatrix * m;
    zVector newPosition;
    zVector newScale;
    zMatrix3 q;
    l.Decompose(&newPosition, &newScale, &q);
    position = newPosition;
    scale = newScale;
    rotation = q.ToEuler(rotationOrder);
    quaternion = zQuaternion::FromMatrix3(q);
    orientation = q;
    if (local) {
        localMatrix = m;
        worldMatrix = link != nullptr ? link->worldMatrix * m : m;
    } else {
        localMatrix = l;
        worldMatrix = m;
    }
    NoteWorldChange(stamp.depth);
    MarkWorldStale();
}

int32_t zItem::RotationOrderFromName(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < RotationOrderCount; ++i) {
        if (std::strcmp(name, RotationOrderNames[i]) == 0)
            return i;
    }
    return -1;
}

bool zItem::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    if (tag == nullptr) {
        LogError("zItem::FromMetaTag") << "Could not parse item. No tag given.\n";
        return false;
    }
    if (!tag->GetName().EqualsCString("Item")) {
        LogError("zItem::FromMetaTag") << "Could not parse item. Root tag id is incorrect (" << tag->GetName()
                                       << ").\n";
        return false;
    }

    flags = 0;
    position = zVector(0.0f, 0.0f, 0.0f);
    rotation = zVector(0.0f, 0.0f, 0.0f);
    orientation = zMatrix3();
    quaternion = zQuaternion();
    scale = zVector(1.0f, 1.0f, 1.0f);
    offsetMatrix.Set(zMatrix4());
    orientationMethod = OrientationEuler;
    alpha = 1.0f;

    for (zMetaTag* child = tag->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        const zString& name = child->GetName();
        // The name is the child's own; a shortcut child reads its target's value.
        const zMetaTag* value = document != nullptr ? zMetaTag::ResolveShortcut(child, document) : child;
        if (value == nullptr)
            continue;
        if (name.EqualsCString("OffsetPosition")) {
            zVector v;
            v.FromMetaTag(value);
            offsetMatrix.SetRow(3, v, true);
        } else if (name.EqualsCString("OffsetMatrix")) {
            offsetMatrix.FromMetaTag(document, value);
        } else if (name.EqualsCString("Position")) {
            position.FromMetaTag(value);
        } else if (name.EqualsCString("Rotation")) {
            rotation.FromMetaTag(value);
        } else if (name.EqualsCString("OrientationQuaternion")) {
            quaternion.FromMetaTag(document, value);
        } else if (name.EqualsCString("OrientationMatrix")) {
            orientation.FromMetaTag(document, value);
        } else if (name.EqualsCString("Scale")) {
            scale.FromMetaTag(value);
        } else if (name.EqualsCString("Target")) {
            target.FromMetaTag(value);
        } else if (name.EqualsCString("TargetOffsetRotation")) {
            targetOffsetRotation.FromMetaTag(value);
        } else if (name.EqualsCString("ItemFlag")) {
            for (const zMetaTag* bit = value->GetFirstChild(); bit != nullptr; bit = bit->GetNextSibling()) {
                if (bit->GetName().EqualsCString("HasTarget"))
                    flags |= HasTarget;
                else if (bit->GetName().EqualsCString("Invisible"))
                    flags |= Invisible;
                else if (bit->GetName().EqualsCString("LinkOnlyPosition"))
                    flags |= LinkOnlyPosition;
            }
        } else if (name.EqualsCString("OrientationMethod")) {
            const char* text = value->GetString();
            if (text != nullptr && std::strcmp(text, "Euler") == 0) {
                orientationMethod = OrientationEuler;
            } else if (text != nullptr && std::strcmp(text, "Matrix") == 0) {
                orientationMethod = OrientationMatrix;
            } else if (text != nullptr && std::strcmp(text, "Quaternion") == 0) {
                orientationMethod = OrientationQuaternion;
            } else {
                LogWarning("zItem::FromMetaTag")
                    << "Unknown orientation method '" << (text != nullptr ? text : "") << "'.\n";
            }
        } else if (name.EqualsCString("RotationOrder")) {
            const char* text = value->GetString();
            const int32_t order = RotationOrderFromName(text);
            if (order >= 0)
                rotationOrder = order;
            else
                LogWarning("zItem::FromMetaTag") << "Unknown rotation order '" << (text != nullptr ? text : "")
                                                 << "'.\n";
        } else {
            LogWarning("zItem::FromMetaTag") << "Unknown tag '" << name << "' in <Item>.\n";
        }
    }
    return true;
}

zMetaTag* zItem::AsMetaTag(const zMetaFile*) const
{
    zMetaTag* tag = zMetaTag::NewRoot("Item", "zItem::AsMetaTag",
                                      {"Could not serialize item. Failed to create root tag.\n"});
    if (tag == nullptr)
        return nullptr;
    if (MatrixDiffersFrom(offsetMatrix.GetMatrix(), IdentityMatrix4))
        tag->AddChild(offsetMatrix.AsMetaTag("OffsetMatrix"));
    if (position.DiffersFrom(zVector(0.0f, 0.0f, 0.0f)))
        tag->AddChild(position.AsMetaTag("Position"));
    if (rotation.DiffersFrom(zVector(0.0f, 0.0f, 0.0f)))
        tag->AddChild(rotation.AsMetaTag("Rotation"));
    if (scale.DiffersFrom(zVector(1.0f, 1.0f, 1.0f)))
        tag->AddChild(scale.AsMetaTag("Scale"));
    tag->AddChild(quaternion.AsMetaTag("OrientationQuaternion"));
    tag->AddChild(orientation.AsMetaTag("OrientationMatrix"));
    if (flags != 0) {
        zMetaTag* flagTag = tag->CreateChild("ItemFlag");
        if (flagTag == nullptr)
            LogWarning("zItem::AsMetaTag") << "Could not allocate the item flag tag.\n";
        else if ((flags & HasTarget) != 0)
            flagTag->CreateChild("HasTarget");
        if (flagTag != nullptr && (flags & Invisible) != 0)
            flagTag->CreateChild("Invisible");
        if (flagTag != nullptr && (flags & LinkOnlyPosition) != 0)
            flagTag->CreateChild("LinkOnlyPosition");
    }
    tag->AddChild(target.AsMetaTag("Target"));
    if (targetOffsetRotation.DiffersFrom(zVector(0.0f, 0.0f, 0.0f)))
        tag->AddChild(targetOffsetRotation.AsMetaTag("TargetOffsetRotation"));
    if (orientationMethod == OrientationMatrix)
        tag->CreateString("OrientationMethod", "Matrix");
    else if (orientationMethod == OrientationQuaternion)
        tag->CreateString("OrientationMethod", "Quaternion");
    if (rotationOrder != DefaultRotationOrder && rotationOrder >= 0 && rotationOrder < RotationOrderCount)
        tag->CreateString("RotationOrder", RotationOrderNames[rotationOrder]);
    return tag;
}
