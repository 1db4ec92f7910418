#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

// A list of pointers in the order they were appended, with constant-time
// membership tests and removal (amortised): the lists of a scene's items,
// which lose thousands of entries in one deletion and would be quadratic to
// erase from as vectors. A pointer may be listed more than once.
//
// Removed entries leave holes that iteration skips; the holes are squeezed
// out once they outnumber the entries, and by operator[]. Like a vector's
// erase, a removal may invalidate iterators: loops that may remove walk a
// Snapshot. Not owned: the list never deletes what it points to. Main
// thread only, like what it lists.
template <class T> class zIndexedList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T* const&;

        const_iterator() = default;
        const_iterator(const std::vector<T*>* slots, size_t at) : slots(slots), at(at) { Skip(); }
        reference operator*() const { return (*slots)[at]; }
        const_iterator& operator++()
        {
            ++at;
            Skip();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at == other.at; }
        bool operator!=(const const_iterator& other) const { return at != other.at; }

    private:
        void Skip()
        {
            while (at < slots->size() && (*slots)[at] == nullptr)
                ++at;
        }
        const std::vector<T*>* slots = nullptr;
        size_t at = 0;
    };
    using iterator = const_iterator;

    const_iterator begin() const { return const_iterator(&slots, head); }
    const_iterator end() const { return const_iterator(&slots, slots.size()); }
    size_t size() const { return live; }
    bool empty() const { return live == 0; }
    // The first and last entries; the list must not be empty.
    T* front() const
    {
        while (slots[head] == nullptr)
            ++head;
        return slots[head];
    }
    T* back() const { return slots.back(); }
    // The entry at that place among the entries, as in a vector.
    T* operator[](size_t index) const
    {
        if (live != slots.size())
            Squeeze();
        return slots[index];
    }

    // Null is not listed.
    void push_back(T* entry)
    {
        if (entry == nullptr)
            return;
        where.emplace(entry, slots.size());
        slots.push_back(entry);
        ++live;
    }
    void clear()
    {
        slots.clear();
        where.clear();
        live = 0;
        head = 0;
    }
    bool Contains(const T* entry) const { return where.find(entry) != where.end(); }
    // Where the entry's first occurrence stands: places of entries listed at
    // the same time compare as the entries stand in the list. SIZE_MAX for
    // an entry not listed.
    size_t PlaceOf(const T* entry) const
    {
        size_t place = SIZE_MAX;
        auto [first, last] = where.equal_range(entry);
        for (auto at = first; at != last; ++at)
            place = at->second < place ? at->second : place;
        return place;
    }
    // Removes the first occurrence; false when the entry is not listed.
    bool RemoveFirst(const T* entry)
    {
        auto [first, last] = where.equal_range(entry);
        if (first == last)
            return false;
        auto earliest = first;
        for (auto at = first; at != last; ++at) {
            if (at->second < earliest->second)
                earliest = at;
        }
        Vacate(earliest);
        return true;
    }
    // Removes every occurrence; how many there were.
    size_t Remove(const T* entry)
    {
        size_t removed = 0;
        for (auto at = where.find(entry); at != where.end(); at = where.find(entry)) {
            Vacate(at);
            ++removed;
        }
        return removed;
    }
    // The entries in order, for loops that may change the list.
    std::vector<T*> Snapshot() const { return std::vector<T*>(begin(), end()); }

private:
    using Index = std::unordered_multimap<const T*, size_t>;

    void Vacate(typename Index::iterator at)
    {
        slots[at->second] = nullptr;
        where.erase(at);
        if (--live == 0) {
            clear();
            return;
        }
        while (slots.back() == nullptr)
            slots.pop_back();
        // Holes past the entries' number: squeezed, so that a walk costs at
        // most twice the entries and the memory stays in proportion.
        if (slots.size() - live > live && slots.size() > 32)
            Squeeze();
    }
    void Squeeze() const
    {
        size_t kept = 0;
        for (T* entry : slots) {
            if (entry != nullptr)
                slots[kept++] = entry;
        }
        slots.resize(kept);
        where.clear();
        where.reserve(kept);
        for (size_t i = 0; i < kept; ++i)
            where.emplace(slots[i], i);
        head = 0;
    }

    // The entries at their places, null where one was removed; the index
    // maps each entry to its places.
    mutable std::vector<T*> slots;
    mutable Index where;
    mutable size_t head = 0;
    size_t live = 0;
};
