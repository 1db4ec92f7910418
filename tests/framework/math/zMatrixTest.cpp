/*
 * Exercises the 3×3 and 4×4 float matrix types and a transform wrapper that keeps an inverse
 * beside its matrix, checking exact entries, hand-derived products and tolerance checks through
 * VectorNear and MatricesNear. Storage is a flat array m. For the 3×3, GetRow(i) reads the strided
 * m[i], m[i+3], m[i+6] and GetColumn(i) reads the contiguous m[3i..3i+2]. The 4×4 uses stride 4
 * the same way, so row 3, the translation, sits in m[3], m[7], m[11], m[15]. Rotate and Transform
 * sum a vector's components times the rows, so a * b moves a vector through b first, then a. Later
 * tests build inputs with FromTransformation or FromEuler and check Inverse, Decompose,
 * InverseAffine and Interpolate against them.
 */
#include "MathTestSupport.h"

#include "framework/math/zMatrix3.h"
#include "framework/math/zMatrix4.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float HalfPi = float(M_PI / 2);

// Fills m in storage order with start, start + step, and so on. Sequence3(1, 1) is storage 1..9,
// so GetRow(0) = (m[0], m[3], m[6]) = (1, 4, 7). Its rows are linearly dependent, which the
// singular-matrix test relies on.
zMatrix3 Sequence3(float start, float step)
{
    zMatrix3 r;
    for (int i = 0; i < 9; ++i)
        r.m[i] = start + step * float(i);
    return r;
}

} // namespace

TEST(zMatrix3, RowsAndColumnsFollowTheStorageConvention)
{
    zMatrix3 a;
    a.Set(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // Set takes its arguments row by row but stores each row across a stride of three, so the row
    // 1, column 0 argument 4 lands in m[1].
    const float expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a.m[i], expected[i]) << i;
    EXPECT_TRUE(VectorNear(a.GetRow(0), 1, 2, 3, 0));
    EXPECT_TRUE(VectorNear(a.GetRow(2), 7, 8, 9, 0));
    EXPECT_TRUE(VectorNear(a.GetColumn(0), 1, 4, 7, 0));
    EXPECT_TRUE(VectorNear(a.GetColumn(1), 2, 5, 8, 0));
    // GetRow on a 3×3 fills w with 1 rather than with any stored value.
    EXPECT_EQ(a.GetRow(1).w, 1.0f);

    zMatrix3 b;
    b.SetRows(zVector(1, 2, 3), zVector(4, 5, 6), zVector(7, 8, 9));
    EXPECT_TRUE(MatricesNear(a, b, 0));
    // SetColumn writes the contiguous block m[6..8], while SetRow below writes the strided m[1],
    // m[4], m[7].
    b.SetColumn(2, zVector(-1, -2, -3));
    EXPECT_EQ(b.m[6], -1.0f);
    EXPECT_EQ(b.m[7], -2.0f);
    EXPECT_EQ(b.m[8], -3.0f);
    b.SetRow(1, zVector(10, 11, 12));
    EXPECT_EQ(b.m[1], 10.0f);
    EXPECT_EQ(b.m[4], 11.0f);
    EXPECT_EQ(b.m[7], 12.0f);

    // Row i is the image of axis i.
    EXPECT_TRUE(VectorNear(zVector(0, 1, 0).Rotate(a), 4, 5, 6, 0));
}

TEST(zMatrix3, ProductAppliesTheRightOperandFirst)
{
    const zMatrix3 a = Sequence3(1, 1);
    const zMatrix3 b = Sequence3(9, -1);
    const zMatrix3 p = a * b;
    // Each entry is storage row i of a times storage column j of b: p.m[0] = 1·9 + 2·6 + 3·3 = 30
    // and p.m[1] = 1·8 + 2·5 + 3·2 = 24. In GetRow terms this is b's matrix times a's, which is
    // why a vector passes through b before a.
    const float expected[9] = {30, 24, 18, 84, 69, 54, 138, 114, 90};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(p.m[i], expected[i]) << i;

    // Scale x by 2, then turn a quarter about z: (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0).
    const zMatrix3 r = zMatrix3::RotationZ(HalfPi) * zMatrix3::ScaleMatrix(zVector(2, 1, 1));
    EXPECT_TRUE(VectorNear(zVector(1, 0, 0).Rotate(r), 0, 2, 0, 1e-6f));
}

TEST(zMatrix3, ElementWiseOperations)
{
    const zMatrix3 a = Sequence3(1, 1);
    const zMatrix3 sum = a.AddMatrix(Sequence3(9, -1));
    const zMatrix3 scaled = a.MulScalar(-2.0f);
    const zMatrix3 t = a.Transposed();
    const float transposed[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    // Paired storage entries sum to (1 + i) + (9 − i) = 10, and MulScalar scales every entry, m[i]
    // of Sequence3(1, 1) being i + 1.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(sum.m[i], 10.0f);
        EXPECT_EQ(scaled.m[i], -2.0f * float(i + 1));
        EXPECT_EQ(t.m[i], transposed[i]);
    }

    // v' = m . w gives w x v for the cross-product matrix of v.
    const zMatrix3 c = zMatrix3::CrossProductMatrix(zVector(1, 2, 3));
    // Read through GetRow, the rows are (0, −3, 2), (3, 0, −1) and (−2, 1, 0), so (4, 5, 6)
    // rotated is 4·(0,−3,2) + 5·(3,0,−1) + 6·(−2,1,0) = (3, −6, 3).
    const float cross[9] = {0, 3, -2, -3, 0, 1, 2, -1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(c.m[i], cross[i]);
    EXPECT_TRUE(VectorNear(zVector(4, 5, 6).Rotate(c), 3, -6, 3, 0));

    const zMatrix3 s = zMatrix3::ScaleMatrix(zVector(2, 3, 4));
    // ScaleMatrix puts the factors on the diagonal m[0], m[4], m[8] and zeros everywhere else.
    const float diagonal[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(s.m[i], diagonal[i]);
}

TEST(zMatrix3, RotationZTurnsXIntoY)
{
    const zMatrix3 r = zMatrix3::RotationZ(HalfPi);
    EXPECT_TRUE(VectorNear(zVector(1, 0, 0).Rotate(r), 0, 1, 0, 1e-7f));
    EXPECT_TRUE(VectorNear(zVector(0, 1, 0).Rotate(r), -1, 0, 0, 1e-7f));
    // Entries touching z come out exact, not merely near: m[8] is 1 and m[2], row 2's x term, is
    // 0.
    EXPECT_EQ(r.m[8], 1.0f);
    EXPECT_EQ(r.m[2], 0.0f);

    // Inputs carry w = 5 to show that TransformArray ignores the incoming w and writes 1. The
    // z-only vector passes through the z rotation unchanged.
    zVector in[2] = {zVector(1, 0, 0, 5), zVector(0, 0, 3, 5)};
    zVector out[2];
    r.TransformArray(out, in, 2);
    EXPECT_TRUE(VectorNear(out[0], 0, 1, 0, 1e-7f));
    EXPECT_TRUE(VectorNear(out[1], 0, 0, 3, 1e-7f));
    EXPECT_EQ(out[0].w, 1.0f);
}

TEST(zMatrix3, InverseTimesMatrixIsIdentity)
{
    // A diagonal scale, a symmetric tridiagonal, a rotation times an uneven scale and a
    // permutation with zeros on the diagonal. Both product orders must give the identity.
    zMatrix3 cases[4];
    cases[0] = zMatrix3::ScaleMatrix(zVector(2, 4, 8));
    cases[1].Set(2, -1, 0, -1, 2, -1, 0, -1, 2);
    cases[2] = zMatrix3::FromEuler(0.3f, -1.2f, 2.5f, RotationOrderZYX) * zMatrix3::ScaleMatrix(zVector(0.5f, 3, 7));
    cases[3].Set(0, 1, 0, 0, 0, 1, 1, 0, 0);
    for (const zMatrix3& m : cases) {
        zMatrix3 inverse;
        ASSERT_TRUE(m.Inverse(inverse));
        EXPECT_TRUE(MatricesNear(m * inverse, IdentityMatrix3, 1e-5f));
        EXPECT_TRUE(MatricesNear(inverse * m, IdentityMatrix3, 1e-5f));
    }
    zMatrix3 inverse;
    ASSERT_TRUE(cases[0].Inverse(inverse));
    // A diagonal scale inverts to its exact reciprocals, so tolerance 0 is used.
    EXPECT_TRUE(MatricesNear(inverse, zMatrix3::ScaleMatrix(zVector(0.5f, 0.25f, 0.125f)), 0));

    // The tridiagonal case by hand: inverse = 1/4 [[3,2,1],[2,4,2],[1,2,3]].
    ASSERT_TRUE(cases[1].Inverse(inverse));
    zMatrix3 expected;
    expected.Set(0.75f, 0.5f, 0.25f, 0.5f, 1, 0.5f, 0.25f, 0.5f, 0.75f);
    EXPECT_TRUE(MatricesNear(inverse, expected, 1e-6f));

    // In place.
    zMatrix3 m = cases[1];
    // Source and destination are the same object here, and the result must match the
    // separate-output inverse.
    ASSERT_TRUE(m.Inverse(m));
    EXPECT_TRUE(MatricesNear(m, expected, 1e-6f));
}

TEST(zMatrix3, SingularMatrixKeepsTheAdjugateAndLogs)
{
    LogCapture capture;
    const zMatrix3 m = Sequence3(1, 1);
    zMatrix3 out;
    EXPECT_FALSE(m.Inverse(out));
    // Sequence3(1, 1) has determinant 0, yet out still receives the adjugate. Its first entry is
    // 5·9 − 6·8 = −3 and its centre is 1·9 − 3·7 = −12.
    const float adjugate[9] = {-3, 6, -3, 6, -12, 6, -3, 6, -3};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out.m[i], adjugate[i]) << i;
    // Exactly one log line, starting with the '[!]' marker and the method name.
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].rfind("[!] zMatrix3::Inverse (", 0), 0u) << capture.lines[0];
    EXPECT_TRUE(capture.Contains("Matrix is not invertible."));

    // An all-zero matrix also reports failure.
    const zMatrix3 zero = IdentityMatrix3.MulScalar(0.0f);
    EXPECT_FALSE(zero.Inverse(out));
}

TEST(zMatrix3, OrthonormalizedKeepsRowZeroDirection)
{
    zMatrix3 m;
    m.SetRows(zVector(2, 0, 0), zVector(1, 3, 0), zVector(0, 0, 9));
    // Row 0 (2,0,0) normalises to x, row 1 loses its x part and becomes y, and row 2 comes out as
    // z, giving the identity.
    EXPECT_TRUE(MatricesNear(m.Orthonormalized(), IdentityMatrix3, 1e-7f));

    m.SetRows(zVector(1, 1, 0), zVector(0, 1, 0.2f), zVector(5, 5, 5));
    const zMatrix3 o = m.Orthonormalized();
    // Row 0 keeps its direction, (1,1,0)/√2, and the product with the transpose shows the rows are
    // orthonormal.
    EXPECT_TRUE(VectorNear(o.GetRow(0), std::sqrt(0.5f), std::sqrt(0.5f), 0, 1e-6f));
    EXPECT_TRUE(MatricesNear(o * o.Transposed(), IdentityMatrix3, 1e-6f));
    // Row 2 follows row 0 x row 1 of the input.
    const zVector r2 = zVector(1, 1, 0).Cross(zVector(0, 1, 0.2f)).Normalized();
    EXPECT_TRUE(VectorNear(o.GetRow(2), r2.x, r2.y, r2.z, 1e-6f));
}

TEST(zMatrix3, FromDirectionMapsZOntoTheDirection)
{
    // In every case listed, row 2 is the normalised direction.
    struct Case {
        zVector direction;
        bool withUp;
        zVector up;
        zVector row0, row1, row2;
    };
    // Without an up vector, (3,0,0) gives row 1 = (0,1,0) and row 0 = row 1 × row 2 = (0,0,−1).
    // For a direction along y, row 1 becomes (0,0,1) and row 0 = (0,0,1) × (0,1,0) = (−1,0,0). In
    // the last case row 0 = (0,√½,√½) × (0,0,1) = (√½,0,0).
    const Case cases[] = {
        {{0, 0, 5}, false, {}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{3, 0, 0}, false, {}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 3, 0}, false, {}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},    // straight up
        {{0, 0, 1}, true, {0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // The up vector is not made orthogonal, nor is the side normalised.
        {{0, 0, 1}, true, {0, 1, 1}, {std::sqrt(0.5f), 0, 0}, {0, std::sqrt(0.5f), std::sqrt(0.5f)}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const zMatrix3 m = zMatrix3::FromDirection(c.direction, c.withUp ? &c.up : nullptr);
        EXPECT_TRUE(VectorNear(m.GetRow(0), c.row0.x, c.row0.y, c.row0.z, 1e-6f));
        EXPECT_TRUE(VectorNear(m.GetRow(1), c.row1.x, c.row1.y, c.row1.z, 1e-6f));
        EXPECT_TRUE(VectorNear(m.GetRow(2), c.row2.x, c.row2.y, c.row2.z, 1e-6f));
    }
    // A zero direction yields the identity exactly.
    EXPECT_TRUE(MatricesNear(zMatrix3::FromDirection(zVector(0, 0, 0)), IdentityMatrix3, 0));
}

TEST(zMatrix3, ConvertsToAndFromFourByFour)
{
    zMatrix4 big;
    for (int i = 0; i < 16; ++i)
        big.m[i] = float(i);
    const zMatrix3 small = zMatrix3::FromMatrix4(big);
    // FromMatrix4 keeps the stride-4 entries whose row and column are both below 3, which are
    // indices 0–2, 4–6 and 8–10.
    const float picked[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(small.m[i], picked[i]);

    const zMatrix4 back = zMatrix4::FromMatrix3(Sequence3(1, 1));
    // FromMatrix3 pads each group of three with a 0 and appends 0, 0, 0, 1, so the 4×4 carries no
    // translation.
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back.m[i], expected[i]) << i;
}

TEST(zMatrix4, RowsColumnsAndTheForcedW)
{
    zMatrix4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = float(i);
    // Row 3 is the strided m[3], m[7], m[11], m[15], and w is m[15]. Passing true replaces w with
    // 1 in the returned vector.
    zVector r = m.GetRow(3);
    EXPECT_TRUE(VectorNear(r, 3, 7, 11, 0));
    EXPECT_EQ(r.w, 15.0f);
    EXPECT_EQ(m.GetRow(3, true).w, 1.0f);
    // Columns are contiguous, so column 1 is m[4..7] and its w is m[7].
    zVector c = m.GetColumn(1);
    EXPECT_TRUE(VectorNear(c, 4, 5, 6, 0));
    EXPECT_EQ(c.w, 7.0f);
    EXPECT_EQ(m.GetColumn(1, true).w, 1.0f);

    // SetRow writes all four components unless the flag forces row 0's w, m[12], to 1. SetColumn
    // likewise forces m[11].
    m.SetRow(0, zVector(-1, -2, -3, -4));
    EXPECT_EQ(m.m[0], -1.0f);
    EXPECT_EQ(m.m[4], -2.0f);
    EXPECT_EQ(m.m[8], -3.0f);
    EXPECT_EQ(m.m[12], -4.0f);
    m.SetRow(0, zVector(-1, -2, -3, -4), true);
    EXPECT_EQ(m.m[12], 1.0f);
    m.SetColumn(2, zVector(20, 21, 22, 23));
    EXPECT_EQ(m.m[8], 20.0f);
    EXPECT_EQ(m.m[11], 23.0f);
    m.SetColumn(2, zVector(20, 21, 22, 23), true);
    EXPECT_EQ(m.m[11], 1.0f);

    // m[5] is disturbed first, so MakeIdentity has to overwrite off-pattern entries and not only
    // the diagonal.
    zMatrix4 identity;
    identity.m[5] = 7.0f;
    identity.MakeIdentity();
    EXPECT_TRUE(MatricesNear(identity, IdentityMatrix4, 0));
}

TEST(zMatrix4, ProductsOfTranslationsAndScales)
{
    // The scale applies first, then the translation: (1,1,1) → (2,2,2) → (3,4,5).
    const zMatrix4 ts = zMatrix4::TranslationMatrix(zVector(1, 2, 3)) * zMatrix4::ScaleMatrix(zVector(2, 2, 2));
    EXPECT_TRUE(VectorNear(zVector(1, 1, 1).Transform(ts), 3, 4, 5, 0));

    // Translate first, then scale: the translation is scaled too.
    const zMatrix4 st = zMatrix4::ScaleMatrix(zVector(2, 3, 4)) * zMatrix4::TranslationMatrix(zVector(1, 1, 1));
    // Row 3 holds the translation in m[3], m[7], m[11]. The (1,1,1) translation scaled by (2,3,4)
    // gives 2, 3 and 4.
    EXPECT_EQ(st.m[3], 2.0f);
    EXPECT_EQ(st.m[7], 3.0f);
    EXPECT_EQ(st.m[11], 4.0f);

    const zMatrix4 tt = zMatrix4::TranslationMatrix(zVector(1, 2, 3)) * zMatrix4::TranslationMatrix(zVector(10, 20, 30));
    // Two translations add: (1,2,3) + (10,20,30).
    EXPECT_TRUE(VectorNear(tt.GetRow(3), 11, 22, 33, 0));

    // A general product by hand: rows of A times columns of B in storage order.
    zMatrix4 a, b;
    for (int i = 0; i < 16; ++i) {
        // a has 2 at storage indices 0, 5, 10 and 15 and a 1 at m[1]. b.m[i] = i.
        a.m[i] = float(i % 4 == i / 4 ? 2 : (i == 1 ? 1 : 0));
        b.m[i] = float(i);
    }
    // a = diag(2) with m1 = 1: out row 0 = 2 * b row 0 + b row 1 (storage rows).
    const zMatrix4 p = a * b;
    // Storage row 0 of a is (2,1,0,0), so p.m[3] = 2·3 + 1·7 = 13. p.m[5] = 2·5 and p.m[15] = 2·15
    // come from the diagonal alone.
    EXPECT_EQ(p.m[0], 2 * 0 + 4.0f);
    EXPECT_EQ(p.m[1], 2 * 1 + 5.0f);
    EXPECT_EQ(p.m[3], 2 * 3 + 7.0f);
    EXPECT_EQ(p.m[5], 10.0f);
    EXPECT_EQ(p.m[15], 30.0f);
}

TEST(zMatrix4, ArrayTransforms)
{
    zMatrix4 m = zMatrix4::FromMatrix3(zMatrix3::RotationZ(HalfPi));
    // m[3] is row 3's x, a translation of 10 along x.
    m.m[3] = 10.0f;
    m.m[12] = 0.5f;  // a projective term only the homogeneous transform sees
    const zVector in[2] = {zVector(1, 0, 0, 1), zVector(0, 2, 0, 0)};
    zVector out[2];
    m.TransformArray4(out, in, 2);
    // TransformArray4 sums all four components times the rows. (1,0,0,1) gives row 0 (0,1,0,0.5)
    // plus row 3 (10,0,0,1) = (10,1,0,1.5).
    EXPECT_TRUE(VectorNear(out[0], 10, 1, 0, 1e-6f));
    EXPECT_FLOAT_EQ(out[0].w, 1.5f);
    EXPECT_TRUE(VectorNear(out[1], -2, 0, 0, 1e-6f));  // w 0: no translation
    EXPECT_FLOAT_EQ(out[1].w, 0.0f);

    // RotateArray uses only the 3×3 part, so translation and the projective term drop out and w is
    // written as 1.
    m.RotateArray(out, in, 2);
    EXPECT_TRUE(VectorNear(out[0], 0, 1, 0, 1e-6f));
    EXPECT_EQ(out[0].w, 1.0f);
    EXPECT_TRUE(VectorNear(out[1], -2, 0, 0, 1e-6f));
    EXPECT_EQ(out[1].w, 1.0f);
}

TEST(zMatrix4, FromTransformationMovesByPivotScalesRotatesThenPlaces)
{
    const zVector none(0, 0, 0);
    const zVector unit(1, 1, 1);
    const zMatrix4 pivotOnly = zMatrix4::FromTransformation(zVector(5, 6, 7), none, unit, zVector(1, 2, 3));
    // With no scale or rotation, position (5,6,7) and pivot (1,2,3) simply add. The first argument
    // is the position and the last is the pivot.
    EXPECT_TRUE(VectorNear(zVector(0, 0, 0).Transform(pivotOnly), 6, 8, 10, 0));

    // Origin -> +pivot (1, 0, 0) -> scale 2 (2, 0, 0) -> quarter turn about y (0, 0, -2) -> +position.
    const zMatrix4 m = zMatrix4::FromTransformation(zVector(5, 0, 0), zVector(0, HalfPi, 0), zVector(2, 2, 2), zVector(1, 0, 0));
    EXPECT_TRUE(VectorNear(zVector(0, 0, 0).Transform(m), 5, 0, -2, 1e-6f));

    // The rotation is order YXZ.
    const zVector angles(0.3f, -0.7f, 1.1f);
    const zMatrix4 r = zMatrix4::FromTransformation(none, angles, unit, none);
    // With the right operand applied first, a vector turns about z by 1.1, then about x by 0.3,
    // then about y by −0.7.
    EXPECT_TRUE(MatricesNear(zMatrix3::FromMatrix4(r), TestRotationY(-0.7f) * TestRotationX(0.3f) * TestRotationZ(1.1f), 1e-6f));
}

TEST(zMatrix4, DecomposeRecoversPositionScaleAndRotation)
{
    const zVector angles(0.4f, 1.0f, -2.0f);
    const zMatrix4 m = zMatrix4::FromTransformation(zVector(1, -2, 3), angles, zVector(0.5f, 2, 4), zVector(0, 0, 0));
    zVector position, scale;
    zMatrix3 rotation;
    // Both returned vectors get w = 1, and the rotation matches the Euler angles once the scale is
    // divided out, to 1e-5.
    m.Decompose(&position, &scale, &rotation);
    EXPECT_TRUE(VectorNear(position, 1, -2, 3, 1e-6f));
    EXPECT_EQ(position.w, 1.0f);
    EXPECT_TRUE(VectorNear(scale, 0.5f, 2, 4, 1e-5f));
    EXPECT_EQ(scale.w, 1.0f);
    EXPECT_TRUE(MatricesNear(rotation, zMatrix3::FromEulerVector(angles), 1e-5f));
    // Each output is optional.
    m.Decompose(nullptr, &scale, nullptr);
    m.Decompose(nullptr, nullptr, nullptr);
}

TEST(zMatrix4, InverseAffineUndoesScaleRotationAndTranslation)
{
    struct Case {
        zVector position, angles, scale;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
        {{1, 2, 3}, {0, 0, 0}, {2, 4, 8}},
        {{-5, 0.5f, 9}, {0.3f, -1.2f, 2.0f}, {1, 1, 1}},
        {{10, -20, 30}, {1.3f, 0.2f, -0.4f}, {0.5f, 3, 0.25f}},
    };
    // The cases run from the identity through pure scale and pure rotation to all three combined.
    // The inverse must also carry the position back to the origin.
    for (const Case& c : cases) {
        const zMatrix4 m = zMatrix4::FromTransformation(c.position, c.angles, c.scale, zVector(0, 0, 0));
        const zMatrix4 inverse = m.InverseAffine();
        EXPECT_TRUE(MatricesNear(m * inverse, IdentityMatrix4, 2e-5f));
        EXPECT_TRUE(MatricesNear(inverse * m, IdentityMatrix4, 2e-5f));
        EXPECT_TRUE(VectorNear(c.position.Transform(inverse), 0, 0, 0, 2e-5f));
    }
    // Translation and scale only, by hand: (1/2, 1/4, 1/8) and -(1, 2, 3) scaled.
    const zMatrix4 m = zMatrix4::TranslationMatrix(zVector(1, 2, 3)) * zMatrix4::ScaleMatrix(zVector(2, 4, 8));
    const zMatrix4 inverse = m.InverseAffine();
    // The diagonal holds the reciprocal scales, and the translation is −(1,2,3) times them: −0.5,
    // −0.5 and −0.375.
    const float expected[16] = {0.5f, 0, 0, -0.5f, 0, 0.25f, 0, -0.5f, 0, 0, 0.125f, -0.375f, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(inverse.m[i], expected[i]) << i;
}

TEST(zMatrix4, InverseAffineOfACollapsedAxisStaysFinite)
{
    const zMatrix4 m = zMatrix4::TranslationMatrix(zVector(1, 2, 3)) * zMatrix4::ScaleMatrix(zVector(0, 2, 2));
    const zMatrix4 inverse = m.InverseAffine();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(inverse.m[i])) << i;
    // A zero-length row gives a zero row in the inverse instead of a division by zero. y keeps
    // 1/2, and its translation is −2·½ = −1.
    EXPECT_EQ(inverse.m[0], 0.0f);
    EXPECT_FLOAT_EQ(inverse.m[5], 0.5f);
    EXPECT_FLOAT_EQ(inverse.m[7], -1.0f);
}

TEST(zMatrix4, ProductAndAffineInverseGiveTheBitsOfTheirDefiningSums)
{
    // Whatever path computes them, each entry is the sum written here, added
    // left to right: signed zeros, a collapsed axis and rounding included.
    const auto product = [](const zMatrix4& a, const zMatrix4& b) {
        // This is the reference product: storage row i of a times storage column j of b, with four
        // terms added left to right.
        zMatrix4 out;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j)
                out.m[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j] +
                                   a.m[4 * i + 3] * b.m[12 + j];
        }
        return out;
    };
    const auto inverse = [](const zMatrix4& a) {
        zMatrix4 out;
        for (int i = 0; i < 3; ++i) {
            // This is the length of GetRow(i)'s xyz. A zero length gives k = 0, so that row of the
            // inverse becomes zeros.
            const float length = std::sqrt(a.m[i] * a.m[i] + a.m[i + 4] * a.m[i + 4] + a.m[i + 8] * a.m[i + 8]);
            const float k = length != 0.0f ? 1.0f / length : 0.0f;
            for (int j = 0; j < 3; ++j)
                out.m[4 * i + j] = (a.m[i + 4 * j] * k) * k;
        }
        for (int i = 0; i < 3; ++i)
            out.m[4 * i + 3] = out.m[4 * i] * -a.m[3] + out.m[4 * i + 1] * -a.m[7] + out.m[4 * i + 2] * -a.m[11];
        return out;
    };
    // memcmp compares bit patterns, so −0.0 against 0.0 fails, and so does any rounding change
    // from reordering or fusing the additions.
    const auto sameBits = [](const zMatrix4& x, const zMatrix4& y) { return std::memcmp(x.m, y.m, sizeof(x.m)) == 0; };
    // cases[0] is left as constructed. cases[2] mixes a −0.0 translation, a zero axis and a scale
    // whose square is subnormal. cases[3] is a general non-affine matrix, and cases[4] alternates
    // signed zeros.
    zMatrix4 cases[5];
    cases[1] = zMatrix4::FromTransformation(zVector(1e-3f, -7, 3e4f), zVector(0.3f, -1.2f, 2.5f), zVector(0.5f, 3, 7),
                                            zVector(0.1f, 0.2f, -0.3f));
    cases[2] = zMatrix4::TranslationMatrix(zVector(-0.0f, 2, -3)) * zMatrix4::ScaleMatrix(zVector(0, -2, 1e-20f));
    for (int i = 0; i < 16; ++i)
        cases[3].m[i] = (i % 3 == 0 ? -1.0f : 1.0f) * (0.1f + 1.37f * float(i * i)) / 3.0f;
    for (int i = 0; i < 16; ++i)
        cases[4].m[i] = i % 2 == 0 ? -0.0f : 0.0f;
    for (const zMatrix4& a : cases) {
        // Every matrix is checked as an affine inverse, and every ordered pair, including a matrix
        // with itself, as a product.
        EXPECT_TRUE(sameBits(a.InverseAffine(), inverse(a)));
        for (const zMatrix4& b : cases)
            EXPECT_TRUE(sameBits(a * b, product(a, b)));
    }
}

TEST(zMatrix4, InterpolateLinearlyOrBySlerp)
{
    const zMatrix4 a = zMatrix4::TranslationMatrix(zVector(0, 0, 0));
    const zMatrix4 b = zMatrix4::FromTransformation(zVector(10, 0, 0), zVector(0, HalfPi, 0), zVector(3, 3, 3), zVector(0, 0, 0));

    // The linear mode lerps each entry independently, bit for bit.
    const zMatrix4 linear = zMatrix4::Interpolate(a, b, 0.25f, true);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(linear.m[i], a.m[i] + (b.m[i] - a.m[i]) * 0.25f);

    // Halfway must equal the transform built from position 5, half the quarter turn and scale 2,
    // the midpoint of 1 and 3. An entrywise average would not give this.
    const zMatrix4 half = zMatrix4::Interpolate(a, b, 0.5f, false);
    const zMatrix4 expected = zMatrix4::FromTransformation(zVector(5, 0, 0), zVector(0, HalfPi / 2, 0), zVector(2, 2, 2), zVector(0, 0, 0));
    EXPECT_TRUE(MatricesNear(half, expected, 1e-5f));
    EXPECT_TRUE(MatricesNear(zMatrix4::Interpolate(a, b, 0.0f, false), a, 1e-6f));
    EXPECT_TRUE(MatricesNear(zMatrix4::Interpolate(a, b, 1.0f, false), b, 1e-5f));
}

TEST(zMatrix4, OrthonormalizedKeepsTheTranslation)
{
    zMatrix4 m = zMatrix4::ScaleMatrix(zVector(2, 3, 4));
    m.SetRow(3, zVector(7, 8, 9, 1));
    // The scale rows normalise to the axes, and row 3 keeps (7,8,9,1).
    const zMatrix4 o = m.Orthonormalized();
    zMatrix4 expected = zMatrix4::TranslationMatrix(zVector(7, 8, 9));
    EXPECT_TRUE(MatricesNear(o, expected, 1e-7f));
}

TEST(zTransformMatrix, EveryWriteRecomputesTheInverse)
{
    zTransformMatrix t;
    // Set stores the matrix and its inverse together.
    t.Set(zMatrix4::FromTransformation(zVector(1, 2, 3), zVector(0.1f, 0.2f, 0.3f), zVector(2, 2, 2), zVector(0, 0, 0)));
    EXPECT_TRUE(MatricesNear(t.GetMatrix() * t.GetInverse(), IdentityMatrix4, 1e-5f));

    // Writing row 3 through the wrapper moves the translation and forces m[15] to 1. It also
    // refreshes the inverse, which now takes (−4,5,6) to the origin.
    t.SetRow(3, zVector(-4, 5, 6), true);
    EXPECT_TRUE(VectorNear(t.GetMatrix().GetRow(3), -4, 5, 6, 0));
    EXPECT_EQ(t.GetMatrix().m[15], 1.0f);
    EXPECT_TRUE(VectorNear(zVector(-4, 5, 6).Transform(t.GetInverse()), 0, 0, 0, 1e-5f));
}
