// Grows or shrinks outlines by a distance: the closed shapes are united by
// the engine's clipper (when there are two or more), moved by its offsetter,
// and returned as closed loops, followed by the open shapes unchanged.
#include "frame/kernel_table.h"
#include "kernels/clipping/engine_clipper.h"

namespace outlinemesh {

namespace {

// The shape table as the counting pass found it: S shapes, each covering the
// edges from its start up to the next non-negative start, or to E.
struct ShapeTable {
  const int32_t* starts;
  const uint8_t* closed;
  int32_t shapeCount;
  int32_t edgeCount;
};

// Edge range of shape s, read without checks (the counting pass has already
// checked every entry this touches).
int32_t ShapeEnd(const ShapeTable& table, int32_t shapeStartsLength, int32_t s) {
  if (s + 1 < shapeStartsLength && table.starts[s + 1] >= 0) return table.starts[s + 1];
  return table.edgeCount;
}

struct ShapeCounts {
  int32_t closedShapes = 0;
  int32_t closedPoints = 0;
  int32_t openShapes = 0;
  int32_t openPoints = 0;
};

// Counting pass, with checked reads. A shape whose end is not past its start
// has no edges and so no points: it is left out here and in every later pass.
ShapeCounts CountShapePoints(const NativeArray& shapeStarts, const NativeArray& shapeClosed,
                             const NativeArray& edges, int32_t* shapeCount) {
  const int32_t edgeCount = edges.length;
  ShapeCounts counts;
  int32_t s = 0;
  for (; s < shapeStarts.length; ++s) {
    const int32_t start = ReadElement<int32_t>(shapeStarts, s);
    if (start < 0) break;
    int32_t end = edgeCount;
    if (s + 1 < shapeStarts.length) {
      const int32_t next = ReadElement<int32_t>(shapeStarts, s + 1);
      if (next >= 0) end = next;
    }
    const bool closed = ReadElement<uint8_t>(shapeClosed, s) != 0;
    if (end <= start) continue;
    // The gathering pass reads edges start ... end - 1 without checks: a
    // range that reaches past the edges ends the call here, naming the first
    // edge it would read outside them.
    if (end > edgeCount) ReportIndexOutOfRange(edges, start > edgeCount ? start : edgeCount);
    if (closed) {
      counts.closedPoints += end - start + 1;
      counts.closedShapes += 1;
    } else {
      counts.openPoints += end - start + 1;
      counts.openShapes += 1;
    }
  }
  *shapeCount = s;
  return counts;
}

// Positions are read through `data` without checks, so every vertex index
// the gathering pass will read (the `from` of each edge of a shape and the
// `to` of its last edge) is tested against the positions once, before
// anything is allocated. No host function is called here.
void ValidateShapeVertices(const ShapeTable& table, int32_t shapeStartsLength, const OutlineEdge* edges,
                           const NativeArray& positions) {
  for (int32_t s = 0; s < table.shapeCount; ++s) {
    const int32_t start = table.starts[s];
    const int32_t end = ShapeEnd(table, shapeStartsLength, s);
    if (end <= start) continue;
    for (int32_t e = start; e < end; ++e) {
      const int32_t vertex = edges[e].from;
      if (vertex < 0 || vertex >= positions.length) ReportIndexOutOfRange(positions, vertex);
    }
    const int32_t last = edges[end - 1].to;
    if (last < 0 || last >= positions.length) ReportIndexOutOfRange(positions, last);
  }
}

Vec2 PointOf(const Vec3* positions, int32_t vertex) { return Vec2{positions[vertex].x, positions[vertex].y}; }

// The shapes as the clipper takes them: closed ones as paths for the union
// and the offsetter, open ones kept aside to be returned unchanged.
struct GatheredShapes {
  NativeArray closedParams;
  NativeArray closedSizes;
  NativeArray closedPoints;
  NativeArray openSizes;
  NativeArray openPoints;
};

// Gathering pass: a shape of v edges gives v + 1 points, the `from` of each
// edge and the `to` of the last, so a closed loop repeats its first point.
GatheredShapes GatherShapes(const ShapeTable& table, int32_t shapeStartsLength, const ShapeCounts& counts,
                            const OutlineEdge* edgeList, const NativeArray& positions) {
  GatheredShapes shapes;
  shapes.closedParams = AllocateNativeArray(counts.closedShapes, kAllocatorPersistent, sizeof(ClipperPathParams),
                                            alignof(ClipperPathParams), Fill::kZero);
  shapes.closedSizes = AllocateNativeArray(counts.closedShapes, kAllocatorPersistent, sizeof(int32_t),
                                           alignof(int32_t), Fill::kZero);
  shapes.closedPoints =
      AllocateNativeArray(counts.closedPoints, kAllocatorPersistent, sizeof(Vec2), alignof(Vec2), Fill::kZero);
  shapes.openSizes = AllocateNativeArray(counts.openShapes, kAllocatorPersistent, sizeof(int32_t),
                                         alignof(int32_t), Fill::kZero);
  shapes.openPoints =
      AllocateNativeArray(counts.openPoints, kAllocatorPersistent, sizeof(Vec2), alignof(Vec2), Fill::kZero);

  const Vec3* vertices = ElementsOf<Vec3>(positions);
  ClipperPathParams* params = ElementsOf<ClipperPathParams>(shapes.closedParams);
  int32_t* closedSizeList = ElementsOf<int32_t>(shapes.closedSizes);
  Vec2* closedPointList = ElementsOf<Vec2>(shapes.closedPoints);
  int32_t* openSizeList = ElementsOf<int32_t>(shapes.openSizes);
  Vec2* openPointList = ElementsOf<Vec2>(shapes.openPoints);
  int32_t closedShape = 0, closedPoint = 0, openShape = 0, openPoint = 0;
  for (int32_t s = 0; s < table.shapeCount; ++s) {
    const int32_t start = table.starts[s];
    const int32_t end = ShapeEnd(table, shapeStartsLength, s);
    if (end <= start) continue;
    const int32_t size = end - start + 1;
    if (table.closed[s] != 0) {
      for (int32_t e = start; e < end; ++e) closedPointList[closedPoint++] = PointOf(vertices, edgeList[e].from);
      closedPointList[closedPoint++] = PointOf(vertices, edgeList[end - 1].to);
      closedSizeList[closedShape] = size;
      params[closedShape] = kClipperClosedPath;
      ++closedShape;
    } else {
      for (int32_t e = start; e < end; ++e) openPointList[openPoint++] = PointOf(vertices, edgeList[e].from);
      openPointList[openPoint++] = PointOf(vertices, edgeList[end - 1].to);
      openSizeList[openShape++] = size;
    }
  }
  return shapes;
}

// Writes the result: the offsetter's closed loops first, then the open
// chains as gathered. With neither, the three outputs are empty arrays.
void WriteOutlines(const ClipperResult& offset, const GatheredShapes& shapes, const ShapeCounts& counts,
                   NativeArray* outPositions, NativeArray* outEdges, NativeArray* outShapeStarts) {
  const int32_t offsetPointCount = offset.pathPoints.length;
  const int32_t offsetPathCount = offset.pathSizes.length;
  if (offsetPathCount == 0 && counts.openShapes == 0) {
    AllocateNativeArrayInto(outPositions, 0, kAllocatorPersistent, sizeof(Vec3), alignof(Vec3), Fill::kZero);
    AllocateNativeArrayInto(outEdges, 0, kAllocatorPersistent, sizeof(OutlineEdge), alignof(OutlineEdge),
                            Fill::kZero);
    AllocateNativeArrayInto(outShapeStarts, 0, kAllocatorPersistent, sizeof(int32_t), alignof(int32_t),
                            Fill::kZero);
    return;
  }
  const int32_t vertexCount = offsetPointCount + counts.openPoints;
  AllocateNativeArrayInto(outPositions, vertexCount, kAllocatorPersistent, sizeof(Vec3), alignof(Vec3),
                          Fill::kZero);
  AllocateNativeArrayInto(outEdges, vertexCount, kAllocatorPersistent, sizeof(OutlineEdge), alignof(OutlineEdge),
                          Fill::kZero);
  AllocateNativeArrayInto(outShapeStarts, offsetPathCount + counts.openShapes, kAllocatorPersistent,
                          sizeof(int32_t), alignof(int32_t), Fill::kZero);

  Vec3* resultPositions = ElementsOf<Vec3>(*outPositions);
  OutlineEdge* resultEdges = ElementsOf<OutlineEdge>(*outEdges);
  int32_t* resultStarts = ElementsOf<int32_t>(*outShapeStarts);

  const Vec2* offsetPoints = ElementsOf<Vec2>(offset.pathPoints);
  for (int32_t k = 0; k < offsetPointCount; ++k) {
    resultPositions[k] = Vec3{offsetPoints[k].x, offsetPoints[k].y, 0.0f};
  }
  // Closed loops: the offsetter gives each vertex once, so the last edge
  // runs back to the loop's first vertex.
  const int32_t* offsetSizes = ElementsOf<int32_t>(offset.pathSizes);
  int32_t p = 0;
  for (int32_t i = 0; i < offsetPathCount; ++i) {
    const int32_t n = offsetSizes[i];
    resultStarts[i] = p;
    for (int32_t j = 0; j < n; ++j) {
      resultEdges[p + j] = OutlineEdge{p + j, j == n - 1 ? p : p + j + 1};
    }
    p += n;
  }

  const Vec2* openPointList = ElementsOf<Vec2>(shapes.openPoints);
  for (int32_t k = 0; k < counts.openPoints; ++k) {
    resultPositions[offsetPointCount + k] = Vec3{openPointList[k].x, openPointList[k].y, 0.0f};
  }
  // Open chains: n points have n - 1 edges, so the chain's last edge entry
  // stays (0, 0) and every shape still owns as many entries as vertices.
  const int32_t* openSizeList = ElementsOf<int32_t>(shapes.openSizes);
  int32_t b = offsetPointCount;
  for (int32_t i = 0; i < counts.openShapes; ++i) {
    const int32_t n = openSizeList[i];
    resultStarts[offsetPathCount + i] = b;
    for (int32_t j = 0; j + 1 < n; ++j) resultEdges[b + j] = OutlineEdge{b + j, b + j + 1};
    b += n;
  }
}

}  // namespace

void ClipAndOffsetOutlines(NativeArray* positions, NativeArray* edges, NativeArray* shapeStarts,
                           NativeArray* shapeClosed, float distance, NativeArray* outPositions,
                           NativeArray* outEdges, NativeArray* outShapeStarts) {
  int32_t shapeCount = 0;
  const ShapeCounts counts = CountShapePoints(*shapeStarts, *shapeClosed, *edges, &shapeCount);
  const ShapeTable table{ElementsOf<int32_t>(*shapeStarts), ElementsOf<uint8_t>(*shapeClosed), shapeCount,
                         edges->length};
  const OutlineEdge* edgeList = ElementsOf<OutlineEdge>(*edges);
  ValidateShapeVertices(table, shapeStarts->length, edgeList, *positions);
  GatheredShapes shapes = GatherShapes(table, shapeStarts->length, counts, edgeList, *positions);

  // Merge only when there is something to merge; a single closed shape goes
  // to the offsetter as gathered.
  ClipperResult clipped = {};
  const bool merged = counts.closedShapes >= 2;
  const NativeArray* offsetInputPoints = &shapes.closedPoints;
  const NativeArray* offsetInputSizes = &shapes.closedSizes;
  if (merged) {
    ExecuteClipper(&clipped, shapes.closedPoints, shapes.closedSizes, shapes.closedParams, kClipperUnionSettings,
                   kAllocatorPersistent, kClipperScale, true);
    offsetInputPoints = &clipped.pathPoints;
    offsetInputSizes = &clipped.pathSizes;
  }

  // All (0, 0): the zero fill writes them.
  NativeArray offsetParams = AllocateNativeArray(offsetInputSizes->length, kAllocatorPersistent,
                                                 sizeof(ClipperPathParams), alignof(ClipperPathParams),
                                                 Fill::kZero);
  ClipperResult offset = {};
  ExecuteClipperOffset(&offset, *offsetInputPoints, *offsetInputSizes, offsetParams, kAllocatorPersistent,
                       -static_cast<double>(distance), kOffsetMiterLimit, kOffsetArcTolerance, kOffsetFourth,
                       kOffsetScale, false);

  WriteOutlines(offset, shapes, counts, outPositions, outEdges, outShapeStarts);

  DisposeNativeArray(&shapes.closedSizes);
  DisposeNativeArray(&shapes.closedPoints);
  DisposeNativeArray(&shapes.openSizes);
  DisposeNativeArray(&shapes.openPoints);
  DisposeNativeArray(&shapes.closedParams);
  DisposeNativeArray(&offsetParams);
  if (merged) {
    DisposeNativeArray(&clipped.pathPoints);
    DisposeNativeArray(&clipped.pathSizes);
    DisposeNativeArray(&clipped.extra);
  }
  DisposeNativeArray(&offset.pathPoints);
  DisposeNativeArray(&offset.pathSizes);
}

}  // namespace outlinemesh
