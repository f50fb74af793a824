// The tests the edge mesh kernels make before they stream. These kernels
// take no per-element checks, so every index they take from their input is
// proved harmless once, up front, and the streaming loops then run without
// tests. A failed test ends the call with the index report for the array the
// index would have left, before anything is written.
//
// Array extents are taken from each record's `length`: an output whose
// record says it holds fewer elements than the edge mesh layout needs is
// refused, whatever memory lies behind it.
#pragma once

#include "frame/array_operations.h"

namespace outlinemesh {

inline int32_t NotNegative(int32_t value) { return value > 0 ? value : 0; }

// N + 4E, the number of edge mesh vertices (and of other-end entries), with
// negative lengths counted as empty. 64-bit, so it cannot wrap.
inline int64_t EdgeMeshVertexCount(int32_t vertexCount, int32_t edgeCount) {
  return static_cast<int64_t>(NotNegative(vertexCount)) + 4 * static_cast<int64_t>(NotNegative(edgeCount));
}

// Every `from` and `to` must name an entry of `positions` (0 ... length - 1).
// The scan is branch-free; only when it finds an endpoint outside does a
// second scan look for the first one (edge order, `from` before `to`).
inline void RequireEndpointsInPositions(const NativeArray& positions, const OutlineEdge* edges, int32_t edgeCount) {
  if (__builtin_expect(!AnyEndpointOutside(edges, edgeCount, positions.length), 1)) return;
  for (int32_t k = 0; k < edgeCount; ++k) {
    if (!IndexInside(edges[k].from, positions.length)) ReportIndexOutOfRange(positions, edges[k].from);
    if (!IndexInside(edges[k].to, positions.length)) ReportIndexOutOfRange(positions, edges[k].to);
  }
}

// One endpoint, for the paths that must look at each index as it is used.
inline void RequireEndpointInPositions(const NativeArray& positions, int32_t vertex) {
  if (!IndexInside(vertex, positions.length)) ReportIndexOutOfRange(positions, vertex);
}

// The array must hold `needed` elements. The index reported is the first one
// the kernel would have touched past the array's end.
inline void RequireLength(const NativeArray& array, int64_t needed) {
  if (needed > array.length) ReportIndexOutOfRange(array, NotNegative(array.length));
}

// An edge read through a byte copy. The paths that run while an output lies
// over the edges use it, so that the compiler cannot move the read ahead of
// the float stores that may have changed the edge.
inline OutlineEdge LoadEdgeBytes(const OutlineEdge* at) {
  OutlineEdge edge;
  __builtin_memcpy(&edge, at, sizeof edge);
  return edge;
}

// The bytes of an array's first `count` elements, for the overlap tests that
// decide whether the batched loops may run.
struct ByteRange {
  uintptr_t begin;
  uintptr_t end;
};

inline ByteRange BytesOf(const void* data, int64_t count, int64_t elementSize) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  return ByteRange{begin, begin + static_cast<uintptr_t>(count * elementSize)};
}

inline bool Overlap(ByteRange a, ByteRange b) {
  return a.begin < a.end && b.begin < b.end && a.begin < b.end && b.begin < a.end;
}

}  // namespace outlinemesh
