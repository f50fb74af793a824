// The checked array operations, run from the unit archive inside a frame
// record: their host calls in order with their arguments, the records they
// fill, and the order of their refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame/array_operations.h"
#include "host/host_arrays.h"
#include "host/test_controls.h"
#include "tests/unit_frame.h"

namespace outlinemesh {
namespace {

using unit::Outcome;
using unit::ReportTexts;
using unit::RunInFrame;

// Expected argument lists hold int64_t, so a pointer is turned into one here. It goes through
// uintptr_t because static_cast cannot take a pointer to an integer.
int64_t Address(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)); }

// The expected text is made by HostCall's own ToString, so a change to that format does not break
// the expectations below. Calls are compared as text, name and integer arguments together.
std::string Call(const char* name, std::vector<int64_t> ints = {}) { return host::test_controls::HostCall{name, ints, {}}.ToString(); }

// The three fields are taken as they are when this runs. An expectation for a call made before a
// release or a replacement of the handle therefore needs a copy of the handle from before that
// step.
std::string HandleCall(const char* name, const AtomicSafetyHandle& handle) {
  return Call(name, {Address(handle.versionCell), handle.expectedVersion, handle.handleTag});
}

// The functions that make a handle are expected to receive it still zeroed, so their recorded
// arguments are three zeros and not the handle they give back.
std::string ZeroHandleCall(const char* name) { return Call(name, {0, 0, 0}); }

constexpr const char* kMalloc = "UnsafeUtility::MallocTracked";
constexpr const char* kFree = "UnsafeUtility::FreeTracked";
constexpr const char* kPatched = "JobsUtility::get_AreHandlesPatched";
constexpr const char* kCreate = "AtomicSafetyHandle::Create_Injected";
constexpr const char* kTemp = "AtomicSafetyHandle::GetTempMemoryHandle_Injected";
constexpr const char* kIsDefault = "AtomicSafetyHandle::IsDefaultValue";
constexpr const char* kDeallocate = "AtomicSafetyHandle::CheckDeallocateAndThrow_Injected";
constexpr const char* kIsTemp = "AtomicSafetyHandle::IsTempMemoryHandle_Injected";
constexpr const char* kRelease = "AtomicSafetyHandle::Release_Injected";
constexpr const char* kRead = "AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected";
constexpr const char* kWrite = "AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected";
// Ends the call list of a refusal the library raises by itself. When one of the host's own checks
// refuses, the list ends at that check and this name is absent, which is how the tests tell the
// two apart.
constexpr const char* kAbort = "burst_abort";

// Type first and message second, the order of the pair from ReportTexts, so the two compare
// directly and `.second` is the message.
std::pair<std::string, std::string> Texts(const char* type, const char* message) { return {type, message}; }

// The host's allocator behind a filter that fills every new block with 0xAB,
// so that a clear is visible.
void* PoisoningMallocTracked(int64_t size, int32_t alignment, int32_t allocator, int32_t zero, int64_t zero64) {
  // Looked up by name and not read from hostFunctions.entries: after SetUp that entry holds this
  // very function, and calling through it would recurse. The static keeps the lookup to the first
  // call.
  static auto hostMalloc = reinterpret_cast<MallocTrackedFunction>(
      host::ResolveHostFunction("Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked"));
  void* block = hostMalloc(size, alignment, allocator, zero, zero64);
  // Tests force a null block with FailAllocationAfter, and the null has to pass through untouched
  // for the library to see it.
  if (block != nullptr) std::memset(block, 0xAB, static_cast<size_t>(size));
  return block;
}

// Fixture for the array operations. It puts the poisoning allocator into the host function table,
// takes a baseline of live blocks before each test, and afterwards resets the host controls and
// expects that the allocator has noted no errors.
class ArrayOperationsTest : public unit::UnitFrameTest {
 protected:
  void SetUp() override {
    unit::UnitFrameTest::SetUp();
    // Set after the base class's SetUp, so that the filter stands over whatever entry that left in
    // place.
    hostFunctions.entries[kMallocTracked] = reinterpret_cast<void*>(&PoisoningMallocTracked);
    // The host's count is shared by the whole process, so tests look at the difference from this
    // baseline and not at the count itself.
    liveBlocksBefore_ = host::Allocations().liveBlocks;
    host::test_controls::ResetAllocationErrors();
  }
  void TearDown() override {
    // Both controls live in the host and outlast a test. A job flag or a pending allocation
    // failure left set would change the outcome of the next one.
    host::test_controls::SetInsideJob(false);
    host::test_controls::FailAllocationAfter(0);
    EXPECT_TRUE(host::Allocations().errors.empty());
  }
  // Zero means that each block made since SetUp has been given back. A positive number is what a
  // refusal after the allocation leaves behind.
  int64_t LiveBlocksAdded() const { return host::Allocations().liveBlocks - liveBlocksBefore_; }

  // Allocates through the library outside any test's recording.
  NativeArray Allocate(int32_t length, int32_t allocator, int32_t elementSize = 4) {
    // The element size is passed as the alignment too. The call runs inside RunInFrame like those
    // under test, but its outcome is dropped, so its host calls do not appear in the lists a test
    // compares.
    NativeArray array = {};
    const Outcome outcome =
        RunInFrame([&] { array = AllocateNativeArray(length, allocator, elementSize, elementSize, Fill::kZero); });
    EXPECT_FALSE(outcome.report);
    return array;
  }

 private:
  int64_t liveBlocksBefore_ = 0;
};

// ---- AllocateNativeArray ----

TEST_F(ArrayOperationsTest, AllocationCallsAndRecord) {
  struct Case {
    int32_t length, allocator, elementSize, alignment;
    Fill fill;
    const char* handleMaker;
    bool cleared;
  };
  // Label 2 takes its handle from the temp maker, the other labels from Create. 63 is the highest
  // label accepted; 64 is refused further down. kZeroUnread leaves the bytes as the allocator gave
  // them, just as kNone does, yet it still tests for a null block, as NullBlockWithBytesToClear
  // shows.
  const Case cases[] = {
      {3, 4, 8, 8, Fill::kZero, kCreate, true},   {5, 3, 4, 4, Fill::kNone, kCreate, false},
      {7, 2, 1, 1, Fill::kZero, kTemp, true},     {2, 5, 28, 4, Fill::kZeroUnread, kCreate, false},
      {4, 63, 12, 4, Fill::kZero, kCreate, true},
  };
  for (const Case& c : cases) {
    NativeArray array;
    // Filled with a pattern so that a field the library failed to write shows up, the two gap
    // fields included, which must come out as zero.
    std::memset(&array, 0x5C, sizeof array);
    const Outcome outcome = RunInFrame(
        [&] { AllocateNativeArrayInto(&array, c.length, c.allocator, c.elementSize, c.alignment, c.fill); });
    ASSERT_FALSE(outcome.report) << ReportTexts(outcome).second;
    // Widened before multiplying, so the product is formed in 64 bits. The fourth case gives 2 *
    // 28 = 56 bytes.
    const int64_t bytes = int64_t{c.length} * c.elementSize;
    EXPECT_EQ(outcome.CallTexts(), (std::vector<std::string>{Call(kMalloc, {bytes, c.alignment, c.allocator, 0, 0}),
                                                             ZeroHandleCall(c.handleMaker), Call(kPatched)}))
        << "label " << c.allocator;
    EXPECT_TRUE(host::test_controls::IsLiveBlock(array.data));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data) % c.alignment, 0u);
    EXPECT_EQ(array.length, c.length);
    EXPECT_EQ(array.firstIndex, 0);
    // The index range is inclusive at both ends: a length of 3 gives 0 to 2.
    EXPECT_EQ(array.lastIndex, c.length - 1);
    EXPECT_EQ(array.gap0, 0);
    EXPECT_EQ(array.gap1, 0);
    EXPECT_EQ(array.allocator, c.allocator);
    ASSERT_NE(array.safety.versionCell, nullptr);
    EXPECT_TRUE(ReadPasses(array.safety) && WritePasses(array.safety) && ExistencePasses(array.safety));
    const auto* bytesOf = static_cast<const unsigned char*>(array.data);
    for (int64_t i = 0; i < bytes; ++i) {
      // A cleared block reads 0x00 throughout; one that was not cleared still shows the 0xAB from
      // PoisoningMallocTracked.
      ASSERT_EQ(bytesOf[i], c.cleared ? 0x00 : 0xAB) << "label " << c.allocator << " byte " << i;
    }
    // Gives the block and the handle back, which the count after the loop relies on. It also shows
    // that dispose accepts each of the labels used here.
    const Outcome disposed = RunInFrame([&] { DisposeNativeArray(&array); });
    EXPECT_FALSE(disposed.report);
  }
  EXPECT_EQ(LiveBlocksAdded(), 0);
}

TEST_F(ArrayOperationsTest, ZeroLengthAllocation) {
  // A null block is not tested when there are no bytes to clear.
  host::test_controls::FailAllocationAfter(1);
  NativeArray array = {};
  // Asks for clearing while the forced failure yields a null block. With 0 * 8 = 0 bytes the null
  // test is skipped, so a full record with null data comes back instead of a report.
  const Outcome outcome = RunInFrame([&] { array = AllocateNativeArray(0, 4, 8, 8, Fill::kZero); });
  EXPECT_FALSE(outcome.report);
  EXPECT_EQ(outcome.CallTexts(),
            (std::vector<std::string>{Call(kMalloc, {0, 8, 4, 0, 0}), ZeroHandleCall(kCreate), Call(kPatched)}));
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.length, 0);
  EXPECT_EQ(array.firstIndex, 0);
  // With firstIndex 0 and lastIndex -1 the range is empty, so index 0 is refused as well and the
  // null data is not read.
  EXPECT_EQ(array.lastIndex, -1);
  // One index inside no range, one below and one above. All three get the plain length message and
  // not the one about a restricted range, because the range still matches the length.
  for (int32_t index : {0, -1, 1}) {
    const Outcome access = RunInFrame([&] { ReadElement<int64_t>(array, index); });
    EXPECT_EQ(ReportTexts(access).second,
              "Index " + std::to_string(index) + " is out of range of '0' Length.");
  }
  // There is no block to free here, and dispose leaves an array with null data as it is, so the
  // handle has to be released directly.
  host::ReleaseHandle(array.safety);

  // With a real zero-byte block the record is the same and the block is the library's to dispose.
  NativeArray real = Allocate(0, 4);
  // The forced failure covered a single allocation, so this one gets a real block although it
  // holds no bytes.
  EXPECT_TRUE(host::test_controls::IsLiveBlock(real.data));
  EXPECT_EQ(real.lastIndex, -1);
  EXPECT_FALSE(RunInFrame([&] { DisposeNativeArray(&real); }).report);
  EXPECT_EQ(LiveBlocksAdded(), 0);
}

TEST_F(ArrayOperationsTest, AllocationRefusalsInOrder) {
  // The parameter name runs into the message without a space: behind it for ArgumentException, in
  // front of it for ArgumentOutOfRangeException. These texts are compared exactly, so the odd
  // joins must stay.
  const char* const kLowLabel = "Allocator must be Temp, TempJob or Persistentallocator";
  const char* const kCustomLabel =
      "Use CollectionHelper.CreateNativeArray in com.unity.collections package for custom allocatorallocator";
  struct Case {
    int32_t length, allocator;
    const char* type;
    const char* message;
  };
  // Labels up to 1 and from 64 up are refused, each side with its own message. The rows with a
  // negative length and a bad label show that the label is tested first; only with a good label
  // such as 4 or 2 does the length get reported.
  const Case cases[] = {
      {1, 1, "System.ArgumentException", kLowLabel},
      {1, 0, "System.ArgumentException", kLowLabel},
      {1, -3, "System.ArgumentException", kLowLabel},
      {1, INT_MIN, "System.ArgumentException", kLowLabel},
      {-1, 1, "System.ArgumentException", kLowLabel},  // the label before the length
      {1, 64, "System.ArgumentException", kCustomLabel},
      {1, 1000, "System.ArgumentException", kCustomLabel},
      {-1, INT_MAX, "System.ArgumentException", kCustomLabel},
      {-1, 4, "System.ArgumentOutOfRangeException", "lengthLength must be >= 0"},
      {INT_MIN, 2, "System.ArgumentOutOfRangeException", "lengthLength must be >= 0"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunInFrame([&] { AllocateNativeArray(c.length, c.allocator, 4, 4, Fill::kZero); });
    EXPECT_EQ(ReportTexts(outcome), Texts(c.type, c.message)) << c.length << " " << c.allocator;
    // Refused before the allocator is asked for anything.
    EXPECT_EQ(outcome.CallNames(), std::vector<std::string>{kAbort});
  }
  EXPECT_EQ(LiveBlocksAdded(), 0);
}

TEST_F(ArrayOperationsTest, JobFlagRefusesTempJobAndPersistentOnly) {
  // Stays set for the rest of the test; TearDown clears it.
  host::test_controls::SetInsideJob(true);
  for (int32_t label : {3, 4}) {
    const Outcome outcome = RunInFrame([&] { AllocateNativeArray(2, label, 4, 4, Fill::kZero); });
    EXPECT_EQ(ReportTexts(outcome), Texts("System.InvalidOperationException", "Jobs can only create Temp memory"));
    // The block and the handle were made first and are not released.
    EXPECT_EQ(outcome.CallTexts(), (std::vector<std::string>{Call(kMalloc, {8, 4, label, 0, 0}),
                                                             ZeroHandleCall(kCreate), Call(kPatched), Call(kAbort)}));
  }
  // One block for each of the two refusals above. The job test comes after the allocation, so a
  // refused call leaves its block live, and the count pins that behaviour.
  EXPECT_EQ(LiveBlocksAdded(), 2);
  // Inside a job the refusal is tied to labels 3 and 4 alone: the temp label 2 and the higher
  // labels 5 and 63 still allocate.
  for (int32_t label : {2, 5, 63}) {
    NativeArray array = {};
    const Outcome outcome = RunInFrame([&] { array = AllocateNativeArray(2, label, 4, 4, Fill::kZero); });
    EXPECT_FALSE(outcome.report) << label;
    EXPECT_FALSE(RunInFrame([&] { DisposeNativeArray(&array); }).report);
  }
  // The job refusal comes before the null-block test of the clear.
  host::test_controls::FailAllocationAfter(1);
  // With kZero and a null block the clear would report a null destination if it were reached, so
  // the job message proves the order of the two tests.
  const Outcome nullInJob = RunInFrame([] { AllocateNativeArray(2, 4, 4, 4, Fill::kZero); });
  EXPECT_EQ(ReportTexts(nullInJob), Texts("System.InvalidOperationException", "Jobs can only create Temp memory"));
}

TEST_F(ArrayOperationsTest, NullBlockWithBytesToClear) {
  struct Case {
    Fill fill;
    bool reports;
  };
  // The null test depends on the fill and not on whether bytes are really written: kZeroUnread
  // reports although it clears nothing, while kNone hands back a record with null data and a
  // length of 3.
  for (const Case c : {Case{Fill::kZero, true}, Case{Fill::kZeroUnread, true}, Case{Fill::kNone, false}}) {
    host::test_controls::FailAllocationAfter(1);
    NativeArray array = {};
    const Outcome outcome = RunInFrame([&] { array = AllocateNativeArray(3, 2, 4, 4, c.fill); });
    if (c.reports) {
      EXPECT_EQ(ReportTexts(outcome), Texts("System.ArgumentNullException", "destination"));
      // 3 elements of 4 bytes give 12. The report comes last, after the block, the handle and the
      // patched query, so by then a handle has been made.
      EXPECT_EQ(outcome.CallTexts(), (std::vector<std::string>{Call(kMalloc, {12, 4, 2, 0, 0}), ZeroHandleCall(kTemp),
                                                               Call(kPatched), Call(kAbort)}));
    } else {
      EXPECT_FALSE(outcome.report);
      EXPECT_EQ(array.data, nullptr);
      EXPECT_EQ(array.length, 3);
    }
  }
}

TEST_F(ArrayOperationsTest, AllocateIntoLeavesTheCellAloneWhenRefused) {
  NativeArray cell;
  std::memset(&cell, 0x77, sizeof cell);
  NativeArray before = cell;
  // Makes the refusal come late, after the block and the handle exist. That is the point at which
  // a record written field by field would already have been changed.
  host::test_controls::SetInsideJob(true);
  EXPECT_TRUE(RunInFrame([&] { AllocateNativeArrayInto(&cell, 2, 4, 4, 4, Fill::kZero); }).report);
  // Compares every byte of the cell with the pattern: the record is stored only once the whole
  // allocation has succeeded.
  EXPECT_EQ(std::memcmp(&cell, &before, sizeof cell), 0);
}

// ---- DisposeNativeArray ----

TEST_F(ArrayOperationsTest, DisposeReleasesInOrder) {
  NativeArray array = Allocate(3, 4);
  void* block = array.data;
  // Copied before the dispose, so that the expected calls carry the handle the host was given.
  const AtomicSafetyHandle handle = array.safety;
  const Outcome outcome = RunInFrame([&] { DisposeNativeArray(&array); });
  EXPECT_FALSE(outcome.report);
  // The order matters: the host may still refuse at the deallocation check, when nothing has been
  // given up, and the handle is released before the block is freed, so access is already refused
  // when the memory goes.
  EXPECT_EQ(outcome.CallTexts(),
            (std::vector<std::string>{Call(kIsDefault, {Address(&array.safety)}), HandleCall(kDeallocate, handle),
                                      HandleCall(kIsTemp, handle), HandleCall(kRelease, handle),
                                      Call(kFree, {Address(block), 4})}));
  // Only the data pointer and the label are reset. Length, index range and handle stay, and it is
  // the stale handle that makes later use fail.
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.allocator, 0);
  EXPECT_EQ(array.length, 3);
  EXPECT_EQ(array.lastIndex, 2);
  EXPECT_EQ(array.safety.versionCell, handle.versionCell);
  EXPECT_FALSE(host::test_controls::IsLiveBlock(block));
  // The release changed the version word.
  EXPECT_FALSE(ExistencePasses(array.safety));
  EXPECT_EQ(LiveBlocksAdded(), 0);

  // A second dispose now fails the existence check.
  const Outcome again = RunInFrame([&] { DisposeNativeArray(&array); });
  // The label is 0 by now and would bring the message about an invalid allocator. Getting the
  // disposed message instead shows that the existence check comes before the label test.
  EXPECT_EQ(ReportTexts(again), Texts("System.ObjectDisposedException",
                                      "The NativeArray has been disposed, it is not allowed to access it"));
  EXPECT_EQ(again.CallTexts(), (std::vector<std::string>{Call(kIsDefault, {Address(&array.safety)}), Call(kAbort)}));
}

// A GetTempMemoryHandle_Injected that marks the handle it gives, so that the
// record visibly takes the fresh cell and version but keeps its own tag.
void MarkedTempMemoryHandle(AtomicSafetyHandle* handle) {
  // Taken from the host by name because this function sits in the table entry itself during the
  // test.
  static auto hostTemp = reinterpret_cast<HandleFunction>(host::ResolveHostFunction(
      "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::GetTempMemoryHandle_Injected"));
  // The host fills the handle first, then version and tag are overwritten. In the other order the
  // host's values could replace the marks.
  hostTemp(handle);
  handle->expectedVersion = 0x40;
  handle->handleTag = 555;
}

TEST_F(ArrayOperationsTest, DisposeOfTempMemoryTakesAFreshHandle) {
  NativeArray array = Allocate(2, 2);
  // A tag of its own, different from the 555 the replacement function writes, so that it is clear
  // which of the two survives.
  array.safety.handleTag = 77;
  const AtomicSafetyHandle original = array.safety;
  void* block = array.data;
  hostFunctions.entries[kGetTempMemoryHandle] = reinterpret_cast<void*>(&MarkedTempMemoryHandle);
  const Outcome outcome = RunInFrame([&] { DisposeNativeArray(&array); });
  EXPECT_FALSE(outcome.report);
  // What the record should hold after the swap: version 0x40 from the new handle, tag 77 from the
  // old one. The cell is the original's, since this array's first handle came from the same host
  // function.
  const AtomicSafetyHandle fresh{original.versionCell, 0x40, 77};
  // The deallocation check and the temp query see the original handle; the release sees the fresh
  // one. Releasing the original would show up here as a different version.
  EXPECT_EQ(outcome.CallTexts(),
            (std::vector<std::string>{Call(kIsDefault, {Address(&array.safety)}), HandleCall(kDeallocate, original),
                                      HandleCall(kIsTemp, original), ZeroHandleCall(kTemp), HandleCall(kRelease, fresh),
                                      Call(kFree, {Address(block), 2})}));
  EXPECT_EQ(array.safety.versionCell, fresh.versionCell);
  EXPECT_EQ(array.safety.expectedVersion, 0x40);
  EXPECT_EQ(array.safety.handleTag, 77);
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.allocator, 0);
  EXPECT_EQ(LiveBlocksAdded(), 0);
}

TEST_F(ArrayOperationsTest, DisposeWithoutData) {
  // Existence passes: nothing changes, whatever the label.
  for (int32_t label : {0, 4, 64}) {
    NativeArray array = {};
    array.length = 5;
    array.allocator = label;
    // A real handle is needed because the existence check runs on any handle that is not the
    // default one, even when there is no data to free.
    array.safety = host::CreateHandle();
    const NativeArray before = array;
    const Outcome outcome = RunInFrame([&] { DisposeNativeArray(&array); });
    // Labels 0 and 64 are refused when there is data. Here they pass, so the test for null data
    // comes before the label test.
    EXPECT_FALSE(outcome.report) << label;
    EXPECT_EQ(outcome.CallTexts(), std::vector<std::string>{Call(kIsDefault, {Address(&array.safety)})});
    EXPECT_EQ(std::memcmp(&array, &before, sizeof array), 0);
    host::ReleaseHandle(array.safety);
  }
  // The default handle skips the existence check (its cell is null).
  NativeArray unmade = {};
  unmade.allocator = 4;
  const Outcome outcome = RunInFrame([&] { DisposeNativeArray(&unmade); });
  EXPECT_FALSE(outcome.report);
  EXPECT_EQ(outcome.CallTexts(), std::vector<std::string>{Call(kIsDefault, {Address(&unmade.safety)})});
}

TEST_F(ArrayOperationsTest, DisposeRefusesLabelsZeroAndCustom) {
  host::HostArray<int32_t> values(std::vector<int32_t>{1, 2});
  struct Case {
    int32_t label;
    const char* message;
  };
  const Case cases[] = {
      {0, "The NativeArray can not be Disposed because it was not allocated with a valid allocator."},
      {64, "The NativeArray can not be Disposed because it was allocated with a custom allocator, use "
           "CollectionHelper.Dispose in com.unity.collections package."},
      {INT_MAX, "The NativeArray can not be Disposed because it was allocated with a custom allocator, use "
                "CollectionHelper.Dispose in com.unity.collections package."},
  };
  for (const Case& c : cases) {
    // Works on a copy of the record, so the changed label does not reach the one `values` owns.
    // The expected call therefore names the address of the copy's handle.
    NativeArray array = *values.record();
    array.allocator = c.label;
    const Outcome outcome = RunInFrame([&] { DisposeNativeArray(&array); });
    EXPECT_EQ(ReportTexts(outcome), Texts("System.InvalidOperationException", c.message));
    EXPECT_EQ(outcome.CallTexts(),
              (std::vector<std::string>{Call(kIsDefault, {Address(&array.safety)}), Call(kAbort)}));
    // A refused dispose leaves the pointer in place, and the block still belongs to `values`.
    EXPECT_EQ(array.data, values.record()->data);
  }
}

TEST_F(ArrayOperationsTest, DisposeOfLabelOneOnlyForgetsTheData) {
  host::HostArray<int32_t> values(std::vector<int32_t>{1, 2}, 1);
  // Even a released handle is not checked for a label-1 array.
  host::ReleaseHandle(values.record()->safety);
  NativeArray array = *values.record();
  const Outcome outcome = RunInFrame([&] { DisposeNativeArray(&array); });
  EXPECT_FALSE(outcome.report);
  // Not even the default-handle query is made: label 1 is dealt with before any host call, and the
  // pointer is simply set to null.
  EXPECT_TRUE(outcome.calls.empty());
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.allocator, 1);
  // The memory itself was not freed, so the elements can still be read through their owner.
  EXPECT_EQ(values.values(), (std::vector<int32_t>{1, 2}));
}

TEST_F(ArrayOperationsTest, HostRefusalOfTheDeallocationFreesNothing) {
  NativeArray array = Allocate(2, 4);
  host::test_controls::SetHandlePolicy(array.safety, host::test_controls::HandlePolicy{.denyDispose = true});
  const Outcome outcome = RunInFrame([&] { DisposeNativeArray(&array); });
  ASSERT_TRUE(outcome.report);
  // Set when the refusal came from the host's own check, as opposed to a report the library raised
  // and ended with an abort.
  EXPECT_TRUE(outcome.report->fromHostCheck);
  EXPECT_EQ(ReportTexts(outcome),
            Texts("System.InvalidOperationException", "host: this array may not be disposed here"));
  // The list stops at the deallocation check: no release and no free follow, so the array is as
  // usable as before.
  EXPECT_EQ(outcome.CallNames(), (std::vector<std::string>{kIsDefault, kDeallocate}));
  EXPECT_TRUE(host::test_controls::IsLiveBlock(array.data));
  // Lifts the refusal so that the array can be disposed properly and its block does not stay live.
  host::test_controls::SetHandlePolicy(array.safety, host::test_controls::HandlePolicy{});
  EXPECT_FALSE(RunInFrame([&] { DisposeNativeArray(&array); }).report);
}

// ---- CopyNativeArray ----

struct CopyArrays {
  // The lengths differ, 4 and 5, so a test made against the wrong array gives a different result,
  // and the values do not overlap, so any element that was moved can be recognised.
  host::HostArray<int32_t> source{std::vector<int32_t>{10, 11, 12, 13}};
  host::HostArray<int32_t> destination{std::vector<int32_t>{20, 21, 22, 23, 24}};
};

TEST_F(ArrayOperationsTest, CopyRefusalsInStepOrder) {
  const char* const kLength = "lengthlength must be equal or greater than zero.";
  const char* const kSrcIndex = "srcIndexsrcIndex is outside the range of valid indexes for the source NativeArray.";
  const char* const kDstIndex =
      "dstIndexdstIndex is outside the range of valid indexes for the destination NativeArray.";
  const char* const kSrcShort =
      "length is greater than the number of elements from srcIndex to the end of the source NativeArray.length";
  const char* const kSrcWrap = "srcIndex + length causes an integer overflow";
  const char* const kDstShort =
      "length is greater than the number of elements from dstIndex to the end of the destination NativeArray.length";
  const char* const kDstWrap = "dstIndex + length causes an integer overflow";
  const char* const kOutOfRange = "System.ArgumentOutOfRangeException";
  const char* const kArgument = "System.ArgumentException";
  // The tests run in this order: length, source index, destination index, source range,
  // destination range. For {1, 4, 4} the source range fails with 1 + 4 = 5 > 4, although 4 + 4 = 8
  // > 5 would fail for the destination too. For {0, 2, 4} the source just fits with 0 + 4 = 4, and
  // 2 + 4 = 6 > 5 is reported.
  struct Case {
    int32_t srcIndex, dstIndex, length;
    const char* type;
    const char* message;
  };
  // Source length 4, destination length 5. Each case also breaks every
  // later test it can, to show which comes first.
  const Case cases[] = {
      {-1, -1, -1, kOutOfRange, kLength},
      {INT_MIN, 9, INT_MIN, kOutOfRange, kLength},
      {-1, -1, 0, kOutOfRange, kSrcIndex},
      {5, 9, 0, kOutOfRange, kSrcIndex},
      {4, 0, 0, kOutOfRange, kSrcIndex},  // equal to a non-zero length, even for no elements
      {0, -1, 9, kOutOfRange, kDstIndex},
      {0, 6, 0, kOutOfRange, kDstIndex},
      {3, 5, 0, kOutOfRange, kDstIndex},
      {1, 4, 4, kArgument, kSrcShort},
      {0, 0, 5, kArgument, kSrcShort},
      {3, 4, INT_MAX, kArgument, kSrcWrap},  // 3 + INT_MAX wraps below zero
      {1, 2, INT_MAX, kArgument, kSrcWrap},
      {0, 2, 4, kArgument, kDstShort},
      {2, 4, 2, kArgument, kDstShort},
  };
  CopyArrays arrays;
  for (const Case& c : cases) {
    const Outcome outcome = RunInFrame([&] {
      CopyNativeArray(*arrays.source.record(), c.srcIndex, *arrays.destination.record(), c.dstIndex, c.length, 4);
    });
    EXPECT_EQ(ReportTexts(outcome), Texts(c.type, c.message)) << c.srcIndex << " " << c.dstIndex << " " << c.length;
    EXPECT_EQ(outcome.CallNames(), std::vector<std::string>{kAbort});
  }
  // Checked once after all the refused calls: none of them may have copied a part before
  // reporting.
  EXPECT_EQ(arrays.destination.values(), (std::vector<int32_t>{20, 21, 22, 23, 24}));

  // The destination sum can only wrap when the source range passes, which
  // takes a source that claims the largest length (nothing is copied).
  NativeArray huge = *arrays.source.record();
  huge.length = INT_MAX;
  // On the source side 0 + INT_MAX equals the claimed length and passes. On the destination side 1
  // + INT_MAX wraps below zero.
  const Outcome wrapped =
      RunInFrame([&] { CopyNativeArray(huge, 0, *arrays.destination.record(), 1, INT_MAX, 4); });
  EXPECT_EQ(ReportTexts(wrapped), Texts(kArgument, kDstWrap));
  // The same at other indexes: 3 + (INT_MAX - 3) is exactly INT_MAX and passes, while 4 + (INT_MAX
  // - 3) is one more and wraps.
  const Outcome wrappedAtEnd =
      RunInFrame([&] { CopyNativeArray(huge, 3, *arrays.destination.record(), 4, INT_MAX - 3, 4); });
  EXPECT_EQ(ReportTexts(wrappedAtEnd), Texts(kArgument, kDstWrap));
}

TEST_F(ArrayOperationsTest, CopyNullElementAddresses) {
  CopyArrays arrays;
  NativeArray source = *arrays.source.record();
  NativeArray destination = *arrays.destination.record();
  NativeArray nullSource = source;
  nullSource.data = nullptr;
  NativeArray nullDestination = destination;
  nullDestination.data = nullptr;
  // Element 1 of an array whose data address is -4 lies at address 0.
  NativeArray wrappedDestination = destination;
  // ~3 is the address -4. With 4-byte elements, element 1 lies at -4 + 1 * 4 = 0, although the
  // data pointer itself is not null.
  wrappedDestination.data = reinterpret_cast<void*>(~uintptr_t{3});
  NativeArray wrappedSource = source;
  wrappedSource.data = reinterpret_cast<void*>(~uintptr_t{3});

  struct Case {
    const char* what;
    const NativeArray* from;
    int32_t srcIndex;
    const NativeArray* to;
    int32_t dstIndex;
    int32_t length;
    const char* message;  // null: no report
  };
  // The null test looks at the address of the first element to be copied and not at the data
  // field, and takes the destination before the source. With a length of 0 it is skipped, so two
  // null arrays pass.
  const Case cases[] = {
      {"null destination", &source, 0, &nullDestination, 0, 1, "destination"},
      {"null source", &nullSource, 0, &destination, 0, 1, "source"},
      {"both null", &nullSource, 0, &nullDestination, 0, 2, "destination"},
      {"destination element at address 0", &source, 0, &wrappedDestination, 1, 1, "destination"},
      {"source element at address 0", &wrappedSource, 1, &destination, 0, 1, "source"},
      {"no bytes, both null", &nullSource, 0, &nullDestination, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunInFrame([&] { CopyNativeArray(*c.from, c.srcIndex, *c.to, c.dstIndex, c.length, 4); });
    if (c.message == nullptr) {
      EXPECT_FALSE(outcome.report) << c.what;
    } else {
      EXPECT_EQ(ReportTexts(outcome), Texts("System.ArgumentNullException", c.message)) << c.what;
    }
  }
}

TEST_F(ArrayOperationsTest, ZeroLengthCopyOfEmptyArrays) {
  host::HostArray<int64_t> emptySource;
  host::HostArray<int64_t> emptyDestination;
  // The test relies on a default HostArray having no block; with real data the null addresses
  // would not be exercised.
  ASSERT_EQ(emptySource.record()->data, nullptr);
  const Outcome outcome =
      RunInFrame([&] { CopyNativeArray(*emptySource.record(), 0, *emptyDestination.record(), 0, 0, 8); });
  EXPECT_FALSE(outcome.report);
  EXPECT_TRUE(outcome.calls.empty());
  // Index 0 at a zero length passes, index 1 does not.
  const Outcome past =
      RunInFrame([&] { CopyNativeArray(*emptySource.record(), 1, *emptyDestination.record(), 0, 0, 8); });
  // An empty array has index 0 as its one accepted start, the exception to the rule that an index
  // equal to the length is refused.
  EXPECT_EQ(ReportTexts(past).second,
            "srcIndexsrcIndex is outside the range of valid indexes for the source NativeArray.");
}

TEST_F(ArrayOperationsTest, CopyMovesExactlyTheRange) {
  host::HostArray<int64_t> source(std::vector<int64_t>{1, 2, 3, 4, 5});
  host::HostArray<int64_t> destination(std::vector<int64_t>{-1, -2, -3, -4, -5, -6});
  // The records' narrowed ranges play no part in a copy.
  source.Narrow(4, 4);
  destination.Narrow(0, 0);
  // Both ranges end exactly at the end of their array: 1 + 4 = 5 and 2 + 4 = 6. Elements 2 to 5
  // land on destination indexes 2 to 5, and the first two stay as they were.
  const Outcome outcome = RunInFrame([&] { CopyNativeArray(*source.record(), 1, *destination.record(), 2, 4, 8); });
  EXPECT_FALSE(outcome.report) << ReportTexts(outcome).second;
  // With no routing set on the handles, the read and write checks pass inline and a copy makes no
  // host call at all.
  EXPECT_TRUE(outcome.calls.empty());
  EXPECT_EQ(destination.values(), (std::vector<int64_t>{-1, -2, 2, 3, 4, 5}));
  EXPECT_EQ(source.values(), (std::vector<int64_t>{1, 2, 3, 4, 5}));

  // A copy may end exactly at both ends.
  host::HostArray<int32_t> small(std::vector<int32_t>{7, 8});
  host::HostArray<int32_t> target(std::vector<int32_t>{0, 0, 0});
  EXPECT_FALSE(RunInFrame([&] { CopyNativeArray(*small.record(), 0, *target.record(), 1, 2, 4); }).report);
  EXPECT_EQ(target.values(), (std::vector<int32_t>{0, 7, 8}));
}

TEST_F(ArrayOperationsTest, CopyChecksReadThenWriteFirst) {
  CopyArrays arrays;
  const AtomicSafetyHandle sourceHandle = arrays.source.record()->safety;
  const AtomicSafetyHandle destinationHandle = arrays.destination.record()->safety;

  // Routed but allowed: both checks are asked, source first, then the copy goes on.
  host::test_controls::SetHandlePolicy(sourceHandle, {.routeReads = true, .routeWrites = true});
  host::test_controls::SetHandlePolicy(destinationHandle, {.routeReads = true, .routeWrites = true});
  const Outcome routed = RunInFrame(
      [&] { CopyNativeArray(*arrays.source.record(), 0, *arrays.destination.record(), 1, 2, 4); });
  EXPECT_FALSE(routed.report);
  // Read again from the records, so that the expected arguments match the handles the copy was
  // given after the policies were set.
  const AtomicSafetyHandle sourceNow = arrays.source.record()->safety;
  const AtomicSafetyHandle destinationNow = arrays.destination.record()->safety;
  EXPECT_EQ(routed.CallTexts(),
            (std::vector<std::string>{HandleCall(kRead, sourceNow), HandleCall(kWrite, destinationNow)}));
  EXPECT_EQ(arrays.destination.values(), (std::vector<int32_t>{20, 10, 11, 23, 24}));

  // Refused reads come before every argument test.
  host::test_controls::SetHandlePolicy(sourceHandle, {.routeReads = true, .denyReads = true});
  // Source index and length are both -1, so two argument tests would fail as well. The host's
  // message shows that the read check comes before them.
  const Outcome deniedRead = RunInFrame(
      [&] { CopyNativeArray(*arrays.source.record(), -1, *arrays.destination.record(), 0, -1, 4); });
  EXPECT_EQ(ReportTexts(deniedRead),
            Texts("System.InvalidOperationException", "host: reading this array is not allowed here"));
  EXPECT_TRUE(deniedRead.report->fromHostCheck);
  host::test_controls::SetHandlePolicy(sourceHandle, {});
  host::test_controls::SetHandlePolicy(destinationHandle, {.routeWrites = true, .denyWrites = true});
  const Outcome deniedWrite = RunInFrame(
      [&] { CopyNativeArray(*arrays.source.record(), -1, *arrays.destination.record(), 0, -1, 4); });
  EXPECT_EQ(ReportTexts(deniedWrite),
            Texts("System.InvalidOperationException", "host: writing this array is not allowed here"));
  // The source no longer routes its reads, so its check passes inline and the write check is the
  // only call. No abort follows a refusal by the host.
  EXPECT_EQ(deniedWrite.CallNames(), std::vector<std::string>{kWrite});
  host::test_controls::SetHandlePolicy(destinationHandle, {});
}

// ---- SliceNativeArray ----

TEST_F(ArrayOperationsTest, SliceEndingAtTheArrayEnd) {
  host::HostArray<int32_t> values(std::vector<int32_t>{0, 1, 2, 3, 4, 5});
  const NativeArray& array = *values.record();
  struct Case {
    int32_t start, length;
    bool accepted;
  };
  // Accepted while start + length stays within 6: 2 + 4 = 6 passes, 3 + 4 = 7 does not. A start
  // equal to the array length is fine for an empty slice, unlike a copy, which refuses such an
  // index when the array is not empty.
  const Case cases[] = {{2, 4, true}, {3, 4, false}, {0, 6, true}, {0, 7, false},
                        {6, 0, true}, {7, 0, false}, {0, 0, true}};
  for (const Case& c : cases) {
    ArraySlice slice;
    std::memset(&slice, 0x5C, sizeof slice);
    const Outcome outcome = RunInFrame([&] { slice = SliceNativeArray(array, c.start, c.length, 4); });
    EXPECT_EQ(!outcome.report, c.accepted) << c.start << " " << c.length;
    if (!c.accepted) continue;
    // The slice points into the array's own memory, offset by whole elements; nothing is copied.
    EXPECT_EQ(slice.data, static_cast<int32_t*>(array.data) + c.start);
    EXPECT_EQ(slice.stride, 4);
    EXPECT_EQ(slice.length, c.length);
    // The slice counts from its own start, so its range is 0 to length - 1 wherever it lies in the
    // array.
    EXPECT_EQ(slice.firstIndex, 0);
    EXPECT_EQ(slice.lastIndex, c.length - 1);
    // The slice carries the same handle as the array, so its accesses are checked against the same
    // version cell.
    EXPECT_EQ(std::memcmp(&slice.safety, &array.safety, sizeof slice.safety), 0);
    for (int32_t i = 0; i < c.length; ++i) {
      int32_t element = -1;
      EXPECT_FALSE(RunInFrame([&] { element = ReadElement<int32_t>(slice, i); }).report);
      EXPECT_EQ(element, c.start + i);
    }
    // One past the end of the slice must be refused even where the array goes on, as for the empty
    // slice at start 0. The message quotes the slice's length and not the array's.
    EXPECT_EQ(ReportTexts(RunInFrame([&] { ReadElement<int32_t>(slice, c.length); })).second,
              "Index " + std::to_string(c.length) + " is out of range of '" + std::to_string(c.length) +
                  "' Length.");
  }
}

TEST_F(ArrayOperationsTest, SliceWriteCheckComesAfterTheRangeTests) {
  host::HostArray<int32_t> values(std::vector<int32_t>{0, 1, 2, 3});
  host::test_controls::SetHandlePolicy(values.record()->safety, {.routeWrites = true});
  const AtomicSafetyHandle handle = values.record()->safety;
  const Outcome routed = RunInFrame([&] { SliceNativeArray(*values.record(), 1, 2, 4); });
  EXPECT_FALSE(routed.report);
  // Making a slice asks for write access although no element is written at that point.
  EXPECT_EQ(routed.CallTexts(), std::vector<std::string>{HandleCall(kWrite, handle)});

  host::test_controls::SetHandlePolicy(values.record()->safety, {.routeWrites = true, .denyWrites = true});
  // 3 + 2 = 5 exceeds the length of 4. Writes are denied too, so getting the range message shows
  // that the range is tested first.
  const Outcome badRange = RunInFrame([&] { SliceNativeArray(*values.record(), 3, 2, 4); });
  EXPECT_EQ(ReportTexts(badRange).second, "Slice start + length (5) range must be <= array.Length (4)");
  const Outcome denied = RunInFrame([&] { SliceNativeArray(*values.record(), 0, 2, 4); });
  EXPECT_EQ(ReportTexts(denied),
            Texts("System.InvalidOperationException", "host: writing this array is not allowed here"));
  host::test_controls::SetHandlePolicy(values.record()->safety, {});
}

// ---- Element access ----

TEST_F(ArrayOperationsTest, BoundsFollowANarrowedRecord) {
  host::HostArray<int32_t> values(std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90});
  // Both ends are inclusive: of the ten elements only 2 and 3 may be touched. The length stays 10.
  values.Narrow(2, 3);
  const NativeArray& array = *values.record();
  // Only the start of the report's message, up to the line break. The comparison below cuts the
  // actual text to the same size, so whatever follows is not pinned.
  const std::string restricted = "is out of restricted IJobParallelFor range [2...3] in ReadWriteBuffer.\n";
  struct Case {
    int32_t index;
    std::string message;  // empty: allowed
  };
  // Once the range is narrowed, indexes below the length get the restricted text, and that
  // includes -1. Index 10 is not below the length of 10 and gets the plain text.
  const Case cases[] = {
      {2, ""},
      {3, ""},
      {1, "Index 1 " + restricted},
      {4, "Index 4 " + restricted},
      {9, "Index 9 " + restricted},
      {-1, "Index -1 " + restricted},
      {10, "Index 10 is out of range of '10' Length."},
  };
  for (const Case& c : cases) {
    int32_t read = -1;
    const Outcome reading = RunInFrame([&] { read = ReadElement<int32_t>(array, c.index); });
    // Runs after the read of the same index, so the read sees the original 10 * index and the
    // write then replaces it.
    const Outcome writing = RunInFrame([&] { WriteElement<int32_t>(array, c.index, 1000 + c.index); });
    if (c.message.empty()) {
      EXPECT_FALSE(reading.report) << c.index;
      EXPECT_EQ(read, 10 * c.index);
      EXPECT_FALSE(writing.report) << c.index;
      EXPECT_EQ(values.values()[static_cast<size_t>(c.index)], 1000 + c.index);
    } else {
      for (const Outcome* outcome : {&reading, &writing}) {
        ASSERT_TRUE(outcome->report) << c.index;
        EXPECT_EQ(outcome->report->typeName, "System.IndexOutOfRangeException");
        EXPECT_EQ(outcome->report->message.substr(0, c.message.size()), c.message) << c.index;
      }
    }
  }
  // Just the two allowed writes arrived; the refused ones left their elements alone.
  EXPECT_EQ(values.values(), (std::vector<int32_t>{0, 10, 1002, 1003, 40, 50, 60, 70, 80, 90}));
}

TEST_F(ArrayOperationsTest, FlagBitsRouteChecksToTheHost) {
  // Bit 0 of the version word sends reads to the host, bit 1 writes; bit 2
  // neither. The existence check ignores all three.
  for (int32_t bits = 0; bits < 8; ++bits) {
    // A new array for each combination, so that no flag or written value carries over from the one
    // before.
    host::HostArray<int32_t> values(std::vector<int32_t>{5, 6});
    const NativeArray& array = *values.record();
    *array.safety.versionCell |= bits;
    const Outcome reading = RunInFrame([&] { EXPECT_EQ(ReadElement<int32_t>(array, 1), 6); });
    const Outcome writing = RunInFrame([&] { WriteElement<int32_t>(array, 0, 9); });
    EXPECT_FALSE(reading.report || writing.report) << bits;
    // Only bit 0 counts for reads. With bits = 5 the read goes to the host and the write does not;
    // with bits = 6 it is the other way round.
    EXPECT_EQ(reading.CallTexts(),
              (bits & 1) ? std::vector<std::string>{HandleCall(kRead, array.safety)} : std::vector<std::string>{})
        << bits;
    EXPECT_EQ(writing.CallTexts(),
              (bits & 2) ? std::vector<std::string>{HandleCall(kWrite, array.safety)} : std::vector<std::string>{})
        << bits;
    EXPECT_EQ(values.values()[0], 9);
    EXPECT_TRUE(ExistencePasses(array.safety)) << bits;
    *array.safety.versionCell &= ~7;
  }
}

TEST_F(ArrayOperationsTest, HostRefusesInItsOwnWords) {
  host::HostArray<int32_t> values(std::vector<int32_t>{5, 6});
  // Index 0 is now within the length but outside the range, which gives a bounds failure on an
  // array whose reads and writes are also denied.
  values.Narrow(1, 1);
  const NativeArray& array = *values.record();
  host::test_controls::SetHandlePolicy(array.safety, {.routeReads = true, .routeWrites = true, .denyReads = true, .denyWrites = true});
  // The bounds check comes first: a bad index never reaches the host.
  const Outcome outside = RunInFrame([&] { ReadElement<int32_t>(array, 0); });
  ASSERT_TRUE(outside.report);
  EXPECT_FALSE(outside.report->fromHostCheck);
  // The abort stands alone, with no read check before it: the library refused by itself.
  EXPECT_EQ(outside.CallNames(), std::vector<std::string>{kAbort});

  const Outcome read = RunInFrame([&] { ReadElement<int32_t>(array, 1); });
  EXPECT_EQ(ReportTexts(read), Texts("System.InvalidOperationException", "host: reading this array is not allowed here"));
  EXPECT_TRUE(read.report->fromHostCheck);
  EXPECT_EQ(read.CallNames(), std::vector<std::string>{kRead});
  const Outcome write = RunInFrame([&] { WriteElement<int32_t>(array, 1, 0); });
  EXPECT_EQ(ReportTexts(write),
            Texts("System.InvalidOperationException", "host: writing this array is not allowed here"));
  // The denied write was stopped before the element was stored.
  EXPECT_EQ(values.values()[1], 6);

  // A released array fails the inline tests and the host says why.
  host::HostArray<int32_t> gone(std::vector<int32_t>{1});
  // Only the handle is released. The record keeps its old expected version, which no longer
  // matches the cell.
  host::ReleaseHandle(gone.record()->safety);
  const Outcome stale = RunInFrame([&] { ReadElement<int32_t>(*gone.record(), 0); });
  // The message comes from the host and not from the library, unlike a second dispose, where the
  // library reports the disposed array in its own words.
  EXPECT_EQ(ReportTexts(stale),
            Texts("System.ObjectDisposedException", "host: the array was released before this read"));
  host::test_controls::SetHandlePolicy(array.safety, {});
}

}  // namespace
}  // namespace outlinemesh
