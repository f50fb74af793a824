// The substitute host's controls for tests: fault injection (a failing
// allocation, a name the resolver lacks, a job flag, handle checks routed to
// the host or refused, scripted clipper entries), the recording of host calls,
// and inspection of the resolver, the allocator and the safety handles.
// A program that only loads the library and calls kernels needs none of this
// (host/host_runtime.h, host/library.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/native_array.h"
#include "host/host_runtime.h"

namespace outlinemesh::host::test_controls {

// ---- recording ----

// One recorded host call: the class and method ("UnsafeUtility::MallocTracked",
// or "burst_abort") and its arguments as integers and reals in order.
// Handle copies are recorded as (versionCell, expectedVersion, handleTag).
struct HostCall {
  std::string name;
  std::vector<int64_t> ints;
  std::vector<double> reals;
  std::string ToString() const;
};

// Calls made on the calling thread while recording is on.
void StartRecording();
std::vector<HostCall> StopRecording();
bool IsRecording();

// ---- the resolver ----

// The names the resolver has been asked, in order (all threads).
std::vector<std::string> ResolvedNames();
void ClearResolvedNames();
// Names the resolver answers with null (to test a host that lacks one).
void SetUnresolvedNames(std::vector<std::string> names);

// ---- the allocator ----

// Resets the counters and errors of Allocations(); live blocks stay tracked.
void ResetAllocationErrors();
// The block was allocated by MallocTracked and is still live.
bool IsLiveBlock(const void* block);
// Makes MallocTracked answer null for the n-th allocation from now on this
// thread (1 = the next one); 0 turns it off.
void FailAllocationAfter(int n);

// ---- jobs and safety handles ----

// Job flag answered by get_AreHandlesPatched on the calling thread.
void SetInsideJob(bool insideJob);

// A handle's version word lives in host memory; its low three bits are flags
// that route the library's read (bit 0) and write (bit 1) checks to the
// host's check functions.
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

// ---- the clipper entries ----

// Installs scripted clipper entries in place of DefaultClipperFunctions(),
// until UseDefaultClipper().
void SetClipperFunctions(const ClipperFunctions& functions);
void UseDefaultClipper();

}  // namespace outlinemesh::host::test_controls
