// The array records shared with the host. Their layout is part of the
// interface: the host reads these offsets, so each one is asserted.
#pragma once

#include "frame/types.h"

namespace outlinemesh {

// The host's safety handle. The version word's low three bits are flags; the
// rest must equal expectedVersion for an access to pass without asking the host.
struct AtomicSafetyHandle {
  int32_t* versionCell;
  int32_t expectedVersion;
  int32_t handleTag;
};

struct NativeArray {
  void* data;
  int32_t length;
  int32_t firstIndex;
  int32_t lastIndex;
  int32_t gap0;
  AtomicSafetyHandle safety;
  int32_t allocator;
  int32_t gap1;
};

// A strided view of part of a NativeArray. It never crosses to the host.
struct ArraySlice {
  void* data;
  int32_t stride;
  int32_t length;
  int32_t firstIndex;
  int32_t lastIndex;
  AtomicSafetyHandle safety;
};

static_assert(sizeof(AtomicSafetyHandle) == 16);
static_assert(offsetof(AtomicSafetyHandle, expectedVersion) == 8);
static_assert(offsetof(AtomicSafetyHandle, handleTag) == 12);

static_assert(sizeof(NativeArray) == 48);
static_assert(offsetof(NativeArray, data) == 0);
static_assert(offsetof(NativeArray, length) == 8);
static_assert(offsetof(NativeArray, firstIndex) == 12);
static_assert(offsetof(NativeArray, lastIndex) == 16);
static_assert(offsetof(NativeArray, gap0) == 20);
static_assert(offsetof(NativeArray, safety) == 24);
static_assert(offsetof(NativeArray, allocator) == 40);
static_assert(offsetof(NativeArray, gap1) == 44);

static_assert(offsetof(ArraySlice, stride) == 8);
static_assert(offsetof(ArraySlice, length) == 12);
static_assert(offsetof(ArraySlice, firstIndex) == 16);
static_assert(offsetof(ArraySlice, lastIndex) == 20);
static_assert(offsetof(ArraySlice, safety) == 24);
static_assert(sizeof(ArraySlice) == 40);

template <typename T>
inline T* ElementsOf(const NativeArray& array) {
  return static_cast<T*>(array.data);
}

}  // namespace outlinemesh
