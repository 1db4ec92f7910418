/*
 * Stores a zArray's owned items in a slot table reached through an index table, while a free table
 * names the slot each new element takes. Add fills the next slot and grows the tables through
 * Resize, which copies the items in element order into fresh tables. Clear deletes the items and
 * frees all three tables, while RemoveAll only forgets them.
 */
#include "framework/data_structure/zArray.h"
#include "framework/system/zAssert.h"

#include "framework/system/zLogStream.h"

#include <new>

namespace {

// Tables of 2^30 entries or more cannot be addressed by the 32-bit slot numbers' users.
constexpr uint32_t MaxEntries = 1u << 30;

template <class T>
T* AllocateTable(uint32_t n)
{
    // Sizes at or past MaxEntries fail like an allocation, which bounds growth: from capacity 0,
    // Add grows to 4, 12, 28 and so on (2^k − 4), and the step past 2^30 − 4 fails.
    if (n >= MaxEntries)
        return nullptr;
    return new (std::nothrow) T[n];
}

} // namespace

zArray::~zArray()
{
    Clear(true);
}

zArrayItem* zArray::operator[](uint32_t i) const
{
    if (i >= count) {
        LogWarning("zArray::operator []") << "Out of bound array access.\n";
        return nullptr;
    }
    TAVRIN_ASSERT(index[i] < capacity);
    return slots[index[i]];
}

bool zArray::Add(zArrayItem* item, bool mayGrow)
{
    if (count == capacity) {
        if (!mayGrow || !Resize(2 * capacity + 4))
            return false;
    }
    index[count] = free[count];
    slots[index[count]] = item;
    ++count;
    return true;
}

bool zArray::Resize(uint32_t n)
{
    if (n == capacity)
        return false;
    if (n < count) {
        LogError("zArray::Resize") << "Cannot shrink array, too many entries.\n";
        return false;
    }
    zArrayItem** newSlots = AllocateTable<zArrayItem*>(n);
    uint32_t* newIndex = AllocateTable<uint32_t>(n);
    uint32_t* newFree = AllocateTable<uint32_t>(n);
    if ((newSlots == nullptr || newIndex == nullptr || newFree == nullptr) && n != 0) {
        delete[] newSlots;
        delete[] newIndex;
        delete[] newFree;
        LogError("zArray::Resize") << "Failed to resize array, new() failed.\n";
        return false;
    }
    // Items are gathered in element order, so after the swap element i sits in slot i, which the
    // identity index and free tables set below describe.
    for (uint32_t i = 0; i < count; ++i)
        newSlots[i] = slots[index[i]];
    for (uint32_t i = count; i < n; ++i)
        newSlots[i] = nullptr;
    delete[] slots;
    delete[] index;
    delete[] free;
    slots = newSlots;
    index = newIndex;
    free = newFree;
    for (uint32_t i = 0; i < n; ++i) {
        index[i] = i;
        free[i] = i;
    }
    capacity = n;
    return true;
}

void zArray::Clear(bool deleteItems)
{
    if (deleteItems) {
        for (uint32_t i = 0; i < count; ++i) {
            zArrayItem*& slot = slots[index[i]];
            zArrayItem* item = slot;
            // The slot is nulled before the delete, so the table never holds a pointer to an item
            // being destroyed.
            slot = nullptr;
            delete item;
        }
    }
    delete[] slots;
    delete[] index;
    delete[] free;
    slots = nullptr;
    index = nullptr;
    free = nullptr;
    count = 0;
    capacity = 0;
}

void zArray::RemoveAll()
{
    // Add takes slots in the order of the free table, which nothing else
    // reorders: emptied, the array refills in the same slots.
    for (uint32_t i = 0; i < count; ++i)
        slots[index[i]] = nullptr;
    count = 0;
}
