// Typed wrappers of the outline clipping kernels: ordinary containers in and
// out, every array the library hands over taken and disposed. Both kernels
// call the host's clipper entries, so they use whatever clipper is installed
// (the host's own by default, see test_controls::SetClipperFunctions).
#pragma once

#include <cstdint>
#include <vector>

#include "frame/types.h"
#include "host/library.h"

namespace outlinemesh::host {

// Outlines in the library's flat form.
struct Outlines {
  std::vector<Vec3> positions;
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> shapeStarts;
  std::vector<uint8_t> shapeClosed;  // one per shape; empty from ClipAndOffsetOutlines
};

// The union of the whole triangles of a mesh as closed outlines.
Outlines BuildOutlinesFromTriangles(const Library& library, const std::vector<Vec3>& positions,
                                    const std::vector<int32_t>& triangleIndices);

// The closed shapes united and offset (the library hands the offsetter the
// negated distance), followed by the open shapes unchanged. The result has
// no closed flags: its first shapes are the closed loops, then come the open
// chains, each of whose last edge entry is (0, 0).
Outlines ClipAndOffsetOutlines(const Library& library, const std::vector<Vec3>& positions,
                               const std::vector<OutlineEdge>& edges, const std::vector<int32_t>& shapeStarts,
                               const std::vector<uint8_t>& shapeClosed, float distance);

}  // namespace outlinemesh::host
