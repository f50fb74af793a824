// The frame chain through the kernel entries: a call leaves the calling
// thread's head as it found it, whether it returns or reports; a call made
// while another record is on the chain pushes on top and removes only its
// own; threads keep separate chains.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "frame/array_operations.h"
#include "frame/call_frame.h"
#include "host/library.h"
#include "host/topology_kernels.h"
#include "tests/library_instances.h"
#include "tests/unit_frame.h"

namespace outlinemesh {
namespace {

using host::Library;
using testing_support::LoadFreshInstance;
using testing_support::ReportingCall;

// An accessor that hands out the host's head cell and notes, at each call,
// the record then on top and that record's `previous` (read while the record
// is still live: the entry or the wrapper is between its two steps).
struct Sighting {
  const FrameRecord* top;
  const FrameRecord* previous;
};
std::vector<Sighting> sightings;
// Run once from inside the accessor when set: a nested kernel call.
void (*nestedCall)() = nullptr;
int nestAtSighting = -1;

FrameRecord** ObservingAccessor() {
  auto** head = reinterpret_cast<FrameRecord**>(host::FrameChainHeadCell());
  const FrameRecord* top = *head;
  sightings.push_back({top, top != nullptr ? top->previous : nullptr});
  if (nestedCall != nullptr && static_cast<int>(sightings.size()) - 1 == nestAtSighting) {
    auto call = nestedCall;
    nestedCall = nullptr;
    call();
  }
  return head;
}

class CallFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sightings.clear();
    nestedCall = nullptr;
    nestAtSighting = -1;
    observed_ = LoadFreshInstance();
    observed_->Initialize();
    observed_->SetupExtra(reinterpret_cast<host::AccessorFunction>(&ObservingAccessor));
  }
  void TearDown() override { *host::FrameChainHeadCell() = nullptr; }

  // A fresh instance whose accessor is ObservingAccessor.
  std::unique_ptr<Library> observed_;
};

bool Aligned16(const void* address) { return reinterpret_cast<uintptr_t>(address) % 16 == 0; }

TEST_F(CallFrameTest, NormalReturnLeavesTheHeadAsBefore) {
  FrameRecord outer = {};
  for (FrameRecord* before : {static_cast<FrameRecord*>(nullptr), &outer}) {
    *host::FrameChainHeadCell() = before;
    EXPECT_EQ(host::MeasureLocalBounds(host::SharedLibrary(), {{0, 0, 0}, {2, 2, 0}}).center.x, 1.0f);
    EXPECT_EQ(*host::FrameChainHeadCell(), before);

    sightings.clear();
    EXPECT_EQ(host::MeasureLocalBounds(*observed_, {{0, 0, 0}, {2, 2, 0}}).center.x, 1.0f);
    EXPECT_EQ(*host::FrameChainHeadCell(), before);
    // Push: the accessor sees the old head. Pop: it sees the entry's record,
    // linked to the old head, on the entry's stack and 16-byte aligned.
    ASSERT_EQ(sightings.size(), 2u);
    EXPECT_EQ(sightings[0].top, before);
    const FrameRecord* record = sightings[1].top;
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record, before);
    EXPECT_EQ(sightings[1].previous, before);
    EXPECT_TRUE(Aligned16(record) && Aligned16(&record->savedVectorState[0]));
  }
}

TEST_F(CallFrameTest, ReportLeavesTheHeadAsBeforeWhenTheAbortIsEntered) {
  FrameRecord outer = {};
  for (FrameRecord* before : {static_cast<FrameRecord*>(nullptr), &outer}) {
    *host::FrameChainHeadCell() = before;
    EXPECT_EQ(ReportingCall(host::SharedLibrary()).chainHeadAtAbort, before);

    sightings.clear();
    EXPECT_EQ(ReportingCall(*observed_).chainHeadAtAbort, before);
    // The entry's push, then AbortWrapper finding the entry's record on top.
    ASSERT_EQ(sightings.size(), 2u);
    EXPECT_EQ(sightings[0].top, before);
    EXPECT_NE(sightings[1].top, before);
    EXPECT_EQ(sightings[1].previous, before);
  }
}

// MeasureLocalBounds called from inside the accessor while the outer call's
// record is on top: at the outer entry's pop (sighting 1).
TEST_F(CallFrameTest, NestedCallFromTheHostPushesOnTopAndRemovesOnlyItsOwn) {
  static Library* library = nullptr;
  library = observed_.get();
  static const FrameRecord* headAfterInner = nullptr;
  nestAtSighting = 1;
  nestedCall = [] {
    EXPECT_EQ(host::MeasureLocalBounds(*library, {{4, 4, 0}}).center.x, 4.0f);
    headAfterInner = static_cast<const FrameRecord*>(*host::FrameChainHeadCell());
  };
  EXPECT_EQ(host::MeasureLocalBounds(*observed_, {{1, 1, 0}}).center.x, 1.0f);
  EXPECT_EQ(*host::FrameChainHeadCell(), nullptr);
  // outer push, outer pop (nesting starts), inner push, inner pop.
  ASSERT_EQ(sightings.size(), 4u);
  const FrameRecord* outerRecord = sightings[1].top;
  ASSERT_NE(outerRecord, nullptr);
  EXPECT_EQ(sightings[2].top, outerRecord);
  const FrameRecord* innerRecord = sightings[3].top;
  EXPECT_NE(innerRecord, outerRecord);
  EXPECT_EQ(sightings[3].previous, outerRecord);
  EXPECT_EQ(headAfterInner, outerRecord);
}

TEST_F(CallFrameTest, NestedReportUnlinksOnlyTheInnerRecord) {
  static Library* library = nullptr;
  library = observed_.get();
  static const void* innerHeadAtAbort = nullptr;
  static const FrameRecord* headAfterInner = nullptr;
  nestAtSighting = 1;
  nestedCall = [] {
    innerHeadAtAbort = ReportingCall(*library).chainHeadAtAbort;
    headAfterInner = static_cast<const FrameRecord*>(*host::FrameChainHeadCell());
  };
  EXPECT_EQ(host::MeasureLocalBounds(*observed_, {{1, 1, 0}}).center.x, 1.0f);
  EXPECT_EQ(*host::FrameChainHeadCell(), nullptr);
  // outer push, outer pop (nesting starts), inner push, AbortWrapper.
  ASSERT_EQ(sightings.size(), 4u);
  const FrameRecord* outerRecord = sightings[1].top;
  EXPECT_EQ(sightings[2].top, outerRecord);
  EXPECT_EQ(sightings[3].previous, outerRecord);
  EXPECT_EQ(innerHeadAtAbort, outerRecord);
  EXPECT_EQ(headAfterInner, outerRecord);
}

// A host allocator that calls a kernel while the allocating call's record
// is on the chain, as an engine callback might.
const void* headInAllocator = nullptr;
const void* headAfterNestedKernel = nullptr;
void* ReentrantMallocTracked(int64_t size, int32_t alignment, int32_t allocator, int32_t zero, int64_t zero64) {
  headInAllocator = *host::FrameChainHeadCell();
  EXPECT_EQ(host::MeasureLocalBounds(host::SharedLibrary(), {{2, 6, 0}}).center.y, 6.0f);
  headAfterNestedKernel = *host::FrameChainHeadCell();
  return reinterpret_cast<MallocTrackedFunction>(
      host::ResolveHostFunction("Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked"))(
      size, alignment, allocator, zero, zero64);
}
void* ReentrantResolver(const char* name) {
  if (std::string(name) == "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked") {
    return reinterpret_cast<void*>(&ReentrantMallocTracked);
  }
  return host::ResolveHostFunction(name);
}

TEST_F(CallFrameTest, KernelCalledFromTheHostAllocator) {
  InitializeLibrary(&ReentrantResolver);
  SetupExtra(reinterpret_cast<FrameChainAccessor>(&host::FrameChainHeadCell));
  NativeArray array = {};
  FrameRecord outer = {};
  *host::FrameChainHeadCell() = &outer;
  const unit::Outcome outcome = unit::RunInFrame([&] { array = AllocateNativeArray(4, 4, 4, 4, Fill::kZero); });
  EXPECT_FALSE(outcome.report);
  ASSERT_NE(headInAllocator, nullptr);
  EXPECT_NE(headInAllocator, &outer);  // the allocating operation's own record
  EXPECT_EQ(headAfterNestedKernel, headInAllocator);
  EXPECT_EQ(*host::FrameChainHeadCell(), &outer);
  EXPECT_FALSE(unit::RunInFrame([&] { DisposeNativeArray(&array); }).report);
  unit::MakeUnitArchiveReady();
}

TEST_F(CallFrameTest, ThreadsKeepTheirOwnChains) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      FrameRecord own = {};
      FrameRecord* before = (t % 2 == 0) ? &own : nullptr;
      *host::FrameChainHeadCell() = before;
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        const float x = static_cast<float>(t * 1000 + round);
        const LocalBounds bounds = host::MeasureLocalBounds(host::SharedLibrary(), {{x, 0, 0}, {x + 2, 4, 0}});
        if (bounds.center.x != x + 1 || bounds.center.y != 2) failures++;
        if (*host::FrameChainHeadCell() != before) failures++;
        if (ReportingCall(host::SharedLibrary()).chainHeadAtAbort != before) failures++;
        if (*host::FrameChainHeadCell() != before) failures++;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace outlinemesh
