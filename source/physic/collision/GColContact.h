#pragma once

#include "framework/math/zVector.h"

#include <cstdint>

class GColShape;

// One colliding shape pair (one mesh triangle for meshes), as the rigid-body
// solver reads it.
struct TauContactNode {
    // The lower kind of the pair.
    GColShape* shapeA = nullptr;
    GColShape* shapeB = nullptr;
    // World space, from shape a towards shape b, whatever the pair.
    zVector normal;
    // 0 or negative when the shapes overlap, whatever the pair: the solver
    // moves shape a out along normal x depth.
    float depth = 0.0f;
    // The node's points are consecutive in the point buffer from here.
    uint32_t firstPoint = 0;
    uint16_t pointCount = 0;
};

struct TauContactPoint {
    // World space.
    zVector position;
    float depth = 0.0f;
};

// Where one shape-pair test writes its result; the caller owns every buffer.
struct GColContactOutput {
    zVector* normal = nullptr;
    float* depth = nullptr;
    // 0: no points wanted.
    uint32_t pointCapacity = 0;
    zVector* points = nullptr;
    float* pointDepths = nullptr;

    bool WantsResult() const { return normal != nullptr && depth != nullptr; }
    bool WantsPoints() const { return pointCapacity != 0 && points != nullptr && pointDepths != nullptr; }
};

// The caller's node and point buffers with their fill counts. Writes stop at
// the capacities; the first write refused logs one warning unless warned is
// already set (the world passes in whether it has said so before).
struct GColContactBuffer {
    // Null: no nodes are written.
    TauContactNode* nodes = nullptr;
    uint32_t nodeCapacity = 0;
    uint32_t nodeCount = 0;
    // Null: nodes carry no points.
    TauContactPoint* points = nullptr;
    uint32_t pointCapacity = 0;
    uint32_t pointCount = 0;
    // Set once a node or a point did not fit.
    bool overflowed = false;
    // Set once the overflow was logged.
    bool warned = false;
    // Nodes and points found past the capacities, when the pass counts them
    // (GCollide::countNodeLimit).
    uint32_t countedNodes = 0;
    uint32_t countedPoints = 0;

    bool HasNodes() const { return nodes != nullptr; }
    bool HasPoints() const { return points != nullptr; }
    // Room for one more node; when there is none, the overflow is noted.
    bool ReserveNode();
    // Room for one more point; when there is none, the overflow is noted.
    bool ReservePoint();

private:
    void NoteOverflow();
};

// Called at the end of a detection pass when installed (the system installs none).
using GColContactHook = void (*)(uint32_t nodeCount, TauContactNode* nodes, TauContactPoint* points);
extern GColContactHook GlobalContactHook;
