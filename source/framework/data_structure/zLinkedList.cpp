/*
 * Implements the intrusive list, whose only state is each entry's prev and next pointers plus the
 * list's first, last and count. First has no prev and last has no next, and UnlinkMember asserts
 * that the neighbours agree. Membership is found by walking from first, so the checked calls cost
 * a walk, while Append and UnlinkMember touch only the neighbours. Entries are deleted only
 * through Remove and Clear, and only while the list owns them.
 */
#include "framework/data_structure/zLinkedList.h"

#include "framework/system/zAssert.h"
#include "framework/system/zLogStream.h"

zLinkedList::~zLinkedList()
{
    Clear(true);
}

zLinkedListEntry* zLinkedList::Add(zLinkedListEntry* entry, bool atTail, bool skipCheck)
{
    if (entry == nullptr)
        return nullptr;
    // An entry already here is returned where it stands and count is unchanged; InsertBefore and
    // InsertAfter return null in the same case.
    if (!skipCheck && Contains(entry))
        return entry;
    if (atTail) {
        entry->prev = last;
        entry->next = nullptr;
        if (last != nullptr)
            last->next = entry;
        else
            first = entry;
        last = entry;
    } else {
        entry->prev = nullptr;
        entry->next = first;
        if (first != nullptr)
            first->prev = entry;
        else
            last = entry;
        first = entry;
    }
    ++count;
    return entry;
}

zLinkedListEntry* zLinkedList::Append(zLinkedListEntry* entry)
{
    return Add(entry, true, true);
}

zLinkedListEntry* zLinkedList::InsertBefore(zLinkedListEntry* entry, zLinkedListEntry* position, bool skipCheck)
{
    if (entry == nullptr || position == nullptr)
        return nullptr;
    if (!skipCheck && Contains(entry))
        return nullptr;
    // A position outside this list would splice two lists into one.
    TAVRIN_ASSERT(entry != position && Contains(position));
    entry->next = position;
    entry->prev = position->prev;
    if (position->prev != nullptr)
        position->prev->next = entry;
    else
        first = entry;
    position->prev = entry;
    ++count;
    return entry;
}

zLinkedListEntry* zLinkedList::InsertAfter(zLinkedListEntry* entry, zLinkedListEntry* position, bool skipCheck)
{
    if (entry == nullptr || position == nullptr)
        return nullptr;
    if (!skipCheck && Contains(entry))
        return nullptr;
    TAVRIN_ASSERT(entry != position && Contains(position));
    entry->prev = position;
    entry->next = position->next;
    if (position->next != nullptr)
        position->next->prev = entry;
    else
        last = entry;
    position->next = entry;
    ++count;
    return entry;
}

bool zLinkedList::Unlink(zLinkedListEntry* entry)
{
    if (entry == nullptr || !Contains(entry))
        return false;
    UnlinkMember(entry);
    return true;
}

void zLinkedList::UnlinkMember(zLinkedListEntry* entry)
{
    TAVRIN_ASSERT(count > 0 && (entry->next == nullptr ? last == entry : entry->next->prev == entry));
    TAVRIN_ASSERT(entry->prev == nullptr ? first == entry : entry->prev->next == entry);
    if (entry->prev != nullptr)
        entry->prev->next = entry->next;
    else
        first = entry->next;
    if (entry->next != nullptr)
        entry->next->prev = entry->prev;
    else
        last = entry->prev;
    // The detached entry is left with null links, so it carries no pointers into this list.
    entry->prev = nullptr;
    entry->next = nullptr;
    --count;
}

bool zLinkedList::Remove(zLinkedListEntry* entry, bool deleteEntry)
{
    const bool unlinked = Unlink(entry);
    // An entry not found here is neither unlinked nor deleted, whatever deleteEntry says.
    if (unlinked && deleteEntry && !notOwned)
        delete entry;
    return unlinked;
}

void zLinkedList::Clear(bool deleteEntries)
{
    if (deleteEntries && !notOwned) {
        while (first != nullptr) {
            zLinkedListEntry* entry = first;
            // The successor is read before the delete, since the entry's links die with it.
            first = entry->next;
            entry->prev = nullptr;
            entry->next = nullptr;
            --count;
            delete entry;
        }
    }
    first = nullptr;
    last = nullptr;
    count = 0;
}

bool zLinkedList::Contains(const zLinkedListEntry* entry) const
{
    for (const zLinkedListEntry* e = first; e != nullptr; e = e->next) {
        if (e == entry)
            return true;
    }
    return false;
}

zLinkedListEntry* zLinkedList::Get(int32_t index) const
{
    // A negative index starts from null, so it logs and returns null like one past the end; index
    // 2 on a three-entry list steps first, second, third and returns the third.
    zLinkedListEntry* entry = index >= 0 ? first : nullptr;
    for (; entry != nullptr && index > 0; --index)
        entry = entry->next;
    if (entry == nullptr)
        LogError("zLinkedList::Get") << "out of bound linked list access.\n";
    return entry;
}

zLinkedListEntry* zLinkedList::Next(zLinkedListCursor& cursor) const
{
    // A fresh cursor starts at first, and later calls take the successor saved on the previous
    // call: with entries A and B the calls return A, B, null, and a fourth call, its current now
    // null, starts over at A.
    zLinkedListEntry* step = cursor.current == nullptr ? first : cursor.next;
    cursor.current = step;
    if (step != nullptr)
        cursor.next = step->next;
    return step;
}

zLinkedListIdEntry* zLinkedListId::Find(const zString& id, bool logIfMissing) const
{
    for (zLinkedListEntry* e = first; e != nullptr; e = e->next) {
        // Every entry is treated as a zLinkedListIdEntry without a check, so this list must hold
        // only those.
        auto* named = static_cast<zLinkedListIdEntry*>(e);
        if (named->id.EqualsString(id))
            return named;
    }
    if (logIfMissing)
        LogWarning("zLinkedListId::Find") << "LListID failed to find '" << id << "'.\n";
    return nullptr;
}

zLinkedListIdEntry* zLinkedListId::FindByName(const char* id, bool logIfMissing) const
{
    return Find(zString(id), logIfMissing);
}
