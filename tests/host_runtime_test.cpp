// The substitute host itself: what its resolver answers, its tracked
// allocator, its safety handles and check functions, its per-thread state and
// its abort. The library's tests rely on every one of these.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/native_array.h"
#include "host/host_arrays.h"
#include "host/host_runtime.h"
#include "tests/host_function_names.h"

namespace outlinemesh::host {
namespace {

const auto kHostNames = testing_support::kEveryHostFunctionName;

// The host functions as the library calls them.
template <typename Function>
Function Resolved(const char* shortName) {
  for (const char* name : kHostNames) {
    const std::string full = name;
    if (full.size() >= std::strlen(shortName) && full.compare(full.size() - std::strlen(shortName), std::string::npos,
                                                              shortName) == 0) {
      return reinterpret_cast<Function>(ResolveHostFunction(name));
    }
  }
  return nullptr;
}

using Malloc = void* (*)(int64_t, int32_t, int32_t, int32_t, int64_t);
using Free = void (*)(void*, int32_t);
using HandleCall = void (*)(AtomicSafetyHandle*);
using HandleQuery = bool (*)(AtomicSafetyHandle*);
using Query = bool (*)();
using Abort = void (*)(const char*, const char*);

const auto malloc_ = [] { return Resolved<Malloc>("::MallocTracked"); };
const auto free_ = [] { return Resolved<Free>("::FreeTracked"); };

TEST(HostResolver, AnswersEveryNameDistinctlyAndNothingElse) {
  std::set<void*> answers;
  for (const char* name : kHostNames) {
    void* function = ResolveHostFunction(name);
    EXPECT_NE(function, nullptr) << name;
    answers.insert(function);
  }
  EXPECT_EQ(answers.size(), std::size(kHostNames));
  ClearResolvedNames();
  EXPECT_EQ(ResolveHostFunction("Unity.Collections.LowLevel.Unsafe.UnsafeUtility::Malloc"), nullptr);
  EXPECT_EQ(ResolveHostFunction("burst_abort "), nullptr);
  EXPECT_EQ(ResolvedNames(),
            (std::vector<std::string>{"Unity.Collections.LowLevel.Unsafe.UnsafeUtility::Malloc", "burst_abort "}));
  SetUnresolvedNames({"burst_abort"});
  EXPECT_EQ(ResolveHostFunction("burst_abort"), nullptr);
  SetUnresolvedNames({});
  EXPECT_NE(ResolveHostFunction("burst_abort"), nullptr);
}

TEST(HostAllocator, HonoursAlignmentAndTracksEveryBlock) {
  ResetAllocationErrors();
  const AllocatorStats before = Allocations();
  struct Case {
    int64_t size;
    int32_t alignment;
  };
  const Case cases[] = {{1, 1}, {3, 4}, {24, 8}, {100, 16}, {4096, 64}, {int64_t{3} << 20, 8}, {0, 4}, {0, 4}};
  std::vector<void*> blocks;
  for (const Case& c : cases) {
    void* block = malloc_()(c.size, c.alignment, 4, 0, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % static_cast<uintptr_t>(c.alignment), 0u) << c.alignment;
    EXPECT_TRUE(IsLiveBlock(block));
    if (c.size > 0) std::memset(block, 0x11, static_cast<size_t>(c.size));  // the whole block is usable
    blocks.push_back(block);
  }
  // Zero-byte blocks still have addresses of their own.
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
  const AllocatorStats live = Allocations();
  EXPECT_EQ(live.liveBlocks - before.liveBlocks, 8);
  EXPECT_EQ(live.liveBytes - before.liveBytes, 1 + 3 + 24 + 100 + 4096 + (int64_t{3} << 20));
  for (void* block : blocks) free_()(block, 4);
  const AllocatorStats after = Allocations();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_EQ(after.totalFrees - before.totalFrees, 8);
  EXPECT_TRUE(after.errors.empty());
  for (void* block : blocks) EXPECT_FALSE(IsLiveBlock(block));
}

TEST(HostAllocator, DetectsDoubleFreesUnknownBlocksAndWrongLabels) {
  ResetAllocationErrors();
  void* block = malloc_()(16, 4, 3, 0, 0);
  free_()(block, 3);
  free_()(block, 3);
  int local = 0;
  free_()(&local, 4);
  void* labelled = malloc_()(16, 4, 3, 0, 0);
  free_()(labelled, 4);
  const std::vector<std::string> errors = Allocations().errors;
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("not live"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("not live"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("label 4"), std::string::npos) << errors[2];
  ResetAllocationErrors();
}

TEST(HostAllocator, FailsTheNthAllocationOnThisThreadOnly) {
  FailAllocationAfter(2);
  void* first = malloc_()(8, 4, 4, 0, 0);
  std::thread([] {
    void* other = malloc_()(8, 4, 4, 0, 0);
    EXPECT_NE(other, nullptr);
    free_()(other, 4);
  }).join();
  void* second = malloc_()(8, 4, 4, 0, 0);
  void* third = malloc_()(8, 4, 4, 0, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  free_()(first, 4);
  free_()(third, 4);
}

TEST(HostHandles, RealVersionWordsThatReleaseChanges) {
  const AtomicSafetyHandle a = CreateHandle();
  const AtomicSafetyHandle b = CreateHandle();
  ASSERT_NE(a.versionCell, nullptr);
  EXPECT_NE(a.versionCell, b.versionCell);
  EXPECT_NE(a.handleTag, b.handleTag);
  EXPECT_EQ(VersionWord(a), a.expectedVersion);
  EXPECT_EQ(a.expectedVersion & 7, 0);
  ReleaseHandle(a);
  EXPECT_NE(VersionWord(a) & ~7, a.expectedVersion);
  EXPECT_EQ(VersionWord(b), b.expectedVersion);
  // A released word stays released.
  const int32_t released = VersionWord(a);
  const AtomicSafetyHandle c = CreateHandle();
  EXPECT_EQ(VersionWord(a), released);
  ReleaseHandle(b);
  ReleaseHandle(c);
}

TEST(HostHandles, PoliciesSetTheFlagBits) {
  const AtomicSafetyHandle handle = CreateHandle();
  SetHandlePolicy(handle, {.routeReads = true});
  EXPECT_EQ(VersionWord(handle), handle.expectedVersion | 1);
  SetHandlePolicy(handle, {.routeWrites = true});
  EXPECT_EQ(VersionWord(handle), handle.expectedVersion | 2);
  SetHandlePolicy(handle, {});
  EXPECT_EQ(VersionWord(handle), handle.expectedVersion);
  SetNewHandleFlags(3);
  const AtomicSafetyHandle flagged = CreateHandle();
  SetNewHandleFlags(0);
  EXPECT_EQ(VersionWord(flagged), flagged.expectedVersion | 3);
  const AtomicSafetyHandle plain = CreateHandle();
  EXPECT_EQ(VersionWord(plain), plain.expectedVersion);
  for (const AtomicSafetyHandle& h : {handle, flagged, plain}) ReleaseHandle(h);
}

// Runs a host check and gives its refusal, or "" when it lets the access on.
template <typename Check>
std::string Refusal(Check check) {
  try {
    check();
  } catch (const KernelReport& report) {
    EXPECT_TRUE(report.fromHostCheck);
    return report.typeName + ": " + report.message;
  }
  return "";
}

TEST(HostHandles, CheckFunctionsAllowRefuseAndSayWhy) {
  auto read = Resolved<HandleCall>("::CheckReadAndThrowNoEarlyOut_Injected");
  auto write = Resolved<HandleCall>("::CheckWriteAndThrowNoEarlyOut_Injected");
  auto deallocate = Resolved<HandleCall>("::CheckDeallocateAndThrow_Injected");
  AtomicSafetyHandle handle = CreateHandle();
  EXPECT_EQ(Refusal([&] { read(&handle); }), "");
  EXPECT_EQ(Refusal([&] { write(&handle); }), "");
  EXPECT_EQ(Refusal([&] { deallocate(&handle); }), "");
  // Routing alone allows; denial refuses in the host's own words.
  SetHandlePolicy(handle, {.routeReads = true, .routeWrites = true});
  EXPECT_EQ(Refusal([&] { read(&handle); }), "");
  SetHandlePolicy(handle, {.denyReads = true, .denyWrites = true, .denyDispose = true});
  EXPECT_EQ(Refusal([&] { read(&handle); }),
            "System.InvalidOperationException: host: reading this array is not allowed here");
  EXPECT_EQ(Refusal([&] { write(&handle); }),
            "System.InvalidOperationException: host: writing this array is not allowed here");
  EXPECT_EQ(Refusal([&] { deallocate(&handle); }),
            "System.InvalidOperationException: host: this array may not be disposed here");
  SetHandlePolicy(handle, {});
  ReleaseHandle(handle);
  EXPECT_EQ(Refusal([&] { read(&handle); }),
            "System.ObjectDisposedException: host: the array was released before this read");
  EXPECT_EQ(Refusal([&] { write(&handle); }),
            "System.ObjectDisposedException: host: the array was released before this write");
  EXPECT_EQ(Refusal([&] { deallocate(&handle); }), "System.ObjectDisposedException: host: the array was already released");
}

TEST(HostHandles, DefaultAndTempQueries) {
  auto isDefault = Resolved<HandleQuery>("::IsDefaultValue");
  auto isTemp = Resolved<HandleQuery>("::IsTempMemoryHandle_Injected");
  auto temp = Resolved<HandleCall>("::GetTempMemoryHandle_Injected");
  auto create = Resolved<HandleCall>("::Create_Injected");
  auto release = Resolved<HandleCall>("::Release_Injected");
  AtomicSafetyHandle zero = {};
  EXPECT_TRUE(isDefault(&zero));
  AtomicSafetyHandle made = {};
  create(&made);
  EXPECT_FALSE(isDefault(&made));
  EXPECT_FALSE(isTemp(&made));
  AtomicSafetyHandle tempHandle = {};
  temp(&tempHandle);
  EXPECT_FALSE(isDefault(&tempHandle));
  EXPECT_TRUE(isTemp(&tempHandle));
  // The Temp handle is shared and never retired; others are.
  release(&tempHandle);
  EXPECT_EQ(VersionWord(tempHandle) & ~7, tempHandle.expectedVersion);
  release(&made);
  EXPECT_NE(VersionWord(made) & ~7, made.expectedVersion);
}

TEST(HostThreads, JobFlagAndChainHeadArePerThread) {
  auto patched = Resolved<Query>("::get_AreHandlesPatched");
  SetInsideJob(true);
  void** mainCell = FrameChainHeadCell();
  int marker = 0;
  *mainCell = &marker;
  bool otherPatched = true;
  void** otherCell = nullptr;
  void* otherHead = &marker;
  std::thread([&] {
    otherPatched = patched();
    otherCell = FrameChainHeadCell();
    otherHead = *otherCell;
  }).join();
  EXPECT_TRUE(patched());
  EXPECT_FALSE(otherPatched);
  EXPECT_NE(otherCell, mainCell);
  EXPECT_EQ(otherHead, nullptr);
  EXPECT_EQ(*mainCell, &marker);
  SetInsideJob(false);
  EXPECT_FALSE(patched());
  *mainCell = nullptr;
}

TEST(HostAbort, EndsTheCallWithTheTexts) {
  auto abort = Resolved<Abort>("burst_abort");
  int marker = 0;
  *FrameChainHeadCell() = &marker;
  try {
    abort("System.ArgumentException", "Allocator must be Temp, TempJob or Persistentallocator");
    FAIL() << "burst_abort returned";
  } catch (const KernelReport& report) {
    EXPECT_EQ(report.typeName, "System.ArgumentException");
    EXPECT_EQ(report.message, "Allocator must be Temp, TempJob or Persistentallocator");
    EXPECT_EQ(report.chainHeadAtAbort, &marker);
    EXPECT_FALSE(report.fromHostCheck);
    EXPECT_NE(std::string(report.what()).find("Persistentallocator"), std::string::npos);
  }
  *FrameChainHeadCell() = nullptr;
}

TEST(HostRecording, RecordsThisThreadsCallsInOrderWithArguments) {
  auto create = Resolved<HandleCall>("::Create_Injected");
  auto isDefault = Resolved<HandleQuery>("::IsDefaultValue");
  StartRecording();
  void* block = malloc_()(12, 4, 2, 0, 0);
  std::thread([] { Resolved<Query>("::get_AreHandlesPatched")(); }).join();
  AtomicSafetyHandle handle = {};
  create(&handle);
  isDefault(&handle);
  free_()(block, 2);
  const std::vector<HostCall> calls = StopRecording();
  EXPECT_FALSE(IsRecording());
  std::vector<std::string> texts;
  for (const HostCall& call : calls) texts.push_back(call.ToString());
  const auto address = [](const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); };
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "UnsafeUtility::MallocTracked(12, 4, 2, 0, 0)",
                       "AtomicSafetyHandle::Create_Injected(0, 0, 0)",
                       "AtomicSafetyHandle::IsDefaultValue(" + address(&handle) + ")",
                       "UnsafeUtility::FreeTracked(" + address(block) + ", 2)",
                   }));
  // Nothing is recorded once stopped.
  Resolved<Query>("::get_AreHandlesPatched")();
  StartRecording();
  EXPECT_TRUE(StopRecording().empty());
  ReleaseHandle(handle);
}

TEST(HostArrays, RecordsOverVectorsAndTakingOver) {
  HostArray<int32_t> values(std::vector<int32_t>{4, 5, 6});
  const NativeArray& record = *values.record();
  EXPECT_EQ(record.data, values.values().data());
  EXPECT_EQ(record.length, 3);
  EXPECT_EQ(record.firstIndex, 0);
  EXPECT_EQ(record.lastIndex, 2);
  EXPECT_EQ(record.allocator, 4);
  EXPECT_EQ(VersionWord(record.safety), record.safety.expectedVersion);
  values.Narrow(1, 1);
  EXPECT_EQ(record.firstIndex, 1);
  EXPECT_EQ(record.lastIndex, 1);
  HostArray<int32_t> empty;
  EXPECT_EQ(empty.record()->data, nullptr);
  EXPECT_EQ(empty.record()->lastIndex, -1);

  // An array as the library would hand it over.
  const int64_t liveBefore = Allocations().liveBlocks;
  NativeArray made = {};
  made.data = malloc_()(8, 4, 4, 0, 0);
  static_cast<int32_t*>(made.data)[0] = 7;
  static_cast<int32_t*>(made.data)[1] = 8;
  made.length = 2;
  made.lastIndex = 1;
  made.safety = CreateHandle();
  made.allocator = 4;
  const AtomicSafetyHandle handle = made.safety;
  EXPECT_EQ(TakeArray<int32_t>(&made), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(made.data, nullptr);
  EXPECT_EQ(Allocations().liveBlocks, liveBefore);
  EXPECT_NE(VersionWord(handle) & ~7, handle.expectedVersion);
}

}  // namespace
}  // namespace outlinemesh::host
