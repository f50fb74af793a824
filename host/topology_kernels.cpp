/*
 * Runs four topology kernels through Library::Call, each wrapper putting its input vectors into
 * HostArray records and turning what the kernel wrote back into plain values or vectors. The
 * functions share no state. A KernelReport from the call passes straight to the caller, so no
 * output is read after a failed kernel.
 */
#include "host/topology_kernels.h"

#include "host/host_arrays.h"

namespace outlinemesh::host {

LocalBounds MeasureLocalBounds(const Library& library, const std::vector<Vec3>& positions) {
  HostArray<Vec3> input(positions);
  LocalBounds result{};
  library.Call<Kernel::kMeasureLocalBounds>(input.record(), &result);
  return result;
}

VertexReferences CountVertexReferences(const Library& library, const std::vector<OutlineEdge>& edges,
                                       int32_t vertexCount) {
  HostArray<OutlineEdge> input(edges);
  uint8_t hasBranches = 0;
  int32_t totalSlots = 0;
  NativeArray remap = {};
  library.Call<Kernel::kCountVertexReferences>(static_cast<void*>(nullptr), input.record(), vertexCount,
               &hasBranches, &totalSlots, &remap);
  VertexReferences result;
  result.remap = TakeArray<VertexRemap>(&remap);
  result.totalSlots = totalSlots;
  // The kernel writes a byte, not a bool; any nonzero value counts as true.
  result.hasBranches = hasBranches != 0;
  return result;
}

EdgeOutlines BuildEdgesFromLineIndices(const Library& library, const std::vector<int32_t>& lineIndices) {
  HostArray<int32_t> input(lineIndices);
  NativeArray edges = {}, shapeStarts = {}, shapeClosed = {};
  // The three outputs have the same type, so swapping them would still compile and fill the wrong
  // fields.
  library.Call<Kernel::kBuildEdgesFromLineIndices>(input.record(), &edges, &shapeStarts, &shapeClosed);
  EdgeOutlines result;
  result.edges = TakeArray<OutlineEdge>(&edges);
  result.shapeStarts = TakeArray<int32_t>(&shapeStarts);
  result.shapeClosed = TakeArray<uint8_t>(&shapeClosed);
  return result;
}

std::vector<OutlineEdge> FlipShapeWinding(const Library& library, const std::vector<int32_t>& shapeStarts,
                                          const std::vector<OutlineEdge>& edges) {
  HostArray<int32_t> starts(shapeStarts);
  HostArray<OutlineEdge> flipped(edges);
  // No output array is passed: the kernel rewrites the edges inside `flipped`, which is why the
  // result is read back from an input.
  library.Call<Kernel::kFlipShapeWinding>(starts.record(), flipped.record());
  return flipped.values();
}

}  // namespace outlinemesh::host
