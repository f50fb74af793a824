// The substitute host runtime: every host function the library resolves by
// name, implemented for real so that the library can be loaded and driven
// outside an engine. One runtime serves the whole process; per-thread state
// (the frame chain head, the job flag, call recording) is kept per thread.
//
// This header is what a user of the host needs besides host/library.h: the
// report a kernel call ends with, the resolver, the tracked allocator and its
// block cache, safety handles and disposal of the library's arrays. The
// controls that tests use (fault injection, recording, inspection) are in
// host/test_controls.h.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/native_array.h"

namespace outlinemesh::host {

// What a kernel call ended with when it did not return normally: the
// library's report through "burst_abort", or a host check function's refusal.
struct KernelReport : std::runtime_error {
  KernelReport(std::string type, std::string text, const void* head, bool fromHostCheck);
  std::string typeName;
  std::string message;
  // The calling thread's frame chain head when the abort was entered.
  const void* chainHeadAtAbort;
  // True when a host check function refused an access in its own words.
  bool fromHostCheck;
};

// Resolver and accessor handed to the library.
void* ResolveHostFunction(const char* name);
void** FrameChainHeadCell();

// Tracked allocator: every block the library asks MallocTracked for, with
// what was freed wrongly.
struct AllocatorStats {
  int64_t liveBlocks = 0;
  int64_t liveBytes = 0;
  int64_t totalAllocations = 0;
  int64_t totalFrees = 0;
  std::vector<std::string> errors;  // frees of unknown blocks, double frees, label mismatches
};
AllocatorStats Allocations();

// The block cache: reuse of large blocks.
//
// What it is for. Blocks of 1 MiB or more are page mappings, backed only
// where touched (some scratch arrays are sized for the worst case and mostly
// stay untouched). A freed mapping is kept and handed out again for a later
// request it fits, so that repeated calls find their pages already backed
// instead of mapping them and faulting them in afresh. A kept mapping fits a request of at most its size and at least half
// of it (a small block does not hold a large mapping that a later large
// request would want); the smallest that fits is taken. Blocks handed out
// again keep what was written into them; pages nobody wrote stay unbacked.
//
// What bounds it. At most `maxEntries` mappings are kept, and together they
// may hold at most `maxResidentBytes` resident; the oldest are unmapped first,
// and a mapping that alone may hold more is unmapped at once. Address space is
// not bounded beyond the entry count: an untouched page costs none of the
// system's memory.
//
// What a mapping may hold resident is an upper bound, never more than the
// mapping: what it could hold when it was handed out plus every page the
// faults taken while it was live can have made resident (anonymous pages
// become resident only through faults; BytesPerPageFault() per fault). The
// faults counted are the freeing thread's when it is the thread the block was
// handed out to (the library writes a call's blocks on the thread that runs
// the call; an overcount when that thread has several blocks live at once or
// faults elsewhere), else the whole process's; where neither can be told, or
// the count went backwards (a forked child), the whole mapping counts. On
// Windows faults are not counted, so there a mapping larger than
// `maxResidentBytes` is never kept. A fill keeps about seven large blocks
// live at once and writes a few MB of them, far below the defaults.
//
// With `releasePageContents` a mapping's contents are released as it is kept
// (MADV_FREE, MEM_RESET): the system may take the pages back when memory is
// short instead of leaving them resident; until then a write to them takes
// no fault. The bound does not shrink for that: pages taken back only make it
// looser.
struct BlockCacheSettings {
  int32_t maxEntries = 16;
  int64_t maxResidentBytes = int64_t{256} << 20;
  bool releasePageContents = true;
};
// Applies the settings and unmaps the kept mappings that no longer fit them;
// maxEntries 0 turns the reuse off.
void SetBlockCacheSettings(const BlockCacheSettings& settings);
BlockCacheSettings GetBlockCacheSettings();
// Unmaps every kept mapping (for measurements of resident memory).
void DrainBlockCache();
// What the cache holds now and how often it was used.
struct BlockCacheStats {
  int64_t entries = 0;
  int64_t mappedBytes = 0;         // address space of the kept mappings
  int64_t residentBoundBytes = 0;  // what they may hold resident, at most
  int64_t reuses = 0;              // large blocks handed out from a kept mapping
  int64_t freshMappings = 0;       // large blocks that needed a new mapping
};
BlockCacheStats BlockCache();

// Safety handles, as the engine makes them for the arrays it hands the
// library; a released handle's arrays fail the library's checks.
AtomicSafetyHandle CreateHandle();
void ReleaseHandle(const AtomicSafetyHandle& handle);

// The clipper entries. The default implementation is the host's polygon
// clipper; tests may install scripted ones (test_controls.h).
using ClipperExecuteFunction = void (*)(void**, int32_t*, void**, int32_t*, const void*, int32_t,
                                        const int32_t*, const void*, int32_t, const void*, float, bool, void*);
using ClipperCleanupFunction = void (*)(void*, void*);
using ClipperOffsetExecuteFunction = void (*)(void**, int32_t*, void**, int32_t*, const void*, int32_t,
                                              const int32_t*, const void*, int32_t, double, double, double,
                                              double, double, bool);
struct ClipperFunctions {
  ClipperExecuteFunction execute = nullptr;
  ClipperCleanupFunction cleanup = nullptr;
  ClipperOffsetExecuteFunction offsetExecute = nullptr;
  ClipperCleanupFunction offsetCleanup = nullptr;
};
// The host's own clipper (null entries when it is not built in).
ClipperFunctions DefaultClipperFunctions();

// Disposes an array the library made and handed over: frees its block and
// retires its handle, as the engine does when managed code disposes it.
// Not recorded as a host call.
void DisposeLibraryArray(NativeArray* array);

}  // namespace outlinemesh::host
