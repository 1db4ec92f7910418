#pragma once

#include "framework/data_structure/zLinkedList.h"
#include "framework/data_structure/zWeakRef.h"
#include "framework/tools/zString.h"

class Tavrin;

// Common base of textures, geometries and sounds. The entry's id is the cache
// key, so the core's caches hold resources directly.
//
// A cache or set owns its resources; everything else that keeps one (objects,
// materials, shader maps, lights, mixer channels, fonts, the renderer, the
// ray tracer) holds a zWeakRef. Deleting a resource (one deletion, all of
// them, or its set collected) first sets those references to null: their
// holders go on as without it (an object without geometry draws nothing, a
// material stage without its texture draws untextured, a channel stops).
class zResource : public zLinkedListIdEntry, public zWeakTarget {
public:
    explicit zResource(Tavrin* owner, const char* name = nullptr) : zLinkedListIdEntry(name), core(owner) {}

    // Unlinks the resource from the cache if it is there; one that no list
    // holds (as while a cache is cleared) costs no walk.
    void UnlinkFromCache(zLinkedList& cache)
    {
        if (prev != nullptr || next != nullptr || cache.GetFirst() == this)
            cache.Unlink(this);
    }

    Tavrin* core;
    // The located file the content was last loaded from; empty until then.
    zString path;
};
