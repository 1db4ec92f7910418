/*
 * Keeps one rigid body's simulation state and advances it. Checked setters and force or impulse
 * calls write into the current TauItemState. IntegrateForces turns accumulated force and torque
 * into velocities, IntegrateVelocities moves position and orientation, and UpdateWorldState
 * rebuilds rotation, world inverse inertia and centre of mass. A second state, previous, holds the
 * earlier pose: UpdateWorldState reads its centre-of-mass offset, the pose setters move it along
 * with the current state, and RestorePreviousPose and ShiftPreviousPose roll it back or adjust it.
 * Every public setter returns false and changes nothing when its input is non-finite or out of
 * range.
 */
#include "physic/dynamics/TauItem.h"

#include "core/item/zItem.h"
#include "framework/math/zMatrix4.h"
#include "framework/system/zLogStream.h"
#include "physic/collision/GColItem.h"
#include "physic/dynamics/Tau.h"
#include "physic/dynamics/TauValues.h"
#include "physic/dynamics/TauVectorMath.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Vector with w = 1, used to clear forces, velocities and fallback positions.
const zVector Zero{0.0f, 0.0f, 0.0f, 1.0f};

// A new body gets an all-zero inverse inertia, so torque has no effect on it until
// SetInertiaTensorAndCom succeeds.
zMatrix3 ZeroMatrix3()
{
    zMatrix3 m;
    for (float& value : m.m)
        value = 0.0f;
    return m;
}

} // namespace

// Copies the entries above the diagonal (m[1], m[2], m[5]) over those below, so the matrix is
// exactly symmetric; the diagonal is untouched.
void TauSymmetrize(zMatrix3& m)
{
    m.m[3] = m.m[1];
    m.m[6] = m.m[2];
    m.m[7] = m.m[5];
}

// Puts the state at rest and stores the given inverse inertia unrotated. A null position means the
// origin, and a null euler means zero angles in Y-X-Z order.
void TauItemState::Set(const zMatrix3& inverseInertia, const zVector* newPosition, const zVector* euler)
{
    force = Zero;
    torque = Zero;
    linearVelocity = Zero;
    angularVelocity = Zero;
    worldInverseInertia = inverseInertia;
    position = newPosition != nullptr ? zVector(newPosition->x, newPosition->y, newPosition->z) : Zero;
    orientation = euler != nullptr ? zQuaternion::FromEuler(euler->x, euler->y, euler->z, RotationOrderYXZ)
                                   : zQuaternion::FromEuler(0.0f, 0.0f, 0.0f, RotationOrderYXZ);
}

TauItem::TauItem(Tau* world_) : world(world_), inverseInertiaTensor(ZeroMatrix3())
{
}

// Only a body linked into a world list is unlinked.
TauItem::~TauItem()
{
    if (worldList != nullptr && world != nullptr)
        world->UnlinkItem(this);
}

// Maps a point through the inverse of the owner's offsetMatrix; with no owner, the point's xyz is
// copied unchanged.
zVector TauItem::PositionInItem(const zVector& p) const
{
    if (owner == nullptr)
        return {p.x, p.y, p.z};
    return TauMath::Transform(p, owner->offsetMatrix.GetInverse());
}

// Places the body anew and drops all motion. The input is checked first, and a body with Mode 0 is
// then left untouched but still reports success.
bool TauItem::ResetTransformation(const zVector* newPosition, const zVector* euler, const char* caller)
{
    if ((newPosition != nullptr && !TauValues::CheckFinite(caller, "position", *newPosition)) ||
        (euler != nullptr && !TauValues::CheckFinite(caller, "rotation", *euler)))
        return false;
    if (Mode == 0)
        return true;
    if (world != nullptr) {
        world->WakeTouching(this);
        world->WakeItem(this);
    }
    state.Set(inverseInertiaTensor, newPosition, euler);
    state.rotation = state.orientation.ToMatrix3();
    const zVector base = PositionInItem(state.position);
    // The centre of mass is the position in the owner's frame plus Pivot turned by the new
    // rotation.
    state.worldCenterOfMass = base + Pivot.Rotate(state.rotation);
    SynchronizeCollision();
    // Copying the whole state leaves no older pose, so UpdateWorldState's offset and any rollback
    // start from this placement.
    previous = state;
    if (owner != nullptr) {
        zMatrix4 m = zMatrix4::FromMatrix3(state.rotation);
        m.SetRow(3, state.position, true);
        owner->SetMatrix(m, true);
    }
    // Per-axis angular sleep thresholds are the diagonal of the inverse inertia, scaled to length
    // AngularThreshold. A diagonal of (2, 2, 1) has length 3, so with a threshold of 0.3 it
    // becomes (0.2, 0.2, 0.1). An all-zero diagonal stays zero. This is the only place the vector
    // is refreshed.
    angularThresholdVector = zVector(inverseInertiaTensor.m[0], inverseInertiaTensor.m[4], inverseInertiaTensor.m[8]);
    const float length = angularThresholdVector.Length();
    const float scale = length != 0.0f ? AngularThreshold / length : 1.0f;
    angularThresholdVector = angularThresholdVector * scale;
    quietSteps = 0;
    // A body without mass keeps whatever awake value it had.
    if (inverseMass != 0.0f)
        awake = 1;
    return true;
}

void TauItem::ComputeInverseMass()
{
    awake = 1;
    // Mass 0 gives inverse mass 0, a static body; the body is marked awake either way.
    inverseMass = Mass != 0.0f ? 1.0f / Mass : 0.0f;
}

bool TauItem::SetMass(float m, const char* caller)
{
    if (!TauValues::CheckRange(caller, "mass", m, 0.0f, TauValues::MaxMass))
        return false;
    if (m == Mass)
        return true;
    // Rescales the inverse inertia by old mass / new mass. Going from mass 2 (inverse 0.5) to mass
    // 4 gives a product of 2 and a factor of 0.5. Moving from or to mass 0 leaves the tensor
    // unchanged.
    const float product = inverseMass * m;
    const float factor = inverseMass != 0.0f && product != 0.0f ? 1.0f / product : 1.0f;
    inverseInertiaTensor = inverseInertiaTensor.MulScalar(factor);
    inverseMass = m != 0.0f ? 1.0f / m : 0.0f;
    Mass = m;
    // Setting mass 0 puts the body to sleep.
    awake = inverseMass != 0.0f ? 1 : 0;
    return true;
}

// The tensor must be finite, with diagonal entries from 0 to FLT_MAX, and invertible with a finite
// inverse. Otherwise the old tensor and Pivot both remain.
bool TauItem::SetInertiaTensorAndCom(const zMatrix3& tensor, const zVector& centre, const char* caller)
{
    if (!TauValues::CheckFinite(caller, "inertia tensor", tensor) ||
        !TauValues::CheckRange(caller, "inertia tensor diagonal", zVector(tensor.m[0], tensor.m[4], tensor.m[8]), 0.0f,
                               FLT_MAX) ||
        !TauValues::CheckFinite(caller, "centre of mass", centre))
        return false;
    zMatrix3 inverse;
    if (!tensor.Inverse(inverse) || !TauValues::IsFinite(inverse)) {
        LogWarning(caller) << "Singular inertia tensor, previous one kept.\n";
        return false;
    }
    Pivot = zVector(centre.x, centre.y, centre.z);
    inverseInertiaTensor = inverse;
    return true;
}

bool TauItem::SetLinearDamping(float damping, const char* caller)
{
    // Damping is accepted from 0 to 1 inclusive.
    if (!TauValues::CheckRange(caller, "linear damping", damping, 0.0f, 1.0f))
        return false;
    LinearDamping = damping;
    return true;
}

bool TauItem::SetAngularDamping(float damping, const char* caller)
{
    if (!TauValues::CheckRange(caller, "angular damping", damping, 0.0f, 1.0f))
        return false;
    AngularDamping = damping;
    return true;
}

bool TauItem::SetGravityScale(float scale, const char* caller)
{
    // Any finite scale is accepted, including zero and negative values.
    if (!TauValues::CheckFinite(caller, "gravity scale", scale))
        return false;
    GravityScale = scale;
    return true;
}

bool TauItem::IsFinite() const
{
    // Every body is asked twice a step: the exponent bits of all forty
    // numbers are gathered without a branch, a number being finite unless
    // they are all set.
    const TauItemState& s = state;
    // The w parts of position, centre of mass, velocities, force and torque are not checked.
    const float values[40] = {s.position.x, s.position.y, s.position.z, s.worldCenterOfMass.x, s.worldCenterOfMass.y,
                              s.worldCenterOfMass.z, s.linearVelocity.x, s.linearVelocity.y, s.linearVelocity.z,
                              s.angularVelocity.x, s.angularVelocity.y, s.angularVelocity.z, s.force.x, s.force.y,
                              s.force.z, s.torque.x, s.torque.y, s.torque.z, s.orientation.x, s.orientation.y,
                              s.orientation.z, s.orientation.w, s.rotation.m[0], s.rotation.m[1], s.rotation.m[2],
                              s.rotation.m[3], s.rotation.m[4], s.rotation.m[5], s.rotation.m[6], s.rotation.m[7],
                              s.rotation.m[8], s.worldInverseInertia.m[0], s.worldInverseInertia.m[1],
                              s.worldInverseInertia.m[2], s.worldInverseInertia.m[3], s.worldInverseInertia.m[4],
                              s.worldInverseInertia.m[5], s.worldInverseInertia.m[6], s.worldInverseInertia.m[7],
                              s.worldInverseInertia.m[8]};
    constexpr uint32_t Exponent = 0x7F800000u;
    uint32_t infinite = 0;
    for (const float value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        infinite |= (bits & Exponent) == Exponent ? 1u : 0u;
    }
    return infinite == 0;
}

// Any push restarts the sleep count; the world is asked to wake the body only when it is asleep.
void TauItem::WakeForPush()
{
    if (!IsAwake() && world != nullptr)
        world->WakeItem(this);
    quietSteps = 0;
}

bool TauItem::ApplyLinearForce(const zVector& f, const char* caller)
{
    if (!TauValues::CheckFinite(caller, "force", f))
        return false;
    WakeForPush();
    // The force accumulator is applied by IntegrateForces and emptied by ClearAccumulators.
    state.force = state.force + f;
    return true;
}

bool TauItem::ApplyForce(const zVector& point, const zVector& f, const char* caller)
{
    if (!TauValues::CheckFinite(caller, "force", f) || !TauValues::CheckFinite(caller, "point", point))
        return false;
    WakeForPush();
    state.force = state.force + f;
    // The lever arm runs from the body's position, so a force applied at that point adds no
    // torque.
    state.torque = state.torque + (point - state.position).Cross(f);
    return true;
}

bool TauItem::ApplyTorque(const zVector& t, const char* caller)
{
    if (!TauValues::CheckFinite(caller, "torque", t))
        return false;
    WakeForPush();
    state.torque = state.torque + t;
    return true;
}

// The vector is a velocity change and is not divided by mass. A static body is woken but keeps its
// velocity.
bool TauItem::ApplyLinearImpulse(const zVector& velocityChange, const char* caller)
{
    if (!TauValues::CheckFinite(caller, "impulse", velocityChange))
        return false;
    WakeForPush();
    if (inverseMass == 0.0f)
        return true;
    state.linearVelocity = state.linearVelocity + velocityChange;
    return true;
}

bool TauItem::SetLinearVelocity(const zVector& velocity, const char* caller)
{
    if (!TauValues::CheckFinite(caller, "velocity", velocity))
        return false;
    WakeForPush();
    state.linearVelocity = velocity;
    return true;
}

bool TauItem::SetAngularVelocity(const zVector& velocity, const char* caller)
{
    if (!TauValues::CheckFinite(caller, "angular velocity", velocity))
        return false;
    WakeForPush();
    state.angularVelocity = velocity;
    return true;
}

// The impulse is the velocity change wanted at point along the impulse's own direction. k is the
// effective inverse mass there, inverseMass + n·((I⁻¹(r×n))×r), and dividing by k gives the
// impulse that yields that change. At the centre of mass (r = 0) of a 2 kg body, k = 0.5, so (1,
// 0, 0) becomes j = (2, 0, 0) and linear velocity rises by (1, 0, 0).
bool TauItem::ApplyImpulse(const zVector& point, const zVector& impulse, const char* caller)
{
    if (!TauValues::CheckFinite(caller, "impulse", impulse) || !TauValues::CheckFinite(caller, "point", point))
        return false;
    // Impulses shorter than about 3.2e-4 are dropped without waking the body.
    if (impulse.SquaredLength() < 1e-7f)
        return true;
    WakeForPush();
    const zVector r = point - state.worldCenterOfMass;
    const zVector n = impulse.Normalized();
    const float k = inverseMass + n.Dot(r.Cross(n).Rotate(state.worldInverseInertia).Cross(r));
    if (k == 0.0f)
        return true;
    const zVector j = impulse * (1.0f / k);
    state.linearVelocity = state.linearVelocity + j * inverseMass;
    state.angularVelocity = state.angularVelocity + r.Cross(j).Rotate(state.worldInverseInertia);
    return true;
}

// An awake body with mass returns v + ω × r, or just v under FlagMobile. Otherwise it returns r's
// displacement between the owner's previous and current world matrices, not divided by any step,
// or zero with no owner.
void TauItem::GetPointVelocity(const zVector& r, zVector& out, const TauItemState* from) const
{
    const TauItemState& s = from != nullptr ? *from : state;
    if (IsAwake() && inverseMass != 0.0f) {
        out = s.linearVelocity;
        if ((Flag & FlagMobile) == 0)
            out = out + TauMath::Cross(s.angularVelocity, r);
        out.w = 1.0f;
        return;
    }
    if (owner == nullptr) {
        out = Zero;
        return;
    }
    out = TauMath::Transform(r, owner->worldMatrix) - TauMath::Transform(r, owner->previousWorldMatrix);
}

// For a body with mass, r is the offset from the current centre of mass. For a static body, r is
// the point in the owner's local frame, which the matrix branch maps back out. r is built from the
// current state even when from is given.
void TauItem::GetWorldPointVelocity(const zVector& point, zVector& out, const TauItemState* from) const
{
    zVector r;
    if (inverseMass != 0.0f)
        r = point - state.worldCenterOfMass;
    else
        r = owner != nullptr ? point.Transform(owner->inverseWorldMatrix) : zVector(point.x, point.y, point.z);
    GetPointVelocity(r, out, from);
}

void TauItem::ClearAccumulators()
{
    state.force = Zero;
    state.torque = Zero;
}

void TauItem::IntegrateForces()
{
    // With no world, a fallback step of 1/75 s is used. A 2 kg body under force (10, 0, 0) gains
    // 10 × 0.5 / 75 ≈ 0.067 in x.
    const float h = world != nullptr ? world->step : 1.0f / 75.0f;
    state.linearVelocity = state.linearVelocity + state.force * (inverseMass * h);
    state.angularVelocity = state.angularVelocity + TauMath::Rotate(state.torque, state.worldInverseInertia) * h;
}

// Position and centre of mass move together, which keeps their offset for UpdateWorldState. With
// FlagMobile the orientation is not turned.
void TauItem::IntegrateVelocities(float fraction)
{
    const float h = fraction * (world != nullptr ? world->step : 1.0f / 75.0f);
    const zVector move = state.linearVelocity * h;
    state.position = state.position + move;
    state.worldCenterOfMass = state.worldCenterOfMass + move;
    if ((Flag & FlagMobile) != 0)
        return;
    const zVector& w = state.angularVelocity;
    // zQuaternion::Multiply of (w, 0) by the orientation, inline.
    const zQuaternion& o = state.orientation;
    // This is the first-order update q += ½·h·(ω, 0)·q; s is the zero scalar part of the angular
    // velocity quaternion.
    const float s = 0.0f;
    const zQuaternion spin(s * o.x + w.x * o.w + w.y * o.z - w.z * o.y, s * o.y - w.x * o.z + w.y * o.w + w.z * o.x,
                           s * o.z + w.x * o.y - w.y * o.x + w.z * o.w, s * o.w - w.x * o.x - w.y * o.y - w.z * o.z);
    const float k = 0.5f * h;
    zQuaternion q(state.orientation.x + spin.x * k, state.orientation.y + spin.y * k,
                  state.orientation.z + spin.z * k, state.orientation.w + spin.w * k);
    // A zero quaternion has no direction: the body falls back to no rotation.
    const float dot = q.Dot(q);
    if (dot == 0.0f || !std::isfinite(dot))
        q = zQuaternion();
    // zQuaternion::Normalized, inline.
    const float length = std::sqrt(q.Dot(q));
    // Renormalizing stops the first-order update from drifting off unit length, which
    // OrientState's matrix formula assumes.
    state.orientation = length == 0.0f ? zQuaternion(1.0f, 1.0f, 1.0f, 1.0f)
                                       : zQuaternion(q.x / length, q.y / length, q.z / length, q.w / length);
}

namespace {

// The rotation matrix and the world inverse inertia of a state's orientation.
// Inlined: the step runs it for every moving body.
[[gnu::always_inline]] inline void OrientState(TauItemState& state, const zMatrix3& inverseInertiaTensor)
{
    // zQuaternion::ToMatrix3 and Transposed, inline.
    const float x = state.orientation.x;
    const float y = state.orientation.y;
    const float z = state.orientation.z;
    const float w = state.orientation.w;
    float* m = state.rotation.m;
    // Rotation matrix of the quaternion, stored as m[3 * row + column], the layout the transpose
    // loop reads.
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y - w * z);
    m[2] = 2.0f * (x * z + w * y);
    m[3] = 2.0f * (x * y + w * z);
    m[4] = 1.0f - 2.0f * (x * x + z * z);
    m[5] = 2.0f * (y * z - w * x);
    m[6] = 2.0f * (x * z - w * y);
    m[7] = 2.0f * (y * z + w * x);
    m[8] = 1.0f - 2.0f * (x * x + y * y);
    const zMatrix3& r = state.rotation;
    zMatrix3 transposed;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            transposed.m[3 * i + j] = r.m[3 * j + i];
    }
    // Computes Rᵀ · I⁻¹ · R from the body-frame tensor. The result is symmetric in exact
    // arithmetic, and TauSymmetrize removes the rounding difference.
    state.worldInverseInertia = TauMatrixProduct(transposed, TauMatrixProduct(inverseInertiaTensor, r));
    TauSymmetrize(state.worldInverseInertia);
}

} // namespace

bool TauItem::SetPosition(const zVector& newPosition, const char* caller)
{
    if (!TauValues::CheckFinite(caller, "position", newPosition))
        return false;
    // Touching bodies are woken before the body itself.
    if (world != nullptr)
        world->WakeTouching(this);
    WakeForPush();
    const zVector p(newPosition.x, newPosition.y, newPosition.z, 1.0f);
    // The step derives the position from the centre of mass (and a static
    // body takes its whole pose from the previous state): both states move.
    for (TauItemState* s : {&state, &previous}) {
        s->worldCenterOfMass = p + (s->worldCenterOfMass - s->position);
        s->worldCenterOfMass.w = 1.0f;
        s->position = p;
    }
    SynchronizeCollision();
    return true;
}

// Turns both states about the body's position. The quaternion is used without normalizing, and
// OrientState's matrix is a pure rotation only for unit length.
bool TauItem::SetOrientation(const zQuaternion& newOrientation, const char* caller)
{
    const zQuaternion& q = newOrientation;
    if (!TauValues::CheckFinite(caller, "rotation", zVector(q.x, q.y, q.z)) ||
        !TauValues::CheckFinite(caller, "rotation", q.w))
        return false;
    if (world != nullptr)
        world->WakeTouching(this);
    WakeForPush();
    for (TauItemState* s : {&state, &previous}) {
        s->orientation = newOrientation;
        OrientState(*s, inverseInertiaTensor);
        s->worldCenterOfMass = s->position + TauMath::Rotate(Pivot, s->rotation);
        s->worldCenterOfMass.w = 1.0f;
    }
    SynchronizeCollision();
    return true;
}

// Runs after IntegrateVelocities and places the position so the body turns about its centre of
// mass, with previous's offset standing for the pre-turn offset. Take Pivot (1, 0, 0) with an old
// rotation of identity and a new one taking Pivot to c = (0, 1, 0). The integrated position p
// shifts by (1, −1, 0), and the centre of mass lands at p + (1, 0, 0).
void TauItem::UpdateWorldState()
{
    if ((Flag & FlagMobile) == 0)
        OrientState(state, inverseInertiaTensor);
    const zVector c = TauMath::Rotate(Pivot, state.rotation);
    state.position = state.position + (previous.worldCenterOfMass - previous.position) - c;
    state.worldCenterOfMass = state.position + c;
}

bool TauItem::IsQuiet(float factor) const
{
    // With factor 2, |ω.x| may reach twice threshold.x and the squared speed may reach 8 ×
    // LinearThreshold. Factor 0 passes any spin but requires zero linear velocity.
    const float u = factor != 0.0f ? 1.0f / factor : 0.0f;
    const zVector& w = state.angularVelocity;
    return std::fabs(w.x * u) <= angularThresholdVector.x && std::fabs(w.y * u) <= angularThresholdVector.y &&
           std::fabs(w.z * u) <= angularThresholdVector.z &&
           state.linearVelocity.SquaredLength() <= LinearThreshold * factor * 4.0f;
}

void TauItem::SynchronizeCollision()
{
    if (collisionItem == nullptr)
        return;
    const zVector one{1.0f, 1.0f, 1.0f, 1.0f};
    // Passes the position in the owner's offset frame, the current rotation and unit scale.
    collisionItem->SetTransformation(PositionInItem(state.position), &state.rotation, &one, false);
}

void TauItem::ResetDynamics()
{
    quietSteps = 0;
    // A sleeping body restarts at rest, while an awake one keeps its velocities.
    if (awake == 0) {
        state.linearVelocity = Zero;
        state.angularVelocity = Zero;
    }
    ClearAccumulators();
    awake = 1;
}

// Only the pose is restored; velocities and accumulated forces stay.
void TauItem::RestorePreviousPose()
{
    state.position = previous.position;
    state.orientation = previous.orientation;
    state.rotation = previous.rotation;
    state.worldInverseInertia = previous.worldInverseInertia;
    state.worldCenterOfMass = previous.worldCenterOfMass;
}

void TauItem::ShiftPreviousPose(const zVector& move, const zVector& turn)
{
    previous.worldCenterOfMass = previous.worldCenterOfMass + move;
    previous.position = previous.position + move;
    // turn is an angular displacement without a time step, applied like IntegrateVelocities with h
    // = 1. A zero turn, FlagMobile or a degenerate quaternion leaves only the move applied.
    if ((Flag & FlagMobile) != 0 || (turn.x == 0.0f && turn.y == 0.0f && turn.z == 0.0f))
        return;
    // As IntegrateVelocities turns the orientation, then the position follows
    // the turn about the centre of mass (as UpdateWorldState has it).
    const zQuaternion& o = previous.orientation;
    const zQuaternion spin(turn.x * o.w + turn.y * o.z - turn.z * o.y, -turn.x * o.z + turn.y * o.w + turn.z * o.x,
                           turn.x * o.y - turn.y * o.x + turn.z * o.w, -turn.x * o.x - turn.y * o.y - turn.z * o.z);
    const zQuaternion q(o.x + spin.x * 0.5f, o.y + spin.y * 0.5f, o.z + spin.z * 0.5f, o.w + spin.w * 0.5f);
    const float length = std::sqrt(q.Dot(q));
    if (length == 0.0f || !std::isfinite(length))
        return;
    const zVector before = previous.worldCenterOfMass - previous.position;
    previous.orientation = zQuaternion(q.x / length, q.y / length, q.z / length, q.w / length);
    OrientState(previous, inverseInertiaTensor);
    // The position follows, so the centre of mass stays where move put it.
    previous.position = previous.position + before - TauMath::Rotate(Pivot, previous.rotation);
}
