#pragma once

#include "framework/data_structure/zLinkedList.h"
#include "framework/math/zMinMax.h"
#include "framework/math/zVector.h"
#include "framework/system/zClock.h"
#include "physic/collision/GColContact.h"
#include "physic/dynamics/TauItem.h"

#include <cstdint>
#include <unordered_map>

class GCollide;
class TauConstraint;
struct TauConstraintRow;
class TauVelocityConstraint;
class TauSceneServices;
class zMetaFile;
class zMetaTag;
class zRenderer;

// What the scene hears of each step.
class TauStepCallback {
public:
    virtual ~TauStepCallback() = default;
    // stepped: true once per simulated step, false once per dropped step.
    virtual void OnStep(void* userData, bool stepped) = 0;
};

// One of the world's body lists. It never owns its bodies and unlinks in
// constant time through the list a body records.
class TauItemList : public zLinkedList {
public:
    TauItemList() { SetNotOwned(true); }
    void Append(TauItem* body);
    void Prepend(TauItem* body);
    // False when the body is not in this list.
    bool Unlink(TauItem* body);
    TauItem* First() const { return static_cast<TauItem*>(first); }
    static TauItem* Next(const TauItem* body) { return static_cast<TauItem*>(body->next); }
    // Unlinks every body (deleting them when asked).
    void Clear(bool deleteBodies);
};

// Managed-item UIDs of a scene file by their index in the file.
struct TauUidRemap {
    const int32_t* entries = nullptr;
    int32_t count = 0;
};

// The rigid-body world of one scene. Main thread only. Bodies and collision
// items are the scene's: the world's lists link them without owning them.
// Times are seconds.
class Tau {
public:
    static constexpr uint32_t DefaultNodeCapacity = 2048;
    static constexpr uint32_t DefaultPointCapacity = 4096;
    // The most a script or file may ask for, and the most the buffers grow
    // to when a step's contacts fill them: some 32,000 boxes resting on a
    // floor, four points each (the buffers and the solver's records then take
    // about 140 MB).
    static constexpr uint32_t MaxPointCapacity = 1u << 17;
    // The solver skips nodes without points, so more nodes than points are
    // never used.
    static constexpr uint32_t MaxNodeCapacity = MaxPointCapacity;
    // Passes of either solver per step, for files and scripts alike.
    static constexpr uint32_t MaxIterations = 4096;
    static constexpr float MaxFrequency = 10000.0f;
    // Longer frames are cut to this many seconds.
    static constexpr float MaxFrameTime = 60.0f;
    // TauItem::IsQuiet factors: a body quiet at SleepQuietFactor counts
    // towards sleep; a body not quiet at the slightly looser WakeQuietFactor
    // wakes a sleeping partner it touches.
    static constexpr float SleepQuietFactor = 2000.0f;
    static constexpr float WakeQuietFactor = 2100.0f;
    // Seconds a body stays quiet before it sleeps (the quiet limit in steps
    // is Frequency times this, truncated).
    static constexpr float SleepDelaySeconds = 0.75f;
    // The contact solver. A contact whose bodies met faster than this (m/s)
    // bounces by its restitution; slower ones come to rest.
    static constexpr float BounceSpeed = 0.5f;
    // Bodies come to rest PenetrationSlop into each other. Of a penetration
    // deeper than that, the share each step takes away by moving and turning
    // the bodies' start poses apart (never through their velocities, so that
    // it adds no energy). Bodies found less than RestingGap apart (metres)
    // come no closer through their velocities: the gaps such a correction
    // leaves stay, instead of being closed by motion the bodies would keep.
    static constexpr float PenetrationShare = 0.125f;
    static constexpr float PenetrationSlop = 0.0002f;
    static constexpr float RestingGap = 0.001f;
    // How far apart (in shape a's frame) a contact point may be from where
    // it was at the last solve and still take up its impulses.
    static constexpr float ContactMatchDistance = 0.02f;
    // How far around a body that leaves (removed, switched off, set
    // elsewhere) its sleeping neighbours are woken.
    static constexpr float WakeMargin = 0.01f;

    Tau();
    ~Tau();
    Tau(const Tau&) = delete;
    Tau& operator=(const Tau&) = delete;

    bool AllocateCollisionNode(uint32_t nodes, uint32_t points);
    void FreeCollisionNodes();
    // Runs the owed fixed steps for a frame of frameTime seconds (cut to
    // +-MaxFrameTime, with a warning); returns the part of a step simulated
    // ahead. Gives up owed steps, reporting each as dropped, once the steps
    // of this call took longer than 1/60 s of wall clock.
    float Update(float frameTime);
    void DetectContacts();
    void Reset();
    void AddItem(TauItem* body);
    // Removing a body, or switching it off, wakes its sleeping island and the
    // sleeping bodies that touched it (at the next step). The constraints
    // naming it hold nothing from then on: each is disabled (one warning) and
    // its other end woken; detaching also clears the end that named the body
    // (its hook becomes the world point where it was) and deletes the
    // constraints left with neither end.
    bool RemoveItem(TauItem* body, bool detachConstraints);
    bool SetItemInactive(TauItem* body, bool inactive);
    // Unlinks a body from whichever list holds it, waking the rest of its
    // sleeping island, and nothing else: for a body being destroyed, whose
    // collision item may be gone already.
    void UnlinkItem(TauItem* body);
    // Marks where the body's collision item stands (its bounds, widened by
    // WakeMargin) so that the sleeping bodies there wake at the next step:
    // for a body about to leave or be set elsewhere.
    void WakeTouching(const TauItem* body);
    // The same for a region a body stood in (world bounds), which does not
    // wake the collision item numbered source (0: none spared): for a static
    // item its scene moves away from what rested on it.
    void WakeAround(const zMinMax& bounds, uint32_t source);
    // A static body (no mass) is still while its velocity is zero: its item
    // is not being moved or turned by its scene.
    static bool IsStill(const TauItem& body);
    // Sets the gravity; a change wakes every sleeping body, which would
    // otherwise float under the old one.
    void SetGravity(const zVector& newGravity);
    // Wakes the body and every body of its sleeping island (nothing for a
    // body without a mode or not asleep).
    void WakeItem(TauItem* body);
    // Puts one active body to sleep, alone in its island.
    void SleepItem(TauItem* body);
    void Clear(bool deleteBodies);
    // Appends the constraint (the world owns it from here) and, when the
    // world has a scene, has it report its deletion to that scene. Its ends
    // wake.
    void AddConstraint(TauConstraint* constraint);
    // Unlinks and deletes a constraint of this world (none of another),
    // waking its ends.
    void RemoveConstraint(TauConstraint* constraint);
    // The constraint leaves the index of constraint ends (its destructor,
    // RemoveConstraint).
    void ForgetConstraintEnds(const TauConstraint* constraint);
    // A new array (delete[]) of the active bodies in list order, or null.
    TauItem** GetActiveItemArray() const;
    // A positive finite rate up to MaxFrequency; anything else is refused.
    bool SetFrequency(float frequency);
    static bool IsIterationCount(int64_t count) { return count >= 0 && count <= int64_t(MaxIterations); }
    // 0 to MaxIterations passes; anything else is refused with a warning and
    // the old count kept, as the "Tau" tag does.
    bool SetContactIteration(int64_t count);
    bool SetConstraintIteration(int64_t count);

    void Step();
    void SolveContacts(bool contactPass);
    void InterpolateStaticItems();
    void PrepareConstraints();

    void DrawDebugContacts(zRenderer* renderer, float scale) const;
    void DrawDebugItems(zRenderer* renderer, float scale) const;

    // The "Tau" tag; constraints reach scene items through the services.
    bool FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag, const TauUidRemap* remap,
                     void* group);
    zMetaTag* AsMetaTag(const zMetaFile* document = nullptr, TauSceneServices* scene = nullptr) const;

    TauItem* GetBodyOf(const GColShape* shape) const;

    GCollide* collision = nullptr;
    uint8_t stepped = 0;
    float step = 1.0f / 75.0f;
    float accumulator = 0.0f;
    float frameTime = 0.0f;
    float accumulatorAtUpdateStart = 0.0f;
    int32_t SleepDelay = 0;
    uint32_t nodeCapacity = 0;
    TauContactNode* nodeBuffers[2] = {nullptr, nullptr};
    uint32_t nodeCount = 0;
    TauContactNode* nodes = nullptr;
    uint32_t previousNodeCount = 0;
    TauContactNode* previousNodes = nullptr;
    uint32_t pointCapacity = 0;
    TauContactPoint* points = nullptr;
    TauItemList activeItems;
    TauItemList sleepingItems;
    TauItemList inactiveItems;
    // Owns its constraints; they join through AddConstraint.
    zLinkedListId constraints;
    // The world's constraints by the addresses of their anchor and target
    // references, so that a body leaving finds the constraints naming it
    // among the references to it.
    std::unordered_map<const void*, TauConstraint*> constraintEnds;
    // The scene that owns the world, or null; not owned. Every constraint
    // added reports its deletion to it (TauConstraint::groupOwner), whatever
    // deletes it: the world, a body's removal, the scene's content.
    TauSceneServices* sceneServices = nullptr;
    void* callbackUserData = nullptr;
    TauStepCallback* stepCallback = nullptr;
    zTimer detectionTimer;
    zTimer solverTimer;
    zTimer updateTimer;
    uint32_t pairCount = 0;
    uint32_t pointCount = 0;
    // Detection passes of the last step (or DetectContacts call), passes
    // run again after an overflow included.
    uint32_t stepDetections = 0;
    uint32_t restingPairCount = 0;
    // The groups of up to four nodes the last contact solve ran side by side.
    uint32_t GetSolverGroupCount() const { return solverGroupCount; }
    uint32_t sleepingCount = 0;
    zVector gravity{0.0f, -9.8f, 0.0f, 1.0f};
    uint8_t sleepingEnabled = 1;
    float Frequency = 75.0f;
    uint32_t ContactIteration = 16;
    uint32_t ConstraintIteration = 16;
    // The most contact nodes the passes solve side by side (1 to 4; others
    // are taken as the nearest). The results are the same bits whatever it
    // is: 1 solves the nodes one by one, only slower.
    uint32_t SolverLanes = 4;
    // The wall clock of the 1/60 s rule; tests and replays put their own here.
    zTimer::TickSource clock = GetClockTicks;

private:
    // Four floats, the fourth zero, so that the passes can load a vector at once.
    struct alignas(16) SolverVector {
        float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };
    // What the solver keeps of a node between passes. Impulses push body A
    // against the normal and body B along it; a body that does not move in
    // the solve (static, asleep) sits in the shared empty entry and lends the
    // contact its own velocity through the rows' offsets.
    struct SolverNode {
        uint32_t slotA = 0;
        uint32_t slotB = 0;
        uint32_t firstPoint = 0;
        uint32_t pointCount = 0;
        SolverVector normal;
        SolverVector tangents[2];
        // The friction coefficient (the product of the two shapes' dynamic
        // frictions) and the restitution (their sum, within 0 to 1).
        float friction = 0.0f;
        float restitution = 0.0f;
        // The inverse masses the impulses move each body by: 0 for a body
        // the contact does not push.
        float massA = 0.0f;
        float massB = 0.0f;
        // The body of the two nearer, through the contacts, to a body that
        // does not move (0 none, 1 a, 2 b): it carries the other.
        uint8_t carrier = 0;
        // Whether each body turns in the solve (spin), is turned by the
        // impulses (turns), and lends the contact its own velocity (fixed).
        uint8_t spinA = 0;
        uint8_t spinB = 0;
        uint8_t turnsA = 0;
        uint8_t turnsB = 0;
        uint8_t fixedA = 0;
        uint8_t fixedB = 0;
        // What the carrier's turning is scaled by (1 but for a carrier taken as heavier).
        float scaleA = 1.0f;
        float scaleB = 1.0f;
        // The bodies (borrowed from the step; null for a shape without one)
        // and where the node's rows are: its group and lane.
        TauItem* bodyA = nullptr;
        TauItem* bodyB = nullptr;
        uint32_t group = 0;
        uint32_t lane = 0;
    };
    // A point's own values; its rows are kept by lane in its group
    // (SolverLaneRow), the only copy.
    struct SolverPoint {
        // The separating velocity the passes reach at least, and the one of
        // the position correction (never part of a body's velocity).
        float target = 0.0f;
        float pushTarget = 0.0f;
        // Totals over the step, warm-started from the same contact of the
        // solve before: never negative along the normal, friction within
        // the friction coefficient times the normal total.
        float normalImpulse = 0.0f;
        float tangentImpulses[2] = {0.0f, 0.0f};
        float pushImpulse = 0.0f;
        // Speed along the normal towards each other before the passes.
        float approach = 0.0f;
        // What the bounce must add to the separating speed, and its total.
        float bounce = 0.0f;
        float bounceImpulse = 0.0f;
        // The point in shape a's frame, to find it again after the next detection.
        SolverVector local;
        // The totals the solve starts from (normal, two across) and the
        // depth, side by side for GroupNodes to take at once.
        SolverVector start;
    };
    // What the solver keeps of its last solve to warm-start the next: a
    // node's shapes, normal and points, found again by the shapes. The
    // shapes are kept by their serials: a shape deleted since may have left
    // its address to a new one, which must not take up its totals.
    struct CachedNode {
        uint64_t shapeA = 0;
        uint64_t shapeB = 0;
        zVector normal;
        uint32_t firstPoint = 0;
        uint32_t pointCount = 0;
        // The next cached node of the same two shapes, or NoCachedNode.
        uint32_t nextSame = 0;
        // Solves since the node was last detected (a node the next solve
        // does not find again is kept for one more), and whether a solve
        // took it up.
        uint8_t age = 0;
        uint8_t taken = 0;
    };
    struct CachedPoint {
        zVector local;
        float normalImpulse = 0.0f;
        // The friction total, in world axes.
        zVector friction;
    };
    static constexpr uint32_t NoCachedNode = UINT32_MAX;
    // The velocities of each body of the solve, side by side: the passes read
    // and write these instead of the scattered bodies, and the velocities go
    // back to the bodies once the passes are done.
    struct SolverBody {
        TauItem* body = nullptr;
        SolverVector linear;
        SolverVector angular;
        // The position correction's velocities, linear and about the centre
        // of mass, for the step's start pose.
        SolverVector pushLinear;
        SolverVector pushAngular;
        // The bounce's velocities, added once the step has moved the bodies.
        SolverVector bounceLinear;
        SolverVector bounceAngular;
        // What the step's forces add to the velocities over the step: the
        // collision pass solves with them and hands the velocities back without.
        zVector forceLinear;
        zVector forceAngular;
        // A constraint holds the body: the passes take it as near the ground.
        uint8_t held = 0;
        // The least scale of the carrier's nodes (OrderFromGround) when it
        // is held: the mass its rows take it at while they carry the rest.
        float carried = 1.0f;
    };
    // A velocity constraint and the entry of the body it drives.
    struct SolverDrive {
        TauVelocityConstraint* constraint = nullptr;
        SolverBody* body = nullptr;
    };
    // Up to four nodes of the passes' order that share no moving body, each
    // after every earlier node of its bodies: the passes solve them side by
    // side, one per lane, which gives what solving the order one node after
    // the other gives, bit for bit (they touch nothing in common). A lane
    // whose node has fewer points than the group passes over the rest
    // leaving its bodies as they are.
    struct SolverGroup {
        uint32_t nodes[4] = {0, 0, 0, 0};
        uint32_t laneCount = 0;
        // The most points of its nodes, and the points all of them have.
        uint32_t pointCount = 0;
        uint32_t sharedPoints = 0;
        // Each lane's point count (0 for a lane without a node).
        SolverVector lanePoints;
        // The group's first record in solverLanePoints; its points follow.
        uint32_t firstPoint = 0;
        // Each lane's body entries (the empty entry for a lane without a node).
        uint32_t slotA[4] = {0, 0, 0, 0};
        uint32_t slotB[4] = {0, 0, 0, 0};
        // The nodes' directions (x, y, z of each, a lane per node) and masses.
        SolverVector normal[3];
        SolverVector tangents[2][3];
        SolverVector massA;
        SolverVector massB;
        SolverVector friction;
        // Whether a point of the group has penetration to correct.
        uint32_t pushing = 0;
    };
    // One direction of a contact point's impulse, a lane per node, by axis:
    // the arms crossed with it, those turned by each body's inverse inertia
    // (zero for a body the contact does not push), the inverse effective
    // mass along it and the part of the relative velocity that bodies which
    // do not move in the solve give.
    struct SolverLaneRow {
        SolverVector armA[3];
        SolverVector armB[3];
        SolverVector turnA[3];
        SolverVector turnB[3];
        SolverVector mass;
        SolverVector offset;
    };
    // The same point of each node of a group: its rows, targets and totals.
    struct SolverLanePoint {
        SolverLaneRow rows[3];
        SolverVector target;
        SolverVector pushTarget;
        SolverVector normalImpulse;
        SolverVector tangentImpulses[2];
        SolverVector pushImpulse;
    };
    // What the passes write for a lane whose body they do not move; never read.
    SolverBody solverSink;
    // The constraints' rows for the solve, tied to the solver's entries of
    // their bodies (made for those no contact reaches), warm-started in the
    // collision pass; false when there is nothing to solve.
    bool PrepareConstraintRows(bool contactPass);
    // The solver entry of a moving body, a contact's or one of its own; null
    // for a body the solve does not move or when the room runs out.
    SolverBody* ConstraintEntryOf(TauItem* body, bool withForces);
    // The collision pass's start: a share of the rows' last totals applied to the bodies.
    void WarmStartConstraintRows();
    // One pass over the constraint rows and drives.
    void SolveConstraintRows(bool backward);
    // Fills the solver records of the current nodes (their rows wait for
    // GroupNodes) and orders them; the number of nodes kept.
    uint32_t PrepareContactSolve(bool contactPass);
    // Groups the ordered nodes and forms their points' rows, targets and
    // starting totals by lane; false when the room for all of them could not
    // be had: the nodes past the room the groups and rows keep are then left
    // without points, unsolved.
    bool GroupNodes(bool contactPass);
    // The collision pass's start: the last solve's totals applied to the bodies.
    void ApplyWarmStart();
    // The totals the passes reached, back to the solver's points.
    void UngroupTotals();
    void SolvePasses(bool contactPass);
    // Gives each carrier a constraint holds the share of its contacts'
    // impulses the passes held back from it (OrderFromGround) and makes its
    // rows take it at the mass its nodes took it for; the groups of those
    // nodes go to groundScratch, in order: how many.
    uint32_t CarryHeldShare(bool contactPass);
    // One group's points in one pass; the collision pass moves the start
    // poses too (Push).
    template <bool Push>
    void SolveGroup(const SolverGroup& g, bool backward);
    // Orders the nodes for the passes from the bodies that do not move
    // outwards, and takes a light body carrying a heavy one as heavier.
    void OrderFromGround();
    // Remembers the solved nodes for the next solve's warm start.
    void CacheContacts();
    // The collision pass's bounces: the velocities that take each contact
    // that met faster than BounceSpeed apart at its restitution times that
    // speed, kept for ApplyBounces. False when nothing bounces.
    bool SolveBounces();
    // Adds the bounces kept by the collision pass to the bodies' velocities;
    // the step calls it once the bodies have moved, so that they meet before
    // they part.
    void ApplyBounces();
    // The cached node of the two shapes whose normal is closest to normal, or NoCachedNode.
    uint32_t FindCachedNode(const GColShape* a, const GColShape* b, const zVector& normal) const;
    // The entry of the body, made on first use in this solve; the empty
    // entry for a body the solve does not move.
    uint32_t SolverSlotOf(TauItem* body, bool withForces);
    // A fresh entry of a body: its velocities with what the step's forces
    // add (withForces), no correction or bounce yet.
    void StartEntry(SolverBody& entry, TauItem* body, bool withForces) const;
    // TauItem::solverSlot of a body whose entry is a constraint's own.
    static constexpr uint32_t JointSlot = 0x80000000u;
    // Allocates the solver's scratch and cache for the capacities (keeping
    // what the cache holds when asked, the capacities being no smaller);
    // false, with nothing changed, when it cannot.
    bool AllocateSolver(uint32_t nodeTotal, uint32_t pointTotal, bool keepCache = false);
    // Rebuilds the cache's index over its nodes.
    void IndexCache();
    void FreeSolver();
    uint32_t Detect();
    // After a detection that filled a buffer: sizes each buffer that filled
    // (need not 0) from what the detection found, a quarter more and at least
    // double, within the limits, keeping the previous nodes; false when
    // nothing can grow.
    bool GrowCollisionNodes(uint32_t nodeNeed, uint32_t pointNeed);
    // Passes again left to the step's detections (one a step), and what a
    // pass past that found, for the buffers to grow to at the next step.
    uint32_t detectionRerunsLeft = 1;
    uint32_t pendingNodeNeed = 0;
    uint32_t pendingPointNeed = 0;
    // The capacities a growth last failed to get (0, 0 after a success), so
    // that a failure repeated every step is logged once.
    uint32_t failedGrowth[2] = {0, 0};
    // Wakes the sleeping bodies whose bounds meet the wake boxes, then forgets the boxes.
    void WakeInBoxes();
    // Switches a body whose state is not finite off, with its collision
    // item, with one line, at rest at its last finite pose (or the origin);
    // false for a finite body.
    bool SwitchOffIfNotFinite(TauItem* body);
    // Moves a sleeping body with no mass (a static item moved by its scene)
    // back to the active list, velocity kept.
    void StirStatic(TauItem* body);
    // Wakes one sleeping body, leaving its island's ring (the caller wakes
    // the rest of the ring).
    void WakeOne(TauItem* body);
    // Marks the body's island to wake (islandWake); WakeMarked then wakes the
    // marked bodies in the sleeping list's order. Walks of the sleeping list
    // mark rather than wake, since waking a ring unlinks bodies ahead of them.
    void MarkIsland(TauItem* body);
    void WakeMarked();
    // Wakes the other bodies of the body's sleeping island and takes the
    // body out of its ring, touching nothing of the body itself.
    void BreakRing(TauItem* body);
    // Every ring forgotten, for lists emptied wholesale.
    void ForgetRings();
    // Wakes the sleeping end of each enabled constraint whose other end moves
    // (a body awake, a static body moved by its scene).
    void WakeConstrained();
    // The constraints naming a body that leaves (removed or switched off)
    // hold nothing from then on; see RemoveItem.
    void ReleaseConstraints(TauItem* body, bool detach, const char* method);
    // Puts to sleep the islands of the step's bodies (bodies joined by
    // touching contacts and enabled constraints, static bodies in none) whose
    // every body has been quiet for quietLimit steps, each in one ring with
    // the sleeping islands it touches.
    void SleepIslands(TauItem* const* bodies, int32_t n, int32_t quietLimit);
    // Frequency, or the last accepted one when a caller stored a bad value.
    float CheckedFrequency();
    float lastGoodFrequency = 75.0f;
    uint32_t interpolationPass = 0;
    // Scratch of the contact solver, sized with the node and point buffers.
    SolverNode* solverNodes = nullptr;
    SolverPoint* solverPoints = nullptr;
    SolverBody* solverBodies = nullptr;
    uint32_t solverBodyCount = 0;
    // The passes' groups and their points by lane, grown when a solve needs
    // more (never past one per node and one per point).
    SolverGroup* solverGroups = nullptr;
    uint32_t solverGroupCount = 0;
    uint32_t solverGroupCapacity = 0;
    SolverLanePoint* solverLanePoints = nullptr;
    uint32_t solverLanePointCapacity = 0;
    // The group and row room a solve last fell short at (said once until it
    // changes), or UINT32_MAX since a solve had room for all.
    uint32_t rowsShort[2] = {UINT32_MAX, UINT32_MAX};
    // The constraints' rows and drives of the solve, and the entries of the
    // moving bodies they reach that no contact does (grown when a solve
    // needs more, never shrunk).
    TauConstraintRow* constraintRows = nullptr;
    uint32_t constraintRowCount = 0;
    uint32_t constraintRowCapacity = 0;
    SolverDrive* drives = nullptr;
    uint32_t driveCount = 0;
    uint32_t driveCapacity = 0;
    SolverBody* jointBodies = nullptr;
    uint32_t jointBodyCount = 0;
    uint32_t jointBodyCapacity = 0;
    // The rows could not have their room (said once until they can).
    bool rowsFailed = false;
    // The bodies the collision pass made bounce, and by how much.
    struct Bounce {
        TauItem* body = nullptr;
        zVector linear;
        zVector angular;
    };
    Bounce* bounces = nullptr;
    uint32_t bounceCount = 0;
    // The passes' node order, and the room OrderFromGround works in.
    uint32_t* groundOrder = nullptr;
    uint32_t groundOrderCount = 0;
    uint32_t* groundScratch = nullptr;
    // The last solve's nodes and points, and an open-addressing index of
    // them by their shapes (power-of-two size); the spare arrays take the
    // next solve's before the two change places.
    CachedNode* cachedNodes = nullptr;
    CachedPoint* cachedPoints = nullptr;
    uint32_t cachedNodeCount = 0;
    CachedNode* spareNodes = nullptr;
    CachedPoint* sparePoints = nullptr;
    uint32_t* cacheIndex = nullptr;
    uint32_t cacheIndexSize = 0;
    // Where bodies left, were switched off or were set elsewhere since the
    // last step: the sleeping bodies there wake at the next step. A box past
    // the last slot widens the one it widens least, so a mass deletion wakes
    // wider regions rather than costing a box each.
    static constexpr uint32_t MaxWakeBoxes = 32;
    struct WakeBox {
        zMinMax bounds;
        // The collision id of the item that left it, which it does not wake
        // (a body set elsewhere stays where it was put); 0 for a widened box.
        uint32_t source = 0;
    };
    WakeBox wakeBoxes[MaxWakeBoxes];
    uint32_t wakeBoxCount = 0;
    // Bodies marked by MarkIsland and not yet woken.
    uint32_t markedCount = 0;
    // The island pass's bodies: the step's, then the other bodies its
    // contacts, constraints and rings reach. Parent: union-find over them;
    // the rest is read at roots only (ring: the root whose ring holds the
    // body, or NoIsland).
    static constexpr uint32_t NoIsland = UINT32_MAX;
    struct IslandEntry {
        TauItem* body = nullptr;
        uint32_t parent = 0;
        uint32_t ring = 0;
        uint32_t ringParent = 0;
        TauItem* head = nullptr;
        uint8_t ready = 0;
        uint8_t slept = 0;
    };
    IslandEntry* islands = nullptr;
    uint32_t islandCapacity = 0;
    uint32_t islandCount = 0;
    uint32_t islandPass = 0;
    // The island scratch could not grow (said once until it does).
    bool islandsFailed = false;
    // The entry of a body in this pass (added when new); NoIsland when full.
    uint32_t IslandOf(TauItem* body);
    uint32_t FindIsland(uint32_t i);
    uint32_t FindRing(uint32_t root);
    void JoinIslands(TauItem* a, TauItem* b);
    // Puts the ring of body into the ring of root (a ring not yet in it).
    void SpliceRing(uint32_t root, TauItem* body);
    void MergeRings(uint32_t a, uint32_t b);
    // The active bodies of the step running, in list order: kept between
    // steps and grown only when the world has more bodies than ever before.
    TauItem** stepBodies = nullptr;
    int32_t stepBodyCapacity = 0;
    // Fills stepBodies; false when it could not grow.
    bool GatherStepBodies();
};
