#pragma once

#include "framework/data_structure/zLinkedList.h"
#include "framework/data_structure/zWeakRef.h"
#include "framework/math/zMatrix3.h"
#include "framework/math/zQuaternion.h"
#include "framework/math/zVector.h"
#include "physic/dynamics/TauVectorMath.h"

#include <cstdint>

class GColItem;
class Tau;
class zItem;
class zMetaFile;
class zMetaTag;

// The dynamic state of a body; a body keeps the current one and the one at
// the start of the step.
struct TauItemState {
    zVector force;
    zVector torque;
    zVector linearVelocity;
    zVector angularVelocity;
    zVector worldCenterOfMass;
    zMatrix3 worldInverseInertia;
    zVector position;
    zQuaternion orientation;
    zMatrix3 rotation;

    // Accumulators and velocities cleared, the pose from position and Euler
    // angles (order 4), each zero when not given.
    void Set(const zMatrix3& inverseInertia, const zVector* newPosition, const zVector* euler);
};

// One rigid body of a Tau world. The scene embeds it in its item beside the
// item's collision item; the world's lists only link it. Times are seconds,
// angles radians. Constraints of any world that name the body lose that end
// when it is destroyed.
class TauItem : public zLinkedListEntry, public zWeakTarget {
public:
    enum : uint32_t {
        ModeRigid = 1,
        ModeSoft = 2,
    };
    enum : uint32_t {
        FlagNoGravity = 1,
        FlagNoForceField = 2,
        // Translates but never rotates by integration.
        FlagMobile = 4,
        // Pushed by others, pushes nothing, wakes nobody.
        FlagGhost = 8,
    };

    explicit TauItem(Tau* world);
    // Leaves the world's lists, so that a body embedded in an item can die first.
    ~TauItem() override;
    TauItem(const TauItem&) = delete;
    TauItem& operator=(const TauItem&) = delete;

    // The setters below refuse a value the world cannot use (not finite; a
    // negative mass or inertia; damping outside 0 to 1) with one warning line
    // under caller (the script function that passes it on) showing the
    // value, and return false with the body as it was.

    // Wakes the body and sets its pose from a position and Euler angles
    // (radians, order 4), each zero when null; velocities and accumulators
    // cleared. Nothing for a body without a mode.
    bool ResetTransformation(const zVector* newPosition, const zVector* euler,
                             const char* caller = "TauItem::ResetTransformation");
    // Moves the body's reference point there, its world centre of mass with it
    // (their world offset kept), in the current and the previous state alike,
    // so that the step goes on from there with the body's velocities, whatever
    // its mass. Turning sets the orientation in both states and turns the body
    // about its reference point, the centre of mass following. Both wake the
    // body (as a push does) and the sleeping bodies that touched it where it
    // was (as ResetTransformation does), and move its collision item at once.
    bool SetPosition(const zVector& newPosition, const char* caller = "TauItem::SetPosition");
    bool SetOrientation(const zQuaternion& newOrientation, const char* caller = "TauItem::SetOrientation");
    void ComputeInverseMass();
    // 0 (static) to TauValues::MaxMass.
    bool SetMass(float m, const char* caller = "TauItem::SetMass");
    // The tensor (no diagonal element negative) is inverted; a singular one
    // keeps the previous inverse.
    bool SetInertiaTensorAndCom(const zMatrix3& tensor, const zVector& centre,
                                const char* caller = "TauItem::SetInertiaTensorAndCom");
    // Per-step velocity factors: 1 keeps the velocity, 0 stops the body.
    bool SetLinearDamping(float damping, const char* caller = "TauItem::SetLinearDamping");
    bool SetAngularDamping(float damping, const char* caller = "TauItem::SetAngularDamping");
    bool SetGravityScale(float scale, const char* caller = "TauItem::SetGravityScale");
    void SetLinearThreshold(float t) { LinearThreshold = t * t; }
    void SetAngularThreshold(float t) { AngularThreshold = t; }
    bool IsAwake() const { return Mode != 0 && awake != 0; }

    // Pushes: each wakes a sleeping body and starts its quiet count over, so
    // that the step that follows moves it as any awake body, and it is not put
    // to sleep with its new velocity in that step.
    bool ApplyLinearForce(const zVector& force, const char* caller = "TauItem::ApplyLinearForce");
    bool ApplyForce(const zVector& point, const zVector& force, const char* caller = "TauItem::ApplyForce");
    bool ApplyTorque(const zVector& torque, const char* caller = "TauItem::ApplyTorque");
    // A velocity change, not scaled by the inverse mass.
    bool ApplyLinearImpulse(const zVector& velocityChange, const char* caller = "TauItem::ApplyLinearImpulse");
    // Sets the velocity change of the point along the impulse.
    bool ApplyImpulse(const zVector& point, const zVector& impulse, const char* caller = "TauItem::ApplyImpulse");
    // Velocities set outright push as well.
    bool SetLinearVelocity(const zVector& velocity, const char* caller = "TauItem::SetLinearVelocity");
    bool SetAngularVelocity(const zVector& velocity, const char* caller = "TauItem::SetAngularVelocity");
    // Whether the body's state (pose, velocities, forces) is all finite.
    bool IsFinite() const;

    // r relative to the world centre of mass (item space for a static or
    // sleeping body, whose answer is the item's motion over the last frame).
    void GetPointVelocity(const zVector& r, zVector& out, const TauItemState* from = nullptr) const;
    void GetWorldPointVelocity(const zVector& point, zVector& out, const TauItemState* from = nullptr) const;

    void ClearAccumulators();
    void IntegrateForces();
    void IntegrateVelocities(float fraction);
    void UpdateWorldState();
    bool IsQuiet(float factor) const;
    void SynchronizeCollision();
    void ResetDynamics();
    // The pose part of the previous state copied into the current one.
    void RestorePreviousPose();
    // Moves the previous state's pose (the step's start) by move and turns
    // it about its centre of mass by turn (an axis whose length is the
    // angle): the contact solver's position correction.
    void ShiftPreviousPose(const zVector& move, const zVector& turn);

    // Mass, centre of mass and inverse inertia from the collision shapes.
    void ComputeInertiaTensorAndCoM(const GColItem* item);

    // The "TauItem" tag.
    bool FromMetaTag(const zMetaFile* document, const zMetaTag* tag);
    zMetaTag* AsMetaTag(const zMetaFile* document = nullptr) const;

    TauItemState state;
    // The scene item that embeds the body.
    zItem* owner = nullptr;
    GColItem* collisionItem = nullptr;
    Tau* world;
    float inverseMass = 0.0f;
    float Mass = 1.0f;
    // Body axes; the tag's "ITensor".
    zMatrix3 inverseInertiaTensor;
    // Stored squared.
    float LinearThreshold = 5.625e-7f;
    float AngularThreshold = 0.00075f;
    zVector angularThresholdVector;
    int32_t quietSteps = 0;
    uint8_t awake = 1;
    uint32_t Mode = 0;
    float LinearDamping = 0.999f;
    float AngularDamping = 0.999f;
    float GravityScale = 1.0f;
    uint32_t Flag = 0;
    // Centre of mass in body axes, relative to the reference point.
    zVector Pivot;
    TauItemState previous;
    // The world list that links the body, null in none (kept by Tau).
    zLinkedList* worldList = nullptr;
    // The world's interpolation pass that last placed this static body.
    uint32_t interpolationPass = 0;
    // The body's entry in the contact solver's compact body array, valid
    // while that entry names the body.
    uint32_t solverSlot = 0;
    // The sleeping island the body sleeps in, kept by the world: the next body
    // of its ring (itself when alone), null while the body is awake. Waking
    // one body of a ring wakes them all.
    TauItem* islandNext = nullptr;
    // The world's island pass that last numbered the body, and its number in
    // that pass.
    uint32_t islandPass = 0;
    uint32_t islandIndex = 0;
    // Marked to wake with its island by a walk of the sleeping list.
    uint8_t islandWake = 0;

private:
    void WakeForPush();
    zVector PositionInItem(const zVector& p) const;
};

// The row-vector product a x b (v x (a x b) = (v x a) x b).
inline zMatrix3 TauMatrixProduct(const zMatrix3& a, const zMatrix3& b)
{
    return TauMath::Multiply(b, a);
}

// Copies element 1 into 3, 2 into 6 and 5 into 7.
void TauSymmetrize(zMatrix3& m);
