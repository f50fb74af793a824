// The ten kernel bodies. Each export calls its body with the entry's own
// arguments, unchanged and in the same order.
#pragma once

#include "frame/native_array.h"

namespace outlinemesh {

// Six arguments, so two arrive on the stack on 64-bit Windows; a change of the count must be
// matched by stackArguments in the kernel table, or the static_assert in frame/exports.cpp fails.
void CountVertexReferences(void* unused, NativeArray* edges, int32_t vertexCount, uint8_t* hasBranches,
                           int32_t* totalSlots, NativeArray* remap);
void BuildEdgesFromLineIndices(NativeArray* lineIndices, NativeArray* edges, NativeArray* shapeStarts,
                               NativeArray* shapeClosed);
// distance must stay in fifth place or later: the Windows thunk shifts only integer registers, so
// a float among the first four would not reach the run's next slot. Eight arguments fill the
// thunk's frame, which has room for run arguments up to the ninth, the record being the first.
void ClipAndOffsetOutlines(NativeArray* positions, NativeArray* edges, NativeArray* shapeStarts,
                           NativeArray* shapeClosed, float distance, NativeArray* outPositions,
                           NativeArray* outEdges, NativeArray* outShapeStarts);
void FlipShapeWinding(NativeArray* shapeStarts, NativeArray* edges);
void EmitEdgeMeshVertices(NativeArray* positions, NativeArray* edges, NativeArray* otherEnds,
                          NativeArray* vertices);
void BuildOutlinesFromTriangles(NativeArray* positions, NativeArray* triangleIndices, bool flag,
                                NativeArray* outPositions, NativeArray* outEdges, NativeArray* outShapeStarts,
                                NativeArray* outShapeClosed);
void MeasureLocalBounds(NativeArray* positions, LocalBounds* result);
void EmitEdgeMeshTriangles(NativeArray* positions, NativeArray* edges, NativeArray* shapeStarts,
                           NativeArray* unused, NativeArray* indices);
void BuildInteriorMesh(NativeArray* vertices, NativeArray* indices, NativeArray* edges,
                       NativeArray* meshVertices, NativeArray* meshIndices, int32_t* interiorIndexStart,
                       int32_t* interiorIndexCount);
// The third and fourth parameters hold places: without them otherEnds would receive the caller's
// third argument.
void EmitEdgeMeshOtherEnds(NativeArray* positions, NativeArray* edges, NativeArray* unusedThird,
                           NativeArray* unusedFourth, NativeArray* otherEnds);

}  // namespace outlinemesh
