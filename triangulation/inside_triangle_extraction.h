// The extraction stage's steps below ExtractInsideTriangles (declared in
// triangulation/stages.h): the triangles read back out of the fans, and
// their even-odd classification across the constraint edges.
#pragma once

#include "triangulation/triangulation_state.h"

namespace outlinemesh {

// A new list of Triangle (capacity pointCount x (pointCount + 1)) holding
// every triangle of the fans once, from its smallest vertex, with that
// vertex first; *count is the number of records written.
void CollectFanTriangles(const TriangulationState* state, NativeArray* list, int32_t* count);

// The collected list, rotated and sorted ascending, with triangleLabels,
// sideNeighbors and sideConstrained made in the state and filled by the
// flood fill: 1 outside, -1 inside (an odd number of constraint edges away
// from the hull), 0 never reached.
void ClassifyTriangles(TriangulationState* state, NativeArray* list, int32_t* count);

}  // namespace outlinemesh
