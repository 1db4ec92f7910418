/*
 * Implements the scene item that shows a geometry and, for a skinned geometry, the per-bone state
 * behind it. SetGeometry or FromMetaTag take a geometry, BindSkin sizes four parallel arrays by
 * its bone count and BuildBoneBoundingVolumes fills the bind-pose boxes, after which SetBone
 * attaches items and bind matrices. Each frame ComputeSkinMatrices has to run before GetMinMax or
 * GetBoneOBB, which read the skin matrices, and PushToRenderer hands the object to the core's
 * current renderer. Every rebind goes through FreeSkin first.
 */
#include "core/object/zObject.h"

#include "core/geometry/zGeometry.h"
#include "core/render/zRenderer.h"
#include "core/zad/Tavrin.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"

#include <cmath>
#include <new>

zObject::zObject(Tavrin* owner) : zItem(owner)
{
}

zObject::~zObject()
{
    // Only the per-bone arrays are owned here; the geometry, the occluder and the bone items are
    // left alone.
    FreeSkin();
}

void zObject::GetMinMax(zMinMax& out)
{
    // Without a geometry the item's own bounds are used; a geometry with no bound bones gives its
    // stored bounds unchanged.
    if (geometry == nullptr) {
        zItem::GetMinMax(out);
        return;
    }
    if (boneCount == 0) {
        out = geometry->bounds;
        return;
    }
    // The loop runs one step past the last bone so the rest box joins as the final box. Example:
    // two bones and a rest box give i = 0 (bone 0 seeds out), i = 1 (bone 1 widens it) and i = 2
    // (the rest box widens it); without a rest box the loop breaks at i = 2.
    for (uint32_t i = 0; i <= boneCount; ++i) {
        zMinMax b;
        if (i < boneCount) {
            zOBB box;
            GetBoneOBB(i, box);
            b = box.GetMinMax();
        } else if (hasRestBox != 0) {
            b = restBox;
        } else {
            break;
        }
        if (i == 0) {
            out = b;
            continue;
        }
        out.min.x = std::fmin(out.min.x, b.min.x);
        out.min.y = std::fmin(out.min.y, b.min.y);
        out.min.z = std::fmin(out.min.z, b.min.z);
        out.max.x = std::fmax(out.max.x, b.max.x);
        out.max.y = std::fmax(out.max.y, b.max.y);
        out.max.z = std::fmax(out.max.z, b.max.z);
    }
}

bool zObject::BindSkin()
{
    zModuleTagScope module(1);
    // Unbinding first lets a repeated call replace the old arrays, and leaves the object unskinned
    // when the geometry has no bones.
    FreeSkin();
    if (geometry == nullptr || geometry->boneCount < 1)
        return true;

    const uint32_t n = uint32_t(geometry->boneCount);
    // The trailing () nulls every bone pointer, and nothrow turns a failed allocation into the
    // null check below.
    bones = new (std::nothrow) zItem*[n]();
    skinMatrices = new (std::nothrow) zMatrix4[n];
    bindMatrices = new (std::nothrow) zMatrix4[n];
    boneBoxes = new (std::nothrow) zMinMax[n];
    if (bones != nullptr && skinMatrices != nullptr && bindMatrices != nullptr && boneBoxes != nullptr) {
        // boneCount is set only once all four arrays exist, and before BuildBoneBoundingVolumes,
        // which loops over it.
        boneCount = n;
        if (BuildBoneBoundingVolumes())
            return true;
    }
    FreeSkin();
    LogError("zObject::BindSkin") << "Failed to allocate skinning structure.\n";
    return false;
}

void zObject::FreeSkin()
{
    delete[] bones;
    delete[] bindMatrices;
    delete[] skinMatrices;
    delete[] boneBoxes;
    // Nulling after delete lets FreeSkin run again, as the destructor does, without deleting
    // anything twice.
    bones = nullptr;
    bindMatrices = nullptr;
    skinMatrices = nullptr;
    boneBoxes = nullptr;
    boneCount = 0;
    hasRestBox = 0;
}

namespace {

// Main thread only, like the objects.
uint64_t bindingEpoch = 0;

} // namespace

uint64_t zObject::GetBindingEpoch()
{
    return bindingEpoch;
}

bool zObject::SetBone(uint32_t index, zItem* item, const zMatrix4* bind)
{
    if (index >= boneCount)
        return false;
    bones[index] = item;
    // Only binding an item moves the epoch; clearing a bone to null does not.
    if (item != nullptr)
        ++bindingEpoch;
    if (bind != nullptr) {
        bindMatrices[index] = *bind;
    } else if (item != nullptr) {
        // The world matrix is refreshed so the bind matrix inverts the item's pose at this moment;
        // while the item stays there, its world matrix times this bind is identity and the skin
        // matrix reduces to the object's inverse world matrix.
        item->UpdateWorldMatrix();
        bindMatrices[index] = item->inverseWorldMatrix;
    } else {
        bindMatrices[index].MakeIdentity();
    }
    return true;
}

void zObject::SetGeometry(zGeometry* g, bool bind)
{
    // Setting the same geometry again keeps its bone bindings.
    if (g == geometry)
        return;
    // The old arrays are sized for the old geometry's bones, so they go first; without bind the
    // object stays unskinned until BindSkin.
    FreeSkin();
    geometry = g;
    if (bind)
        BindSkin();
}

void zObject::ComputeSkinMatrices()
{
    // Each bone item's worldMatrix is read as it stands, so it must already be current for this
    // frame.
    for (uint32_t i = 0; i < boneCount; ++i) {
        if (bones[i] != nullptr)
            skinMatrices[i] = inverseWorldMatrix * bones[i]->worldMatrix * bindMatrices[i];
        else
            skinMatrices[i].MakeIdentity();
    }
}

void zObject::PushToRenderer()
{
    if (geometry != nullptr && core != nullptr && core->renderer != nullptr)
        core->renderer->PushObject(this);
}

bool zObject::GetBoneOBB(uint32_t index, zOBB& out) const
{
    if (index >= boneCount)
        return false;
    // Example: min (0,0,0) and max (2,4,6) give centre (1,2,3) and size (2,4,6), with identity
    // orientation before the skin matrix moves the box.
    const zMinMax& b = boneBoxes[index];
    out.centre = zVector((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f);
    out.size = b.max - b.min;
    out.orientation = zMatrix3();
    out.Transform(skinMatrices[index]);
    return true;
}

bool zObject::BuildBoneBoundingVolumes()
{
    if (boneCount == 0)
        return true;
    // One flag per bone, zeroed by (), tells whether that bone's box has taken its first vertex.
    uint8_t* seen = new (std::nothrow) uint8_t[boneCount]();
    if (seen == nullptr) {
        LogError("zObject::BuildBoneBoundingVolumes") << "Failed to allocate the bone bounding volume array.\n";
        return false;
    }
    for (uint32_t i = 0; i < boneCount; ++i)
        boneBoxes[i] = zMinMax(zVector(0.0f, 0.0f, 0.0f), zVector(0.0f, 0.0f, 0.0f));

    hasRestBox = 0;
    auto grow = [](zMinMax& box, const zVector& p, bool first) {
        if (first) {
            box.min = zVector(p.x, p.y, p.z);
            box.max = box.min;
            return;
        }
        box.min = zVector(std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z));
        box.max = zVector(std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z));
    };
    // Without vertices or skin weights no vertex is read, so every bone box stays at the origin
    // and there is no rest box.
    const bool skinned = geometry != nullptr && geometry->vertices != nullptr && geometry->skinWeights != nullptr;
    const uint32_t vertexCount = skinned ? geometry->vertexCount : 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const zVector& p = geometry->vertices[v];
        const zSkinWeight& skin = geometry->skinWeights[v];
        bool moved = false;
        // A vertex joins up to four bone boxes; a NaN weight fails the > test and is skipped.
        for (int slot = 0; slot < 4; ++slot) {
            if (!(skin.weights[slot] > 0.0f))
                continue;
            // Indices come from the file: one past the bones names none.
            const uint32_t b = skin.bones[slot];
            if (b >= boneCount)
                continue;
            moved = true;
            grow(boneBoxes[b], p, seen[b] == 0);
            seen[b] = 1;
        }
        if (!moved) {
            grow(restBox, p, hasRestBox == 0);
            hasRestBox = 1;
        }
    }
    delete[] seen;
    return true;
}

bool zObject::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    if (tag == nullptr) {
        LogError("zObject::FromMetaTag") << "Could not parse object. No tag given.\n";
        return false;
    }
    if (!tag->GetName().EqualsCString("Object")) {
        LogError("zObject::FromMetaTag") << "Could not parse object. Root tag id is incorrect (" << tag->GetName()
                                         << ").\n";
        return false;
    }

    // CacheGeometry is read before the loop so it applies even when Geometry comes first. Missing,
    // it stays 1; present but not a nonzero integer, it becomes 0.
    cacheGeometry = 1;
    if (zMetaTag* child = tag->FindChild("CacheGeometry")) {
        const zMetaTag* value = document != nullptr ? zMetaTag::ResolveShortcut(child, document) : child;
        cacheGeometry = value != nullptr && value->GetType() == zMetaTag::TypeInteger && value->GetInteger() != 0;
    }

    for (zMetaTag* child = tag->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        const zString& name = child->GetName();
        const zMetaTag* value = document != nullptr ? zMetaTag::ResolveShortcut(child, document) : child;
        if (value == nullptr)
            continue;
        // Children are handled in file order, so a later Geometry replaces an earlier one and
        // binds its skin again.
        if (name.EqualsCString("Item")) {
            zItem::FromMetaTag(document, value);
        } else if (name.EqualsCString("Geometry")) {
            if (core != nullptr)
                SetGeometry(core->LoadGeometry(value->GetString(), cacheGeometry != 0, true), true);
        } else if (name.EqualsCString("Occluder")) {
            // Here the second argument is true where the Geometry branch passes cacheGeometry, and
            // no skin is bound.
            if (core != nullptr)
                occluder = core->LoadGeometry(value->GetString(), true, true);
        } else if (!name.EqualsCString("CacheGeometry")) {
            LogWarning("zObject::FromMetaTag") << "Unknown tag '" << name << "' in <Object>.\n";
        }
    }
    return true;
}

zMetaTag* zObject::AsMetaTag(const zMetaFile* document) const
{
    zMetaTag* tag = zMetaTag::NewRoot("Object", "zObject::AsMetaTag",
                                      {"Could not serialize object. Failed to create root tag.\n"});
    if (tag == nullptr)
        return nullptr;
    tag->AddChild(zItem::AsMetaTag(document));
    // Written only when it differs from the reader's default of 1.
    if (cacheGeometry == 0)
        tag->CreateInteger("CacheGeometry", 0);
    if (geometry != nullptr)
        tag->CreateString("Geometry", geometry->id.Get());
    if (occluder != nullptr)
        tag->CreateString("Occluder", occluder->id.Get());
    return tag;
}
