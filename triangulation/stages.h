// The stages of the interior fill, in the order the driver runs them. Each
// answers false (no report) for outcomes after which the kernel still
// returns normally with an empty fill; every other failure is a report.
#pragma once

#include "triangulation/triangulation_state.h"

namespace outlinemesh {

// Sweep triangulation of the points' convex hull inside bands bounded by the
// edges; fills state->triangles.
bool SweepTriangulate(TriangulationState* state, NativeArray points, int32_t pointCount, NativeArray edges,
                      int32_t edgeCount);

// Builds the vertex fans and constraint edges, then flips non-constraint
// edges until every one is locally Delaunay. Rewrites `edges` to (min, max).
bool LegalizeTriangulation(TriangulationState* state, NativeArray points, NativeArray edges);

// Labels the triangles by an even-odd flood fill across the constraint
// edges and hands back a new array of Triangle whose first *insideCount
// entries are the inside ones, sorted.
void ExtractInsideTriangles(TriangulationState* state, NativeArray* output, int32_t* insideCount);

// The driver: runs the stages over a cleared state and writes the inside
// triangles (reversed, 16-bit values) and the used points at the running
// positions held by *vertexCount and *indexCount.
bool TriangulateOutline(int32_t allocator, NativeArray points, int32_t pointCount, NativeArray edges,
                        int32_t edgeCount, NativeArray* vertexOut, int32_t* vertexCount, NativeArray* indexOut,
                        int32_t* indexCount);

}  // namespace outlinemesh
