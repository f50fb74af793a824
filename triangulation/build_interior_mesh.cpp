// BuildInteriorMesh: fills the inside of closed outlines and appends the
// fill to a copy of the mesh. The body gathers one 2D point per edge start,
// runs the fill, and builds the two output arrays.
#include "frame/array_operations.h"
#include "frame/int32_arithmetic.h"
#include "frame/kernel_table.h"
#include "triangulation/reference_steps.h"
#include "triangulation/triangulate_outline.h"

namespace outlinemesh {

namespace {

// A fill vertex: the point at z 0, role -1, no other end.
EdgeMeshVertex FillVertex(Vec2 point) {
  return EdgeMeshVertex{Vec3{point.x, point.y, 0.0f}, -1.0f, 0.0f, Vec2{0.0f, 0.0f}};
}

// The gate of a loop over elements first ... first + count - 1 of an array:
// each access passes its bounds check and its read and write checks without
// the host (the argument is in reference_steps.h), so the loop may read and
// write the elements where they lie. The reference build makes every access
// checked.
bool RunPasses(const NativeArray& array, int64_t first, int64_t count) {
  return !kReferenceSteps &&
         (count <= 0 ||
          (PassesWithoutHost(array) && first >= array.firstIndex && first + count - 1 <= array.lastIndex));
}

// The point list and the edge copy: one point per edge start. Behind the
// gate only the bounds checks of the start's two accesses, in their order,
// are made; everything else passes.
void GatherEdgeStarts(const NativeArray& edges, const NativeArray& vertices, const NativeArray& outlineEdges,
                      const NativeArray& points) {
  const int32_t edgeCount = edges.length;
  if (RunPasses(edges, 0, edgeCount) && RunPasses(outlineEdges, 0, edgeCount) && PassesWithoutHost(vertices) &&
      PassesWithoutHost(points)) {
    const OutlineEdge* edgeList = ElementsOf<OutlineEdge>(edges);
    OutlineEdge* copies = ElementsOf<OutlineEdge>(outlineEdges);
    for (int32_t i = 0; i < edgeCount; ++i) {
      const OutlineEdge edge = edgeList[i];
      copies[i] = OutlineEdge{edge.from, edge.to};
      CheckBounds(vertices, edge.from);
      const EdgeMeshVertex vertex = ElementsOf<EdgeMeshVertex>(vertices)[edge.from];
      CheckBounds(points, edge.from);
      ElementsOf<Vec2>(points)[edge.from] = Vec2{vertex.position.x, vertex.position.y};
    }
    return;
  }
  for (int32_t i = 0; i < edgeCount; ++i) {
    const OutlineEdge edge = ReadElement<OutlineEdge>(edges, i);
    WriteElement(outlineEdges, i, OutlineEdge{edge.from, edge.to});
    const EdgeMeshVertex vertex = ReadElement<EdgeMeshVertex>(vertices, edge.from);
    WriteElement(points, edge.from, Vec2{vertex.position.x, vertex.position.y});
  }
}

// Elements 0 ... count - 1 of `source` copied to `destination` from `start`.
template <typename T>
void CopyElements(const NativeArray& source, const NativeArray& destination, int32_t start, int32_t count) {
  if (RunPasses(source, 0, count) && RunPasses(destination, start, count)) {
    CopyBytes(ElementsOf<T>(destination) + start, ElementsOf<T>(source), static_cast<uint64_t>(count) * sizeof(T));
    return;
  }
  for (int32_t i = 0; i < count; ++i) WriteElement(destination, WrappingSum(start, i), ReadElement<T>(source, i));
}

// Elements 0 ... count - 1 of `source`, each made into an output element by
// `convert`, written to `destination` from `start`.
template <typename T, typename Out, typename Convert>
void ConvertElements(const NativeArray& source, const NativeArray& destination, int32_t start, int32_t count,
                     Convert convert) {
  if (RunPasses(source, 0, count) && RunPasses(destination, start, count)) {
    const T* from = ElementsOf<T>(source);
    Out* to = ElementsOf<Out>(destination) + start;
    for (int32_t i = 0; i < count; ++i) to[i] = convert(from[i]);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    WriteElement(destination, WrappingSum(start, i), convert(ReadElement<T>(source, i)));
  }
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
  GatherEdgeStarts(*edges, *vertices, outlineEdges, points);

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
  CopyElements<EdgeMeshVertex>(*vertices, *meshVertices, 0, vertexCount);
  ConvertElements<Vec2, EdgeMeshVertex>(interiorVertices, *meshVertices, vertexCount, interiorVertexCount,
                                        FillVertex);
  CopyElements<int32_t>(*indices, *meshIndices, 0, indexLength);
  ConvertElements<int32_t, int32_t>(interiorIndices, *meshIndices, indexLength, fillIndexCount,
                                    [vertexCount](int32_t index) { return WrappingSum(index, vertexCount); });
  *interiorIndexStart = indexLength;
  *interiorIndexCount = fillIndexCount;

  DisposeNativeArray(&outlineEdges);
  DisposeNativeArray(&points);
  DisposeNativeArray(&interiorIndices);
  DisposeNativeArray(&interiorVertices);
  DisposeNativeArray(&interiorEdges);
}

}  // namespace outlinemesh
