// BuildEdgesFromLineIndices: turns a line list (vertex indices two at a time)
// into edges, the first edge of each shape and each shape's closed flag.
#include "frame/array_operations.h"
#include "frame/kernel_table.h"

namespace outlinemesh {

namespace {

// Walks the pairs once and answers the number of shapes. A pair that starts where the previous one ended
// continues the shape; any other pair, and every pair after one that came
// back to the shape's first vertex, starts a new shape.
int32_t ScanShapes(const int32_t* lineIndices, int32_t count, int32_t* starts, uint8_t* closed) {
  starts[0] = 0;
  if (count < 2) {
    closed[0] = 0;
    return 1;
  }
  const int32_t pairCount = count / 2;
  int32_t shape = 0;
  int32_t first = lineIndices[0];
  int32_t last = lineIndices[0];
  bool closes = false;
  for (int32_t k = 0; k < pairCount; ++k) {
    const int32_t a = lineIndices[2 * k];
    const int32_t b = lineIndices[2 * k + 1];
    if (closes || a != last) {
      closed[shape] = closes ? 1 : 0;
      ++shape;
      starts[shape] = k;
      first = a;
    }
    last = b;
    closes = first == b;
  }
  closed[shape] = closes ? 1 : 0;
  return shape + 1;
}

}  // namespace

void BuildEdgesFromLineIndices(NativeArray* lineIndices, NativeArray* edges, NativeArray* shapeStarts,
                               NativeArray* shapeClosed) {
  const int32_t count = lineIndices->length;
  const int32_t pairCount = count / 2;
  // Entry 0 of both scratch arrays is written even when there is no pair.
  const int32_t scratchLength = pairCount > 1 ? pairCount : 1;
  // Every scratch entry that is read was written by the scan first.
  NativeArray scratchStarts = AllocateNativeArray(scratchLength, kAllocatorPersistent, 4, 4, Fill::kZeroUnread);
  NativeArray scratchClosed = AllocateNativeArray(scratchLength, kAllocatorPersistent, 1, 1, Fill::kZeroUnread);

  const int32_t shapeCount = ScanShapes(ElementsOf<int32_t>(*lineIndices), count, ElementsOf<int32_t>(scratchStarts),
                                    ElementsOf<uint8_t>(scratchClosed));

  AllocateNativeArrayInto(shapeStarts, shapeCount, kAllocatorPersistent, 4, 4, Fill::kZero);
  AllocateNativeArrayInto(shapeClosed, shapeCount, kAllocatorPersistent, 1, 1, Fill::kZero);
  CopyBytes(shapeStarts->data, scratchStarts.data, static_cast<uint64_t>(shapeCount) * 4);
  CopyBytes(shapeClosed->data, scratchClosed.data, static_cast<uint64_t>(shapeCount));
  DisposeNativeArray(&scratchStarts);
  DisposeNativeArray(&scratchClosed);

  AllocateNativeArrayInto(edges, pairCount, kAllocatorPersistent, sizeof(OutlineEdge), 4, Fill::kNone);
  if (count >= 2) {
    CopyBytes(edges->data, lineIndices->data, static_cast<uint64_t>(pairCount) * sizeof(OutlineEdge));
  }
}

}  // namespace outlinemesh
