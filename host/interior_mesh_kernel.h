// Typed wrapper of BuildInteriorMesh: ordinary containers in and out, both
// arrays the library hands over taken and disposed.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/types.h"
#include "host/library.h"

namespace outlinemesh::host {

struct InteriorMesh {
  std::vector<EdgeMeshVertex> vertices;  // the input vertices, then the fill's
  std::vector<int32_t> indices;          // the input indices, then the fill's
  int32_t interiorIndexStart = 0;
  int32_t interiorIndexCount = 0;
};

InteriorMesh BuildInteriorMesh(const Library& library, const std::vector<EdgeMeshVertex>& vertices,
                               const std::vector<int32_t>& indices, const std::vector<OutlineEdge>& edges);

// A closed outline's mesh vertices: position (x, y, 0), everything else 0.
std::vector<EdgeMeshVertex> OutlineVertices(const std::vector<Vec2>& points);

// Edges (i, i + 1) around each closed loop of `loopSizes` vertices, the
// loops numbered one after the other.
std::vector<OutlineEdge> LoopEdges(const std::vector<int32_t>& loopSizes);

}  // namespace outlinemesh::host
