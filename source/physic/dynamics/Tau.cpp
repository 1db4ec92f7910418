#include "physic/dynamics/Tau.h"

#include "core/item/zItem.h"
#include "core/render/zRenderer.h"
#include "framework/math/zMatrix4.h"
#include "framework/system/zAssert.h"
#include "framework/system/zLogStream.h"
#include "framework/system/zModuleTag.h"
#include "framework/system/zSimd.h"
#include "physic/collision/GColItem.h"
#include "physic/collision/GCollide.h"
#include "physic/dynamics/TauConstraint.h"
#include "physic/dynamics/TauSceneServices.h"
#include "physic/dynamics/TauVectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr int32_t ModuleTagPhysics = 4;
const zVector Zero{0.0f, 0.0f, 0.0f, 1.0f};

bool StaticIsStill(const TauItem& body)
{
    return Tau::IsStill(body);
}

// A body that wakes the sleeping bodies it touches: a body moving faster than
// the wake limit, or a static body moved at any speed.
bool Stirs(const TauItem& body)
{
    return body.inverseMass != 0.0f ? !body.IsQuiet(Tau::WakeQuietFactor) : !StaticIsStill(body);
}

} // namespace

void TauItemList::Append(TauItem* body)
{
    // A body is in one list at a time; linking it twice corrupts both.
    TAVRIN_ASSERT(body->worldList == nullptr);
    body->prev = last;
    body->next = nullptr;
    if (last != nullptr)
        last->next = body;
    else
        first = body;
    last = body;
    body->worldList = this;
    ++count;
}

void TauItemList::Prepend(TauItem* body)
{
    TAVRIN_ASSERT(body->worldList == nullptr);
    body->prev = nullptr;
    body->next = first;
    if (first != nullptr)
        first->prev = body;
    else
        last = body;
    first = body;
    body->worldList = this;
    ++count;
}

bool TauItemList::Unlink(TauItem* body)
{
    if (body == nullptr || body->worldList != this)
        return false;
    if (body->prev != nullptr)
        body->prev->next = body->next;
    else
        first = body->next;
    if (body->next != nullptr)
        body->next->prev = body->prev;
    else
        last = body->prev;
    body->prev = nullptr;
    body->next = nullptr;
    body->worldList = nullptr;
    --count;
    return true;
}

void TauItemList::Clear(bool deleteBodies)
{
    while (TauItem* body = First()) {
        Unlink(body);
        if (deleteBodies)
            delete body;
    }
}

Tau::Tau()
{
    Reset();
    Frequency = 75.0f;
    collision = nullptr;
    ContactIteration = 16;
    ConstraintIteration = 16;
    AllocateCollisionNode(DefaultNodeCapacity, DefaultPointCapacity);
    sleepingEnabled = 1;
}

Tau::~Tau()
{
    FreeCollisionNodes();
    delete[] stepBodies;
    delete[] islands;
    constraints.Clear(true);
    ForgetRings();
    // The bodies belong to the scene items that embed them.
    inactiveItems.Clear(false);
    sleepingItems.Clear(false);
    activeItems.Clear(false);
}

void Tau::FreeCollisionNodes()
{
    delete[] nodeBuffers[0];
    delete[] nodeBuffers[1];
    delete[] points;
    FreeSolver();
    nodeBuffers[0] = nodeBuffers[1] = nullptr;
    nodes = previousNodes = nullptr;
    points = nullptr;
    nodeCapacity = pointCapacity = 0;
    nodeCount = previousNodeCount = 0;
}

bool Tau::AllocateCollisionNode(uint32_t nodeTotal, uint32_t pointTotal)
{
    zModuleTagScope moduleTag(ModuleTagPhysics);
    FreeCollisionNodes();
    // A node buffer whose size overflows 32 bits fails below, as any failed allocation.
    if (nodeTotal > MaxNodeCapacity && static_cast<uint64_t>(nodeTotal) * sizeof(TauContactNode) <= UINT32_MAX) {
        LogWarning("Tau::AllocateCollisionNode") << "Node count " << nodeTotal << " capped to " << MaxNodeCapacity << ".\n";
        nodeTotal = MaxNodeCapacity;
    }
    if (pointTotal > MaxPointCapacity) {
        LogWarning("Tau::AllocateCollisionNode") << "Contact count " << pointTotal << " capped to " << MaxPointCapacity
                                                 << ".\n";
        pointTotal = MaxPointCapacity;
    }
    const uint64_t nodeBytes = static_cast<uint64_t>(nodeTotal) * sizeof(TauContactNode);
    const uint64_t pointBytes = static_cast<uint64_t>(pointTotal) * sizeof(TauContactPoint);
    TauContactNode* a = nullptr;
    TauContactNode* b = nullptr;
    TauContactPoint* p = nullptr;
    bool solver = false;
    if (nodeBytes <= UINT32_MAX && pointBytes <= UINT32_MAX) {
        a = new (std::nothrow) TauContactNode[nodeTotal];
        b = new (std::nothrow) TauContactNode[nodeTotal];
        p = new (std::nothrow) TauContactPoint[pointTotal];
        solver = AllocateSolver(nodeTotal, pointTotal);
    }
    // A plain information line: no prefix, no place in the code.
    *GlobalLogStream << "Tau alloc = " << nodeTotal * 64u + pointTotal * 20u << " byte(s) (" << nodeTotal
                     << " node(s), " << pointTotal << " contact(s)).\n";
    if (a == nullptr || b == nullptr || p == nullptr || !solver) {
        delete[] a;
        delete[] b;
        delete[] p;
        FreeSolver();
        LogError("Tau::AllocateCollisionNode") << "Could not allocate Tau collision nodes.\n";
        return false;
    }
    nodeBuffers[0] = a;
    nodeBuffers[1] = b;
    points = p;
    nodeCount = previousNodeCount = 0;
    previousNodes = nullptr;
    nodeCapacity = nodeTotal;
    nodes = nodeBuffers[0];
    pointCapacity = pointTotal;
    return true;
}

bool Tau::SetFrequency(float frequency)
{
    if (!(frequency > 0.0f) || !(frequency <= MaxFrequency)) {
        LogError("Tau::SetFrequency") << "Invalid frequency " << frequency << ", " << lastGoodFrequency << " kept.\n";
        return false;
    }
    Frequency = lastGoodFrequency = frequency;
    return true;
}

namespace {

bool SetIterations(uint32_t& out, int64_t count, const char* method)
{
    if (!Tau::IsIterationCount(count)) {
        LogWarning(method) << "Invalid iteration count " << std::to_string(count).c_str() << " (0 to "
                           << Tau::MaxIterations << "), " << out << " kept.\n";
        return false;
    }
    out = static_cast<uint32_t>(count);
    return true;
}

} // namespace

bool Tau::SetContactIteration(int64_t count)
{
    return SetIterations(ContactIteration, count, "Tau::SetContactIteration");
}

bool Tau::SetConstraintIteration(int64_t count)
{
    return SetIterations(ConstraintIteration, count, "Tau::SetConstraintIteration");
}

float Tau::CheckedFrequency()
{
    if (Frequency != lastGoodFrequency && !SetFrequency(Frequency))
        Frequency = lastGoodFrequency;
    return Frequency;
}

TauItem* Tau::GetBodyOf(const GColShape* shape) const
{
    if (shape == nullptr || shape->owner == nullptr)
        return nullptr;
    return static_cast<TauItem*>(shape->owner->body);
}

uint32_t Tau::Detect()
{
    if (collision == nullptr)
        return 0;
    for (;;) {
        // While both buffers can grow, a pass that fills one counts what it
        // could not take instead of warning about it; the buffers are then
        // sized from that count and the pass runs once more (once a step at
        // most: past that they grow for the next step). Once one is at its
        // limit, what it cannot take is warned about.
        const bool canGrow =
            nodes != nullptr && points != nullptr && nodeCapacity < MaxNodeCapacity && pointCapacity < MaxPointCapacity;
        const bool warned = collision->contactBufferWarned;
        if (canGrow) {
            collision->contactBufferWarned = true;
            collision->countNodeLimit = MaxNodeCapacity;
            collision->countPointLimit = MaxPointCapacity;
        }
        if (stepDetections < UINT32_MAX)
            ++stepDetections;
        const uint32_t count = collision->Detect(nodes, nodes != nullptr ? nodeCapacity : 0, points,
                                                 points != nullptr ? pointCapacity : 0, true);
        collision->countNodeLimit = collision->countPointLimit = 0;
        if (canGrow)
            collision->contactBufferWarned = warned;
        const uint32_t used = count != 0 ? nodes[count - 1].firstPoint + nodes[count - 1].pointCount : 0;
        const bool nodesFull = count >= nodeCapacity;
        const bool pointsFull = used >= pointCapacity;
        // A world without buffers (their allocation failed) stays without.
        if ((!nodesFull && !pointsFull) || nodes == nullptr || points == nullptr)
            return count;
        // What the pass found (a pass that counts stops storing when either
        // buffer fills), or, a pass that could not count, what it took.
        const uint32_t foundNodes = std::max(count, collision->foundNodes);
        const uint32_t foundPoints = std::max(used, collision->foundPoints);
        const uint32_t nodeNeed = nodesFull || foundNodes > nodeCapacity ? foundNodes : 0;
        const uint32_t pointNeed = pointsFull || foundPoints > pointCapacity ? foundPoints : 0;
        if (detectionRerunsLeft == 0) {
            pendingNodeNeed = std::max(pendingNodeNeed, nodeNeed);
            pendingPointNeed = std::max(pendingPointNeed, pointNeed);
            return count;
        }
        if (!GrowCollisionNodes(nodeNeed, pointNeed))
            return count;
        --detectionRerunsLeft;
    }
}

bool Tau::GrowCollisionNodes(uint32_t nodeNeed, uint32_t pointNeed)
{
    zModuleTagScope moduleTag(ModuleTagPhysics);
    // A quarter more than was found, and at least double: a scene that
    // grows slowly does not overflow again at every step.
    const auto sized = [](uint32_t capacity, uint32_t need, uint32_t limit) {
        if (need == 0)
            return capacity;
        const uint64_t wanted = std::max({uint64_t(need) + need / 4, 2 * uint64_t(capacity), uint64_t(16)});
        return static_cast<uint32_t>(std::min<uint64_t>(wanted, limit));
    };
    const uint32_t nodeTotal = std::max(nodeCapacity, sized(nodeCapacity, nodeNeed, MaxNodeCapacity));
    const uint32_t pointTotal = std::max(pointCapacity, sized(pointCapacity, pointNeed, MaxPointCapacity));
    if (nodeTotal == nodeCapacity && pointTotal == pointCapacity)
        return false;
    TauContactNode* a = new (std::nothrow) TauContactNode[nodeTotal];
    TauContactNode* b = new (std::nothrow) TauContactNode[nodeTotal];
    TauContactPoint* p = new (std::nothrow) TauContactPoint[pointTotal];
    // The solver keeps what it remembers of the last solve.
    const bool solver = a != nullptr && b != nullptr && p != nullptr && AllocateSolver(nodeTotal, pointTotal, true);
    // A growth that keeps failing (memory short) is said once, until what is asked for changes.
    const bool repeated = !solver && nodeTotal == failedGrowth[0] && pointTotal == failedGrowth[1];
    if (!repeated)
        *GlobalLogStream << "Tau alloc = " << nodeTotal * 64u + pointTotal * 20u << " byte(s) (" << nodeTotal
                         << " node(s), " << pointTotal << " contact(s)).\n";
    if (!solver) {
        delete[] a;
        delete[] b;
        delete[] p;
        if (!repeated)
            LogError("Tau::Detect") << "Could not grow the Tau collision nodes; contacts past them are dropped.\n";
        failedGrowth[0] = nodeTotal;
        failedGrowth[1] = pointTotal;
        return false;
    }
    failedGrowth[0] = failedGrowth[1] = 0;
    // The current buffer is detected into again; the previous one keeps its nodes.
    if (previousNodes != nullptr && previousNodeCount <= nodeTotal) {
        std::memcpy(static_cast<void*>(b), previousNodes, previousNodeCount * sizeof(TauContactNode));
        previousNodes = b;
    } else {
        previousNodes = nullptr;
        previousNodeCount = 0;
    }
    delete[] nodeBuffers[0];
    delete[] nodeBuffers[1];
    delete[] points;
    nodeBuffers[0] = a;
    nodeBuffers[1] = b;
    nodes = a;
    points = p;
    nodeCapacity = nodeTotal;
    pointCapacity = pointTotal;
    nodeCount = 0;
    return true;
}

float Tau::Update(float dt)
{
    zModuleTagScope moduleTag(ModuleTagPhysics);
    updateTimer.Start(false);
    const uint32_t t0 = clock();
    // Steps are owed one by one: a frame time that is not a number, or so
    // long that adding a step no longer changes the owed time, would never end.
    if (!(dt >= -MaxFrameTime && dt <= MaxFrameTime)) {
        const float clamped = dt > MaxFrameTime ? MaxFrameTime : (dt < -MaxFrameTime ? -MaxFrameTime : 0.0f);
        LogWarning("Tau::Update") << "Frame time " << dt << " taken as " << clamped << ".\n";
        dt = clamped;
    }
    frameTime = dt;
    step = 1.0f / CheckedFrequency();
    // A static item (no body mode) stands where its scene put it at the last
    // frame's end, a time the world has already run past by the accumulator:
    // it starts from where its velocity takes it by then.
    if (accumulator > 0.0f) {
        for (TauItem* body = activeItems.First(); body != nullptr; body = TauItemList::Next(body)) {
            if (body->Mode == 0 && body->inverseMass == 0.0f && (body->Flag & TauItem::FlagMobile) == 0 &&
                !StaticIsStill(*body))
                body->IntegrateVelocities(accumulator / step);
        }
    }
    accumulator -= dt;
    accumulatorAtUpdateStart = accumulator;
    stepped = 0;
    while (!(accumulator > 0.0f)) {
        // Linked items' chains computed once each; the step calls scripts.
        zItem::WorldPass placements;
        for (TauItem* body = activeItems.First(); body != nullptr; body = TauItemList::Next(body)) {
            if (zItem* item = body->owner) {
                item->position = body->state.position;
                item->quaternion = body->state.orientation;
                item->UpdateWorldMatrix();
                if ((body->Flag & TauItem::FlagMobile) != 0)
                    body->state.rotation = item->orientation;
            }
            if (body->inverseMass == 0.0f) {
                // A static body's placement is its item's (the scene sets its
                // position and rotation): its centre of mass follows, so that
                // the step moves it from there by its velocity.
                body->state.worldCenterOfMass = body->state.position + TauMath::Rotate(body->Pivot, body->state.rotation);
                body->previous = body->state;
                continue;
            }
            body->previous = body->state;
            // Gravity is no push: it leaves the quiet count alone.
            if ((body->Flag & TauItem::FlagNoGravity) == 0)
                body->state.force = body->state.force + gravity * (body->GravityScale / body->inverseMass);
        }
        placements.Close();
        Step();
        accumulator += step;
        stepped = 1;
        const float elapsed = static_cast<float>(static_cast<uint32_t>(clock() - t0)) * 0.0001f;
        if (elapsed > 1.0f / 60.0f) {
            // Said only when steps are dropped: a slow step that paid off a
            // frame of no time owes nothing, and its count would read -1.
            if (!(accumulator > 0.0f)) {
                const int skipped = static_cast<int>(-accumulator / step);
                LogWarning("Tau::Update") << "Physic skipping " << skipped << " update(s)...\n";
            }
            while (!(accumulator > 0.0f)) {
                if (stepCallback != nullptr)
                    stepCallback->OnStep(callbackUserData, false);
                accumulator += step;
            }
            break;
        }
    }
    updateTimer.Stop();
    sleepingCount = static_cast<uint32_t>(sleepingItems.GetCount());
    restingPairCount = 0;
    pairCount = nodeCount;
    pointCount = 0;
    for (uint32_t i = 0; i < nodeCount && nodes != nullptr; ++i)
        pointCount += nodes[i].pointCount;
    return Frequency * accumulator;
}

void Tau::DetectContacts()
{
    stepDetections = 0;
    detectionRerunsLeft = 1;
    nodeCount = Detect();
}

void Tau::Reset()
{
    accumulator = 0.0f;
    nodeCount = 0;
    // The solves start over, contacts and constraints alike: what they
    // pushed and pulled with belongs to poses the scene has set back.
    cachedNodeCount = 0;
    zLinkedListCursor cursor = {};
    while (TauConstraint* c = constraints.NextAs<TauConstraint>(cursor))
        c->ForgetTotals();
    wakeBoxCount = 0;
    // Every ring wakes whole: one body at a time keeps the walk's next body linked.
    for (TauItem* body = sleepingItems.First(); body != nullptr;) {
        TauItem* next = TauItemList::Next(body);
        WakeOne(body);
        body = next;
    }
}

void Tau::AddItem(TauItem* body)
{
    zModuleTagScope moduleTag(ModuleTagPhysics);
    if (body == nullptr || body->worldList != nullptr)
        return;
    activeItems.Prepend(body);
}

void Tau::ReleaseConstraints(TauItem* body, bool detach, const char* method)
{
    // The world's constraints that name the body, found among the references
    // to it: a walk of every constraint per body would make removing many
    // bodies quadratic. Nothing here calls a script, so the order they are
    // met in does not show.
    std::vector<TauConstraint*> named;
    std::unordered_set<const TauConstraint*> seen;
    body->ForEachWeakRef([&](const void* reference) {
        auto end = constraintEnds.find(reference);
        if (end != constraintEnds.end() && seen.insert(end->second).second)
            named.push_back(end->second);
    });
    for (TauConstraint* c : named) {
        // An end that is gone holds nothing: read as the world, its hook (a
        // point in the body's axes) would pull the other end towards the origin.
        if (c->Enable != 0) {
            c->Enable = 0;
            LogWarning(method) << "Constraint '" << (c->id.Get() != nullptr ? c->id.Get() : "")
                               << "' disabled: one of its bodies left the world.\n";
        }
        for (TauItem* end : {c->anchor.Get(), c->target.Get()}) {
            if (end != nullptr && end != body)
                WakeItem(end);
        }
        if (!detach)
            continue;
        // Cleared ends keep their hooks where the body held them, so that a
        // constraint enabled again holds there, not at the origin.
        if (c->anchor == body) {
            const zVector hook = c->AnchorHook.Rotate(body->state.rotation) + body->state.position;
            c->SetAnchor(nullptr);
            c->SetAnchorHook(&hook);
        }
        if (c->target == body) {
            const zVector hook = c->TargetHook.Rotate(body->state.rotation) + body->state.position;
            c->SetTarget(nullptr);
            c->SetTargetHook(&hook);
        }
        if (c->anchor == nullptr && c->target == nullptr)
            RemoveConstraint(c);
    }
}

bool Tau::RemoveItem(TauItem* body, bool detachConstraints)
{
    if (body == nullptr)
        return false;
    // A body that was not simulated (switched off already, or never added)
    // lets go of nothing by leaving, unless it is detached.
    const bool leaving = body->worldList == &activeItems || body->worldList == &sleepingItems;
    if (leaving || detachConstraints)
        ReleaseConstraints(body, detachConstraints, "Tau::RemoveItem");
    if (leaving)
        WakeTouching(body);
    BreakRing(body);
    return activeItems.Unlink(body) || sleepingItems.Unlink(body) || inactiveItems.Unlink(body);
}

void Tau::UnlinkItem(TauItem* body)
{
    if (body == nullptr)
        return;
    BreakRing(body);
    activeItems.Unlink(body) || sleepingItems.Unlink(body) || inactiveItems.Unlink(body);
}

bool Tau::IsStill(const TauItem& body)
{
    const zVector& v = body.state.linearVelocity;
    const zVector& w = body.state.angularVelocity;
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && w.x == 0.0f && w.y == 0.0f && w.z == 0.0f;
}

void Tau::WakeTouching(const TauItem* body)
{
    if (body == nullptr || body->collisionItem == nullptr || body->worldList == nullptr || body->worldList == &inactiveItems)
        return;
    WakeAround(body->collisionItem->bounds, body->collisionItem->collisionId);
}

void Tau::WakeAround(const zMinMax& bounds, uint32_t source)
{
    const zVector margin(WakeMargin, WakeMargin, WakeMargin);
    const zMinMax box(bounds.min - margin, bounds.max + margin);
    if (wakeBoxCount < MaxWakeBoxes) {
        wakeBoxes[wakeBoxCount].bounds = box;
        wakeBoxes[wakeBoxCount++].source = source;
        return;
    }
    // Full: joined to the box it widens least, so bodies moved all over a
    // level each step do not grow one box over the whole of it.
    const auto joined = [&box](const zMinMax& b) {
        return zMinMax(zVector(std::fmin(b.min.x, box.min.x), std::fmin(b.min.y, box.min.y), std::fmin(b.min.z, box.min.z)),
                       zVector(std::fmax(b.max.x, box.max.x), std::fmax(b.max.y, box.max.y), std::fmax(b.max.z, box.max.z)));
    };
    const auto volume = [](const zMinMax& b) {
        const zVector d = b.max - b.min;
        return double(d.x) * double(d.y) * double(d.z);
    };
    WakeBox* best = &wakeBoxes[0];
    double bestGrowth = std::numeric_limits<double>::infinity();
    for (WakeBox& w : wakeBoxes) {
        const double growth = volume(joined(w.bounds)) - volume(w.bounds);
        if (growth < bestGrowth) {
            bestGrowth = growth;
            best = &w;
        }
    }
    best->bounds = joined(best->bounds);
    best->source = 0;
}

void Tau::WakeInBoxes()
{
    if (wakeBoxCount == 0)
        return;
    for (TauItem* body = sleepingItems.First(); body != nullptr;) {
        TauItem* next = TauItemList::Next(body);
        if (const GColItem* item = body->collisionItem) {
            const zMinMax& b = item->bounds;
            for (uint32_t i = 0; i < wakeBoxCount; ++i) {
                const zMinMax& w = wakeBoxes[i].bounds;
                if (wakeBoxes[i].source != 0 && wakeBoxes[i].source == item->collisionId)
                    continue;
                if (b.min.x <= w.max.x && w.min.x <= b.max.x && b.min.y <= w.max.y && w.min.y <= b.max.y &&
                    b.min.z <= w.max.z && w.min.z <= b.max.z) {
                    MarkIsland(body);
                    break;
                }
            }
        }
        body = next;
    }
    wakeBoxCount = 0;
    WakeMarked();
}

void Tau::SetGravity(const zVector& newGravity)
{
    const bool changed = newGravity.x != gravity.x || newGravity.y != gravity.y || newGravity.z != gravity.z;
    gravity = newGravity;
    if (!changed)
        return;
    for (TauItem* body = sleepingItems.First(); body != nullptr;) {
        TauItem* next = TauItemList::Next(body);
        WakeOne(body);
        body = next;
    }
}

void Tau::StirStatic(TauItem* body)
{
    zModuleTagScope moduleTag(ModuleTagPhysics);
    if (!sleepingItems.Unlink(body))
        return;
    // Its island wakes with it: a ring left pointing at it would dangle once
    // it is deleted.
    BreakRing(body);
    body->quietSteps = 0;
    if (body->collisionItem != nullptr)
        body->collisionItem->moved = 1;
    activeItems.Append(body);
}

bool Tau::SetItemInactive(TauItem* body, bool inactive)
{
    zModuleTagScope moduleTag(ModuleTagPhysics);
    if (body == nullptr)
        return true;
    if (inactive) {
        if (body->worldList == &activeItems || body->worldList == &sleepingItems)
            ReleaseConstraints(body, false, "Tau::SetItemInactive");
        WakeTouching(body);
        BreakRing(body);
        if (activeItems.Unlink(body) || sleepingItems.Unlink(body))
            inactiveItems.Append(body);
    } else {
        if (inactiveItems.Unlink(body))
            activeItems.Append(body);
        body->ResetDynamics();
    }
    return true;
}

void Tau::WakeItem(TauItem* body)
{
    if (body == nullptr || body->Mode == 0 || body->worldList != &sleepingItems)
        return;
    TauItem* member = body->islandNext;
    WakeOne(body);
    while (member != nullptr && member != body) {
        TauItem* next = member->islandNext;
        WakeOne(member);
        member = next;
    }
}

void Tau::WakeOne(TauItem* body)
{
    zModuleTagScope moduleTag(ModuleTagPhysics);
    body->islandNext = nullptr;
    if (body->islandWake != 0) {
        body->islandWake = 0;
        markedCount -= markedCount != 0 ? 1 : 0;
    }
    if (body->Mode == 0 || !sleepingItems.Unlink(body))
        return;
    body->ResetDynamics();
    if (body->collisionItem != nullptr)
        body->collisionItem->moved = 1;
    body->SynchronizeCollision();
    activeItems.Append(body);
}

void Tau::MarkIsland(TauItem* body)
{
    if (body->islandWake != 0)
        return;
    TauItem* member = body;
    do {
        member->islandWake = 1;
        ++markedCount;
        member = member->islandNext;
    } while (member != nullptr && member != body);
}

void Tau::WakeMarked()
{
    for (TauItem* body = sleepingItems.First(); body != nullptr && markedCount != 0;) {
        TauItem* next = TauItemList::Next(body);
        if (body->islandWake != 0)
            WakeOne(body);
        body = next;
    }
    markedCount = 0;
}

void Tau::BreakRing(TauItem* body)
{
    TauItem* member = body->islandNext;
    body->islandNext = nullptr;
    while (member != nullptr && member != body) {
        TauItem* next = member->islandNext;
        WakeOne(member);
        member = next;
    }
}

void Tau::ForgetRings()
{
    for (TauItem* body = sleepingItems.First(); body != nullptr; body = TauItemList::Next(body)) {
        body->islandNext = nullptr;
        body->islandWake = 0;
    }
    markedCount = 0;
}

void Tau::SleepItem(TauItem* body)
{
    zModuleTagScope moduleTag(ModuleTagPhysics);
    if (!activeItems.Unlink(body))
        return;
    body->awake = 0;
    if (body->collisionItem != nullptr)
        body->collisionItem->moved = 0;
    sleepingItems.Append(body);
}

void Tau::Clear(bool deleteBodies)
{
    // The last step's contacts name shapes that go with the bodies.
    nodeCount = previousNodeCount = 0;
    cachedNodeCount = 0;
    wakeBoxCount = 0;
    ForgetRings();
    activeItems.Clear(deleteBodies);
    sleepingItems.Clear(deleteBodies);
    inactiveItems.Clear(deleteBodies);
    constraints.Clear(true);
    constraintEnds.clear();
}

void Tau::AddConstraint(TauConstraint* constraint)
{
    zModuleTagScope moduleTag(ModuleTagPhysics);
    if (constraint == nullptr)
        return;
    constraints.Add(constraint, true, true);
    constraint->world = this;
    constraintEnds[constraint->anchor.Address()] = constraint;
    constraintEnds[constraint->target.Address()] = constraint;
    if (constraint->groupOwner == nullptr)
        constraint->groupOwner = sceneServices;
    constraint->WakeEnds();
}

void Tau::RemoveConstraint(TauConstraint* constraint)
{
    // Listed here: it names this world, and is linked (the list is its only one).
    if (constraint == nullptr || constraint->world != this
        || (constraint->prev == nullptr && constraint->next == nullptr && constraints.GetFirst() != constraint))
        return;
    constraint->WakeEnds();
    constraints.UnlinkMember(constraint);
    ForgetConstraintEnds(constraint);
    delete constraint;
}

void Tau::ForgetConstraintEnds(const TauConstraint* constraint)
{
    constraintEnds.erase(constraint->anchor.Address());
    constraintEnds.erase(constraint->target.Address());
}

TauItem** Tau::GetActiveItemArray() const
{
    const int32_t n = activeItems.GetCount();
    TauItem** array = new (std::nothrow) TauItem*[n > 0 ? n : 1];
    if (array == nullptr)
        return nullptr;
    int32_t i = 0;
    for (TauItem* body = activeItems.First(); body != nullptr; body = TauItemList::Next(body))
        array[i++] = body;
    return array;
}

bool Tau::GatherStepBodies()
{
    const int32_t n = activeItems.GetCount();
    if (n > stepBodyCapacity) {
        // Doubling keeps a growing world to a few allocations in all.
        int32_t capacity = stepBodyCapacity > INT32_MAX / 2 ? INT32_MAX : 2 * stepBodyCapacity;
        if (capacity < n)
            capacity = n;
        TauItem** grown = new (std::nothrow) TauItem*[capacity];
        if (grown == nullptr)
            return false;
        delete[] stepBodies;
        stepBodies = grown;
        stepBodyCapacity = capacity;
    }
    int32_t i = 0;
    for (TauItem* body = activeItems.First(); body != nullptr; body = TauItemList::Next(body))
        stepBodies[i++] = body;
    return true;
}

void Tau::Step()
{
    WakeInBoxes();
    for (TauItem* body = sleepingItems.First(); body != nullptr;) {
        TauItem* next = TauItemList::Next(body);
        if (body->state.force.SquaredLength() > 1e-4f)
            MarkIsland(body);
        else if (body->inverseMass == 0.0f && !StaticIsStill(*body))
            StirStatic(body);
        else
            body->ClearAccumulators();
        body = next;
    }
    WakeMarked();
    WakeConstrained();
    if (collision == nullptr || activeItems.IsEmpty()) {
        nodeCount = 0;
        // Nothing moves, but the step is taken: sleeping bodies hear it.
        if (stepCallback != nullptr)
            stepCallback->OnStep(callbackUserData, true);
        return;
    }
    // A body that is not finite as it enters the step would pass its NaN on
    // to everything it touches.
    for (TauItem* body = activeItems.First(); body != nullptr;) {
        TauItem* next = TauItemList::Next(body);
        SwitchOffIfNotFinite(body);
        body = next;
    }
    if (!GatherStepBodies()) {
        // Without the array the step cannot run; the bodies keep their poses.
        LogError("Tau::Step") << "Could not allocate the active body array.\n";
        nodeCount = 0;
        return;
    }
    TauItem** bodies = stepBodies;
    int32_t n = activeItems.GetCount();

    previousNodeCount = nodeCount;
    previousNodes = nodes;
    nodes = nodes == nodeBuffers[0] ? nodeBuffers[1] : nodeBuffers[0];
    stepDetections = 0;
    detectionRerunsLeft = 1;
    // A pass of the last step that overflowed once its pass again was spent.
    if (pendingNodeNeed != 0 || pendingPointNeed != 0) {
        GrowCollisionNodes(pendingNodeNeed, pendingPointNeed);
        pendingNodeNeed = pendingPointNeed = 0;
    }

    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        TauItem* body = bodies[i];
        body->IntegrateForces();
        body->IntegrateVelocities(1.0f);
        body->UpdateWorldState();
        // Finite values can still overflow: such a body leaves the step
        // before it meets another.
        if (SwitchOffIfNotFinite(body))
            continue;
        body->SynchronizeCollision();
        body->state.linearVelocity = body->previous.linearVelocity;
        body->state.angularVelocity = body->previous.angularVelocity;
        bodies[kept++] = body;
    }
    n = kept;

    detectionTimer.Start(stepped != 0);
    nodeCount = Detect();
    detectionTimer.Stop();

    for (uint32_t i = 0; i < nodeCount; ++i) {
        TauItem* a = GetBodyOf(nodes[i].shapeA);
        TauItem* b = GetBodyOf(nodes[i].shapeB);
        if (a == nullptr || b == nullptr)
            continue;
        if (!a->IsAwake() && (b->Flag & TauItem::FlagGhost) == 0 && Stirs(*b)) {
            WakeItem(a);
            continue;
        }
        if (!b->IsAwake() && (a->Flag & TauItem::FlagGhost) == 0 && Stirs(*a))
            WakeItem(b);
    }

    InterpolateStaticItems();
    solverTimer.Start(stepped != 0);
    SolveContacts(false);
    solverTimer.Stop();

    for (int32_t i = 0; i < n; ++i) {
        TauItem* body = bodies[i];
        body->RestorePreviousPose();
        body->IntegrateForces();
        body->ClearAccumulators();
        body->IntegrateVelocities(1.0f);
        body->UpdateWorldState();
        body->SynchronizeCollision();
        if (body->collisionItem != nullptr)
            body->collisionItem->moved = 1;
    }

    detectionTimer.Start(true);
    nodeCount = Detect();
    detectionTimer.Stop();
    InterpolateStaticItems();

    solverTimer.Start(true);
    SolveContacts(true);
    solverTimer.Stop();

    const int32_t quietLimit = static_cast<int32_t>(Frequency * SleepDelaySeconds);

    for (int32_t i = 0; i < n; ++i) {
        bodies[i]->RestorePreviousPose();
        bodies[i]->IntegrateVelocities(1.0f);
    }
    ApplyBounces();

    if (stepCallback != nullptr)
        stepCallback->OnStep(callbackUserData, true);

    for (int32_t i = 0; i < n; ++i) {
        TauItem* body = bodies[i];
        body->UpdateWorldState();
        body->SynchronizeCollision();
        // A static body that moves is never quiet, however slowly it goes.
        // The count stops at the limit: the body waits there for its island.
        const bool quiet = body->inverseMass != 0.0f ? body->IsQuiet(SleepQuietFactor) : StaticIsStill(*body);
        if (quiet && sleepingEnabled != 0) {
            if (body->quietSteps < quietLimit)
                ++body->quietSteps;
        } else {
            body->quietSteps = 0;
        }
        zVector& v = body->state.linearVelocity;
        v.x *= body->LinearDamping;
        v.y *= body->LinearDamping;
        v.z *= body->LinearDamping;
        zVector& w = body->state.angularVelocity;
        w.x *= body->AngularDamping;
        w.y *= body->AngularDamping;
        w.z *= body->AngularDamping;
    }
    SleepIslands(bodies, n, quietLimit);
}

void Tau::WakeConstrained()
{
    const auto moves = [this](const TauItem* body) {
        return body->worldList == &activeItems && (body->inverseMass != 0.0f ? body->IsAwake() : !StaticIsStill(*body));
    };
    zLinkedListCursor cursor;
    while (TauConstraint* c = constraints.NextAs<TauConstraint>(cursor)) {
        TauItem* a = c->anchor.Get();
        TauItem* b = c->target.Get();
        if (c->Enable == 0 || a == nullptr || b == nullptr)
            continue;
        if (a->worldList == &sleepingItems && moves(b))
            WakeItem(a);
        else if (b->worldList == &sleepingItems && moves(a))
            WakeItem(b);
    }
}

uint32_t Tau::IslandOf(TauItem* body)
{
    if (body->islandPass == islandPass)
        return body->islandIndex;
    if (islandCount >= islandCapacity)
        return NoIsland;
    const uint32_t k = islandCount++;
    IslandEntry& e = islands[k];
    e.body = body;
    e.parent = e.ringParent = k;
    e.ring = NoIsland;
    e.head = nullptr;
    e.ready = 1;
    e.slept = 0;
    body->islandPass = islandPass;
    body->islandIndex = k;
    return k;
}

uint32_t Tau::FindIsland(uint32_t i)
{
    while (islands[i].parent != i) {
        islands[i].parent = islands[islands[i].parent].parent;
        i = islands[i].parent;
    }
    return i;
}

uint32_t Tau::FindRing(uint32_t root)
{
    while (islands[root].ringParent != root) {
        islands[root].ringParent = islands[islands[root].ringParent].ringParent;
        root = islands[root].ringParent;
    }
    return root;
}

void Tau::JoinIslands(TauItem* a, TauItem* b)
{
    const auto joins = [this](const TauItem* body) {
        return body != nullptr && body->inverseMass != 0.0f && body->Mode != 0 &&
               (body->worldList == &activeItems || body->worldList == &sleepingItems);
    };
    if (a == b || !joins(a) || !joins(b))
        return;
    const uint32_t ia = IslandOf(a);
    const uint32_t ib = IslandOf(b);
    if (ia == NoIsland || ib == NoIsland)
        return;
    const uint32_t ra = FindIsland(ia);
    const uint32_t rb = FindIsland(ib);
    // The lower entry stays the root, so that the islands do not depend on
    // the order the joins come in.
    if (ra < rb)
        islands[rb].parent = ra;
    else if (rb < ra)
        islands[ra].parent = rb;
}

void Tau::SpliceRing(uint32_t root, TauItem* body)
{
    IslandEntry& r = islands[FindRing(root)];
    if (r.head == nullptr)
        r.head = body;
    else
        std::swap(r.head->islandNext, body->islandNext);
}

void Tau::MergeRings(uint32_t a, uint32_t b)
{
    const uint32_t ra = FindRing(a);
    const uint32_t rb = FindRing(b);
    if (ra == rb)
        return;
    // Two rings become one by trading one successor each.
    if (islands[ra].head != nullptr && islands[rb].head != nullptr)
        std::swap(islands[ra].head->islandNext, islands[rb].head->islandNext);
    else if (islands[ra].head == nullptr)
        islands[ra].head = islands[rb].head;
    islands[rb].ringParent = ra;
}

void Tau::SleepIslands(TauItem* const* bodies, int32_t n, int32_t quietLimit)
{
    if (sleepingEnabled == 0)
        return;
    // Room for every body the pass can meet: the step's and those in the lists.
    const uint64_t most = uint64_t(n) + uint64_t(activeItems.GetCount()) + uint64_t(sleepingItems.GetCount());
    if (most > islandCapacity) {
        uint64_t capacity = std::max<uint64_t>(most, 2 * uint64_t(islandCapacity));
        capacity = std::min<uint64_t>(capacity, NoIsland - 1);
        IslandEntry* grown = most < NoIsland ? new (std::nothrow) IslandEntry[capacity] : nullptr;
        if (grown != nullptr) {
            delete[] islands;
            islands = grown;
            islandCapacity = static_cast<uint32_t>(capacity);
        } else {
            // Without the room each body sleeps by itself, as alone in its island.
            if (!islandsFailed)
                LogError("Tau::Step") << "Could not allocate the island records; bodies sleep one by one.\n";
            islandsFailed = true;
            for (int32_t i = 0; i < n; ++i) {
                TauItem* body = bodies[i];
                if (body->worldList == &activeItems && body->quietSteps >= quietLimit) {
                    body->state.linearVelocity = Zero;
                    body->state.angularVelocity = Zero;
                    SleepItem(body);
                }
            }
            return;
        }
    }
    islandsFailed = false;
    if (++islandPass == 0)
        islandPass = 1;
    islandCount = 0;
    for (int32_t i = 0; i < n; ++i)
        IslandOf(bodies[i]);
    for (uint32_t i = 0; i < nodeCount; ++i) {
        TauItem* a = GetBodyOf(nodes[i].shapeA);
        TauItem* b = GetBodyOf(nodes[i].shapeB);
        // A ghost pushes nobody and wakes nobody: it joins no island.
        if (nodes[i].pointCount == 0 || a == nullptr || b == nullptr ||
            ((a->Flag | b->Flag) & TauItem::FlagGhost) != 0)
            continue;
        JoinIslands(a, b);
    }
    zLinkedListCursor cursor;
    while (TauConstraint* c = constraints.NextAs<TauConstraint>(cursor)) {
        if (c->Enable != 0)
            JoinIslands(c->anchor.Get(), c->target.Get());
    }
    // An island sleeps when each of its bodies sleeps already or has been
    // quiet for the limit; a body woken in the step keeps it awake.
    const uint32_t members = islandCount;
    for (uint32_t e = 0; e < members; ++e) {
        const TauItem* body = islands[e].body;
        const bool quiet = body->worldList == &sleepingItems ||
                           (e < uint32_t(n) && body->worldList == &activeItems && body->quietSteps >= quietLimit);
        if (!quiet)
            islands[FindIsland(e)].ready = 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        TauItem* body = bodies[i];
        if (islands[FindIsland(uint32_t(i))].ready == 0 || body->worldList != &activeItems)
            continue;
        body->state.linearVelocity = Zero;
        body->state.angularVelocity = Zero;
        SleepItem(body);
        islands[i].slept = 1;
    }
    // Each island gone to sleep becomes one ring with the sleeping rings it
    // touches, so that waking any of its bodies wakes them all.
    for (uint32_t e = 0; e < members; ++e) {
        const uint32_t root = FindIsland(e);
        TauItem* body = islands[e].body;
        if (islands[root].ready == 0 || body->inverseMass == 0.0f)
            continue;
        if (islands[e].ring != NoIsland) {
            MergeRings(root, islands[e].ring);
            continue;
        }
        if (islands[e].slept != 0) {
            body->islandNext = body;
            islands[e].ring = root;
            SpliceRing(root, body);
            continue;
        }
        if (body->worldList != &sleepingItems)
            continue;
        if (body->islandNext == nullptr)
            body->islandNext = body;
        // Its whole ring joins; the other bodies of that ring, met later,
        // find it joined.
        TauItem* member = body;
        do {
            const uint32_t k = IslandOf(member);
            if (k != NoIsland)
                islands[k].ring = root;
            member = member->islandNext;
        } while (member != nullptr && member != body);
        SpliceRing(root, body);
    }
}

bool Tau::SwitchOffIfNotFinite(TauItem* body)
{
    if (body->IsFinite())
        return false;
    const TauItemState& s = body->state;
    const int32_t uid = sceneServices != nullptr ? sceneServices->GetBodyUid(body) : -1;
    LogWarning("Tau::Step") << "Body of item " << uid << " is not finite (position " << s.position.x << ", "
                            << s.position.y << ", " << s.position.z << ", velocity " << s.linearVelocity.x << ", "
                            << s.linearVelocity.y << ", " << s.linearVelocity.z << "), switched off.\n";
    // It leaves at the start of the step, or where nothing is if that was
    // not finite either, at rest: what reads it after (constraints, the
    // scene) reads numbers.
    body->state.linearVelocity = body->state.angularVelocity = Zero;
    body->ClearAccumulators();
    body->RestorePreviousPose();
    if (!body->IsFinite()) {
        body->state.position = body->state.worldCenterOfMass = Zero;
        body->state.orientation = zQuaternion();
        body->state.rotation = zMatrix3();
        body->state.worldInverseInertia = zMatrix3();
    }
    body->previous = body->state;
    body->SynchronizeCollision();
    if (zItem* item = body->owner) {
        item->position = body->state.position;
        item->quaternion = body->state.orientation;
    }
    SetItemInactive(body, true);
    if (collision != nullptr && body->collisionItem != nullptr)
        collision->SetItemInactive(body->collisionItem, true);
    return true;
}

void Tau::InterpolateStaticItems()
{
    // A frame of no time has no inside: both ends take the frame's end pose.
    float t0 = 1.0f;
    float t1 = 1.0f;
    if (frameTime > 0.0f) {
        t0 = (accumulator - accumulatorAtUpdateStart) / frameTime;
        t1 = (step + accumulator - accumulatorAtUpdateStart) / frameTime;
    }
    // A body met again in a later node would be given the same two poses: once is enough.
    if (++interpolationPass == 0)
        interpolationPass = 1;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        for (const GColShape* shape : {nodes[i].shapeA, nodes[i].shapeB}) {
            TauItem* body = GetBodyOf(shape);
            // An active static body is swept by the step itself, from its
            // item's placement along its velocity.
            if (body == nullptr || body->inverseMass != 0.0f || body->owner == nullptr ||
                body->collisionItem == nullptr || body->interpolationPass == interpolationPass ||
                body->worldList == &activeItems)
                continue;
            body->interpolationPass = interpolationPass;
            const zItem* item = body->owner;
            for (const float t : {t0, t1}) {
                const zMatrix4 m = zMatrix4::Interpolate(item->previousWorldMatrix, item->worldMatrix, t, false);
                zVector position;
                zVector scale;
                zMatrix3 rotation;
                m.Decompose(&position, &scale, &rotation);
                body->collisionItem->SetTransformation(position, &rotation, &scale, false);
            }
        }
    }
}

void Tau::PrepareConstraints()
{
    zLinkedListCursor cursor;
    while (TauConstraint* c = constraints.NextAs<TauConstraint>(cursor))
        c->Prepare(true);
}

void Tau::DrawDebugContacts(zRenderer* renderer, float scale) const
{
    if (renderer == nullptr || nodes == nullptr)
        return;
    static const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const TauContactNode& node = nodes[i];
        if (node.pointCount == 0)
            continue;
        zVector n = node.normal.y < 0.0f ? -node.normal : zVector(node.normal.x, node.normal.y, node.normal.z);
        n = n * (scale * 0.1f);
        for (uint32_t j = 0; j < node.pointCount; ++j) {
            const uint32_t index = node.firstPoint + j;
            if (index >= pointCapacity)
                break;
            const zVector& p = points[index].position;
            renderer->DrawCross(p, scale * 0.025f, nullptr);
            renderer->Line3D(p, p + n, red);
        }
    }
}

void Tau::DrawDebugItems(zRenderer* renderer, float scale) const
{
    if (renderer == nullptr)
        return;
    const float limit = Frequency * SleepDelaySeconds;
    for (const TauItem* body = activeItems.First(); body != nullptr; body = TauItemList::Next(body)) {
        const float g = limit != 0.0f ? 1.0f - static_cast<float>(body->quietSteps) / limit : 1.0f;
        const float colour[4] = {g, g, g, 1.0f};
        const zVector c = body->state.position + body->Pivot.Rotate(body->state.orientation.ToMatrix3());
        renderer->DrawCross(c, scale * 0.05f, colour);
    }
}
