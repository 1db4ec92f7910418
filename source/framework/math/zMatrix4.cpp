/*
 * Builds and combines 4x4 float matrices kept as sixteen entries, entry 4*r+c being row r, column
 * c. The product multiplies rows of the left by columns of the right, and vectors are transformed
 * as columns, so translation sits in entries 3, 7 and 11. Factory functions start from the
 * identity the constructor sets and fill only what they need. FromTransformation and Interpolate
 * build translation times rotation times scale, and Decompose and InverseAffine read that shape
 * back. zTransformMatrix keeps a matrix with its affine inverse and recomputes the inverse after
 * each change it makes.
 */
#include "framework/math/zMatrix4.h"

#include "framework/math/zMatrix3.h"
#include "framework/math/zMatrixTag.h"
#include "framework/math/zQuaternion.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zSimd.h"

#include <cmath>
#include <cstring>
#include <new>

const zMatrix4 IdentityMatrix4;

// Every factory below relies on this: the entries it leaves unset keep identity values, so the
// bottom row stays 0, 0, 0, 1.
zMatrix4::zMatrix4()
{
    MakeIdentity();
}

void zMatrix4::MakeIdentity()
{
    // Copied whole: deciding each entry in a loop cost more than every
    // product that follows a default construction.
    static constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof(identity));
}

zMatrix4 zMatrix4::FromMatrix3(const zMatrix3& r)
{
    zMatrix4 out;
    out.m[0] = r.m[0];
    out.m[1] = r.m[1];
    out.m[2] = r.m[2];
    out.m[4] = r.m[3];
    out.m[5] = r.m[4];
    out.m[6] = r.m[5];
    out.m[8] = r.m[6];
    out.m[9] = r.m[7];
    out.m[10] = r.m[8];
    return out;
}

// Only entries 3, 7 and 11 change, so a column vector with w of 1 moves by v; v.w is ignored.
zMatrix4 zMatrix4::TranslationMatrix(const zVector& v)
{
    zMatrix4 out;
    out.m[3] = v.x;
    out.m[7] = v.y;
    out.m[11] = v.z;
    return out;
}

zMatrix4 zMatrix4::ScaleMatrix(const zVector& v)
{
    zMatrix4 out;
    out.m[0] = v.x;
    out.m[5] = v.y;
    out.m[10] = v.z;
    return out;
}

// Reads entries i, i+4, i+8 and i+12, four apart; forceW replaces the last with 1. i must be 0 to
// 3.
zVector zMatrix4::GetRow(int i, bool forceW) const
{
    return {m[i], m[i + 4], m[i + 8], forceW ? 1.0f : m[i + 12]};
}

void zMatrix4::SetRow(int i, const zVector& v, bool forceW)
{
    m[i] = v.x;
    m[i + 4] = v.y;
    m[i + 8] = v.z;
    m[i + 12] = forceW ? 1.0f : v.w;
}

zVector zMatrix4::GetColumn(int i, bool forceW) const
{
    return {m[4 * i], m[4 * i + 1], m[4 * i + 2], forceW ? 1.0f : m[4 * i + 3]};
}

void zMatrix4::SetColumn(int i, const zVector& v, bool forceW)
{
    m[4 * i] = v.x;
    m[4 * i + 1] = v.y;
    m[4 * i + 2] = v.z;
    m[4 * i + 3] = forceW ? 1.0f : v.w;
}

zMatrix4 zMatrix4::operator*(const zMatrix4& other) const
{
    zMatrix4 out;
    const float* o = other.m;
#if TAVRIN_SIMD_SSE2
    // Four entries of out at a time: each lane adds the same four products
    // in the same order as the scalar loop below.
    const __m128 o0 = _mm_loadu_ps(o);
    const __m128 o1 = _mm_loadu_ps(o + 4);
    const __m128 o2 = _mm_loadu_ps(o + 8);
    const __m128 o3 = _mm_loadu_ps(o + 12);
    for (int i = 0; i < 4; ++i) {
        const float* row = m + 4 * i;
        __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(row[0]), o0), _mm_mul_ps(_mm_set1_ps(row[1]), o1));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(row[2]), o2));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(row[3]), o3));
        _mm_storeu_ps(out.m + 4 * i, sum);
    }
#else
    for (int i = 0; i < 4; ++i) {
        const float* row = m + 4 * i;
        for (int j = 0; j < 4; ++j)
            out.m[4 * i + j] = row[0] * o[j] + row[1] * o[4 + j] + row[2] * o[8 + j] + row[3] * o[12 + j];
    }
#endif
    return out;
}

// Each vector is multiplied as a column, w included, so w of 1 picks up the translation and w of 0
// does not. Each input is copied before its result is stored, so output may be the same array as
// input.
void zMatrix4::TransformArray4(zVector* output, const zVector* input, int count) const
{
    for (int i = 0; i < count; ++i) {
        const zVector v = input[i];
        output[i] = zVector(m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w,
                            m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
                            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w,
                            m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w);
    }
}

void zMatrix4::RotateArray(zVector* output, const zVector* input, int count) const
{
    for (int i = 0; i < count; ++i) {
        const zVector v = input[i];
        output[i] = zVector(m[0] * v.x + m[1] * v.y + m[2] * v.z,
                            m[4] * v.x + m[5] * v.y + m[6] * v.z,
                            m[8] * v.x + m[9] * v.y + m[10] * v.z);
    }
}

// Only the 3x3 part is orthonormalized; the translation column and bottom row, reset by
// FromMatrix3, are copied back unchanged.
zMatrix4 zMatrix4::Orthonormalized() const
{
    zMatrix4 out = FromMatrix3(zMatrix3::FromMatrix4(*this).Orthonormalized());
    out.m[3] = m[3];
    out.m[7] = m[7];
    out.m[11] = m[11];
    out.m[12] = m[12];
    out.m[13] = m[13];
    out.m[14] = m[14];
    out.m[15] = m[15];
    return out;
}

zMatrix4 zMatrix4::FromTransformation(const zVector& position, const zVector& rotation, const zVector& scale, const zVector& pivot)
{
    // Applied to a column vector the rightmost factor acts first: pivot offset, then scale,
    // rotation, translation. Example with no rotation, scale 2, pivot (1,0,0) and position
    // (0,5,0): the origin goes to (1,0,0), then (2,0,0), then (2,5,0).
    const zMatrix4 r = FromMatrix3(zMatrix3::FromEulerVector(rotation, RotationOrderYXZ));
    return TranslationMatrix(position) * r * ScaleMatrix(scale) * TranslationMatrix(pivot);
}

void zMatrix4::Decompose(zVector* position, zVector* scale, zMatrix3* rotation) const
{
    if (position != nullptr)
        *position = zVector(m[3], m[7], m[11]);
    // Scale on axis i is the length of entries i, i+4, i+8. A diagonal of 2, 3, 4 gives scale (2,
    // 3, 4) and an identity rotation; shear is not separated out.
    zVector s;
    for (int i = 0; i < 3; ++i)
        (&s.x)[i] = std::sqrt(m[i] * m[i] + m[i + 4] * m[i + 4] + m[i + 8] * m[i + 8]);
    if (scale != nullptr)
        *scale = zVector(s.x, s.y, s.z);
    if (rotation != nullptr) {
        for (int i = 0; i < 3; ++i) {
            // A collapsed axis keeps its zero row instead of NaN.
            const float length = (&s.x)[i] != 0.0f ? (&s.x)[i] : 1.0f;
            rotation->m[i] = m[i] / length;
            rotation->m[i + 3] = m[i + 4] / length;
            rotation->m[i + 6] = m[i + 8] / length;
        }
    }
}

zMatrix4 zMatrix4::InverseAffine() const
{
    // Exact when the 3x3 columns are orthogonal, as with rotation times per-axis scale. Row i of
    // the inverse is column i divided by its squared length, and the new translation is that
    // inverse applied to the negated offset. Example, scale 2 with offset (4,0,0): entry 0 becomes
    // 2*0.5*0.5 = 0.5 and entry 3 becomes 0.5*-4 = -2, mapping 2x+4 back to x.
    zMatrix4 out;
#if TAVRIN_SIMD_SSE2
    // The scalar steps below, lane i for axis i: the same operations in the
    // same order, the 3x3 part transposed at the end.
    const __m128 r0 = _mm_loadu_ps(m);
    const __m128 r1 = _mm_loadu_ps(m + 4);
    const __m128 r2 = _mm_loadu_ps(m + 8);
    const __m128 length =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, r0), _mm_mul_ps(r1, r1)), _mm_mul_ps(r2, r2)));
    // Where a length is zero the mask clears the infinite reciprocal to 0, as the scalar branch
    // does.
    const __m128 inverse = _mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), length), _mm_cmpneq_ps(length, _mm_setzero_ps()));
    // Lane i of s_j is out.m[4 * i + j].
    const __m128 s0 = _mm_mul_ps(_mm_mul_ps(r0, inverse), inverse);
    const __m128 s1 = _mm_mul_ps(_mm_mul_ps(r1, inverse), inverse);
    const __m128 s2 = _mm_mul_ps(_mm_mul_ps(r2, inverse), inverse);
    const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s0, _mm_set1_ps(-m[3])), _mm_mul_ps(s1, _mm_set1_ps(-m[7]))),
                                _mm_mul_ps(s2, _mm_set1_ps(-m[11])));
    __m128 c0 = s0;
    __m128 c1 = s1;
    __m128 c2 = s2;
    __m128 c3 = t;
    // The transpose turns lanes into rows. Lane 3, computed from the translation column, lands in
    // c3, which is never stored, so the bottom row keeps its identity values.
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_storeu_ps(out.m, c0);
    _mm_storeu_ps(out.m + 4, c1);
    _mm_storeu_ps(out.m + 8, c2);
#else
    for (int i = 0; i < 3; ++i) {
        const float length = std::sqrt(m[i] * m[i] + m[i + 4] * m[i + 4] + m[i + 8] * m[i + 8]);
        // A collapsed axis stays collapsed instead of filling the inverse with NaN.
        const float inverse = length != 0.0f ? 1.0f / length : 0.0f;
        // Row i of the 3x3 part, unit length, becomes column i of the transposed rotation.
        for (int j = 0; j < 3; ++j)
            out.m[4 * i + j] = (m[i + 4 * j] * inverse) * inverse;
    }
    const float tx = -m[3];
    const float ty = -m[7];
    const float tz = -m[11];
    for (int i = 0; i < 3; ++i)
        out.m[4 * i + 3] = out.m[4 * i] * tx + out.m[4 * i + 1] * ty + out.m[4 * i + 2] * tz;
#endif
    return out;
}

zMatrix4 zMatrix4::Interpolate(const zMatrix4& a, const zMatrix4& b, float t, bool linear)
{
    zMatrix4 out;
    // Blends entries one by one, which can shrink a rotation. Halfway between the identity and a
    // 90-degree turn about z, the first two 3x3 columns have length about 0.71.
    if (linear) {
        for (int i = 0; i < 16; ++i)
            out.m[i] = a.m[i] + (b.m[i] - a.m[i]) * t;
        return out;
    }
    // Otherwise each matrix is split up: rotation is slerped as quaternions and translation and
    // scale are blended linearly, then rebuilt as translation times rotation times scale.
    // Bottom-row values and shear are lost.
    zVector positionA, positionB, scaleA, scaleB;
    zMatrix3 rotationA, rotationB;
    a.Decompose(&positionA, &scaleA, &rotationA);
    b.Decompose(&positionB, &scaleB, &rotationB);
    const zQuaternion q = zQuaternion::Slerp(zQuaternion::FromMatrix3(rotationA), zQuaternion::FromMatrix3(rotationB), t);
    const zVector position = positionA + (positionB - positionA) * t;
    const zVector scale = scaleA + (scaleB - scaleA) * t;
    return TranslationMatrix(position) * FromMatrix3(q.ToMatrix3()) * ScaleMatrix(scale);
}

zMetaTag* zMatrix4::AsMetaTag(const char* name) const
{
    return zMatrixTag::Write<4>(*this, name != nullptr ? name : "Mtx4", true);
}

bool zMatrix4::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    return zMatrixTag::Read<4>(*this, document, tag);
}

void zTransformMatrix::Set(const zMatrix4& m)
{
    matrix = m;
    inverse = matrix.InverseAffine();
}

void zTransformMatrix::SetRow(int i, const zVector& v, bool forceW)
{
    matrix.SetRow(i, v, forceW);
    inverse = matrix.InverseAffine();
}

bool zTransformMatrix::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    // inverse is recomputed whatever the read returns, from whatever matrix then holds.
    const bool result = matrix.FromMetaTag(document, tag);
    inverse = matrix.InverseAffine();
    return result;
}
