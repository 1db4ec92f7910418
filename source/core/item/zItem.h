#pragma once

#include "framework/data_structure/zWeakRef.h"
#include "framework/math/zMatrix3.h"
#include "framework/math/zMatrix4.h"
#include "framework/math/zQuaternion.h"
#include "framework/math/zVector.h"

#include <cstdint>

class Tavrin;
class zFrustum;
class zMetaFile;
class zMetaTag;
class zMinMax;

// The transformable thing of the engine core: position, rotation and scale in
// several interchangeable forms, a pivot, an optional look-at target and a
// parent link, from which it computes its local, world and inverse world
// matrices. Matrices follow the row-vector reading of the math library, so a
// chain "A then B" is the code product B * A. Main thread only.
// Items that link to this one, in any scene, lose the link when it is
// destroyed (a zWeakRef parent).
class zItem : public zWeakTarget {
public:
    // Where the rotation comes from.
    enum : int32_t {
        OrientationEuler = 0,
        OrientationMatrix = 1,
        OrientationQuaternion = 2,
        // The world matrix is set from outside and never recomputed.
        OrientationExternal = 3,
    };

    // Flag bits.
    static constexpr uint32_t HasTarget = 1;
    static constexpr uint32_t Invisible = 2;
    static constexpr uint32_t LinkOnlyPosition = 4;

    // Euler orders by their ZML names ("XYZ" applies x first, then y, then z);
    // the numbers are those of zMatrix3::FromEuler.
    static constexpr int32_t RotationOrderCount = 7;
    static const char* const RotationOrderNames[RotationOrderCount];
    static constexpr int32_t DefaultRotationOrder = 4;

    // A walk that computes many items' world matrices in a row (a frame's
    // transformations, the placements before a physics step, a file's items):
    // while one is open, UpdateWorldMatrix still computes the item it is
    // called on, but a parent it reaches is computed again only when that
    // could change its matrix: when it was not computed in this pass, or a
    // parent above it changed since, or it or an item above it looks at a
    // target (a look-at feeds its own result back into its next computation,
    // so those are computed as often as without a pass). So each matrix of a
    // chain is computed about once, where the walk would compute the whole
    // chain above every item, and every matrix is the one computing it again
    // would give, bit for bit. Inside a pass, an item's placement (position,
    // rotation, scale, orientation, method, flags, target) may change only
    // just before its own UpdateWorldMatrix; whoever changes it otherwise
    // calls MarkWorldStale. SetLink and SetMatrix look after themselves.
    // No script may run while a pass is open. Passes nest. Main thread only.
    class WorldPass {
    public:
        WorldPass();
        ~WorldPass();
        WorldPass(const WorldPass&) = delete;
        WorldPass& operator=(const WorldPass&) = delete;

        // Ends the pass before its scope does (before a call into scripts);
        // nothing the second time.
        void Close();
        // Off, no pass opens, an open one is ignored, and every
        // UpdateWorldMatrix computes the whole chain above its item: the
        // reference the passes are compared with.
        static void SetEnabled(bool enabled);

    private:
        uint64_t outer;
        bool opened;
    };

    explicit zItem(Tavrin* owner);
    zItem(const zItem&) = default;
    zItem& operator=(const zItem&) = default;

    // Slot order matters to the kind classes that replace these.
    virtual void GetMinMax(zMinMax& out);
    virtual void UpdateWorldMatrix();
    virtual void GetProjectionMatrix(zMatrix4& out);
    virtual void ComputeFrustum(zFrustum& frustum, float nearDistance, float farDistance);
    virtual zFrustum* GetFrustum();
    virtual float GetZNear();
    virtual float GetZFar();
    virtual void SetZNear(float value);
    virtual void SetZFar(float value);
    // Kinds own memory of their own and are deleted through this base.
    virtual ~zItem() = default;

    // Links under parent (null unlinks); the parent is borrowed, and the link
    // reads null once the parent is destroyed. A self link is refused; a
    // link that would close a cycle first moves the item of parent's chain
    // that hangs under this one to this item's former parent.
    void SetLink(zItem* parent);
    // True when other is this item or an item up its link chain.
    bool IsLinkedTo(const zItem* other) const;
    // A point sets HasTarget and the target; null clears HasTarget only.
    void SetTarget(const zVector* point);
    void SetOrientationMethod(int32_t method);
    void ComputeLocalMatrix();
    // Decomposes m into position, scale and rotation; m is a local matrix when
    // local is true, else a world matrix. The inverse world matrix is left
    // for the next UpdateWorldMatrix.
    void SetMatrix(const zMatrix4& m, bool local);
    // The placement changed after the world matrix was computed in the open
    // pass (see WorldPass): an item linked below this one computes it again.
    void MarkWorldStale();
    // World matrices computed since the program started (a diagnostic: the
    // passes keep a chain's computations in proportion to its items).
    static uint64_t GetWorldComputations();

    // The "Item" tag. The reader leaves the world matrix to its caller.
    bool FromMetaTag(const zMetaFile* document, const zMetaTag* tag);
    // A new "Item" tag (the caller owns it), or null.
    zMetaTag* AsMetaTag(const zMetaFile* document = nullptr) const;

    // The rotation order of a ZML name, or -1.
    static int32_t RotationOrderFromName(const char* name);

    Tavrin* core;
    // The parent; not owned, null once it is destroyed.
    zWeakRef<zItem> link;
    int32_t orientationMethod = OrientationEuler;
    // While set the parent's world matrix is not applied (the physics drives the item).
    uint8_t linkSuspended = 0;
    uint32_t flags = 0;
    zVector target = {0.0f, 0.0f, 1.0f, 1.0f};
    float alpha = 1.0f;
    // Euler angles (radians, order 4) applied after the look-at.
    zVector targetOffsetRotation;
    zVector position;
    // Euler angles in radians, in rotationOrder.
    zVector rotation;
    zVector scale = {1.0f, 1.0f, 1.0f, 1.0f};
    // Pivot: applied first to every point of the item.
    zTransformMatrix offsetMatrix;
    int32_t rotationOrder = DefaultRotationOrder;
    zQuaternion quaternion;
    // The rotation actually used.
    zMatrix3 orientation;
    zMatrix4 localMatrix;
    zMatrix4 previousWorldMatrix;
    zMatrix4 worldMatrix;
    zMatrix4 inverseWorldMatrix;
    // The object that embeds the item.
    void* owner = nullptr;
    // While set UpdateWorldMatrix leaves every matrix as it is.
    uint8_t frozen = 0;

private:
    // What the world passes know of the world matrix. Values, passes and
    // change counts come from 64-bit counters that never wrap in a program's
    // life. A copied item's matrix counts as changed, and as stale.
    struct WorldStamp {
        WorldStamp() = default;
        WorldStamp(const WorldStamp&) : value(NewStampValue()) {}
        WorldStamp& operator=(const WorldStamp&)
        {
            value = NewStampValue();
            parentValue = pass = readInPass = checked = 0;
            depth = 0;
            underLookAt = false;
            return *this;
        }
        // Changes whenever a computation (or SetMatrix) changes the matrix.
        uint64_t value = 0;
        // The parent's value it was computed from.
        uint64_t parentValue = 0;
        // The pass that computed it; 0 once stale.
        uint64_t pass = 0;
        // The pass in which an item linked below read it.
        uint64_t readInPass = 0;
        // The change count of the pass when it was last known current.
        uint64_t checked = 0;
        // Items above it up to the top of its chain, as of its computation.
        uint32_t depth = 0;
        // It or an item above it looks at a target: a look-at feeds its own
        // result back into its next computation, so such items are never
        // taken as current and each computation redoes them all, as the
        // walk up the chain does.
        bool underLookAt = false;
    };

    static uint64_t NewStampValue();
    bool FollowsLink() const;
    // Whether computing the world matrix again in the open pass would give
    // the same matrix; the items met on the way up are marked either way.
    bool IsWorldCurrent();
    // After a computation in a pass: before is the matrix it replaced.
    void Stamp(const zMatrix4& before, zItem* parent);
    // The matrix changed: the items computed from the old one in this pass,
    // all below that depth, are found out by the passes.
    void NoteWorldChange(uint32_t depth);

    WorldStamp stamp;
};
