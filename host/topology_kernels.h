// Typed wrappers of the outline topology kernels: ordinary containers in
// and out, every array the library hands over taken and disposed.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/types.h"
#include "host/library.h"

namespace outlinemesh::host {

LocalBounds MeasureLocalBounds(const Library& library, const std::vector<Vec3>& positions);

// The per-vertex record CountVertexReferences hands back.
struct VertexRemap {
  int32_t slotCount;
  int32_t firstSlot;
  int32_t extra0;
  int32_t extra1;
  bool operator==(const VertexRemap&) const = default;
};
static_assert(sizeof(VertexRemap) == 16);

struct VertexReferences {
  std::vector<VertexRemap> remap;
  int32_t totalSlots = 0;
  bool hasBranches = false;
};

VertexReferences CountVertexReferences(const Library& library, const std::vector<OutlineEdge>& edges,
                                       int32_t vertexCount);

// Outlines as the library describes them everywhere: edges, the first edge
// of each shape and whether each shape is closed (0 or 1). Not named
// Outlines: host/clipping_kernels.h has a struct of that name with positions,
// and two different classes of one name in one program break the one
// definition rule (their inline members would be merged by the linker).
struct EdgeOutlines {
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> shapeStarts;
  std::vector<uint8_t> shapeClosed;
};

EdgeOutlines BuildEdgesFromLineIndices(const Library& library, const std::vector<int32_t>& lineIndices);

// The edges with every shape's winding reversed.
std::vector<OutlineEdge> FlipShapeWinding(const Library& library, const std::vector<int32_t>& shapeStarts,
                                          const std::vector<OutlineEdge>& edges);

}  // namespace outlinemesh::host
