// The outline topology kernels through their exports: CountVertexReferences,
// BuildEdgesFromLineIndices, FlipShapeWinding and MeasureLocalBounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_arrays.h"
#include "host/library.h"
#include "host/test_controls.h"
#include "host/topology_kernels.h"
#include "tests/kernel_report_support.h"

using namespace outlinemesh::host::test_controls;

namespace outlinemesh {

// Drives each kernel in two ways and checks the result exactly. Table cases pass vectors through
// the wrapper functions and compare plain values, while the single tests call the kernel on raw
// array records, so that host calls, error reports and half-finished outputs can be seen too.
// Recording is started just before the kernel call and stopped right after it, which keeps setup
// and disposal out of the expected lists. The job, new-handle and allocation switches are state of
// the host shared by the tests, so a test that sets one puts it back before it ends.
bool operator==(const OutlineEdge& a, const OutlineEdge& b) { return a.from == b.from && a.to == b.to; }
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of the
// printed type. The same holds for the equality operator that vector comparisons use; inside the
// unnamed namespace below, neither would be found.
void PrintTo(const OutlineEdge& e, std::ostream* out) { *out << "(" << e.from << "," << e.to << ")"; }

namespace host {
void PrintTo(const VertexRemap& r, std::ostream* out) {
  *out << "{" << r.slotCount << "," << r.firstSlot << "," << r.extra0 << "," << r.extra1 << "}";
}

namespace {

using Edges = std::vector<OutlineEdge>;

// Keeps the order and number of calls but drops their arguments. That suits tests where the
// arguments hold addresses, which differ from run to run.
std::vector<std::string> Names(const std::vector<HostCall>& calls) {
  std::vector<std::string> names;
  for (const HostCall& call : calls) names.push_back(call.name);
  return names;
}

// Allocations and checks with their arguments, every other call by name.
std::vector<std::string> Strings(const std::vector<HostCall>& calls) {
  std::vector<std::string> texts;
  for (const HostCall& call : calls) {
    // The search for "AndThrowNoEarlyOut" matches both the read and the write checks by part of
    // their name, so the text shows which handle each was made for.
    const bool withArguments = call.name == "UnsafeUtility::MallocTracked" ||
                               call.name.find("AndThrowNoEarlyOut") != std::string::npos;
    texts.push_back(withArguments ? call.ToString() : call.name);
  }
  return texts;
}

// The tail of the restricted-range message, kept apart from the first sentence because that one
// carries the index and the range. The kernel's text joins the two with a line break.
const std::string kRestrictedExplanation =
    "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double "
    "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements "
    "from a job.";

// ---------------------------------------------------------------- CountVertexReferences

struct CountCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  const char* name;
  Edges edges;
  int32_t vertexCount;
  // One entry per vertex, in the order slotCount, firstSlot, extra0, extra1. The last two are 0 in
  // every case of the table.
  std::vector<VertexRemap> remap;
  // The sum of all slot counts, which is also the firstSlot that a further vertex would get.
  int32_t totalSlots;
  // True only when some vertex starts more than one edge. Several edges ending at a vertex do not
  // count as a branch.
  bool hasBranches;
};

class CountVertexReferencesCases : public testing::TestWithParam<CountCase> {};

// The slot numbers depend on the vertex order, not on the order of the edges: firstSlot is the
// running sum of the counts of the lower vertices.
TEST_P(CountVertexReferencesCases, GivesSlotsNumbersAndBranches) {
  const CountCase& c = GetParam();
  const VertexReferences result = CountVertexReferences(SharedLibrary(), c.edges, c.vertexCount);
  EXPECT_EQ(result.remap, c.remap);
  EXPECT_EQ(result.totalSlots, c.totalSlots);
  EXPECT_EQ(result.hasBranches, c.hasBranches);
}

// A vertex takes one slot per edge it starts, at least one if any edge touches it, and none with
// firstSlot -1 otherwise. In VertexStartsTwoEdges vertex 0 starts two edges and takes slots 0 and
// 1, vertex 1 starts one and takes slot 2, and vertex 2 only ends edges and takes slot 3, so the
// total is 4.
INSTANTIATE_TEST_SUITE_P(
    Table, CountVertexReferencesCases,
    testing::Values(
        CountCase{"NoEdges", {}, 3, {{0, -1, 0, 0}, {0, -1, 0, 0}, {0, -1, 0, 0}}, 0, false},
        CountCase{"NoVertices", {}, 0, {}, 0, false},
        CountCase{"ClosedLoop",
                  {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
                  4,
                  {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}, {1, 3, 0, 0}},
                  4,
                  false},
        CountCase{"OpenChain", {{0, 1}, {1, 2}}, 3, {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}}, 3, false},
        CountCase{"VertexStartsTwoEdges",
                  {{0, 1}, {0, 2}, {1, 2}},
                  3,
                  {{2, 0, 0, 0}, {1, 2, 0, 0}, {1, 3, 0, 0}},
                  4,
                  true},
        CountCase{"VertexEndsThreeEdgesOnly",
                  {{0, 3}, {1, 3}, {2, 3}},
                  4,
                  {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}, {1, 3, 0, 0}},
                  4,
                  false},
        CountCase{"UnreferencedVertexTakesNoSlot",
                  {{0, 2}, {2, 0}},
                  3,
                  {{1, 0, 0, 0}, {0, -1, 0, 0}, {1, 1, 0, 0}},
                  2,
                  false}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// With no vertices the kernel still asks for a block of 0 bytes and makes a handle for it, so the
// caller gets an array that it has to dispose of like any other.
TEST(CountVertexReferences, HostCallsAndRecordForAnEmptyArray) {
  HostArray<OutlineEdge> edges;
  // Starts at a value other than 0, as totalSlots does, so that the zeros expected below can only
  // come from the kernel's own writes.
  uint8_t hasBranches = 7;
  int32_t totalSlots = 99;
  NativeArray remap = {};
  StartRecording();
  SharedLibrary().Call<Kernel::kCountVertexReferences>(static_cast<void*>(nullptr), edges.record(), 0,
                       &hasBranches, &totalSlots, &remap);
  const auto calls = StopRecording();
  EXPECT_EQ(Strings(calls), (std::vector<std::string>{"UnsafeUtility::MallocTracked(0, 4, 4, 0, 0)",
                                                      "AtomicSafetyHandle::Create_Injected",
                                                      "JobsUtility::get_AreHandlesPatched"}));
  EXPECT_EQ(remap.length, 0);
  EXPECT_EQ(remap.firstIndex, 0);
  // The last index is length - 1, which makes an empty array the range 0 to -1.
  EXPECT_EQ(remap.lastIndex, -1);
  EXPECT_EQ(remap.gap0, 0);
  EXPECT_EQ(remap.allocator, 4);
  EXPECT_EQ(remap.gap1, 0);
  EXPECT_TRUE(IsLiveBlock(remap.data));
  EXPECT_EQ(totalSlots, 0);
  EXPECT_EQ(hasBranches, 0);
  DisposeLibraryArray(&remap);
}

// Two edges over two vertices give 32 bytes for the remap, 16 per entry. The expected list shows
// one write check per array, the new remap before the edges, and both after the allocation is
// complete.
TEST(CountVertexReferences, WriteChecksGoToTheHostForRemapThenEdges) {
  HostArray<OutlineEdge> edges({{0, 1}, {1, 0}});
  SetHandlePolicy(edges.record()->safety, HandlePolicy{.routeWrites = true});
  uint8_t hasBranches = 0;
  int32_t totalSlots = 0;
  NativeArray remap = {};
  // The remap's handle does not exist until the kernel creates it, so its checks cannot be set up
  // through SetHandlePolicy as for the edges. This sets the flags for handles made from here on,
  // and the 0 after the call ends that.
  SetNewHandleFlags(2);
  StartRecording();
  SharedLibrary().Call<Kernel::kCountVertexReferences>(static_cast<void*>(nullptr), edges.record(), 2,
                       &hasBranches, &totalSlots, &remap);
  const auto calls = StopRecording();
  SetNewHandleFlags(0);
  const AtomicSafetyHandle& e = edges.record()->safety;
  // Builds the same text as the recorded call from a handle's version cell, expected version and
  // tag. It is used on remap.safety only after the kernel has filled that record in.
  auto handleText = [](const AtomicSafetyHandle& h) {
    return "AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected(" +
           std::to_string(reinterpret_cast<intptr_t>(h.versionCell)) + ", " + std::to_string(h.expectedVersion) +
           ", " + std::to_string(h.handleTag) + ")";
  };
  EXPECT_EQ(Strings(calls),
            (std::vector<std::string>{"UnsafeUtility::MallocTracked(32, 4, 4, 0, 0)",
                                      "AtomicSafetyHandle::Create_Injected", "JobsUtility::get_AreHandlesPatched",
                                      handleText(remap.safety), handleText(e)}));
  EXPECT_EQ(totalSlots, 2);
  EXPECT_EQ(TakeArray<VertexRemap>(&remap), (std::vector<VertexRemap>{{1, 0, 0, 0}, {1, 1, 0, 0}}));
}

// The length is tested before any memory is requested, so the abort is the only host call. The two
// result cells are already zeroed by then, while the remap record keeps its initial null.
TEST(CountVertexReferences, NegativeVertexCountReportsAfterClearingTheCells) {
  HostArray<OutlineEdge> edges({{0, 1}});
  uint8_t hasBranches = 1;
  int32_t totalSlots = 5;
  NativeArray remap = {};
  StartRecording();
  const KernelReport report = ExpectReport([&] {
    SharedLibrary().Call<Kernel::kCountVertexReferences>(static_cast<void*>(nullptr), edges.record(), -1,
                         &hasBranches, &totalSlots, &remap);
  });
  EXPECT_EQ(Names(StopRecording()), (std::vector<std::string>{"burst_abort"}));
  EXPECT_EQ(report.typeName, "System.ArgumentOutOfRangeException");
  EXPECT_EQ(report.message, "lengthLength must be >= 0");
  EXPECT_EQ(totalSlots, 0);
  EXPECT_EQ(hasBranches, 0);
  EXPECT_EQ(remap.data, nullptr);
}

// The refusal comes only after the block and its handle have been made and the job state has been
// asked for. That order explains both the call list and the extra live block expected at the end.
TEST(CountVertexReferences, InsideAJobFailsAfterTheBlockAndHandleAndLeavesTheCell) {
  HostArray<OutlineEdge> edges({{0, 1}});
  uint8_t hasBranches = 0;
  int32_t totalSlots = 0;
  NativeArray remap;
  // Fills every byte with a pattern, padding included, so that the memcmp below detects even a
  // partial write to the record.
  std::memset(&remap, 0xAB, sizeof remap);
  // Taken after the input array is built, so the difference measured at the end comes from the
  // kernel call alone.
  const int64_t liveBefore = Allocations().liveBlocks;
  SetInsideJob(true);
  StartRecording();
  const KernelReport report = ExpectReport([&] {
    SharedLibrary().Call<Kernel::kCountVertexReferences>(static_cast<void*>(nullptr), edges.record(), 2,
                         &hasBranches, &totalSlots, &remap);
  });
  const auto calls = StopRecording();
  SetInsideJob(false);
  EXPECT_EQ(report.typeName, "System.InvalidOperationException");
  EXPECT_EQ(report.message, "Jobs can only create Temp memory");
  EXPECT_EQ(Names(calls), (std::vector<std::string>{"UnsafeUtility::MallocTracked", "AtomicSafetyHandle::Create_Injected",
                                                    "JobsUtility::get_AreHandlesPatched", "burst_abort"}));
  NativeArray untouched;
  std::memset(&untouched, 0xAB, sizeof untouched);
  EXPECT_EQ(std::memcmp(&remap, &untouched, sizeof remap), 0);
  // The block made before the failure is not released.
  EXPECT_EQ(Allocations().liveBlocks, liveBefore + 1);
}

// An endpoint outside 0 ... vertexCount - 1 would index past `remap`; the
// call ends with the index report for `remap` before any element is set.
struct BadEndpointCase {
  const char* name;
  Edges edges;
  int32_t vertexCount;
  // The whole text of the report: first the offending index, then the remap length, which equals
  // vertexCount.
  std::string message;
};

class CountVertexReferencesBadEndpoints : public testing::TestWithParam<BadEndpointCase> {};

// In contrast to the failure inside a job, the remap record has been handed over by the time the
// endpoints are tested. The test therefore finds its length set and must dispose of it, although
// the call failed.
TEST_P(CountVertexReferencesBadEndpoints, EndWithTheIndexReportForRemap) {
  const BadEndpointCase& c = GetParam();
  HostArray<OutlineEdge> edges(c.edges);
  uint8_t hasBranches = 1;
  int32_t totalSlots = 1;
  NativeArray remap = {};
  StartRecording();
  const KernelReport report = ExpectReport([&] {
    SharedLibrary().Call<Kernel::kCountVertexReferences>(static_cast<void*>(nullptr), edges.record(), c.vertexCount,
                         &hasBranches, &totalSlots, &remap);
  });
  EXPECT_EQ(Names(StopRecording()),
            (std::vector<std::string>{"UnsafeUtility::MallocTracked", "AtomicSafetyHandle::Create_Injected",
                                      "JobsUtility::get_AreHandlesPatched", "burst_abort"}));
  EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
  EXPECT_EQ(report.message, c.message);
  EXPECT_EQ(totalSlots, 0);
  EXPECT_EQ(hasBranches, 0);
  EXPECT_EQ(remap.length, c.vertexCount);
  DisposeLibraryArray(&remap);
}

// FromsAreTestedBeforeTos fixes the order of the tests. The end 7 in the first edge is out of
// range as well, but the report names 9, the start of the second edge, so all starts are gone
// through before any end.
INSTANTIATE_TEST_SUITE_P(
    Mend, CountVertexReferencesBadEndpoints,
    testing::Values(BadEndpointCase{"FromAtVertexCount", {{0, 1}, {3, 0}}, 3, "Index 3 is out of range of '3' Length."},
                    BadEndpointCase{"NegativeTo", {{0, 1}, {1, -1}}, 3, "Index -1 is out of range of '3' Length."},
                    BadEndpointCase{"FromsAreTestedBeforeTos",
                                    {{0, 7}, {9, 1}},
                                    3,
                                    "Index 9 is out of range of '3' Length."},
                    BadEndpointCase{"NoVerticesAtAll", {{0, 0}}, 0, "Index 0 is out of range of '0' Length."}),
    [](const testing::TestParamInfo<BadEndpointCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- BuildEdgesFromLineIndices

struct ShapeCase {
  const char* name;
  // Read as pairs, so entries 2k and 2k + 1 give edge k. A last entry without a partner is
  // ignored.
  std::vector<int32_t> lineIndices;
  Edges edges;
  // The index of the first edge of each shape, in rising order. It holds a single 0 even when
  // there are no edges at all.
  std::vector<int32_t> shapeStarts;
  // Runs parallel to shapeStarts: 1 when the shape's last edge ends at the vertex where its first
  // edge starts, otherwise 0.
  std::vector<uint8_t> shapeClosed;
};

class BuildEdgesCases : public testing::TestWithParam<ShapeCase> {};

TEST_P(BuildEdgesCases, FindsShapesClosingContinuingAndRestarting) {
  const ShapeCase& c = GetParam();
  const EdgeOutlines outlines = BuildEdgesFromLineIndices(SharedLibrary(), c.lineIndices);
  EXPECT_EQ(outlines.edges, c.edges);
  EXPECT_EQ(outlines.shapeStarts, c.shapeStarts);
  EXPECT_EQ(outlines.shapeClosed, c.shapeClosed);
}

// A new shape begins when an edge does not start where the previous one ended, or when the
// previous edge closed its shape. ClosingForcesARestart shows the second rule: edge 1 ends at
// vertex 0, where the shape began, so edge 2 opens a new shape although it starts at that same
// vertex 0. The result is the starts 0 and 2 with the flags 1 and 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildEdgesCases,
    testing::Values(
        ShapeCase{"Empty", {}, {}, {0}, {0}}, ShapeCase{"SingleIndex", {4}, {}, {0}, {0}},
        ShapeCase{"OddLengthDropsTheLastIndex", {0, 1, 1, 2, 2}, {{0, 1}, {1, 2}}, {0}, {0}},
        ShapeCase{"OneOpenEdge", {0, 1}, {{0, 1}}, {0}, {0}},
        ShapeCase{"LoopOnItself", {0, 0}, {{0, 0}}, {0}, {1}},
        ShapeCase{"ClosedTriangle", {0, 1, 1, 2, 2, 0}, {{0, 1}, {1, 2}, {2, 0}}, {0}, {1}},
        ShapeCase{"TwoClosedTriangles",
                  {0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3},
                  {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}},
                  {0, 3},
                  {1, 1}},
        ShapeCase{"GapRestarts", {0, 1, 1, 2, 5, 6}, {{0, 1}, {1, 2}, {5, 6}}, {0, 2}, {0, 0}},
        ShapeCase{"ClosingForcesARestart", {0, 1, 1, 0, 0, 2}, {{0, 1}, {1, 0}, {0, 2}}, {0, 2}, {1, 0}},
        ShapeCase{"ContinuityIsOnlyWithThePreviousEnd", {0, 1, 0, 2}, {{0, 1}, {0, 2}}, {0, 1}, {0, 0}},
        ShapeCase{"SelfLoopAfterAnOpenShape", {0, 1, 3, 3, 3, 4}, {{0, 1}, {3, 3}, {3, 4}}, {0, 1, 2}, {0, 1, 0}}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// Long enough for the block copies of pairs and flags to run their wide
// loops and their byte tails.
TEST(BuildEdgesFromLineIndices, LongOpenChainAndManyClosedLoops) {
  std::vector<int32_t> chain;
  Edges chainEdges;
  // Each edge starts where the last one ended and none returns to vertex 0, so all 1001 edges stay
  // in one open shape.
  for (int32_t k = 0; k < 1001; ++k) {
    chain.insert(chain.end(), {k, k + 1});
    chainEdges.push_back({k, k + 1});
  }
  const EdgeOutlines one = BuildEdgesFromLineIndices(SharedLibrary(), chain);
  EXPECT_EQ(one.edges, chainEdges);
  EXPECT_EQ(one.shapeStarts, (std::vector<int32_t>{0}));
  EXPECT_EQ(one.shapeClosed, (std::vector<uint8_t>{0}));

  std::vector<int32_t> loops;
  std::vector<int32_t> starts;
  // Each loop goes from 10k to 10k + 1 and back, which is two edges. Shape k therefore starts at
  // edge 2k, and 37 loops give 74 edges. The step of 10 keeps the loops from sharing vertices.
  for (int32_t loop = 0; loop < 37; ++loop) {
    starts.push_back(2 * loop);
    loops.insert(loops.end(), {10 * loop, 10 * loop + 1, 10 * loop + 1, 10 * loop});
  }
  const EdgeOutlines many = BuildEdgesFromLineIndices(SharedLibrary(), loops);
  EXPECT_EQ(many.edges.size(), 74u);
  EXPECT_EQ(many.shapeStarts, starts);
  EXPECT_EQ(many.shapeClosed, std::vector<uint8_t>(37, 1));
}

// The number of shapes is known only after the scan, so the kernel scans into scratch arrays sized
// for one shape per edge, makes the two shape outputs at their exact size, frees the scratch and
// allocates the edges last.
TEST(BuildEdgesFromLineIndices, AllocatesAndDisposesInTheFixedOrder) {
  HostArray<int32_t> lines({0, 1, 1, 2, 5, 6});
  NativeArray edges = {}, starts = {}, closed = {};
  StartRecording();
  SharedLibrary().Call<Kernel::kBuildEdgesFromLineIndices>(lines.record(), &edges, &starts, &closed);
  const auto calls = StopRecording();
  const std::vector<std::string> allocation = {"UnsafeUtility::MallocTracked", "AtomicSafetyHandle::Create_Injected",
                                               "JobsUtility::get_AreHandlesPatched"};
  const std::vector<std::string> disposal = {
      "AtomicSafetyHandle::IsDefaultValue", "AtomicSafetyHandle::CheckDeallocateAndThrow_Injected",
      "AtomicSafetyHandle::IsTempMemoryHandle_Injected", "AtomicSafetyHandle::Release_Injected",
      "UnsafeUtility::FreeTracked"};
  std::vector<std::string> expected;
  // Four allocations of three calls fill positions 0 to 11, two disposals of five calls fill 12 to
  // 21, and the last allocation starts at 22. The fixed positions used below follow from this, so
  // a changed call sequence means working them out again.
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), allocation.begin(), allocation.end());
  for (int i = 0; i < 2; ++i) expected.insert(expected.end(), disposal.begin(), disposal.end());
  expected.insert(expected.end(), allocation.begin(), allocation.end());
  // An assertion that ends the test here, because the lines below index into the list and would
  // read past its end if it were shorter.
  ASSERT_EQ(Names(calls), expected);
  // Byte counts, alignments and labels: scratch starts (3 pairs), scratch
  // flags, shapeStarts and shapeClosed (2 shapes), then edges.
  EXPECT_EQ(calls[0].ToString(), "UnsafeUtility::MallocTracked(12, 4, 4, 0, 0)");
  EXPECT_EQ(calls[3].ToString(), "UnsafeUtility::MallocTracked(3, 1, 4, 0, 0)");
  EXPECT_EQ(calls[6].ToString(), "UnsafeUtility::MallocTracked(8, 4, 4, 0, 0)");
  EXPECT_EQ(calls[9].ToString(), "UnsafeUtility::MallocTracked(2, 1, 4, 0, 0)");
  // Three edges of two 4-byte indices each make 24 bytes.
  EXPECT_EQ(calls[22].ToString(), "UnsafeUtility::MallocTracked(24, 4, 4, 0, 0)");
  EXPECT_EQ(calls[16].ints.at(1), 4);  // scratch starts freed with its label
  EXPECT_EQ(calls[21].ints.at(1), 4);
  for (const NativeArray* record : {&edges, &starts, &closed}) {
    EXPECT_EQ(record->firstIndex, 0);
    EXPECT_EQ(record->lastIndex, record->length - 1);
    EXPECT_EQ(record->gap0, 0);
    EXPECT_EQ(record->allocator, 4);
    EXPECT_EQ(record->gap1, 0);
  }
  EXPECT_EQ(TakeArray<OutlineEdge>(&edges), (Edges{{0, 1}, {1, 2}, {5, 6}}));
  EXPECT_EQ(TakeArray<int32_t>(&starts), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(TakeArray<uint8_t>(&closed), (std::vector<uint8_t>{0, 0}));
}

// The scratch arrays get at least one entry, since empty input still yields one open shape
// starting at edge 0. Only the edges array has 0 bytes.
TEST(BuildEdgesFromLineIndices, EmptyInputStillUsesOneEntryScratch) {
  HostArray<int32_t> lines;
  NativeArray edges = {}, starts = {}, closed = {};
  StartRecording();
  SharedLibrary().Call<Kernel::kBuildEdgesFromLineIndices>(lines.record(), &edges, &starts, &closed);
  std::vector<std::string> mallocs;
  for (const HostCall& call : StopRecording()) {
    if (call.name == "UnsafeUtility::MallocTracked") mallocs.push_back(call.ToString());
  }
  EXPECT_EQ(mallocs, (std::vector<std::string>{
                         "UnsafeUtility::MallocTracked(4, 4, 4, 0, 0)", "UnsafeUtility::MallocTracked(1, 1, 4, 0, 0)",
                         "UnsafeUtility::MallocTracked(4, 4, 4, 0, 0)", "UnsafeUtility::MallocTracked(1, 1, 4, 0, 0)",
                         "UnsafeUtility::MallocTracked(0, 4, 4, 0, 0)"}));
  EXPECT_EQ(edges.lastIndex, -1);
  TakeArray<OutlineEdge>(&edges);
  TakeArray<int32_t>(&starts);
  TakeArray<uint8_t>(&closed);
}

// The very first scratch allocation is refused, so the list holds a single allocation before the
// abort and none of the three output records has been touched.
TEST(BuildEdgesFromLineIndices, InsideAJobFailsBeforeAnythingReachesTheOutputs) {
  HostArray<int32_t> lines({0, 1, 1, 2});
  NativeArray outputs[3];
  std::memset(outputs, 0x5C, sizeof outputs);
  SetInsideJob(true);
  StartRecording();
  const KernelReport report = ExpectReport([&] {
    SharedLibrary().Call<Kernel::kBuildEdgesFromLineIndices>(lines.record(), &outputs[0], &outputs[1], &outputs[2]);
  });
  const auto calls = StopRecording();
  SetInsideJob(false);
  EXPECT_EQ(report.typeName, "System.InvalidOperationException");
  EXPECT_EQ(report.message, "Jobs can only create Temp memory");
  EXPECT_EQ(Names(calls), (std::vector<std::string>{"UnsafeUtility::MallocTracked", "AtomicSafetyHandle::Create_Injected",
                                                    "JobsUtility::get_AreHandlesPatched", "burst_abort"}));
  NativeArray untouched[3];
  std::memset(untouched, 0x5C, sizeof untouched);
  EXPECT_EQ(std::memcmp(outputs, untouched, sizeof outputs), 0);
}

// The switch is set just before the call, because input arrays built after it could use up the
// failure, and it is put back at once so that later allocations succeed. The report comes before
// the starts record receives a block.
TEST(BuildEdgesFromLineIndices, NullBlockForAClearedArrayReportsDestination) {
  HostArray<int32_t> lines({0, 1});
  NativeArray edges = {}, starts = {}, closed = {};
  FailAllocationAfter(1);
  const KernelReport report = ExpectReport(
      [&] { SharedLibrary().Call<Kernel::kBuildEdgesFromLineIndices>(lines.record(), &edges, &starts, &closed); });
  FailAllocationAfter(0);
  EXPECT_EQ(report.typeName, "System.ArgumentNullException");
  EXPECT_EQ(report.message, "destination");
  EXPECT_EQ(starts.data, nullptr);
}

// ---------------------------------------------------------------- FlipShapeWinding

struct FlipCase {
  const char* name;
  // Shape i covers the edges from its entry up to, but not including, the next entry. The last
  // shape runs to the end of the edges, and a negative entry ends the list.
  std::vector<int32_t> shapeStarts;
  Edges edges;
  Edges flipped;
};

class FlipShapeWindingCases : public testing::TestWithParam<FlipCase> {};

// A flip reverses the order of a shape's edges and swaps the two ends of each. Both steps undo
// themselves on the same range, so a second flip with the same starts must give back the input.
TEST_P(FlipShapeWindingCases, ReversesEveryShapeAndFlippingTwiceRestores) {
  const FlipCase& c = GetParam();
  const Edges once = FlipShapeWinding(SharedLibrary(), c.shapeStarts, c.edges);
  EXPECT_EQ(once, c.flipped);
  EXPECT_EQ(FlipShapeWinding(SharedLibrary(), c.shapeStarts, once), c.edges);
}

// In EmptyAndBackwardRangesStay the starts 1, 1, 0 give the ranges 1 to 1, which is empty, 1 to 0,
// which runs backward, and 0 to 3. Only the last one is rewritten, so the result equals that of a
// single shape over all three edges.
INSTANTIATE_TEST_SUITE_P(
    Table, FlipShapeWindingCases,
    testing::Values(
        FlipCase{"NoShapes", {}, {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}},
        FlipCase{"FirstEntryNegative", {-1, 0}, {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}},
        FlipCase{"ClosedTriangle", {0}, {{0, 1}, {1, 2}, {2, 0}}, {{0, 2}, {2, 1}, {1, 0}}},
        FlipCase{"OpenChain", {0}, {{0, 1}, {1, 2}}, {{2, 1}, {1, 0}}},
        FlipCase{"TwoShapes",
                 {0, 2},
                 {{0, 1}, {1, 2}, {5, 6}, {6, 7}, {7, 5}},
                 {{2, 1}, {1, 0}, {5, 7}, {7, 6}, {6, 5}}},
        // A negative entry ends shape 0 (which then runs to the last edge)
        // and the list; the list [0] ended by its length does the same.
        FlipCase{"EndedByANegativeEntry", {0, -1, 2}, {{0, 1}, {1, 2}, {2, 3}}, {{3, 2}, {2, 1}, {1, 0}}},
        FlipCase{"EndedByItsLength", {0}, {{0, 1}, {1, 2}, {2, 3}}, {{3, 2}, {2, 1}, {1, 0}}},
        FlipCase{"OneEdgeShape", {0, 1}, {{4, 9}, {1, 2}}, {{9, 4}, {2, 1}}},
        FlipCase{"EmptyAndBackwardRangesStay", {1, 1, 0}, {{0, 1}, {1, 2}, {2, 3}}, {{3, 2}, {2, 1}, {1, 0}}}),
    [](const testing::TestParamInfo<FlipCase>& info) { return std::string(info.param.name); });

// Ranges are not tested up front. Shape 0 covers edges 0 and 1 and is rewritten first; shape 1
// covers 2 to 5, and its far end, 6 - 1 = 5, is the index reported against the 4 edges.
TEST(FlipShapeWinding, RangePastTheEdgesReportsAfterEarlierShapesWereRewritten) {
  HostArray<int32_t> starts({0, 2, 6});
  HostArray<OutlineEdge> edges({{0, 1}, {1, 2}, {2, 3}, {3, 2}});
  const KernelReport report =
      ExpectReport([&] { SharedLibrary().Call<Kernel::kFlipShapeWinding>(starts.record(), edges.record()); });
  EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
  EXPECT_EQ(report.message, "Index 5 is out of range of '4' Length.");
  EXPECT_EQ(edges.values(), (Edges{{2, 1}, {1, 0}, {2, 3}, {3, 2}}));
}

// Index 0 lies within the length of 4 but outside the narrowed range 2 to 3, which selects the
// longer message instead of the plain length report. The first edge is refused on reading, so
// nothing has been written.
TEST(FlipShapeWinding, NarrowedRecordGivesTheRestrictedRangeReport) {
  HostArray<int32_t> starts({0, 2});
  HostArray<OutlineEdge> edges({{0, 1}, {1, 2}, {2, 0}, {7, 8}});
  edges.Narrow(2, 3);
  const KernelReport report =
      ExpectReport([&] { SharedLibrary().Call<Kernel::kFlipShapeWinding>(starts.record(), edges.record()); });
  EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
  EXPECT_EQ(report.message,
            "Index 0 is out of restricted IJobParallelFor range [2...3] in ReadWriteBuffer.\n" + kRestrictedExplanation);
  EXPECT_EQ(edges.values()[0], (OutlineEdge{0, 1}));
}

// Edges are swapped in pairs from the outside in: both are read, then both are written. Entry 1 of
// the starts is read twice, as the end of shape 0 and again as the start of shape 1. Shape 1 has
// the single edge 2, which is its own partner and so is read and written once, turning (5,6) into
// (6,5).
TEST(FlipShapeWinding, EveryAccessIsCheckedInOrder) {
  HostArray<int32_t> starts({0, 2});
  HostArray<OutlineEdge> edges({{0, 1}, {1, 2}, {5, 6}});
  SetHandlePolicy(starts.record()->safety, HandlePolicy{.routeReads = true});
  SetHandlePolicy(edges.record()->safety, HandlePolicy{.routeReads = true, .routeWrites = true});
  StartRecording();
  SharedLibrary().Call<Kernel::kFlipShapeWinding>(starts.record(), edges.record());
  const auto calls = StopRecording();
  const std::string readStarts = "AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected";
  const std::string writeName = "AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected";
  ASSERT_EQ(Names(calls), (std::vector<std::string>{readStarts, readStarts, readStarts, readStarts, writeName,
                                                    writeName, readStarts, readStarts, writeName}));
  // Which array each check was for: starts[0], starts[1], edge 0, edge 1,
  // edge 0, edge 1, starts[1], then edge 2 read and written.
  const int64_t s = reinterpret_cast<intptr_t>(starts.record()->safety.versionCell);
  const int64_t e = reinterpret_cast<intptr_t>(edges.record()->safety.versionCell);
  std::vector<int64_t> cells;
  // Reads of both arrays go by the same name, so the first argument, the address of the handle's
  // version cell, is what tells them apart.
  for (const HostCall& call : calls) cells.push_back(call.ints.at(0));
  EXPECT_EQ(cells, (std::vector<int64_t>{s, s, e, e, e, e, s, e, e}));
  EXPECT_EQ(edges.values(), (Edges{{2, 1}, {1, 0}, {6, 5}}));
}

// Both edges are read before the first write is attempted, and that write is refused before it
// stores anything, so the edges keep their input values.
TEST(FlipShapeWinding, HostRefusingAWriteEndsTheCall) {
  HostArray<int32_t> starts({0});
  HostArray<OutlineEdge> edges({{0, 1}, {1, 2}});
  SetHandlePolicy(edges.record()->safety, HandlePolicy{.routeWrites = true, .denyWrites = true});
  const KernelReport report =
      ExpectReport([&] { SharedLibrary().Call<Kernel::kFlipShapeWinding>(starts.record(), edges.record()); });
  EXPECT_TRUE(report.fromHostCheck);
  EXPECT_EQ(edges.values(), (Edges{{0, 1}, {1, 2}}));
}

// ---------------------------------------------------------------- MeasureLocalBounds

struct BoundsCase {
  const char* name;
  std::vector<Vec3> positions;
  // The center is the midpoint of the smallest and largest coordinate, and the extents are half
  // their distance. The z parts stay 0.
  LocalBounds expected;
};

class MeasureLocalBoundsCases : public testing::TestWithParam<BoundsCase> {};

// NaN never equals itself, so two NaNs are matched explicitly. Other values must be exactly equal,
// which works here because the expected results have exact float values.
bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST_P(MeasureLocalBoundsCases, MeasuresXAndYOnly) {
  const BoundsCase& c = GetParam();
  const LocalBounds bounds = MeasureLocalBounds(SharedLibrary(), c.positions);
  const float got[6] = {bounds.center.x, bounds.center.y, bounds.center.z,
                        bounds.extents.x, bounds.extents.y, bounds.extents.z};
  const float want[6] = {c.expected.center.x, c.expected.center.y, c.expected.center.z,
                         c.expected.extents.x, c.expected.extents.y, c.expected.extents.z};
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(SameFloat(got[i], want[i])) << i << ": " << got[i] << " vs " << want[i];
}

const float kNaN = std::nanf("");

// TwoPoints has x from -1 to 3 and y from 0 to 4, so the center is (1, 2) and the extents are (2,
// 2). The NaN cases fix how the running minimum and maximum treat it: a NaN replaces both, and the
// next number replaces the NaN. With x values 1, NaN, 5 the 1 is forgotten, which leaves center 5
// and extent 0, while a NaN in last place stays in the result.
INSTANTIATE_TEST_SUITE_P(
    Table, MeasureLocalBoundsCases,
    testing::Values(BoundsCase{"Empty", {}, {{0, 0, 0}, {0, 0, 0}}},
                    BoundsCase{"OnePoint", {{3, -2, 9}}, {{3, -2, 0}, {0, 0, 0}}},
                    BoundsCase{"TwoPoints", {{-1, 4, 0}, {3, 0, 0}}, {{1, 2, 0}, {2, 2, 0}}},
                    BoundsCase{"ZIgnored", {{-1, 4, 100}, {3, 0, -50}}, {{1, 2, 0}, {2, 2, 0}}},
                    BoundsCase{"NaNLast", {{1, 1, 0}, {kNaN, 2, 0}}, {{kNaN, 1.5f, 0}, {kNaN, 0.5f, 0}}},
                    BoundsCase{"NaNReplacedByTheNext", {{1, 0, 0}, {kNaN, 0, 0}, {5, 0, 0}}, {{5, 0, 0}, {0, 0, 0}}}),
    [](const testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
}  // namespace outlinemesh
