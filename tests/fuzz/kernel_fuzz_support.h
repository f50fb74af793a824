// What every kernel fuzz target of tests/kernel_fuzz.cmake shares: a reader
// over the fuzzer's bytes, the unit archive made ready with the substitute
// host, the fuzzer's entry points (kernel_fuzz_main.cpp) and one checked way
// to run a kernel entry. A target defines FuzzKernel only.
//
// RunEntry runs one entry call and holds it to the library's contract: it
// either returns, with no frame record left on the chain, or it ends in a
// report whose type is one of the library's exception types and which found
// the chain as it was before the call (the abort unlinks the call's record
// first). The blocks a report leaves behind (a report releases nothing) are
// freed afterwards, so that long runs do not pile them up; on the normal path
// the caller checks the balance itself with ExpectNoHostLeak once it has taken
// and disposed the outputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frame/call_frame.h"
#include "frame/initialization.h"
#include "frame/kernel_frame.h"
#include "frame/native_array.h"
#include "frame/types.h"
#include "host/host_arrays.h"
#include "host/host_runtime.h"
#include "host/test_controls.h"

namespace outlinemesh::fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
  std::abort();
}

struct Reader;

// One input of the target: `mode` is its first byte, `in` reads the rest.
// Defined by each kernel target, called by kernel_fuzz_main.cpp after the
// archive was made ready.
void FuzzKernel(Reader& in, uint8_t mode);

// Bytes in order; missing bytes read as zero.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Half() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t(Byte()) << (8 * i);
    return w;
  }
  int32_t Int() { return static_cast<int32_t>(Word()); }
  float RawFloat() {
    const uint32_t w = Word();
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
  }
  // A coordinate in one of four forms, so that both wild and ordinary
  // geometry turn up: 0 raw float32 (NaN, infinities, subnormals, huge),
  // 1 small integers (repeated and collinear points), 2 a fine grid far from
  // the origin, 3 moderate magnitudes of any sign and mantissa.
  float Coordinate(int form) {
    switch (form & 3) {
      case 0:
        return RawFloat();
      case 1:
        return static_cast<float>(static_cast<int8_t>(Byte()) % 16);
      case 2:
        return 4096.0f + static_cast<float>(static_cast<int8_t>(Byte())) * 0x1p-12f;
      default: {
        uint32_t w = Word();
        const uint32_t exponent = 127 - 6 + ((w >> 23) & 0xFF) % 13;
        w = (w & 0x807FFFFFu) | (exponent << 23);
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
      }
    }
  }
};

// The library's index report text for `index` on a record of `length`
// elements whose allowed range is first ... last (the restricted form's first
// line only; its explanation follows).
inline std::string IndexReportText(int32_t length, int32_t first, int32_t last, int32_t index) {
  if (index < length && (first != 0 || last != length - 1)) {
    return "Index " + std::to_string(index) + " is out of restricted IJobParallelFor range [" + std::to_string(first) +
           "..." + std::to_string(last) + "] in ReadWriteBuffer.\n";
  }
  return "Index " + std::to_string(index) + " is out of range of '" + std::to_string(length) + "' Length.";
}

// The exception types the library's reports name.
inline bool IsLibraryExceptionType(const std::string& type) {
  for (const char* known :
       {"System.ArgumentException", "System.ArgumentNullException", "System.ArgumentOutOfRangeException",
        "System.IndexOutOfRangeException", "System.InvalidOperationException", "System.ObjectDisposedException"}) {
    if (type == known) return true;
  }
  return false;
}

namespace detail {
struct Block {
  void* memory;
  int32_t allocator;
};
inline std::vector<Block>& BlocksOfThisCall() {
  static std::vector<Block> blocks;
  return blocks;
}
using MallocFunction = void* (*)(int64_t, int32_t, int32_t, int32_t, int64_t);
using FreeFunction = void (*)(void*, int32_t);
inline MallocFunction hostMalloc = nullptr;
inline FreeFunction hostFree = nullptr;
constexpr const char* kMallocName = "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked";
constexpr const char* kFreeName = "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked";

inline void* NotingMalloc(int64_t size, int32_t alignment, int32_t allocator, int32_t zero, int64_t zero64) {
  void* block = hostMalloc(size, alignment, allocator, zero, zero64);
  if (block != nullptr) BlocksOfThisCall().push_back({block, allocator});
  return block;
}
inline void* NotingResolver(const char* name) {
  if (std::strcmp(name, kMallocName) == 0) {
    hostMalloc = reinterpret_cast<MallocFunction>(host::ResolveHostFunction(name));
    return reinterpret_cast<void*>(&NotingMalloc);
  }
  return host::ResolveHostFunction(name);
}
}  // namespace detail

// Brings the unit archive's host function table to Ready, with an allocator
// that notes each call's blocks.
inline void MakeArchiveReady() {
  InitializeLibrary(&detail::NotingResolver);
  SetupExtra(reinterpret_cast<FrameChainAccessor>(&host::FrameChainHeadCell));
  detail::hostFree = reinterpret_cast<detail::FreeFunction>(host::ResolveHostFunction(detail::kFreeName));
}

struct Outcome {
  std::optional<host::KernelReport> report;
  int64_t blocksBefore = 0;
};

// Runs `call` (one entry call) under the checks described at the top.
template <typename Call>
Outcome RunEntry(Call&& call) {
  Outcome outcome;
  outcome.blocksBefore = host::Allocations().liveBlocks;
  detail::BlocksOfThisCall().clear();
  void** head = host::FrameChainHeadCell();
  void* const headBefore = *head;
  try {
    call();
  } catch (const host::KernelReport& report) {
    outcome.report = report;
    if (!IsLibraryExceptionType(report.typeName)) Fail("report of an unknown type: " + report.typeName);
    if (!report.fromHostCheck && report.chainHeadAtAbort != headBefore) {
      Fail("the report found the call's frame record still on the chain");
    }
    *head = headBefore;
    for (const detail::Block& block : detail::BlocksOfThisCall()) {
      if (host::test_controls::IsLiveBlock(block.memory)) detail::hostFree(block.memory, block.allocator);
    }
    if (host::Allocations().liveBlocks != outcome.blocksBefore) Fail("blocks left after freeing a report's arrays");
    host::test_controls::SetInsideJob(false);
    host::test_controls::FailAllocationAfter(0);
    return outcome;
  }
  if (*head != headBefore) Fail("the call returned with its frame record on the chain");
  host::test_controls::SetInsideJob(false);
  host::test_controls::FailAllocationAfter(0);
  return outcome;
}

// After the outputs of a normal call were taken and disposed: nothing of the
// call may be left, and the allocator saw no bad free.
inline void ExpectNoHostLeak(const Outcome& outcome) {
  const host::AllocatorStats stats = host::Allocations();
  if (stats.liveBlocks != outcome.blocksBefore) Fail("host memory leaked on the normal path");
  if (!stats.errors.empty()) Fail("allocator error: " + stats.errors.front());
}

// Reads an output record into a vector without disposing it.
template <typename T>
std::vector<T> Elements(const NativeArray& array) {
  std::vector<T> values;
  if (array.length < 0) Fail("an output array has a negative length");
  if (array.length > 0) {
    if (array.data == nullptr) Fail("a non-empty output array has no data");
    const T* elements = static_cast<const T*>(array.data);
    values.assign(elements, elements + array.length);
  }
  if (array.firstIndex != 0 || array.lastIndex != array.length - 1) Fail("an output array's range is not full");
  if (array.allocator != 4) Fail("an output array is not Persistent");
  return values;
}

// Takes an output the library made: checks its record, copies it, disposes it.
template <typename T>
std::vector<T> TakeOutput(NativeArray* array) {
  std::vector<T> values = Elements<T>(*array);
  host::DisposeLibraryArray(array);
  return values;
}

// Host array options a fuzz input may ask for, to reach the checks: a range
// narrowed as a parallel job's view would be.
template <typename T>
void MaybeNarrow(host::HostArray<T>& array, Reader& in, bool narrow) {
  if (!narrow) return;
  const int32_t length = array.record()->length;
  const int32_t first = length > 0 ? in.Byte() % (length + 1) : 0;
  const int32_t last = first - 1 + (length - first > 0 ? in.Byte() % (length - first + 1) : 0);
  array.Narrow(first, last);
}

}  // namespace outlinemesh::fuzz
