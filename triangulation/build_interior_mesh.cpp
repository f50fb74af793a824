// BuildInteriorMesh: fills the inside of closed outlines and appends the
// fill to a copy of the mesh. The body gathers one 2D point per edge start,
// runs the fill, and builds the two output arrays.
#include "frame/array_operations.h"
#include "frame/int32_arithmetic.h"
#include "frame/kernel_table.h"
#include "triangulation/triangulate_outline.h"

namespace outlinemesh {

namespace {

// A fill vertex: the point at z 0, role -1, no other end.
EdgeMeshVertex FillVertex(Vec2 point) {
  return EdgeMeshVertex{Vec3{point.x, point.y, 0.0f}, -1.0f, 0.0f, Vec2{0.0f, 0.0f}};
}

}  // namespace

void BuildInteriorMesh(NativeArray* vertices, NativeArray* indices, NativeArray* edges, NativeArray* meshVertices,
                       NativeArray* meshIndices, int32_t* interiorIndexStart, int32_t* interiorIndexCount) {
  const int32_t edgeCount = edges->length;

  // The point list is indexed by the edges' `from` indices. It is cleared so
  // that entries no edge starts (input the kernel is not made for) read as
  // (0, 0) instead of whatever the memory held.
  NativeArray outlineEdges =
      AllocateNativeArray(edgeCount, kAllocatorPersistent, sizeof(OutlineEdge), 4, Fill::kNone);
  NativeArray points = AllocateNativeArray(edgeCount, kAllocatorPersistent, sizeof(Vec2), 4, Fill::kZero);
  for (int32_t i = 0; i < edgeCount; ++i) {
    const OutlineEdge edge = ReadElement<OutlineEdge>(*edges, i);
    WriteElement(outlineEdges, i, OutlineEdge{edge.from, edge.to});
    const EdgeMeshVertex vertex = ReadElement<EdgeMeshVertex>(*vertices, edge.from);
    WriteElement(points, edge.from, Vec2{vertex.position.x, vertex.position.y});
  }

  NativeArray interiorIndices = AllocateNativeArray(WrappingProduct(8, points.length), kAllocatorPersistent,
                                                    sizeof(int32_t), 4, Fill::kNone);
  NativeArray interiorVertices =
      AllocateNativeArray(WrappingProduct(4, points.length), kAllocatorPersistent, sizeof(Vec2), 4, Fill::kNone);
  NativeArray interiorEdges = AllocateNativeArray(WrappingProduct(4, outlineEdges.length), kAllocatorPersistent,
                                                  sizeof(OutlineEdge), 4, Fill::kNone);

  int32_t interiorVertexCount = 0;
  int32_t fillIndexCount = 0;
  int32_t interiorEdgeCount = 0;
  PrepareInteriorMesh(kAllocatorPersistent, points, outlineEdges, &interiorVertices, &interiorVertexCount,
                      &interiorIndices, &fillIndexCount, &interiorEdges, &interiorEdgeCount);

  // The outputs: the input vertices and indices, then the fill, its indices
  // offset by V so that they address the new vertices.
  const int32_t vertexCount = vertices->length;
  const int32_t indexLength = indices->length;
  AllocateNativeArrayInto(meshVertices, WrappingSum(vertexCount, interiorVertexCount), kAllocatorPersistent,
                          sizeof(EdgeMeshVertex), 4, Fill::kZero);
  AllocateNativeArrayInto(meshIndices, WrappingSum(indexLength, fillIndexCount), kAllocatorPersistent,
                          sizeof(int32_t), 4, Fill::kZero);
  for (int32_t i = 0; i < vertexCount; ++i) {
    WriteElement(*meshVertices, i, ReadElement<EdgeMeshVertex>(*vertices, i));
  }
  for (int32_t k = 0; k < interiorVertexCount; ++k) {
    WriteElement(*meshVertices, WrappingSum(vertexCount, k), FillVertex(ReadElement<Vec2>(interiorVertices, k)));
  }
  for (int32_t i = 0; i < indexLength; ++i) {
    WriteElement(*meshIndices, i, ReadElement<int32_t>(*indices, i));
  }
  for (int32_t k = 0; k < fillIndexCount; ++k) {
    WriteElement(*meshIndices, WrappingSum(indexLength, k),
                 WrappingSum(ReadElement<int32_t>(interiorIndices, k), vertexCount));
  }
  *interiorIndexStart = indexLength;
  *interiorIndexCount = fillIndexCount;

  DisposeNativeArray(&outlineEdges);
  DisposeNativeArray(&points);
  DisposeNativeArray(&interiorIndices);
  DisposeNativeArray(&interiorVertices);
  DisposeNativeArray(&interiorEdges);
}

}  // namespace outlinemesh
