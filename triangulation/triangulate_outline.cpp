// The driver of the interior fill and the layer that sizes its scratch
// arrays. The driver runs the stages over one TriangulationState and writes
// the inside triangles, reversed and as 16-bit values, and the points they
// use.
#include "frame/int32_arithmetic.h"
#include "triangulation/triangulate_outline.h"

#include "frame/array_operations.h"
#include "triangulation/reference_steps.h"
#include "triangulation/stages.h"

namespace outlinemesh {

namespace {

// The fill indices are 16-bit values stored in int32 slots.
int32_t Low16(int32_t index) { return static_cast<int32_t>(static_cast<uint32_t>(index) & 0xFFFFu); }

void WriteAtRunningPosition(const NativeArray& out, int32_t* position, int32_t value) {
  WriteElement(out, *position, value);
  *position = *position + 1;
}

}  // namespace

bool TriangulateOutline(int32_t allocator, NativeArray points, int32_t pointCount, NativeArray edges,
                        int32_t edgeCount, NativeArray* vertexOut, int32_t* vertexCount, NativeArray* indexOut,
                        int32_t* indexCount) {
  TriangulationState state = ClearedTriangulationState(allocator);
  if (!SweepTriangulate(&state, points, pointCount, edges, edgeCount)) {
    ReleaseTriangulationState(&state);
    return false;
  }
  if (!LegalizeTriangulation(&state, points, edges)) {
    ReleaseTriangulationState(&state);
    return false;
  }
  NativeArray meshTriangles = {};
  int32_t insideCount = 0;
  ExtractInsideTriangles(&state, &meshTriangles, &insideCount);
  if (insideCount < 1) {
    DisposeNativeArray(&meshTriangles);
    ReleaseTriangulationState(&state);
    return true;
  }

  // Each triangle is written as (a, c, b): the reverse of the stages'
  // winding. One whose 16-bit values repeat is left out but still counts
  // toward the highest index used.
  int32_t maxIndex = 0;
  for (int32_t t = 0; t < insideCount; ++t) {
    const Triangle triangle = ReadElement<Triangle>(meshTriangles, t);
    const int32_t f = Low16(triangle.a);
    const int32_t g = Low16(triangle.b);
    const int32_t h = Low16(triangle.c);
    if (f != g && g != h && f != h) {
      WriteAtRunningPosition(*indexOut, indexCount, f);
      WriteAtRunningPosition(*indexOut, indexCount, h);
      WriteAtRunningPosition(*indexOut, indexCount, g);
    }
    if (triangle.a > maxIndex) maxIndex = triangle.a;
    if (triangle.b > maxIndex) maxIndex = triangle.b;
    if (triangle.c > maxIndex) maxIndex = triangle.c;
  }

  // Points 0 ... maxIndex become the fill's vertices.
  if (static_cast<uint32_t>(maxIndex) - 1u <= 2147483645u) {
    for (int32_t j = 0; j <= maxIndex; ++j) {
      WriteElement(*vertexOut, *vertexCount, ReadElement<Vec2>(points, j));
      *vertexCount = *vertexCount + 1;
    }
  }

  DisposeNativeArray(&meshTriangles);
  ReleaseTriangulationState(&state);
  return true;
}

void PrepareInteriorMesh(int32_t allocator, NativeArray points, NativeArray outlineEdges, NativeArray* vertexOut,
                         int32_t* vertexCount, NativeArray* indexOut, int32_t* indexCount, NativeArray* edgeOut,
                         int32_t* edgeCount) {
  *vertexCount = 0;
  *indexCount = 0;
  *edgeCount = 0;
  const int32_t pointCount = points.length;
  if (static_cast<uint32_t>(pointCount) - 3u > 65532u) return;

  // Both are read only by the copies below, up to the counts written.
  NativeArray scratchIndices =
      AllocateNativeArray(WrappingProduct(8, pointCount), allocator, sizeof(int32_t), 4, kClearedUnread);
  NativeArray scratchVertices =
      AllocateNativeArray(WrappingProduct(4, pointCount), allocator, sizeof(Vec2), 4, kClearedUnread);

  const int32_t outlineEdgeCount = outlineEdges.length;
  int32_t scratchVertexCount = 0;
  int32_t scratchIndexCount = 0;
  if (TriangulateOutline(allocator, points, pointCount, outlineEdges, outlineEdgeCount, &scratchVertices,
                         &scratchVertexCount, &scratchIndices, &scratchIndexCount)) {
    *edgeCount = outlineEdgeCount;
    *indexCount = scratchIndexCount;
    *vertexCount = scratchVertexCount;
    CopyNativeArray(outlineEdges, 0, *edgeOut, 0, outlineEdgeCount, sizeof(OutlineEdge));
    CopyNativeArray(scratchIndices, 0, *indexOut, 0, scratchIndexCount, sizeof(int32_t));
    CopyNativeArray(scratchVertices, 0, *vertexOut, 0, scratchVertexCount, sizeof(Vec2));
  }

  DisposeNativeArray(&scratchVertices);
  DisposeNativeArray(&scratchIndices);
}

}  // namespace outlinemesh
