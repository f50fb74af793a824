// The substitute host itself: what its resolver answers, its tracked
// allocator, its safety handles and check functions, its per-thread state and
// its abort. The library's tests rely on every one of these.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/native_array.h"
#include "host/host_arrays.h"
#include "host/host_runtime.h"
#include "host/platform.h"
#include "host/test_controls.h"
#include "tests/host_function_names.h"

using namespace outlinemesh::host::test_controls;

namespace outlinemesh::host {
namespace {

// Resolved searches this list and the resolver test counts it against the set of answers, so each
// name may appear once and must end in the function name the tests pass to Resolved.
const auto kHostNames = testing_support::kEveryHostFunctionName;

// The host functions as the library calls them.
template <typename Function>
Function Resolved(const char* shortName) {
  // Takes the first listed name that ends in shortName. Callers keep the leading "::" so that the
  // whole last part must match: "::Create_Injected" cannot pick a name where more letters stand
  // before "Create".
  for (const char* name : kHostNames) {
    const std::string full = name;
    // The length test must come first: for a name shorter than shortName the subtraction would
    // wrap to a huge position and compare would throw std::out_of_range.
    if (full.size() >= std::strlen(shortName) && full.compare(full.size() - std::strlen(shortName), std::string::npos,
                                                              shortName) == 0) {
      // The cast checks nothing. Function has to match the host function's real signature, or the
      // call through it is undefined behaviour.
      return reinterpret_cast<Function>(ResolveHostFunction(name));
    }
  }
  // No name matched. Callers use the result without a test, so a misspelt short name ends in a
  // call through null.
  return nullptr;
}

using Malloc = void* (*)(int64_t, int32_t, int32_t, int32_t, int64_t);
using Free = void (*)(void*, int32_t);
using HandleCall = void (*)(AtomicSafetyHandle*);
using HandleQuery = bool (*)(AtomicSafetyHandle*);
using Query = bool (*)();
using Abort = void (*)(const char*, const char*);

// The lambda looks the function up at each use, hence the double parentheses in malloc_()(size,
// alignment, label, 0, 0): the first pair resolves, the second calls. The label has to be given
// again to free_, or the free is recorded as an error.
const auto malloc_ = [] { return Resolved<Malloc>("::MallocTracked"); };
const auto free_ = [] { return Resolved<Free>("::FreeTracked"); };

// Resolves the whole list into a set, where two names sharing one function would make the set
// smaller than the list. Then it tries near misses, since a name has to match exactly to its last
// character.
TEST(HostResolver, AnswersEveryNameDistinctlyAndNothingElse) {
  std::set<void*> answers;
  for (const char* name : kHostNames) {
    void* function = ResolveHostFunction(name);
    EXPECT_NE(function, nullptr) << name;
    answers.insert(function);
  }
  EXPECT_EQ(answers.size(), std::size(kHostNames));
  // Empties the log of asked names, which by now holds the whole list, so that the comparison
  // below sees just the two near misses, in the order they were asked.
  ClearResolvedNames();
  EXPECT_EQ(ResolveHostFunction("Unity.Collections.LowLevel.Unsafe.UnsafeUtility::Malloc"), nullptr);
  EXPECT_EQ(ResolveHostFunction("burst_abort "), nullptr);
  EXPECT_EQ(ResolvedNames(),
            (std::vector<std::string>{"Unity.Collections.LowLevel.Unsafe.UnsafeUtility::Malloc", "burst_abort "}));
  SetUnresolvedNames({"burst_abort"});
  EXPECT_EQ(ResolveHostFunction("burst_abort"), nullptr);
  // The hidden names outlast the test, so the list is emptied again; otherwise the abort test
  // would get null for burst_abort.
  SetUnresolvedNames({});
  EXPECT_NE(ResolveHostFunction("burst_abort"), nullptr);
}

// Counters are compared as differences from a snapshot, because they cover the whole process and
// other tests may have left blocks live.
TEST(HostAllocator, HonoursAlignmentAndTracksEveryBlock) {
  ResetAllocationErrors();
  const AllocatorStats before = Allocations();
  struct Case {
    int64_t size;
    int32_t alignment;
  };
  // The sizes run from one byte to 3 MiB. The two empty requests are both live at once, which is
  // what lets the test see whether they share an address.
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
  // Live bytes are the requested sizes without rounding or padding: 4224 for the five small blocks
  // plus 3145728 for the 3 MiB one, 3149952 in all. The two empty blocks raise the block count to
  // 8 and add no bytes.
  EXPECT_EQ(live.liveBytes - before.liveBytes, 1 + 3 + 24 + 100 + 4096 + (int64_t{3} << 20));
  for (void* block : blocks) free_()(block, 4);
  const AllocatorStats after = Allocations();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_EQ(after.totalFrees - before.totalFrees, 8);
  EXPECT_TRUE(after.errors.empty());
  for (void* block : blocks) EXPECT_FALSE(IsLiveBlock(block));
}

// Three wrong frees, each of which must leave one error and let the program go on: a block freed
// twice, the address of a local variable, and a block allocated with label 3 but freed with 4. The
// errors are copied out before the final reset clears them.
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

// Each thread records its blocks apart from the others'; a block freed on
// another thread than the one that allocated it is still found, counted and
// freed once, and a second free of it is still an error.
TEST(HostAllocator, BlocksFreedOnOtherThreadsAreFoundOnce) {
  ResetAllocationErrors();
  const AllocatorStats before = Allocations();
  constexpr int kThreads = 8, kBlocks = 50;
  std::vector<std::vector<void*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends to its own inner vector, and the outer one has its full size beforehand,
    // so no lock is needed. Even b asks for 2 MiB and odd b for 64 bytes, so large and small
    // blocks both cross threads.
    threads.emplace_back([&made, t] {
      for (int b = 0; b < kBlocks; ++b) made[t].push_back(malloc_()(b % 2 ? 64 : int64_t{2} << 20, 16, 4, 0, 0));
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Joined threads stay in the vector. Without this clear the second join loop would join them
  // again, which throws std::system_error.
  threads.clear();
  for (const auto& blocks : made)
    for (void* block : blocks) EXPECT_TRUE(IsLiveBlock(block));
  EXPECT_EQ(Allocations().liveBlocks - before.liveBlocks, kThreads * kBlocks);
  // Thread t frees what thread t + 1 made: none of its blocks is its own.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      // The modulo closes the circle: thread 7 frees what thread 0 made, so each of the 400 blocks
      // is freed once.
      for (void* block : made[(t + 1) % kThreads]) free_()(block, 4);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const AllocatorStats after = Allocations();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_EQ(after.totalFrees - before.totalFrees, kThreads * kBlocks);
  EXPECT_TRUE(after.errors.empty());
  for (const auto& blocks : made)
    for (void* block : blocks) EXPECT_FALSE(IsLiveBlock(block));
  // Nothing has been allocated since the threads freed their blocks, so this address cannot have
  // become live again and the free must be reported.
  free_()(made[0][0], 4);
  const std::vector<std::string> errors = Allocations().errors;
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("not live"), std::string::npos) << errors[0];
  ResetAllocationErrors();
}

// The count is per thread and fires once: with 2, the first allocation succeeds, the second
// returns null and the third succeeds again. The other thread allocates between the first and
// second; if its call counted, it would get the null instead.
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

// A handle is valid while the word in its cell, with the low three bits masked off, equals
// expectedVersion. Those bits are kept for flags, so expectedVersion has them at zero, and a
// release must change the bits above them.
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
  // A new handle must not bring the old word back to life: if it did, a stale copy of the released
  // handle would pass its version check again.
  const AtomicSafetyHandle c = CreateHandle();
  EXPECT_EQ(VersionWord(a), released);
  ReleaseHandle(b);
  ReleaseHandle(c);
}

// Bit 0 of the version word routes reads to the host's check function and bit 1 routes writes.
// Setting a policy replaces the previous one: after routeReads, setting routeWrites alone gives 2
// and not 3.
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
  // The default flags apply to handles created from now on, so flagged keeps its 3 while plain
  // starts at 0. Left at 3, they would break later tests that expect a fresh word to equal
  // expectedVersion.
  SetNewHandleFlags(0);
  EXPECT_EQ(VersionWord(flagged), flagged.expectedVersion | 3);
  const AtomicSafetyHandle plain = CreateHandle();
  EXPECT_EQ(VersionWord(plain), plain.expectedVersion);
  for (const AtomicSafetyHandle& h : {handle, flagged, plain}) ReleaseHandle(h);
}

// Runs a host check and gives its refusal, or "" when it lets the access on.
template <typename Check>
std::string Refusal(Check check) {
  // Catches just KernelReport; any other exception passes through and fails the calling test.
  // fromHostCheck tells a refusal from burst_abort, whose reports carry false.
  try {
    check();
  } catch (const KernelReport& report) {
    EXPECT_TRUE(report.fromHostCheck);
    return report.typeName + ": " + report.message;
  }
  return "";
}

// Calls the check functions directly, through the states a handle can be in: fresh, routed, denied
// and released. Each refusal is compared whole, so the exception type and the wording are both
// fixed here.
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
  // Lifting the denials first leaves the release as the one reason to refuse. The exception type
  // then changes from InvalidOperationException to ObjectDisposedException.
  SetHandlePolicy(handle, {});
  ReleaseHandle(handle);
  EXPECT_EQ(Refusal([&] { read(&handle); }),
            "System.ObjectDisposedException: host: the array was released before this read");
  EXPECT_EQ(Refusal([&] { write(&handle); }),
            "System.ObjectDisposedException: host: the array was released before this write");
  EXPECT_EQ(Refusal([&] { deallocate(&handle); }), "System.ObjectDisposedException: host: the array was already released");
}

// A zeroed handle counts as default, and a created one as neither default nor Temp. Release is
// then called on both kinds, and the version bits above the flags show which of them it retired.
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

// Sets the job flag and the chain head on this thread, then reads both from another one, which
// must see its own untouched state.
TEST(HostThreads, JobFlagAndChainHeadArePerThread) {
  auto patched = Resolved<Query>("::get_AreHandlesPatched");
  SetInsideJob(true);
  void** mainCell = FrameChainHeadCell();
  int marker = 0;
  *mainCell = &marker;
  // These start with the values a correct run must overwrite, so a thread that left them alone
  // would fail the checks below.
  bool otherPatched = true;
  void** otherCell = nullptr;
  void* otherHead = &marker;
  std::thread([&] {
    otherPatched = patched();
    // The cell is read here, inside the thread, because its storage may end with the thread.
    // Afterwards only the pointer's value is compared.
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

// burst_abort must leave by throwing, since its caller does not expect it to return. The report
// has to carry both texts exactly as passed and the chain head as it stood at the call, here the
// address of marker.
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

// Recording belongs to the thread that started it, so the other thread's query is missing from the
// list. Looking a function up leaves no entry either: malloc_() and free_() resolve while
// recording is on, and just the calls themselves appear.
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
  // Recorded pointers are printed as decimal numbers, so the expected texts are built the same way
  // from the addresses of this run.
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

// First a record laid over a vector, then a record built by hand and taken over. The index range
// includes both ends: three elements give 0 to 2, and an empty array has lastIndex -1.
TEST(HostArrays, RecordsOverVectorsAndTakingOver) {
  HostArray<int32_t> values(std::vector<int32_t>{4, 5, 6});
  const NativeArray& record = *values.record();
  EXPECT_EQ(record.data, values.values().data());
  EXPECT_EQ(record.length, 3);
  EXPECT_EQ(record.firstIndex, 0);
  EXPECT_EQ(record.lastIndex, 2);
  EXPECT_EQ(record.allocator, 4);
  EXPECT_EQ(VersionWord(record.safety), record.safety.expectedVersion);
  // Narrow changes the record in place, so the reference taken above sees the new range, here the
  // single element 1.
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
  // A copy kept outside the record, so that the version word can still be checked after TakeArray
  // has emptied it. TakeArray copies the elements out, frees the block and releases the handle.
  const AtomicSafetyHandle handle = made.safety;
  EXPECT_EQ(TakeArray<int32_t>(&made), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(made.data, nullptr);
  EXPECT_EQ(Allocations().liveBlocks, liveBefore);
  EXPECT_NE(VersionWord(handle) & ~7, handle.expectedVersion);
}

// ---- reuse of freed large blocks ----

constexpr int64_t kMiB = int64_t{1} << 20;

// The pages at `address` are mapped in this process.
bool IsMapped(void* address) {
#if defined(_WIN32)
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(address, &info, sizeof info) != 0 && info.State == MEM_COMMIT;
#else
  // mincore fails for an address that is not mapped, and that failure is the answer used here;
  // whether the page is resident does not matter. It also demands a page-aligned start, so the
  // address is rounded down: with 4096-byte pages, 0x12345678 becomes 0x12345000.
  unsigned char resident = 0;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(page - 1));
  return mincore(start, 1, &resident) == 0;
#endif
}

class HostBlockCache : public testing::Test {
 protected:
  void SetUp() override { Restore(); }
  void TearDown() override { Restore(); }
  // Settings and kept mappings belong to the process, so each test starts and ends with default
  // settings, an empty cache and no errors. The reuse and mapping counters are not known to be
  // reset, which is why tests compare differences.
  static void Restore() {
    SetBlockCacheSettings({});
    DrainBlockCache();
    ResetAllocationErrors();
  }
};

// A kept mapping serves a request if it is at least as large and at most twice as large; among
// those the smallest wins. For 3 MiB the limit is 6 MiB: of 6 and 4 the 4 is taken, while 8 alone
// is passed over and a new mapping made.
TEST_F(HostBlockCache, HandsOutTheSmallestKeptMappingThatFits) {
  struct Case {
    std::vector<int64_t> keptMiB;  // freed in this order
    int64_t requestBytes;
    int taken;  // index into keptMiB, or -1 for a new mapping
  };
  const Case cases[] = {
      {{3}, 3 * kMiB, 0},              // the same mapping again
      {{5, 3}, 3 * kMiB, 1},           // the exact size before a larger one
      {{6, 4}, 3 * kMiB, 1},           // the smallest that fits
      {{3}, 3 * kMiB + 1, -1},         // too small by a byte
      {{8}, 3 * kMiB, -1},             // more than twice the request
      {{2}, kMiB, 0},                  // twice the smallest mapped request
      {{4, 6}, 3 * kMiB + 4096, 0},    // a request between page sizes
  };
  for (const Case& c : cases) {
    DrainBlockCache();
    std::vector<void*> kept;
    // All blocks are allocated before the first is freed. Otherwise, in the {5, 3} case, the 3 MiB
    // request would already take the freed 5 MiB mapping and two entries would never be kept.
    for (int64_t mib : c.keptMiB) kept.push_back(malloc_()(mib * kMiB, 8, 4, 0, 0));
    for (void* block : kept) free_()(block, 4);
    const BlockCacheStats before = BlockCache();
    ASSERT_EQ(before.entries, static_cast<int64_t>(kept.size()));
    void* block = malloc_()(c.requestBytes, 8, 4, 0, 0);
    ASSERT_NE(block, nullptr);
    const BlockCacheStats after = BlockCache();
    if (c.taken >= 0) {
      EXPECT_EQ(block, kept[c.taken]) << c.requestBytes;
      EXPECT_EQ(after.reuses - before.reuses, 1);
      EXPECT_EQ(after.entries, before.entries - 1);
      EXPECT_EQ(after.mappedBytes, before.mappedBytes - c.keptMiB[c.taken] * kMiB);
    } else {
      // The kept mappings are still mapped, so a new one cannot coincide.
      for (void* other : kept) EXPECT_NE(block, other) << c.requestBytes;
      EXPECT_EQ(after.freshMappings - before.freshMappings, 1);
      EXPECT_EQ(after.entries, before.entries);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    std::memset(block, 0x5a, static_cast<size_t>(c.requestBytes));  // the whole request is usable
    free_()(block, 4);
  }
  EXPECT_TRUE(Allocations().errors.empty());
}

// Reuse must not show in what callers can observe: the calls recorded, the byte counts and the
// errors are those of an allocator that keeps nothing.
TEST_F(HostBlockCache, KeepsRecordedCallsStatsAndErrorsAsWithoutReuse) {
  const AllocatorStats start = Allocations();
  StartRecording();
  void* first = malloc_()(3 * kMiB, 8, 4, 0, 0);
  free_()(first, 4);
  // Kept for reuse, yet no longer live: a second free is an error.
  free_()(first, 4);
  EXPECT_FALSE(IsLiveBlock(first));
  // The kept 3 MiB mapping is within twice this 2 MiB request, so the same address returns under a
  // new label, 3. The free below passes 4: it is reported as an error yet still ends the block.
  void* again = malloc_()(2 * kMiB, 4, 3, 0, 0);
  ASSERT_EQ(again, first);
  EXPECT_TRUE(IsLiveBlock(again));
  const AllocatorStats live = Allocations();
  EXPECT_EQ(live.liveBlocks - start.liveBlocks, 1);
  EXPECT_EQ(live.liveBytes - start.liveBytes, 2 * kMiB);  // the request, not the mapping
  free_()(again, 4);
  const std::vector<HostCall> calls = StopRecording();
  const int64_t address = static_cast<int64_t>(reinterpret_cast<uintptr_t>(first));
  std::vector<std::string> texts;
  for (const HostCall& call : calls) texts.push_back(call.ToString());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "UnsafeUtility::MallocTracked(3145728, 8, 4, 0, 0)",
                       "UnsafeUtility::FreeTracked(" + std::to_string(address) + ", 4)",
                       "UnsafeUtility::FreeTracked(" + std::to_string(address) + ", 4)",
                       "UnsafeUtility::MallocTracked(2097152, 4, 3, 0, 0)",
                       "UnsafeUtility::FreeTracked(" + std::to_string(address) + ", 4)",
                   }));
  const AllocatorStats end = Allocations();
  EXPECT_EQ(end.liveBlocks, start.liveBlocks);
  EXPECT_EQ(end.liveBytes, start.liveBytes);
  EXPECT_EQ(end.totalAllocations - start.totalAllocations, 2);
  // Three frees were called but two count: the second free of the same block released nothing,
  // while the one with the wrong label did.
  EXPECT_EQ(end.totalFrees - start.totalFrees, 2);
  ASSERT_EQ(end.errors.size(), 2u);
  EXPECT_NE(end.errors[0].find("not live"), std::string::npos) << end.errors[0];
  EXPECT_NE(end.errors[1].find("label 4 of a block allocated with 3"), std::string::npos) << end.errors[1];
  // A failed allocation takes nothing kept.
  FailAllocationAfter(1);
  EXPECT_EQ(malloc_()(3 * kMiB, 8, 4, 0, 0), nullptr);
  EXPECT_EQ(BlockCache().entries, 1);
}

// The first setting bounds the number of kept mappings. Freeing 3, 4 and 5 MiB with a bound of 2
// drops the 3 and leaves 9 MiB mapped.
TEST_F(HostBlockCache, KeepsNoMoreMappingsThanAllowed) {
  SetBlockCacheSettings({2, 256 * kMiB, true});
  std::vector<void*> blocks;
  for (int64_t mib : {3, 4, 5}) blocks.push_back(malloc_()(mib * kMiB, 8, 4, 0, 0));
  for (void* block : blocks) free_()(block, 4);
  // The oldest went first.
  EXPECT_EQ(BlockCache().entries, 2);
  EXPECT_EQ(BlockCache().mappedBytes, 9 * kMiB);
  EXPECT_FALSE(IsMapped(blocks[0]));
  EXPECT_TRUE(IsMapped(blocks[1]));
  EXPECT_TRUE(IsMapped(blocks[2]));
  // Lowering the bound unmaps what no longer fits.
  SetBlockCacheSettings({1, 256 * kMiB, true});
  EXPECT_EQ(BlockCache().entries, 1);
  EXPECT_FALSE(IsMapped(blocks[1]));
  EXPECT_TRUE(IsMapped(blocks[2]));
  // Off: a freed mapping is unmapped at once.
  SetBlockCacheSettings({0, 256 * kMiB, true});
  EXPECT_EQ(BlockCache().entries, 0);
  EXPECT_FALSE(IsMapped(blocks[2]));
  void* block = malloc_()(3 * kMiB, 8, 4, 0, 0);
  free_()(block, 4);
  EXPECT_EQ(BlockCache().entries, 0);
  EXPECT_FALSE(IsMapped(block));
}

TEST_F(HostBlockCache, KeepsNoMoreResidentPagesThanAllowed) {
  SetBlockCacheSettings({16, 4 * kMiB, true});
  // Writes the first touched bytes of a new block and frees it. The returned address is dangling
  // or kept by the cache, good for comparing and for IsMapped but not for access.
  auto freedAfterTouching = [](int64_t bytes, int64_t touched) {
    void* block = malloc_()(bytes, 8, 4, 0, 0);
    std::memset(block, 1, static_cast<size_t>(touched));
    free_()(block, 4);
    return block;
  };
  // Half of 16 MiB written: more than the bound on its own.
  void* large = freedAfterTouching(16 * kMiB, 8 * kMiB);
  EXPECT_EQ(BlockCache().entries, 0);
  EXPECT_FALSE(IsMapped(large));
  // Fully written blocks count whole; the second (too small to take the
  // first) pushes the first out.
  void* first = freedAfterTouching(3 * kMiB, 3 * kMiB);
  EXPECT_EQ(BlockCache().residentBoundBytes, 3 * kMiB);
  // 1.25 MiB. Twice that is 2.5 MiB, so the kept 3 MiB mapping is too large to be reused, and 3 +
  // 1.25 exceeds the 4 MiB bound, so the older one has to go.
  const int64_t secondBytes = 5 * kMiB / 4;
  void* second = freedAfterTouching(secondBytes, secondBytes);
  EXPECT_EQ(BlockCache().entries, 1);
  EXPECT_EQ(BlockCache().residentBoundBytes, secondBytes);
  EXPECT_FALSE(IsMapped(first));
  EXPECT_TRUE(IsMapped(second));
  // What a reused mapping held counts again when it comes back, and never
  // more than the whole mapping.
  void* reused = freedAfterTouching(secondBytes, kMiB);
  EXPECT_EQ(reused, second);
  // The mapping came back holding 1.25 MiB and 1 MiB was written again; the sum of 2.25 is capped
  // at the mapping's own 1.25 MiB.
  EXPECT_EQ(BlockCache().residentBoundBytes, secondBytes);
  if (platform::ProcessPageFaults() >= 0) {
    // Where faults are counted, untouched pages count for nothing: a large
    // mapping that was never written fits beside the one kept.
    void* untouched = freedAfterTouching(64 * kMiB, 0);
    EXPECT_EQ(BlockCache().entries, 2);
    EXPECT_TRUE(IsMapped(untouched));
    EXPECT_LE(BlockCache().residentBoundBytes, 4 * kMiB);
  }
}

TEST_F(HostBlockCache, DrainUnmapsEveryKeptMapping) {
  void* a = malloc_()(3 * kMiB, 8, 4, 0, 0);
  void* b = malloc_()(5 * kMiB, 8, 4, 0, 0);
  free_()(a, 4);
  free_()(b, 4);
  EXPECT_EQ(BlockCache().entries, 2);
  DrainBlockCache();
  const BlockCacheStats drained = BlockCache();
  EXPECT_EQ(drained.entries, 0);
  EXPECT_EQ(drained.mappedBytes, 0);
  EXPECT_EQ(drained.residentBoundBytes, 0);
  EXPECT_FALSE(IsMapped(a));
  EXPECT_FALSE(IsMapped(b));
  // A kept 3 MiB mapping would have served this request, so a new mapping with no added reuse
  // shows that the drain left nothing behind.
  void* fresh = malloc_()(3 * kMiB, 8, 4, 0, 0);
  EXPECT_EQ(BlockCache().freshMappings - drained.freshMappings, 1);
  EXPECT_EQ(BlockCache().reuses, drained.reuses);
  free_()(fresh, 4);
}

#if !defined(_WIN32)
// Resident pages of [block, block + bytes).
size_t ResidentPages(void* block, int64_t bytes) {
  // The block must start on a page boundary, as mincore requires. A partial last page is rounded
  // up to a whole one, and the low bit of each entry marks a resident page. On failure SIZE_MAX
  // makes the callers' equality and upper-bound checks fail.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((static_cast<size_t>(bytes) + page - 1) / page);
  if (mincore(block, static_cast<size_t>(bytes), pages.data()) != 0) return SIZE_MAX;
  size_t resident = 0;
  for (unsigned char flags : pages) resident += flags & 1;
  return resident;
}

TEST_F(HostBlockCache, NeitherMappingNorReuseTouchesPages) {
  if (platform::BytesPerPageFault() > sysconf(_SC_PAGESIZE)) {
    GTEST_SKIP() << "huge pages are always on: one write backs more than its page";
  }
  const int64_t bytes = 64 * kMiB;
  void* block = malloc_()(bytes, 8, 4, 0, 0);
  EXPECT_EQ(ResidentPages(block, bytes), 0u);
  std::memset(block, 7, kMiB);
  free_()(block, 4);
  void* again = malloc_()(bytes, 8, 4, 0, 0);
  ASSERT_EQ(again, block);
  // Only what the first user wrote can be backed; the rest never was.
  char* pages = static_cast<char*>(again);
  EXPECT_EQ(ResidentPages(pages + kMiB, bytes - kMiB), 0u);
  EXPECT_LE(ResidentPages(pages, kMiB), static_cast<size_t>(kMiB / sysconf(_SC_PAGESIZE)));
  // One byte in the last page must back exactly that page, which also shows that the count of 0
  // above was a real measurement.
  pages[bytes - 1] = 1;
  EXPECT_EQ(ResidentPages(pages + kMiB, bytes - kMiB), 1u);
  free_()(again, 4);
}
#endif

// Each thread marks the first and last word of its block with its own number, yields, and reads
// them back; a block handed to two threads at once could show the other's number. Sizes cycle
// through 2, 3 and 4 MiB, shifted by t, so freed mappings pass between threads and sizes.
TEST_F(HostBlockCache, ThreadsNeverShareABlock) {
  const int64_t liveBefore = Allocations().liveBlocks;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < 40; ++round) {
        const int64_t bytes = (2 + (round + t) % 3) * kMiB;
        auto* words = static_cast<int64_t*>(malloc_()(bytes, 8, 4, 0, 0));
        ASSERT_NE(words, nullptr);
        const size_t last = static_cast<size_t>(bytes / 8) - 1;
        words[0] = t;
        words[last] = t;
        std::this_thread::yield();
        EXPECT_EQ(words[0], t);
        EXPECT_EQ(words[last], t);
        free_()(words, 4);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Allocations().liveBlocks, liveBefore);
  EXPECT_TRUE(Allocations().errors.empty());
  EXPECT_GT(BlockCache().reuses, 0);
  EXPECT_LE(BlockCache().entries, GetBlockCacheSettings().maxEntries);
}

}  // namespace
}  // namespace outlinemesh::host
