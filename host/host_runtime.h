// The substitute host runtime: every host function the library resolves by
// name, implemented for real so that the library can be loaded and driven
// outside an engine. One runtime serves the whole process; per-thread state
// (the frame chain head, the job flag, call recording) is kept per thread.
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

// One recorded host call: the class and method ("UnsafeUtility::MallocTracked",
// or "burst_abort") and its arguments as integers and reals in order.
// Handle copies are recorded as (versionCell, expectedVersion, handleTag).
struct HostCall {
  std::string name;
  std::vector<int64_t> ints;
  std::vector<double> reals;
  std::string ToString() const;
};

// Resolver and accessor handed to the library.
void* ResolveHostFunction(const char* name);
void** FrameChainHeadCell();

// The names the resolver has been asked, in order (all threads).
std::vector<std::string> ResolvedNames();
void ClearResolvedNames();
// Names the resolver answers with null (to test a host that lacks one).
void SetUnresolvedNames(std::vector<std::string> names);

// Calls made on the calling thread while recording is on.
void StartRecording();
std::vector<HostCall> StopRecording();
bool IsRecording();

// Tracked allocator.
struct AllocatorStats {
  int64_t liveBlocks = 0;
  int64_t liveBytes = 0;
  int64_t totalAllocations = 0;
  int64_t totalFrees = 0;
  std::vector<std::string> errors;  // frees of unknown blocks, double frees, label mismatches
};
AllocatorStats Allocations();
// Resets the counters and errors; live blocks stay tracked.
void ResetAllocationErrors();
// The block was allocated by MallocTracked and is still live.
bool IsLiveBlock(const void* block);

// Reuse of large blocks. Blocks of 1 MiB or more are page mappings that are
// backed only where touched. A freed one is kept and handed out again for a
// later request it fits, so that repeated calls find their pages already
// backed instead of faulting them in afresh. A kept mapping fits a request of
// at most its size and at least half of it; the smallest that fits is taken.
// Blocks handed out again keep what was written into them; pages nobody
// wrote stay unbacked.
//
// At most `maxEntries` mappings are kept, and at most `maxResidentBytes` of
// pages they may hold resident; the oldest are unmapped first. What a mapping
// may hold is counted from the page faults taken while it was live, never
// more than the mapping: those of the thread it was handed out to when that
// thread frees it (a kernel call writes its blocks on its own thread; an
// overcount when the thread has several blocks live at once), else those of
// the whole process; where faults cannot be counted (Windows) the whole
// mapping counts, so mappings larger than the bound are not kept there. A
// fill keeps about seven large blocks live at once and writes a few MB of
// them, far below the defaults.
//
// With `releasePageContents` a mapping's contents are released as it is kept
// (MADV_FREE, MEM_RESET): the system may take the pages back when memory is
// short instead of leaving them resident; until then a write to them takes
// no fault.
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
struct BlockCacheStats {
  int64_t entries = 0;
  int64_t mappedBytes = 0;         // address space of the kept mappings
  int64_t residentBoundBytes = 0;  // what they may hold resident, at most
  int64_t reuses = 0;              // large blocks handed out from a kept mapping
  int64_t freshMappings = 0;       // large blocks that needed a new mapping
};
BlockCacheStats BlockCache();

// Makes MallocTracked answer null for the n-th allocation from now on this
// thread (1 = the next one); 0 turns it off.
void FailAllocationAfter(int n);

// Job flag answered by get_AreHandlesPatched on the calling thread.
void SetInsideJob(bool insideJob);

// Safety handles. A handle's version word lives in host memory; the low
// three bits are flags that route the library's read (bit 0) and write
// (bit 1) checks to the host's check functions.
AtomicSafetyHandle CreateHandle();
void ReleaseHandle(const AtomicSafetyHandle& handle);
struct HandlePolicy {
  bool routeReads = false;   // set bit 0: every read check calls the host
  bool routeWrites = false;  // set bit 1: every write check calls the host
  bool denyReads = false;    // the host's read check refuses
  bool denyWrites = false;   // the host's write check refuses
  bool denyDispose = false;  // the host's deallocation check refuses
};
void SetHandlePolicy(const AtomicSafetyHandle& handle, HandlePolicy policy);
// Routes the checks of every handle made from now on (0 bits = off).
void SetNewHandleFlags(int32_t flagBits);
int32_t VersionWord(const AtomicSafetyHandle& handle);

// The clipper entries. The default implementation is the host's polygon
// clipper; tests may install scripted fakes.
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
void SetClipperFunctions(const ClipperFunctions& functions);
void UseDefaultClipper();
// The host's own clipper (null entries when it is not built in).
ClipperFunctions DefaultClipperFunctions();

// Records a host call if recording is on (used by the clipper entries).
void RecordCall(const char* name, std::vector<int64_t> ints, std::vector<double> reals = {});

// Throws the report that "burst_abort" would throw (used by host checks).
[[noreturn]] void HostCheckFailure(const char* typeName, const char* message);

}  // namespace outlinemesh::host

namespace outlinemesh::host {

// Disposes an array the library made and handed over: frees its block and
// retires its handle, as the engine does when managed code disposes it.
// Not recorded as a host call.
void DisposeLibraryArray(NativeArray* array);

}  // namespace outlinemesh::host
