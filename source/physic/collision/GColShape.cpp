/*
 * Builds and tunes one collision shape. The As functions set its kind, its placement in the owner
 * item's frame and its size. The setters take a mass, friction or restitution only after a
 * TauValues check, and keep the old value when the check fails.
 */
#include "physic/collision/GColShape.h"

#include "physic/collision/GColItem.h"
#include "physic/dynamics/TauValues.h"

#include <atomic>
#include <cfloat>

// fetch_add returns the value from before the increment, so the first shape made gets 1 and the
// next gets 2. Relaxed order is enough because each call still gets its own number, even when
// several threads call it.
uint64_t GColShape::NextSerial()
{
    // Only ever compared, never read as a number: the count going on from
    // one scene to the next changes no result. 64 bits never wrap.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

zVector GColShape::GetScaledSize() const
{
    // A shape with no owner item reports its size unscaled.
    if (owner == nullptr)
        return dimensions;
    // Example: dimensions (2, 1, 1) with owner scale (3, 1, 0.5) give (6, 1, 0.5).
    return {dimensions.x * owner->scale.x, dimensions.y * owner->scale.y, dimensions.z * owner->scale.z};
}

void GColShape::Place(const zVector* localPosition, const zVector* angles)
{
    position = localPosition != nullptr ? zVector(localPosition->x, localPosition->y, localPosition->z) : zVector(0.0f, 0.0f, 0.0f);
    // Euler angles are applied in Y, X, Z order. Null angles give a default-constructed matrix,
    // just as a null position gives the origin.
    orientation = angles != nullptr ? zMatrix3::FromEuler(angles->x, angles->y, angles->z, RotationOrderYXZ) : zMatrix3();
}

bool GColShape::AsCuboid(const zVector* size, const zVector* localPosition, const zVector* angles)
{
    type = GColShapeCuboid;
    Place(localPosition, angles);
    // A null size gives a unit cube.
    dimensions = size != nullptr ? zVector(size->x, size->y, size->z) : zVector(1.0f, 1.0f, 1.0f);
    return true;
}

bool GColShape::AsSphere(float radius, const zVector* localPosition, const zVector* angles)
{
    type = GColShapeSphere;
    Place(localPosition, angles);
    // The radius is stored in all three components, and GetRadius reads x.
    dimensions = zVector(radius, radius, radius);
    return true;
}

bool GColShape::SetMass(float mass, const char* caller)
{
    if (!TauValues::CheckRange(caller, "mass", mass, 0.0f, TauValues::MaxMass))
        return false;
    Mass = mass;
    return true;
}

bool GColShape::SetFriction(float staticFriction, float dynamicFriction, const char* caller)
{
    // Both frictions are checked in one call as a vector with z 0. If either one fails, neither is
    // stored.
    if (!TauValues::CheckRange(caller, "friction", zVector(staticFriction, dynamicFriction, 0.0f), 0.0f, FLT_MAX))
        return false;
    StaticFriction = staticFriction;
    DynamicFriction = dynamicFriction;
    return true;
}

bool GColShape::SetRestitution(float restitution, const char* caller)
{
    // Only finiteness is checked, so a negative restitution or one above 1 is still taken.
    if (!TauValues::CheckFinite(caller, "restitution", restitution))
        return false;
    Restitution = restitution;
    return true;
}
