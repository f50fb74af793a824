// Typed wrappers of the edge mesh kernels: ordinary containers in and out.
// The outputs are sized here for the edge mesh layout (N outline vertices,
// then four quad corners per edge; nine indices per covered edge).
#pragma once

#include <cstdint>
#include <vector>

#include "frame/types.h"
#include "host/library.h"

namespace outlinemesh::host {

// N + 4E: the outline vertices, then four quad corners per edge.
size_t EdgeMeshVertexCount(const std::vector<Vec3>& positions, const std::vector<OutlineEdge>& edges);

// N + 4E other-end entries. Outline entries of vertices that start no edge
// keep the value of `initial`.
std::vector<Vec2> EmitEdgeMeshOtherEnds(const Library& library, const std::vector<Vec3>& positions,
                                        const std::vector<OutlineEdge>& edges, Vec2 initial = {0.0f, 0.0f});

// N + 4E edge mesh vertices; `otherEnds` must hold N + 4E entries.
std::vector<EdgeMeshVertex> EmitEdgeMeshVertices(const Library& library, const std::vector<Vec3>& positions,
                                                 const std::vector<OutlineEdge>& edges,
                                                 const std::vector<Vec2>& otherEnds);

// The same vertices written straight into `vertices`, which has room for
// N + 4E: the kernel writes every one of them, so that memory need not be
// initialised; the inputs are read where they are, not copied.
void EmitEdgeMeshVerticesInto(const Library& library, const std::vector<Vec3>& positions,
                              const std::vector<OutlineEdge>& edges, const std::vector<Vec2>& otherEnds,
                              EdgeMeshVertex* vertices);

// The number of edges the shapes cover, by the shape rules of the library
// (an entry's shape ends at the next non-negative entry, else at the last
// edge; the first negative entry ends the list).
int64_t CoveredEdgeCount(const std::vector<int32_t>& shapeStarts, int32_t edgeCount);

// Nine indices per covered edge.
std::vector<int32_t> EmitEdgeMeshTriangles(const Library& library, const std::vector<Vec3>& positions,
                                           const std::vector<OutlineEdge>& edges,
                                           const std::vector<int32_t>& shapeStarts);

}  // namespace outlinemesh::host
