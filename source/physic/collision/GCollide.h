#pragma once

#include "framework/data_structure/zLinkedList.h"
#include "physic/collision/GColContact.h"
#include "physic/collision/GColItem.h"
#include "physic/collision/GColPair.h"
#include "physic/collision/GColShape.h"

#include <cstdint>

class zBIH;
class zGeometry;
class zMetaFile;
class zMetaTag;
class zOBB;
class zRenderer;

// The collision world of one scene: its collision items, the sweep-and-prune
// broad phase, the shape-pair tests and the pair table the scene reads.
//
// An item without shapes can collide with nothing, and a scene may hold
// thousands (decoration): such an item keeps its place in the sweep array,
// so that the order of the others, and every result, stays what it would be,
// but it takes no room within the sweep's size and the pair tests never meet
// it. It joins them when it gains a shape (GColItem tells its world) and
// leaves them when it loses its last one.
class GCollide {
public:
    // Items with shapes the sweep takes, unless SAP_Allocate says otherwise.
    static constexpr uint32_t DefaultSAPSize = 4096;
    // Requests at or above this many SAP entries count as failed allocations.
    static constexpr uint32_t SAPSizeLimit = 1u << 30;
    // Triangle indices gathered from a mesh tree per batch.
    static constexpr uint32_t GatherBatchSize = 1024;
    // Box-polygon clipping room; larger polygons are tested as their fan triangles.
    static constexpr uint32_t MaxPolygonVertices = 64;
    static constexpr uint32_t ConvexPointCapacity = 8;
    static constexpr uint32_t MeshPointCapacity = 32;
    // Pairs the detection passes store in the table between two clears. The
    // first pair refused logs a warning, and so does the first contact that
    // Tau's buffers cannot take: once each until the items are reset or
    // cleared, not once a frame while a scene stays over the limit.
    static constexpr uint32_t MaxPairs = 8192;

    // Whether anything reads the manifolds of an item; a pair of two items
    // whose manifolds nobody reads is not stored. Asked once per pass for
    // every active item (GColItem::pairsRead). Null (the default): every
    // pair is read.
    using PairReader = bool (*)(void* context, const GColItem* item);

    GCollide();
    ~GCollide();
    GCollide(const GCollide&) = delete;
    GCollide& operator=(const GCollide&) = delete;

    // Item management. The lists only link items; their owners delete them.
    // An item with shapes is refused, with an error line, when the sweep
    // already holds its size of them; one without shapes only when the array
    // cannot grow.
    void AddItem(GColItem* item);
    bool RemoveItem(GColItem* item);
    bool SetItemInactive(GColItem* item, bool inactive);
    // The item gained its first shape or lost its last (GColItem calls it):
    // an active item joins the pair tests, or is refused them with an error
    // line when the sweep is full, or leaves them.
    void ShapesChanged(GColItem* item);
    void ResetItems();
    // Empties both lists without deleting the items (their owners do), the
    // sweep-and-prune array and the pair table, whose pairs name them.
    void ClearItems();
    // Numbers the items added from here on from 1 again, as a new world
    // does, so that their pairs come in a new world's order (the table's
    // buckets hash the ids). Only for an owner that has deleted every item
    // this world numbered: a live item keeping its id would share it. Nothing
    // while either list holds an item.
    void RestartIds();
    // The "GCollide" tag; with apply false only its name is checked.
    bool FromMetaTag(const zMetaFile* document, const zMetaTag* tag, bool apply);
    zMetaTag* AsMetaTag(const zMetaFile* document = nullptr) const;
    bool IsActive(const GColItem* item) const { return item != nullptr && item->worldList == &activeItems; }
    bool IsInactive(const GColItem* item) const { return item != nullptr && item->worldList == &inactiveItems; }

    // Makes n the sweep's size, keeping the entries (the array holds at least
    // n slots, and more for items without shapes). A size below the items
    // with shapes it holds, or at the limit, is refused with an error line.
    bool SAP_Allocate(uint32_t n);
    void SAP_Free();
    // Bidirectional bubble sort on minimum x, stable.
    void SAP_Sort();

    // The detection pass: writes contact nodes and points for the solver
    // (bounded by the capacities) and, with sweep and prune, fills the pair
    // table. Returns the number of nodes written.
    uint32_t Detect(TauContactNode* nodes, uint32_t nodeCapacity, TauContactPoint* points, uint32_t pointCapacity,
                    bool skipHook = false);
    bool CollideItems(GColItem* a, GColItem* b, GColContactBuffer& buffer);
    // True when some shape pair of the two items touches; writes nothing.
    bool ItemsOverlap(GColItem* a, GColItem* b);
    // Null when the table refuses it.
    GColPair* CreatePair(GColItem* p, GColItem* q);

    // Narrow phase.
    bool CollideShapes(GColShape* a, GColShape* b, GColContactBuffer* buffer);
    bool CollideConvexShapes(GColShape* a, GColShape* b, GColContactBuffer* buffer);
    bool CollideMeshShape(GColShape* shape, GColShape* mesh, GColContactBuffer* buffer);
    // The same with the mesh's geometry and hierarchy given.
    bool CollideMeshGeometry(GColShape* shape, GColShape* mesh, const zGeometry& geometry, const zBIH& tree, GColContactBuffer* buffer);

    // Single shape-pair tests. Each returns 0 for no contact, else the number
    // of points written (1 when the output wants no points).
    static uint32_t SphereSphere(const zVector& previousA, const zVector& centreA, float radiusA, const zVector& previousB,
                                 const zVector& centreB, float radiusB, GColContactOutput* output);
    static uint32_t SphereCuboid(const zVector& previousCentre, const zVector& centre, float radius, const zOBB& previousBox,
                                 const zOBB& box, GColContactOutput* output);
    static uint32_t CuboidCuboid(const zOBB& a, const zOBB& b, GColContactOutput* output);
    // Box against one convex polygon given by its world-space vertices (at
    // most MaxPolygonVertices).
    // Polygons are given by their corners pool[indices[i]].
    static uint32_t OBBOverlapPolygon(const zOBB& box, const zMatrix4& meshWorld, const zVector* pool, const int32_t* indices,
                                      uint32_t count, GColContactOutput* output);
    // Sphere against one polygon, all in the polygon's frame; the plane is
    // n . x + offset = 0.
    static uint32_t SpherePolygon(const zVector& previousCentre, const zVector& centre, float radius, const zVector* pool,
                                  const int32_t* indices, uint32_t count, const zVector& planeNormal, float planeOffset,
                                  GColContactOutput* output);

    // Ray casts: the nearest hit ahead of the origin among the active items
    // whose SelfMask shares a bit with mask.
    bool Raytrace(const zVector& origin, const zVector& direction, GColRayHit& hit, int32_t mask, uint32_t kindFlags) const;

    // Debug drawing.
    void DrawDebug(zRenderer* renderer) const;
    void DrawItem(const GColItem* item, zRenderer* renderer, uint32_t highlightedCount, const GColItem* const* highlighted) const;
    void SAP_Draw(zRenderer* renderer) const;

    // Read only: items join and leave through AddItem, RemoveItem,
    // SetItemInactive and ClearItems, which keep each item's worldList.
    zLinkedListId& GetActiveItems() { return activeItems; }
    zLinkedListId& GetInactiveItems() { return inactiveItems; }
    GColPairTable& GetPairTable() { return pairTable; }
    uint32_t GetSAPCapacity() const { return sapCapacity; }
    // Every active item, with shapes or without.
    uint32_t GetSAPCount() const { return sapCount; }
    // The active items the pair tests meet.
    uint32_t GetSweptCount() const { return sweptCount; }
    GColItem* GetSAPEntry(uint32_t index) const { return index < sapCount ? sapArray[index] : nullptr; }

    zLinkedListId activeItems;
    zLinkedListId inactiveItems;
    GColPairTable pairTable;
    // The sweep's size: how many items with shapes it takes.
    uint32_t sapCapacity = 0;
    uint32_t sapCount = 0;
    // Active items with their inSweep flag set.
    uint32_t sweptCount = 0;
    // Slots of sapArray, sweptArray and each sweep column (past the padding).
    uint32_t sapSlots = 0;
    uint8_t UseSAP = 1;
    GColItem** sapArray = nullptr;
    // The entries with inSweep set, in sapArray's order, for one pass.
    GColItem** sweptArray = nullptr;
    // The sweep's copy of the swept entries' bounds and moved flags, in
    // sweptArray's order (minX holds every entry's key while the array is
    // sorted), one array per field so that the sweep tests four candidates at
    // a time; each array has SweepPadding entries to spare past the slots.
    static constexpr uint32_t SweepPadding = 4;
    struct SweepColumns {
        float* minX = nullptr;
        float* maxX = nullptr;
        float* minY = nullptr;
        float* maxY = nullptr;
        float* minZ = nullptr;
        float* maxZ = nullptr;
        // 1 for a moved item, else 0.
        float* moved = nullptr;
    };
    SweepColumns sweep;
    // Holds the arrays of sweep.
    float* sweepStorage = nullptr;
    // The next collision id handed to an item added for the first time.
    uint32_t nextCollisionId = 1;
    PairReader pairReader = nullptr;
    void* pairReaderContext = nullptr;
    // The warnings above, said since the items were last reset or cleared.
    bool pairTableWarned = false;
    bool contactBufferWarned = false;
    // Set by the caller for a pass: once the buffers are full, the pass
    // still runs the shape-pair tests of the pairs that follow (into
    // scratch) and counts their nodes and points, until the totals reach
    // these limits, so that the caller can size the buffers for one more
    // pass at once. 0: a full buffer leaves only touching flags and pairs to
    // learn.
    uint32_t countNodeLimit = 0;
    uint32_t countPointLimit = 0;
    // What the last pass found: what the buffers took and what it counted
    // past them (the pair that filled them counts only what they took).
    uint32_t foundNodes = 0;
    uint32_t foundPoints = 0;

private:
    // Arrays of n slots, keeping the entries; false, logged, when they cannot
    // be allocated.
    bool ReserveSlots(uint32_t n);
    // True, with the refusal's error line under method, when the sweep holds
    // its size of items with shapes.
    bool SweepFull(const char* method) const;
    void LeaveSweep(GColItem* item);
    bool ItemPairTest(GColItem* a, GColItem* b, GColContactBuffer* buffer, bool stopAtFirst);
    void AddManifold(GColItem* first, GColItem* second, const GColContactBuffer& buffer, uint32_t firstNode);
    // A new pair for two items that touch, unless nothing reads it or the
    // table is full; null then.
    GColPair* StorePair(GColItem* first, GColItem* second);
    // False when the table holds MaxPairs (logged as MaxPairs says).
    bool RoomForPair();
    // One candidate pair of the sweep: its contacts and its manifold.
    void Sweep(GColItem* s, GColItem* other, GColContactBuffer& buffer);
    // A candidate pair past the full buffers: its nodes and points counted
    // into the buffer's tallies, its pair and touching flags as usual.
    void CountPair(GColItem* s, GColItem* other, GColContactBuffer& buffer);
    // Where CountPair's tests write; one item pair fills it at most.
    static constexpr uint32_t CountNodeRoom = 64;
    static constexpr uint32_t CountPointRoom = 256;
    TauContactNode countNodes[CountNodeRoom];
    TauContactPoint countPoints[CountPointRoom];
};

// Ray against the box of that centre and size: the point where it enters and
// the face normal; a ray starting inside gives its origin and a zero normal.
bool IntersectRayWithCentredBox(const zVector& centre, const zVector& size, const zVector& origin, const zVector& direction,
                                zVector& position, zVector* normal);
