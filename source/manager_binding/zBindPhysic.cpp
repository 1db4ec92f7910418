/*
 * Binds scene physics to Squirrel scripts: position constraints between the bodies of two items,
 * the collision shapes of an item, and its collision masks. Each script-facing function reads its
 * first handle from stack slot 2. A null handle becomes a no-op, a null handle back, or a fixed
 * default. Every constraint setter ends by waking the constraint's bodies through Changed. Setters
 * that change what the constraint holds, or switch it back on, go through Rehung instead, which
 * also clears its solve totals. The two register functions install these functions and their
 * integer constants in the VM.
 */
#include "manager/item/zMItem.h"
#include "manager/scene/zScene.h"
#include "manager_binding/SqFamilySupport.h"
#include "manager_binding/SqSceneFamilies.h"
#include "physic/collision/GColItem.h"
#include "physic/collision/GColShape.h"
#include "physic/dynamics/Tau.h"
#include "physic/dynamics/TauConstraint.h"
#include "physic/dynamics/TauValues.h"

#include <new>

using namespace sqfamily;

namespace {

// Returned for a null constraint's world hooks: the origin, with w = 1 like the hook points
// PositionConstraintNew stores.
const zVector kZero(0.0f, 0.0f, 0.0f, 1.0f);

// Maps an item to the physics body it embeds. A null item yields a null body, which is passed on
// unchanged to the constraint.
TauItem* BodyOf(zMItem* item)
{
    return item != nullptr ? &item->body : nullptr;
}

// Fetches the constraint from stack slot 2, so every constraint function's own arguments start at
// slot 3.
#define CONSTRAINT_ARG(var) SQ_FETCH(TauConstraint, var, 2, SqPtrPhysicConstraint)

// A changed constraint wakes the bodies it held asleep; null does nothing.
void Changed(TauConstraint* constraint)
{
    if (constraint != nullptr)
        constraint->WakeEnds();
}

// A constraint switched on again or given another body starts its solve from
// nothing, as a new one does: its last pull was for what it held before. (A
// hook moved, a crane's each frame, keeps it: the load it holds is the same.)
void Rehung(TauConstraint* constraint)
{
    if (constraint != nullptr)
        constraint->ForgetTotals();
    Changed(constraint);
}

// The new constraint joins the scene's physics world, which owns it: it is
// solved with the world's other constraints and deleted by the world (with
// the scene's content, or once neither of its bodies is left), its handles
// going stale then. The handle borrows it. Refused (a null handle) while the
// scene's content is being deleted.
SQInteger PositionConstraintNew(HSQUIRRELVM v)
{
    // Slots 2 to 6: scene, anchor item, target item, then the two hook Vectors.
    SQ_FETCH(zScene, scene, 2, SqPtrScene);
    SQ_FETCH(zMItem, anchor, 3, SqPtrItem);
    SQ_FETCH(zMItem, target, 4, SqPtrItem);
    SQ_VECTOR_ARG(anchorHook, 5);
    SQ_VECTOR_ARG(targetHook, 6);
    TauConstraint* constraint = nullptr;
    if (scene != nullptr && !scene->RefuseWhileDeleting("PositionConstraintNew")) {
        // Hooks are stored as points: w is forced to 1 whatever the script passed.
        anchorHook.w = 1.0f;
        targetHook.w = 1.0f;
        // nothrow new, so running out of memory gives a null handle rather than an exception
        // thrown through the VM.
        constraint = new (std::nothrow)
            TauPositionConstraint(&scene->physics, BodyOf(anchor), BodyOf(target), &anchorHook, &targetHook, 0);
        if (constraint != nullptr)
            scene->physics.AddConstraint(constraint);
    }
    // No scene, a refusal or a failed allocation still pushes a handle, a null one.
    return PushHandle(v, constraint, SqPtrPhysicConstraint);
}

SQInteger ConstraintEnable(HSQUIRRELVM v)
{
    CONSTRAINT_ARG(constraint);
    // Read before the write, so only an off-to-on switch reaches Rehung. On-to-on, on-to-off and
    // off-to-off only wake the bodies. A null constraint makes wasOff false, and the else branch
    // then calls Changed with null, which does nothing.
    const bool wasOff = constraint != nullptr && constraint->Enable == 0;
    if (constraint != nullptr)
        constraint->Enable = GetBool(v, 3) ? 1 : 0;
    if (wasOff && constraint->Enable != 0)
        Rehung(constraint);
    else
        Changed(constraint);
    return 0;
}

SQInteger ConstraintSetStrength(HSQUIRRELVM v)
{
    CONSTRAINT_ARG(constraint);
    const float strength = GetFloat(v, 3);
    // A NaN or infinite strength leaves the old value in place; the bodies are woken either way.
    if (constraint != nullptr && TauValues::CheckFinite("ConstraintSetStrength", "strength", strength))
        constraint->SetStrength(strength);
    Changed(constraint);
    return 0;
}

SQInteger ConstraintSetMaximumErrorCorrection(HSQUIRRELVM v)
{
    CONSTRAINT_ARG(constraint);
    const float correction = GetFloat(v, 3);
    if (constraint != nullptr &&
        TauValues::CheckFinite("ConstraintSetMaximumErrorCorrection", "error correction", correction))
        constraint->MaxErrorCorrection = correction;
    Changed(constraint);
    return 0;
}

SQInteger ConstraintSetAnchorRotation(HSQUIRRELVM v)
{
    const SqSafePtrDeletionHold hold; // a member read may run a script that drops the owner
    CONSTRAINT_ARG(constraint);
    const zVector angles = GetVector(v, 3);
    if (constraint != nullptr && TauValues::CheckFinite("ConstraintSetAnchorRotation", "rotation", angles))
        constraint->anchorRotation = zMatrix3::FromEuler(angles.x, angles.y, angles.z, RotationOrderYXZ);
    Changed(constraint);
    return 0;
}

SQInteger ConstraintSetAnchorItem(HSQUIRRELVM v)
{
    CONSTRAINT_ARG(constraint);
    SQ_FETCH(zMItem, item, 3, SqPtrItem);
    // The end let go wakes as well as the one taken.
    Changed(constraint);
    // Placed between the two wakes, so the body released and the body taken both wake. A null item
    // passes a null body to SetAnchor.
    if (constraint != nullptr)
        constraint->SetAnchor(BodyOf(item));
    Rehung(constraint);
    return 0;
}

SQInteger ConstraintSetTargetItem(HSQUIRRELVM v)
{
    CONSTRAINT_ARG(constraint);
    SQ_FETCH(zMItem, item, 3, SqPtrItem);
    // Same order as ConstraintSetAnchorItem: wake the old target, swap it, then clear the totals
    // and wake the new one.
    Changed(constraint);
    if (constraint != nullptr)
        constraint->SetTarget(BodyOf(item));
    Rehung(constraint);
    return 0;
}

SQInteger ConstraintSetAnchorHook(HSQUIRRELVM v)
{
    const SqSafePtrDeletionHold hold; // a member read may run a script that drops the owner
    CONSTRAINT_ARG(constraint);
    const zVector hook = GetVector(v, 3);
    if (constraint != nullptr && TauValues::CheckFinite("ConstraintSetAnchorHook", "hook", hook))
        constraint->SetAnchorHook(&hook);
    Changed(constraint);
    return 0;
}

SQInteger ConstraintSetTargetHook(HSQUIRRELVM v)
{
    const SqSafePtrDeletionHold hold; // a member read may run a script that drops the owner
    CONSTRAINT_ARG(constraint);
    const zVector hook = GetVector(v, 3);
    if (constraint != nullptr && TauValues::CheckFinite("ConstraintSetTargetHook", "hook", hook))
        constraint->SetTargetHook(&hook);
    Changed(constraint);
    return 0;
}

SQInteger ConstraintGetAnchorHookWorld(HSQUIRRELVM v)
{
    CONSTRAINT_ARG(constraint);
    // A null handle gives kZero, the origin.
    return PushVector(v, constraint != nullptr ? constraint->worldAnchor : kZero);
}

SQInteger ConstraintGetTargetHookWorld(HSQUIRRELVM v)
{
    CONSTRAINT_ARG(constraint);
    return PushVector(v, constraint != nullptr ? constraint->worldTarget : kZero);
}

SQInteger ConstraintGetCurrentHookDistance(HSQUIRRELVM v)
{
    CONSTRAINT_ARG(constraint);
    if (constraint == nullptr)
        return PushFloat(v, 0.1f);
    const zVector& a = constraint->worldAnchor;
    const zVector& b = constraint->worldTarget;
    // w is set to 0 so Length measures x, y and z only. An anchor at (1, 2, 2) and a target at (4,
    // 6, 2) differ by (3, 4, 0), so the distance is 5.
    return PushFloat(v, zVector(b.x - a.x, b.y - a.y, b.z - a.z, 0.0f).Length());
}

SQInteger ConstraintSetCorrectionVector(HSQUIRRELVM v)
{
    const SqSafePtrDeletionHold hold; // a member read may run a script that drops the owner
    CONSTRAINT_ARG(constraint);
    zVector direction = GetVector(v, 3);
    // w is cleared before the check and the normalisation, so the stored direction depends only on
    // x, y and z. For example, (0, 3, 4) is stored as (0, 0.6, 0.8) with w = 1.
    direction.w = 0.0f;
    if (constraint != nullptr && TauValues::CheckFinite("ConstraintSetCorrectionVector", "direction", direction)) {
        zVector normalised = direction.Normalized();
        normalised.w = 1.0f;
        constraint->correctionVector = normalised;
    }
    Changed(constraint);
    return 0;
}

SQInteger ConstraintUseCorrectionVector(HSQUIRRELVM v)
{
    CONSTRAINT_ARG(constraint);
    if (constraint != nullptr)
        constraint->useCorrectionVector = GetBool(v, 3) ? 1 : 0;
    Changed(constraint);
    return 0;
}

// Fetches the collision shape from stack slot 2.
#define SHAPE_ARG(var) SQ_FETCH(GColShape, var, 2, SqPtrCollisionShape)

SQInteger ShapeGetItem(HSQUIRRELVM v)
{
    SHAPE_ARG(shape);
    zMItem* item = nullptr;
    if (shape != nullptr && shape->owner != nullptr)
        item = zMItem::FromCoreItem(static_cast<const zItem*>(shape->owner->owner));
    return PushHandle(v, item, SqPtrItem);
}

SQInteger ShapeGetMass(HSQUIRRELVM v)
{
    SHAPE_ARG(shape);
    // A null handle answers -1.
    return PushFloat(v, shape != nullptr ? shape->Mass : -1.0f);
}

SQInteger ShapeSetMass(HSQUIRRELVM v)
{
    SHAPE_ARG(shape);
    // The value is checked inside SetMass, which is given the function name; the binding passes it
    // on unchecked.
    if (shape != nullptr)
        shape->SetMass(GetFloat(v, 3), "ShapeSetMass");
    return 0;
}

SQInteger ShapeSetRestitution(HSQUIRRELVM v)
{
    SHAPE_ARG(shape);
    if (shape != nullptr)
        shape->SetRestitution(GetFloat(v, 3), "ShapeSetRestitution");
    return 0;
}

SQInteger ShapeSetFriction(HSQUIRRELVM v)
{
    SHAPE_ARG(shape);
    if (shape != nullptr)
        shape->SetFriction(GetFloat(v, 3), GetFloat(v, 4), "ShapeSetFriction");
    return 0;
}

SQInteger ItemGetShapeFromIndex(HSQUIRRELVM v)
{
    SQ_FETCH(zMItem, item, 2, SqPtrItem);
    const SQInteger index = GetInt(v, 3);
    GColShape* shape = nullptr;
    // Bounds-checked here against the shape count, so -1 or the count itself gives a null handle
    // without calling GetShape.
    if (item != nullptr && index >= 0 && index < item->collisionItem.GetShapeCount())
        shape = item->collisionItem.GetShape(int32_t(index));
    return PushHandle(v, shape, SqPtrCollisionShape);
}

SQInteger ItemSetSelfMask(HSQUIRRELVM v)
{
    SQ_FETCH(zMItem, item, 2, SqPtrItem);
    // The script integer is narrowed to 32 bits; the same holds for Mask below.
    if (item != nullptr)
        item->collisionItem.SelfMask = int32_t(GetInt(v, 3));
    return 0;
}

SQInteger ItemSetCollisionMask(HSQUIRRELVM v)
{
    SQ_FETCH(zMItem, item, 2, SqPtrItem);
    if (item != nullptr)
        item->collisionItem.Mask = int32_t(GetInt(v, 3));
    return 0;
}

} // namespace

// Each type mask gives the 'this' slot first (instance or table), then one letter per argument: u
// userdata, f float, i integer, b bool, s string, x instance, a array, t table.
void SqRegisterPhysicShapeFunctions(HSQUIRRELVM v)
{
    SqRegisterFunction(v, ShapeGetItem, "ShapeGetItem", "x|tu");
    SqRegisterFunction(v, ShapeGetMass, "ShapeGetMass", "x|tu");
    SqRegisterFunction(v, ShapeSetMass, "ShapeSetMass", "x|tuf");
    SqRegisterFunction(v, ShapeSetRestitution, "ShapeSetRestitution", "x|tuf");
    SqRegisterFunction(v, ShapeSetFriction, "ShapeSetFriction", "x|tuff");
    SqRegisterFunction(v, ItemGetShapeFromIndex, "ItemGetShapeFromIndex", "x|tui");
    SqRegisterFunction(v, ItemSetSelfMask, "ItemSetSelfMask", "x|tui");
    SqRegisterFunction(v, ItemSetCollisionMask, "ItemSetCollisionMask", "x|tui");
    // The trace constants are single bits that combine with |. CollisionTraceAll is -1, which has
    // every bit set.
    RegisterInteger(v, "CollisionTraceMesh", 1);
    RegisterInteger(v, "CollisionTraceSphere", 2);
    RegisterInteger(v, "CollisionTraceCuboid", 4);
    RegisterInteger(v, "CollisionTraceAll", -1);
}

void SqRegisterPhysicConstraintFunctions(HSQUIRRELVM v)
{
    // Scene, two items and two hook Vectors, as PositionConstraintNew reads them.
    SqRegisterFunction(v, PositionConstraintNew, "PositionConstraintNew", "x|tuuuxx");
    SqRegisterFunction(v, ConstraintEnable, "ConstraintEnable", "x|tub");
    SqRegisterFunction(v, ConstraintSetStrength, "ConstraintSetStrength", "x|tuf");
    SqRegisterFunction(v, ConstraintSetMaximumErrorCorrection, "ConstraintSetMaximumErrorCorrection", "x|tuf");
    SqRegisterFunction(v, ConstraintSetAnchorRotation, "ConstraintSetAnchorRotation", "x|tux");
    SqRegisterFunction(v, ConstraintSetAnchorItem, "ConstraintSetAnchorItem", "x|tuu");
    SqRegisterFunction(v, ConstraintSetTargetItem, "ConstraintSetTargetItem", "x|tuu");
    SqRegisterFunction(v, ConstraintSetAnchorHook, "ConstraintSetAnchorHook", "x|tux");
    SqRegisterFunction(v, ConstraintSetTargetHook, "ConstraintSetTargetHook", "x|tux");
    SqRegisterFunction(v, ConstraintGetAnchorHookWorld, "ConstraintGetAnchorHookWorld", "x|tu");
    SqRegisterFunction(v, ConstraintGetTargetHookWorld, "ConstraintGetTargetHookWorld", "x|tu");
    SqRegisterFunction(v, ConstraintGetCurrentHookDistance, "ConstraintGetCurrentHookDistance", "x|tu");
    SqRegisterFunction(v, ConstraintSetCorrectionVector, "ConstraintSetCorrectionVector", "x|tux");
    SqRegisterFunction(v, ConstraintUseCorrectionVector, "ConstraintUseCorrectionVector", "x|tub");
    RegisterInteger(v, "PhysicModeNone", 0);
    RegisterInteger(v, "PhysicModeRigidBody", 1);
    RegisterInteger(v, "PhysicModeSoftBody", 2);
}
