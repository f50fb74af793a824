// The layer between the kernel body and the driver: the point-count range
// check, the fill's scratch arrays and the copy-out of the results.
#pragma once

#include "frame/native_array.h"

namespace outlinemesh {

// Runs the driver when `points` holds 3 ... 65535 entries and, when it
// succeeds, copies the edges, the fill indices and the fill vertices into
// *edgeOut, *indexOut and *vertexOut, storing their counts. Every count is 0
// when there is no fill.
void PrepareInteriorMesh(int32_t allocator, NativeArray points, NativeArray outlineEdges, NativeArray* vertexOut,
                         int32_t* vertexCount, NativeArray* indexOut, int32_t* indexCount, NativeArray* edgeOut,
                         int32_t* edgeCount);

}  // namespace outlinemesh
