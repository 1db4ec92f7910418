// The contact solver of a Tau world: sequential impulses, accumulated per
// contact point over a solve's passes and clamped (the normal total never
// pulls, friction stays within the friction coefficient times the normal
// total), warm-started from the last solve's totals of the same contact.
// Restitution parts a contact at the approach speed taken before the passes,
// once the step has moved the bodies together; penetration is taken away by
// moving and turning the step's start poses (the normal rows solved again on
// velocities of their own), never through the velocities.
// The constraints' rows are solved in the same passes, accumulated and
// warm-started in the same way.
#include "physic/dynamics/Tau.h"

#include "framework/system/zLogStream.h"
#include "framework/system/zSimd.h"
#include "physic/collision/GColItem.h"
#include "physic/dynamics/TauConstraint.h"
#include "physic/dynamics/TauVectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace {

using TauMath::Cross;
using TauMath::Rotate;

const zVector Zero{0.0f, 0.0f, 0.0f, 1.0f};

// The passes' arithmetic, four lanes at a time where SSE2 is built and one
// float at a time elsewhere: each operation rounds exactly as the other form
// does (the dot product adds x and y first, then z), so both builds give the
// same bits. A Lanes value holds a vector (x, y, z and a zero) or, as Wide,
// one value of each of a group's four nodes.
#if TAVRIN_SIMD_SSE2
struct Lanes {
    __m128 m;
};
inline Lanes Load(const float* p)
{
    return {_mm_load_ps(p)};
}
inline void Store(float* p, Lanes a)
{
    _mm_store_ps(p, a.m);
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return {_mm_add_ps(a.m, b.m)};
}
inline Lanes operator-(Lanes a, Lanes b)
{
    return {_mm_sub_ps(a.m, b.m)};
}
inline Lanes operator*(Lanes a, Lanes b)
{
    return {_mm_mul_ps(a.m, b.m)};
}
inline Lanes operator/(Lanes a, Lanes b)
{
    return {_mm_div_ps(a.m, b.m)};
}
inline Lanes Scale(Lanes a, float s)
{
    return {_mm_mul_ps(a.m, _mm_set1_ps(s))};
}
inline float Dot(Lanes a, Lanes b)
{
    const __m128 p = _mm_mul_ps(a.m, b.m);
    const float x = _mm_cvtss_f32(p);
    const float y = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    const float z = _mm_cvtss_f32(_mm_movehl_ps(p, p));
    return x + y + z;
}
inline Lanes SquareRoot(Lanes a)
{
    return {_mm_sqrt_ps(a.m)};
}
// What "if (a < 0) a = 0" leaves: a NaN or a negative zero stays as it is.
inline Lanes NotBelowZero(Lanes a)
{
    return {_mm_max_ps(_mm_setzero_ps(), a.m)};
}
// The lane of ifAbove where a > limit, else the lane of otherwise.
inline Lanes SelectAbove(Lanes a, Lanes limit, Lanes ifAbove, Lanes otherwise)
{
    const __m128 mask = _mm_cmpgt_ps(a.m, limit.m);
    return {_mm_or_ps(_mm_and_ps(mask, ifAbove.m), _mm_andnot_ps(mask, otherwise.m))};
}
inline Lanes Splat(float s)
{
    return {_mm_set1_ps(s)};
}
// Four values, one a lane, taken one by one: a vector load just after
// the stores of its parts would wait for them.
inline Lanes Gather(float a, float b, float c, float d)
{
    return {_mm_setr_ps(a, b, c, d)};
}
inline bool AnyAbove(Lanes a, Lanes limit)
{
    return _mm_movemask_ps(_mm_cmpgt_ps(a.m, limit.m)) != 0;
}
// Four vectors (x, y, z, w each; any alignment) turned into their x, y and
// z (and w, for four outputs) of four lanes, and back.
inline void Transpose(const float* a, const float* b, const float* c, const float* d, Lanes* out, int outputs = 3)
{
    __m128 r0 = _mm_loadu_ps(a);
    __m128 r1 = _mm_loadu_ps(b);
    __m128 r2 = _mm_loadu_ps(c);
    __m128 r3 = _mm_loadu_ps(d);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    out[0].m = r0;
    out[1].m = r1;
    out[2].m = r2;
    if (outputs == 4)
        out[3].m = r3;
}
inline void Untranspose(const Lanes in[3], float* a, float* b, float* c, float* d)
{
    __m128 r0 = in[0].m;
    __m128 r1 = in[1].m;
    __m128 r2 = in[2].m;
    __m128 r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_store_ps(a, r0);
    _mm_store_ps(b, r1);
    _mm_store_ps(c, r2);
    _mm_store_ps(d, r3);
}
#else
struct Lanes {
    float v[4];
};
template <class Operation>
inline Lanes EachLane(Operation operation)
{
    return {{operation(0), operation(1), operation(2), operation(3)}};
}
inline Lanes Load(const float* p)
{
    return {{p[0], p[1], p[2], p[3]}};
}
inline void Store(float* p, Lanes a)
{
    for (int k = 0; k < 4; ++k)
        p[k] = a.v[k];
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return EachLane([&](int k) { return a.v[k] + b.v[k]; });
}
inline Lanes operator-(Lanes a, Lanes b)
{
    return EachLane([&](int k) { return a.v[k] - b.v[k]; });
}
inline Lanes operator*(Lanes a, Lanes b)
{
    return EachLane([&](int k) { return a.v[k] * b.v[k]; });
}
inline Lanes operator/(Lanes a, Lanes b)
{
    return EachLane([&](int k) { return a.v[k] / b.v[k]; });
}
inline Lanes Scale(Lanes a, float s)
{
    return EachLane([&](int k) { return a.v[k] * s; });
}
inline float Dot(Lanes a, Lanes b)
{
    return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2];
}
inline Lanes SquareRoot(Lanes a)
{
    return EachLane([&](int k) { return std::sqrt(a.v[k]); });
}
inline Lanes NotBelowZero(Lanes a)
{
    return EachLane([&](int k) { return a.v[k] < 0.0f ? 0.0f : a.v[k]; });
}
inline Lanes SelectAbove(Lanes a, Lanes limit, Lanes ifAbove, Lanes otherwise)
{
    return EachLane([&](int k) { return a.v[k] > limit.v[k] ? ifAbove.v[k] : otherwise.v[k]; });
}
inline Lanes Splat(float s)
{
    return {{s, s, s, s}};
}
inline Lanes Gather(float a, float b, float c, float d)
{
    return {{a, b, c, d}};
}
inline bool AnyAbove(Lanes a, Lanes limit)
{
    return a.v[0] > limit.v[0] || a.v[1] > limit.v[1] || a.v[2] > limit.v[2] || a.v[3] > limit.v[3];
}
inline void Transpose(const float* a, const float* b, const float* c, const float* d, Lanes* out, int outputs = 3)
{
    for (int axis = 0; axis < outputs; ++axis)
        out[axis] = {{a[axis], b[axis], c[axis], d[axis]}};
}
inline void Untranspose(const Lanes in[3], float* a, float* b, float* c, float* d)
{
    float* lanes[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k) {
        for (int axis = 0; axis < 3; ++axis)
            lanes[k][axis] = in[axis].v[k];
        lanes[k][3] = 0.0f;
    }
}
#endif
using Wide = Lanes;

// A 3-vector of each lane, by axis.
struct Wide3 {
    Wide x, y, z;
};
template <class Vector>
inline Wide3 Load3(const Vector* a)
{
    return {Load(a[0].v), Load(a[1].v), Load(a[2].v)};
}
template <class Vector>
inline void Store3(Vector* out, const Wide3& a)
{
    Store(out[0].v, a.x);
    Store(out[1].v, a.y);
    Store(out[2].v, a.z);
}
// One lane of a by-axis vector, as a vector.
template <class Vector>
inline Lanes LaneOf(const Vector* axes, uint32_t lane)
{
    return Gather(axes[0].v[lane], axes[1].v[lane], axes[2].v[lane], 0.0f);
}
// The lanes of a where mask is 1, of b (zero) where it is 0.
inline Wide Choose(Wide mask, Wide a, Wide b)
{
    return SelectAbove(mask, Splat(0.0f), a, b);
}
inline Wide3 Choose(Wide mask, const Wide3& a, const Wide3& b)
{
    return {Choose(mask, a.x, b.x), Choose(mask, a.y, b.y), Choose(mask, a.z, b.z)};
}
inline Wide Where(Wide mask, Wide a)
{
    return Choose(mask, a, Splat(0.0f));
}
inline Wide3 Where(Wide mask, const Wide3& a)
{
    return {Where(mask, a.x), Where(mask, a.y), Where(mask, a.z)};
}
// As TauMath::Cross and TauMath::Rotate (m: the matrix's nine values, a lane each), lane by lane.
inline Wide3 Cross(const Wide3& a, const Wide3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Wide3 Rotate(const Wide3& v, const Wide* m)
{
    return {(m[0] * v.x + m[1] * v.y) + m[2] * v.z, (m[3] * v.x + m[4] * v.y) + m[5] * v.z,
            (m[6] * v.x + m[7] * v.y) + m[8] * v.z};
}
inline Wide3 operator-(const Wide3& a, const Wide3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Wide3 operator+(const Wide3& a, const Wide3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Wide3 operator*(const Wide3& a, Wide s)
{
    return {a.x * s, a.y * s, a.z * s};
}
// As Dot: x and y first, then z.
inline Wide Dot(const Wide3& a, const Wide3& b)
{
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

// One normal row: the total moves towards what brings the separating speed
// to target, never below zero, and the change goes to the bodies' velocities.
inline void NormalRow(Lanes n, Lanes armA, Lanes armB, Lanes turnA, Lanes turnB, float offset, float mass, float target,
                      float massA, float massB, float& total, Lanes& vA, Lanes& wA, Lanes& vB, Lanes& wB)
{
    const float separating = Dot(n, vB - vA) + (Dot(wB, armB) - Dot(wA, armA)) + offset;
    float next = total + (target - separating) * mass;
    if (next < 0.0f)
        next = 0.0f;
    const float change = next - total;
    total = next;
    vA = vA - Scale(n, change * massA);
    wA = wA - Scale(turnA, change);
    vB = vB + Scale(n, change * massB);
    wB = wB + Scale(turnB, change);
}

inline bool Moves(const TauItem* body)
{
    return body != nullptr && body->IsAwake() && body->inverseMass != 0.0f;
}

// Two directions across the normal, the same for the same normal.
void TangentsOf(const zVector& n, zVector& t1, zVector& t2)
{
    if (std::fabs(n.x) > 0.57735f) {
        const float inverse = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
        t1 = zVector(n.y * inverse, -n.x * inverse, 0.0f);
    } else {
        const float inverse = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        t1 = zVector(0.0f, n.z * inverse, -n.y * inverse);
    }
    t2 = Cross(n, t1);
}

// OrderFromGround's room for n nodes: three arrays with a place per body
// entry and two to spare (2n + 3), and two links per node.
uint32_t GroundStride(uint32_t n)
{
    return 2 * n + 3;
}

uint32_t GroundScratchSize(uint32_t n)
{
    return 3 * GroundStride(n) + 2 * n;
}

constexpr uint32_t NoLevel = UINT32_MAX;
// At a node, the body nearer the ground (through the contacts, to a body
// that does not move) counts as at least a third as heavy as the body it
// carries: a heavy body on a light one then settles within the passes
// instead of driving it, pass after pass, into what it rests on.
constexpr float CarriedMassRatio = 3.0f;

uint64_t SerialOf(const GColShape* shape)
{
    return shape != nullptr ? shape->serial : 0;
}

uint32_t HashShapes(uint64_t a, uint64_t b)
{
    uint64_t key = a * 0x9E3779B97F4A7C15ull;
    key ^= b + (key >> 29);
    key *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(key ^ (key >> 32));
}

// Grows a scratch array to hold at least need records, doubling it up to
// limit (need itself past that, or when the double cannot be had); false,
// with the array as it was, when the room cannot be had. What it held is not
// kept.
template <class Record>
bool Reserve(Record*& records, uint32_t& capacity, uint32_t need, uint32_t limit)
{
    if (need <= capacity)
        return true;
    uint32_t grown = std::max(need, std::min(2 * capacity, limit));
    Record* fresh = new (std::nothrow) Record[grown];
    if (fresh == nullptr && grown > need) {
        grown = need;
        fresh = new (std::nothrow) Record[grown];
    }
    if (fresh == nullptr)
        return false;
    delete[] records;
    records = fresh;
    capacity = grown;
    return true;
}

void Put(float* out, const zVector& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0.0f;
}

zVector Get(const float* in)
{
    return {in[0], in[1], in[2]};
}

} // namespace

bool Tau::AllocateSolver(uint32_t nodeTotal, uint32_t pointTotal, bool keepCache)
{
    uint32_t indexSize = 16;
    while (indexSize < 2 * nodeTotal)
        indexSize *= 2;
    SolverNode* sn = new (std::nothrow) SolverNode[nodeTotal];
    SolverPoint* sp = new (std::nothrow) SolverPoint[pointTotal];
    // Two bodies per node at most, and the empty entry.
    SolverBody* sb = new (std::nothrow) SolverBody[2 * static_cast<uint64_t>(nodeTotal) + 1];
    CachedNode* cn[2] = {new (std::nothrow) CachedNode[nodeTotal], new (std::nothrow) CachedNode[nodeTotal]};
    CachedPoint* cp[2] = {new (std::nothrow) CachedPoint[pointTotal], new (std::nothrow) CachedPoint[pointTotal]};
    uint32_t* index = new (std::nothrow) uint32_t[indexSize];
    uint32_t* order = new (std::nothrow) uint32_t[nodeTotal];
    Bounce* bounced = new (std::nothrow) Bounce[2 * static_cast<uint64_t>(nodeTotal) + 1];
    uint32_t* scratch = new (std::nothrow) uint32_t[GroundScratchSize(nodeTotal)];
    if (sn == nullptr || sp == nullptr || sb == nullptr || cn[0] == nullptr || cn[1] == nullptr || cp[0] == nullptr ||
        cp[1] == nullptr || index == nullptr || order == nullptr || scratch == nullptr || bounced == nullptr) {
        delete[] bounced;
        delete[] sn;
        delete[] sp;
        delete[] sb;
        delete[] order;
        delete[] scratch;
        for (int side = 0; side < 2; ++side) {
            delete[] cn[side];
            delete[] cp[side];
        }
        delete[] index;
        return false;
    }
    uint32_t kept = 0;
    if (keepCache && cachedNodes != nullptr && cachedNodeCount <= nodeTotal) {
        uint32_t keptPoints = 0;
        for (uint32_t i = 0; i < cachedNodeCount; ++i)
            keptPoints = std::max(keptPoints, cachedNodes[i].firstPoint + cachedNodes[i].pointCount);
        if (keptPoints <= pointTotal) {
            std::copy(cachedNodes, cachedNodes + cachedNodeCount, cn[0]);
            std::copy(cachedPoints, cachedPoints + keptPoints, cp[0]);
            kept = cachedNodeCount;
        }
    }
    // A growth between the collision pass and the integration (the second
    // detection's) must not lose the step's pending bounces; the new array
    // is at least as large.
    uint32_t keptBounces = 0;
    if (keepCache && bounces != nullptr) {
        std::copy(bounces, bounces + bounceCount, bounced);
        keptBounces = bounceCount;
    }
    FreeSolver();
    solverNodes = sn;
    solverPoints = sp;
    solverBodies = sb;
    groundOrder = order;
    groundScratch = scratch;
    bounces = bounced;
    cachedNodes = cn[0];
    cachedPoints = cp[0];
    spareNodes = cn[1];
    sparePoints = cp[1];
    cacheIndex = index;
    cacheIndexSize = indexSize;
    cachedNodeCount = kept;
    bounceCount = keptBounces;
    IndexCache();
    return true;
}

void Tau::FreeSolver()
{
    delete[] solverNodes;
    delete[] solverPoints;
    delete[] solverBodies;
    delete[] groundOrder;
    delete[] groundScratch;
    delete[] bounces;
    delete[] cachedNodes;
    delete[] cachedPoints;
    delete[] spareNodes;
    delete[] sparePoints;
    delete[] cacheIndex;
    delete[] solverGroups;
    delete[] solverLanePoints;
    delete[] constraintRows;
    delete[] drives;
    delete[] jointBodies;
    constraintRows = nullptr;
    drives = nullptr;
    jointBodies = nullptr;
    constraintRowCount = constraintRowCapacity = driveCount = driveCapacity = 0;
    jointBodyCount = jointBodyCapacity = 0;
    solverGroups = nullptr;
    solverLanePoints = nullptr;
    solverGroupCount = solverGroupCapacity = solverLanePointCapacity = 0;
    solverNodes = nullptr;
    solverPoints = nullptr;
    solverBodies = nullptr;
    groundOrder = groundScratch = nullptr;
    groundOrderCount = 0;
    bounces = nullptr;
    bounceCount = 0;
    cachedNodes = spareNodes = nullptr;
    cachedPoints = sparePoints = nullptr;
    cacheIndex = nullptr;
    cacheIndexSize = 0;
    cachedNodeCount = 0;
    solverBodyCount = 0;
}

uint32_t Tau::SolverSlotOf(TauItem* body, bool withForces)
{
    const uint32_t empty = 2 * nodeCapacity;
    if (!Moves(body))
        return empty;
    const uint32_t slot = body->solverSlot;
    if (slot < solverBodyCount && solverBodies[slot].body == body)
        return slot;
    StartEntry(solverBodies[solverBodyCount], body, withForces);
    body->solverSlot = solverBodyCount;
    return solverBodyCount++;
}

void Tau::StartEntry(SolverBody& entry, TauItem* body, bool withForces) const
{
    entry.body = body;
    entry.forceLinear = Zero;
    entry.forceAngular = Zero;
    if (withForces) {
        // What IntegrateForces adds from the step's start pose.
        entry.forceLinear = body->state.force * (body->inverseMass * step);
        entry.forceAngular = Rotate(body->state.torque, body->previous.worldInverseInertia) * step;
    }
    Put(entry.linear.v, body->state.linearVelocity + entry.forceLinear);
    Put(entry.angular.v, body->state.angularVelocity + entry.forceAngular);
    entry.pushLinear = SolverVector();
    entry.pushAngular = SolverVector();
    entry.bounceLinear = SolverVector();
    entry.bounceAngular = SolverVector();
    entry.held = 0;
    entry.carried = 1.0f;
}

Tau::SolverBody* Tau::ConstraintEntryOf(TauItem* body, bool withForces)
{
    if (!Moves(body))
        return nullptr;
    const uint32_t slot = body->solverSlot;
    if (slot < solverBodyCount && solverBodies[slot].body == body)
        return &solverBodies[slot];
    const uint32_t joint = slot & ~JointSlot;
    if ((slot & JointSlot) != 0 && joint < jointBodyCount && jointBodies[joint].body == body)
        return &jointBodies[joint];
    if (jointBodyCount >= jointBodyCapacity)
        return nullptr;
    StartEntry(jointBodies[jointBodyCount], body, withForces);
    body->solverSlot = JointSlot | jointBodyCount;
    return &jointBodies[jointBodyCount++];
}

bool Tau::PrepareConstraintRows(bool contactPass)
{
    constraintRowCount = driveCount = jointBodyCount = 0;
    // Constraints are solved only where contacts can be (as ever: a world
    // whose buffers failed solves neither).
    if (points == nullptr || constraints.GetCount() == 0)
        return false;
    PrepareConstraints();
    const uint32_t count = static_cast<uint32_t>(constraints.GetCount());
    const uint32_t limit = UINT32_MAX / (2 * TauConstraint::MaxRows);
    if (count > limit || !Reserve(constraintRows, constraintRowCapacity, count * TauConstraint::MaxRows, UINT32_MAX) ||
        !Reserve(drives, driveCapacity, count, UINT32_MAX) ||
        !Reserve(jointBodies, jointBodyCapacity, 2 * count, UINT32_MAX)) {
        if (!rowsFailed) {
            rowsFailed = true;
            LogError("Tau::SolveContacts") << "Could not allocate the constraint rows; constraints go unsolved.\n";
        }
        return false;
    }
    rowsFailed = false;
    const bool withForces = !contactPass;
    zLinkedListCursor cursor;
    while (TauConstraint* c = constraints.NextAs<TauConstraint>(cursor)) {
        if (c->type == TauConstraint::TypeVelocity) {
            auto* drive = static_cast<TauVelocityConstraint*>(c);
            SolverBody* entry = drive->Enable != 0 ? ConstraintEntryOf(drive->anchor.Get(), withForces) : nullptr;
            if (entry != nullptr)
                drives[driveCount++] = {drive, entry};
            continue;
        }
        TauConstraintRow* rows = constraintRows + constraintRowCount;
        const uint32_t made = c->Rows(rows);
        for (uint32_t k = 0; k < made; ++k) {
            TauConstraintRow& row = rows[k];
            SolverBody* a = ConstraintEntryOf(row.anchor, withForces);
            SolverBody* b = ConstraintEntryOf(row.target, withForces);
            if (a == nullptr && b == nullptr) {
                // Neither end moves: the total starts over when one does.
                *row.total = 0.0f;
                continue;
            }
            for (SolverBody* entry : {a, b}) {
                if (entry != nullptr)
                    entry->held = 1;
            }
            row.Bind(a != nullptr ? a->linear.v : nullptr, a != nullptr ? a->angular.v : nullptr,
                     b != nullptr ? b->linear.v : nullptr, b != nullptr ? b->angular.v : nullptr, step,
                     TauConstraint::ErrorShare);
            *row.total = std::clamp(*row.total, row.lower, row.upper);
            constraintRows[constraintRowCount++] = row;
        }
    }
    return constraintRowCount != 0 || driveCount != 0;
}

void Tau::WarmStartConstraintRows()
{
    // The collision pass starts from a share of the last solve's totals,
    // once every row and contact has its goal from the velocities the step
    // moved the bodies by; the contact pass goes on from this step's, which
    // the velocities hold.
    for (uint32_t k = 0; k < constraintRowCount; ++k) {
        float& total = *constraintRows[k].total;
        total *= TauConstraint::WarmStartShare;
        constraintRows[k].Apply(total);
    }
}

void Tau::SolveConstraintRows(bool backward)
{
    for (uint32_t k = 0; k < constraintRowCount; ++k) {
        TauConstraintRow& row = constraintRows[backward ? constraintRowCount - 1 - k : k];
        row.Solve(*row.total);
    }
    for (uint32_t k = 0; k < driveCount; ++k)
        drives[k].constraint->Drive(drives[k].body->linear.v, drives[k].body->angular.v);
}

uint32_t Tau::FindCachedNode(const GColShape* a, const GColShape* b, const zVector& normal) const
{
    if (cacheIndexSize == 0 || cachedNodeCount == 0)
        return NoCachedNode;
    const uint32_t mask = cacheIndexSize - 1;
    const uint64_t serialA = SerialOf(a);
    const uint64_t serialB = SerialOf(b);
    for (uint32_t slot = HashShapes(serialA, serialB) & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = cacheIndex[slot];
        if (entry == NoCachedNode)
            return NoCachedNode;
        if (cachedNodes[entry].shapeA != serialA || cachedNodes[entry].shapeB != serialB)
            continue;
        // Mesh triangles of one shape pair make several nodes: the one
        // facing the same way is this one.
        uint32_t best = NoCachedNode;
        float bestDot = 0.9f;
        for (uint32_t k = entry; k != NoCachedNode; k = cachedNodes[k].nextSame) {
            const float d = cachedNodes[k].normal.Dot(normal);
            if (d > bestDot) {
                bestDot = d;
                best = k;
            }
        }
        return best;
    }
}

void Tau::IndexCache()
{
    // An empty cache is never looked up (FindCachedNode), and the index
    // keeps its largest size: not cleared for nothing at every step.
    if (cachedNodeCount == 0)
        return;
    for (uint32_t i = 0; i < cacheIndexSize; ++i)
        cacheIndex[i] = NoCachedNode;
    const uint32_t mask = cacheIndexSize - 1;
    for (uint32_t k = 0; k < cachedNodeCount; ++k) {
        CachedNode& c = cachedNodes[k];
        c.nextSame = NoCachedNode;
        // Nodes of the same shapes chain from the first one indexed.
        for (uint32_t slot = HashShapes(c.shapeA, c.shapeB) & mask;; slot = (slot + 1) & mask) {
            const uint32_t entry = cacheIndex[slot];
            if (entry == NoCachedNode) {
                cacheIndex[slot] = k;
                break;
            }
            if (cachedNodes[entry].shapeA == c.shapeA && cachedNodes[entry].shapeB == c.shapeB) {
                uint32_t last = entry;
                while (cachedNodes[last].nextSame != NoCachedNode)
                    last = cachedNodes[last].nextSame;
                cachedNodes[last].nextSame = k;
                break;
            }
        }
    }
}

void Tau::CacheContacts()
{
    if (cacheIndex == nullptr)
        return;
    uint32_t count = 0;
    uint32_t pointsKept = 0;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const SolverNode& s = solverNodes[i];
        if (s.pointCount == 0)
            continue;
        CachedNode& c = spareNodes[count++];
        c.shapeA = SerialOf(nodes[i].shapeA);
        c.shapeB = SerialOf(nodes[i].shapeB);
        c.normal = nodes[i].normal;
        c.firstPoint = pointsKept;
        c.pointCount = s.pointCount;
        c.age = 0;
        c.taken = 0;
        const zVector t1 = Get(s.tangents[0].v);
        const zVector t2 = Get(s.tangents[1].v);
        for (uint32_t j = 0; j < s.pointCount; ++j) {
            const SolverPoint& p = solverPoints[s.firstPoint + j];
            CachedPoint& out = sparePoints[pointsKept++];
            out.local = Get(p.local.v);
            out.normalImpulse = p.normalImpulse;
            out.friction = t1 * p.tangentImpulses[0] + t2 * p.tangentImpulses[1];
        }
    }
    // A contact this detection missed (bodies that met exactly, a point on
    // the rim) keeps its impulses for one more solve, as far as there is room.
    for (uint32_t k = 0; k < cachedNodeCount; ++k) {
        const CachedNode& old = cachedNodes[k];
        if (old.taken != 0 || old.age != 0 || count >= nodeCapacity || old.pointCount > pointCapacity - pointsKept)
            continue;
        CachedNode& c = spareNodes[count++];
        c = old;
        c.firstPoint = pointsKept;
        c.age = 1;
        std::copy(cachedPoints + old.firstPoint, cachedPoints + old.firstPoint + old.pointCount, sparePoints + pointsKept);
        pointsKept += old.pointCount;
    }
    std::swap(cachedNodes, spareNodes);
    std::swap(cachedPoints, sparePoints);
    cachedNodeCount = count;
    IndexCache();
}

TAVRIN_AVX2_CLONE uint32_t Tau::PrepareContactSolve(bool contactPass)
{
    uint32_t kept = 0;
    solverBodyCount = 0;
    solverBodies[2 * nodeCapacity] = SolverBody();
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const TauContactNode& node = nodes[i];
        SolverNode& s = solverNodes[i];
        // The bodies lie apart in memory: a later node's are asked for now,
        // what this loop and the rows' forming read of them.
        if (i + 4 < nodeCount) {
            for (const GColShape* shape : {nodes[i + 4].shapeA, nodes[i + 4].shapeB}) {
                if (const TauItem* ahead = GetBodyOf(shape)) {
                    __builtin_prefetch(&ahead->inverseMass);
                    __builtin_prefetch(&ahead->state.force);
                    __builtin_prefetch(&ahead->state.worldCenterOfMass);
                }
            }
        }
        s.pointCount = 0;
        s.firstPoint = node.firstPoint;
        TauItem* a = GetBodyOf(node.shapeA);
        TauItem* b = GetBodyOf(node.shapeB);
        const float invA = a != nullptr ? a->inverseMass : 0.0f;
        const float invB = b != nullptr ? b->inverseMass : 0.0f;
        if ((invA == 0.0f && invB == 0.0f) || a == b)
            continue;
        const bool movingA = Moves(a);
        const bool movingB = Moves(b);
        const bool pushA = movingA && (b == nullptr || (b->Flag & TauItem::FlagGhost) == 0);
        const bool pushB = movingB && (a == nullptr || (a->Flag & TauItem::FlagGhost) == 0);
        if (!pushA && !pushB)
            continue;
        s.slotA = SolverSlotOf(a, !contactPass);
        s.slotB = SolverSlotOf(b, !contactPass);
        s.massA = pushA ? invA : 0.0f;
        s.massB = pushB ? invB : 0.0f;
        const zVector n(node.normal.x, node.normal.y, node.normal.z);
        zVector t[2];
        TangentsOf(n, t[0], t[1]);
        Put(s.normal.v, n);
        Put(s.tangents[0].v, t[0]);
        Put(s.tangents[1].v, t[1]);
        s.friction = node.shapeA->DynamicFriction * node.shapeB->DynamicFriction;
        const float e = node.shapeA->Restitution + node.shapeB->Restitution;
        s.restitution = e < 0.0f ? 0.0f : (e > 1.0f ? 1.0f : e);
        // Points beyond the buffer are not the node's.
        uint32_t count = node.pointCount;
        if (node.firstPoint >= pointCapacity)
            count = 0;
        else if (count > pointCapacity - node.firstPoint)
            count = pointCapacity - node.firstPoint;
        s.pointCount = count;
        s.bodyA = a;
        s.bodyB = b;
        s.spinA = movingA && (a->Flag & TauItem::FlagMobile) == 0;
        s.spinB = movingB && (b->Flag & TauItem::FlagMobile) == 0;
        s.turnsA = pushA && s.spinA;
        s.turnsB = pushB && s.spinB;
        s.fixedA = a != nullptr && invA == 0.0f;
        s.fixedB = b != nullptr && invB == 0.0f;
        s.scaleA = s.scaleB = 1.0f;
        // The rows wait for the groups (GroupNodes), which form them by lane.
        const uint32_t cached = FindCachedNode(node.shapeA, node.shapeB, n);
        for (uint32_t j = 0; j < count; ++j) {
            const zVector& p = points[node.firstPoint + j].position;
            SolverPoint& sp = solverPoints[node.firstPoint + j];
            sp.normalImpulse = 0.0f;
            sp.tangentImpulses[0] = sp.tangentImpulses[1] = 0.0f;
            sp.pushImpulse = 0.0f;
            sp.bounce = 0.0f;
            sp.bounceImpulse = 0.0f;
            zVector local = p;
            if (node.shapeA != nullptr)
                local = TauMath::Transform(p, node.shapeA->worldInverse);
            Put(sp.local.v, local);
            if (cached == NoCachedNode)
                continue;
            CachedNode& c = cachedNodes[cached];
            c.taken = 1;
            const CachedPoint* nearest = nullptr;
            float nearestSquared = ContactMatchDistance * ContactMatchDistance;
            for (uint32_t m = 0; m < c.pointCount; ++m) {
                const CachedPoint& candidate = cachedPoints[c.firstPoint + m];
                const float squared = (candidate.local - local).SquaredLength();
                if (squared < nearestSquared) {
                    nearestSquared = squared;
                    nearest = &candidate;
                }
            }
            if (nearest == nullptr)
                continue;
            sp.normalImpulse = nearest->normalImpulse;
            sp.tangentImpulses[0] = nearest->friction.Dot(t[0]);
            sp.tangentImpulses[1] = nearest->friction.Dot(t[1]);
        }
        for (uint32_t j = 0; j < count; ++j) {
            const TauContactPoint& contact = points[node.firstPoint + j];
            SolverPoint& sp = solverPoints[node.firstPoint + j];
            sp.start.v[0] = sp.normalImpulse;
            sp.start.v[1] = sp.tangentImpulses[0];
            sp.start.v[2] = sp.tangentImpulses[1];
            // A depth past zero is a gap.
            sp.start.v[3] = std::isfinite(contact.depth) ? contact.depth : node.depth;
        }
        ++kept;
    }
    return kept;
}

void Tau::ApplyWarmStart()
{
    // The collision pass starts from the last solve's totals; the contact
    // pass goes on from this step's, which the velocities already hold.
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const SolverNode& s = solverNodes[i];
        if (s.pointCount == 0)
            continue;
        SolverBody& bodyA = solverBodies[s.slotA];
        SolverBody& bodyB = solverBodies[s.slotB];
        Lanes vA = Load(bodyA.linear.v);
        Lanes wA = Load(bodyA.angular.v);
        Lanes vB = Load(bodyB.linear.v);
        Lanes wB = Load(bodyB.angular.v);
        const Lanes directions[3] = {Load(s.normal.v), Load(s.tangents[0].v), Load(s.tangents[1].v)};
        const SolverLanePoint* lanePoints = solverLanePoints + solverGroups[s.group].firstPoint;
        for (uint32_t j = 0; j < s.pointCount; ++j) {
            const SolverPoint& p = solverPoints[s.firstPoint + j];
            const float impulses[3] = {p.normalImpulse, p.tangentImpulses[0], p.tangentImpulses[1]};
            for (int k = 0; k < 3; ++k) {
                if (impulses[k] == 0.0f)
                    continue;
                const SolverLaneRow& row = lanePoints[j].rows[k];
                vA = vA - Scale(directions[k], impulses[k] * s.massA);
                wA = wA - Scale(LaneOf(row.turnA, s.lane), impulses[k]);
                vB = vB + Scale(directions[k], impulses[k] * s.massB);
                wB = wB + Scale(LaneOf(row.turnB, s.lane), impulses[k]);
            }
        }
        // The empty entry takes no velocity.
        if (s.slotA != 2 * nodeCapacity) {
            Store(bodyA.linear.v, vA);
            Store(bodyA.angular.v, wA);
        }
        if (s.slotB != 2 * nodeCapacity) {
            Store(bodyB.linear.v, vB);
            Store(bodyB.angular.v, wB);
        }
    }
}

void Tau::OrderFromGround()
{
    const uint32_t empty = 2 * nodeCapacity;
    const uint32_t bodies = solverBodyCount;
    uint32_t* level = groundScratch;
    uint32_t* first = level + GroundStride(nodeCapacity);
    uint32_t* queue = first + GroundStride(nodeCapacity);
    uint32_t* links = queue + GroundStride(nodeCapacity);
    for (uint32_t i = 0; i <= bodies; ++i) {
        level[i] = NoLevel;
        first[i] = 0;
    }
    // Each body's nodes, side by side.
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const SolverNode& s = solverNodes[i];
        if (s.pointCount == 0)
            continue;
        if (s.slotA != empty)
            ++first[s.slotA + 1];
        if (s.slotB != empty)
            ++first[s.slotB + 1];
    }
    for (uint32_t i = 0; i < bodies; ++i) {
        first[i + 1] += first[i];
        queue[i] = first[i];
    }
    uint32_t queued = 0;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const SolverNode& s = solverNodes[i];
        if (s.pointCount == 0)
            continue;
        if (s.slotA != empty)
            links[queue[s.slotA]++] = i;
        if (s.slotB != empty)
            links[queue[s.slotB]++] = i;
    }
    // Level 0: the bodies touching one that does not move; then outwards.
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const SolverNode& s = solverNodes[i];
        if (s.pointCount == 0 || (s.slotA == empty) == (s.slotB == empty))
            continue;
        const uint32_t body = s.slotA == empty ? s.slotB : s.slotA;
        if (level[body] == NoLevel) {
            level[body] = 0;
            queue[queued++] = body;
        }
    }
    // A body a constraint holds carries what rests on it as the ground does.
    for (uint32_t body = 0; body < bodies; ++body) {
        if (solverBodies[body].held != 0 && level[body] == NoLevel) {
            level[body] = 0;
            queue[queued++] = body;
        }
    }
    for (uint32_t head = 0; head < queued; ++head) {
        const uint32_t body = queue[head];
        for (uint32_t k = first[body]; k < first[body + 1]; ++k) {
            const SolverNode& s = solverNodes[links[k]];
            const uint32_t other = s.slotA == body ? s.slotB : s.slotA;
            if (other != empty && level[other] == NoLevel) {
                level[other] = level[body] + 1;
                queue[queued++] = other;
            }
        }
    }
    // The nodes by the level of their lower body (those with a body that does
    // not move first, those out of reach last), in node order within a level.
    const auto keyOf = [&](const SolverNode& s) {
        if (s.slotA == empty || s.slotB == empty)
            return 0u;
        const uint32_t lower = std::min(level[s.slotA], level[s.slotB]);
        return lower == NoLevel ? bodies + 1 : lower + 1;
    };
    uint32_t* counts = queue;
    for (uint32_t k = 0; k <= bodies + 2; ++k)
        counts[k] = 0;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        SolverNode& s = solverNodes[i];
        s.carrier = 0;
        if (s.pointCount == 0)
            continue;
        ++counts[keyOf(s) + 1];
        if (s.slotA != empty && s.slotB != empty && level[s.slotA] != level[s.slotB])
            s.carrier = level[s.slotA] < level[s.slotB] ? 1 : 2;
    }
    for (uint32_t k = 0; k <= bodies + 1; ++k)
        counts[k + 1] += counts[k];
    groundOrderCount = counts[bodies + 2];
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const SolverNode& s = solverNodes[i];
        if (s.pointCount != 0)
            groundOrder[counts[keyOf(s)]++] = i;
    }
    // A light body under a heavy one is taken as heavier at that node.
    for (uint32_t i = 0; i < nodeCount; ++i) {
        SolverNode& s = solverNodes[i];
        if (s.carrier == 0 || s.pointCount == 0)
            continue;
        float& lower = s.carrier == 1 ? s.massA : s.massB;
        const float upper = s.carrier == 1 ? s.massB : s.massA;
        if (!(lower > CarriedMassRatio * upper))
            continue;
        const float scale = CarriedMassRatio * upper / lower;
        lower *= scale;
        // GroupNodes turns the carrier's rows by it.
        (s.carrier == 1 ? s.scaleA : s.scaleB) = scale;
    }
}

TAVRIN_AVX2_CLONE bool Tau::GroupNodes(bool contactPass)
{
    const uint32_t empty = 2 * nodeCapacity;
    // Short of memory, the groups and rows keep the room they have and the
    // nodes past it go unsolved, as past the buffers' cap.
    bool whole = Reserve(solverGroups, solverGroupCapacity, groundOrderCount, nodeCapacity);
    // Each node joins the first group with room after every group holding
    // one of its moving bodies, or starts a new one. Two nodes of one body
    // then keep their order, and nodes of different bodies give the same
    // bits in either order, so the groups solve as the order itself does.
    // The earliest group, whatever its point count: a pile whose bodies each
    // touch dozens of others fills its lanes only then, since a later group
    // would hold the node's bodies back from the groups before it.
    uint32_t* lastGroup = groundScratch;
    for (uint32_t i = 0; i < solverBodyCount; ++i)
        lastGroup[i] = 0;
    const uint32_t laneLimit = std::clamp<uint32_t>(SolverLanes, 1, 4);
    // A full group leads on to the next (union-find with path halving, past
    // lastGroup's room of 2 n + 3), so that the first group with room from
    // one on is found in nearly constant time; the one past the last group
    // made stands for a new one.
    uint32_t* nextOpen = groundScratch + GroundStride(nodeCapacity);
    for (uint32_t k = 0; k <= groundOrderCount; ++k)
        nextOpen[k] = k;
    solverGroupCount = 0;
    for (uint32_t k = 0; k < groundOrderCount; ++k) {
        const uint32_t i = groundOrder[k];
        SolverNode& s = solverNodes[i];
        // Groups are counted from 1 in lastGroup: 0 is none.
        uint32_t index = 0;
        for (const uint32_t slot : {s.slotA, s.slotB}) {
            if (slot != empty)
                index = std::max(index, lastGroup[slot]);
        }
        while (nextOpen[index] != index) {
            nextOpen[index] = nextOpen[nextOpen[index]];
            index = nextOpen[index];
        }
        if (index == solverGroupCount) {
            if (solverGroupCount == solverGroupCapacity) {
                s.pointCount = 0;
                continue;
            }
            ++solverGroupCount;
            SolverGroup& g = solverGroups[index];
            g.laneCount = 0;
            g.pointCount = g.sharedPoints = s.pointCount;
            g.lanePoints = SolverVector();
            for (uint32_t lane = 0; lane < 4; ++lane)
                g.slotA[lane] = g.slotB[lane] = empty;
        }
        SolverGroup& g = solverGroups[index];
        g.nodes[g.laneCount] = i;
        g.slotA[g.laneCount] = s.slotA;
        g.slotB[g.laneCount] = s.slotB;
        g.lanePoints.v[g.laneCount] = static_cast<float>(s.pointCount);
        g.pointCount = std::max(g.pointCount, s.pointCount);
        g.sharedPoints = std::min(g.sharedPoints, s.pointCount);
        if (++g.laneCount == laneLimit)
            nextOpen[index] = index + 1;
        for (const uint32_t slot : {s.slotA, s.slotB}) {
            if (slot != empty)
                lastGroup[slot] = index + 1;
        }
    }
    // The groups' points by lane, in the groups' order.
    uint32_t lanePoints = 0;
    for (uint32_t k = 0; k < solverGroupCount; ++k) {
        solverGroups[k].firstPoint = lanePoints;
        lanePoints += solverGroups[k].pointCount;
    }
    if (!Reserve(solverLanePoints, solverLanePointCapacity, lanePoints, pointCapacity)) {
        // The groups take their points in order: those past the rows go.
        whole = false;
        uint32_t kept = 0;
        while (kept < solverGroupCount &&
               solverGroups[kept].firstPoint + solverGroups[kept].pointCount <= solverLanePointCapacity)
            ++kept;
        for (uint32_t k = kept; k < solverGroupCount; ++k) {
            for (uint32_t lane = 0; lane < solverGroups[k].laneCount; ++lane)
                solverNodes[solverGroups[k].nodes[lane]].pointCount = 0;
        }
        solverGroupCount = kept;
    }
    // Each lane takes its node's values, its rows formed here by axis, four
    // nodes at a time, with the arithmetic a node alone would have; a lane
    // without a node takes zeros.
    static const SolverNode noNode;
    const float rate = 1.0f / step;
    const Wide zero = Splat(0.0f);
    const Wide one = Splat(1.0f);
    Wide axes[3];
    const auto byAxis = [&](const SolverVector* const* in, SolverVector* out) {
        Transpose(in[0]->v, in[1]->v, in[2]->v, in[3]->v, axes);
        for (int axis = 0; axis < 3; ++axis)
            Store(out[axis].v, axes[axis]);
    };
    const auto bodyAxes = [&](const uint32_t* slots, SolverVector SolverBody::*member) {
        Wide in[3];
        Transpose((solverBodies[slots[0]].*member).v, (solverBodies[slots[1]].*member).v,
                  (solverBodies[slots[2]].*member).v, (solverBodies[slots[3]].*member).v, in);
        return Wide3{in[0], in[1], in[2]};
    };
    for (uint32_t k = 0; k < solverGroupCount; ++k) {
        SolverGroup& group = solverGroups[k];
        const SolverNode* lanes[4];
        for (uint32_t lane = 0; lane < 4; ++lane) {
            lanes[lane] = &noNode;
            if (lane < group.laneCount) {
                SolverNode& s = solverNodes[group.nodes[lane]];
                s.group = k;
                s.lane = lane;
                lanes[lane] = &s;
            }
        }
        const SolverVector* in[4];
        for (int lane = 0; lane < 4; ++lane)
            in[lane] = &lanes[lane]->normal;
        byAxis(in, group.normal);
        for (int t = 0; t < 2; ++t) {
            for (int lane = 0; lane < 4; ++lane)
                in[lane] = &lanes[lane]->tangents[t];
            byAxis(in, group.tangents[t]);
        }
        // What each lane's bodies give every point of the node: which rows
        // they take part in, their inverse inertias and velocities; a lane
        // without a body reads zeros.
        alignas(16) static const float nothing[12] = {};
        const float* centreA[4];
        const float* centreB[4];
        const float* fixedLinearA[4];
        const float* fixedAngularA[4];
        const float* fixedLinearB[4];
        const float* fixedAngularB[4];
        const float* inertiaA[4];
        const float* inertiaB[4];
        for (int lane = 0; lane < 4; ++lane) {
            const SolverNode& s = *lanes[lane];
            group.massA.v[lane] = s.massA;
            group.massB.v[lane] = s.massB;
            group.friction.v[lane] = s.friction;
            const TauItem* a = s.bodyA;
            const TauItem* b = s.bodyB;
            centreA[lane] = a != nullptr ? &a->state.worldCenterOfMass.x : nothing;
            centreB[lane] = b != nullptr ? &b->state.worldCenterOfMass.x : nothing;
            fixedLinearA[lane] = s.fixedA ? &a->state.linearVelocity.x : nothing;
            fixedAngularA[lane] = s.fixedA ? &a->state.angularVelocity.x : nothing;
            fixedLinearB[lane] = s.fixedB ? &b->state.linearVelocity.x : nothing;
            fixedAngularB[lane] = s.fixedB ? &b->state.angularVelocity.x : nothing;
            inertiaA[lane] = s.turnsA ? a->state.worldInverseInertia.m : nothing;
            inertiaB[lane] = s.turnsB ? b->state.worldInverseInertia.m : nothing;
        }
        // 1 in the lanes whose node passes the test, else 0.
        const auto where = [&](auto test) {
            return Gather(test(*lanes[0]) ? 1.0f : 0.0f, test(*lanes[1]) ? 1.0f : 0.0f, test(*lanes[2]) ? 1.0f : 0.0f,
                          test(*lanes[3]) ? 1.0f : 0.0f);
        };
        const auto mobile = [](const TauItem* body) { return body != nullptr && (body->Flag & TauItem::FlagMobile) != 0; };
        const auto across = [&](const float* const* values, int at) {
            return Gather(values[0][at], values[1][at], values[2][at], values[3][at]);
        };
        const auto byLane = [&](const float* const* values) {
            Wide in[3];
            Transpose(values[0], values[1], values[2], values[3], in);
            return Wide3{in[0], in[1], in[2]};
        };
        const Wide spinA = where([](const SolverNode& s) { return s.spinA != 0; });
        const Wide spinB = where([](const SolverNode& s) { return s.spinB != 0; });
        const Wide turnsA = where([](const SolverNode& s) { return s.turnsA != 0; });
        const Wide turnsB = where([](const SolverNode& s) { return s.turnsB != 0; });
        const Wide fixedA = where([](const SolverNode& s) { return s.fixedA != 0; });
        const Wide fixedB = where([](const SolverNode& s) { return s.fixedB != 0; });
        const Wide mobileA = where([&](const SolverNode& s) { return mobile(s.bodyA); });
        const Wide mobileB = where([&](const SolverNode& s) { return mobile(s.bodyB); });
        const Wide hasA = where([](const SolverNode& s) { return s.bodyA != nullptr; });
        const Wide hasB = where([](const SolverNode& s) { return s.bodyB != nullptr; });
        const Wide scaleA = Gather(lanes[0]->scaleA, lanes[1]->scaleA, lanes[2]->scaleA, lanes[3]->scaleA);
        const Wide scaleB = Gather(lanes[0]->scaleB, lanes[1]->scaleB, lanes[2]->scaleB, lanes[3]->scaleB);
        Wide inverseInertia[2][9];
        for (int m = 0; m < 9; ++m) {
            inverseInertia[0][m] = across(inertiaA, m);
            inverseInertia[1][m] = across(inertiaB, m);
        }
        const Wide3 comA = byLane(centreA);
        const Wide3 comB = byLane(centreB);
        const Wide3 staticLinearA = byLane(fixedLinearA);
        const Wide3 staticAngularA = byLane(fixedAngularA);
        const Wide3 staticLinearB = byLane(fixedLinearB);
        const Wide3 staticAngularB = byLane(fixedAngularB);
        const Wide massA = Load(group.massA.v);
        const Wide massB = Load(group.massB.v);
        const Wide massSum = massA + massB;
        const Wide3 vA = bodyAxes(group.slotA, &SolverBody::linear);
        const Wide3 wA = bodyAxes(group.slotA, &SolverBody::angular);
        const Wide3 vB = bodyAxes(group.slotB, &SolverBody::linear);
        const Wide3 wB = bodyAxes(group.slotB, &SolverBody::angular);
        const Wide3 directions[3] = {Load3(group.normal), Load3(group.tangents[0]), Load3(group.tangents[1])};
        const Wide real = where([&](const SolverNode& s) { return &s != &noNode; });
        group.pushing = 0;
        for (uint32_t j = 0; j < group.pointCount; ++j) {
            SolverLanePoint& out = solverLanePoints[group.firstPoint + j];
            const float* position[4];
            const float* startOf[4];
            for (uint32_t lane = 0; lane < 4; ++lane) {
                position[lane] = nothing;
                startOf[lane] = nothing;
                if (j < lanes[lane]->pointCount) {
                    position[lane] = &points[lanes[lane]->firstPoint + j].position.x;
                    startOf[lane] = solverPoints[lanes[lane]->firstPoint + j].start.v;
                }
            }
            // The lanes whose node has this point; the others take no mass
            // along any row, so that their friction never asks for the cone's
            // scale (the passes then give them back their velocities).
            const Wide live = Gather(j < lanes[0]->pointCount ? 1.0f : 0.0f, j < lanes[1]->pointCount ? 1.0f : 0.0f,
                                     j < lanes[2]->pointCount ? 1.0f : 0.0f, j < lanes[3]->pointCount ? 1.0f : 0.0f);
            const Wide3 p = byLane(position);
            Wide starting[4];
            Transpose(startOf[0], startOf[1], startOf[2], startOf[3], starting, 4);
            const Wide3 rA = Where(hasA, p - comA);
            const Wide3 rB = Where(hasB, p - comB);
            // The point's velocity on a body the solve does not move: a
            // static body moves by its own velocity through the step (an
            // item moved by its scene has the velocity of its last frame's
            // move), a sleeping one not at all.
            const Wide3 fixedVelocityA =
                Where(fixedA, Choose(mobileA, staticLinearA, staticLinearA + Cross(staticAngularA, rA)));
            const Wide3 fixedVelocityB =
                Where(fixedB, Choose(mobileB, staticLinearB, staticLinearB + Cross(staticAngularB, rB)));
            for (int r = 0; r < 3; ++r) {
                const Wide3& d = directions[r];
                SolverLaneRow& row = out.rows[r];
                const Wide3 armA = Where(spinA, Cross(rA, d));
                const Wide3 armB = Where(spinB, Cross(rB, d));
                const Wide3 turnA = Where(turnsA, Rotate(armA, inverseInertia[0])) * scaleA;
                const Wide3 turnB = Where(turnsB, Rotate(armB, inverseInertia[1])) * scaleB;
                Store3(row.armA, armA);
                Store3(row.armB, armB);
                Store3(row.turnA, turnA);
                Store3(row.turnB, turnB);
                const Wide K = (massSum + Dot(armA, turnA)) + Dot(armB, turnB);
                Store(row.mass.v, Where(live, SelectAbove(K, zero, one / K, zero)));
                Store(row.offset.v, Dot(d, fixedVelocityB) - Dot(d, fixedVelocityA));
            }
            // Separating speed before the passes; the poses the detection
            // saw moved by it over the step.
            const SolverLaneRow& normal = out.rows[0];
            const Wide separating = (((Dot(directions[0], vB) + Dot(wB, Load3(normal.armB))) - Dot(directions[0], vA)) -
                                     Dot(wA, Load3(normal.armA))) +
                                    Load(normal.offset.v);
            const Wide start = starting[3] - Scale(separating, step);
            // Bodies apart at the start close the gap and no more, down to
            // resting PenetrationSlop deep (a contact rounding could otherwise
            // find apart is then always found); bodies deeper stop closing,
            // and the correction parts them. Bodies less than RestingGap
            // apart stop closing too: the correction leaves gaps that small,
            // and closing them through the velocities would turn its moves
            // into motion, step after step. Lanes without a node keep zeros.
            const Wide slop = Splat(PenetrationSlop);
            const Wide room = start + slop;
            const Wide target =
                Where(real, SelectAbove(room, Splat(RestingGap), Scale(Scale(room, -1.0f), rate), zero));
            Wide pushTarget = zero;
            if (!contactPass) {
                const Wide deeper = Scale(start, -1.0f);
                pushTarget = Where(real, SelectAbove(deeper, slop, Scale(Scale(deeper - slop, PenetrationShare), rate), zero));
            }
            Store(out.target.v, target);
            Store(out.pushTarget.v, pushTarget);
            if (AnyAbove(pushTarget, zero))
                group.pushing = 1;
            Store(out.normalImpulse.v, starting[0]);
            Store(out.tangentImpulses[0].v, starting[1]);
            Store(out.tangentImpulses[1].v, starting[2]);
            Store(out.pushImpulse.v, zero);
            alignas(16) float approach[4];
            alignas(16) float targets[4];
            Store(approach, Scale(separating, -1.0f));
            Store(targets, target);
            for (uint32_t lane = 0; lane < group.laneCount; ++lane) {
                if (j >= lanes[lane]->pointCount)
                    continue;
                SolverPoint& sp = solverPoints[lanes[lane]->firstPoint + j];
                sp.approach = approach[lane];
                sp.target = targets[lane];
            }
        }
    }
    return whole;
}

void Tau::UngroupTotals()
{
    for (uint32_t k = 0; k < solverGroupCount; ++k) {
        const SolverGroup& group = solverGroups[k];
        for (uint32_t lane = 0; lane < group.laneCount; ++lane) {
            const SolverNode& s = solverNodes[group.nodes[lane]];
            for (uint32_t j = 0; j < s.pointCount; ++j) {
                const SolverLanePoint& in = solverLanePoints[group.firstPoint + j];
                SolverPoint& p = solverPoints[s.firstPoint + j];
                p.normalImpulse = in.normalImpulse.v[lane];
                p.tangentImpulses[0] = in.tangentImpulses[0].v[lane];
                p.tangentImpulses[1] = in.tangentImpulses[1].v[lane];
                p.pushImpulse = in.pushImpulse.v[lane];
            }
        }
    }
}

template <bool Push>
TAVRIN_AVX2_CLONE void Tau::SolveGroup(const SolverGroup& g, bool backward)
{
    const uint32_t empty = 2 * nodeCapacity;
    const uint32_t count = g.pointCount;
    SolverBody* a[4];
    SolverBody* b[4];
    for (int lane = 0; lane < 4; ++lane) {
        a[lane] = &solverBodies[g.slotA[lane]];
        b[lane] = &solverBodies[g.slotB[lane]];
    }
    // The bodies' velocities stay in locals, by axis, for the group's points.
    Wide in[3];
    Transpose(a[0]->linear.v, a[1]->linear.v, a[2]->linear.v, a[3]->linear.v, in);
    Wide3 vA{in[0], in[1], in[2]};
    Transpose(a[0]->angular.v, a[1]->angular.v, a[2]->angular.v, a[3]->angular.v, in);
    Wide3 wA{in[0], in[1], in[2]};
    Transpose(b[0]->linear.v, b[1]->linear.v, b[2]->linear.v, b[3]->linear.v, in);
    Wide3 vB{in[0], in[1], in[2]};
    Transpose(b[0]->angular.v, b[1]->angular.v, b[2]->angular.v, b[3]->angular.v, in);
    Wide3 wB{in[0], in[1], in[2]};
    Wide3 pvA{};
    Wide3 pwA{};
    Wide3 pvB{};
    Wide3 pwB{};
    bool pushes = false;
    if (Push) {
        Transpose(a[0]->pushLinear.v, a[1]->pushLinear.v, a[2]->pushLinear.v, a[3]->pushLinear.v, in);
        pvA = {in[0], in[1], in[2]};
        Transpose(a[0]->pushAngular.v, a[1]->pushAngular.v, a[2]->pushAngular.v, a[3]->pushAngular.v, in);
        pwA = {in[0], in[1], in[2]};
        Transpose(b[0]->pushLinear.v, b[1]->pushLinear.v, b[2]->pushLinear.v, b[3]->pushLinear.v, in);
        pvB = {in[0], in[1], in[2]};
        Transpose(b[0]->pushAngular.v, b[1]->pushAngular.v, b[2]->pushAngular.v, b[3]->pushAngular.v, in);
        pwB = {in[0], in[1], in[2]};
        // Nothing to correct and no correction brought in by the bodies: the
        // rows would change nothing (their totals stay zero), so they are skipped.
        pushes = g.pushing != 0 || AnyAbove((Dot(pvA, pvA) + Dot(pwA, pwA)) + (Dot(pvB, pvB) + Dot(pwB, pwB)), Splat(0.0f));
    }
    const Wide3 n = Load3(g.normal);
    const Wide3 t0 = Load3(g.tangents[0]);
    const Wide3 t1 = Load3(g.tangents[1]);
    const Wide massA = Load(g.massA.v);
    const Wide massB = Load(g.massB.v);
    const Wide friction = Load(g.friction.v);
    SolverLanePoint* first = solverLanePoints + g.firstPoint;
    // Past the points every lane has (Padded), a lane whose node has no
    // point at takes nothing from it: its velocities go back to the bits they
    // were before the point.
    const Wide lanePoints = Load(g.lanePoints.v);
    const uint32_t shared = g.sharedPoints;
    const auto giveBack = [&](uint32_t at, const Wide3* kept) {
        const Wide atPoint = Splat(static_cast<float>(at));
        const auto back = [&](Wide3& v, const Wide3& old) {
            v = {SelectAbove(lanePoints, atPoint, v.x, old.x), SelectAbove(lanePoints, atPoint, v.y, old.y),
                 SelectAbove(lanePoints, atPoint, v.z, old.z)};
        };
        back(vA, kept[0]);
        back(wA, kept[1]);
        back(vB, kept[2]);
        back(wB, kept[3]);
        if (Push) {
            back(pvA, kept[4]);
            back(pwA, kept[5]);
            back(pvB, kept[6]);
            back(pwB, kept[7]);
        }
    };
    // One normal row: the total moves towards what brings the separating
    // speed to target, never below zero, and the change goes to the bodies.
    const auto normal = [&](SolverLanePoint& p) {
        const SolverLaneRow& row = p.rows[0];
        const Wide separating =
            (Dot(n, vB - vA) + (Dot(wB, Load3(row.armB)) - Dot(wA, Load3(row.armA)))) + Load(row.offset.v);
        const Wide total = Load(p.normalImpulse.v);
        const Wide next = NotBelowZero(total + (Load(p.target.v) - separating) * Load(row.mass.v));
        const Wide change = next - total;
        Store(p.normalImpulse.v, next);
        vA = vA - n * (change * massA);
        wA = wA - Load3(row.turnA) * change;
        vB = vB + n * (change * massB);
        wB = wB + Load3(row.turnB) * change;
    };
    // The correction's row: the normal row again, on the correction's own
    // velocities (linear and about the centre of mass), towards the
    // separating speed that takes away the point's share of penetration;
    // every point's total stays at zero or above, so that a point not deep
    // enough to be corrected holds against what the others turn into it.
    const auto push = [&](SolverLanePoint& p) {
        const SolverLaneRow& row = p.rows[0];
        const Wide parting = Dot(n, pvB - pvA) + (Dot(pwB, Load3(row.armB)) - Dot(pwA, Load3(row.armA)));
        const Wide total = Load(p.pushImpulse.v);
        const Wide next = NotBelowZero(total + (Load(p.pushTarget.v) - parting) * Load(row.mass.v));
        const Wide change = next - total;
        Store(p.pushImpulse.v, next);
        pvA = pvA - n * (change * massA);
        pwA = pwA - Load3(row.turnA) * change;
        pvB = pvB + n * (change * massB);
        pwB = pwB + Load3(row.turnB) * change;
    };
    const std::false_type whole;
    const std::true_type padding;
    const auto point = [&](auto padded, uint32_t at) {
        const Wide3 kept[8] = {vA, wA, vB, wB, pvA, pwA, pvB, pwB};
        SolverLanePoint& p = first[at];
        // Friction first, within the cone the normal total allows; both
        // directions from the same velocities.
        const SolverLaneRow& r0 = p.rows[1];
        const SolverLaneRow& r1 = p.rows[2];
        const Wide3 dv = vB - vA;
        const Wide v0 =
            (Dot(t0, dv) + (Dot(wB, Load3(r0.armB)) - Dot(wA, Load3(r0.armA)))) + Load(r0.offset.v);
        const Wide v1 =
            (Dot(t1, dv) + (Dot(wB, Load3(r1.armB)) - Dot(wA, Load3(r1.armA)))) + Load(r1.offset.v);
        const Wide old0 = Load(p.tangentImpulses[0].v);
        const Wide old1 = Load(p.tangentImpulses[1].v);
        Wide along0 = old0 - v0 * Load(r0.mass.v);
        Wide along1 = old1 - v1 * Load(r1.mass.v);
        const Wide limit = friction * Load(p.normalImpulse.v);
        const Wide squared = along0 * along0 + along1 * along1;
        // Only the lanes past the limit take the scale (where the others
        // would divide by zero); mostly none does.
        const Wide limitSquared = limit * limit;
        if (AnyAbove(squared, limitSquared)) {
            // A lane whose limit is zero (a point that holds nothing) scales
            // by that zero whatever its length: when no other lane is past
            // its limit, the quotient is the limit itself, bit for bit.
            const Wide scale = AnyAbove(squared, SelectAbove(limit, Splat(0.0f), limitSquared, Splat(INFINITY)))
                                   ? limit / SquareRoot(squared)
                                   : limit;
            along0 = SelectAbove(squared, limitSquared, along0 * scale, along0);
            along1 = SelectAbove(squared, limitSquared, along1 * scale, along1);
        }
        const Wide change0 = along0 - old0;
        const Wide change1 = along1 - old1;
        Store(p.tangentImpulses[0].v, along0);
        Store(p.tangentImpulses[1].v, along1);
        const Wide3 linear = t0 * change0 + t1 * change1;
        vA = vA - linear * massA;
        wA = wA - (Load3(r0.turnA) * change0 + Load3(r1.turnA) * change1);
        vB = vB + linear * massB;
        wB = wB + (Load3(r0.turnB) * change0 + Load3(r1.turnB) * change1);
        normal(p);
        if (pushes)
            push(p);
        if constexpr (decltype(padded)::value)
            giveBack(at, kept);
    };
    // The normals (and the correction's) once more the other way: one way
    // alone gives the first point more than its share, which turns a box
    // resting on four, and a column of them rocks (turned by the correction
    // that way, it flies apart).
    const auto normals = [&](auto padded, uint32_t at) {
        const Wide3 kept[8] = {vA, wA, vB, wB, pvA, pwA, pvB, pwB};
        normal(first[at]);
        if (pushes)
            push(first[at]);
        if constexpr (decltype(padded)::value)
            giveBack(at, kept);
    };
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t at = backward ? count - 1 - j : j;
        if (at < shared)
            point(whole, at);
        else
            point(padding, at);
    }
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t at = backward ? j : count - 1 - j;
        if (at < shared)
            normals(whole, at);
        else
            normals(padding, at);
    }
    // Lanes whose body the solve does not move write to a sink.
    SolverBody* toA[4];
    SolverBody* toB[4];
    for (int lane = 0; lane < 4; ++lane) {
        toA[lane] = g.slotA[lane] != empty ? a[lane] : &solverSink;
        toB[lane] = g.slotB[lane] != empty ? b[lane] : &solverSink;
    }
    const auto put = [&](const Wide3& v, SolverVector SolverBody::*member, SolverBody* const* to) {
        const Wide axes[3] = {v.x, v.y, v.z};
        Untranspose(axes, (to[0]->*member).v, (to[1]->*member).v, (to[2]->*member).v, (to[3]->*member).v);
    };
    put(vA, &SolverBody::linear, toA);
    put(wA, &SolverBody::angular, toA);
    put(vB, &SolverBody::linear, toB);
    put(wB, &SolverBody::angular, toB);
    if (pushes) {
        put(pvA, &SolverBody::pushLinear, toA);
        put(pwA, &SolverBody::pushAngular, toA);
        put(pvB, &SolverBody::pushLinear, toB);
        put(pwB, &SolverBody::pushAngular, toB);
    }
}

void Tau::SolvePasses(bool contactPass)
{
    // The nodes from the ground up and back down, in turn: a column's
    // weight and its support then travel its whole height in one pass. The
    // constraints' rows hold their bodies as the ground holds those on it:
    // first on the way up, last on the way down. Both sets of passes end
    // together.
    const uint32_t contactPasses = solverGroupCount != 0 ? ContactIteration : 0;
    const uint32_t rowPasses = constraintRowCount != 0 || driveCount != 0 ? ConstraintIteration : 0;
    const uint32_t passes = std::max(contactPasses, rowPasses);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        const bool contacts = pass + contactPasses >= passes;
        const bool rows = pass + rowPasses >= passes;
        const bool backward = ((contacts ? pass + contactPasses - passes : pass + rowPasses - passes) & 1) == 0;
        if (rows && !backward)
            SolveConstraintRows(false);
        if (contacts) {
            for (uint32_t k = 0; k < solverGroupCount; ++k) {
                const SolverGroup& g = solverGroups[backward ? solverGroupCount - 1 - k : k];
                if (contactPass)
                    SolveGroup<false>(g, backward);
                else
                    SolveGroup<true>(g, backward);
            }
        }
        if (rows && backward)
            SolveConstraintRows(true);
    }
    UngroupTotals();
    // A carrier a constraint holds took only its scaled share of its
    // contacts' impulses: it takes the rest now, and its rows take that up
    // over as many passes again, with the contacts of the carriers, so that
    // what rests on it moves with it as it would.
    const uint32_t carrying = rowPasses != 0 ? CarryHeldShare(contactPass) : 0;
    if (carrying == 0)
        return;
    const uint32_t* groups = groundScratch;
    for (uint32_t pass = 0; pass < rowPasses; ++pass) {
        const bool backward = (pass & 1) == 0;
        if (!backward)
            SolveConstraintRows(false);
        for (uint32_t k = 0; k < carrying; ++k)
            SolveGroup<false>(solverGroups[groups[backward ? carrying - 1 - k : k]], backward);
        if (backward)
            SolveConstraintRows(true);
    }
    UngroupTotals();
}

uint32_t Tau::CarryHeldShare(bool contactPass)
{
    const uint32_t empty = 2 * nodeCapacity;
    const auto carrierOf = [&](const SolverNode& s) -> SolverBody* {
        if (s.pointCount == 0 || s.carrier == 0)
            return nullptr;
        const uint32_t slot = s.carrier == 1 ? s.slotA : s.slotB;
        const float scale = s.carrier == 1 ? s.scaleA : s.scaleB;
        if (slot == empty || !(scale < 1.0f) || solverBodies[slot].held == 0)
            return nullptr;
        return &solverBodies[slot];
    };
    // Each such carrier counts at its nodes' least scale until the solve
    // ends: its rows then take up the rest as the node's impulses did their
    // share. The groups of its nodes, in the passes' order, go to the scratch.
    uint32_t* groups = groundScratch;
    for (uint32_t k = 0; k < solverGroupCount; ++k)
        groups[k] = 0;
    bool any = false;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const SolverNode& s = solverNodes[i];
        SolverBody* entry = carrierOf(s);
        if (entry == nullptr)
            continue;
        entry->carried = std::min(entry->carried, s.carrier == 1 ? s.scaleA : s.scaleB);
        groups[s.group] = 1;
        any = true;
    }
    if (!any)
        return 0;
    uint32_t count = 0;
    for (uint32_t k = 0; k < solverGroupCount; ++k) {
        if (groups[k] != 0)
            groups[count++] = k;
    }
    // The rows hold the velocities the passes reached: they take up the
    // carriers' rest of the impulses and nothing else.
    for (uint32_t k = 0; k < constraintRowCount; ++k) {
        TauConstraintRow& row = constraintRows[k];
        row.goal = row.Speed();
        bool heavier = false;
        for (TauItem* body : {row.anchor, row.target}) {
            if (body == nullptr || body->solverSlot >= solverBodyCount || solverBodies[body->solverSlot].body != body)
                continue;
            const SolverBody& entry = solverBodies[body->solverSlot];
            if (entry.carried == 1.0f)
                continue;
            if (row.linearA == entry.linear.v) {
                row.massA *= entry.carried;
                row.turnA = row.turnA * entry.carried;
            } else if (row.linearB == entry.linear.v) {
                row.massB *= entry.carried;
                row.turnB = row.turnB * entry.carried;
            }
            heavier = true;
        }
        if (heavier) {
            const float inverse = (row.massA + row.massB + row.armA.Dot(row.turnA)) + row.armB.Dot(row.turnB);
            row.mass = inverse > 0.0f ? row.strength / inverse : 0.0f;
        }
    }
    // The rest of each point's totals: the collision pass applied its
    // starting totals as its passes' (scaled), the contact pass went on from
    // the collision pass's, which the carrier took whole.
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const SolverNode& s = solverNodes[i];
        SolverBody* entry = carrierOf(s);
        if (entry == nullptr)
            continue;
        const bool a = s.carrier == 1;
        const TauItem* body = entry->body;
        const zVector n = Get(s.normal.v);
        const zVector t0 = Get(s.tangents[0].v);
        const zVector t1 = Get(s.tangents[1].v);
        const float from = contactPass ? 1.0f : 0.0f;
        zVector linear = Zero;
        zVector angular = Zero;
        for (uint32_t j = 0; j < s.pointCount; ++j) {
            const SolverPoint& p = solverPoints[s.firstPoint + j];
            const zVector impulse = (n * (p.normalImpulse - from * p.start.v[0]) +
                                     t0 * (p.tangentImpulses[0] - from * p.start.v[1])) +
                                    t1 * (p.tangentImpulses[1] - from * p.start.v[2]);
            linear = linear + impulse;
            angular = angular + Cross(points[s.firstPoint + j].position - body->state.worldCenterOfMass, impulse);
        }
        // The impulses push b along them and a against them; the carrier
        // moves as the heavier body its rows now take it for.
        const float rest = (a ? -1.0f : 1.0f) * (1.0f - (a ? s.scaleA : s.scaleB)) * entry->carried;
        Put(entry->linear.v, Get(entry->linear.v) + linear * (rest * body->inverseMass));
        if (a ? s.turnsA != 0 : s.turnsB != 0)
            Put(entry->angular.v, Get(entry->angular.v) + Rotate(angular, body->state.worldInverseInertia) * rest);
    }
    return count;
}

bool Tau::SolveBounces()
{
    // A contact that held against an approach faster than BounceSpeed is to
    // leave at its restitution times that speed; the passes left it closing
    // (or parting) at its target.
    bool any = false;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const SolverNode& s = solverNodes[i];
        for (uint32_t j = 0; j < s.pointCount; ++j) {
            SolverPoint& p = solverPoints[s.firstPoint + j];
            p.bounce = 0.0f;
            if (s.restitution > 0.0f && p.normalImpulse > 0.0f && p.approach > BounceSpeed) {
                p.bounce = s.restitution * p.approach - p.target;
                any = true;
            }
        }
    }
    if (!any)
        return false;
    // Only the nodes with a point that bounces, in the passes' order: the
    // others would leave every velocity as it is.
    uint32_t* bouncing = groundScratch;
    uint32_t bouncingCount = 0;
    for (uint32_t k = 0; k < groundOrderCount; ++k) {
        const SolverNode& s = solverNodes[groundOrder[k]];
        for (uint32_t j = 0; j < s.pointCount; ++j) {
            if (solverPoints[s.firstPoint + j].bounce != 0.0f) {
                bouncing[bouncingCount++] = groundOrder[k];
                break;
            }
        }
    }
    const uint32_t empty = 2 * nodeCapacity;
    for (uint32_t pass = 0; pass < ContactIteration; ++pass) {
        const bool backward = (pass & 1) == 0;
        for (uint32_t k = 0; k < bouncingCount; ++k) {
            const SolverNode& s = solverNodes[bouncing[backward ? bouncingCount - 1 - k : k]];
            SolverBody& bodyA = solverBodies[s.slotA];
            SolverBody& bodyB = solverBodies[s.slotB];
            Lanes vA = Load(bodyA.bounceLinear.v);
            Lanes wA = Load(bodyA.bounceAngular.v);
            Lanes vB = Load(bodyB.bounceLinear.v);
            Lanes wB = Load(bodyB.bounceAngular.v);
            const Lanes n = Load(s.normal.v);
            const SolverLanePoint* lanePoints = solverLanePoints + solverGroups[s.group].firstPoint;
            for (uint32_t j = 0; j < s.pointCount; ++j) {
                const uint32_t at = backward ? s.pointCount - 1 - j : j;
                SolverPoint& p = solverPoints[s.firstPoint + at];
                if (p.bounce == 0.0f)
                    continue;
                const SolverLaneRow& row = lanePoints[at].rows[0];
                NormalRow(n, LaneOf(row.armA, s.lane), LaneOf(row.armB, s.lane), LaneOf(row.turnA, s.lane),
                          LaneOf(row.turnB, s.lane), 0.0f, row.mass.v[s.lane], p.bounce, s.massA, s.massB, p.bounceImpulse,
                          vA, wA, vB, wB);
            }
            if (s.slotA != empty) {
                Store(bodyA.bounceLinear.v, vA);
                Store(bodyA.bounceAngular.v, wA);
            }
            if (s.slotB != empty) {
                Store(bodyB.bounceLinear.v, vB);
                Store(bodyB.bounceAngular.v, wB);
            }
        }
    }
    return true;
}

void Tau::ApplyBounces()
{
    for (uint32_t i = 0; i < bounceCount; ++i) {
        TauItem* body = bounces[i].body;
        body->state.linearVelocity = body->state.linearVelocity + bounces[i].linear;
        body->state.angularVelocity = body->state.angularVelocity + bounces[i].angular;
    }
    bounceCount = 0;
}

void Tau::SolveContacts(bool contactPass)
{
    if (!contactPass)
        bounceCount = 0;
    if (nodes == nullptr || solverNodes == nullptr || solverBodies == nullptr)
        return;
    const uint32_t kept = PrepareContactSolve(contactPass);
    const bool rows = PrepareConstraintRows(contactPass);
    solverGroupCount = 0;
    if (kept != 0) {
        OrderFromGround();
        if (GroupNodes(contactPass)) {
            rowsShort[0] = rowsShort[1] = UINT32_MAX;
        } else if (rowsShort[0] != solverGroupCapacity || rowsShort[1] != solverLanePointCapacity) {
            // Said once, until the room the rows keep changes.
            rowsShort[0] = solverGroupCapacity;
            rowsShort[1] = solverLanePointCapacity;
            LogError("Tau::SolveContacts") << "Could not grow the contact solver's rows past " << solverLanePointCapacity
                                           << " point(s) in " << solverGroupCapacity
                                           << " group(s); the contacts past them go unsolved.\n";
        }
        if (!contactPass)
            ApplyWarmStart();
    }
    if (!contactPass)
        WarmStartConstraintRows();
    if (kept != 0 || rows) {
        SolvePasses(contactPass);
        const bool bouncing = kept != 0 && !contactPass && SolveBounces();
        for (uint32_t i = 0; i < solverBodyCount; ++i) {
            const SolverBody& entry = solverBodies[i];
            TauItem* body = entry.body;
            // The bodies lie apart in memory: those a few entries on are
            // asked for while this one is written.
            if (i + 4 < solverBodyCount) {
                const TauItem* ahead = solverBodies[i + 4].body;
                __builtin_prefetch(&ahead->state.linearVelocity, 1);
                __builtin_prefetch(&ahead->previous.position, 1);
            }
            body->state.linearVelocity = Get(entry.linear.v) - entry.forceLinear;
            body->state.angularVelocity = Get(entry.angular.v) - entry.forceAngular;
            if (contactPass)
                continue;
            body->ShiftPreviousPose(Get(entry.pushLinear.v) * step, Get(entry.pushAngular.v) * step);
            if (bouncing) {
                Bounce& b = bounces[bounceCount++];
                b.body = body;
                b.linear = Get(entry.bounceLinear.v);
                b.angular = Get(entry.bounceAngular.v);
            }
        }
        for (uint32_t i = 0; i < jointBodyCount; ++i) {
            const SolverBody& entry = jointBodies[i];
            entry.body->state.linearVelocity = Get(entry.linear.v) - entry.forceLinear;
            entry.body->state.angularVelocity = Get(entry.angular.v) - entry.forceAngular;
        }
    }
    CacheContacts();
}
