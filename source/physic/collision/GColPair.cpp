/*
 * Tracks pairs of collision items and the contact points found between them. Each GColPair holds
 * two items, a hash of their ids and up to MaxPoints contacts, with near-duplicate contacts
 * filtered out. GColPairTable files each inserted pair in fixed hash buckets and, while memory
 * allows, also in an open-addressed index that Find prefers while it covers every pair. Pairs come
 * from Make, are filed by Insert and go back to a spare pool on Clear, where Make reuses them.
 */
#include "physic/collision/GColPair.h"

#include "physic/collision/GColItem.h"

#include <new>

GColPair::GColPair(GColItem* a, GColItem* b) : itemA(a), itemB(b)
{
    // The hash uses the ids in the order given, while Find orders them lower first, so a pair is
    // found only when a's collisionId is not above b's.
    hash = GColPairHash(a->collisionId, b->collisionId);
}

// Clears every contact slot, so a recycled pair keeps no points from its earlier use.
void GColPair::Reset(GColItem* a, GColItem* b)
{
    itemA = a;
    itemB = b;
    hash = GColPairHash(a->collisionId, b->collisionId);
    pointCount = 0;
    for (uint32_t i = 0; i < MaxPoints; ++i) {
        positions[i] = zVector();
        normals[i] = zVector();
        depths[i] = 0.0f;
    }
}

void GColPair::AddPoint(const zVector& position, const zVector& normal, float depth)
{
    // Once the pair is full, later points are dropped and none is replaced.
    if (pointCount >= MaxPoints)
        return;
    for (uint32_t i = 0; i < pointCount; ++i) {
        // A point whose squared distance to a held one is below 0.005 (about 0.07 apart), with a
        // normal dot product above 0.996, counts as a duplicate and is skipped.
        if (VectorDistanceSquared(position, positions[i]) < 0.005f && normal.Dot(normals[i]) > 0.996f)
            return;
    }
    positions[pointCount] = position;
    normals[pointCount] = zVector(normal.x, normal.y, normal.z);
    depths[pointCount] = depth;
    ++pointCount;
}

int32_t GColPairHash(uint32_t lowerId, uint32_t higherId)
{
    // Signed 32-bit arithmetic with wrap-around and sign-propagating shifts,
    // done on unsigned values to keep the wrap-around defined.
    const auto sar = [](uint32_t v, int n) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> n); };
    const uint32_t p = lowerId;
    const uint32_t q = higherId;
    // k takes higherId's bits where the mask is set and lowerId's bits elsewhere, so both ids feed
    // the mix.
    const uint32_t k = p ^ ((p ^ q) & 0x0F0F0F0Fu);
    uint32_t h = k * 0x1001u + 0x7ED55D16u;
    h = h ^ sar(h, 19) ^ 0xC761C23Cu;
    h = h * 33u + 0x165667B1u;
    h = (h + 0xD3A2646Cu) ^ (h << 9);
    h = h * 9u + 0xFD7046C5u;
    h = h ^ sar(h, 16) ^ 0xB55A4F09u;
    return static_cast<int32_t>(h);
}

GColPairTable::GColPairTable()
{
    for (zArray& bucket : buckets)
        bucket.Resize(BucketReserve);
}

namespace {
// Swaps so that p has the lower collisionId, which makes lookups independent of argument order.
// Equal ids keep the given order.
void OrderById(const GColItem*& p, const GColItem*& q)
{
    if (q->collisionId < p->collisionId) {
        const GColItem* t = p;
        p = q;
        q = t;
    }
}
}

namespace {

uint64_t PairKey(const GColItem* p, const GColItem* q)
{
    return (static_cast<uint64_t>(p->collisionId) << 32) | q->collisionId;
}

uint32_t SlotOf(uint64_t key, uint32_t mask)
{
    // The mask must be slotCount minus one with slotCount a power of two. GrowIndex keeps this by
    // starting at 1024 and doubling.
    key ^= key >> 29;
    key *= 0xBF58476D1CE4E5B9ull;
    key ^= key >> 32;
    return static_cast<uint32_t>(key) & mask;
}

}

GColPairTable::~GColPairTable()
{
    delete[] slots;
    for (uint32_t i = 0; i < spareCount; ++i)
        delete spares[i];
    delete[] spares;
}

GColPair* GColPairTable::Make(GColItem* a, GColItem* b)
{
    // Returns null when no spare exists and allocation fails, so callers must check before Insert.
    if (spareCount == 0)
        return new (std::nothrow) GColPair(a, b);
    GColPair* pair = spares[--spareCount];
    pair->Reset(a, b);
    return pair;
}

GColPair* GColPairTable::Find(const GColItem* p, const GColItem* q) const
{
    if (p == nullptr || q == nullptr)
        return nullptr;
    OrderById(p, q);
    // The index is used only while it holds every pair. After one pair fails to index, indexed
    // stays below count until Clear, and lookups use the buckets.
    if (slots != nullptr && indexed == count) {
        const uint64_t key = PairKey(p, q);
        const uint32_t mask = slotCount - 1;
        // Probing ends at an empty slot. One always exists because Insert keeps at most half the
        // slots filled.
        for (uint32_t s = SlotOf(key, mask);; s = (s + 1) & mask) {
            const Slot& slot = slots[s];
            if (slot.pair == nullptr)
                return nullptr;
            if (slot.key == key && slot.pair->itemA == p && slot.pair->itemB == q)
                return slot.pair;
        }
    }
    const zArray& bucket = buckets[static_cast<uint32_t>(GColPairHash(p->collisionId, q->collisionId)) & (BucketCount - 1)];
    for (uint32_t i = 0; i < bucket.GetCount(); ++i) {
        GColPair* pair = static_cast<GColPair*>(bucket[i]);
        if (pair->itemA == p && pair->itemB == q)
            return pair;
    }
    return nullptr;
}

void GColPairTable::Prefetch(const GColItem* p, const GColItem* q) const
{
    if (slots == nullptr || p == nullptr || q == nullptr)
        return;
    OrderById(p, q);
    __builtin_prefetch(&slots[SlotOf(PairKey(p, q), slotCount - 1)]);
}

bool GColPairTable::GrowIndex()
{
    // If doubling wraps to zero, size is not above slotCount, and growth fails without allocating.
    const uint32_t size = slotCount == 0 ? 1024u : slotCount * 2u;
    Slot* grown = size > slotCount ? new (std::nothrow) Slot[size]() : nullptr;
    if (grown == nullptr)
        return false;
    Slot* old = slots;
    const uint32_t oldCount = slotCount;
    slots = grown;
    slotCount = size;
    indexed = 0;
    for (uint32_t i = 0; i < oldCount; ++i) {
        if (old[i].pair != nullptr)
            IndexPair(old[i].pair);
    }
    delete[] old;
    return true;
}

void GColPairTable::IndexPair(GColPair* pair)
{
    const uint64_t key = PairKey(pair->itemA, pair->itemB);
    const uint32_t mask = slotCount - 1;
    uint32_t s = SlotOf(key, mask);
    // Linear probing. This assumes a free slot exists and does no duplicate check.
    while (slots[s].pair != nullptr)
        s = (s + 1) & mask;
    slots[s].key = key;
    slots[s].pair = pair;
    ++indexed;
}

bool GColPairTable::Insert(GColPair* pair)
{
    zArray& bucket = buckets[static_cast<uint32_t>(pair->hash) & (BucketCount - 1)];
    // The pair is not counted when the add fails, so Clear will not recycle it.
    if (!bucket.Add(pair, true))
        return false;
    ++count;
    // Without room in the index, lookups fall back to the buckets.
    if (indexed + 1 == count && (2u * count <= slotCount || GrowIndex()))
        IndexPair(pair);
    return true;
}

void GColPairTable::Clear()
{
    // Example: at capacity 64 with 70 needed, doubled is 128 and so wanted is 128. From capacity
    // 0, doubled stays 0 and wanted equals needed.
    const uint32_t needed = spareCount + count < MaxSpares ? spareCount + count : MaxSpares;
    if (needed > spareCapacity) {
        // Doubled, so that a scene whose pairs grow a few a frame does not
        // reallocate at every clear; without the room, the pairs past it are
        // deleted.
        const uint32_t doubled = spareCapacity < MaxSpares / 2 ? 2 * spareCapacity : MaxSpares;
        const uint32_t wanted = needed > doubled ? needed : doubled;
        if (GColPair** grown = new (std::nothrow) GColPair*[wanted]) {
            for (uint32_t i = 0; i < spareCount; ++i)
                grown[i] = spares[i];
            delete[] spares;
            spares = grown;
            spareCapacity = wanted;
        }
    }
    for (zArray& bucket : buckets) {
        for (uint32_t i = 0; i < bucket.GetCount(); ++i) {
            GColPair* pair = static_cast<GColPair*>(bucket[i]);
            if (spareCount < spareCapacity)
                spares[spareCount++] = pair;
            else
                delete pair;
        }
        bucket.RemoveAll();
        // A table that could not reserve its buckets at first tries again.
        if (bucket.GetCapacity() < BucketReserve)
            bucket.Resize(BucketReserve);
    }
    // When indexed is zero, no slot has been filled since the last wipe, so the wipe is skipped.
    if (indexed != 0) {
        for (uint32_t i = 0; i < slotCount; ++i)
            slots[i] = Slot{0, nullptr};
    }
    indexed = 0;
    count = 0;
    full = false;
}
