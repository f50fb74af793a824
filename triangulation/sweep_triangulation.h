// The sweep's bands and the operations on them. SweepTriangulate itself is
// declared with the other stages in triangulation/stages.h; these are its
// steps, exposed for the stage tests.
#pragma once

#include "triangulation/sweep_events.h"

namespace outlinemesh {

// One band of the sweep: the part of the plane above its lower boundary
// edge (left, right) up to the next band's edge, with the lower and upper
// convex chains of the points it has received. The first band's edge is a
// short vertical segment left of every point (edge -1).
struct SweepHull {
  Vec2 left;
  Vec2 right;
  int32_t edge;
  ArraySlice lower;  // K entries of lowerChainPool
  int32_t lowerCount;
  ArraySlice upper;  // K entries of upperChainPool
  int32_t upperCount;
};
static_assert(alignof(SweepHull) == 8 && sizeof(SweepHull) == 120);
static_assert(offsetof(SweepHull, lower) == 24 && offsetof(SweepHull, lowerCount) == 64 &&
              offsetof(SweepHull, upper) == 72 && offsetof(SweepHull, upperCount) == 112);

// An edge as the band searches see it: its left end, right end and index.
struct HullKey {
  Vec2 left;
  Vec2 right;
  int32_t edge;
};

// Negative: the key edge lies above band h's edge; positive: below; zero:
// the same edge.
float CompareHullEdge(const SweepHull& h, const HullKey& key);

// The band whose edge is the key edge, or -1.
int32_t FindHull(NativeArray hulls, int32_t hullCount, const HullKey& key);
// The highest band whose edge is not above the key edge, or -1.
int32_t FindHullBelow(NativeArray hulls, int32_t hullCount, const HullKey& key);

void InsertHull(NativeArray hulls, int32_t index, int32_t* hullCount, const SweepHull& hull);
void RemoveHull(NativeArray hulls, int32_t index, int32_t* hullCount);

// Stores the triangle (a, b, c) at triangles[triangleCount] and counts it.
void AppendTriangle(TriangulationState* state, int32_t a, int32_t b, int32_t c);

bool AddSweepPoint(TriangulationState* state, NativeArray hulls, int32_t hullCount, NativeArray points, Vec2 p,
                   int32_t pointIndex);
bool StartSweepEdge(TriangulationState* state, NativeArray hulls, int32_t* hullCount, NativeArray points,
                    const SweepEvent& event);
bool EndSweepEdge(TriangulationState* state, NativeArray hulls, int32_t* hullCount, NativeArray points,
                  const SweepEvent& event);

}  // namespace outlinemesh
