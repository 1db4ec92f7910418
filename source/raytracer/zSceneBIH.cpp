/*
 * Builds a two-level ray-casting hierarchy over a scene's active objects. SetScene walks the
 * object list, takes each geometry (or its shadow proxy when building a shadow tree), swaps
 * skinned geometry for a deformed copy, builds each geometry's own tree and records its world and
 * inverse matrices and world box; the top tree is then built over those boxes. CastRay resets the
 * query and descends the top tree, and IntersectLeaf moves the ray into each instance's object
 * space, traces the geometry tree and keeps the nearest hit with its instance index. Deformed
 * copies belong to this tree and are deleted by Clear, which runs before each SetScene and in the
 * destructor.
 */
#include "raytracer/zSceneBIH.h"

#include "core/geometry/zGeometry.h"
#include "core/geometry/zGeometryBIH.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Returns a new[] array the caller must delete[]; a null source or zero count gives null, so
// optional arrays stay absent in the copy.
template <class T> T* CopyArray(const T* source, size_t count)
{
    if (source == nullptr || count == 0)
        return nullptr;
    T* out = new T[count];
    std::copy(source, source + count, out);
    return out;
}

// A copy of a skinned geometry with its vertices, normals and tangents moved
// by the object's current skin matrices (each vertex the weighted sum over
// its non-zero weights). The materials stay the original's. Null when the
// object has no skin matrices for the geometry.
zGeometry* DeformedCopy(const zGeometry& source, const zObject& object)
{
    // Null, and the caller traces the undeformed original, when the geometry has no weights or the
    // object has no bones.
    if (source.skinWeights == nullptr || object.skinMatrices == nullptr || object.boneCount == 0)
        return nullptr;
    // The unique_ptr holds the copy until release, so a bad_alloc from any later allocation frees
    // it before propagating.
    auto copy = std::make_unique<zGeometry>(nullptr, source.id.Get());
    zGeometry& g = *copy;
    g.vertexCount = source.vertexCount;
    g.vertices = CopyArray(source.vertices, source.vertexCount);
    g.bindingCount = source.bindingCount;
    g.bindingIndices = CopyArray(source.bindingIndices, source.bindingCount);
    g.polygonCount = source.polygonCount;
    g.polygons = CopyArray(source.polygons, source.polygonCount);
    for (uint32_t p = 0; p < g.polygonCount; ++p) {
        // Polygon index pointers point into the source's binding array; the offset rebases them
        // onto the copy's. A polygon starting 6 bindings in with 3 vertices, in 12 bindings, gets
        // g.bindingIndices + 6; one that would run past the end gets no indices and zero vertices.
        const ptrdiff_t offset = source.polygons[p].indices - source.bindingIndices;
        g.polygons[p].indices = source.polygons[p].indices != nullptr && offset >= 0
                                        && size_t(offset) + g.polygons[p].vertexCount <= g.bindingCount
                                    ? g.bindingIndices + offset
                                    : nullptr;
        if (g.polygons[p].indices == nullptr)
            g.polygons[p].vertexCount = 0;
    }
    g.vertexNormals = CopyArray(source.vertexNormals, source.bindingCount);
    // Two tangent vectors per binding.
    g.vertexTangents = CopyArray(source.vertexTangents, size_t(source.bindingCount) * 2);
    g.vertexColours = CopyArray(source.vertexColours, source.bindingCount);
    g.uvSetCount = source.uvSetCount;
    for (uint32_t i = 0; i < zGeometry::MaxUVSets; ++i)
        g.uvSets[i] = i < source.uvSetCount ? CopyArray(source.uvSets[i], source.bindingCount) : nullptr;
    g.materialCount = source.materialCount;
    // Its own array of the original's materials: the copy deletes the array, not them.
    g.materials = CopyArray(source.materials, source.materialCount);
    g.flags = source.flags | zGeometry::FlagSharedMaterials;

    // The blended matrix of each vertex.
    std::vector<zMatrix4> blended(g.vertexCount);
    for (uint32_t v = 0; v < g.vertexCount; ++v) {
        zMatrix4 sum;
        for (float& e : sum.m)
            e = 0.0f;
        float total = 0.0f;
        const zSkinWeight& skin = source.skinWeights[v];
        // Up to four influences per vertex; zero weights and bone indices at or beyond boneCount
        // add nothing. With no influence left, total stays 0 and the identity matrix leaves the
        // vertex in place.
        for (int k = 0; k < 4; ++k) {
            if (skin.weights[k] == 0.0f || skin.bones[k] >= object.boneCount)
                continue;
            for (int e = 0; e < 16; ++e)
                sum.m[e] += object.skinMatrices[skin.bones[k]].m[e] * skin.weights[k];
            total += skin.weights[k];
        }
        blended[v] = total > 0.0f ? sum : zMatrix4();
        g.vertices[v] = source.vertices[v].Transform(blended[v]);
    }
    // Normals and tangents are stored per binding, so each one takes the blended matrix of its
    // binding's vertex; they are renormalised because a blended matrix can scale. Bindings with an
    // out-of-range vertex keep the source's vectors.
    for (uint32_t b = 0; b < g.bindingCount; ++b) {
        const int32_t v = g.bindingIndices[b];
        if (v < 0 || uint32_t(v) >= g.vertexCount)
            continue;
        zVector* lists[3] = {g.vertexNormals != nullptr ? &g.vertexNormals[b] : nullptr,
                             g.vertexTangents != nullptr ? &g.vertexTangents[2 * b] : nullptr,
                             g.vertexTangents != nullptr ? &g.vertexTangents[2 * b + 1] : nullptr};
        for (zVector* n : lists) {
            if (n != nullptr) {
                blended[v].RotateArray(n, n, 1);
                *n = n->Normalized();
            }
        }
    }
    // Ownership passes to the caller, which keeps the copy in copies.
    return copy.release();
}

} // namespace

zSceneBIH::zSceneBIH()
{
    leafSize = SceneLeafSize;
}

zSceneBIH::~zSceneBIH()
{
    Clear();
}

// Releases only the top tree; instances and deformed copies stay until Clear.
void zSceneBIH::Free()
{
    zBIH::Free();
}

void zSceneBIH::Clear()
{
    zBIH::Free();
    instances.clear();
    for (zGeometry* copy : copies)
        delete copy;
    copies.clear();
    scene = nullptr;
}

bool zSceneBIH::SetScene(zScene* newScene, bool shadow)
{
    // Clearing first deletes the previous copies even when the new scene is null.
    Clear();
    scene = newScene;
    if (newScene == nullptr)
        return false;
    std::vector<zMinMax> boxes;
    // boxes runs parallel to instances: box i belongs to instance i, and Build hands those
    // positions back as the leaf indices IntersectLeaf reads.
    try {
        instances.reserve(size_t(scene->objects.GetCount()));
        boxes.reserve(size_t(scene->objects.GetCount()));
    } catch (const std::bad_alloc&) {
        LogError("zSceneBIH::SetScene") << "Failed to grab scene to raytracer.\n";
        return false;
    }
    zLinkedListCursor cursor = {};
    while (zLinkedListIdEntry* entry = scene->objects.NextAs<zLinkedListIdEntry>(cursor)) {
        zMObject* item = static_cast<zMObject*>(entry);
        zGeometry* geometry = item->object.geometry;
        if (!item->IsActive() || geometry == nullptr)
            continue;
        // The shadow tree leaves out geometry flagged as casting no shadow and traces the proxy in
        // its place.
        if (shadow) {
            if ((geometry->flags & zGeometry::FlagShadowNull) != 0)
                continue;
            if (geometry->shadowProxy != nullptr)
                geometry = geometry->shadowProxy;
        }
        if (geometry->vertexCount == 0 || geometry->polygonCount == 0) {
            // A renderer that releases CPU copies after upload leaves nothing to trace.
            if (!shadow && geometry->rendererData != nullptr)
                LogWarning("zSceneBIH::SetScene")
                    << "Geometry '" << (geometry->id.Get() != nullptr ? geometry->id.Get() : "")
                    << "' has no mesh left to trace: the renderer released it after upload.\n";
            continue;
        }
        if (geometry->skinWeights != nullptr) {
            zGeometry* deformed = nullptr;
            try {
                deformed = DeformedCopy(*geometry, item->object);
                if (deformed != nullptr)
                    copies.push_back(deformed);
            } catch (const std::bad_alloc&) {
                // Non-null only when push_back threw; a throw inside DeformedCopy has already
                // freed its own copy.
                delete deformed;
                LogError("zSceneBIH::SetScene") << "Failed to grab scene to raytracer.\n";
                Clear();
                return false;
            }
            if (deformed != nullptr)
                geometry = deformed;
        }
        // Every tree is made here, before any ray: queries run in parallel
        // and must not build anything.
        if (!geometry->BuildPolygonIndex() || !geometry->ComputePolygonNormal() || !geometry->CreateTree())
            continue;
        geometry->ComputeVertexNormal(false);
        zSceneBIHInstance instance;
        instance.item = item;
        instance.geometry = geometry;
        instance.world = item->object.worldMatrix;
        // The inverse carries rays into object space; the scale from the decomposition is
        // discarded and only the rotation is kept.
        instance.inverseWorld = item->object.worldMatrix.InverseAffine();
        zVector scale;
        item->object.worldMatrix.Decompose(nullptr, &scale, &instance.rotation);
        instance.alpha = item->object.alpha;
        zMinMax box;
        geometry->ComputeMinMax(box, &instance.world);
        instances.push_back(instance);
        boxes.push_back(box);
    }
    // An empty scene succeeds with the top tree unbuilt, so CastRay then reports no hit.
    if (instances.empty())
        return true;
    if (!Build(int32_t(instances.size()), boxes.data())) {
        LogError("zSceneBIH::SetScene") << "Failed to allocate volume array to build scene tree.\n";
        // The deformed copies are kept until the next Clear.
        instances.clear();
        return false;
    }
    return true;
}

void zSceneBIH::IntersectLeaf(const zBIHNode& leaf, float, float tFar, zBIHQuery& base) const
{
    zSceneRayQuery& query = static_cast<zSceneRayQuery&>(base);
    for (uint32_t i = 0; i < leaf.count; ++i) {
        const uint32_t index = leaf.indices[i];
        const zSceneBIHInstance& instance = instances[index];
        const zGeometry* geometry = instance.geometry;
        const zGeometryBIH* tree = geometry != nullptr ? geometry->tree : nullptr;
        if (tree == nullptr)
            continue;
        // An affine map keeps the ray parameter: t in object space is t in world space.
        const zVector origin = query.origin.Transform(instance.inverseWorld);
        const zVector along = (query.origin + query.direction).Transform(instance.inverseWorld) - origin;
        zBIHQuery& inner = query.inner;
        // The inner query follows the outer one's nearest-hit or any-hit mode.
        inner.nearestHit = query.nearestHit;
        inner.ResetHit();
        // The leaf's span holds its instances whole, up to the clip margin.
        float limit = tFar + ClipMargin * (1.0f + tFar);
        // A hit already found at t = 4 caps the search at 4, so the geometry tree skips everything
        // farther away. A limit of 0 or less becomes a tiny positive one.
        if (query.hitFound && query.hitT < limit)
            limit = query.hitT;
        tree->TraceRay(inner, origin, along, limit > 0.0f ? limit : 1e-30f);
        query.nodeTests += inner.visits;
        // Hits behind the origin, and hits no nearer than the current one, are rejected.
        if (!inner.hitFound || inner.hitT < 0.0f || (query.hitFound && inner.hitT >= query.hitT))
            continue;
        query.hitFound = 1;
        query.hitT = inner.hitT;
        query.objectHit = geometry;
        query.primitiveHit = inner.primitiveHit;
        query.subPrimitiveHit = inner.subPrimitiveHit;
        query.weights[0] = inner.weights[0];
        query.weights[1] = inner.weights[1];
        query.weights[2] = inner.weights[2];
        query.backSide = inner.backSide;
        query.instance = int32_t(index);
        // In any-hit mode, as for shadow rays, the first accepted hit ends the leaf.
        if (!query.nearestHit)
            return;
    }
}

zScene* zSceneBIH::GetScene() const
{
    // The pointer stored by SetScene, null after Clear.
    return scene;
}

bool zSceneBIH::CastRay(zSceneRayQuery& query, const zVector& origin, const zVector& direction,
                        float maximumDistance) const
{
    // instance -1 marks no hit. nodeTests collects the inner trees' visits during the descent, and
    // the top tree's own visits are added after it.
    query.ResetHit();
    query.instance = -1;
    query.nodeTests = 0;
    if (!IsBuilt())
        return false;
    IntersectRay(query, origin, direction, maximumDistance);
    query.nodeTests += query.visits;
    // A hit counts only when a leaf recorded its instance.
    return query.hitFound != 0 && query.instance >= 0;
}
