// Checked array operations: allocation, the bounds, read, write and existence
// checks, disposal, checked copies and slices. Every kernel that checks its
// arrays goes through these.
#pragma once

#include "frame/host_functions.h"
#include "frame/reports.h"

namespace outlinemesh {

// Version-word tests. Bits 0 and 1 of the host's word send reads and writes
// to the host's check functions; bit 2 is ignored by both.
inline bool ReadPasses(const AtomicSafetyHandle& handle) {
  return (*handle.versionCell & ~6) == handle.expectedVersion;
}
inline bool WritePasses(const AtomicSafetyHandle& handle) {
  return (*handle.versionCell & ~5) == handle.expectedVersion;
}
inline bool ExistencePasses(const AtomicSafetyHandle& handle) {
  return (*handle.versionCell & ~7) == handle.expectedVersion;
}

// The host's check runs on a copy of the handle in this frame; if it returns,
// the access goes on.
[[gnu::noinline]] void CallHostReadCheck(const AtomicSafetyHandle& handle);
[[gnu::noinline]] void CallHostWriteCheck(const AtomicSafetyHandle& handle);

inline void CheckRead(const AtomicSafetyHandle& handle) {
  if (__builtin_expect(!ReadPasses(handle), 0)) CallHostReadCheck(handle);
}
inline void CheckWrite(const AtomicSafetyHandle& handle) {
  if (__builtin_expect(!WritePasses(handle), 0)) CallHostWriteCheck(handle);
}
void CheckExists(const AtomicSafetyHandle& handle);

// True when `index` names one of an array's `length` elements, 0 ... length
// - 1 (none when `length` is not positive).
inline bool IndexInside(int32_t index, int32_t length) { return index >= 0 && index < length; }

// True when an endpoint of one of the edges lies outside 0 ... length - 1.
// The scan has no branches, so that a guard which proves a kernel's indexes
// harmless up front costs a pass of plain compares; the guard looks for the
// first bad endpoint only when this finds one.
inline bool AnyEndpointOutside(const OutlineEdge* edges, int32_t edgeCount, int32_t length) {
  // The same range for a negative length; known not to be negative, it lets
  // the compiler test both ends of the range with one unsigned compare.
  const int32_t elements = length > 0 ? length : 0;
  bool outside = false;
  for (int32_t k = 0; k < edgeCount; ++k) {
    outside |= !IndexInside(edges[k].from, elements) | !IndexInside(edges[k].to, elements);
  }
  return outside;
}

// True when an access at `index` passes the bounds check.
inline bool WithinBounds(const NativeArray& array, int32_t index) {
  return index >= array.firstIndex && index <= array.lastIndex;
}

inline void CheckBounds(const NativeArray& array, int32_t index) {
  if (__builtin_expect(index < array.firstIndex || index > array.lastIndex, 0)) {
    ReportIndexOutOfRange(array, index);
  }
}
inline void CheckBounds(const ArraySlice& slice, int32_t index) {
  if (__builtin_expect(index < slice.firstIndex || index > slice.lastIndex, 0)) {
    ReportIndexOutOfRange(slice, index);
  }
}

// Checked element access: bounds check, then the read or write check, then
// the access itself.
template <typename T>
inline T ReadElement(const NativeArray& array, int32_t index) {
  CheckBounds(array, index);
  CheckRead(array.safety);
  return static_cast<const T*>(array.data)[index];
}

template <typename T>
inline void WriteElement(const NativeArray& array, int32_t index, const T& value) {
  CheckBounds(array, index);
  CheckWrite(array.safety);
  static_cast<T*>(array.data)[index] = value;
}

// Slice elements: bounds against the view, read and write checks on the
// viewed array's handle.
template <typename T>
inline T ReadElement(const ArraySlice& slice, int32_t index) {
  CheckBounds(slice, index);
  CheckRead(slice.safety);
  return *reinterpret_cast<const T*>(static_cast<const char*>(slice.data) +
                                     static_cast<int64_t>(index) * slice.stride);
}

template <typename T>
inline void WriteElement(const ArraySlice& slice, int32_t index, const T& value) {
  CheckBounds(slice, index);
  CheckWrite(slice.safety);
  *reinterpret_cast<T*>(static_cast<char*>(slice.data) + static_cast<int64_t>(index) * slice.stride) =
      value;
}

// How a new block is prepared.
enum class Fill {
  kNone,
  kZero,
  // The block is cleared as far as anyone can tell: the null-address check
  // of a cleared allocation is made, but the bytes are not written because
  // the caller never reads an element before writing it. This keeps pages of
  // very large scratch arrays untouched.
  kZeroUnread,
};

// Allocates `length` elements with the host's tracked allocator, makes the
// safety handle, refuses job-forbidden labels and fills the record.
NativeArray AllocateNativeArray(int32_t length, int32_t allocator, int32_t elementSize, int32_t alignment,
                                Fill fill);

// The same, writing the record into `out` as its last step (callers whose
// output cell must stay untouched when the allocation fails).
void AllocateNativeArrayInto(NativeArray* out, int32_t length, int32_t allocator, int32_t elementSize,
                             int32_t alignment, Fill fill);

void DisposeNativeArray(NativeArray* array);

// Copies `length` elements of `elementSize` bytes; index tests use `length`
// only, not the records' index ranges.
void CopyNativeArray(const NativeArray& source, int32_t srcIndex, const NativeArray& destination,
                     int32_t dstIndex, int32_t length, int32_t elementSize);

// A view of `length` elements starting at `start` (the library slices int32
// arrays, so the stride is the element size). Inline: the fan build and the
// sweep make one per fan record and per band.
inline ArraySlice SliceNativeArray(const NativeArray& array, int32_t start, int32_t length, int32_t elementSize) {
  if (start < 0) ReportNegativeSliceStart(start);
  if (length < 0) ReportNegativeSliceLength(length);
  const int64_t end = static_cast<int64_t>(start) + length;
  if (end > array.length) ReportSlicePastEnd(end, array.length);
  ArraySlice slice;
  slice.firstIndex = 0;
  slice.lastIndex = length - 1;
  slice.safety = array.safety;
  slice.stride = elementSize;
  CheckWrite(array.safety);
  slice.data = static_cast<char*>(array.data) + static_cast<int64_t>(start) * elementSize;
  slice.length = length;
  return slice;
}

// Byte helpers; the two ranges of CopyBytes never overlap where it is used.
// Inline, so that fixed sizes (one record) become plain stores. An empty
// range may have no memory behind it (a null pointer), which the built-ins
// must not be given.
inline void FillBytes(void* destination, uint8_t value, uint64_t count) {
  if (count != 0) __builtin_memset(destination, value, count);
}
inline void CopyBytes(void* destination, const void* source, uint64_t count) {
  if (count != 0) __builtin_memcpy(destination, source, count);
}

}  // namespace outlinemesh
