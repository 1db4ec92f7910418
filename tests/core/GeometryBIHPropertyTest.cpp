/*
 * Checks the polygon hierarchy that zGeometry::CreateTree builds against slower answers over the
 * same randomized meshes. Each scene generator fills a Mesh from a fixed seed. The fixture's SetUp
 * turns that mesh into a zGeometry with two materials, makes material 1 double-sided, builds the
 * tree, and lists the polygons the tree holds triangles for. The ray tests draw rays through
 * MakeRay, aimed at those listed polygons, and compare TraceRay with four things: the tree's own
 * leaf test run over every polygon, a double-precision fan-triangle reference, IntersectRay field
 * by field, and itself across four threads. The box test compares GatherPolygonsInBox and
 * GatherInBox with a brute overlap of polygon bounds.
 */
#include "GeometryTestSupport.h"
#include "support/LogCapture.h"
#include "support/SeededRandom.h"

#include "core/geometry/zGeometry.h"
#include "core/geometry/zGeometryBIH.h"
#include "core/material/zMaterial.h"
#include "core/zad/Tavrin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Ray and box queries of the polygon hierarchy against brute force over every
// polygon of randomized meshes that mix triangles, convex polygons, shared
// vertices, double-sided materials and degenerate polygons.

namespace {

using Random = SeededRandom;

// Corner lists in PolygonSpec hold indices into vertices, so polygons that reuse an index returned
// by Add share that vertex. The generators below only append, so earlier indices stay valid.
struct Mesh {
    std::vector<zVector> vertices;
    std::vector<PolygonSpec> polygons;

    int32_t Add(const zVector& v)
    {
        vertices.push_back(v);
        // The index of the vertex just appended: the first Add returns 0, the next 1.
        return int32_t(vertices.size() - 1);
    }
};

// A convex polygon of n corners around a centre, in a random plane.
void ConvexPolygon(Random& random, Mesh& mesh, const zVector& centre, float radius, int n, uint16_t material)
{
    // The plane is spanned by two unit vectors e1 and e2. e1 points at a random point within 1 of
    // the origin, and the x axis stands in when that point normalises to zero length.
    const zVector a = random.Point(zVector(0, 0, 0), 1.0f);
    zVector e1 = a.Normalized();
    if (e1.SquaredLength() == 0.0f)
        e1 = zVector(1, 0, 0);
    // Crossing with e1 makes e2 perpendicular to it. A fixed vector stands in when the random one
    // gives a zero cross product.
    zVector e2 = e1.Cross(random.Point(zVector(0, 0, 0), 1.0f)).Normalized();
    if (e2.SquaredLength() == 0.0f)
        e2 = e1.Cross(zVector(0.3f, 0.9f, 0.1f)).Normalized();
    // Sorting the random angles puts the corners in winding order around the centre. Each corner's
    // distance from the centre varies between 0.6 and 1 times the radius.
    std::vector<float> angles;
    for (int i = 0; i < n; ++i)
        angles.push_back(random.Range(0.0f, 6.2831853f));
    std::sort(angles.begin(), angles.end());
    PolygonSpec polygon{{}, material};
    for (float angle : angles) {
        const float r = radius * random.Range(0.6f, 1.0f);
        polygon.corners.push_back(mesh.Add(centre + e1 * (r * std::cos(angle)) + e2 * (r * std::sin(angle))));
    }
    mesh.polygons.push_back(polygon);
}

// Polygons that no ray may hit: too few corners, corners on one line, a
// repeated corner, a corner naming no vertex, and a quad whose first three
// corners are on one line. Whole coordinates keep the lines exact.
void Degenerates(Random& random, Mesh& mesh, const zVector& centre, float spread)
{
    // Rounding p to whole coordinates and keeping d in whole steps (x 1 to 3, y -1 to 1, z 2)
    // makes a, b and c = p + 2.5d collinear without rounding, since halves of such values are
    // exact in float.
    const auto whole = [](const zVector& v) { return zVector(std::round(v.x), std::round(v.y), std::round(v.z)); };
    const zVector p = whole(random.Point(centre, spread));
    const zVector d(float(1 + random.Below(3)), float(random.Below(3)) - 1.0f, 2.0f);
    const int32_t a = mesh.Add(p);
    const int32_t b = mesh.Add(p + d);
    const int32_t c = mesh.Add(p + d * 2.5f);
    // off is a random point within 2 of p, used only by the quad case.
    const int32_t off = mesh.Add(p + random.Point(zVector(0, 0, 0), 2.0f));
    const uint16_t material = uint16_t(random.Below(2));
    // Below(6) yields 0 to 5, and 5 falls to the default, which pushes a polygon with no corners.
    switch (random.Below(6)) {
    case 0:
        mesh.polygons.push_back({{a, b}, material});
        break;
    case 1:
        mesh.polygons.push_back({{a, b, c}, material});
        break;
    case 2:
        mesh.polygons.push_back({{a, a, b}, material});
        break;
    case 3:
        // 1000000 lies far beyond the vertex count any scene here reaches, so this corner names no
        // vertex.
        mesh.polygons.push_back({{a, b, 1000000}, material});
        break;
    case 4:
        mesh.polygons.push_back({{a, b, c, off}, material});
        break;
    default:
        mesh.polygons.push_back({{}, material});
        break;
    }
}

// Makes 900 shapes within 50 of the centre. Each is either a triangle whose other two corners lie
// within 3 of the first, or a polygon of 4 to 8 corners with radius 0.5 to 4, in material 0 or 1
// at random, with an occasional degenerate polygon mixed in.
void Scattered(Random& random, const zVector& centre, Mesh& mesh)
{
    for (int i = 0; i < 900; ++i) {
        const zVector p = random.Point(centre, 50.0f);
        if (random.Chance(60)) {
            mesh.polygons.push_back(
                {{mesh.Add(p), mesh.Add(random.Point(p, 3.0f)), mesh.Add(random.Point(p, 3.0f))}, uint16_t(random.Below(2))});
        } else {
            ConvexPolygon(random, mesh, p, random.Range(0.5f, 4.0f), 4 + int(random.Below(5)), uint16_t(random.Below(2)));
        }
        if (random.Chance(8))
            Degenerates(random, mesh, centre, 50.0f);
    }
}

// A rolling surface of quads and triangles sharing their vertices, folded
// over itself so that rays meet several layers.
void Surface(Random& random, const zVector& centre, Mesh& mesh)
{
    // Each layer is a 25 by 25 vertex grid (k + 1 per side) spaced 3 apart from -36 to 36 in x and
    // z. y is a sine wave raised 6 per layer and jittered by up to 0.3, so quads are generally not
    // flat.
    const int k = 24;
    for (int layer = 0; layer < 2; ++layer) {
        // base is the first vertex of this layer, so each layer's polygons index only its own
        // vertices.
        const int32_t base = int32_t(mesh.vertices.size());
        for (int i = 0; i <= k; ++i) {
            for (int j = 0; j <= k; ++j) {
                const float x = float(i) * 3.0f - 36.0f;
                const float z = float(j) * 3.0f - 36.0f;
                const float y = 4.0f * std::sin(x * 0.2f) * std::cos(z * 0.15f) + float(layer) * 6.0f;
                mesh.Add(centre + zVector(x, y + random.Range(-0.3f, 0.3f), z));
            }
        }
        for (int i = 0; i < k; ++i) {
            for (int j = 0; j < k; ++j) {
                // Row-major grid index. With k = 24, cell (0, 0) of the first layer gives v00 =
                // base and v10 = base + 25, the vertex one step along i.
                const int32_t v00 = base + i * (k + 1) + j;
                const int32_t v10 = v00 + (k + 1);
                const uint16_t material = uint16_t(random.Below(2));
                // A cell becomes either one quad or the two triangles a fan from v00 would give
                // it, split along v00 to v10 + 1 and wound the same way.
                if (random.Chance(50)) {
                    mesh.polygons.push_back({{v00, v00 + 1, v10 + 1, v10}, material});
                } else {
                    mesh.polygons.push_back({{v00, v00 + 1, v10 + 1}, material});
                    mesh.polygons.push_back({{v00, v10 + 1, v10}, material});
                }
                if (random.Chance(5))
                    Degenerates(random, mesh, centre, 30.0f);
            }
        }
    }
}

// Unit quads on integer planes, met head-on by axis-parallel rays.
void AxisQuads(Random& random, const zVector& centre, Mesh& mesh)
{
    for (int i = 0; i < 800; ++i) {
        // axis is the quad's normal axis. base is a whole-number point within 15 of the centre on
        // each axis, so quads lie on integer planes and may coincide.
        const int axis = int(random.Below(3));
        float base[3];
        for (int a = 0; a < 3; ++a)
            base[a] = (&centre.x)[a] + float(int(random.Below(31)) - 15);
        // u and v are the two axes the quad spans.
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        PolygonSpec polygon{{}, uint16_t(random.Below(2))};
        // Corners 0 to 3 step through (0,0), (1,0), (1,1), (0,1) in (u, v), tracing the unit
        // square in order.
        for (int c = 0; c < 4; ++c) {
            float p[3] = {base[0], base[1], base[2]};
            p[u] += (c == 1 || c == 2) ? 1.0f : 0.0f;
            p[v] += (c >= 2) ? 1.0f : 0.0f;
            polygon.corners.push_back(mesh.Add(zVector(p[0], p[1], p[2])));
        }
        // Reversing the corners flips the winding, and so which side faces forward for material 0,
        // the single-sided one.
        if (random.Chance(50))
            std::reverse(polygon.corners.begin(), polygon.corners.end());
        mesh.polygons.push_back(polygon);
        if (random.Chance(5))
            Degenerates(random, mesh, centre, 15.0f);
    }
}

// A test case: make fills the mesh from a Random seeded with seed, placing its shapes around
// centre.
struct Scene {
    const char* name;
    uint32_t seed;
    zVector centre;
    void (*make)(Random& random, const zVector& centre, Mesh& mesh);
};

// Names the case in test listings and failure messages.
void PrintTo(const Scene& c, std::ostream* out)
{
    *out << c.name;
}

// FarFromOrigin repeats the Scattered layout around a distant centre, where float spacing is
// coarser. The distant centre also widens the weight check's tolerance (scale) in the first test.
const Scene scenes[] = {
    {"Scattered", 11, zVector(0, 0, 0), Scattered},
    {"Surface", 12, zVector(0, 0, 0), Surface},
    {"AxisQuads", 13, zVector(0, 0, 0), AxisQuads},
    {"FarFromOrigin", 14, zVector(2000.0f, -1500.0f, 800.0f), Scattered},
};

// direction is not normalised, so t along the ray counts lengths of direction. The brute-force and
// reference checks treat a maximumDistance of zero or below as no limit.
struct Ray {
    zVector origin;
    zVector direction;
    float maximumDistance = 0.0f;
};

std::string Describe(const Ray& ray)
{
    char text[256];
    // Nine significant digits print each float so that it reads back to the same value, which lets
    // a failing ray be rebuilt exactly.
    std::snprintf(text, sizeof text, "origin (%.9g, %.9g, %.9g) direction (%.9g, %.9g, %.9g) max %.9g", ray.origin.x,
                  ray.origin.y, ray.origin.z, ray.direction.x, ray.direction.y, ray.direction.z, ray.maximumDistance);
    return text;
}

// Independent reference in double precision: the first three corners give
// the plane (all the corners when those lie in a line), the polygon is inside
// where a fan triangle holds the point.
struct Reference {
    bool found = false;
    double t = 0.0;
    // Index into the geometry's polygons, compared directly with the tree's primitiveHit.
    uint32_t polygon = 0;
    // Set when another polygon is hit at nearly the same distance; see the end of ReferenceHit.
    bool tie = false;
    // The ray nearly skims the plane of the polygon hit.
    bool grazing = false;
};

// A double-precision copy of a zVector for the reference arithmetic. operator[] gives x for 0, y
// for 1 and z for anything else.
struct Vec {
    double x, y, z;
    Vec(const zVector& v) : x(v.x), y(v.y), z(v.z) {}
    Vec(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec operator*(double s) const { return {x * s, y * s, z * s}; }
    double Dot(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec Cross(const Vec& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double operator[](int a) const { return a == 0 ? x : a == 1 ? y : z; }
};

// The nearest polygon hit where every weight is at least slack (negative
// slack widens the polygons), or none.
Reference ReferenceHit(const zGeometry& g, const Ray& ray, double slack)
{
    Reference best;
    // Distance of the second-nearest hit, used only to flag ties. For best.t = 10 the tie window
    // below is 1e-5 * 11 = 1.1e-4.
    double second = DBL_MAX;
    const Vec o(ray.origin);
    const Vec d(ray.direction);
    for (uint32_t p = 0; p < g.polygonCount; ++p) {
        const zPolygon& polygon = g.polygons[p];
        // Skips polygons with fewer than three corners and those naming a vertex outside the
        // array. These are the two-corner, bad-index and empty cases from Degenerates.
        if (polygon.vertexCount < 3)
            continue;
        bool valid = true;
        for (uint16_t c = 0; c < polygon.vertexCount; ++c)
            valid = valid && polygon.indices[c] >= 0 && uint32_t(polygon.indices[c]) < g.vertexCount;
        if (!valid)
            continue;
        const Vec p0(g.vertices[polygon.indices[0]]);
        // Normal from the first three corners. Its right-hand-rule direction decides which side is
        // the front face.
        Vec n = (Vec(g.vertices[polygon.indices[1]]) - p0).Cross(Vec(g.vertices[polygon.indices[2]]) - p0);
        if (n.Dot(n) == 0.0) {
            // First corners in a line: the plane of all the corners.
            n = Vec(0.0, 0.0, 0.0);
            for (uint16_t c = 0; c < polygon.vertexCount; ++c) {
                const Vec a(g.vertices[polygon.indices[c]]);
                const Vec b(g.vertices[polygon.indices[(c + 1) % polygon.vertexCount]]);
                // (a - b) × (a + b) equals 2 a × b, so each step adds a × b and the sum is twice
                // the area vector of the whole outline. The sum is zero when every corner lies on
                // one line, and such polygons are skipped below.
                n = n + (a - b).Cross(a + b) * 0.5;
            }
        }
        const double length = std::sqrt(n.Dot(n));
        if (length == 0.0)
            continue;
        // f is zero for a ray parallel to the plane, which is skipped. f above zero means the ray
        // runs along the normal onto the back face, which counts only for a double-sided material.
        const double f = n.Dot(d);
        if (f == 0.0)
            continue;
        const bool doubleSided = (g.materials[polygon.material]->flags & zMaterial::FlagDoubleSided) != 0;
        if (f > 0.0 && !doubleSided)
            continue;
        // Solves the plane n·x = n·p0 for x = o + t d. t counts lengths of d, not distance.
        const double t = (n.Dot(p0) - n.Dot(o)) / f;
        // Hits behind the origin, or past a positive limit, are dropped.
        if (t < 0.0 || (ray.maximumDistance > 0.0f && t > ray.maximumDistance))
            continue;
        const Vec hit = o + d * t;
        const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        // Projects on the two axes other than the normal's largest component, keeping the 2D
        // triangles as large as possible. Ties favour the lower axis: n = (0, 0, 5) projects on x
        // and y, and n = (1, 1, 0) on y and z.
        const int dominant = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
        const int u = (dominant + 1) % 3;
        const int v = (dominant + 2) % 3;
        bool inside = false;
        // Tries fan triangles (p0, k, k + 1) for k = 1 to count - 2 and stops at the first that
        // holds the hit. Triangles that are flat in the projection (det zero) are passed over.
        for (uint16_t k = 1; k + 1 < polygon.vertexCount && !inside; ++k) {
            const Vec a = Vec(g.vertices[polygon.indices[k + 1]]) - p0;
            const Vec b = Vec(g.vertices[polygon.indices[k]]) - p0;
            const double det = a[u] * b[v] - b[u] * a[v];
            if (det == 0.0)
                continue;
            const double m = hit[u] - p0[u];
            const double q = hit[v] - p0[v];
            // wk and wk1 are the weights of corners k and k + 1 by Cramer's rule, and p0 gets what
            // is left. For p0 = (0,0,0), corner 1 = (1,0,0), corner 2 = (0,1,0) and hit (0.25,
            // 0.25, 0), det = -1, wk = 0.25, wk1 = 0.25, and p0's weight is 0.5, all inside.
            const double wk = (-a[v] * m + a[u] * q) / det;
            const double wk1 = (b[v] * m - b[u] * q) / det;
            inside = wk >= slack && wk1 >= slack && 1.0 - wk - wk1 >= slack;
        }
        if (!inside)
            continue;
        // A new nearest demotes the old one to second. A hit at exactly the current best t falls
        // to the else branch and sets second equal to it, so exact duplicates count as ties.
        if (!best.found || t < best.t) {
            second = best.found ? best.t : DBL_MAX;
            best.found = true;
            best.t = t;
            best.polygon = p;
            // Grazing when the cosine between the normal and the direction is under 0.02, that is,
            // within about 1.1 degrees of parallel to the plane.
            best.grazing = std::fabs(f) / (length * std::sqrt(d.Dot(d))) < 0.02;
        } else if (t < second) {
            second = t;
        }
    }
    // Polygons met at the same distance (duplicates, shared edges) could be
    // reported in either order.
    if (best.found && second - best.t < 1e-5 * (1.0 + best.t))
        best.tie = true;
    return best;
}

// The hierarchy's own polygon test run over every polygon: one leaf holding
// them all.
zBIHQuery BruteForce(const zGeometryBIH& tree, const Ray& ray, uint8_t nearest)
{
    // Every polygon index from 0 to count - 1 in order, so the leaf test sees them all.
    std::vector<uint32_t> all(tree.GetPolygonCount());
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    zBIHNode leaf;
    leaf.type = zBIHNode::LeafType;
    leaf.indices = all.data();
    leaf.count = uint32_t(all.size());
    zBIHQuery query;
    query.ResetHit();
    query.nearestHit = nearest;
    query.origin = ray.origin;
    query.direction = ray.direction;
    // A non-positive limit becomes FLT_MAX, the same "no limit" the ray tests expect of TraceRay.
    tree.IntersectLeaf(leaf, 0.0f, ray.maximumDistance > 0.0f ? ray.maximumDistance : FLT_MAX, query);
    // The leaf's pointer into the local array is cleared before the leaf goes out of scope;
    // PolygonT does the same with its pointer to its parameter.
    leaf.indices = nullptr;
    return query;
}

// t at which the hierarchy's test meets one polygon, or -1.
float PolygonT(const zGeometryBIH& tree, uint32_t polygon, const Ray& ray)
{
    zBIHNode leaf;
    leaf.type = zBIHNode::LeafType;
    leaf.indices = &polygon;
    leaf.count = 1;
    zBIHQuery query;
    query.ResetHit();
    query.origin = ray.origin;
    query.direction = ray.direction;
    // Runs the whole ray with no limit, so the result is the polygon's own t whatever
    // maximumDistance says.
    tree.IntersectLeaf(leaf, 0.0f, FLT_MAX, query);
    leaf.indices = nullptr;
    return query.hitFound ? query.hitT : -1.0f;
}

class GeometryBIHAgainstBruteForce : public ::testing::TestWithParam<Scene> {
protected:
    // geometry is built on core, which is declared before it and so is constructed first.
    GeometryBIHAgainstBruteForce() : geometry(&core, "random") {}

    void SetUp() override
    {
        // The scene's own seed makes every run build the same mesh.
        Random random(GetParam().seed);
        GetParam().make(random, GetParam().centre, mesh);
        // quiet captures log output for the rest of SetUp, while the geometry is filled and its
        // tree built.
        LogCapture quiet;
        // Two materials, 0 and 1, the material numbers the generators use. Only material 1 is made
        // double-sided.
        FillGeometry(geometry, mesh.vertices, mesh.polygons, 2);
        geometry.materials[1]->flags |= zMaterial::FlagDoubleSided;
        ASSERT_TRUE(geometry.CreateTree());
        tree = geometry.tree;
        // Polygons the tree split into no triangles cannot be hit, so rays and boxes are aimed
        // only at the rest. The list must not be empty because MakeRay and PointOn pick from it.
        for (uint32_t p = 0; p < tree->GetPolygonCount(); ++p) {
            if (tree->GetPolygons()[p].triangleCount != 0)
                hittable.push_back(p);
        }
        ASSERT_FALSE(hittable.empty());
    }

    zVector PointOn(Random& random, uint32_t polygon)
    {
        const zPolygon& p = geometry.polygons[polygon];
        // k picks fan triangle (0, k, k + 1), with k from 1 to vertexCount - 2.
        const uint16_t k = uint16_t(1 + random.Below(p.vertexCount - 2u));
        float a = random.Range(0.0f, 1.0f);
        float b = random.Range(0.0f, 1.0f);
        // Folds the unit square onto the triangle: a = 0.7, b = 0.6 becomes 0.3, 0.4. This keeps a
        // + b at or below 1, so the point lies inside the fan triangle.
        if (a + b > 1.0f) {
            a = 1.0f - a;
            b = 1.0f - b;
        }
        const zVector& p0 = geometry.vertices[p.indices[0]];
        return p0 + (geometry.vertices[p.indices[k]] - p0) * a + (geometry.vertices[p.indices[k + 1]] - p0) * b;
    }

    Ray MakeRay(Random& random)
    {
        Ray ray;
        const zVector centre = GetParam().centre;
        const zVector target = PointOn(random, hittable[random.Below(uint32_t(hittable.size()))]);
        const uint32_t kind = random.Below(10);
        // Half the rays (kind 0 to 4) start within 80 of the centre and aim at the target. Their
        // direction is 0.01 to 3 times the offset, so the target lies at t from about 0.33 to 100.
        if (kind < 5) {
            ray.origin = random.Point(centre, 80.0f);
            ray.direction = (target - ray.origin) * random.Range(0.01f, 3.0f);
        } else if (kind < 7) {
            // Kinds 5 and 6 run along one axis through the target, starting from 100 before it to
            // 20 past it. Those that start past the target travel away from it.
            const int axis = int(random.Below(3));
            const float sign = random.Chance(50) ? 1.0f : -1.0f;
            ray.direction = zVector(0, 0, 0);
            (&ray.direction.x)[axis] = sign * random.Range(0.5f, 2.0f);
            ray.origin = target;
            (&ray.origin.x)[axis] -= sign * random.Range(-20.0f, 100.0f);
        } else {
            // Kinds 7 to 9 point in a random direction with no aim at the target.
            ray.origin = random.Point(centre, 80.0f);
            ray.direction = random.Point(zVector(0, 0, 0), 1.0f);
        }
        // Two of five draws leave no limit. One gives a negative limit, which the brute force also
        // reads as none. Two cap the ray at 0 to 1.2 times the target's t (distance over direction
        // length): a target 10 away with direction length 2 sits at t = 5, so the limit falls in
        // [0, 6].
        const uint32_t limit = random.Below(5);
        if (limit < 2)
            ray.maximumDistance = 0.0f;
        else if (limit == 2)
            ray.maximumDistance = -random.Range(0.0f, 10.0f);
        else
            ray.maximumDistance = random.Range(0.0f, 1.2f) * std::sqrt(VectorDistanceSquared(ray.origin, target))
                / std::sqrt(ray.direction.SquaredLength());
        return ray;
    }

    Tavrin core;
    zGeometry geometry;
    Mesh mesh;
    // Points into geometry; set in SetUp once CreateTree succeeds.
    zGeometryBIH* tree = nullptr;
    // Indices of polygons with at least one triangle, in ascending order.
    std::vector<uint32_t> hittable;
};

} // namespace

TEST_P(GeometryBIHAgainstBruteForce, RaysAgreeWithEveryPolygonTested)
{
    // Multiplying the scene seed gives this test its own ray stream, separate from the mesh's.
    Random random(GetParam().seed * 7919u);
    int hits = 0;
    int failures = 0;
    // At most five failures are reported before the loop stops.
    for (int i = 0; i < 1000 && failures < 5; ++i) {
        const Ray ray = MakeRay(random);
        const zBIHQuery expected = BruteForce(*tree, ray, 1);

        zBIHQuery query;
        query.ResetHit();
        query.nearestHit = 1;
        tree->TraceRay(query, ray.origin, ray.direction, ray.maximumDistance);
        // Both sides go through IntersectLeaf, so the nearest t must match exactly, with no
        // tolerance.
        if (query.hitFound != expected.hitFound || (expected.hitFound && query.hitT != expected.hitT)) {
            ++failures;
            ADD_FAILURE() << "nearest: " << Describe(ray) << " tree " << int(query.hitFound) << " t " << query.hitT
                          << " polygon " << query.primitiveHit << ", brute " << int(expected.hitFound) << " t "
                          << expected.hitT << " polygon " << expected.primitiveHit;
            continue;
        }
        if (!expected.hitFound) {
            // A miss must leave primitiveHit at -1.
            EXPECT_EQ(query.primitiveHit, -1);
            continue;
        }
        ++hits;
        ASSERT_GE(query.primitiveHit, 0);
        // Retesting the reported polygon alone must give the same t, which ties the hit to that
        // polygon.
        EXPECT_EQ(PolygonT(*tree, uint32_t(query.primitiveHit), ray), query.hitT) << Describe(ray);
        EXPECT_EQ(query.objectHit, &geometry);

        // The weights put the hit point back together from the fan triangle,
        // on the axes the polygon is projected on (a polygon that is not
        // flat is met on the plane of its first three corners).
        const zPolygon& polygon = geometry.polygons[query.primitiveHit];
        // subPrimitiveHit counts fan triangles from zero, so fan triangle s uses corners s + 1, s
        // + 2 and 0.
        const int32_t k = query.subPrimitiveHit + 1;
        ASSERT_GE(k, 1);
        ASSERT_LT(k + 1, polygon.vertexCount);
        const zVector point = geometry.vertices[polygon.indices[k]] * query.weights[0]
            + geometry.vertices[polygon.indices[k + 1]] * query.weights[1]
            + geometry.vertices[polygon.indices[0]] * query.weights[2];
        const zVector expectedPoint = ray.origin + ray.direction * query.hitT;
        // The tolerance grows with the centre's distance from the origin: 1e-3 for the scenes at
        // the origin, and about 4.3 for FarFromOrigin (scale 1 + 2000 + 1500 + 800).
        const float scale = 1.0f + std::fabs(GetParam().centre.x) + std::fabs(GetParam().centre.y)
            + std::fabs(GetParam().centre.z);
        // Only the two projection axes are compared, since for a polygon that is not flat the
        // third coordinate need not match.
        for (int axis : {tree->GetPolygons()[query.primitiveHit].u, tree->GetPolygons()[query.primitiveHit].v}) {
            EXPECT_NEAR((&point.x)[axis], (&expectedPoint.x)[axis], 1e-3f * scale) << Describe(ray);
        }
        // backSide must follow the sign of the tree's stored normal against the direction, with
        // positive meaning the back side.
        EXPECT_EQ(query.backSide, tree->GetPolygons()[query.primitiveHit].normal.Dot(ray.direction) > 0.0f);

        // Stopping at the first hit still finds a real one.
        zBIHQuery first;
        first.ResetHit();
        // With nearestHit 0 the walk may stop at any hit. That hit cannot be nearer than the
        // nearest one and must stay inside a positive limit.
        first.nearestHit = 0;
        tree->TraceRay(first, ray.origin, ray.direction, ray.maximumDistance);
        ASSERT_TRUE(first.hitFound) << Describe(ray);
        EXPECT_EQ(PolygonT(*tree, uint32_t(first.primitiveHit), ray), first.hitT);
        EXPECT_GE(first.hitT, query.hitT);
        if (ray.maximumDistance > 0.0f) {
            EXPECT_LE(first.hitT, ray.maximumDistance);
        }
    }
    // Requires enough hits so that the hit-path checks above actually run.
    EXPECT_GT(hits, 250);
}

TEST_P(GeometryBIHAgainstBruteForce, RaysAgreeWithAnIndependentReference)
{
    // A separate ray stream for this test.
    Random random(GetParam().seed * 31337u);
    int compared = 0;
    int failures = 0;
    for (int i = 0; i < 1000 && failures < 5; ++i) {
        const Ray ray = MakeRay(random);
        // Rays that pass within a hair of an edge, skim a plane or end at a
        // hit could go either way in single precision: only the others count.
        const Reference strict = ReferenceHit(geometry, ray, 1e-4);
        // Negative slack widens every polygon by 1e-4 in weight. A ray whose answer changes
        // between the shrunk and the widened polygons passes too near an edge to judge.
        const Reference loose = ReferenceHit(geometry, ray, -1e-4);
        // Rays are also skipped when the widened pass reports grazing or a tie.
        if (strict.found != loose.found || (strict.found && strict.polygon != loose.polygon) || loose.grazing
            || loose.tie)
            continue;
        // Also skipped when the hit lies within 1e-3, scaled by 1 + t, of a positive limit, where
        // float rounding decides whether it counts.
        if (loose.found && ray.maximumDistance > 0.0f && std::fabs(loose.t - ray.maximumDistance) < 1e-3 * (1.0 + loose.t))
            continue;
        ++compared;

        zBIHQuery query;
        query.ResetHit();
        query.nearestHit = 1;
        tree->TraceRay(query, ray.origin, ray.direction, ray.maximumDistance);
        // Agreement means the same hit flag and, on a hit, the same polygon index and a t within
        // 1e-4 relative, or absolute when t is below 1.
        const bool same = bool(query.hitFound) == strict.found
            && (!strict.found
                || (uint32_t(query.primitiveHit) == strict.polygon
                    && std::fabs(query.hitT - strict.t) <= 1e-4 * std::max(1.0, strict.t)));
        if (!same) {
            ++failures;
            ADD_FAILURE() << Describe(ray) << " tree " << int(query.hitFound) << " t " << query.hitT << " polygon "
                          << query.primitiveHit << ", reference " << strict.found << " t " << strict.t << " polygon "
                          << strict.polygon;
        }
    }
    // At least 900 of the 1000 rays must survive the filters above.
    EXPECT_GT(compared, 900);
}

namespace {

// Rays made to land on the cases where a fast path and the plain one could
// part: along and through edges and corners, in a polygon's plane, from
// behind, straight along the axes (zero direction components), ending on a
// hit, and rays with no sensible direction at all.
struct EdgeRayCase {
    const char* name;
    // make builds one ray from the random stream, the geometry and the fixture's hittable list.
    Ray (*make)(Random& random, const zGeometry& geometry, const std::vector<uint32_t>& hittable);
};

zVector Corner(const zGeometry& g, uint32_t polygon, uint32_t corner)
{
    const zPolygon& p = g.polygons[polygon];
    // The corner number wraps, so corner + 1 of the last corner is corner 0.
    return g.vertices[p.indices[corner % p.vertexCount]];
}

uint32_t Pick(Random& random, const std::vector<uint32_t>& hittable)
{
    // Below gives 0 to size - 1, so hittable must not be empty; SetUp asserts this.
    return hittable[random.Below(uint32_t(hittable.size()))];
}

// Somewhere within 60 of the point, aimed at it.
Ray Towards(Random& random, const zVector& target)
{
    Ray ray;
    ray.origin = random.Point(target, 60.0f);
    // The target lies at t = 1 / s for the scale s in [0.05, 2], so between 0.5 and 20. No limit
    // is set.
    ray.direction = (target - ray.origin) * random.Range(0.05f, 2.0f);
    return ray;
}

const EdgeRayCase edgeRays[] = {
    {"ThroughACorner",
     [](Random& r, const zGeometry& g, const std::vector<uint32_t>& h) {
         const uint32_t p = Pick(r, h);
         return Towards(r, Corner(g, p, r.Below(g.polygons[p].vertexCount)));
     }},
    {"ThroughAnEdge",
     [](Random& r, const zGeometry& g, const std::vector<uint32_t>& h) {
         const uint32_t p = Pick(r, h);
         const uint32_t c = r.Below(g.polygons[p].vertexCount);
         const zVector a = Corner(g, p, c);
         // Aims at a point a random fraction along the edge from corner c to c + 1, wrapping to
         // corner 0 for the last edge.
         return Towards(r, a + (Corner(g, p, c + 1) - a) * r.Range(0.0f, 1.0f));
     }},
    {"ThroughAFanDiagonal",
     [](Random& r, const zGeometry& g, const std::vector<uint32_t>& h) {
         const uint32_t p = Pick(r, h);
         const zVector a = Corner(g, p, 0);
         // Corner 0 to corner 2 is the diagonal shared by the first two fan triangles when a
         // polygon has four or more corners, and an edge of a triangle.
         return Towards(r, a + (Corner(g, p, 2) - a) * r.Range(0.0f, 1.0f));
     }},
    {"AlongAnEdge",
     [](Random& r, const zGeometry& g, const std::vector<uint32_t>& h) {
         const uint32_t p = Pick(r, h);
         const uint32_t c = r.Below(g.polygons[p].vertexCount);
         const zVector a = Corner(g, p, c);
         const zVector edge = Corner(g, p, c + 1) - a;
         Ray ray;
         // The origin lies on the edge's line, from three edge lengths behind a to the edge's
         // midpoint. The direction runs along the edge either way, so the ray lies in the
         // polygon's plane.
         ray.origin = a - edge * r.Range(-0.5f, 3.0f);
         ray.direction = edge * (r.Chance(50) ? 1.0f : -1.0f);
         return ray;
     }},
    {"InThePlane",
     [](Random& r, const zGeometry& g, const std::vector<uint32_t>& h) {
         const uint32_t p = Pick(r, h);
         const zVector a = Corner(g, p, 0);
         const zVector e1 = Corner(g, p, 1) - a;
         const zVector e2 = Corner(g, p, 2) - a;
         Ray ray;
         // Origin and direction both combine the first two edge vectors, so the ray stays in the
         // plane of the first three corners.
         ray.origin = a + e1 * r.Range(-2.0f, 2.0f) + e2 * r.Range(-2.0f, 2.0f);
         ray.direction = e1 * r.Range(-1.0f, 1.0f) + e2 * r.Range(-1.0f, 1.0f);
         return ray;
     }},
    {"FromBehind",
     [](Random& r, const zGeometry& g, const std::vector<uint32_t>& h) {
         const uint32_t p = Pick(r, h);
         const zVector a = Corner(g, p, 0);
         // The target has weights 0.4, 0.3 and 0.3 on corners 0, 1 and 2. The origin sits up to 20
         // back along the stored normal, jittered by up to 0.5, and the direction reaches the
         // target at t = 1.
         const zVector target = a + (Corner(g, p, 1) - a) * 0.3f + (Corner(g, p, 2) - a) * 0.3f;
         const zVector normal = g.polygonNormals[p];
         Ray ray;
         ray.origin = target - normal * r.Range(0.0f, 20.0f) + r.Point(zVector(0, 0, 0), 0.5f);
         ray.direction = target - ray.origin;
         return ray;
     }},
    {"AlongAnAxis",
     [](Random& r, const zGeometry& g, const std::vector<uint32_t>& h) {
         // A unit axis direction from up to 80 before one corner's coordinate on that axis.
         // Without the shift on a second axis, the ray passes exactly through the corner.
         const uint32_t p = Pick(r, h);
         const zVector corner = Corner(g, p, r.Below(g.polygons[p].vertexCount));
         Ray ray;
         ray.origin = corner;
         const int axis = int(r.Below(3));
         const float sign = r.Chance(50) ? 1.0f : -1.0f;
         (&ray.origin.x)[axis] -= sign * r.Range(0.0f, 80.0f);
         // Some start exactly on a corner's coordinate, some between.
         if (r.Chance(50))
             (&ray.origin.x)[(axis + 1) % 3] += r.Range(-1.0f, 1.0f);
         ray.direction = zVector(0, 0, 0);
         (&ray.direction.x)[axis] = sign;
         return ray;
     }},
    {"EndingOnTheHit",
     [](Random& r, const zGeometry& g, const std::vector<uint32_t>& h) {
         const uint32_t p = Pick(r, h);
         const zVector a = Corner(g, p, 0);
         // Aims at the point with weights 0.5, 0.25 and 0.25 on corners 0, 1 and 2.
         Ray ray = Towards(r, a + (Corner(g, p, 1) - a) * 0.25f + (Corner(g, p, 2) - a) * 0.25f);
         // The limit is 1, or the float next to 1 on the lower or upper side.
         ray.maximumDistance = r.Chance(50) ? 1.0f : std::nextafter(1.0f, r.Chance(50) ? 0.0f : 2.0f);
         return ray;
     }},
    {"NoSensibleDirection",
     [](Random& r, const zGeometry& g, const std::vector<uint32_t>& h) {
         Ray ray = Towards(r, Corner(g, Pick(r, h), 0));
         const float inf = std::numeric_limits<float>::infinity();
         const zVector odd[] = {{0, 0, 0},          {1e-30f, -1e-30f, 1e-30f}, {1e30f, -1e30f, 1e29f},
                                {inf, 0, 0},        {0, -inf, 0},              {std::nanf(""), 1, 0},
                                {1e-38f, 0, -1e-38f}};
         // Below(size + 1) picks one of the seven odd directions, or with value 7 keeps the aimed
         // direction from Towards.
         const uint32_t pick = r.Below(uint32_t(std::size(odd)) + 1);
         if (pick < std::size(odd))
             ray.direction = odd[pick];
         return ray;
     }},
};

bool SameBits(float a, float b)
{
    // Compares bit patterns, so a NaN matches an identical NaN while 0 and -0 differ.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Everything a query reports, exactly.
std::string Difference(const zBIHQuery& fast, const zBIHQuery& plain)
{
    std::string out;
    // Appends " name a != b" for each field that differs. An empty result means the queries agree
    // on everything, including how many nodes were visited and polygons tested.
    const auto field = [&out](const char* name, bool same, double a, double b) {
        char text[96];
        std::snprintf(text, sizeof text, " %s %.9g != %.9g", name, a, b);
        if (!same)
            out += text;
    };
    field("hit", fast.hitFound == plain.hitFound, fast.hitFound, plain.hitFound);
    field("t", SameBits(fast.hitT, plain.hitT), fast.hitT, plain.hitT);
    field("polygon", fast.primitiveHit == plain.primitiveHit, fast.primitiveHit, plain.primitiveHit);
    field("fan", fast.subPrimitiveHit == plain.subPrimitiveHit, fast.subPrimitiveHit, plain.subPrimitiveHit);
    for (int i = 0; i < 3; ++i)
        field("weight", SameBits(fast.weights[i], plain.weights[i]), fast.weights[i], plain.weights[i]);
    field("back", fast.backSide == plain.backSide, fast.backSide, plain.backSide);
    // Pointers are compared but printed as 0 and 0.
    field("object", fast.objectHit == plain.objectHit, 0, 0);
    field("visits", fast.visits == plain.visits, fast.visits, plain.visits);
    field("tested", fast.primitivesTested == plain.primitivesTested, fast.primitivesTested, plain.primitivesTested);
    return out;
}

// Polygons met at the same t: quads laid twice, once the other way round,
// and the fan triangles of a quad laid over it, so that ties are settled by
// the order of the leaf and of the fan alone.
void Coplanar(Random& random, const zVector& centre, Mesh& mesh)
{
    // A 17 by 17 vertex grid spaced 2 apart, with y jittered by up to 0.2, so quads are generally
    // not flat.
    const int k = 16;
    const int32_t base = int32_t(mesh.vertices.size());
    for (int i = 0; i <= k; ++i) {
        for (int j = 0; j <= k; ++j)
            mesh.Add(centre + zVector(float(i) * 2.0f - 16.0f, random.Range(-0.2f, 0.2f), float(j) * 2.0f - 16.0f));
    }
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            const int32_t v00 = base + i * (k + 1) + j;
            const int32_t v01 = v00 + 1;
            const int32_t v10 = v00 + (k + 1);
            const int32_t v11 = v10 + 1;
            // The quad (v00, v01, v11, v10) is always present, and the reversed copy lies over it
            // facing the other way. The triangles (v00, v01, v11) and (v00, v11, v10) repeat the
            // quad's own fan from v00, so they meet rays at the same t.
            mesh.polygons.push_back({{v00, v01, v11, v10}, uint16_t(random.Below(2))});
            if (random.Chance(50))
                mesh.polygons.push_back({{v00, v10, v11, v01}, uint16_t(random.Below(2))});
            if (random.Chance(50)) {
                mesh.polygons.push_back({{v00, v01, v11}, uint16_t(random.Below(2))});
                mesh.polygons.push_back({{v00, v11, v10}, uint16_t(random.Below(2))});
            }
            if (random.Chance(10))
                Degenerates(random, mesh, centre, 16.0f);
        }
    }
}

// The four ray scenes plus Coplanar, used only by the ray-layout tests.
const Scene layoutScenes[] = {
    scenes[0], scenes[1], scenes[2], scenes[3], {"Coplanar", 15, zVector(0, 0, 0), Coplanar},
};

// The same fixture under another name, so it can be instantiated over layoutScenes.
class GeometryBIHRayLayout : public GeometryBIHAgainstBruteForce {};

} // namespace

// TraceRay walks a layout made for rays; IntersectRay walks the node tree
// with the polygon records one by one. They must agree bit for bit.
TEST_P(GeometryBIHRayLayout, TraceRayGivesWhatTheNodeTreeGives)
{
    // TraceRay's layout must exist for the comparison to mean anything.
    ASSERT_TRUE(tree->HasRayLayout());
    Random random(GetParam().seed * 65537u);
    int hits = 0;
    int failures = 0;
    // Each ray is traced with TraceRay and with IntersectRay in both modes. Every failure is
    // counted, but only the first five are printed, and hits counts nearest-mode hits only.
    const auto compare = [&](const Ray& ray, const char* kind) {
        for (uint8_t nearest : {uint8_t(1), uint8_t(0)}) {
            zBIHQuery fast;
            fast.ResetHit();
            fast.nearestHit = nearest;
            tree->TraceRay(fast, ray.origin, ray.direction, ray.maximumDistance);
            zBIHQuery plain;
            plain.ResetHit();
            plain.nearestHit = nearest;
            tree->IntersectRay(plain, ray.origin, ray.direction, ray.maximumDistance);
            const std::string difference = Difference(fast, plain);
            if (!difference.empty() && ++failures <= 5)
                ADD_FAILURE() << kind << " nearest " << int(nearest) << ": " << Describe(ray) << difference;
            hits += nearest && plain.hitFound;
        }
    };
    for (int i = 0; i < 1000; ++i)
        compare(MakeRay(random), "random");
    for (const EdgeRayCase& c : edgeRays) {
        // Every kind of ray meets the mesh now and then, so each is compared
        // on hits as well as on misses.
        const int before = hits;
        // 300 rays per kind, drawn from the same random stream after the 1000 random rays.
        for (int i = 0; i < 300; ++i)
            compare(c.make(random, geometry, hittable), c.name);
        EXPECT_GT(hits, before) << c.name << " never hits";
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(hits, 1000);
}

// Any number of threads may trace through one tree at once, each with its
// own query: every answer is the one a lone thread gets.
TEST_P(GeometryBIHRayLayout, ThreadsTracingAtOnceGetWhatOneThreadGets)
{
    Random random(GetParam().seed * 92821u);
    std::vector<Ray> rays;
    for (int i = 0; i < 400; ++i)
        rays.push_back(MakeRay(random));
    // Each call builds its own query, so the threads share only the tree and the read-only rays
    // and answers.
    const auto trace = [this](const Ray& ray) {
        zBIHQuery query;
        query.ResetHit();
        query.nearestHit = 1;
        tree->TraceRay(query, ray.origin, ray.direction, ray.maximumDistance);
        return query;
    };
    // The reference answers are traced on the main thread before any worker starts.
    std::vector<zBIHQuery> alone;
    for (const Ray& ray : rays)
        alone.push_back(trace(ray));

    std::atomic<int> differences{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < rays.size(); ++i) {
                // Thread t starts at ray 97 t, so the four threads work on different rays at the
                // same moment; each still traces all 400.
                const size_t k = (i + size_t(t) * 97) % rays.size();
                // Difference compares every field, including the visit and test counts.
                if (!Difference(trace(rays[k]), alone[k]).empty())
                    ++differences;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(differences.load(), 0);
}

TEST_P(GeometryBIHAgainstBruteForce, BoxesFindEveryOverlappingPolygonOnce)
{
    Random random(GetParam().seed * 104729u);
    // Room for every polygon, enough for any result without duplicates.
    std::vector<uint32_t> out(tree->GetPolygonCount());
    std::vector<uint32_t> leaves(tree->GetPolygonCount());
    int nonEmpty = 0;
    for (int i = 0; i < 400; ++i) {
        // Half the boxes centre on a point of a hittable polygon; the rest lie anywhere within 70
        // of the scene centre.
        const zVector centre = random.Chance(50) ? PointOn(random, hittable[random.Below(uint32_t(hittable.size()))])
                                                 : random.Point(GetParam().centre, 70.0f);
        zVector half(random.Range(0.0f, 12.0f), random.Range(0.0f, 12.0f), random.Range(0.0f, 12.0f));
        // Sometimes one half-extent is zero, giving a flat box.
        if (random.Chance(10))
            (&half.x)[random.Below(3)] = 0.0f;
        const zMinMax box(centre - half, centre + half);

        std::set<uint32_t> expected;
        // The expected set is the hittable polygons whose corner bounds overlap the box. Touching
        // counts because the comparisons are inclusive, and polygons without triangles are left
        // out.
        for (uint32_t p : hittable) {
            const zPolygon& polygon = geometry.polygons[p];
            zMinMax bounds(geometry.vertices[polygon.indices[0]], geometry.vertices[polygon.indices[0]]);
            for (uint16_t c = 1; c < polygon.vertexCount; ++c) {
                const zVector& v = geometry.vertices[polygon.indices[c]];
                bounds.min = zVector(std::min(bounds.min.x, v.x), std::min(bounds.min.y, v.y), std::min(bounds.min.z, v.z));
                bounds.max = zVector(std::max(bounds.max.x, v.x), std::max(bounds.max.y, v.y), std::max(bounds.max.z, v.z));
            }
            if (bounds.min.x <= box.max.x && bounds.max.x >= box.min.x && bounds.min.y <= box.max.y
                && bounds.max.y >= box.min.y && bounds.min.z <= box.max.z && bounds.max.z >= box.min.z)
                expected.insert(p);
        }

        const uint32_t count = tree->GatherPolygonsInBox(box, out.data(), uint32_t(out.size()));
        ASSERT_LE(count, out.size());
        const std::set<uint32_t> gathered(out.begin(), out.begin() + count);
        // A set of the gathered indices smaller than count means a duplicate.
        ASSERT_EQ(gathered.size(), count) << "a polygon was gathered twice";
        ASSERT_EQ(gathered, expected) << "box " << i;

        // The base's leaf gathering, which collision uses, holds them all too.
        bool truncated = true;
        // truncated starts true, so the call must clear it. leaves is as long as the polygon
        // count.
        const uint32_t inLeaves = tree->GatherInBox(box, leaves.data(), uint32_t(leaves.size()), &truncated);
        EXPECT_FALSE(truncated);
        const std::set<uint32_t> leafSet(leaves.begin(), leaves.begin() + inLeaves);
        // Leaf gathering may return more than the overlapping polygons, so only containment is
        // checked.
        for (uint32_t p : expected)
            ASSERT_TRUE(leafSet.count(p) != 0) << "box " << i << " leaves out polygon " << p;

        // A short buffer keeps the first ones and still counts them all.
        if (count > 1) {
            // With room for count / 2, the call still returns the full count and fills the buffer
            // with the same leading polygons, in the same order, as the full run.
            std::vector<uint32_t> few(count / 2);
            EXPECT_EQ(tree->GatherPolygonsInBox(box, few.data(), uint32_t(few.size())), count);
            EXPECT_TRUE(std::equal(few.begin(), few.end(), out.begin()));
        }
        // Counts boxes that found something; more than 150 of the 400 must.
        nonEmpty += count != 0;
    }
    EXPECT_GT(nonEmpty, 150);
}

// The name generator labels each case with its scene's name instead of its index.
INSTANTIATE_TEST_SUITE_P(Scenes, GeometryBIHAgainstBruteForce, ::testing::ValuesIn(scenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Scenes, GeometryBIHRayLayout, ::testing::ValuesIn(layoutScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });
