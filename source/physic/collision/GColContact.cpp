/*
 * Holds the global contact hook and the buffer's room checks. The checks only report whether there
 * is room, leaving the write and the count increment to the caller.
 */
#include "physic/collision/GColContact.h"

#include "framework/system/zLogStream.h"

GColContactHook GlobalContactHook = nullptr;

bool GColContactBuffer::ReserveNode()
{
    if (nodeCount < nodeCapacity)
        return true;
    NoteOverflow();
    return false;
}

bool GColContactBuffer::ReservePoint()
{
    if (pointCount < pointCapacity)
        return true;
    NoteOverflow();
    return false;
}

// overflowed is set on every refusal, but the warning is logged only while warned is false.
void GColContactBuffer::NoteOverflow()
{
    overflowed = true;
    if (warned)
        return;
    warned = true;
    LogWarning("GCollide::Detect") << "Contact buffer full (" << nodeCapacity << " nodes, " << pointCapacity
                                   << " points), further contacts dropped.\n";
}
