/*
 * Solves constraints between two bodies by turning each constraint into one-dimensional rows and
 * correcting the bodies' velocity vectors in place. A constraint's Prepare places its world points
 * and computes effectiveMass; Rows then fills rows, returning none while effectiveMass is zero.
 * Solve binds each row to the velocity arrays of ends with nonzero inverse mass and solves it
 * once. Distance constraints act as a rope, a strut, a two-sided length or a held point, and
 * position constraints lock axes of the anchor's frame. The hinge drives two inner distance
 * constraints whose rows only turn the bodies; the velocity constraint blends a body's velocities
 * toward targets directly.
 */
#include "physic/dynamics/TauConstraint.h"

#include "physic/dynamics/Tau.h"
#include "physic/dynamics/TauItem.h"
#include "physic/dynamics/TauSceneServices.h"
#include "physic/dynamics/TauVectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Fills absent hooks and clears a row end's arm and turn; its w is 1.
const zVector Zero{0.0f, 0.0f, 0.0f, 1.0f};

// The inverse mass the end shows along n: its inverse mass plus the part from turning about the
// centre of mass; zero for no body or an immovable one.
float EndWeight(const TauItem* body, const zVector& point, const zVector& n)
{
    if (body == nullptr || body->inverseMass == 0.0f)
        return 0.0f;
    const zVector r = point - body->state.worldCenterOfMass;
    // With the point on the centre of mass r is zero and only inverseMass remains.
    return body->inverseMass + n.Dot(r.Cross(n).Rotate(body->state.worldInverseInertia).Cross(r));
}

// Open bound for std::clamp on rows that may push and pull.
constexpr float Unbounded = std::numeric_limits<float>::infinity();

float Along(const float* v, const zVector& d)
{
    return (d.x * v[0] + d.y * v[1]) + d.z * v[2];
}

void AddScaled(float* v, const zVector& d, float s)
{
    v[0] += d.x * s;
    v[1] += d.y * s;
    v[2] += d.z * s;
}

// A row's part at one end: the arm and its turn, the inverse mass when the
// row moves the body, and the speed the end gives when it does not.
float PrepareEnd(const TauItem* body, const zVector& point, const TauConstraintRow& row, bool moved, zVector& arm,
                 zVector& turn, float& mass)
{
    const zVector& n = row.direction;
    // Cleared first so an end with no body or no turning adds nothing to the row's mass or speed.
    arm = turn = Zero;
    mass = 0.0f;
    if (body == nullptr)
        return 0.0f;
    // Hinge rows measure the arm from the pivot rather than the centre of mass.
    const zVector r = point - (row.turnOnly ? row.pivot : body->state.worldCenterOfMass);
    const bool spins = (body->Flag & TauItem::FlagMobile) == 0;
    if (moved) {
        // A turn-only row leaves this end's linear velocity alone, so its linear mass is zero.
        mass = row.turnOnly ? 0.0f : body->inverseMass;
        if (spins) {
            arm = TauMath::Cross(r, n);
            // turn is the angular velocity change per unit impulse; Apply adds it scaled by the
            // impulse.
            turn = TauMath::Rotate(arm, body->state.worldInverseInertia);
        }
        return 0.0f;
    }
    // A static body moves by its own velocity (a sleeping one has none).
    if (body->inverseMass != 0.0f)
        return 0.0f;
    zVector v = row.turnOnly ? Zero : body->state.linearVelocity;
    if (spins)
        v = v + TauMath::Cross(body->state.angularVelocity, r);
    // The fixed speed this unmoved end adds along the direction, which Bind keeps in offset.
    return n.Dot(v);
}

} // namespace

void TauConstraintRow::Bind(float* linearAnchor, float* angularAnchor, float* linearTarget, float* angularTarget,
                            float step, float share)
{
    linearA = linearAnchor;
    angularA = angularAnchor;
    linearB = linearTarget;
    angularB = angularTarget;
    // offset holds target minus anchor speed from ends Solve cannot move; moved ends return 0 here
    // and are read live by Speed.
    offset = PrepareEnd(target, targetPoint, *this, linearB != nullptr, armB, turnB, massB) -
             PrepareEnd(anchor, anchorPoint, *this, linearA != nullptr, armA, turnA, massA);
    const float k = (massA + massB + armA.Dot(turnA)) + armB.Dot(turnB);
    // Scaled by strength; with both ends immovable k is 0 and the row applies nothing.
    mass = k > 0.0f ? strength / k : 0.0f;
    // The velocities are the step's: the poses are where they take the
    // bodies from the step's start, where the error was this.
    const float start = error - Speed() * step;
    if ((upper == 0.0f && start < 0.0f) || (lower == 0.0f && start > 0.0f)) {
        // Slack: the ends may close it within the step, no further.
        goal = -start / step;
        return;
    }
    // Otherwise only share of the error is corrected per step: start 0.02, share 0.2, step 1/75
    // gives goal -0.3, then capped by limit when limit is positive.
    goal = -start * share / step;
    if (limit > 0.0f && std::fabs(goal) > limit)
        goal = std::copysign(limit, goal);
}

// Rate at which the ends separate along the direction, from the bound velocity arrays plus the
// fixed offset.
float TauConstraintRow::Speed() const
{
    float speed = offset;
    if (linearB != nullptr)
        speed += Along(linearB, direction) + Along(angularB, armB);
    if (linearA != nullptr)
        speed -= Along(linearA, direction) + Along(angularA, armA);
    return speed;
}

void TauConstraintRow::Solve(float& accumulated)
{
    // The running total is clamped, not the single change, so a one-sided row can give back
    // impulse it applied earlier.
    const float next = std::clamp(accumulated + (goal - Speed()) * mass, lower, upper);
    const float change = next - accumulated;
    accumulated = next;
    Apply(change);
}

// A positive impulse pushes the target along the direction and the anchor against it.
void TauConstraintRow::Apply(float impulse)
{
    if (impulse == 0.0f)
        return;
    if (linearB != nullptr) {
        AddScaled(linearB, direction, impulse * massB);
        AddScaled(angularB, turnB, impulse);
    }
    if (linearA != nullptr) {
        AddScaled(linearA, direction, -impulse * massA);
        AddScaled(angularA, turnA, -impulse);
    }
}

TauConstraint::TauConstraint(Tau* world_, int32_t type_) : zLinkedListIdEntry("Constraint"), world(world_), type(type_)
{
}

TauConstraint::~TauConstraint()
{
    // The group owner and the world are both told, so neither keeps a pointer to this constraint
    // after it is gone.
    if (groupOwner != nullptr)
        groupOwner->ForgetConstraint(this);
    // Unlinks only when the constraint is in the world's list: it has a neighbour or is the list's
    // first member.
    if (world != nullptr && (prev != nullptr || next != nullptr || world->constraints.GetFirst() == this)) {
        world->constraints.UnlinkMember(this);
        world->ForgetConstraintEnds(this);
    }
}

void TauConstraint::WakeEnds()
{
    if (world == nullptr)
        return;
    world->WakeItem(anchor.Get());
    world->WakeItem(target.Get());
}

float TauConstraint::Frequency() const
{
    // Without a world the step is 1/75.
    return world != nullptr ? world->Frequency : 75.0f;
}

void TauConstraint::SetAnchorHook(const zVector* hook)
{
    AnchorHook = hook != nullptr ? *hook : Zero;
    // With no anchor body the hook is itself the world point.
    if (anchor == nullptr)
        worldAnchor = AnchorHook;
}

void TauConstraint::SetTargetHook(const zVector* hook)
{
    TargetHook = hook != nullptr ? *hook : Zero;
    if (target == nullptr)
        worldTarget = TargetHook;
}

void TauConstraint::Prepare(bool)
{
    // The direction from anchor point to target point.
    const zVector n = (worldTarget - worldAnchor).Normalized();
    const float sum = EndWeight(anchor, worldAnchor, n) + EndWeight(target, worldTarget, n);
    // Zero when neither end can move; derived Rows read zero as no rows to solve.
    effectiveMass = sum != 0.0f ? 1.0f / sum : 0.0f;
}

uint32_t TauConstraint::Rows(TauConstraintRow*)
{
    return 0;
}

void TauConstraint::ForgetTotals()
{
    // Also clears heldSide, so the next distance row counts as a change of kind.
    totals[0] = totals[1] = totals[2] = 0.0f;
    heldSide = 0;
}

void TauConstraint::Solve()
{
    // Rows may fill at most MaxRows entries here.
    TauConstraintRow rows[MaxRows];
    const uint32_t count = Rows(rows);
    const float step = 1.0f / Frequency();
    for (uint32_t k = 0; k < count; ++k) {
        TauConstraintRow& row = rows[k];
        const auto velocities = [](TauItem* body, float*& linear, float*& angular) {
            linear = angular = nullptr;
            // Ends with zero inverse mass get null arrays, so Bind treats them as moving only by
            // their own velocity and Apply never changes them.
            if (body != nullptr && body->inverseMass != 0.0f) {
                linear = &body->state.linearVelocity.x;
                angular = &body->state.angularVelocity.x;
            }
        };
        float* linearA;
        float* angularA;
        float* linearB;
        float* angularB;
        velocities(row.anchor, linearA, angularA);
        velocities(row.target, linearB, angularB);
        row.Bind(linearA, angularA, linearB, angularB, step, ErrorShare);
        // Each row starts from a zero total, so its clamp bounds the impulse of this pass alone.
        float total = 0.0f;
        row.Solve(total);
    }
}

void TauConstraint::PlaceWorldPoints()
{
    // A hook on a body is in its local frame; without a body it is already a world point.
    worldAnchor = anchor != nullptr ? AnchorHook.Rotate(anchor->state.rotation) + anchor->state.position
                                    : zVector(AnchorHook.x, AnchorHook.y, AnchorHook.z);
    worldTarget = target != nullptr ? TargetHook.Rotate(target->state.rotation) + target->state.position
                                    : zVector(TargetHook.x, TargetHook.y, TargetHook.z);
}

TauDistanceConstraint::TauDistanceConstraint(Tau* world_, TauItem* anchor_, TauItem* target_,
                                             const zVector* anchorHook, const zVector* targetHook, float min,
                                             float max)
    : TauConstraint(world_, TypeDistance), Max(max), Min(min)
{
    anchor = anchor_;
    target = target_;
    // Hooks are stored directly, so worldAnchor and worldTarget are only set by PlaceWorldPoints
    // or by an owner such as the hinge.
    AnchorHook = anchorHook != nullptr ? *anchorHook : Zero;
    TargetHook = targetHook != nullptr ? *targetHook : Zero;
}

void TauDistanceConstraint::Prepare(bool recompute)
{
    effectiveMass = 0.0f;
    if (Enable == 0 || (anchor == nullptr && target == nullptr))
        return;
    // No rows while both present ends are asleep.
    const bool awakeEnd = (anchor != nullptr && anchor->IsAwake()) || (target != nullptr && target->IsAwake());
    if (!awakeEnd)
        return;
    if (recompute)
        PlaceWorldPoints();
    TauConstraint::Prepare(recompute);
}

uint32_t TauDistanceConstraint::Rows(TauConstraintRow* rows)
{
    if (effectiveMass == 0.0f)
        return 0;
    // A negative Min or Max means that bound is absent.
    const bool hasMin = Min >= 0.0f;
    const bool hasMax = Max >= 0.0f;
    if (!hasMin && !hasMax)
        return 0;
    const zVector d = worldTarget - worldAnchor;
    const auto row = [&](uint32_t k, const zVector& direction, float error, float lower, float upper) {
        TauConstraintRow& r = rows[k];
        r.anchor = anchor.Get();
        r.target = target.Get();
        r.anchorPoint = worldAnchor;
        r.targetPoint = worldTarget;
        r.direction = direction;
        r.error = error;
        r.lower = lower;
        r.upper = upper;
        // A limit of 0 leaves the goal uncapped in Bind.
        r.limit = MaxErrorCorrection > 0.0f ? MaxErrorCorrection : 0.0f;
        r.strength = Strength;
        // Each row refers to the constraint's total of the same index.
        r.total = &totals[k];
        r.turnOnly = false;
    };
    zVector axis;
    float length = 0.0f;
    if (useCorrectionVector != 0) {
        // Only the distance along the correction vector counts.
        const float squared = correctionVector.Dot(correctionVector);
        // A correction vector of near-zero length gives no direction, so no row.
        if (!(squared > 1e-12f))
            return 0;
        axis = correctionVector * (1.0f / std::sqrt(squared));
        const float along = axis.Dot(d);
        length = std::fabs(along);
        // Flipped so the row's error is positive when the ends are too far apart along it.
        if (along < 0.0f)
            axis = -axis;
    } else if (Max == 0.0f) {
        // Held together: a point on a point, three rows.
        heldSide = 0;
        static const zVector axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        for (uint32_t k = 0; k < 3; ++k)
            row(k, axes[k], axes[k].Dot(d), -Unbounded, Unbounded);
        return 3;
    } else {
        length = d.Length();
        // Ends on one point have no direction between them.
        if (!(length * length > 1e-6f))
            return 0;
        axis = d * (1.0f / length);
    }
    int8_t side = 0;
    float wanted = Max;
    float lower = -Unbounded;
    float upper = Unbounded;
    // Min at or above Max makes a two-sided row at length Max.
    if (hasMin && hasMax && Min >= Max) {
        wanted = Max;
    } else if (hasMax && (!hasMin || length > 0.5f * (Min + Max))) {
        // A rope: it only pulls.
        side = 1;
        // upper 0 keeps the impulse at or below zero, which draws the ends together.
        upper = 0.0f;
    } else {
        // A strut: it only pushes.
        side = -1;
        wanted = Min;
        // lower 0 keeps the impulse at or above zero, which pushes them apart.
        lower = 0.0f;
    }
    if (side != heldSide)
        totals[0] = 0.0f;
    heldSide = side;
    row(0, axis, length - wanted, lower, upper);
    return 1;
}

TauPositionConstraint::TauPositionConstraint(Tau* world_, TauItem* anchor_, TauItem* target_,
                                             const zVector* anchorHook, const zVector* targetHook, int32_t dof)
    : TauConstraint(world_, TypePosition), Dof(dof)
{
    anchor = anchor_;
    // Hooks are set after the bodies so that an absent body's hook becomes its world point.
    SetAnchorHook(anchorHook);
    target = target_;
    SetTargetHook(targetHook);
}

void TauPositionConstraint::Prepare(bool recompute)
{
    effectiveMass = 0.0f;
    if (Enable == 0 || (anchor == nullptr && target == nullptr))
        return;
    if (recompute)
        PlaceWorldPoints();
    TauConstraint::Prepare(recompute);
}

uint32_t TauPositionConstraint::Rows(TauConstraintRow* rows)
{
    if (effectiveMass == 0.0f)
        return 0;
    const zVector d = worldTarget - worldAnchor;
    uint32_t count = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        // The freed axes of the anchor (of the world without one) stay free.
        if ((Dof & (1 << k)) != 0)
            continue;
        zVector axis = anchor != nullptr ? anchor->state.rotation.GetRow(static_cast<int>(k)) : zVector();
        if (anchor == nullptr)
            (k == 0 ? axis.x : k == 1 ? axis.y : axis.z) = 1.0f;
        // Cleared so the axis is a pure direction.
        axis.w = 0.0f;
        // Rows are packed by count, but totals stay indexed by axis, so a freed axis leaves its
        // total unused.
        TauConstraintRow& r = rows[count++];
        r.anchor = anchor.Get();
        r.target = target.Get();
        r.anchorPoint = worldAnchor;
        r.targetPoint = worldTarget;
        r.direction = axis;
        r.error = axis.Dot(d);
        r.lower = -Unbounded;
        r.upper = Unbounded;
        // Position rows correct without a cap.
        r.limit = 0.0f;
        r.strength = Strength;
        r.total = &totals[k];
        r.turnOnly = false;
    }
    return count;
}

TauVelocityConstraint::TauVelocityConstraint(Tau* world_, TauItem* body, const zVector* linear,
                                             const zVector* angular, int32_t mask)
    : TauConstraint(world_, TypeVelocity), Mask(mask), targetLinearVelocity(linear != nullptr ? *linear : Zero),
      targetAngularVelocity(angular != nullptr ? *angular : Zero)
{
    // Only the anchor end is used; target stays unset.
    anchor = body;
    if (body == nullptr)
        worldAnchor = Zero;
}

void TauVelocityConstraint::Solve()
{
    if (Enable == 0 || anchor == nullptr)
        return;
    Drive(&anchor->state.linearVelocity.x, &anchor->state.angularVelocity.x);
}

void TauVelocityConstraint::Drive(float* linear, float* angular) const
{
    // Velocities are taken into the anchor's frame with the transpose, edited there and turned
    // back with r.
    const zMatrix3& r = anchor->state.rotation;
    const zMatrix3 rt = r.Transposed();
    const zVector linearNow(linear[0], linear[1], linear[2]);
    zVector v = linearNow.Rotate(rt);
    // Bits 0 to 2 pick the local linear x, y and z; bits 3 to 5 the angular ones.
    if ((Mask & 1) != 0)
        v.x = targetLinearVelocity.x;
    if ((Mask & 2) != 0)
        v.y = targetLinearVelocity.y;
    if ((Mask & 4) != 0)
        v.z = targetLinearVelocity.z;
    // Strength blends: at 0.25 a local x speed of 4 with target 0 ends at 3; for a pure rotation,
    // unmasked components come back unchanged.
    const zVector linearNext = linearNow * (1.0f - Strength) + v.Rotate(r) * Strength;
    const zVector angularNow(angular[0], angular[1], angular[2]);
    zVector w = angularNow.Rotate(rt);
    if ((Mask & 8) != 0)
        w.x = targetAngularVelocity.x;
    if ((Mask & 16) != 0)
        w.y = targetAngularVelocity.y;
    if ((Mask & 32) != 0)
        w.z = targetAngularVelocity.z;
    const zVector angularNext = angularNow * (1.0f - Strength) + w.Rotate(r) * Strength;
    linear[0] = linearNext.x;
    linear[1] = linearNext.y;
    linear[2] = linearNext.z;
    angular[0] = angularNext.x;
    angular[1] = angularNext.y;
    angular[2] = angularNext.z;
}

TauHingeConstraint::TauHingeConstraint(Tau* world_, TauItem* anchor_, TauItem* target_, const zVector* anchorHook,
                                       const zVector* targetHook, const zVector* axis)
    : TauConstraint(world_, TypeHinge), first(world_, nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f),
      second(world_, nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f),
      Axis(axis != nullptr ? *axis : zVector(0.0f, 0.0f, 1.0f, 1.0f))
{
    // The two inner distance constraints share the hinge's ends, and the setters below keep all
    // three in step.
    first.anchor = second.anchor = anchor = anchor_;
    SetAnchorHook(anchorHook);
    first.target = second.target = target = target_;
    SetTargetHook(targetHook);
}

void TauHingeConstraint::SetAnchor(TauItem* body)
{
    first.SetAnchor(body);
    second.SetAnchor(body);
    anchor = body;
}

void TauHingeConstraint::SetTarget(TauItem* body)
{
    first.SetTarget(body);
    second.SetTarget(body);
    target = body;
}

void TauHingeConstraint::SetStrength(float value)
{
    first.SetStrength(value);
    second.SetStrength(value);
    Strength = value;
}

void TauHingeConstraint::ForgetTotals()
{
    TauConstraint::ForgetTotals();
    first.ForgetTotals();
    second.ForgetTotals();
}

void TauHingeConstraint::Prepare(bool)
{
    if (Enable == 0 || target == nullptr)
        return;
    // The anchor's frame for the axis: anchorRotation, turned by the anchor body's rotation when
    // there is one.
    const zMatrix3 q =
        anchor != nullptr ? TauMatrixProduct(anchor->state.rotation, anchorRotation) : anchorRotation;
    const zVector& b = target->state.position;
    for (int i = 0; i < 2; ++i) {
        TauDistanceConstraint& c = i == 0 ? first : second;
        const zVector offset = i == 0 ? Axis : -Axis;
        const zVector arm = TargetHook + offset;
        // Both points of a pair sit at the target's position plus arm, one turned by the anchor's
        // frame and one by the target's, so they differ only when the axes disagree.
        c.worldAnchor = anchor != nullptr ? b + arm.Rotate(q) : AnchorHook + b + offset;
        c.worldTarget = b + arm.Rotate(target->state.rotation);
        // false keeps the points just set here instead of recomputing them from the hooks; with
        // Min and Max zero each half yields the three held-point rows.
        c.Prepare(false);
    }
}

uint32_t TauHingeConstraint::Rows(TauConstraintRow* rows)
{
    if (Enable == 0 || target == nullptr)
        return 0;
    // The second half's rows follow the first's in the same array.
    uint32_t count = first.Rows(rows);
    count += second.Rows(rows + count);
    // The axes' points sit about the target's position at both ends: the
    // rows turn the bodies and leave the target's place alone.
    for (uint32_t k = 0; k < count; ++k) {
        rows[k].turnOnly = true;
        // With the pivot at the target's position, PrepareEnd gives the rows no linear mass and
        // measures arms from the pivot.
        rows[k].pivot = target->state.position;
    }
    return count;
}

// Only the type and Dof are set; a constraint with no Rows override fills no rows.
TauAngularConstraint::TauAngularConstraint(Tau* world_, int32_t dof) : TauConstraint(world_, 0), Dof(dof)
{
}
