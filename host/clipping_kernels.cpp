/*
 * Runs the two outline kernels on ordinary vectors. Each function wraps its inputs as array
 * records, passes zeroed records for the kernel to fill, then moves the filled arrays into an
 * Outlines. The input wrappers are locals, so their records outlive the call.
 */
#include "host/clipping_kernels.h"

#include "host/host_arrays.h"

namespace outlinemesh::host {

Outlines BuildOutlinesFromTriangles(const Library& library, const std::vector<Vec3>& positions,
                                    const std::vector<int32_t>& triangleIndices) {
  HostArray<Vec3> positionArray(positions);
  HostArray<int32_t> indexArray(triangleIndices);
  NativeArray outPositions = {}, outEdges = {}, outShapeStarts = {}, outShapeClosed = {};
  // The false fills the flag slot of the signature; the kernel does not use it.
  library.Call<Kernel::kBuildOutlinesFromTriangles>(positionArray.record(), indexArray.record(), false,
               &outPositions, &outEdges, &outShapeStarts, &outShapeClosed);
  Outlines result;
  // Records carry untyped data, so the element type named here must match what the kernel wrote,
  // for example uint8_t for the closed flags.
  result.positions = TakeArray<Vec3>(&outPositions);
  result.edges = TakeArray<OutlineEdge>(&outEdges);
  result.shapeStarts = TakeArray<int32_t>(&outShapeStarts);
  result.shapeClosed = TakeArray<uint8_t>(&outShapeClosed);
  return result;
}

Outlines ClipAndOffsetOutlines(const Library& library, const std::vector<Vec3>& positions,
                               const std::vector<OutlineEdge>& edges, const std::vector<int32_t>& shapeStarts,
                               const std::vector<uint8_t>& shapeClosed, float distance) {
  HostArray<Vec3> positionArray(positions);
  HostArray<OutlineEdge> edgeArray(edges);
  HostArray<int32_t> startArray(shapeStarts);
  HostArray<uint8_t> closedArray(shapeClosed);
  NativeArray outPositions = {}, outEdges = {}, outShapeStarts = {};
  library.Call<Kernel::kClipAndOffsetOutlines>(positionArray.record(), edgeArray.record(), startArray.record(),
               closedArray.record(), distance, &outPositions, &outEdges, &outShapeStarts);
  // This kernel has no output for closed flags, so shapeClosed stays empty and callers must tell
  // loops from chains by other means.
  Outlines result;
  result.positions = TakeArray<Vec3>(&outPositions);
  result.edges = TakeArray<OutlineEdge>(&outEdges);
  result.shapeStarts = TakeArray<int32_t>(&outShapeStarts);
  return result;
}

}  // namespace outlinemesh::host
