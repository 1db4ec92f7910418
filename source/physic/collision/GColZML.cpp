/*
 * Reads and writes the metafile tags of the collision world, its items and their shapes. Each
 * FromMetaTag first checks the root tag's name; on a mismatch it logs an error and returns false.
 * It then walks the children, warning about unknown names instead of failing. Each AsMetaTag
 * builds a root tag and adds children to it. Reading an item empties its shapes and makes one
 * shape per child of its Shapes tag, removing any shape whose own reading fails.
 */
#include "core/geometry/zGeometry.h"
#include "core/item/zItem.h"
#include "core/zad/Tavrin.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"
#include "physic/collision/GColItem.h"
#include "physic/collision/GColMeshAccess.h"
#include "physic/collision/GCollide.h"
#include "physic/dynamics/TauValues.h"

#include <cfloat>

#include <new>

namespace {

// A child that could not be built is skipped. A child the parent refuses would otherwise leak, so
// it is deleted here.
void AddTag(zMetaTag* parent, zMetaTag* child)
{
    if (child != nullptr && parent->AddChild(child) == nullptr)
        delete child;
}

const char* NameOf(const zMetaTag* tag)
{
    // A null tag shows as an empty name in the error line.
    return tag != nullptr ? tag->GetName().Get() : "";
}

// The geometry of that name becomes the shape's mesh; without it (or its
// tree) the shape is of no type.
void ReadMesh(GColShape& shape, const char* geometryName)
{
    // The scene stores its item as the owner; its core loads the geometry.
    const zItem* item = shape.owner != nullptr ? static_cast<const zItem*>(shape.owner->owner) : nullptr;
    zGeometry* geometry = nullptr;
    if (geometryName != nullptr && item != nullptr && item->core != nullptr)
        geometry = item->core->LoadGeometry(geometryName, true, true);
    // Position and orientation are saved before AsMesh and restored after it, so the placement
    // read from earlier tags survives whatever AsMesh sets.
    const zVector keepPosition = shape.position;
    const zMatrix3 keepOrientation = shape.orientation;
    if (geometry == nullptr || !shape.AsMesh(geometry, &keepPosition, nullptr)) {
        // On failure the weak tree is cleared and the type set to none, so the shape collides with
        // nothing.
        shape.meshTree = nullptr;
        shape.type = GColShapeNone;
    }
    shape.position = keepPosition;
    shape.orientation = keepOrientation;
}

} // namespace

bool GCollide::FromMetaTag(const zMetaFile* document, const zMetaTag* tag, bool apply)
{
    if (tag == nullptr || tag->GetName() != "GCollide") {
        LogError("GCollide::FromMetaTag") << "could not parse collision system. Root tag id is incorrect ("
                                          << NameOf(tag) << ").\n";
        return false;
    }
    // The name check above is all that runs without apply.
    if (!apply)
        return true;
    const zMetaTag* useSap = tag->GetTag("UseSAP", document);
    // A missing UseSAP tag turns the sweep on. A present one turns it on only when it is a nonzero
    // integer, so a string value turns it off.
    if (useSap == nullptr)
        UseSAP = 1;
    else
        UseSAP = useSap->GetType() == zMetaTag::TypeInteger && useSap->GetInteger() != 0 ? 1 : 0;
    const zMetaTag* size = tag->GetTag("SAPSize", document);
    // SAPSize is read only while the sweep is on.
    if (UseSAP != 0 && size != nullptr && size->GetType() == zMetaTag::TypeInteger) {
        // A count the sweep can take: positive and no fewer than the items it holds.
        const int32_t n = size->GetInteger();
        // Example: with 100 items held in the sweep, a SAPSize of 50 is refused and the current
        // capacity kept. SAP_Allocate logs its own error if it fails.
        if (n <= 0 || static_cast<uint32_t>(n) < sweptCount)
            LogWarning("GCollide::FromMetaTag") << "Invalid SAPSize " << n << ", " << sapCapacity << " kept.\n";
        else
            SAP_Allocate(static_cast<uint32_t>(n));
    }
    // A refused or failed size still counts as a successful read.
    return true;
}

zMetaTag* GCollide::AsMetaTag(const zMetaFile*) const
{
    zMetaTag* root = zMetaTag::NewRoot("GCollide", "GCollide::AsMetaTag",
                                       {"could not create gcollide root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    if (UseSAP != 0) {
        root->CreateInteger("UseSAP", 1);
        // The sweep's size is stored as SAPSize, which FromMetaTag hands back to SAP_Allocate.
        root->CreateInteger("SAPSize", static_cast<int32_t>(sapCapacity));
    }
    return root;
}

bool GColItem::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    if (tag == nullptr || tag->GetName() != "GColItem") {
        LogError("GColItem::FromMetaTag") << "Could not parse collision item. Root tag id is incorrect ("
                                          << NameOf(tag) << ").\n";
        return false;
    }
    Reset();
    // Both masks default to 1 before the children are read, so a missing tag leaves 1.
    SelfMask = 1;
    Mask = 1;
    // Whether the item had shapes must be read before the list is emptied, since afterwards it has
    // none.
    const bool hadShapes = GetFirstShape() != nullptr;
    shapes.Clear(true);
    ShapesChanged(hadShapes);
    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        const zString& name = child->GetName();
        if (name == "Active") {
            // Only the tag's presence counts; its value is ignored. AsMetaTag writes the tag
            // whenever moved is nonzero.
            moved = 1;
        } else if (name == "SelfMask") {
            // A non-integer value stores zMetaTag::NoInteger.
            SelfMask = child->GetType() == zMetaTag::TypeInteger ? child->GetInteger() : zMetaTag::NoInteger;
        } else if (name == "Mask") {
            Mask = child->GetType() == zMetaTag::TypeInteger ? child->GetInteger() : zMetaTag::NoInteger;
        } else if (name == "Shapes") {
            zLinkedListCursor shapeCursor;
            while (const zMetaTag* shapeTag = child->NextChild(shapeCursor, document)) {
                GColShape* shape = AddShape();
                // A shape whose tag fails to parse is removed again, so the item keeps only the
                // shapes that were read.
                if (shape != nullptr && !shape->FromMetaTag(document, shapeTag))
                    RemoveShape(shape);
            }
        } else {
            LogWarning("GColItem::FromMetaTag") << "Unknown tag '" << name << "' in <GColItem>.\n";
        }
    }
    // Once the root name matches, the read always succeeds, whatever its children held.
    return true;
}

zMetaTag* GColItem::AsMetaTag(const zMetaFile* document) const
{
    zMetaTag* root = zMetaTag::NewRoot("GColItem", "GColItem::AsMetaTag",
                                       {"Could not create collision item root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    if (moved != 0)
        root->CreateChild("Active");
    root->CreateInteger("SelfMask", SelfMask);
    root->CreateInteger("Mask", Mask);
    if (GetFirstShape() != nullptr) {
        zMetaTag* list = root->CreateChild("Shapes");
        // If the Shapes child could not be created, no shapes are written.
        for (const GColShape* shape = GetFirstShape(); shape != nullptr && list != nullptr; shape = NextShape(shape))
            AddTag(list, shape->AsMetaTag(document));
    }
    return root;
}

bool GColShape::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    if (tag == nullptr || tag->GetName() != "GColShape") {
        LogError("GColShape::FromMetaTag") << "Could not parse collision shape. Root tag id is incorrect ("
                                           << NameOf(tag) << ").\n";
        return false;
    }
    // A shape is inactive and of no type unless its tags say otherwise.
    Active = 0;
    type = GColShapeNone;
    // A value the world cannot use is refused with a line and the one
    // before it kept.
    const char* method = "GColShape::FromMetaTag";
    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        const zString& name = child->GetName();
        if (name == "Active") {
            Active = 1;
        } else if (name == "Type") {
            const char* text = child->GetString();
            const zString kind(text);
            // A null string and an unknown kind both give no type.
            if (text != nullptr && (kind == "Polymesh" || kind == "Mesh"))
                type = GColShapeMesh;
            else if (text != nullptr && kind == "Sphere")
                type = GColShapeSphere;
            else if (text != nullptr && kind == "Cuboid")
                type = GColShapeCuboid;
            else
                type = GColShapeNone;
        } else if (name == "Position") {
            TauValues::ReadVector(method, child, -FLT_MAX, FLT_MAX, position);
        } else if (name == "Orientation") {
            TauValues::ReadMatrix(method, document, child, -FLT_MAX, FLT_MAX, orientation);
        } else if (name == "Dimensions" || name == "Scale") {
            // Dimensions and Scale are two names for one field, bounded to 0 to
            // TauValues::MaxDimension.
            TauValues::ReadVector(method, child, 0.0f, TauValues::MaxDimension, dimensions);
        } else if (name == "Radius") {
            // The current radius is the fallback. The three components change only when the read
            // succeeds, so Radius 2 gives (2, 2, 2).
            float r = dimensions.x;
            if (TauValues::ReadNumber(method, child, 0.0f, TauValues::MaxDimension, r, r))
                dimensions = zVector(r, r, r);
        } else if (name == "Mesh" || name == "Polymesh") {
            // ReadMesh sets the type through AsMesh, or to none. A Type tag later in the list
            // overwrites it.
            ReadMesh(*this, child->GetString());
        } else if (name == "Mass") {
            TauValues::ReadNumber(method, child, 0.0f, TauValues::MaxMass, Mass, Mass);
        } else if (name == "StaticFriction") {
            TauValues::ReadNumber(method, child, 0.0f, FLT_MAX, StaticFriction, StaticFriction);
        } else if (name == "DynamicFriction") {
            TauValues::ReadNumber(method, child, 0.0f, FLT_MAX, DynamicFriction, DynamicFriction);
        } else if (name == "Restitution") {
            TauValues::ReadNumber(method, child, -FLT_MAX, FLT_MAX, Restitution, Restitution);
        } else if (name == "AnisotropicFriction" || name == "VStaticFriction" || name == "VDynamicFriction") {
        } else {
            LogWarning("GColShape::FromMetaTag") << "Unknown tag '" << name << "' in <GColShape>.\n";
        }
    }
    return true;
}

zMetaTag* GColShape::AsMetaTag(const zMetaFile*) const
{
    zMetaTag* root = zMetaTag::NewRoot("GColShape", "GColShape::AsMetaTag",
                                       {"Could not create collision shape root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    if (Active != 0)
        root->CreateChild("Active");
    static const char* const typeNames[] = {nullptr, "Mesh", "Sphere", "Cuboid"};
    // The bounds check keeps index 0, the null name, from being used, so a shape of no type writes
    // no Type tag.
    if (type > GColShapeNone && type <= GColShapeCuboid)
        root->CreateString("Type", typeNames[type]);
    AddTag(root, position.AsMetaTag("Position"));
    AddTag(root, orientation.AsMetaTag("Orientation"));
    if (type == GColShapeMesh) {
        const zGeometry* geometry = GColMesh::GetGeometry(meshTree);
        // The mesh name is written only while the weak tree still yields its geometry.
        if (geometry != nullptr)
            root->CreateString("Mesh", geometry->id.Get());
    } else if (type == GColShapeSphere) {
        root->CreateFloat("Radius", dimensions.x);
    } else if (type == GColShapeCuboid) {
        AddTag(root, dimensions.AsMetaTag("Dimensions"));
    }
    // Mass is written only when it differs from 1, so reading back a shape without the tag keeps
    // its current mass.
    if (Mass != 1.0f)
        root->CreateFloat("Mass", Mass);
    root->CreateFloat("StaticFriction", StaticFriction);
    root->CreateFloat("DynamicFriction", DynamicFriction);
    root->CreateFloat("Restitution", Restitution);
    return root;
}
