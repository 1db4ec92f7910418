/*
 * Computes the GL renderer's layout and sizing decisions as plain functions that take every input
 * as an argument and return the result. They cover vertex buffer offsets, texture reducibility,
 * compression, mipmaps and upload size, and the geometry a walk draws. They also cover pixel
 * saturation, viewport clamping, the projection's far plane and the deferred framebuffer size.
 * Option bits are tested against the local constants below. The texture upload combines
 * IsGL3TextureReducible with ComputeGL3TextureSize to size a picture before it goes to GL.
 */
#include "gl3/common/zGL3Rules.h"

#include "core/geometry/zGeometry.h"
#include "core/render/zRenderer.h"
#include "framework/math/zSaturate.h"

#include <algorithm>
#include <cstdint>

namespace {

// Bits of the renderer's options word that these rules test.
constexpr uint32_t OptionOptimizeVideoRam = 8;
constexpr uint32_t OptionPowerOfTwoTargets = 64;
constexpr uint32_t OptionTextureNoDownscale = 128;
constexpr uint32_t OptionTextureNoCompression = 512;
constexpr uint32_t OptionTextureForceSquare = 1024;

} // namespace

zGL3VertexLayout ComputeGL3VertexLayout(const zGL3VertexAttributes& attributes, uint32_t vertexCount)
{
    zGL3VertexLayout layout;
    const int64_t n = vertexCount;
    // Positions take 12 bytes per vertex from offset 0, and each present block starts where the
    // previous one ended. With 100 vertices, normals and UV set 0: normals at 1200, UV 0 at 2400,
    // size 3200.
    int64_t offset = 12 * n;
    auto block = [&](bool present, int32_t& field, int64_t bytesPerVertex) {
        if (!present)
            return;
        // An offset past INT32_MAX is stored as INT32_MAX; the size below then reports -1.
        field = int32_t(std::min<int64_t>(offset, INT32_MAX));
        offset += bytesPerVertex * n;
    };
    block(attributes.normals, layout.normals, 12);
    block(attributes.tangents, layout.tangents, 12);
    // Bitangents come with tangents, just as bone weights come with bone indices.
    block(attributes.tangents, layout.bitangents, 12);
    block(attributes.skinned, layout.boneIndices, 4);
    block(attributes.skinned, layout.boneWeights, 16);
    block(attributes.colours, layout.colours, 12);
    for (int s = 0; s < 3; ++s)
        block(attributes.uvSets[s], layout.uvSets[s], 8);
    layout.size = offset > INT32_MAX ? -1 : int32_t(offset);
    return layout;
}

bool IsGL3TextureReducible(uint32_t textureFlags, float priority, uint32_t options)
{
    // Priority is tested with !(>), so a NaN priority counts as reducible.
    return (textureFlags & GL3TextureKeepPicture) == 0 && (options & OptionTextureNoDownscale) == 0 &&
           !(priority > 0.5f) && (textureFlags & GL3TextureRaw) == 0;
}

bool IsGL3TextureCompressible(uint32_t textureFlags, int32_t kind, uint32_t options)
{
    return (options & OptionTextureNoCompression) == 0 && (textureFlags & (GL3TextureRaw | GL3TextureTrueColor)) == 0 &&
           kind != 3 && kind != 4;
}

bool DoesGL3TextureGetMipmaps(uint32_t textureFlags, int32_t kind, int32_t usage, bool canGenerateMipmaps)
{
    return canGenerateMipmaps && usage != 1 && (textureFlags & GL3TextureKeepPicture) == 0 &&
           (textureFlags & GL3TextureRaw) == 0 && kind != 3 && kind != 4;
}

void ComputeGL3TextureSize(int32_t& width, int32_t& height, int32_t usage, bool reducible, uint32_t options)
{
    // Example with OptimizeVideoRam on a reducible texture: 300 becomes 150 before rounding, while
    // 1 becomes max(0, 1) = 1.
    const int32_t divisor = ((options & OptionOptimizeVideoRam) != 0 && reducible) ? 2 : 1;
    auto side = [&](int32_t value) {
        const uint32_t v = uint32_t(std::max(value / divisor, 1));
        if (usage != 1)
            return int32_t(ComputeTextureSize(v, !reducible));
        // An exact-size texture is only ever rounded up: the content and the
        // framebuffer size the passes compute must fit in it.
        return int32_t(ComputeTextureSize(v, true));
    };
    // Exact-size (usage 1) targets keep their sides unless power-of-two targets are asked for.
    if (usage != 1 || (options & OptionPowerOfTwoTargets) != 0) {
        width = side(width);
        height = side(height);
    }
    if ((options & OptionTextureForceSquare) != 0) {
        // For example, 512x256 becomes 256x256 when reducible, 512x512 otherwise.
        const int32_t s = reducible ? std::min(width, height) : std::max(width, height);
        width = s;
        height = s;
    }
}

zGeometry* ChooseGL3WalkGeometry(zGeometry* g, int32_t mode, float squaredDistance)
{
    if (g == nullptr)
        return nullptr;
    zGeometry* candidate = nullptr;
    if (mode == GL3PassShadowCasters) {
        if ((g->flags & zGeometry::FlagShadowNull) != 0)
            return nullptr;
        candidate = g->shadowProxy;
    } else if (squaredDistance > g->lodDistance * g->lodDistance) {
        if ((g->flags & zGeometry::FlagLodNull) != 0)
            return nullptr;
        candidate = g->lodProxy;
    }
    // A missing proxy falls back to g itself; the hidden flag is read from whichever geometry was
    // chosen.
    if (candidate != nullptr)
        g = candidate;
    if ((g->flags & zGeometry::FlagHidden) != 0)
        return nullptr;
    return g;
}

int32_t ToGL3Pixels(float value)
{
    return SaturateToInt32(value);
}

int32_t ScaleGL3Pixels(int32_t value, float scale)
{
    // For example, 1920 at scale 1.5 gives 2880.
    return ToGL3Pixels(float(value) * scale);
}

zGL3Viewport ClampGL3Viewport(int32_t x, int32_t y, int32_t width, int32_t height, int32_t outputWidth,
                              int32_t outputHeight)
{
    // For each axis, start is the origin clamped into [0, limit]. The end is summed in 64 bits, so
    // origin + size can't overflow, and is clamped into [start, limit]. x = -10, width 100, output
    // 50 gives x 0, width 50.
    const auto side = [](int32_t origin, int32_t size, int32_t limit, int32_t& start) {
        limit = std::max(limit, 0);
        start = std::clamp(origin, 0, limit);
        const int64_t end = std::clamp<int64_t>(int64_t(origin) + size, start, limit);
        return int32_t(end - start);
    };
    zGL3Viewport viewport;
    viewport.width = side(x, width, outputWidth, viewport.x);
    viewport.height = side(y, height, outputHeight, viewport.y);
    return viewport;
}

void ApplyGL3FarPlane(zMatrix4& projection, float farDistance)
{
    const float f = farDistance;
    // Depth entries for a near plane of 0.1: with far at 100.1, m[10] = 1.001 and m[11] = -0.1001.
    projection.m[10] = f / (f - 0.1f);
    projection.m[11] = -0.1f * f / (f - 0.1f);
}

zGL3DeferredSize ComputeGL3DeferredSize(int32_t width, int32_t height, float supersampling, uint32_t options)
{
    zGL3DeferredSize size;
    size.width = ScaleGL3Pixels(width, supersampling);
    size.height = ScaleGL3Pixels(height, supersampling);
    // The texture becomes square at the larger side, e.g. 1280x720 at 2.0 gives 2560x2560; the
    // framebuffer sizes are rounded up from that.
    if ((options & OptionPowerOfTwoTargets) != 0) {
        const int32_t larger = std::max(size.width, size.height);
        size.width = larger;
        size.height = larger;
        size.framebufferWidth = float(ComputeTextureSize(uint32_t(std::max(size.width, 1)), true));
        size.framebufferHeight = float(ComputeTextureSize(uint32_t(std::max(size.height, 1)), true));
    } else {
        size.framebufferWidth = float(size.width);
        size.framebufferHeight = float(size.height);
    }
    return size;
}
