// The host function table: every call out of the library goes through it.
// It is the library's only mutable global; the two loading calls write it and
// kernels only read it.
#pragma once

#include "frame/native_array.h"

namespace outlinemesh {

// Host function names, numbered as the kernels' resolution lists use them.
enum HostName : int32_t {
  kBurstAbort = 1,
  kMallocTracked = 2,
  kAreHandlesPatched = 3,
  kCheckWrite = 4,
  kCreateHandle = 5,
  kGetTempMemoryHandle = 6,
  kSetNestedContainer = 7,
  kIsDefaultValue = 8,
  kFreeTracked = 9,
  kCheckDeallocate = 10,
  kIsTempMemoryHandle = 11,
  kReleaseHandle = 12,
  kClipperCleanup = 13,
  kClipperOffsetExecute = 14,
  kClipperOffsetCleanup = 15,
  kClipperExecute = 16,
  kCheckRead = 17,
};
constexpr int32_t kHostNameCount = 17;

// The NUL-terminated name the resolver is asked for, by number.
const char* HostFunctionName(int32_t number);

struct FrameRecord;

using Resolver = void* (*)(const char* name);
using FrameChainAccessor = FrameRecord** (*)();
using AbortFunction = void (*)(const char* typeName, const char* message);

struct HostFunctionTable {
  // entries[n] holds the answer for name n; entries[kBurstAbort] is the abort
  // entry that every report calls (AbortWrapper once the library is ready).
  void* entries[kHostNameCount + 1];
  FrameChainAccessor accessor;
  AbortFunction savedAbort;
};

extern HostFunctionTable hostFunctions;

// Typed callers. The host's boolean answers are read as bytes: a C bool only
// defines the low byte of the return register.
using MallocTrackedFunction = void* (*)(int64_t size, int32_t alignment, int32_t allocator, int32_t, int64_t);
using FreeTrackedFunction = void (*)(void* block, int32_t allocator);
using HostQueryFunction = uint8_t (*)();
using HandleFunction = void (*)(AtomicSafetyHandle* handle);
using HandleQueryFunction = uint8_t (*)(AtomicSafetyHandle* handle);

template <typename Function>
inline Function HostFunction(HostName name) {
  return reinterpret_cast<Function>(hostFunctions.entries[name]);
}

inline AbortFunction AbortEntry() { return HostFunction<AbortFunction>(kBurstAbort); }

}  // namespace outlinemesh
