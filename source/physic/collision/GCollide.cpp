/*
 * Manages the items a collision world holds and the sweep-and-prune arrays behind them. AddItem
 * links an item into the active list and appends it to sapArray, recording its index so that
 * RemoveItem can move the last entry into its place. Items with shapes also count against
 * sapCapacity through inSweep and sweptCount, which LeaveSweep and ShapesChanged keep in step.
 * ReserveSlots reallocates sapArray, sweptArray and the seven sweep columns together, and
 * SAP_Allocate sets the sweep's size on top of it.
 */
#include "physic/collision/GCollide.h"

#include "framework/system/zAssert.h"
#include "framework/system/zLogStream.h"
#include "framework/system/zModuleTag.h"

#include <algorithm>
#include <new>

namespace {
constexpr int32_t CollisionModule = 3;
}

GCollide::GCollide()
{
    zModuleTagScope module(CollisionModule);
    // Both lists only link their items and must not delete them.
    activeItems.SetNotOwned(true);
    inactiveItems.SetNotOwned(true);
    SAP_Allocate(DefaultSAPSize);
    UseSAP = 1;
}

GCollide::~GCollide()
{
    SAP_Free();
    pairTable.Clear();
    ClearItems();
}

bool GCollide::ReserveSlots(uint32_t n)
{
    // All three blocks are allocated before anything is freed. On any failure the old arrays stay
    // as they were.
    GColItem** entries = new (std::nothrow) GColItem*[n];
    GColItem** swept = entries != nullptr ? new (std::nothrow) GColItem*[n] : nullptr;
    // Example: n = 64 gives a stride of 68, so one block of 476 floats holds all seven columns,
    // with moved starting at offset 408.
    const size_t stride = size_t(n) + SweepPadding;
    // The trailing () zero-fills the block, so the padding past the slots reads as zero.
    float* copies = swept != nullptr ? new (std::nothrow) float[7 * stride]() : nullptr;
    if (copies == nullptr) {
        delete[] entries;
        delete[] swept;
        return false;
    }
    // Only sapArray's entries are carried over. sweptArray and the columns are refilled in each
    // pass.
    for (uint32_t i = 0; i < sapCount; ++i)
        entries[i] = sapArray[i];
    delete[] sapArray;
    delete[] sweptArray;
    delete[] sweepStorage;
    sapArray = entries;
    sweptArray = swept;
    sweepStorage = copies;
    sweep.minX = copies;
    sweep.maxX = copies + stride;
    sweep.minY = copies + 2 * stride;
    sweep.maxY = copies + 3 * stride;
    sweep.minZ = copies + 4 * stride;
    sweep.maxZ = copies + 5 * stride;
    sweep.moved = copies + 6 * stride;
    sapSlots = n;
    return true;
}

bool GCollide::SAP_Allocate(uint32_t n)
{
    zModuleTagScope module(CollisionModule);
    // Shrinking below the items with shapes held would drop some from the sweep.
    if (n < sweptCount) {
        LogError("GCollide::SAP_Allocate") << "Cannot shrink SAP structures below the " << sweptCount
                                           << " items held (n = " << n << ").\n";
        return false;
    }
    // Reserving max(n, sapCount) keeps room for items without shapes. Example: with 10 swept items
    // and 500 in all, n = 100 reserves 500 slots and sets a capacity of 100.
    if (n >= SAPSizeLimit || !ReserveSlots(std::max(n, sapCount))) {
        LogError("GCollide::SAP_Allocate") << "Failed to allocate SAP structures (n = " << n << ").\n";
        return false;
    }
    sapCapacity = n;
    return true;
}

void GCollide::SAP_Free()
{
    delete[] sapArray;
    delete[] sweptArray;
    delete[] sweepStorage;
    sapArray = nullptr;
    sweptArray = nullptr;
    sweepStorage = nullptr;
    // The column pointers pointed into the freed block, so they are reset.
    sweep = SweepColumns();
    sapCount = 0;
    sapSlots = 0;
    sapCapacity = 0;
}

bool GCollide::SweepFull(const char* method) const
{
    if (sweptCount < sapCapacity)
        return false;
    LogError(method) << "Cannot add item to the collision list, increase the Sweep and Prune limit or disable Sweep "
                        "and Prune phase.\n";
    return true;
}

void GCollide::LeaveSweep(GColItem* item)
{
    // Calling this again is harmless: only a counted item lowers the count.
    if (item->inSweep == 0)
        return;
    item->inSweep = 0;
    --sweptCount;
}

void GCollide::AddItem(GColItem* item)
{
    // An item already linked (here or in another world) stays where it is.
    if (item == nullptr || item->worldList != nullptr)
        return;
    zModuleTagScope module(CollisionModule);
    const bool shaped = item->GetFirstShape() != nullptr;
    // Only an item with shapes is checked against the sweep's size.
    if (shaped && SweepFull("GCollide::AddItem"))
        return;
    if (sapCount >= sapSlots) {
        // Items without shapes take slots past the sweep's size.
        const uint32_t grown = uint32_t(std::min<uint64_t>(std::max<uint64_t>(uint64_t(sapSlots) * 2, 64),
                                                           SAPSizeLimit - 1));
        if (grown <= sapCount || !ReserveSlots(grown)) {
            LogError("GCollide::AddItem") << "Cannot grow the collision list past " << sapCount << " items.\n";
            return;
        }
    }
    item->inSweep = shaped ? 1 : 0;
    sweptCount += item->inSweep;
    // An id is kept across removal and re-adding, so the item keeps its place in the pair hashing.
    if (item->collisionId == 0)
        item->collisionId = nextCollisionId++;
    activeItems.Add(item, true, true);
    item->worldList = &activeItems;
    item->world = this;
    // The recorded index lets RemoveItem find the entry without a search.
    item->sapIndex = sapCount;
    sapArray[sapCount++] = item;
}

bool GCollide::RemoveItem(GColItem* item)
{
    if (item == nullptr)
        return false;
    zModuleTagScope module(CollisionModule);
    if (item->worldList == &activeItems) {
        activeItems.Unlink(item);
        item->worldList = nullptr;
        item->world = nullptr;
        LeaveSweep(item);
        // Its place in the sweep, kept by AddItem and the sort: no search,
        // so that removing n items costs in proportion to n.
        const uint32_t i = item->sapIndex;
        TAVRIN_ASSERT(i < sapCount && sapArray[i] == item);
        if (i < sapCount && sapArray[i] == item) {
            // The last entry moves into the hole and its index is updated. When the item itself is
            // last, it is simply dropped.
            sapArray[i] = sapArray[sapCount - 1];
            sapArray[i]->sapIndex = i;
            --sapCount;
        }
        return true;
    }
    if (item->worldList != &inactiveItems)
        return false;
    inactiveItems.Unlink(item);
    item->worldList = nullptr;
    item->world = nullptr;
    return true;
}

bool GCollide::SetItemInactive(GColItem* item, bool inactive)
{
    if (item == nullptr)
        return false;
    zModuleTagScope module(CollisionModule);
    if (inactive) {
        if (item->worldList != &activeItems)
            return false;
        // RemoveItem takes the item out of the sweep count and sapArray before it is linked as
        // inactive.
        RemoveItem(item);
        inactiveItems.Add(item, true, true);
        item->worldList = &inactiveItems;
        item->world = this;
        return true;
    }
    if (item->worldList != &inactiveItems)
        return false;
    inactiveItems.Unlink(item);
    // worldList must be null first, because AddItem ignores an item that is already linked.
    item->worldList = nullptr;
    item->world = nullptr;
    AddItem(item);
    return true;
}

void GCollide::ShapesChanged(GColItem* item)
{
    // Only active items count in the sweep. An inactive item is counted when AddItem takes it
    // back.
    if (item == nullptr || item->worldList != &activeItems)
        return;
    zModuleTagScope module(CollisionModule);
    if (item->GetFirstShape() == nullptr) {
        LeaveSweep(item);
    } else if (item->inSweep == 0 && !SweepFull("GCollide::ShapesChanged")) {
        item->inSweep = 1;
        ++sweptCount;
    }
}

void GCollide::ClearItems()
{
    for (zLinkedList* list : {&activeItems, &inactiveItems}) {
        for (zLinkedListEntry* e = list->GetFirst(); e != nullptr; e = e->next) {
            GColItem* item = static_cast<GColItem*>(static_cast<zLinkedListIdEntry*>(e));
            item->worldList = nullptr;
            item->world = nullptr;
            // inSweep is cleared along with the links, so that a later AddItem counts the item
            // afresh.
            item->inSweep = 0;
        }
        list->Clear(false);
    }
    sapCount = 0;
    sweptCount = 0;
    // The table's pairs name these items, so it is emptied too.
    pairTable.Clear();
    pairTableWarned = false;
    contactBufferWarned = false;
}

void GCollide::RestartIds()
{
    // Items linked meanwhile hold ids a restart would hand out again.
    if (activeItems.IsEmpty() && inactiveItems.IsEmpty())
        nextCollisionId = 1;
}

void GCollide::ResetItems()
{
    zLinkedListCursor cursor;
    // Only active items are reset. The warnings may be logged again once after this.
    while (GColItem* item = activeItems.NextAs<GColItem>(cursor))
        item->Reset();
    pairTableWarned = false;
    contactBufferWarned = false;
}
