#pragma once

#include "framework/data_structure/zLinkedList.h"
#include "framework/data_structure/zWeakRef.h"
#include "framework/math/zMatrix3.h"
#include "framework/math/zVector.h"
#include "physic/dynamics/TauItem.h"

#include <cstdint>

class Tau;
class TauSceneServices;
struct TauUidRemap;
class zMetaFile;
class zMetaTag;

// One direction of a constraint's impulse between its two ends, solved as a
// contact's rows are: its total (an impulse that pushes the target along the
// direction and the anchor against it) accumulates within lower and upper,
// and the world starts the next step from the total this one reached.
struct TauConstraintRow {
    TauItem* anchor = nullptr;
    TauItem* target = nullptr;
    zVector anchorPoint;
    zVector targetPoint;
    // A unit vector, from the anchor's point towards the target's.
    zVector direction;
    // How far the target's point is along the direction beyond where the
    // constraint wants it, at the bodies' present poses.
    float error = 0.0f;
    float lower = 0.0f;
    float upper = 0.0f;
    // The most speed a correction of the error may take (0: no limit).
    float limit = 0.0f;
    float strength = 1.0f;
    // The constraint's total for this row, kept between steps.
    float* total = nullptr;
    // A row on the turn of the ends only (a hinge's): the points turn with
    // their bodies about pivot and the row neither moves nor is moved by
    // the bodies' centres.
    bool turnOnly = false;
    zVector pivot;

    // What Bind works out: the velocities the row changes (x, y, z each;
    // null for an end it does not move), the arms and their turns by the
    // inverse inertias, the inverse masses, the speed that ends not moved
    // give along the direction, the effective mass times the strength, and
    // the separating speed the row works towards.
    float* linearA = nullptr;
    float* angularA = nullptr;
    float* linearB = nullptr;
    float* angularB = nullptr;
    zVector armA;
    zVector armB;
    zVector turnA;
    zVector turnB;
    float massA = 0.0f;
    float massB = 0.0f;
    float offset = 0.0f;
    float mass = 0.0f;
    float goal = 0.0f;

    // Ties the row to the velocities it changes (null for an end the solve
    // does not move) and sets its goal for a step of step seconds: the error
    // at the step's start, found from the present velocities, taken away by
    // share of it a step (within limit), or a slack taken up whole.
    void Bind(float* linearAnchor, float* angularAnchor, float* linearTarget, float* angularTarget, float step,
              float share);
    float Speed() const;
    // Moves the total by what brings the speed to the goal, within the bounds.
    void Solve(float& accumulated);
    void Apply(float impulse);
};

// Ties an anchor body to a target body (either may be the world, null). The
// bodies are borrowed and may belong to another scene's world: an end reads
// null once its body is destroyed, and removing a body from the world with
// its constraints detached clears the ends that name it. The world owns the
// constraint once added (Tau::AddConstraint).
class TauConstraint : public zLinkedListIdEntry {
public:
    enum : int32_t {
        TypeDistance = 1,
        TypeVelocity = 2,
        TypePosition = 3,
        TypeHinge = 4,
    };

    TauConstraint(Tau* world, int32_t type);
    // Leaves the world's list and tells its scene (groupOwner). Every path
    // that deletes a constraint comes here.
    ~TauConstraint() override;
    TauConstraint(const TauConstraint&) = delete;
    TauConstraint& operator=(const TauConstraint&) = delete;

    virtual void SetAnchor(TauItem* body) { anchor = body; }
    virtual void SetTarget(TauItem* body) { target = body; }
    virtual void Prepare(bool recompute);
    // One pass of the constraint on its bodies' velocities, from a zero
    // total (the world solves the rows in its contact passes instead).
    virtual void Solve();
    // The rows of the constraint as prepared (none when it does nothing),
    // at most MaxRows, into rows; how many.
    static constexpr uint32_t MaxRows = 6;
    // The share of a constraint's error its rows take away each step.
    static constexpr float ErrorShare = 0.2f;
    // The share of its last totals a row starts the step from. Started
    // from the whole of them, planks held to each other under tension
    // (a bridge) rock one way and the other at every step and never come
    // to rest; from half, the passes rebuild the hold each step and the
    // rocking dies away (a chain at rest stretches a little more).
    static constexpr float WarmStartShare = 0.5f;
    virtual uint32_t Rows(TauConstraintRow* rows);
    virtual void SetStrength(float value) { Strength = value; }
    // The next solve starts from nothing, as a new constraint's does: for a
    // world set back (Tau::Reset), whose bodies no longer pull as they did.
    virtual void ForgetTotals();
    // The kind's tag; scene may be null (no bodies are then found).
    virtual bool FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                             const TauUidRemap* remap) = 0;
    virtual zMetaTag* AsMetaTag(const zMetaFile* document, TauSceneServices* scene) const = 0;

    // Wakes the sleeping islands of both ends: a changed constraint may no
    // longer hold them where they slept. Callers that change a constraint
    // between steps (scripts) call it.
    void WakeEnds();

    // Hooks are points in the body's frame (world space for a null body); null
    // is the origin.
    void SetAnchorHook(const zVector* hook);
    void SetTargetHook(const zVector* hook);

    // The "Constraint" part common to every kind.
    bool ReadCommon(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag, const TauUidRemap* remap);
    zMetaTag* WriteCommon(TauSceneServices* scene) const;

    Tau* world;
    int32_t type;
    float effectiveMass = 0.0f;
    zWeakRef<TauItem> anchor;
    zWeakRef<TauItem> target;
    zMatrix3 anchorRotation;
    uint8_t useCorrectionVector = 0;
    // Zero until a script sets it, so that setting the use flag first is harmless.
    zVector correctionVector{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t Enable = 1;
    float Strength = 1.0f;
    float MaxErrorCorrection = -1.0f;
    zVector AnchorHook{0.0f, 0.0f, 0.0f, 1.0f};
    zVector TargetHook{0.0f, 0.0f, 0.0f, 1.0f};
    zVector worldAnchor{0.0f, 0.0f, 0.0f, 1.0f};
    zVector worldTarget{0.0f, 0.0f, 0.0f, 1.0f};
    // The scene told when the constraint dies, from its destructor: its
    // groups drop it and the scripts' handles to it go stale. Set when it
    // joins a scene's world (Tau::AddConstraint) or one of its groups.
    TauSceneServices* groupOwner = nullptr;
    // The rows' totals at the end of the last solve, which the next one starts
    // from, and the side of its range a distance row held last (a total of
    // the other side is not taken up).
    float totals[3] = {0.0f, 0.0f, 0.0f};
    int8_t heldSide = 0;

protected:
    float Frequency() const;
    // World points from the hooks of each end.
    void PlaceWorldPoints();
};

class TauDistanceConstraint : public TauConstraint {
public:
    TauDistanceConstraint(Tau* world, TauItem* anchor, TauItem* target, const zVector* anchorHook,
                          const zVector* targetHook, float min, float max);
    void Prepare(bool recompute) override;
    uint32_t Rows(TauConstraintRow* rows) override;
    bool FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                     const TauUidRemap* remap) override;
    zMetaTag* AsMetaTag(const zMetaFile* document, TauSceneServices* scene) const override;

    float Max;
    float Min;
};

class TauVelocityConstraint : public TauConstraint {
public:
    TauVelocityConstraint(Tau* world, TauItem* body, const zVector* linear, const zVector* angular, int32_t mask);
    void Prepare(bool) override {}
    void Solve() override;
    // Drives the masked components of a velocity (x, y, z each) of the body.
    void Drive(float* linear, float* angular) const;
    bool FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                     const TauUidRemap* remap) override;
    zMetaTag* AsMetaTag(const zMetaFile* document, TauSceneServices* scene) const override;

    int32_t Mask;
    zVector targetLinearVelocity;
    zVector targetAngularVelocity;
};

class TauPositionConstraint : public TauConstraint {
public:
    TauPositionConstraint(Tau* world, TauItem* anchor, TauItem* target, const zVector* anchorHook,
                          const zVector* targetHook, int32_t dof);
    void SetDof(int32_t value) { Dof = value; }
    void Prepare(bool recompute) override;
    uint32_t Rows(TauConstraintRow* rows) override;
    bool FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                     const TauUidRemap* remap) override;
    zMetaTag* AsMetaTag(const zMetaFile* document, TauSceneServices* scene) const override;

    int32_t Dof;
};

class TauHingeConstraint : public TauConstraint {
public:
    TauHingeConstraint(Tau* world, TauItem* anchor, TauItem* target, const zVector* anchorHook,
                       const zVector* targetHook, const zVector* axis);
    void SetAnchor(TauItem* body) override;
    void SetTarget(TauItem* body) override;
    void SetStrength(float value) override;
    void ForgetTotals() override;
    void Prepare(bool recompute) override;
    uint32_t Rows(TauConstraintRow* rows) override;
    bool FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                     const TauUidRemap* remap) override;
    zMetaTag* AsMetaTag(const zMetaFile* document, TauSceneServices* scene) const override;

    TauDistanceConstraint first;
    TauDistanceConstraint second;
    zVector Axis;
};

// Only the tag exists for this kind: it never constrains anything.
class TauAngularConstraint : public TauConstraint {
public:
    TauAngularConstraint(Tau* world, int32_t dof);
    bool FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                     const TauUidRemap* remap) override;
    zMetaTag* AsMetaTag(const zMetaFile* document, TauSceneServices* scene) const override;

    int32_t Dof;
};
