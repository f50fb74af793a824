// Turns a triangle mesh into closed outlines: every whole triangle becomes a
// three-point polygon, the engine's clipper unites them in one call, and each
// polygon it answers becomes one closed shape.
#include "frame/kernel_table.h"
#include "kernels/clipping/engine_clipper.h"

namespace outlinemesh {

namespace {

// Positions are read through `data` without checks, so every vertex index
// the triangle pass will read is tested against the positions first, before
// anything is allocated. The walk stops at the first index the checked read
// of triangleIndices would refuse: that read then ends the call as before,
// and no index before it was bad. No host function is called here.
void ValidateTriangleIndices(const NativeArray& positions, const NativeArray& triangleIndices,
                             int32_t indexCount) {
  const int32_t* indices = ElementsOf<int32_t>(triangleIndices);
  for (int32_t k = 0; k < indexCount; ++k) {
    if (k < triangleIndices.firstIndex || k > triangleIndices.lastIndex) return;
    const int32_t vertex = indices[k];
    if (vertex < 0 || vertex >= positions.length) ReportIndexOutOfRange(positions, vertex);
  }
}

}  // namespace

void BuildOutlinesFromTriangles(NativeArray* positions, NativeArray* triangleIndices, uint32_t,
                                NativeArray* outPositions, NativeArray* outEdges, NativeArray* outShapeStarts,
                                NativeArray* outShapeClosed) {
  const int32_t indexCount = triangleIndices->length;
  const int32_t triangleCount = indexCount / 3;
  ValidateTriangleIndices(*positions, *triangleIndices, triangleCount * 3);

  NativeArray pathPoints =
      AllocateNativeArray(indexCount, kAllocatorPersistent, sizeof(Vec2), alignof(Vec2), Fill::kZero);
  NativeArray pathSizes =
      AllocateNativeArray(triangleCount, kAllocatorPersistent, sizeof(int32_t), alignof(int32_t), Fill::kZero);
  NativeArray pathParams = AllocateNativeArray(triangleCount, kAllocatorPersistent, sizeof(ClipperPathParams),
                                               alignof(ClipperPathParams), Fill::kZero);

  // One write check per array; their storage is then used directly.
  CheckWrite(pathPoints.safety);
  CheckWrite(pathSizes.safety);
  CheckWrite(pathParams.safety);
  CheckWrite(positions->safety);

  Vec2* points = ElementsOf<Vec2>(pathPoints);
  int32_t* sizes = ElementsOf<int32_t>(pathSizes);
  ClipperPathParams* params = ElementsOf<ClipperPathParams>(pathParams);
  const Vec3* vertices = ElementsOf<Vec3>(*positions);
  // Trailing indices past the last whole triangle are not read; their points
  // stay (0, 0) and belong to no path.
  if (indexCount >= 3) {
    for (int32_t j = 0; j < triangleCount; ++j) {
      sizes[j] = 3;
      params[j] = kClipperClosedPath;
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t vertex = ReadElement<int32_t>(*triangleIndices, 3 * j + c);
        points[3 * j + c] = Vec2{vertices[vertex].x, vertices[vertex].y};
      }
    }
  }

  ClipperResult result = {};
  ExecuteClipper(&result, pathPoints, pathSizes, pathParams, kClipperUnionSettings, kAllocatorPersistent,
                 kClipperScale, false);

  DisposeNativeArray(&pathPoints);
  DisposeNativeArray(&pathSizes);
  DisposeNativeArray(&pathParams);

  const int32_t pointCount = result.pathPoints.length;
  const int32_t pathCount = result.pathSizes.length;
  AllocateNativeArrayInto(outPositions, pointCount, kAllocatorPersistent, sizeof(Vec3), alignof(Vec3),
                          Fill::kZero);
  AllocateNativeArrayInto(outEdges, pointCount, kAllocatorPersistent, sizeof(OutlineEdge), alignof(OutlineEdge),
                          Fill::kZero);
  AllocateNativeArrayInto(outShapeStarts, pathCount, kAllocatorPersistent, sizeof(int32_t), alignof(int32_t),
                          Fill::kZero);
  AllocateNativeArrayInto(outShapeClosed, pathCount, kAllocatorPersistent, sizeof(uint8_t), alignof(uint8_t),
                          Fill::kZero);

  CheckWrite(result.pathSizes.safety);
  CheckWrite(result.pathPoints.safety);
  CheckWrite(outPositions->safety);
  CheckWrite(outEdges->safety);
  CheckWrite(outShapeStarts->safety);
  CheckWrite(outShapeClosed->safety);

  // Each returned polygon gives its vertices once; the loop is closed here by
  // an edge from its last vertex to its first, so edge i always ends at
  // vertex i.
  const Vec2* answerPoints = ElementsOf<Vec2>(result.pathPoints);
  const int32_t* answerSizes = ElementsOf<int32_t>(result.pathSizes);
  Vec3* shapePositions = ElementsOf<Vec3>(*outPositions);
  OutlineEdge* shapeEdges = ElementsOf<OutlineEdge>(*outEdges);
  int32_t* shapeStarts = ElementsOf<int32_t>(*outShapeStarts);
  uint8_t* shapeClosed = ElementsOf<uint8_t>(*outShapeClosed);
  int32_t first = 0;
  for (int32_t k = 0; k < pathCount; ++k) {
    const int32_t end = first + answerSizes[k];
    shapeStarts[k] = first;
    for (int32_t i = first; i < end; ++i) {
      shapePositions[i] = Vec3{answerPoints[i].x, answerPoints[i].y, 0.0f};
      shapeEdges[i] = OutlineEdge{i == first ? end - 1 : i - 1, i};
    }
    shapeClosed[k] = 1;
    first = end;
  }

  DisposeNativeArray(&result.pathPoints);
  DisposeNativeArray(&result.pathSizes);
  DisposeNativeArray(&result.extra);
}

}  // namespace outlinemesh
