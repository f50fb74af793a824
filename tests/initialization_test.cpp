// The loading protocol through the exports: what the resolver is asked and in
// which order, what each loading call stores in the host function table, and
// the three states with re-initialization.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/call_frame.h"
#include "frame/host_functions.h"
#include "host/library.h"
#include "host/topology_kernels.h"
#include "tests/host_function_names.h"
#include "tests/library_instances.h"

namespace outlinemesh {
namespace {

using host::Kernel;
using host::Library;
using testing_support::AbortWrapperOf;
using testing_support::LoadFreshInstance;
using testing_support::ReportingCall;
using testing_support::TableOf;

const auto& kNames = testing_support::kHostFunctionNames;

// Each kernel's resolution list, K1 ... K10.
const std::vector<int> kLists[10] = {
    {1, 2, 3, 4, 5, 6, 7},
    {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
    {1, 4, 17},
    {1},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17},
    {1},
    {1},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17},
    {1},
};

std::vector<std::string> NamesOf(const std::vector<int>& numbers) {
  std::vector<std::string> names;
  for (int n : numbers) names.emplace_back(kNames[n]);
  return names;
}

// A resolver that records what it is asked and forwards to the host's.
std::vector<std::string> askedNames;
void* RecordingResolver(const char* name) {
  askedNames.emplace_back(name);
  return host::ResolveHostFunction(name);
}

// A resolver that answers call i with the made-up address kFakeBase + i, or
// with null for the calls listed in nullAnswers. Its answers are only looked
// at, never called.
constexpr uintptr_t kFakeBase = 0x7e570000;
std::vector<int> nullAnswers;
void* NumberingResolver(const char* name) {
  const int call = static_cast<int>(askedNames.size());
  askedNames.emplace_back(name);
  for (int n : nullAnswers) {
    if (n == call) return nullptr;
  }
  return reinterpret_cast<void*>(kFakeBase + call);
}

// An abort that notes the chain as it finds it, then leaves as the host's does.
const void* headAtAbort = nullptr;
const void* previousOfTopAtAbort = nullptr;
void InspectingAbort(const char* typeName, const char* message) {
  const auto* top = static_cast<const FrameRecord*>(*host::FrameChainHeadCell());
  headAtAbort = top;
  previousOfTopAtAbort = top != nullptr ? top->previous : nullptr;
  reinterpret_cast<AbortFunction>(host::ResolveHostFunction("burst_abort"))(typeName, message);
}
void* InspectingResolver(const char* name) {
  askedNames.emplace_back(name);
  if (std::strcmp(name, "burst_abort") == 0) return reinterpret_cast<void*>(&InspectingAbort);
  return host::ResolveHostFunction(name);
}

void* HostFunctionNamed(int number) { return host::ResolveHostFunction(kNames[number]); }

bool TableIsEmpty(const HostFunctionTable& table) {
  const HostFunctionTable zero = {};
  return std::memcmp(&table, &zero, sizeof table) == 0;
}

class InitializationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    askedNames.clear();
    nullAnswers.clear();
  }
};

TEST_F(InitializationTest, SeventyResolverCallsInKernelOrder) {
  auto library = LoadFreshInstance();
  library->Initialize(&RecordingResolver);
  std::vector<std::string> expected;
  for (const std::vector<int>& list : kLists) {
    for (const std::string& name : NamesOf(list)) expected.push_back(name);
  }
  ASSERT_EQ(expected.size(), 70u);
  EXPECT_EQ(askedNames, expected);
}

TEST_F(InitializationTest, EachExternalsResolvesItsOwnListOnly) {
  for (int k = 0; k < 10; ++k) {
    auto library = LoadFreshInstance();
    askedNames.clear();
    reinterpret_cast<void (*)(host::ResolverFunction)>(library->Externals(static_cast<Kernel>(k)))(&RecordingResolver);
    EXPECT_EQ(askedNames, NamesOf(kLists[k])) << "K" << k + 1;
    const HostFunctionTable& table = *TableOf(*library);
    for (int n = 1; n <= 17; ++n) {
      const bool listed = std::find(kLists[k].begin(), kLists[k].end(), n) != kLists[k].end();
      EXPECT_EQ(table.entries[n], listed ? HostFunctionNamed(n) : nullptr) << "K" << k + 1 << " name " << n;
    }
    EXPECT_EQ(table.accessor, nullptr);
    EXPECT_EQ(table.savedAbort, nullptr);
  }
}

TEST_F(InitializationTest, CountVertexReferencesAloneAsksSevenNames) {
  auto library = LoadFreshInstance();
  reinterpret_cast<void (*)(host::ResolverFunction)>(library->Externals(Kernel::kCountVertexReferences))(
      &RecordingResolver);
  EXPECT_EQ(askedNames, NamesOf({1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(InitializationTest, NewestAnswerWinsAndNullIsStored) {
  // The call numbers of the last time each name is asked, in the order above.
  std::vector<int> lastCall(18, -1);
  std::vector<int> callNames;
  for (const std::vector<int>& list : kLists) {
    for (int n : list) {
      lastCall[n] = static_cast<int>(callNames.size());
      callNames.push_back(n);
    }
  }
  // K10 answers "burst_abort" with null; K9's answer for MallocTracked is null
  // while K6 had answered it.
  nullAnswers = {lastCall[1], lastCall[2]};
  auto library = LoadFreshInstance();
  library->Initialize(&NumberingResolver);
  ASSERT_EQ(askedNames.size(), 70u);
  const HostFunctionTable& table = *TableOf(*library);
  EXPECT_EQ(table.entries[1], nullptr);
  EXPECT_EQ(table.entries[2], nullptr);
  for (int n = 3; n <= 17; ++n) {
    EXPECT_EQ(table.entries[n], reinterpret_cast<void*>(kFakeBase + lastCall[n])) << "name " << n;
  }
  EXPECT_EQ(table.accessor, nullptr);
  EXPECT_EQ(table.savedAbort, nullptr);

  // Initializing again overwrites every entry with the new answers.
  nullAnswers.clear();
  askedNames.clear();
  library->Initialize(&RecordingResolver);
  for (int n = 1; n <= 17; ++n) EXPECT_EQ(table.entries[n], HostFunctionNamed(n)) << "name " << n;
}

TEST_F(InitializationTest, StaticsDoNothing) {
  auto library = LoadFreshInstance();
  const HostFunctionTable& table = *TableOf(*library);
  auto callAllStatics = [&] {
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < 10; ++k) reinterpret_cast<void (*)()>(library->Statics(static_cast<Kernel>(k)))();
    }
  };
  callAllStatics();
  EXPECT_TRUE(TableIsEmpty(table));
  library->Initialize(&RecordingResolver);
  HostFunctionTable snapshot = table;
  askedNames.clear();
  callAllStatics();
  EXPECT_EQ(std::memcmp(&snapshot, &table, sizeof table), 0);
  library->SetupExtra();
  snapshot = table;
  callAllStatics();
  EXPECT_EQ(std::memcmp(&snapshot, &table, sizeof table), 0);
  EXPECT_TRUE(askedNames.empty());
  // The instance still works as a ready one.
  EXPECT_EQ(host::MeasureLocalBounds(*library, {{1, 1, 0}, {3, 5, 0}}).center.y, 3.0f);
  EXPECT_EQ(ReportingCall(*library).chainHeadAtAbort, nullptr);
}

TEST_F(InitializationTest, ThreeStates) {
  auto library = LoadFreshInstance();
  const HostFunctionTable& table = *TableOf(*library);
  // Loaded: everything null.
  EXPECT_TRUE(TableIsEmpty(table));

  // Initialized: every name resolved, the abort entry is the host's own.
  library->Initialize();
  for (int n = 1; n <= 17; ++n) EXPECT_EQ(table.entries[n], HostFunctionNamed(n)) << "name " << n;
  EXPECT_EQ(table.accessor, nullptr);
  EXPECT_EQ(table.savedAbort, nullptr);

  // Ready: the accessor is kept, the host's abort is saved and the wrapper installed.
  library->SetupExtra();
  EXPECT_EQ(reinterpret_cast<void*>(table.accessor), reinterpret_cast<void*>(&host::FrameChainHeadCell));
  EXPECT_EQ(reinterpret_cast<void*>(table.savedAbort), HostFunctionNamed(1));
  EXPECT_EQ(table.entries[1], AbortWrapperOf(*library));
  for (int n = 2; n <= 17; ++n) EXPECT_EQ(table.entries[n], HostFunctionNamed(n)) << "name " << n;

  const LocalBounds bounds = host::MeasureLocalBounds(*library, {{-1, 4, 0}, {3, 0, 0}});
  EXPECT_EQ(bounds.center.x, 1.0f);
  const host::KernelReport report = ReportingCall(*library);
  EXPECT_EQ(report.chainHeadAtAbort, nullptr);
  EXPECT_EQ(*host::FrameChainHeadCell(), nullptr);
}

TEST_F(InitializationTest, SetupExtraBeforeInitialize) {
  auto library = LoadFreshInstance();
  const HostFunctionTable& table = *TableOf(*library);
  library->SetupExtra();
  EXPECT_EQ(reinterpret_cast<void*>(table.accessor), reinterpret_cast<void*>(&host::FrameChainHeadCell));
  EXPECT_EQ(table.savedAbort, nullptr);
  EXPECT_EQ(table.entries[1], AbortWrapperOf(*library));

  // Initializing puts the host's abort back into the abort entry; the saved
  // abort stays null. Reports now skip the wrapper and leave their record.
  library->Initialize(&InspectingResolver);
  EXPECT_EQ(table.entries[1], reinterpret_cast<void*>(&InspectingAbort));
  EXPECT_EQ(table.savedAbort, nullptr);
  const host::KernelReport skipped = ReportingCall(*library);
  EXPECT_NE(skipped.chainHeadAtAbort, nullptr);
  EXPECT_EQ(headAtAbort, skipped.chainHeadAtAbort);
  EXPECT_EQ(previousOfTopAtAbort, nullptr);

  library->SetupExtra();
  EXPECT_EQ(table.entries[1], AbortWrapperOf(*library));
  EXPECT_EQ(reinterpret_cast<void*>(table.savedAbort), reinterpret_cast<void*>(&InspectingAbort));
  EXPECT_EQ(ReportingCall(*library).chainHeadAtAbort, nullptr);
  EXPECT_EQ(headAtAbort, nullptr);
}

// Re-initialization on the library instance every other test shares (loading
// the same path again gives the same instance), put back to Ready at the end.
class SharedInstanceTest : public InitializationTest {
 protected:
  void TearDown() override { host::SharedLibrary().Load(); }
};

TEST_F(SharedInstanceTest, InitializeAgainNeedsSetupExtraAgain) {
  Library& shared = host::SharedLibrary();
  Library again(shared.path());
  ASSERT_EQ(again.Entry(Kernel::kMeasureLocalBounds), shared.Entry(Kernel::kMeasureLocalBounds));
  const HostFunctionTable& table = *TableOf(again);
  ASSERT_EQ(table.entries[1], AbortWrapperOf(again));

  again.Initialize(&InspectingResolver);
  EXPECT_EQ(askedNames.size(), 70u);
  EXPECT_EQ(table.entries[1], reinterpret_cast<void*>(&InspectingAbort));
  // The accessor and the saved abort are left as they were.
  EXPECT_EQ(reinterpret_cast<void*>(table.accessor), reinterpret_cast<void*>(&host::FrameChainHeadCell));
  EXPECT_EQ(reinterpret_cast<void*>(table.savedAbort), HostFunctionNamed(1));

  // A report now goes straight to the host's abort: the failed call's
  // record is still on top of the chain when the abort is entered.
  FrameRecord outer = {};
  void** head = host::FrameChainHeadCell();
  *head = &outer;
  const host::KernelReport skipped = ReportingCall(again);
  EXPECT_NE(skipped.chainHeadAtAbort, &outer);
  EXPECT_EQ(headAtAbort, skipped.chainHeadAtAbort);
  EXPECT_EQ(previousOfTopAtAbort, &outer);
  EXPECT_EQ(*head, &outer);  // put back by the host's call wrapper, not the library

  // A second setup_extra repairs it: the wrapper unlinks the record first.
  again.SetupExtra();
  EXPECT_EQ(table.entries[1], AbortWrapperOf(again));
  EXPECT_EQ(reinterpret_cast<void*>(table.savedAbort), reinterpret_cast<void*>(&InspectingAbort));
  EXPECT_EQ(ReportingCall(again).chainHeadAtAbort, &outer);
  EXPECT_EQ(headAtAbort, &outer);
  EXPECT_EQ(previousOfTopAtAbort, nullptr);
  *head = nullptr;
}

}  // namespace
}  // namespace outlinemesh
