// FlipShapeWinding: reverses the traversal of every shape in place, by
// reversing the order of its edges and swapping each edge's ends. Every
// element access is checked.
#include "frame/array_operations.h"
#include "frame/kernel_table.h"

namespace outlinemesh {

namespace {

inline OutlineEdge Reversed(OutlineEdge edge) { return OutlineEdge{edge.to, edge.from}; }

void FlipRange(const NativeArray& edges, int32_t start, int32_t end) {
  const int32_t count = end - start;
  if (count <= 0) return;
  const int32_t half = count / 2;
  for (int32_t t = 0; t < half; ++t) {
    const int32_t i = start + t;
    const int32_t j = end - 1 - t;
    const OutlineEdge low = ReadElement<OutlineEdge>(edges, i);
    const OutlineEdge high = ReadElement<OutlineEdge>(edges, j);
    WriteElement(edges, i, Reversed(high));
    WriteElement(edges, j, Reversed(low));
  }
  if (count % 2 != 0) {
    const int32_t middle = start + half;
    WriteElement(edges, middle, Reversed(ReadElement<OutlineEdge>(edges, middle)));
  }
}

}  // namespace

void FlipShapeWinding(NativeArray* shapeStarts, NativeArray* edges) {
  const int32_t shapeCount = shapeStarts->length;
  for (int32_t s = 0; s < shapeCount; ++s) {
    const int32_t start = ReadElement<int32_t>(*shapeStarts, s);
    if (start < 0) return;
    int32_t end = edges->length;
    if (s + 1 < shapeCount) {
      const int32_t next = ReadElement<int32_t>(*shapeStarts, s + 1);
      if (next >= 0) end = next;
    }
    FlipRange(*edges, start, end);
  }
}

}  // namespace outlinemesh
