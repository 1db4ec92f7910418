/*
 * Keeps a collision item's shapes and placement in step. Adding or removing shapes tells the
 * owning world only when the item gains its first shape or loses its last. SetTransformation
 * records whether position or rotation changed, then UpdateWorldShapes rebuilds each active
 * shape's world matrix and inverse after copying the old ones into the previous slots, so each
 * call advances one step of motion. UpdateBounds gives each shape a box spanning its previous and
 * current placement, and the item's bounds are the union of these. A pending reset makes the next
 * move a jump, with previous equal to current.
 */
#include "physic/collision/GColItem.h"

#include "core/geometry/zGeometry.h"
#include "framework/system/zLogStream.h"
#include "physic/collision/GCollide.h"
#include "framework/system/zModuleTag.h"
#include "framework/system/zSimd.h"
#include "physic/collision/GColMeshAccess.h"

#include <cmath>
#include <new>

namespace {

#if !TAVRIN_SIMD_SSE2
// The scalar form of the shapes' world matrices reads the position by axis.
inline float Component(const zVector& v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}
#endif

constexpr int32_t CollisionModule = 3;
// Compared with >=, so a difference of exactly 1e-6 already counts as a change.
constexpr float ChangeTolerance = 1e-6f;

bool VectorDiffers(const zVector& a, const zVector& b)
{
    return std::fabs(a.x - b.x) >= ChangeTolerance || std::fabs(a.y - b.y) >= ChangeTolerance ||
           std::fabs(a.z - b.z) >= ChangeTolerance;
}

bool Matrix3Differs(const zMatrix3& a, const zMatrix3& b)
{
    for (int i = 0; i < 9; ++i) {
        if (std::fabs(a.m[i] - b.m[i]) >= ChangeTolerance)
            return true;
    }
    return false;
}

// A union taken one component at a time; std::fmin and std::fmax return the other operand when one
// of them is NaN.
void MergeInto(zMinMax& box, const zMinMax& other)
{
    box.min = zVector(std::fmin(box.min.x, other.min.x), std::fmin(box.min.y, other.min.y), std::fmin(box.min.z, other.min.z));
    box.max = zVector(std::fmax(box.max.x, other.max.x), std::fmax(box.max.y, other.max.y), std::fmax(box.max.z, other.max.z));
}

// The bounds of the oriented box, as zOBB::GetMinMax gives them, inline:
// the extent on each axis is the largest of |corner rotated| over the four
// corners (h), (-h.x, h.y, h.z), (h.x, -h.y, h.z), (h.x, h.y, -h.z). A
// product with -h.x is the negated product with h.x, so each axis needs
// only three products, and adding a negated value is subtracting it.
zMinMax CuboidBounds(const zVector& size, const zMatrix4& placement)
{
    const float* m = placement.m;
    // The translation sits in the fourth entry of each row, where UpdateWorldShapes writes it.
    const zVector centre(m[3], m[7], m[11]);
    const zVector h = size * 0.5f;
    float extent[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float* o = m + 4 * axis;
        const float px = o[0] * h.x;
        const float py = o[1] * h.y;
        const float pz = o[2] * h.z;
        const float both = px + py;
        // With identity rotation and h = (1, 2, 3), axis 0 gives px = 1 and py = pz = 0, so all
        // four values are 1 and the extent is 1. A row (0.6, 0.8, 0) with h = (1, 1, 1) gives 1.4,
        // 0.2, 0.2, 1.4, so the extent is 1.4.
        const float r[4] = {std::fabs(both + pz), std::fabs((py - px) + pz), std::fabs((px - py) + pz), std::fabs(both - pz)};
        // fmax of numbers, none of them negative, in the corners' order.
        float e = 0.0f;
        for (float v : r) {
            if (v > e)
                e = v;
        }
        extent[axis] = e;
    }
    const zVector e(extent[0], extent[1], extent[2]);
    return zMinMax(centre - e, centre + e);
}

zMinMax SphereBounds(const zVector& centre, float radius)
{
    const zVector r(radius, radius, radius);
    return zMinMax(centre - r, centre + r);
}

}

GColItem::GColItem()
{
    // A new item has no shapes, so the shape loops and UpdateBounds do nothing, and bounds keep
    // their default. resetPending is left at 1, so the first SetTransformation is a jump.
    Reset();
}

GColItem::~GColItem()
{
    shapes.Clear(true);
}

GColShape* GColItem::AddShape()
{
    zModuleTagScope module(CollisionModule);
    GColShape* shape = new (std::nothrow) GColShape();
    if (shape == nullptr)
        return nullptr;
    // Read before linking, so ShapesChanged can tell that this is the first shape.
    const bool hadShapes = GetFirstShape() != nullptr;
    // Set before the shape is linked; RemoveShape rejects any shape whose owner is not this item.
    shape->owner = this;
    shapes.Add(shape, true, true);
    ShapesChanged(hadShapes);
    return shape;
}

void GColItem::ShapesChanged(bool hadShapes)
{
    // Only a change between empty and non-empty is reported, and only to a world that links the
    // item.
    if (world != nullptr && hadShapes != (GetFirstShape() != nullptr))
        world->ShapesChanged(this);
}

GColShape* GColItem::AddMeshShape(zGeometry* geometry, const zVector* localPosition, const zVector* angles)
{
    GColShape* shape = AddShape();
    if (shape != nullptr)
        shape->AsMesh(geometry, localPosition, angles);
    return shape;
}

GColShape* GColItem::AddCuboidShape(const zVector* size, const zVector* localPosition, const zVector* angles)
{
    GColShape* shape = AddShape();
    if (shape != nullptr)
        shape->AsCuboid(size, localPosition, angles);
    return shape;
}

GColShape* GColItem::AddSphereShape(float radius, const zVector* localPosition, const zVector* angles)
{
    GColShape* shape = AddShape();
    if (shape != nullptr)
        shape->AsSphere(radius, localPosition, angles);
    return shape;
}

bool GColItem::RemoveShape(GColShape* shape)
{
    if (shape == nullptr || shape->owner != this)
        return false;
    const bool removed = shapes.Remove(shape, true);
    // True is passed because the shape was counted before removal, so the world hears only when
    // the list is now empty. This runs even when Remove returns false.
    ShapesChanged(true);
    return removed;
}

void GColItem::Setup()
{
    for (GColShape* shape = GetFirstShape(); shape != nullptr; shape = NextShape(shape)) {
        if (shape->type == GColShapeMesh && shape->meshTree == nullptr) {
            shape->type = GColShapeNone;
            LogError("GColItem::Setup") << "Collision shape declared as mesh but has no mesh tree registered.\n";
        }
    }
}

float GColItem::GetMass() const
{
    float mass = 0.0f;
    // Inactive shapes count too; an item without shapes weighs 0.
    for (const GColShape* shape = GetFirstShape(); shape != nullptr; shape = NextShape(shape))
        mass += shape->Mass;
    return mass;
}

void GColItem::SetTransformation(const zVector& newPosition, const zMatrix3* newRotation, const zVector* newScale, bool force)
{
    // Only position and rotation decide a change, so a call that changes only the scale is applied
    // only when force is set.
    bool changed = VectorDiffers(newPosition, position);
    if (newRotation != nullptr && Matrix3Differs(*newRotation, rotation))
        changed = true;
    // Written before the early return, so an item that stood still reads 0.
    moved = changed ? 1 : 0;
    if (!changed && !force)
        return;

    // With a reset pending, the previous placement is the new one, so nothing sweeps from the
    // origin.
    previousPosition = resetPending ? newPosition : position;
    position = zVector(newPosition.x, newPosition.y, newPosition.z);
    if (newRotation != nullptr) {
        previousRotation = resetPending ? *newRotation : rotation;
        rotation = *newRotation;
    }
    if (newScale != nullptr)
        scale = zVector(newScale->x, newScale->y, newScale->z);
    UpdateWorldShapes();
    if (resetPending) {
        // After a jump, the previous shape matrices are made equal to the new ones, so the bounds
        // below cover only the new placement. Without a pending reset, the item's bounds are not
        // recomputed here.
        SavePreviousShapeTransforms();
        UpdateBounds(bounds);
        resetPending = 0;
    }
}

void GColItem::Reset()
{
    moved = 0;
    touching = 0;
    // Stays 1 until the next applied SetTransformation clears it.
    resetPending = 1;
    position = zVector(0.0f, 0.0f, 0.0f);
    rotation = zMatrix3();
    scale = zVector(1.0f, 1.0f, 1.0f);
    UpdateWorldShapes();
    SavePreviousShapeTransforms();
    UpdateBounds(bounds);
}

void GColItem::SavePreviousShapeTransforms()
{
    for (GColShape* shape = GetFirstShape(); shape != nullptr; shape = NextShape(shape)) {
        // Inactive shapes keep their old matrices, as they do in UpdateWorldShapes.
        if (shape->Active == 1) {
            shape->previousWorld = shape->world;
            shape->previousWorldInverse = shape->worldInverse;
        }
    }
}

void GColItem::UpdateWorldShapes()
{
    // The arithmetic of Rotate, the zMatrix3 product, FromMatrix3 and SetRow,
    // written out so that it runs inline for every step of every body.
    const float* r = rotation.m;
    for (GColShape* shape = GetFirstShape(); shape != nullptr; shape = NextShape(shape)) {
        if (shape->Active != 1)
            continue;
        shape->previousWorld = shape->world;
        shape->previousWorldInverse = shape->worldInverse;
        // The item's scale applies only to the shape's local offset, not to its orientation.
        const float sx = shape->position.x * scale.x;
        const float sy = shape->position.y * scale.y;
        const float sz = shape->position.z * scale.z;
        const float* o = shape->orientation.m;
        float* w = shape->world.m;
#if TAVRIN_SIMD_SSE2
        // A row of the matrix at a time, each lane with the scalar code's
        // operations in its order; lane 3 carries the translation.
        const __m128 o0 = _mm_setr_ps(o[0], o[1], o[2], sx);
        const __m128 o1 = _mm_setr_ps(o[3], o[4], o[5], sy);
        const __m128 o2 = _mm_setr_ps(o[6], o[7], o[8], sz);
        const float p[3] = {position.x, position.y, position.z};
        for (int i = 0; i < 3; ++i) {
            // Row i of the world matrix is row i of r times the shape's orientation. Lane 3 forms
            // r's row dotted with the scaled offset, to which the position is then added.
            const __m128 turned = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(r[3 * i]), o0), _mm_mul_ps(_mm_set1_ps(r[3 * i + 1]), o1)),
                                             _mm_mul_ps(_mm_set1_ps(r[3 * i + 2]), o2));
            // Adding -0 leaves every value as it is, -0 included.
            _mm_storeu_ps(w + 4 * i, _mm_add_ps(turned, _mm_setr_ps(-0.0f, -0.0f, -0.0f, p[i])));
        }
#else
        // The shape's own orientation first, then the item's rotation.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                w[4 * i + j] = r[3 * i] * o[j] + r[3 * i + 1] * o[3 + j] + r[3 * i + 2] * o[6 + j];
            // For example, identity r, offset (1, 0, 0), scale (2, 2, 2) and position (0, 5, 0)
            // give the translation (2, 5, 0).
            w[4 * i + 3] = (r[3 * i] * sx + r[3 * i + 1] * sy + r[3 * i + 2] * sz) + Component(position, i);
        }
#endif
        // A fixed bottom row keeps the matrix affine for InverseAffine.
        w[12] = 0.0f;
        w[13] = 0.0f;
        w[14] = 0.0f;
        w[15] = 1.0f;
        shape->worldInverse = shape->world.InverseAffine();
    }
}

void GColItem::UpdateBounds(zMinMax& out)
{
    bool first = true;
    for (GColShape* shape = GetFirstShape(); shape != nullptr; shape = NextShape(shape)) {
        // For a mesh without geometry, or a shape of another type, this zero box is what gets
        // merged, so the bounds take in the origin.
        zMinMax previous(zVector(0.0f, 0.0f, 0.0f), zVector(0.0f, 0.0f, 0.0f));
        switch (shape->type) {
        case GColShapeMesh: {
            const zGeometry* geometry = GColMesh::GetGeometry(shape->meshTree);
            if (geometry != nullptr) {
                geometry->ComputeMinMax(previous, &shape->previousWorld);
                geometry->ComputeMinMax(shape->bounds, &shape->world);
            }
            break;
        }
        case GColShapeSphere:
            previous = SphereBounds(shape->GetPreviousCentre(), shape->GetRadius());
            shape->bounds = SphereBounds(shape->GetCentre(), shape->GetRadius());
            break;
        case GColShapeCuboid: {
            const zVector size = shape->GetScaledSize();
            previous = CuboidBounds(size, shape->previousWorld);
            shape->bounds = CuboidBounds(size, shape->world);
            break;
        }
        default:
            break;
        }
        // Each shape's box holds both ends of its step, so a moving shape is found anywhere
        // between them.
        MergeInto(shape->bounds, previous);
        // The Active flag is not checked here. With no shapes, out is left as it was.
        if (first)
            out = shape->bounds;
        else
            MergeInto(out, shape->bounds);
        first = false;
    }
}

zMatrix4 GColItem::GetMatrix() const
{
    // Scale is part of neither this matrix nor the inverse below.
    zMatrix4 m = zMatrix4::FromMatrix3(rotation);
    m.SetRow(3, position, true);
    return m;
}

zMatrix4 GColItem::GetInverseMatrix() const
{
    // Translation by the negated position, then the transposed rotation.
    return zMatrix4::FromMatrix3(rotation.Transposed()) * zMatrix4::TranslationMatrix(-position);
}
