/*
 * Traces a scene's frame on the CPU into a 32-bit picture, with rows spread over OpenMP threads
 * unless RAYTRACER_SERIAL is defined. TakeScene snapshots the scene: a BIH view for camera rays,
 * one for shadow rays, and the active lights. Trace casts a primary ray per pixel through
 * TracePixel, which resolves the hit in ComputeSurface and colours it in Shade, recursing for
 * indirect light, transmission and reflection while the ray's Budget lasts. An optional pass
 * re-traces edge pixels with sub-samples, and interlaced runs keep one field in storedField and
 * weave it with the next. Material inputs come from texture layers or from a shader graph
 * evaluated on the CPU.
 */
#include "raytracer/zRaytracer.h"

#include "core/camera/zCamera.h"
#include "core/geometry/zGeometry.h"
#include "core/geometry/zGeometryBIH.h"
#include "core/light/zLight.h"
#include "core/material/zMaterial.h"
#include "core/render/zRenderer.h"
#include "core/resource/zTexture.h"
#include "core/shader/zShaderBlocks.h"
#include "core/shader/zShaderMap.h"
#include "core/zad/Tavrin.h"
#include "core/zad/TavrinGlobals.h"
#include "framework/math/zMatrix3.h"
#include "framework/system/zLogStream.h"
#include "manager/item/zMKinds.h"
#include "manager/scene/zScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#ifndef RAYTRACER_SERIAL
#include <omp.h>
#endif

namespace {

// Distance a secondary ray's origin is pushed off a surface, along the normal or along the ray, so
// that it does not hit the surface it leaves.
constexpr float SurfaceOffset = 0.001f;
// Number of precomputed direction spreads for indirect light; Shade picks one at random per hit,
// so neighbouring hits do not all share one pattern.
constexpr int32_t SpreadCount = 32;

// Index of the calling OpenMP thread, or 0 in a serial build; Trace uses it so that only thread 0
// reports progress.
int ThreadNumber()
{
#ifndef RAYTRACER_SERIAL
    return omp_get_thread_num();
#else
    return 0;
#endif
}

zColor Add(const zColor& a, const zColor& b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
}

zColor Mul(const zColor& a, const zColor& b)
{
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

zColor Scale(const zColor& a, float s)
{
    return {a.r * s, a.g * s, a.b * s, a.a * s};
}

float Clamp01(float v)
{
    // NaN counts as 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Squared distance over the first three components only, so the AA edge test compares RGB and
// ignores alpha; (1, 0, 0) against (0, 0, 0) gives 1.
float DistanceSquared(const float* a, const float* b)
{
    const float r = a[0] - b[0];
    const float g = a[1] - b[1];
    const float bl = a[2] - b[2];
    return r * r + g * g + bl * bl;
}

} // namespace

// A hit, resolved: where, which polygon of which instance, and how it faces.
struct zRaytracer::Surface {
    const zSceneBIHInstance* instance = nullptr;
    const zGeometry* geometry = nullptr;
    const zMaterial* material = nullptr;
    int32_t polygon = -1;
    // Bindings of the three corners of the hit triangle and their weights.
    int32_t bindings[3] = {0, 0, 0};
    float weights[3] = {0.0f, 0.0f, 0.0f};
    // Hit point, origin + direction × hitT, in world space.
    zVector point;
    zVector normal;
    // Direction of the incoming ray, kept for the view vector of specular light and for the
    // mirrored ray.
    zVector direction;
    // Nonzero when the ray hit the polygon's back; ComputeSurface then flips the normal so it
    // faces the side the ray came from.
    uint8_t backSide = 0;
};

// What one thread carries through a row: its query, its generator and its
// statistics, added to the shared ones once per row.
struct zRaytracer::Context {
    // Reused by every ray of the row; TracePixel resolves a hit into a Surface before any nested
    // trace overwrites it.
    zSceneRayQuery query;
    // Trace seeds it per pass and row, so a row's random choices do not depend on which thread
    // runs it.
    zRayRandom random;
    // Rays cast and BIH node tests in this row; they are added to rayCount and nodeTests when the
    // row ends, so the atomics are touched once per row.
    uint32_t rays = 0;
    uint32_t nodes = 0;
};

// Clears the renderer's freeCpuCopies, when there is a renderer, before any scene is taken; the
// tracer reads geometry arrays and texture pictures in memory. SetParameters then clamps the
// default parameters and builds the spreads.
zRaytracer::zRaytracer(Tavrin* owner) : core(owner)
{
    if (core != nullptr && core->renderer != nullptr)
        core->renderer->freeCpuCopies = 0;
    SetParameters(parameters);
}

zRaytracer::~zRaytracer()
{
    ReleaseScene();
}

// Drops any previous scene first, so a failure (a null scene or a snapshot that cannot be built)
// leaves the tracer with no scene and sceneSet false. On success the scene is kept for Trace,
// which takes a fresh snapshot of it on each call.
bool zRaytracer::SetScene(zScene* newScene)
{
    ReleaseScene();
    if (newScene == nullptr) {
        LogError("zRaytracer::SetScene") << "No scene given.\n";
        return false;
    }
    if (!TakeScene(newScene))
        return false;
    scene = newScene;
    sceneSet = true;
    return true;
}

// Builds the snapshot that Trace reads: the camera-ray view, the shadow-ray tree (the second
// argument differs between them) and the lights active now. Any failure drops the whole snapshot,
// so no half-built one remains. A light switched on later is not seen until the next snapshot.
bool zRaytracer::TakeScene(zScene* from)
{
    DropSnapshot();
    if (!view.SetScene(from, false) || !shadowTree.SetScene(from, true)) {
        DropSnapshot();
        return false;
    }
    try {
        lights.reserve(size_t(from->lights.GetCount()));
    } catch (const std::bad_alloc&) {
        LogError("zRaytracer::SetScene") << "Failed to allocate raytracer light array.\n";
        DropSnapshot();
        return false;
    }
    zLinkedListCursor cursor = {};
    while (zLinkedListIdEntry* entry = from->lights.NextAs<zLinkedListIdEntry>(cursor)) {
        zMLight* light = static_cast<zMLight*>(entry);
        if (light->IsActive())
            lights.push_back(light);
    }
    return true;
}

// Empties both trees and the light list; it runs before every rebuild and on each failure path.
void zRaytracer::DropSnapshot()
{
    view.Clear();
    shadowTree.Clear();
    lights.clear();
}

void zRaytracer::ReleaseScene()
{
    DropSnapshot();
    scene = nullptr;
    sceneSet = false;
}

// Stores a copy of the block, then clamps GI rays, GI depth and AA subdivision into their ranges
// with a warning; a giRays of −3, for example, becomes 0. It then rebuilds all SpreadCount spreads
// for the new ray count.
void zRaytracer::SetParameters(const zRaytracerParameters& block)
{
    parameters = block;
    const auto bound = [](int32_t& value, int32_t lowest, int32_t highest, const char* what) {
        const int32_t bounded = std::clamp(value, lowest, highest);
        if (bounded != value)
            LogWarning("zRaytracer::SetParameters") << what << " " << value << " out of range, " << bounded << " used.\n";
        value = bounded;
    };
    bound(parameters.giRays, 0, MaxGIRays, "GI rays");
    bound(parameters.giDepth, 0, MaxGIDepth, "GI depth");
    bound(parameters.aaSubdivision, 0, MaxAASubdivision, "AA subdivision");
    const int32_t rays = parameters.giRays;
    // Each spread draws from its own generator: the same spreads whatever the
    // thread count.
#ifndef RAYTRACER_SERIAL
#pragma omp parallel for schedule(static)
#endif
    for (int32_t i = 0; i < SpreadCount; ++i) {
        zRayRandom random(0x5EED0000u + uint64_t(i));
        spreads[i].Compute(rays, rays, 1.5707964f, random);
    }
}

// Starts an interlaced sequence at parameters.firstField and forgets any stored field, so the next
// Trace keeps its field and waits for the partner field.
void zRaytracer::StartInterlacedSequence()
{
    field = parameters.firstField;
    storedField.Free();
}

// Clamps each component to 0..1, scales it by 255 and truncates, then packs alpha, red, green and
// blue from the high byte down. For (1, 0.5, 0, 1): r is 255, g is 127 (127.5 truncated), b is 0
// and a is 255, giving 0xFFFF7F00.
uint32_t zRaytracer::PackColour(const float* rgba)
{
    const uint32_t r = uint32_t(Clamp01(rgba[0]) * 255.0f);
    const uint32_t g = uint32_t(Clamp01(rgba[1]) * 255.0f);
    const uint32_t b = uint32_t(Clamp01(rgba[2]) * 255.0f);
    const uint32_t a = uint32_t(Clamp01(rgba[3]) * 255.0f);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Resolves the nearest hit in the query against the view's instances. It fills in the point and
// polygon, the material (null when the polygon's index is past the geometry's material count), the
// fan triangle's corner bindings with their weights, and the world-space shading normal, flipped
// for a back-side hit. It always returns true.
bool zRaytracer::ComputeSurface(const zSceneRayQuery& query, const zVector& origin, const zVector& direction,
                                Surface& out) const
{
    const zSceneBIHInstance& instance = view.GetInstances()[size_t(query.instance)];
    const zGeometry* g = instance.geometry;
    out.instance = &instance;
    out.geometry = g;
    out.polygon = query.primitiveHit;
    out.direction = direction;
    out.point = origin + direction * query.hitT;
    out.backSide = query.backSide;
    const zPolygon& polygon = g->polygons[out.polygon];
    out.material = polygon.material < g->materialCount ? g->materials[polygon.material] : nullptr;
    // Fan triangle k of the polygon: corners k + 1, k + 2 and 0.
    const int32_t first = g->polygonFirst != nullptr ? g->polygonFirst[out.polygon] : 0;
    // For polygonFirst 10 and sub-triangle 2 the corners are 13, 14 and 10; a geometry without
    // polygonFirst starts every polygon at 0.
    const int32_t k = query.subPrimitiveHit;
    out.bindings[0] = first + k + 1;
    out.bindings[1] = first + k + 2;
    out.bindings[2] = first;
    for (int i = 0; i < 3; ++i)
        out.weights[i] = query.weights[i];

    const uint32_t flags = out.material != nullptr ? out.material->flags : 0;
    // Without smoothing the polygon normal is used, or +z when the geometry has no polygon
    // normals.
    zVector normal = g->polygonNormals != nullptr ? g->polygonNormals[out.polygon] : zVector(0, 0, 1);
    // smooth can only be true when a material exists, so out.material is set inside this block.
    const bool smooth = (flags & (zMaterial::FlagSmoothing | zMaterial::FlagNormalMapTangent)) != 0;
    if (smooth && g->vertexNormals != nullptr) {
        zVector n(0, 0, 0);
        for (int i = 0; i < 3; ++i)
            n = n + g->vertexNormals[out.bindings[i]] * out.weights[i];
        normal = n.Normalized();
        if (out.material->channels[zMaterial::ChannelNormal] != nullptr) {
            const zColor sample = SampleLayer(out, zMaterial::ChannelNormal);
            // Texel channels in 0..1 become a vector in −1..1: a texel of (0.5, 0.5, 1) gives (0,
            // 0, 1).
            const zVector m(sample.r * 2.0f - 1.0f, sample.g * 2.0f - 1.0f, sample.b * 2.0f - 1.0f);
            // With the tangent flag and tangent data, the vector is taken in the interpolated
            // tangent, bitangent and normal. vertexTangents holds two entries per binding: the
            // tangent at 2i and the bitangent at 2i + 1.
            if ((flags & zMaterial::FlagNormalMapTangent) != 0 && g->vertexTangents != nullptr) {
                zVector t(0, 0, 0);
                zVector b(0, 0, 0);
                for (int i = 0; i < 3; ++i) {
                    t = t + g->vertexTangents[out.bindings[i] * 2] * out.weights[i];
                    b = b + g->vertexTangents[out.bindings[i] * 2 + 1] * out.weights[i];
                }
                normal = (t * m.x + b * m.y + normal * m.z).Normalized();
            } else {
                // Otherwise the sampled vector itself becomes the normal, with its y and z
                // swapped.
                normal = zVector(m.x, m.z, m.y).Normalized();
            }
        }
    }
    // The instance rotation carries the normal from the geometry's frame into world space; it is
    // then turned to face the side the ray came from.
    normal = normal.Rotate(instance.rotation).Normalized();
    out.normal = out.backSide ? -normal : normal;
    return true;
}

// Weighted sum of the triangle's vertex colours, with alpha 1. It is white when the geometry has
// none, so multiplying by it changes nothing.
zColor zRaytracer::InterpolatedVertexColour(const Surface& surface) const
{
    const zGeometry* g = surface.geometry;
    if (g->vertexColours == nullptr)
        return {1.0f, 1.0f, 1.0f, 1.0f};
    zVector c(0, 0, 0);
    for (int i = 0; i < 3; ++i)
        c = c + g->vertexColours[surface.bindings[i]] * surface.weights[i];
    return {c.x, c.y, c.z, 1.0f};
}

// Samples a material texture layer at the hit. Any missing piece (material, stage, texture,
// picture buffer, or a layer index out of range) gives white, so callers can multiply by the
// result unconditionally. Coordinates come from a UV set, the camera-space normal or a front
// projection; they then pass through the stage matrix and are wrapped per axis.
zColor zRaytracer::SampleLayer(const Surface& surface, int32_t layer) const
{
    const zMaterial* material = surface.material;
    if (material == nullptr || layer < 0 || layer >= zMaterial::ChannelCount)
        return {1.0f, 1.0f, 1.0f, 1.0f};
    const zTextureStage* stage = material->channels[layer];
    if (stage == nullptr || stage->texture == nullptr || !stage->texture->picture.HasBuffer())
        return {1.0f, 1.0f, 1.0f, 1.0f};
    float u = 0.0f;
    float v = 0.0f;
    const zGeometry* g = surface.geometry;
    if (stage->uvSource == zMaterial::UVSourceUVMap) {
        // A negative uvIndex reads set 0; a set that is absent leaves u and v at 0.
        const int32_t set = stage->uvIndex < 0 ? 0 : stage->uvIndex;
        if (uint32_t(set) < g->uvSetCount && g->uvSets[set] != nullptr) {
            for (int i = 0; i < 3; ++i) {
                u += g->uvSets[set][surface.bindings[i]].u * surface.weights[i];
                v += g->uvSets[set][surface.bindings[i]].v * surface.weights[i];
            }
        }
    } else if (scene != nullptr && scene->currentCamera != nullptr) {
        zCamera* camera = scene->currentCamera;
        if (stage->uvSource == zMaterial::UVSourceLSNormal) {
            const zVector n = surface.normal.Rotate(zMatrix3::FromMatrix4(camera->inverseWorldMatrix));
            // Normal components in −1..1 map to 0..1: a normal along the camera's +x axis gives u
            // 1 and v 0.5.
            u = (n.x + 1.0f) * 0.5f;
            v = (n.y + 1.0f) * 0.5f;
        } else if (stage->uvSource == zMaterial::UVSourceFrontMap) {
            zVector screen;
            if (camera->WorldToScreen(surface.point, screen, false)) {
                // Screen x is scaled about its centre by the frame's height over width; for 640 ×
                // 480 that is (x − 0.5) × 0.75 + 0.5. Outside Trace, frameWidth and frameHeight
                // are 1, so the scale is 1.
                u = (screen.x - 0.5f) * (frameHeight / frameWidth) + 0.5f;
                v = screen.y;
            }
        }
    }
    const zVector t = zVector(u, v, 0.0f).Transform(stage->matrix);
    u = t.x;
    v = t.y;
    // Wrapping keeps the fractional part: 1.25 becomes 0.25 and −0.25 becomes 0.75. An unwrapped
    // axis goes to the sampler as it is.
    if (stage->wrapU)
        u -= std::floor(u);
    if (stage->wrapV)
        v -= std::floor(v);
    zColor out;
    stage->texture->picture.SampleBilinear(u, v, out);
    return out;
}

namespace {

// A value flowing through a shader graph on the CPU.
struct ShaderValue {
    // Kind tells which member holds the value. A default value is the vector (0, 0, 0, 1), which
    // is also what an unconnected input reads.
    enum Kind { Vector, Matrix3, Matrix4, Texture } kind = Vector;
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    zMatrix3 m3;
    zMatrix4 m4;
    const zTexture* texture = nullptr;
};

ShaderValue Vec(float x, float y, float z, float w = 1.0f)
{
    ShaderValue out;
    out.v[0] = x;
    out.v[1] = y;
    out.v[2] = z;
    out.v[3] = w;
    return out;
}

ShaderValue Vec(const zVector& v)
{
    return Vec(v.x, v.y, v.z);
}

zVector AsVector(const ShaderValue& value)
{
    return zVector(value.v[0], value.v[1], value.v[2]);
}

} // namespace

// Interpolated attributes of the hit the graph reads.
struct ShaderInputs {
    const zGeometry* geometry;
    const int32_t* bindings;
    const float* weights;
    const zMaterial* material;
};

// Evaluates a block after its inputs, depth first, reading at most four inputs; an unconnected
// input keeps (0, 0, 0, 1). A false from any input or block fails the whole graph, and
// GetMaterialChannel then falls back to its constant. Blocks with no CPU form give (0, 0, 0, 0)
// instead of failing.
static bool EvaluateShaderBlock(const zShaderBlock* block, const ShaderInputs& at, ShaderValue& out, int depth)
{
    // Graphs are acyclic; the bound only guards against a corrupt one.
    if (block == nullptr || depth > 256)
        return false;
    ShaderValue in[4];
    const uint32_t inputs = std::min<uint32_t>(block->GetInputCount(), 4);
    for (uint32_t i = 0; i < inputs; ++i) {
        if (block->GetInput(i) != nullptr && !EvaluateShaderBlock(block->GetInput(i), at, in[i], depth + 1))
            return false;
    }
    const zGeometry* g = at.geometry;
    // Barycentric blend of a per-vertex array over the hit triangle's three corners.
    auto interpolate = [&](const zVector* values) {
        zVector sum(0, 0, 0);
        for (int i = 0; i < 3; ++i)
            sum = sum + values[at.bindings[i]] * at.weights[i];
        return sum;
    };
    // Applies op to x, y and z of inputs 0 and 1; w of the result is 1.
    auto componentWise = [&](auto op) {
        out = Vec(op(in[0].v[0], in[1].v[0]), op(in[0].v[1], in[1].v[1]), op(in[0].v[2], in[1].v[2]));
        return true;
    };
    switch (block->GetType()) {
    case ShaderBlockNormalStream:
        out = g->vertexNormals != nullptr ? Vec(interpolate(g->vertexNormals)) : Vec(0, 0, 1);
        return true;
    case ShaderBlockUVStream: {
        const int32_t set = static_cast<const zUVStreamShaderBlock*>(block)->index;
        float u = 0.0f;
        float v = 0.0f;
        // A negative, out-of-range or absent UV set gives (0, 0).
        if (set >= 0 && uint32_t(set) < g->uvSetCount && g->uvSets[set] != nullptr) {
            for (int i = 0; i < 3; ++i) {
                u += g->uvSets[set][at.bindings[i]].u * at.weights[i];
                v += g->uvSets[set][at.bindings[i]].v * at.weights[i];
            }
        }
        out = Vec(u, v, 0.0f);
        return true;
    }
    case ShaderBlockVertexColorStream:
        out = g->vertexColours != nullptr ? Vec(interpolate(g->vertexColours)) : Vec(1, 1, 1);
        return true;
    case ShaderBlockTexture:
        out = ShaderValue();
        out.kind = ShaderValue::Texture;
        out.texture = static_cast<const zTextureShaderBlock*>(block)->texture;
        return true;
    // Input 0 must be a texture value and input 1 the coordinates, wrapped into 0..1. Without a
    // sampleable texture the result is black with w 1.
    case ShaderBlockSampler2D: {
        out = Vec(0, 0, 0);
        const zTexture* texture = in[0].kind == ShaderValue::Texture ? in[0].texture : nullptr;
        if (texture == nullptr || !texture->picture.HasBuffer())
            return true;
        const float u = in[1].v[0] - std::floor(in[1].v[0]);
        const float v = in[1].v[1] - std::floor(in[1].v[1]);
        zColor c;
        texture->picture.SampleBilinear(u, v, c);
        out = Vec(c.r, c.g, c.b, c.a);
        return true;
    }
    case ShaderBlockConstant: {
        const float* value = static_cast<const zConstantShaderBlock*>(block)->value;
        out = Vec(value[0], value[1], value[2], value[3]);
        return true;
    }
    case ShaderBlockColor: {
        const float* value = static_cast<const zColorShaderBlock*>(block)->colour;
        out = Vec(value[0], value[1], value[2], value[3]);
        return true;
    }
    // Graphs are evaluated only from GetMaterialChannel, and only when the material exists, so m
    // is not null here. Indices 0 to 4 read diffuse, specular, self-illumination, ambient and
    // glossiness; any other index fails the graph.
    case ShaderBlockMaterialParameter: {
        const zMaterial* m = at.material;
        switch (static_cast<const zMaterialParameterShaderBlock*>(block)->index) {
        case 0:
            out = Vec(m->diffuse.r, m->diffuse.g, m->diffuse.b, m->diffuse.a);
            return true;
        case 1:
            out = Vec(m->specular.r, m->specular.g, m->specular.b, m->specular.a);
            return true;
        case 2:
            out = Vec(m->selfIllumination.r, m->selfIllumination.g, m->selfIllumination.b, m->selfIllumination.a);
            return true;
        case 3:
            out = Vec(m->ambient.r, m->ambient.g, m->ambient.b, m->ambient.a);
            return true;
        case 4:
            out = Vec(m->glossiness, 0.0f, 0.0f);
            return true;
        default:
            return false;
        }
    }
    // The x of input 2 weights input 0: t = 1 gives input 0, t = 0 gives input 1, and t = 0.25
    // gives 0.25·a + 0.75·b.
    case ShaderBlockMix: {
        const float t = in[2].v[0];
        out = Vec(in[0].v[0] * t + (1.0f - t) * in[1].v[0], in[0].v[1] * t + (1.0f - t) * in[1].v[1],
                  in[0].v[2] * t + (1.0f - t) * in[1].v[2]);
        return true;
    }
    case ShaderBlockAdd:
        return componentWise([](float a, float b) { return a + b; });
    case ShaderBlockSubtract:
        return componentWise([](float a, float b) { return a - b; });
    // Division by zero gives 0 for that component.
    case ShaderBlockDivide:
        return componentWise([](float a, float b) { return b != 0.0f ? a / b : 0.0f; });
    // Vector times vector is componentwise. A vector times a 3 × 3 matrix is rotated, and times a
    // 4 × 4 matrix is transformed; any other pairing fails.
    case ShaderBlockMultiply:
        if (in[0].kind == ShaderValue::Vector && in[1].kind == ShaderValue::Vector)
            return componentWise([](float a, float b) { return a * b; });
        if (in[0].kind == ShaderValue::Vector && in[1].kind == ShaderValue::Matrix3) {
            out = Vec(AsVector(in[0]).Rotate(in[1].m3));
            return true;
        }
        if (in[0].kind == ShaderValue::Vector && in[1].kind == ShaderValue::Matrix4) {
            out = Vec(AsVector(in[0]).Transform(in[1].m4));
            return true;
        }
        return false;
    case ShaderBlockDot:
        out = Vec(AsVector(in[0]).Dot(AsVector(in[1])), 0.0f, 0.0f);
        return true;
    case ShaderBlockCross:
        out = Vec(AsVector(in[0]).Cross(AsVector(in[1])));
        return true;
    case ShaderBlockNormalize:
        out = Vec(AsVector(in[0]).Normalized());
        return true;
    case ShaderBlockSinus:
        out = Vec(std::sin(in[0].v[0]), 0.0f, 0.0f);
        return true;
    case ShaderBlockCosinus:
        out = Vec(std::cos(in[0].v[0]), 0.0f, 0.0f);
        return true;
    case ShaderBlockUnpackColor:
        out = Vec(in[0].v[0] * 2.0f - 1.0f, in[0].v[1] * 2.0f - 1.0f, in[0].v[2]);
        return true;
    case ShaderBlockPackVector:
        out = Vec((in[0].v[0] + 1.0f) * 0.5f, (in[0].v[1] + 1.0f) * 0.5f, in[0].v[2]);
        return true;
    case ShaderBlockClock:
        out = Vec(GetEngineSeconds(), 0.0f, 0.0f);
        return true;
    case ShaderBlockVertexStream:
    case ShaderBlockSkinning:
    case ShaderBlockTangentFrame:
    case ShaderBlockScreenUV:
    case ShaderBlockViewVector:
    case ShaderBlockPow:
        out = Vec(0, 0, 0, 0);
        return true;
    case ShaderBlockClamp: {
        // A float bound holds for every component.
        auto bound = [&](uint32_t i, int c) {
            const zShaderBlock* source = block->GetInput(i);
            return source != nullptr && source->GetOutputType() == zShaderValue::Float ? in[i].v[0] : in[i].v[c];
        };
        out = Vec(0, 0, 0);
        // Each of x, y and z is raised to the lower bound, then lowered to the upper one; with
        // bounds 0 and 1, 1.5 becomes 1.
        for (int c = 0; c < 3; ++c)
            out.v[c] = std::min(std::max(in[0].v[c], bound(1, c)), bound(2, c));
        return true;
    }
    case ShaderBlockSwizzle: {
        const int32_t* selectors = static_cast<const zSwizzleShaderBlock*>(block)->selectors;
        out = Vec(0, 0, 0, 0);
        // Selectors 1 to 4 pick x to w of input 0, and any other selector gives 0; selectors (3,
        // 2, 1, 4) turn (a, b, c, d) into (c, b, a, d).
        for (int c = 0; c < 4; ++c)
            out.v[c] = selectors[c] >= 1 && selectors[c] <= 4 ? in[0].v[selectors[c] - 1] : 0.0f;
        return true;
    }
    case ShaderBlockBuild: {
        const int32_t* modes = static_cast<const zBuildShaderBlock*>(block)->modes;
        out = Vec(0, 0, 0, 0);
        // Component c comes from input c: ModeOne gives 1, ModeX to ModeW pick that component of
        // input c, and any other mode gives 0.
        for (int c = 0; c < 4; ++c) {
            const int32_t mode = modes[c];
            out.v[c] = mode == zBuildShaderBlock::ModeOne ? 1.0f
                       : mode >= zBuildShaderBlock::ModeX && mode <= zBuildShaderBlock::ModeW
                           ? in[c].v[mode - zBuildShaderBlock::ModeX]
                           : 0.0f;
        }
        return true;
    }
    default:
        return false;
    }
}

// Gives the value of a material channel: the channel's graph root when the material has a shader
// map and the graph yields a vector, otherwise a constant per channel. Shade reads channels 1, 3,
// 4, 5 and 6 as diffuse, specular, shininess (in r), emissive and opacity (in r). A channel with
// no constant gives −1 in every component.
zColor zRaytracer::GetMaterialChannel(const Surface& surface, int32_t channel) const
{
    const zMaterial* m = surface.material;
    const zShaderMap* map = m != nullptr ? m->shaderMap : nullptr;
    if (map != nullptr && channel >= 0 && channel < zShaderMap::ChannelCount && map->roots[channel] != nullptr) {
        const ShaderInputs at{surface.geometry, surface.bindings, surface.weights, m};
        ShaderValue value;
        if (EvaluateShaderBlock(map->roots[channel], at, value, 0) && value.kind == ShaderValue::Vector)
            return {value.v[0], value.v[1], value.v[2], value.v[3]};
    }
    switch (channel) {
    case 0:
        return {0, 0, 1, 1};
    case 1:
        return m != nullptr ? m->diffuse : zColor{1, 1, 1, 1};
    case 2:
        return {1, 1, 1, 1};
    case 3:
        return m != nullptr ? m->specular : zColor{1, 1, 1, 1};
    case 4:
        // Glossiness sits in r; without a material it is 0.4, the same default Shade uses.
        return {m != nullptr ? m->glossiness : 0.4f, 0, 0, 1};
    case 5:
        return {0, 0, 0, 1};
    case 6:
        return {1, 0, 0, 1};
    default:
        return {-1, -1, -1, -1};
    }
}

// Material opacity times the coverage at the hit. Coverage comes from the opacity layer when it
// has a picture, otherwise from the colour layer's alpha, which is 1 when that layer is absent
// because SampleLayer then gives white.
float zRaytracer::GetOpacity(const Surface& surface) const
{
    const zMaterial* material = surface.material;
    if (material == nullptr)
        return 1.0f;
    const zTextureStage* opacity = material->channels[zMaterial::ChannelOpacity];
    float x;
    if (opacity != nullptr && opacity->texture != nullptr && opacity->texture->picture.HasBuffer()) {
        const zColor sample = SampleLayer(surface, zMaterial::ChannelOpacity);
        // A mask says it in grey levels; its alpha may be anything (none, in
        // a picture converted from a format without alpha).
        x = opacity->texture->picture.IsMask() ? (sample.r + sample.g + sample.b) * 0.33333334f : sample.a;
    } else
        x = SampleLayer(surface, zMaterial::ChannelColor).a;
    // A mask texel of (0.6, 0.3, 0) gives 0.3; with material opacity 0.5 the result is 0.15.
    return material->opacity * x;
}

// Fraction of a light reaching origin along direction within distance. Without transparent
// shadows, any hit in front of the origin blocks the light fully. Otherwise the ray passes through
// at most layers surfaces, multiplying by each one's transmission. It returns what is left when
// the ray escapes, passes the light or runs out of layers, and 0 at an opaque surface.
float zRaytracer::ShadowFactor(const zVector& origin, const zVector& direction, float distance, int32_t layers) const
{
    zSceneRayQuery query;
    if (!parameters.transparentShadows) {
        query.nearestHit = 0;
        const bool hit = shadowTree.CastRay(query, origin, direction, distance);
        // hitT > 0 ignores a hit at the origin itself.
        return hit && query.hitT > 0.0f ? 0.0f : 1.0f;
    }
    zVector from = origin;
    float left = distance;
    float transmittance = 1.0f;
    // Iterative form of the layer recursion.
    for (; layers > 0; --layers) {
        // Each step needs the nearest hit, so surfaces are passed in order.
        query.nearestHit = 1;
        if (!shadowTree.CastRay(query, from, direction, left))
            return transmittance;
        rayCount.fetch_add(1, std::memory_order_relaxed);
        const zSceneBIHInstance& instance = shadowTree.GetInstances()[size_t(query.instance)];
        const zGeometry* g = instance.geometry;
        const zPolygon& polygon = g->polygons[query.primitiveHit];
        Surface surface;
        surface.instance = &instance;
        surface.geometry = g;
        surface.material = polygon.material < g->materialCount ? g->materials[polygon.material] : nullptr;
        const int32_t first = g->polygonFirst != nullptr ? g->polygonFirst[query.primitiveHit] : 0;
        surface.bindings[0] = first + query.subPrimitiveHit + 1;
        surface.bindings[1] = first + query.subPrimitiveHit + 2;
        surface.bindings[2] = first;
        for (int i = 0; i < 3; ++i)
            surface.weights[i] = query.weights[i];
        const bool layered = surface.material != nullptr && (surface.material->flags & zMaterial::FlagFixedFunction);
        // Opacity follows the same choice as in Shade (texture layers for layered materials,
        // channel 6 for the rest), times the instance alpha; two surfaces of 0.5 leave 0.25.
        const float c = (layered ? GetOpacity(surface) : GetMaterialChannel(surface, 6).r) * instance.alpha;
        if (c >= 1.0f)
            return 0.0f;
        transmittance *= 1.0f - c;
        // The next ray starts just past this hit, and the distance covered, offset included, comes
        // off the remaining span.
        const float step = query.hitT + SurfaceOffset;
        from = from + direction * step;
        // A non-positive starting distance is never reduced, so only the layer count bounds that
        // walk.
        if (left > 0.0f) {
            left -= step;
            if (left <= 0.0f)
                return transmittance;
        }
    }
    return transmittance;
}

// Casts one ray to its nearest hit with no distance limit and counts it and its node tests in the
// context. It returns the scene's background colour on a miss, or the shaded surface on a hit.
// Every primary and secondary camera-side ray passes through here.
zColor zRaytracer::TracePixel(Context& context, const zVector& origin, const zVector& direction, Budget budget) const
{
    zSceneRayQuery& query = context.query;
    query.nearestHit = 1;
    const bool hit = view.CastRay(query, origin, direction, -1.0f);
    ++context.rays;
    context.nodes += uint32_t(query.nodeTests);
    if (!hit)
        return scene->backgroundColor;
    Surface surface;
    ComputeSurface(query, origin, direction, surface);
    return Shade(context, surface, budget);
}

// Colour of a resolved hit. Coverage b, the instance alpha times the material opacity, scales the
// surface's own light. What b leaves uncovered (or all of it, with the material's transparent
// flag) comes from a ray traced on through the surface, and a reflective material adds a mirrored
// ray. Each recursion spends one unit of its own budget, so depth is bounded by the parameters.
zColor zRaytracer::Shade(Context& context, const Surface& surface, Budget budget) const
{
    const zMaterial* material = surface.material;
    const bool layered = material != nullptr && (material->flags & zMaterial::FlagFixedFunction) != 0;
    // Materials without texture layers take their channel constants.
    const float a = layered ? GetOpacity(surface) : GetMaterialChannel(surface, 6).r;
    const float b = surface.instance->alpha * a;
    zColor colour{0.0f, 0.0f, 0.0f, 1.0f};
    // Shininess for specular light: glossiness for a layered material (0.4 with no material), or
    // channel 4 of the graph otherwise.
    const float shininess = layered || material == nullptr ? (material != nullptr ? material->glossiness : 0.4f)
                                                           : GetMaterialChannel(surface, 4).r;

    if (b > 0.0f) {
        // Shadow and GI rays start just above the surface, along the normal.
        const zVector p = surface.point + surface.normal * SurfaceOffset;
        zColor diffuseSum{0, 0, 0, 0};
        zColor specularSum{0, 0, 0, 0};
        for (zMLight* managed : lights) {
            const zLight& light = managed->light;
            float visibility = 1.0f;
            if (light.shadow != zLight::ShadowNone && parameters.shadows) {
                zVector toLight;
                // A parallel light is treated as a point clipDistance away, against its z axis;
                // other lights use their position, row 3 of the world matrix.
                if (light.type == zLight::TypeParallel)
                    toLight = -light.worldMatrix.GetRow(2).Normalized() * light.clipDistance;
                else
                    toLight = light.worldMatrix.GetRow(3) - p;
                // Only a light in front of the surface is shadow-tested; for a light behind it,
                // visibility stays 1 and SampleEnergy decides. A fully blocked light is skipped.
                if (toLight.Dot(surface.normal) > 0.0f) {
                    const float distance = toLight.Length();
                    visibility = ShadowFactor(p, toLight * (1.0f / distance), distance, parameters.shadowLayers);
                    if (visibility <= 0.0f)
                        continue;
                }
            }
            float diffuse = 0.0f;
            float specular = 0.0f;
            const zVector viewDirection = surface.direction;
            if (!light.SampleEnergy(p, surface.normal, &diffuse, &specular, &viewDirection, shininess, false, false))
                continue;
            diffuseSum = Add(diffuseSum, Scale(light.diffuse, light.diffuseIntensity * diffuse * visibility));
            specularSum = Add(specularSum, Scale(light.specular, light.specularIntensity * specular * visibility));
        }

        zColor indirect{0, 0, 0, 0};
        const zColor ambient = Scale(scene->ambientColor, scene->ambientIntensity);
        // For GI, one spread picked at random per hit is rotated into the normal's frame, and its
        // rays are traced with one GI level less; the result is their average. The ambient term is
        // used instead when GI is off, or, with ambientAfterGi, once the GI budget is spent. With
        // GI on and neither case, no indirect light is added.
        if (parameters.gi && budget.gi > 0) {
            Budget next = budget;
            --next.gi;
            const zRaySpread& spread = spreads[context.random.Int(SpreadCount)];
            if (spread.count > 0) {
                const zMatrix3 frame = zMatrix3::FromDirection(surface.normal);
                zColor sum{0, 0, 0, 0};
                for (uint32_t i = 0; i < spread.count; ++i)
                    sum = Add(sum, TracePixel(context, p, spread.directions[i].Rotate(frame), next));
                indirect = Scale(sum, 1.0f / float(spread.count));
            }
        } else if (!parameters.gi || parameters.ambientAfterGi) {
            indirect = ambient;
        }

        // Without a material, diffuse and specular stay white and emissive stays black.
        zColor diffuse{1, 1, 1, 1};
        zColor specular{1, 1, 1, 1};
        zColor emissive{0, 0, 0, 1};
        if (material != nullptr) {
            if (layered) {
                diffuse = Mul(SampleLayer(surface, zMaterial::ChannelColor), material->diffuse);
                specular = Mul(SampleLayer(surface, zMaterial::ChannelSpecular), material->specular);
                emissive = Mul(SampleLayer(surface, zMaterial::ChannelSelfIllum), material->selfIllumination);
                // A vertex-colour texture layer tints diffuse and specular; without one,
                // FlagVertexColor uses the interpolated vertex colours instead.
                const zTextureStage* tint = material->channels[zMaterial::ChannelVertexColor];
                if (tint != nullptr && tint->texture != nullptr) {
                    const zColor t = SampleLayer(surface, zMaterial::ChannelVertexColor);
                    diffuse = Mul(diffuse, t);
                    specular = Mul(specular, t);
                } else if ((material->flags & zMaterial::FlagVertexColor) != 0) {
                    const zColor t = InterpolatedVertexColour(surface);
                    diffuse = Mul(diffuse, t);
                    specular = Mul(specular, t);
                }
                const zTextureStage* decal = material->channels[zMaterial::ChannelReflection];
                if (decal != nullptr && decal->texture != nullptr) {
                    const zColor d = SampleLayer(surface, zMaterial::ChannelReflection);
                    // The reflection-channel layer is multiplied into the diffuse colour or added
                    // to it, according to its operation.
                    diffuse = decal->operation == zMaterial::OperatorMultiply ? Mul(diffuse, d) : Add(diffuse, d);
                }
            } else {
                diffuse = GetMaterialChannel(surface, 1);
                specular = GetMaterialChannel(surface, 3);
                emissive = GetMaterialChannel(surface, 5);
            }
        }
        // lit = emissive + (indirect + light diffuse) × diffuse + specular × light specular; all
        // four components, alpha included, are then scaled by b.
        const zColor lit = Add(emissive, Add(Mul(Add(indirect, diffuseSum), diffuse), Mul(specular, specularSum)));
        colour = Scale(lit, b);
        colour.a = lit.a * b;
    }

    const bool transparentFlag = material != nullptr && material->transparent != 0;
    // Transmission happens when b is below 1 or the material has the transparent flag. With the
    // flag, the traced colour is added in full; otherwise it is weighted by 1 − b, so b = 0.25
    // keeps 75 % of what lies behind.
    if ((b < 1.0f || transparentFlag) && budget.refractions > 0) {
        Budget next = budget;
        --next.refractions;
        zVector d = surface.direction;
        const float ior = material != nullptr ? material->ior : 1.0f;
        // With refraction on and a positive index other than 1, the direction is bent by u =
        // current index / material index, and that index becomes current for the continuing ray;
        // going from 1.0 into 1.5 gives u ≈ 0.667.
        if (parameters.refraction && ior != 1.0f && ior > 0.0f) {
            const float u = budget.ior / ior;
            d = (d * u + surface.normal * (u - 1.0f)).Normalized();
            next.ior = ior;
        }
        // The continuing ray starts just past the hit, along its own direction.
        const zColor traced = TracePixel(context, surface.point + d * SurfaceOffset, d, next);
        colour = transparentFlag ? Add(colour, traced) : Add(colour, Scale(traced, 1.0f - b));
    }

    const float reflectivity = material != nullptr ? material->reflection : 0.0f;
    if (parameters.reflections && b > 0.0f && reflectivity > 0.0f && budget.reflections > 0) {
        Budget next = budget;
        --next.reflections;
        const zVector& n = surface.normal;
        // Mirror direction d − 2(d·n)n; its colour is weighted by reflectivity × b.
        const zVector d = surface.direction - n * (2.0f * surface.direction.Dot(n));
        const zColor traced = TracePixel(context, surface.point + n * SurfaceOffset, d, next);
        colour = Add(colour, Scale(traced, reflectivity * b));
    }
    return colour;
}

// Traces one frame, or one field in interlaced mode, into picture as 32-bit ARGB. It checks the
// arguments, retakes the scene snapshot, builds the camera's corner rays, traces every pixel,
// optionally re-traces edge pixels, packs the result and, when interlaced, weaves it with the
// stored field. Bad sizes, no scene or camera, and allocation failures return false with a log
// line; a cancel stops further rows and pixels.
bool zRaytracer::Trace(zPicture& picture, int32_t width, int32_t height)
{
    static constexpr const char* Method = "zRaytracer::Trace";
    // Each field covers every second row, so an odd height is refused whenever interlacing is on.
    if (parameters.interlace && (height % 2) != 0) {
        LogError(Method) << "Interlaced frame height must be a multiple of 2.\n";
        return false;
    }
    if (width <= 0 || height <= 0) {
        LogError(Method) << "Cannot trace a frame of " << width << " x " << height << " pixels.\n";
        return false;
    }
    if (scene == nullptr) {
        LogError(Method) << (sceneSet ? "The scene set to trace was deleted since.\n" : "No scene set to trace.\n");
        return false;
    }
    // Items, resources and lights may have changed since the last call.
    if (!TakeScene(scene))
        return false;
    zCamera* camera = scene->currentCamera;
    if (camera == nullptr) {
        LogError(Method) << "The scene has no current camera to trace from.\n";
        return false;
    }
    const bool half = parameters.interlace && parameters.halfFields;
    // With half fields a field is height / 2 rows; otherwise every field traces the full height.
    const int32_t rows = half ? height / 2 : height;
    // Host-order 32-bit format with alpha in the top byte, then red, green and blue, which is the
    // layout PackColour writes.
    static const zPixelFormat Format(zPixelFormat::HostByteOrder, 0xFF000000u, 0x00FF0000u, 0x0000FF00u,
                                     0x000000FFu, 32, 0);
    if (!picture.AllocAs(width, rows, Format)) {
        LogError(Method) << "Failed to allocate the picture.\n";
        return false;
    }
    const size_t pixels = size_t(width) * size_t(rows);
    // Unpacked RGBA floats per pixel, so the AA pass can compare and average values before they
    // are clamped and packed.
    std::unique_ptr<float[]> buffer(new (std::nothrow) float[pixels * 4]);
    if (buffer == nullptr) {
        LogError(Method) << "Failed to allocate floating point frame buffer.\n";
        return false;
    }
    // Statistics and the cancel flag start from zero on every frame.
    rayCount = 0;
    nodeTests = 0;
    supersampled = 0;
    cancel = 0;
    // frameWidth and frameHeight feed SampleLayer's front projection during this trace, and are
    // set back to 1 at the end.
    frameWidth = float(width);
    frameHeight = float(height);
    const auto started = std::chrono::steady_clock::now();

    // e is the camera aspect (taken as 1 when it is −1) times the global aspect ratio; a
    // non-positive or NaN product falls back to 1.
    float e = (camera->aspect == -1.0f ? 1.0f : camera->aspect) * GlobalAspectRatio;
    if (!(e > 0.0f))
        e = 1.0f;
    // Half extents of the image plane at distance zoomFactor. By default x spans ±1 and y is
    // scaled by height over width, so 640 × 480 with e = 1 gives hx 1 and hy 0.75; with
    // aspectReferenceX set, y spans ±1 and hx becomes 1.333.
    float hx = 1.0f;
    float hy = (float(height) / float(width)) / e;
    if (camera->aspectReferenceX != 0) {
        hx = (float(width) / float(height)) / e;
        hy = 1.0f;
    }
    const float z = camera->zoomFactor;
    const zMatrix4& world = camera->worldMatrix;
    const zVector tl = zVector(-hx, hy, z).Transform(world);
    const zVector tr = zVector(hx, hy, z).Transform(world);
    const zVector br = zVector(hx, -hy, z).Transform(world);
    const zVector bl = zVector(-hx, -hy, z).Transform(world);
    // Per-row steps down the left and right edges; a pixel's ray aims at a point interpolated
    // between the two edges at its row.
    zVector leftStep = (bl - tl) * (1.0f / float(height));
    zVector rightStep = (br - tr) * (1.0f / float(height));
    zVector leftStart = tl;
    zVector rightStart = tr;
    // A half field doubles the row step to skip the other field's rows. Field 0 starts one row
    // down, so it traces the odd frame rows and any other field traces the even ones.
    if (half) {
        if (field == 0) {
            leftStart = leftStart + leftStep;
            rightStart = rightStart + rightStep;
        }
        leftStep = leftStep * 2.0f;
        rightStep = rightStep * 2.0f;
    }
    const zVector origin = world.GetRow(3);
    // Each primary ray starts with the full GI, reflection and refraction budgets and a current
    // index of 1.
    const Budget start{parameters.giDepth, parameters.reflectionDepth, parameters.refractionDepth, 1.0f};
    // Seeds differ per pass, field and row, never per thread.
    const uint64_t fieldSeed = uint64_t(parameters.interlace ? field : 2) << 40;

    // Direction from the camera position to the image-plane point at a fractional column and row,
    // so the AA pass's sub-pixel offsets need no other code.
    auto primary = [&](float column, float subRow) {
        const zVector l = leftStart + leftStep * subRow;
        const zVector r = rightStart + rightStep * subRow;
        const zVector target = l + (r - l) * (column / float(width));
        return (target - origin).Normalized();
    };
    float* const frame = buffer.get();

#ifndef RAYTRACER_SERIAL
#pragma omp parallel for schedule(dynamic, 1)
#endif
    // Rows are handed out one at a time. Each row has its own Context, so threads share only the
    // atomics and write only their own rows of the frame buffer.
    for (int32_t row = 0; row < rows; ++row) {
        // After a cancel, the remaining iterations do nothing; an OpenMP loop cannot be left with
        // break.
        if (cancel.load(std::memory_order_relaxed))
            continue;
        Context context;
        // When not interlaced, row 5 of this pass is seeded with (2 << 40) | (1 << 32) | 5; the AA
        // pass uses 2 << 32 in place of 1 << 32.
        context.random.Seed(fieldSeed | (uint64_t(1) << 32) | uint32_t(row));
        for (int32_t column = 0; column < width; ++column) {
            if (cancel.load(std::memory_order_relaxed))
                break;
            const zColor c = TracePixel(context, origin, primary(float(column), float(row)), start);
            float* out = frame + (size_t(row) * size_t(width) + size_t(column)) * 4;
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            out[3] = c.a;
        }
        rayCount.fetch_add(context.rays, std::memory_order_relaxed);
        nodeTests.fetch_add(context.nodes, std::memory_order_relaxed);
        // Only thread 0 reports, so progress follows that thread's rows and the callback is never
        // called from two threads at once inside the loop.
        if (progress != nullptr && ThreadNumber() == 0)
            progress({float(row) / float(rows), width, row, rows, 0});
    }

    // Anti-aliasing needs all four neighbours of a pixel, so border rows and columns, and any
    // frame under 3 × 3, keep their first-pass values.
    if (parameters.aa && rows >= 3 && width >= 3) {
        // The edge test reads the first pass only: a copy, since other rows
        // are being replaced while it runs.
        std::unique_ptr<float[]> first(new (std::nothrow) float[pixels * 4]);
        if (first == nullptr) {
            LogError(Method) << "Failed to allocate floating point frame buffer.\n";
            return false;
        }
        std::copy(frame, frame + pixels * 4, first.get());
        // Each edge pixel gets m × m sub-samples: aaSubdivision 3 casts 9 rays and averages them
        // with weight 1/9, and 0 counts as 1.
        const int32_t m = std::max(1, parameters.aaSubdivision);
        // Sub-row offsets are measured in field rows. With half fields a field row spans two frame
        // rows, so the factor 0.5 keeps the sub-samples inside one frame row.
        const float s = half ? 0.5f : 1.0f;
        const float threshold = parameters.aaThreshold;
#ifndef RAYTRACER_SERIAL
#pragma omp parallel for schedule(dynamic, 1)
#endif
        for (int32_t row = 1; row < rows - 1; ++row) {
            if (cancel.load(std::memory_order_relaxed))
                continue;
            Context context;
            context.random.Seed(fieldSeed | (uint64_t(2) << 32) | uint32_t(row));
            uint32_t replaced = 0;
            for (int32_t column = 1; column < width - 1; ++column) {
                if (cancel.load(std::memory_order_relaxed))
                    break;
                const size_t at = size_t(row) * size_t(width) + size_t(column);
                const float* here = first.get() + at * 4;
                const float* left = here - 4;
                const float* right = here + 4;
                const float* up = here - size_t(width) * 4;
                const float* down = here + size_t(width) * 4;
                // A pixel is kept when its RGB lies within threshold (as a squared distance) of
                // all four neighbours in the first pass; a larger difference from any one of them
                // re-traces it.
                if (DistanceSquared(here, left) < threshold && DistanceSquared(here, up) < threshold
                    && DistanceSquared(here, right) < threshold && DistanceSquared(here, down) < threshold)
                    continue;
                float sum[4] = {0, 0, 0, 0};
                for (int32_t j = 0; j < m; ++j) {
                    for (int32_t i = 0; i < m; ++i) {
                        // When jitter is on, each sub-sample's row and column get a random offset
                        // bounded by 0.125 / m.
                        const float jitterRow = parameters.aaJitter ? context.random.Float(0.125f / float(m)) : 0.0f;
                        const float jitterColumn =
                            parameters.aaJitter ? context.random.Float(0.125f / float(m)) : 0.0f;
                        const float subRow = float(row) + float(j) * s / float(m) + jitterRow;
                        const float subColumn = float(column) + float(i) / float(m) + jitterColumn;
                        const zColor c = TracePixel(context, origin, primary(subColumn, subRow), start);
                        // Sub-samples are clamped to 0..1 before averaging, so one very bright
                        // sample cannot outweigh the rest.
                        sum[0] += Clamp01(c.r);
                        sum[1] += Clamp01(c.g);
                        sum[2] += Clamp01(c.b);
                        sum[3] += Clamp01(c.a);
                    }
                }
                float* out = frame + at * 4;
                const float n = 1.0f / float(m * m);
                for (int k = 0; k < 4; ++k)
                    out[k] = sum[k] * n;
                ++replaced;
            }
            rayCount.fetch_add(context.rays, std::memory_order_relaxed);
            nodeTests.fetch_add(context.nodes, std::memory_order_relaxed);
            supersampled.fetch_add(replaced, std::memory_order_relaxed);
            if (progress != nullptr && ThreadNumber() == 0)
                progress({float(row) / float(rows), width, row, rows, 0});
        }
    }
    // The final report, with 1 in its last field, comes from the calling thread after both passes.
    if (progress != nullptr)
        progress({1.0f, width, rows, rows, 1});

    // Logs the elapsed time and the rays per second (rays over milliseconds × 1000, or 0 for a
    // zero time); the count includes AA and shadow-layer rays.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    *GlobalLogStream << "Raytracing done. Took " << std::to_string(int64_t(ms)).c_str() << " ms. Ray/s = "
                     << std::to_string(int64_t(ms > 0.0 ? double(GetRayCount()) / ms * 1000.0 : 0.0)).c_str()
                     << "\n";

    // Pixels are written as consecutive 32-bit words, row after row.
    uint32_t* const words = reinterpret_cast<uint32_t*>(picture.pixels);
#ifndef RAYTRACER_SERIAL
#pragma omp parallel for schedule(static)
#endif
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            const size_t at = size_t(row) * size_t(width) + size_t(column);
            words[at] = PackColour(frame + at * 4);
        }
    }

    // When interlaced, the first field of a pair is kept in storedField and the caller gets an
    // empty picture. The second field, if its size matches, is woven with it into a full-height
    // frame. After a size change the stored field is dropped and the current field is returned
    // alone.
    if (parameters.interlace) {
        if (!storedField.HasBuffer()) {
            // Swap hands the traced field to storedField; freeing picture then releases whatever
            // storedField held before and leaves the caller an empty picture.
            storedField.Swap(picture);
            picture.Free();
        } else if (storedField.width == width && storedField.height == rows) {
            zPicture woven;
            if (!woven.AllocAs(width, height, Format)) {
                LogError(Method) << "Failed to allocate the picture.\n";
                storedField.Free();
                return false;
            }
            // The field traced with the field byte set gives the even rows.
            const zPicture& setField = field != 0 ? picture : storedField;
            const zPicture& clearField = field != 0 ? storedField : picture;
            const size_t rowBytes = size_t(width) * 4;
            // Even frame rows come from setField and odd rows from clearField; with half fields,
            // frame row y reads field row y / 2, otherwise row y of a full-height field.
            for (int32_t y = 0; y < height; ++y) {
                const zPicture& from = (y % 2) == 0 ? setField : clearField;
                const int32_t sourceRow = half ? y / 2 : y;
                std::copy(from.pixels + size_t(sourceRow) * rowBytes, from.pixels + size_t(sourceRow + 1) * rowBytes,
                          woven.pixels + size_t(y) * rowBytes);
            }
            picture.Swap(woven);
            storedField.Free();
        } else {
            LogError(Method) << "Unexpected frame dimension change during interlaced sequence rendering.\n";
            storedField.Free();
        }
    }
    // field flips on every call, interlaced or not; it only reaches the seeds and the row offset
    // while interlacing is on.
    field = field ? 0 : 1;
    // Set back to 1 so that SampleLayer's front projection uses a ratio of 1 outside a trace.
    frameWidth = 1.0f;
    frameHeight = 1.0f;
    return true;
}
