// The two clipping kernels against a scripted clipper and offsetter: what
// the library hands to the engine entries, how it takes their answers apart,
// and which host calls it makes around them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/clipping_kernels.h"
#include "host/host_arrays.h"
#include "host/library.h"
#include "host/test_controls.h"
#include "tests/kernel_report_support.h"

using namespace outlinemesh::host::test_controls;

namespace outlinemesh::host {
namespace {

using XY = std::pair<float, float>;
using Pair = std::pair<int32_t, int32_t>;

// The path parameters reach both engine entries as an untyped pointer, and ReadInput casts it to
// this layout. It is eight bytes for each path, so two paths explain the "alloc 16/4/4" of a
// parameter array in the traces.
struct PathParams {
  int32_t first, second;
};

// What one engine call was given, copied when the call came in.
struct EngineCall {
  // True when both output addresses were null and both output counts were zero on entry. It has to
  // be sampled before Answer writes to those cells.
  bool outCellsZeroed = false;
  // The three addresses are kept as identities: tests compare them or turn them into names for
  // Trace. The arrays behind them are disposed before the kernel returns, so they must not be read
  // through later; the copies in points, sizes and params serve for that.
  const void* pointsAddress = nullptr;
  const void* sizesAddress = nullptr;
  const void* paramsAddress = nullptr;
  int32_t pointCount = 0;
  int32_t pathCount = 0;
  std::vector<XY> points;
  std::vector<int32_t> sizes;
  std::vector<Pair> params;
  // The clipper's own arguments.
  std::array<int32_t, 5> settings = {};
  // Set by the clipper fake alone. The offsetter takes its scale as a double, which lands in the
  // last entry of reals.
  float scale = 0.0f;
  // Whether the 16 bytes behind the clipper's record argument were all zero when the call came in.
  bool recordZeroed = false;
  // The offsetter's: distance, miter limit, arc tolerance, fourth, scale.
  std::array<double, 5> reals = {};
  // Both fakes fill this one, each from its own bool argument.
  bool flag = false;
};

// An answer the fake hands back; counts and addresses can be overridden to
// answer things a real clipper would not.
struct ScriptedAnswer {
  std::vector<Vec2> points;
  std::vector<int32_t> sizes;
  // When unset, the count is the size of the matching vector. Setting it alone makes count and
  // data disagree, for example -1 with no points at all.
  std::optional<int32_t> pointCount;
  std::optional<int32_t> pathCount;
  // Hides the address but leaves the count as it is, so three scripted points can be announced
  // together with a null pointer.
  bool nullPoints = false;
  bool nullSizes = false;
};

// Holds the scripted answers and the log of what arrived. The answers are handed out as pointers
// into these vectors, so a script must not be changed while a kernel runs, and a cleanup can be
// checked by comparing its addresses with data().
struct FakeEngine {
  ScriptedAnswer clipAnswer;
  ScriptedAnswer offsetAnswer;
  std::vector<EngineCall> clipCalls;
  std::vector<EngineCall> offsetCalls;
  // Each entry is the points address followed by the sizes address, in the order the cleanup entry
  // receives them.
  std::vector<std::pair<void*, void*>> clipCleanups;
  std::vector<std::pair<void*, void*>> offsetCleanups;
};

// Global because the engine entries are plain functions without a context argument, which leaves
// them no other way to reach the script. SetUp replaces it for each test, and tests that loop over
// cases replace it again so that logs do not add up.
FakeEngine fake;

// Captures the part of the argument list that both engine entries share. With counts of zero the
// loops do not run, so the input pointers are not read and an empty path set may come with any
// address.
EngineCall ReadInput(void** outPoints, int32_t* outPointCount, void** outSizes, int32_t* outPathCount,
                     const void* points, int32_t pointCount, const int32_t* sizes, const void* params,
                     int32_t pathCount) {
  EngineCall call;
  call.outCellsZeroed = *outPoints == nullptr && *outPointCount == 0 && *outSizes == nullptr && *outPathCount == 0;
  call.pointsAddress = points;
  call.sizesAddress = sizes;
  call.paramsAddress = params;
  call.pointCount = pointCount;
  call.pathCount = pathCount;
  const auto* pointList = static_cast<const Vec2*>(points);
  // Copies as many points as were announced, not as many as the sizes add up to. The trailing
  // index test relies on this to see a fourth point that belongs to no path.
  for (int32_t i = 0; i < pointCount; ++i) call.points.emplace_back(pointList[i].x, pointList[i].y);
  const auto* paramList = static_cast<const PathParams*>(params);
  for (int32_t i = 0; i < pathCount; ++i) {
    call.sizes.push_back(sizes[i]);
    call.params.emplace_back(paramList[i].first, paramList[i].second);
  }
  return call;
}

// Lends out the script's own storage instead of allocating. The answer is taken by non-const
// reference because the output cells are void pointers, which a const vector's data() would not
// convert to.
void Answer(ScriptedAnswer& answer, void** outPoints, int32_t* outPointCount, void** outSizes,
            int32_t* outPathCount) {
  *outPoints = answer.nullPoints || answer.points.empty() ? nullptr : answer.points.data();
  *outSizes = answer.nullSizes || answer.sizes.empty() ? nullptr : answer.sizes.data();
  *outPointCount = answer.pointCount.value_or(static_cast<int32_t>(answer.points.size()));
  *outPathCount = answer.pathCount.value_or(static_cast<int32_t>(answer.sizes.size()));
}

// Stands in for the clipper entry: it logs the arguments, dirties the record and then answers. The
// log entry is complete before Answer touches the output cells.
void FakeExecute(void** outPoints, int32_t* outPointCount, void** outSizes, int32_t* outPathCount,
                 const void* points, int32_t pointCount, const int32_t* sizes, const void* params, int32_t pathCount,
                 const void* settings, float scale, bool flag, void* record) {
  EngineCall call =
      ReadInput(outPoints, outPointCount, outSizes, outPathCount, points, pointCount, sizes, params, pathCount);
  // Copies 20 bytes, five 32-bit integers, so the caller's settings block must be at least that
  // long.
  std::memcpy(call.settings.data(), settings, sizeof(call.settings));
  call.scale = scale;
  call.flag = flag;
  const std::array<unsigned char, 16> zero = {};
  call.recordZeroed = std::memcmp(record, zero.data(), 16) == 0;
  // Overwrites the record after checking it, as an engine that uses it would. Were the same bytes
  // passed to another call without being cleared, recordZeroed would come out false there.
  std::memset(record, 0x5a, 16);
  fake.clipCalls.push_back(call);
  Answer(fake.clipAnswer, outPoints, outPointCount, outSizes, outPathCount);
}

// Stands in for the offsetter entry. It has no settings block and no record; its own arguments are
// five doubles and a flag.
void FakeOffsetExecute(void** outPoints, int32_t* outPointCount, void** outSizes, int32_t* outPathCount,
                       const void* points, int32_t pointCount, const int32_t* sizes, const void* params,
                       int32_t pathCount, double distance, double miterLimit, double arcTolerance, double fourth,
                       double scale, bool flag) {
  EngineCall call =
      ReadInput(outPoints, outPointCount, outSizes, outPathCount, points, pointCount, sizes, params, pathCount);
  call.reals = {distance, miterLimit, arcTolerance, fourth, scale};
  call.flag = flag;
  fake.offsetCalls.push_back(call);
  Answer(fake.offsetAnswer, outPoints, outPointCount, outSizes, outPathCount);
}

// The cleanups log their arguments and release nothing, because the memory belongs to the vectors
// of the scripted answer.
void FakeCleanup(void* points, void* sizes) { fake.clipCleanups.emplace_back(points, sizes); }
void FakeOffsetCleanup(void* points, void* sizes) { fake.offsetCleanups.emplace_back(points, sizes); }

// Drops z after checking that it is zero. The input vertices all have z = 9, so a kernel that
// carried the input depth into its result would fail here.
std::vector<XY> XYOf(const std::vector<Vec3>& positions) {
  std::vector<XY> result;
  for (const Vec3& p : positions) {
    EXPECT_EQ(p.z, 0.0f);
    result.emplace_back(p.x, p.y);
  }
  return result;
}

// Turns edges into standard pairs, which can be compared as whole vectors and printed by the test
// framework.
std::vector<Pair> PairsOf(const std::vector<OutlineEdge>& edges) {
  std::vector<Pair> result;
  for (const OutlineEdge& e : edges) result.emplace_back(e.from, e.to);
  return result;
}

// Gives a pointer the 64-bit integer form that recorded host calls keep in ints, so the two can be
// compared.
int64_t AddressOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// The allocations, frees and engine calls of a recording, in order. Frees
// are named by the addresses the test knows, "?" otherwise.
std::vector<std::string> Trace(const std::vector<HostCall>& calls, const std::map<int64_t, std::string>& names) {
  std::vector<std::string> trace;
  for (const HostCall& call : calls) {
    if (call.name == "UnsafeUtility::MallocTracked") {
      // Joins the first three recorded integers, beginning with the size in bytes. Six points of
      // two floats give "48/4/4", while a single byte flag gives "1/1/4".
      trace.push_back("alloc " + std::to_string(call.ints[0]) + "/" + std::to_string(call.ints[1]) + "/" +
                      std::to_string(call.ints[2]));
    } else if (call.name == "UnsafeUtility::FreeTracked") {
      // Scratch blocks that were not passed to an engine have addresses the test cannot learn, so
      // their frees show as "?" and only their position in the sequence is checked.
      auto found = names.find(call.ints[0]);
      trace.push_back("free " + (found == names.end() ? std::string("?") : found->second));
    } else if (call.name == "Clipper2D::Internal_Execute_Injected") {
      trace.push_back("clip");
    } else if (call.name == "Clipper2D::Internal_Execute_Cleanup") {
      trace.push_back("clip cleanup");
    } else if (call.name == "ClipperOffset2D::Internal_Execute") {
      trace.push_back("offset");
    } else if (call.name == "ClipperOffset2D::Internal_Execute_Cleanup") {
      trace.push_back("offset cleanup");
    }
  }
  return trace;
}

int CountCalls(const std::vector<HostCall>& calls, const std::string& name) {
  int count = 0;
  for (const HostCall& call : calls) count += call.name == name ? 1 : 0;
  return count;
}

// The four vertices differ in both x and y except for the shared y of the first two, so a wrongly
// gathered vertex shows up in the expected point lists. The z of 9 is there for XYOf to catch.
const Vec3 kP0{1.0f, 2.0f, 9.0f};
const Vec3 kP1{5.0f, 2.0f, 9.0f};
const Vec3 kP2{3.0f, 7.5f, 9.0f};
const Vec3 kP3{-4.0f, 0.25f, 9.0f};

// Installs the fakes around each test and keeps a baseline of live blocks, against which
// ExpectNoLeaks compares at the end.
class ClippingKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeEngine{};
    SetClipperFunctions({&FakeExecute, &FakeCleanup, &FakeOffsetExecute, &FakeOffsetCleanup});
    SetInsideJob(false);
    // Taken as a baseline because the library is shared between tests and blocks may already be
    // alive; the leak check compares with this number and not with zero.
    liveBlocks_ = Allocations().liveBlocks;
  }
  // The handle flags, the job state and the clipper functions are settings outside the fixture
  // object. They are put back here even when an assertion ended the test early, so that the next
  // test starts from the defaults.
  void TearDown() override {
    SetNewHandleFlags(0);
    SetInsideJob(false);
    UseDefaultClipper();
  }
  // Every array of a normal call is disposed or taken by the wrapper.
  void ExpectNoLeaks() const { EXPECT_EQ(Allocations().liveBlocks, liveBlocks_); }

  Library& library_ = SharedLibrary();
  int64_t liveBlocks_ = 0;
};

// ---- BuildOutlinesFromTriangles ----

TEST_F(ClippingKernels, TrianglesGoToTheClipperAsOneCallAndAThreePointAnswerBecomesOneLoop) {
  // The answer has nothing to do with the input triangles. That keeps the two halves apart: the
  // engine call is checked against the input, and the outlines against the script.
  fake.clipAnswer.points = {{10, 11}, {12, 13}, {14, 15}};
  fake.clipAnswer.sizes = {3};
  StartRecording();
  const Outlines out = BuildOutlinesFromTriangles(library_, {kP0, kP1, kP2, kP3}, {0, 1, 2, 2, 3, 0});
  const std::vector<HostCall> calls = StopRecording();

  ASSERT_EQ(fake.clipCalls.size(), 1u);
  const EngineCall& call = fake.clipCalls[0];
  EXPECT_TRUE(call.outCellsZeroed);
  EXPECT_EQ(call.pointCount, 6);
  EXPECT_EQ(call.pathCount, 2);
  // Vertices are written out once for each index, not shared: indices 0 1 2 2 3 0 give six points,
  // with kP2 and kP0 appearing twice.
  EXPECT_EQ(call.points, (std::vector<XY>{{1, 2}, {5, 2}, {3, 7.5f}, {3, 7.5f}, {-4, 0.25f}, {1, 2}}));
  EXPECT_EQ(call.sizes, (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(call.params, (std::vector<Pair>{{0, 1}, {0, 1}}));
  EXPECT_EQ(call.settings, (std::array<int32_t, 5>{0, 1, 0, 0, 0}));
  EXPECT_EQ(call.scale, 65536.0f);
  EXPECT_FALSE(call.flag);
  EXPECT_TRUE(call.recordZeroed);
  EXPECT_TRUE(fake.offsetCalls.empty());
  ASSERT_EQ(fake.clipCleanups.size(), 1u);
  // The cleanup must receive the engine's own addresses, not those of the library's copies, since
  // it is the engine that owns this memory.
  EXPECT_EQ(fake.clipCleanups[0].first, fake.clipAnswer.points.data());
  EXPECT_EQ(fake.clipCleanups[0].second, fake.clipAnswer.sizes.data());

  EXPECT_EQ(XYOf(out.positions), (std::vector<XY>{{10, 11}, {12, 13}, {14, 15}}));
  // Edge i ends at point i and starts at the point before it, so the first edge is the one that
  // closes the loop, from 2 to 0. Loops from the offsetter are numbered the other way, with the
  // closing edge last.
  EXPECT_EQ(PairsOf(out.edges), (std::vector<Pair>{{2, 0}, {0, 1}, {1, 2}}));
  EXPECT_EQ(out.shapeStarts, (std::vector<int32_t>{0}));
  EXPECT_EQ(out.shapeClosed, (std::vector<uint8_t>{1}));

  // Scratch arrays, the extra record, the engine call, the copied answer
  // (sizes before points), the cleanup, the scratch disposes, the four
  // outputs, then the three result arrays.
  const std::map<int64_t, std::string> names = {{AddressOf(call.pointsAddress), "pathPoints"},
                                                {AddressOf(call.sizesAddress), "pathSizes"},
                                                {AddressOf(call.paramsAddress), "pathParams"}};
  // The sizes follow from the counts: 6 points of 8 bytes, 2 path sizes, 2 parameter pairs and a
  // 16-byte record. The answer needs 4 bytes for one size and 24 for three points. The outputs are
  // 3 positions of 12 bytes, 3 edges of 8, one start and one closed flag. The four outputs have no
  // free in the trace because the wrapper takes them.
  EXPECT_EQ(Trace(calls, names),
            (std::vector<std::string>{"alloc 48/4/4", "alloc 8/4/4", "alloc 16/4/4", "alloc 16/4/4", "clip",
                                      "alloc 4/4/4", "alloc 24/4/4", "clip cleanup", "free pathPoints",
                                      "free pathSizes", "free pathParams", "alloc 36/4/4", "alloc 24/4/4",
                                      "alloc 4/4/4", "alloc 1/1/4", "free ?", "free ?", "free ?"}));
  // The flag and the scale as the host entry received them by value.
  for (const HostCall& host : calls) {
    if (host.name != "Clipper2D::Internal_Execute_Injected") continue;
    // The integer and pointer arguments are recorded apart from the reals. Nine pointers and
    // counts and then the settings pointer come before the flag, which puts it at index 10.
    EXPECT_EQ(host.ints[10], 0);
    EXPECT_EQ(host.reals, (std::vector<double>{65536.0}));
  }
  ExpectNoLeaks();
}

TEST_F(ClippingKernels, TwoAnsweredPathsShareOneNumbering) {
  fake.clipAnswer.points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {9, 9}, {8, 9}, {8, 8}};
  fake.clipAnswer.sizes = {4, 3};
  const Outlines out = BuildOutlinesFromTriangles(library_, {kP0, kP1, kP2}, {0, 1, 2});
  EXPECT_EQ(XYOf(out.positions), (std::vector<XY>{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {9, 9}, {8, 9}, {8, 8}}));
  // Point numbers run on across paths. The second path covers points 4 to 6, so its closing edge
  // is 6 to 4 and its shape start is 4.
  EXPECT_EQ(PairsOf(out.edges), (std::vector<Pair>{{3, 0}, {0, 1}, {1, 2}, {2, 3}, {6, 4}, {4, 5}, {5, 6}}));
  EXPECT_EQ(out.shapeStarts, (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(out.shapeClosed, (std::vector<uint8_t>{1, 1}));
  ExpectNoLeaks();
}

TEST_F(ClippingKernels, TrailingIndexIsCountedButNeitherReadNorValidated) {
  // The fourth index is far outside the positions: it belongs to no
  // triangle, so it is not read and not tested.
  BuildOutlinesFromTriangles(library_, {kP0, kP1, kP2}, {2, 0, 1, 1000});
  ASSERT_EQ(fake.clipCalls.size(), 1u);
  const EngineCall& call = fake.clipCalls[0];
  // The point array is sized by the index count, 4, while the path count is the whole number of
  // triangles, 4 / 3 = 1.
  EXPECT_EQ(call.pointCount, 4);
  EXPECT_EQ(call.pathCount, 1);
  // The slot of the leftover index is handed over as zeros. The single path has size 3, so the
  // point lies outside what the sizes describe.
  EXPECT_EQ(call.points, (std::vector<XY>{{3, 7.5f}, {1, 2}, {5, 2}, {0, 0}}));
  EXPECT_EQ(call.sizes, (std::vector<int32_t>{3}));
  ExpectNoLeaks();
}

TEST_F(ClippingKernels, EmptyOrNonPositiveAnswersSkipTheCleanup) {
  struct Case {
    const char* name;
    std::vector<int32_t> indices;
    ScriptedAnswer answer;
  };
  const Case cases[] = {
      {"no triangles", {}, {}},
      {"zero points", {0, 1, 2}, {}},
      // A negative point count is an empty answer whatever the path count says.
      {"negative points", {0, 1, 2}, {{}, {}, -1, 5, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call logs grow with each case, so without this reset the check for exactly one clipper
    // call would fail from the second case on.
    fake = FakeEngine{};
    fake.clipAnswer = c.answer;
    StartRecording();
    const Outlines out = BuildOutlinesFromTriangles(library_, {kP0, kP1, kP2}, c.indices);
    const std::vector<HostCall> calls = StopRecording();
    ASSERT_EQ(fake.clipCalls.size(), 1u);
    // The clipper is called even with no triangles at all, then with zero points and zero paths.
    // There is no early return for empty input.
    EXPECT_EQ(fake.clipCalls[0].pointCount, static_cast<int32_t>(c.indices.size()));
    EXPECT_EQ(fake.clipCalls[0].pathCount, static_cast<int32_t>(c.indices.size() / 3));
    EXPECT_TRUE(fake.clipCleanups.empty());
    EXPECT_EQ(CountCalls(calls, "Clipper2D::Internal_Execute_Cleanup"), 0);
    EXPECT_TRUE(out.positions.empty());
    EXPECT_TRUE(out.edges.empty());
    EXPECT_TRUE(out.shapeStarts.empty());
    EXPECT_TRUE(out.shapeClosed.empty());
    // Scratch, extra, both result arrays (still made, empty) and the outputs.
    EXPECT_EQ(CountCalls(calls, "UnsafeUtility::MallocTracked"), 3 + 1 + 2 + 4);
    ExpectNoLeaks();
  }
}

TEST_F(ClippingKernels, NullHostArrayWithAPositiveCountReportsSource) {
  struct Case {
    const char* name;
    bool offsetter;
    bool nullPoints;
  };
  const Case cases[] = {
      {"clipper points", false, true},
      {"clipper sizes", false, false},
      {"offsetter points", true, true},
      {"offsetter sizes", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeEngine{};
    ScriptedAnswer& answer = c.offsetter ? fake.offsetAnswer : fake.clipAnswer;
    answer.points = {{0, 0}, {1, 0}, {0, 1}};
    answer.sizes = {3};
    // Exactly one of the two addresses is null in each case, while the counts stay at three points
    // and one path. This shows that each array is checked by itself.
    answer.nullPoints = c.nullPoints;
    answer.nullSizes = !c.nullPoints;
    const KernelReport report = ExpectReport([&] {
      if (c.offsetter) {
        // A single closed shape goes to the offsetter without a clipper call, so the scripted
        // offset answer is the first one this kernel meets.
        ClipAndOffsetOutlines(library_, {kP0, kP1, kP2}, {{0, 1}, {1, 2}, {2, 0}}, {0}, {1}, 1.0f);
      } else {
        BuildOutlinesFromTriangles(library_, {kP0, kP1, kP2}, {0, 1, 2});
      }
    });
    EXPECT_EQ(report.typeName, "System.ArgumentNullException");
    EXPECT_EQ(report.message, "source");
    EXPECT_FALSE(report.fromHostCheck);
    // The call ends before the cleanup.
    EXPECT_TRUE(fake.clipCleanups.empty());
    EXPECT_TRUE(fake.offsetCleanups.empty());
  }
}

TEST_F(ClippingKernels, NegativeOffsetCountEndsTheCallWithTheLengthReport) {
  // The other count stays 0, from the empty vectors, so each pass tests one negative count alone.
  // The clipper path differs: there a negative point count is taken as an empty answer and gives
  // no report.
  for (bool negativePoints : {true, false}) {
    SCOPED_TRACE(negativePoints ? "points" : "paths");
    fake = FakeEngine{};
    if (negativePoints) {
      fake.offsetAnswer.pointCount = -2;
    } else {
      fake.offsetAnswer.pathCount = -2;
    }
    const KernelReport report = ExpectReport(
        [&] { ClipAndOffsetOutlines(library_, {kP0, kP1, kP2}, {{0, 1}, {1, 2}, {2, 0}}, {0}, {1}, 1.0f); });
    EXPECT_EQ(report.typeName, "System.ArgumentOutOfRangeException");
    EXPECT_EQ(report.message, "lengthLength must be >= 0");
    EXPECT_TRUE(fake.offsetCleanups.empty());
  }
}

TEST_F(ClippingKernels, InsideAJobTheFirstAllocationFails) {
  SetInsideJob(true);
  StartRecording();
  const KernelReport report = ExpectReport([&] { BuildOutlinesFromTriangles(library_, {kP0, kP1, kP2}, {0, 1, 2}); });
  const std::vector<HostCall> calls = StopRecording();
  EXPECT_EQ(report.typeName, "System.InvalidOperationException");
  EXPECT_EQ(report.message, "Jobs can only create Temp memory");
  // The failing request is itself recorded, so the count is 1 and not 0. A second allocation would
  // mean that the kernel had carried on after the failure.
  EXPECT_EQ(CountCalls(calls, "UnsafeUtility::MallocTracked"), 1);
  EXPECT_TRUE(fake.clipCalls.empty());
}

TEST_F(ClippingKernels, TriangleReadOutsideANarrowedRangeGivesTheIndexReport) {
  HostArray<Vec3> positions({kP0, kP1, kP2});
  HostArray<int32_t> indices({0, 1, 2, 2, 1, 0});
  // Both bounds are inclusive, so entries 0 to 3 may be read although the array holds six. The
  // first triangle and the start of the second pass, and the read of entry 4 fails. The stored
  // values are all valid vertex indices, which leaves the position of the read as the sole cause.
  indices.Narrow(0, 3);
  NativeArray outPositions = {}, outEdges = {}, outStarts = {}, outClosed = {};
  const KernelReport report = ExpectReport([&] {
    // The kernel is called directly because the wrapper takes plain vectors and has no way to pass
    // an array with a narrowed range.
    library_.Call<Kernel::kBuildOutlinesFromTriangles>(positions.record(), indices.record(), false, &outPositions,
                  &outEdges, &outStarts, &outClosed);
  });
  EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
  // Compares the first line alone, since the report may go on after it. Without a line break, find
  // returns npos and substr keeps the whole message.
  EXPECT_EQ(report.message.substr(0, report.message.find('\n')),
            "Index 4 is out of restricted IJobParallelFor range [0...3] in ReadWriteBuffer.");
  EXPECT_TRUE(fake.clipCalls.empty());
}

// Mend: vertex indices are tested against the positions before anything is
// allocated, and a bad one gets the index report for the positions.
TEST_F(ClippingKernels, TriangleIndexOutsideThePositionsIsReportedBeforeAnyWork) {
  // The cases cover the first index past the end, 3 with three positions, then a negative one and
  // a far one. The last two sit in the second triangle, so testing just the first would not be
  // enough.
  struct Case {
    std::vector<int32_t> indices;
    const char* message;
  };
  const Case cases[] = {
      {{0, 1, 3}, "Index 3 is out of range of '3' Length."},
      {{0, 1, 2, 2, -1, 0}, "Index -1 is out of range of '3' Length."},
      {{0, 1, 2, 1000000, 1, 0}, "Index 1000000 is out of range of '3' Length."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fake = FakeEngine{};
    StartRecording();
    const KernelReport report = ExpectReport([&] { BuildOutlinesFromTriangles(library_, {kP0, kP1, kP2}, c.indices); });
    const std::vector<HostCall> calls = StopRecording();
    EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
    EXPECT_EQ(report.message, c.message);
    // Since the report ends the call before the first allocation, there is no scratch to dispose,
    // and the leak check after the loop holds.
    EXPECT_EQ(CountCalls(calls, "UnsafeUtility::MallocTracked"), 0);
    EXPECT_TRUE(fake.clipCalls.empty());
  }
  ExpectNoLeaks();
}

TEST_F(ClippingKernels, NarrowedPositionsGetTheRestrictedTextForANegativeIndex) {
  HostArray<Vec3> positions({kP0, kP1, kP2, kP3});
  // Leaves positions 1 and 2 in range out of four. The index list begins with 0, outside that
  // range, yet the report has to name -1.
  positions.Narrow(1, 2);
  HostArray<int32_t> indices({0, -1, 2});
  NativeArray outPositions = {}, outEdges = {}, outStarts = {}, outClosed = {};
  const KernelReport report = ExpectReport([&] {
    library_.Call<Kernel::kBuildOutlinesFromTriangles>(positions.record(), indices.record(), false, &outPositions,
                  &outEdges, &outStarts, &outClosed);
  });
  EXPECT_EQ(report.message.substr(0, report.message.find('\n')),
            "Index -1 is out of restricted IJobParallelFor range [1...2] in ReadWriteBuffer.");
  // Index 0 is outside the narrowed range but inside the memory: not a fault.
  EXPECT_TRUE(fake.clipCalls.empty());
}

// ---- ClipAndOffsetOutlines ----

// The offsetter's own arguments, the same in every call.
void ExpectOffsetArguments(const EngineCall& call, double distance) {
  EXPECT_TRUE(call.outCellsZeroed);
  // The distance passed in is the negated kernel argument: 0.75 becomes -0.75, and -2 becomes 2.
  // The other four values do not depend on the input.
  EXPECT_EQ(call.reals, (std::array<double, 5>{distance, 2.0, 0.25, 0.0, 65536.0}));
  EXPECT_FALSE(call.flag);
  // One zero pair is expected for each path, and an empty list when there are no paths. The
  // clipper's paths carry the pair 0, 1 instead.
  EXPECT_EQ(call.params, std::vector<Pair>(call.sizes.size(), Pair{0, 0}));
}

TEST_F(ClippingKernels, NoShapesStillRunTheOffsetterOnAnEmptyPathSet) {
  // The second table has a valid second entry, which would give a shape from edge 0 to the end.
  // The expected empty result shows that a leading -1 makes the whole table count as no shapes.
  const std::vector<std::vector<int32_t>> startTables = {{}, {-1, 0}};
  for (const auto& starts : startTables) {
    SCOPED_TRACE(starts.size());
    fake = FakeEngine{};
    StartRecording();
    const Outlines out = ClipAndOffsetOutlines(library_, {kP0, kP1}, {{0, 1}}, starts, {1, 1}, 0.75f);
    const std::vector<HostCall> calls = StopRecording();
    EXPECT_TRUE(fake.clipCalls.empty());
    ASSERT_EQ(fake.offsetCalls.size(), 1u);
    EXPECT_EQ(fake.offsetCalls[0].pointCount, 0);
    EXPECT_EQ(fake.offsetCalls[0].pathCount, 0);
    ExpectOffsetArguments(fake.offsetCalls[0], -0.75);
    // The cleanup runs even for an empty answer, with its (null) addresses.
    ASSERT_EQ(fake.offsetCleanups.size(), 1u);
    EXPECT_EQ(fake.offsetCleanups[0], (std::pair<void*, void*>{nullptr, nullptr}));
    EXPECT_TRUE(out.positions.empty());
    EXPECT_TRUE(out.edges.empty());
    EXPECT_TRUE(out.shapeStarts.empty());
    // Even zero-byte arrays are allocated and freed. There are eleven allocations and eight frees;
    // the three without a free are the outputs, which the wrapper takes.
    EXPECT_EQ(Trace(calls, {}),
              (std::vector<std::string>{"alloc 0/4/4", "alloc 0/4/4", "alloc 0/4/4", "alloc 0/4/4", "alloc 0/4/4",
                                        "alloc 0/4/4", "offset", "alloc 0/4/4", "alloc 0/4/4", "offset cleanup",
                                        "alloc 0/4/4", "alloc 0/4/4", "alloc 0/4/4", "free ?", "free ?", "free ?",
                                        "free ?", "free ?", "free ?", "free ?", "free ?"}));
    ExpectNoLeaks();
  }
}

TEST_F(ClippingKernels, OneClosedShapeIsOffsetWithoutMerging) {
  fake.offsetAnswer.points = {{0, 0}, {6, 0}, {6, 6}, {0, 6}};
  fake.offsetAnswer.sizes = {4};
  StartRecording();
  const Outlines out = ClipAndOffsetOutlines(library_, {kP0, kP1, kP2}, {{0, 1}, {1, 2}, {2, 0}}, {0}, {1}, 0.5f);
  const std::vector<HostCall> calls = StopRecording();

  EXPECT_TRUE(fake.clipCalls.empty());
  ASSERT_EQ(fake.offsetCalls.size(), 1u);
  const EngineCall& call = fake.offsetCalls[0];
  EXPECT_EQ(call.pointCount, 4);
  // A closed path takes the start vertex of each edge and then the end vertex of its last edge.
  // Three edges therefore give four points, and the first vertex is repeated at the end.
  EXPECT_EQ(call.points, (std::vector<XY>{{1, 2}, {5, 2}, {3, 7.5f}, {1, 2}}));
  EXPECT_EQ(call.sizes, (std::vector<int32_t>{4}));
  ExpectOffsetArguments(call, -0.5);
  ASSERT_EQ(fake.offsetCleanups.size(), 1u);
  EXPECT_EQ(fake.offsetCleanups[0].first, fake.offsetAnswer.points.data());
  EXPECT_EQ(fake.offsetCleanups[0].second, fake.offsetAnswer.sizes.data());

  EXPECT_EQ(XYOf(out.positions), (std::vector<XY>{{0, 0}, {6, 0}, {6, 6}, {0, 6}}));
  // Here edge i starts at point i, and the last edge, 3 to 0, closes the loop.
  EXPECT_EQ(PairsOf(out.edges), (std::vector<Pair>{{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
  EXPECT_EQ(out.shapeStarts, (std::vector<int32_t>{0}));

  // Scratch in the stated order (closed params, sizes, points; open sizes,
  // points), offset params, the engine call and its answer, the outputs,
  // then the disposes in the stated order.
  const std::map<int64_t, std::string> names = {{AddressOf(call.pointsAddress), "closedPoints"},
                                                {AddressOf(call.sizesAddress), "closedSizes"},
                                                {AddressOf(call.paramsAddress), "offsetParams"}};
  // The closed parameters are allocated first but reach no engine when nothing is merged, so their
  // free is the "?" just before offsetParams. The two "?" before it are the empty open arrays, and
  // the last two are the copied answer. The outputs are 4 positions of 12 bytes, 4 edges of 8 and
  // one start.
  EXPECT_EQ(Trace(calls, names),
            (std::vector<std::string>{"alloc 8/4/4", "alloc 4/4/4", "alloc 32/4/4", "alloc 0/4/4", "alloc 0/4/4",
                                      "alloc 8/4/4", "offset", "alloc 4/4/4", "alloc 32/4/4", "offset cleanup",
                                      "alloc 48/4/4", "alloc 32/4/4", "alloc 4/4/4", "free closedSizes",
                                      "free closedPoints", "free ?", "free ?", "free ?", "free offsetParams",
                                      "free ?", "free ?"}));
  for (const HostCall& host : calls) {
    if (host.name != "ClipperOffset2D::Internal_Execute") continue;
    EXPECT_EQ(host.reals, (std::vector<double>{-0.5, 2.0, 0.25, 0.0, 65536.0}));
    // With no settings pointer in this signature, nine pointers and counts come before the flag,
    // one fewer than for the clipper.
    EXPECT_EQ(host.ints[9], 0);
  }
  ExpectNoLeaks();
}

TEST_F(ClippingKernels, TwoClosedShapesAreMergedFirstAndTheUnionIsOffset) {
  fake.clipAnswer.points = {{0, 0}, {8, 0}, {8, 8}, {4, 9}, {0, 8}};
  fake.clipAnswer.sizes = {5};
  fake.offsetAnswer.points = {{1, 1}, {7, 1}, {7, 7}, {1, 7}, {2, 2}, {3, 2}, {3, 3}};
  fake.offsetAnswer.sizes = {4, 3};
  StartRecording();
  // Shape 0 covers edges 0 to 2, and shape 1 runs from edge 3 to the end of the table. Both are
  // closed, which is what brings in the clipper.
  const Outlines out = ClipAndOffsetOutlines(library_, {kP0, kP1, kP2, kP3},
                                             {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {0, 2}, {2, 3}}, {0, 3}, {1, 1}, -2.0f);
  const std::vector<HostCall> calls = StopRecording();

  ASSERT_EQ(fake.clipCalls.size(), 1u);
  const EngineCall& clip = fake.clipCalls[0];
  EXPECT_TRUE(clip.outCellsZeroed);
  EXPECT_EQ(clip.pointCount, 8);
  EXPECT_EQ(clip.pathCount, 2);
  // Each shape gives its three edges plus one repeated point. For the second, edges 3-0, 0-2 and
  // 2-3 give vertices 3, 0, 2, 3.
  EXPECT_EQ(clip.points,
            (std::vector<XY>{{1, 2}, {5, 2}, {3, 7.5f}, {1, 2}, {-4, 0.25f}, {1, 2}, {3, 7.5f}, {-4, 0.25f}}));
  EXPECT_EQ(clip.sizes, (std::vector<int32_t>{4, 4}));
  EXPECT_EQ(clip.params, (std::vector<Pair>{{0, 1}, {0, 1}}));
  EXPECT_EQ(clip.settings, (std::array<int32_t, 5>{0, 1, 0, 0, 0}));
  EXPECT_EQ(clip.scale, 65536.0f);
  // The triangle kernel passes false here, with the same settings, scale and path parameters.
  EXPECT_TRUE(clip.flag);
  EXPECT_TRUE(clip.recordZeroed);
  ASSERT_EQ(fake.clipCleanups.size(), 1u);
  EXPECT_EQ(fake.clipCleanups[0].first, fake.clipAnswer.points.data());

  // The offsetter gets the union as the library copied it.
  ASSERT_EQ(fake.offsetCalls.size(), 1u);
  const EngineCall& offset = fake.offsetCalls[0];
  EXPECT_EQ(offset.pointCount, 5);
  EXPECT_EQ(offset.points, (std::vector<XY>{{0, 0}, {8, 0}, {8, 8}, {4, 9}, {0, 8}}));
  EXPECT_EQ(offset.sizes, (std::vector<int32_t>{5}));
  // The union has to be a copy: the clip cleanup runs before the offsetter, and after it the
  // engine's own memory may no longer be used.
  EXPECT_NE(offset.pointsAddress, static_cast<const void*>(fake.clipAnswer.points.data()));
  ExpectOffsetArguments(offset, 2.0);

  EXPECT_EQ(XYOf(out.positions), (std::vector<XY>{{1, 1}, {7, 1}, {7, 7}, {1, 7}, {2, 2}, {3, 2}, {3, 3}}));
  // The second loop starts at point 4, after the four points of the first, and closes on itself
  // from 6 to 4.
  EXPECT_EQ(PairsOf(out.edges), (std::vector<Pair>{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 4}}));
  EXPECT_EQ(out.shapeStarts, (std::vector<int32_t>{0, 4}));

  const std::map<int64_t, std::string> names = {
      {AddressOf(clip.pointsAddress), "closedPoints"}, {AddressOf(clip.sizesAddress), "closedSizes"},
      {AddressOf(clip.paramsAddress), "closedParams"}, {AddressOf(offset.pointsAddress), "clip.points"},
      {AddressOf(offset.sizesAddress), "clip.sizes"},  {AddressOf(offset.paramsAddress), "offsetParams"}};
  // The clipper's 5 points are copied into 40 bytes, and the offset parameters are sized by its
  // answer, one path, not by the two input shapes. The 7 offset points give outputs of 84, 56 and
  // 8 bytes. The final three frees are the record and the copied offset answer.
  EXPECT_EQ(Trace(calls, names),
            (std::vector<std::string>{"alloc 16/4/4", "alloc 8/4/4", "alloc 64/4/4", "alloc 0/4/4", "alloc 0/4/4",
                                      "alloc 16/4/4", "clip", "alloc 4/4/4", "alloc 40/4/4", "clip cleanup",
                                      "alloc 8/4/4", "offset", "alloc 8/4/4", "alloc 56/4/4", "offset cleanup",
                                      "alloc 84/4/4", "alloc 56/4/4", "alloc 8/4/4", "free closedSizes",
                                      "free closedPoints", "free ?", "free ?", "free closedParams",
                                      "free offsetParams", "free clip.points", "free clip.sizes", "free ?",
                                      "free ?", "free ?"}));
  for (const HostCall& host : calls) {
    if (host.name == "Clipper2D::Internal_Execute_Injected") EXPECT_EQ(host.ints[10], 1);
  }
  ExpectNoLeaks();
}

TEST_F(ClippingKernels, EmptyUnionSkipsTheClipCleanupAndOffsetsNothing) {
  StartRecording();
  // The clip answer is left empty on purpose: two closed shapes force the merge, and the merge
  // yields nothing.
  const Outlines out = ClipAndOffsetOutlines(library_, {kP0, kP1, kP2, kP3},
                                             {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {0, 2}, {2, 3}}, {0, 3}, {1, 1}, 1.0f);
  const std::vector<HostCall> calls = StopRecording();
  ASSERT_EQ(fake.clipCalls.size(), 1u);
  EXPECT_TRUE(fake.clipCleanups.empty());
  ASSERT_EQ(fake.offsetCalls.size(), 1u);
  EXPECT_EQ(fake.offsetCalls[0].pointCount, 0);
  EXPECT_EQ(fake.offsetCalls[0].pathCount, 0);
  // The two engines differ for an empty answer: the clipper's cleanup is skipped, while the
  // offsetter's still runs.
  EXPECT_EQ(fake.offsetCleanups.size(), 1u);
  EXPECT_EQ(CountCalls(calls, "Clipper2D::Internal_Execute_Cleanup"), 0);
  EXPECT_TRUE(out.positions.empty());
  EXPECT_TRUE(out.shapeStarts.empty());
  ExpectNoLeaks();
}

TEST_F(ClippingKernels, OpenChainsFollowTheOffsetLoopsAndKeepALastEmptyEdgeEntry) {
  struct Case {
    const char* name;
    std::vector<Vec2> offsetPoints;
    std::vector<int32_t> offsetSizes;
  };
  const Case cases[] = {
      {"nothing offset", {}, {}},
      {"four offset points", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeEngine{};
    fake.offsetAnswer.points = c.offsetPoints;
    fake.offsetAnswer.sizes = c.offsetSizes;
    // The open chains are appended after the offset result, so r shifts their point numbers. The
    // cases run with r = 0 and r = 4.
    const int32_t r = static_cast<int32_t>(c.offsetPoints.size());
    const int32_t q = static_cast<int32_t>(c.offsetSizes.size());
    // An open chain of two edges, then an open shape of one edge whose ends
    // are the same vertex: it still gives two points.
    const Outlines out =
        ClipAndOffsetOutlines(library_, {kP0, kP1, kP2, kP3}, {{0, 1}, {1, 2}, {3, 3}}, {0, 2}, {0, 0}, 1.0f);
    // Open shapes are copied straight to the result. The clipper is not called for them, and the
    // offsetter gets an empty path set.
    EXPECT_TRUE(fake.clipCalls.empty());
    ASSERT_EQ(fake.offsetCalls.size(), 1u);
    EXPECT_EQ(fake.offsetCalls[0].pointCount, 0);
    EXPECT_EQ(fake.offsetCalls[0].pathCount, 0);

    std::vector<XY> positions;
    for (const Vec2& p : c.offsetPoints) positions.emplace_back(p.x, p.y);
    // The first chain contributes three points for two edges. The second contributes vertex 3
    // twice, once as the start and once as the end of its edge.
    positions.insert(positions.end(), {{1, 2}, {5, 2}, {3, 7.5f}, {-4, 0.25f}, {-4, 0.25f}});
    EXPECT_EQ(XYOf(out.positions), positions);

    std::vector<Pair> edges;
    if (r == 4) edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    // An open chain takes as many edge entries as it has points, one more than it needs, and the
    // spare last entry stays 0, 0. With r = 4 the list is 4-5, 5-6, 0-0, 7-8, 0-0.
    edges.insert(edges.end(), {{r, r + 1}, {r + 1, r + 2}, {0, 0}, {r + 3, r + 4}, {0, 0}});
    EXPECT_EQ(PairsOf(out.edges), edges);

    std::vector<int32_t> starts;
    if (q == 1) starts.push_back(0);
    // The first chain starts at r and the second three points later, so r = 4 gives starts 4 and 7
    // after the 0 of the offset loop.
    starts.insert(starts.end(), {r, r + 3});
    EXPECT_EQ(out.shapeStarts, starts);
    ExpectNoLeaks();
  }
}

// Mend: every vertex index the gathering pass will read is tested against
// the positions once, before any allocation.
TEST_F(ClippingKernels, EdgeVertexOutsideThePositionsIsReportedBeforeAnyWork) {
  // The cases pick the vertices a shape does read: the start of each edge and the end of its last
  // one.
  struct Case {
    const char* name;
    std::vector<OutlineEdge> edges;
    const char* message;
  };
  const Case cases[] = {
      {"from of a middle edge", {{0, 1}, {7, 2}, {2, 0}}, "Index 7 is out of range of '3' Length."},
      {"to of the last edge", {{0, 1}, {1, 2}, {2, 3}}, "Index 3 is out of range of '3' Length."},
      {"negative from", {{-5, 1}, {1, 2}, {2, 0}}, "Index -5 is out of range of '3' Length."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeEngine{};
    StartRecording();
    const KernelReport report =
        ExpectReport([&] { ClipAndOffsetOutlines(library_, {kP0, kP1, kP2}, c.edges, {0}, {1}, 1.0f); });
    const std::vector<HostCall> calls = StopRecording();
    EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(CountCalls(calls, "UnsafeUtility::MallocTracked"), 0);
    EXPECT_TRUE(fake.offsetCalls.empty());
  }
}

// Mend: a shape range that reaches past the edges would make the gathering
// pass read outside them; the counting pass ends the call with the index
// report on `edges`, naming the first edge it would read there.
TEST_F(ClippingKernels, ShapeRangePastTheEdgesIsReportedBeforeAnyWork) {
  // There are three edges. With starts 0 and 5, the first shape would run over edges 0 to 4, and
  // edge 3 is the first that does not exist. With starts 4 and 9, the first shape already begins
  // outside, so edge 4 is named.
  struct Case {
    const char* name;
    std::vector<int32_t> starts;
    const char* message;
  };
  const Case cases[] = {
      {"next start past the end", {0, 5}, "Index 3 is out of range of '3' Length."},
      {"both starts past the end", {4, 9}, "Index 4 is out of range of '3' Length."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeEngine{};
    StartRecording();
    const KernelReport report = ExpectReport([&] {
      ClipAndOffsetOutlines(library_, {kP0, kP1, kP2}, {{0, 1}, {1, 2}, {2, 0}}, c.starts, {1, 1}, 1.0f);
    });
    const std::vector<HostCall> calls = StopRecording();
    EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(CountCalls(calls, "UnsafeUtility::MallocTracked"), 0);
    EXPECT_TRUE(fake.offsetCalls.empty());
  }
}

TEST_F(ClippingKernels, IndicesThatAreNeverReadAreNotTested) {
  // Edge 0 lies before the first shape, and the `to` of a middle edge is not
  // a point of its shape: neither is read, so neither is a fault.
  const Outlines out = ClipAndOffsetOutlines(library_, {kP0, kP1, kP2}, {{50, 60}, {0, 70}, {1, 2}}, {1}, {0}, 1.0f);
  // The shape covers edges 1 and 2. Its points are the starts of both, vertices 0 and 1, and the
  // end of the last, vertex 2; the values 50, 60 and 70 do not take part.
  EXPECT_EQ(XYOf(out.positions), (std::vector<XY>{{1, 2}, {5, 2}, {3, 7.5f}}));
  // Result numbering begins at 0 although the shape starts at input edge 1, because it counts
  // gathered points and not input edges.
  EXPECT_EQ(PairsOf(out.edges), (std::vector<Pair>{{0, 1}, {1, 2}, {0, 0}}));
  ExpectNoLeaks();
}

// Mend: a shape whose end is not past its start has no edges and no points;
// both passes leave it out, so it has no shape start in the result.
TEST_F(ClippingKernels, ShapesWithoutEdgesAreSkipped) {
  // Each middle or last shape marked closed has an end not past its start: 2 to 2, 4 to 4 and 3 to
  // 2. With decreasing starts, the shape after it runs from 2 to 4, so edge 2 is used by both
  // remaining shapes.
  struct Case {
    const char* name;
    std::vector<int32_t> starts;
    std::vector<uint8_t> closed;
    size_t shapesLeft;
  };
  // The shapes without edges are the closed ones, so nothing closed remains.
  const Case cases[] = {
      {"equal starts", {0, 2, 2}, {0, 1, 0}, 2},
      {"start at the end", {0, 4}, {0, 1}, 1},
      {"decreasing starts", {0, 3, 2}, {0, 1, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeEngine{};
    const std::vector<OutlineEdge> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    const Outlines out = ClipAndOffsetOutlines(library_, {kP0, kP1, kP2, kP3}, edges, c.starts, c.closed, 1.0f);
    // Only real shapes are gathered: no closed path reaches the offsetter.
    ASSERT_EQ(fake.offsetCalls.size(), 1u);
    // An empty closed shape that was still counted would show up here as a path, or would disturb
    // the test for how many closed shapes there are to merge.
    EXPECT_EQ(fake.offsetCalls[0].pathCount, 0);
    EXPECT_TRUE(fake.clipCalls.empty());
    EXPECT_EQ(out.shapeStarts.size(), c.shapesLeft);
    EXPECT_EQ(out.shapeStarts[0], 0);
    ExpectNoLeaks();
  }
}

TEST_F(ClippingKernels, ShapeTableReadOutsideItsRangeGivesTheIndexReport) {
  HostArray<Vec3> positions({kP0, kP1, kP2});
  HostArray<OutlineEdge> edges({{0, 1}, {1, 2}, {2, 0}});
  HostArray<int32_t> starts({0, 1});
  // One closed flag for two shapes: the flag of shape 1 is the read that fails, which is why the
  // report speaks of a length of 1.
  HostArray<uint8_t> closed({1});
  NativeArray outPositions = {}, outEdges = {}, outStarts = {};
  const KernelReport report = ExpectReport([&] {
    library_.Call<Kernel::kClipAndOffsetOutlines>(positions.record(), edges.record(), starts.record(),
                  closed.record(), 1.0f, &outPositions, &outEdges, &outStarts);
  });
  EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
  EXPECT_EQ(report.message, "Index 1 is out of range of '1' Length.");
  EXPECT_TRUE(fake.offsetCalls.empty());
}

// With every check routed to the host, the host sees exactly the checks the
// kernels take; the up-front index tests add none.
TEST_F(ClippingKernels, ChecksAreTakenOnlyWhereTheKernelsTakeThem) {
  // Has to come before the arrays are made, since the setting applies to new handles. TearDown
  // sets it back to 0.
  SetNewHandleFlags(3);
  HostArray<Vec3> positions({kP0, kP1, kP2, kP3});
  // The recorded checks carry the address of the handle's version cell as their first integer,
  // which lets the checks on the positions be told apart from the rest.
  const int64_t positionsCell = AddressOf(positions.record()->safety.versionCell);
  struct Counts {
    int reads = 0, writes = 0, positionWrites = 0;
  };
  // Counts the read and write checks of one recording, and separately the write checks made on the
  // positions.
  const auto countChecks = [&](const std::vector<HostCall>& calls) {
    Counts counts;
    for (const HostCall& call : calls) {
      if (call.name == "AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected") ++counts.reads;
      if (call.name == "AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected") {
        ++counts.writes;
        if (call.ints[0] == positionsCell) ++counts.positionWrites;
      }
    }
    return counts;
  };

  // Three scratch arrays and the positions, the extra record, the two result
  // arrays and the four outputs; one read per triangle index.
  fake.clipAnswer.points = {{0, 0}, {1, 0}, {0, 1}};
  fake.clipAnswer.sizes = {3};
  {
    HostArray<int32_t> indices({0, 1, 2, 2, 3, 0});
    NativeArray outPositions = {}, outEdges = {}, outStarts = {}, outClosed = {};
    StartRecording();
    library_.Call<Kernel::kBuildOutlinesFromTriangles>(positions.record(), indices.record(), false, &outPositions,
                  &outEdges, &outStarts, &outClosed);
    const Counts counts = countChecks(StopRecording());
    EXPECT_EQ(counts.writes, 4 + 1 + 2 + 4);
    EXPECT_EQ(counts.positionWrites, 1);
    // Two triangles have six indices, each checked once by the gathering pass. Testing the vertex
    // indices up front would double this number if it went through the checked read.
    EXPECT_EQ(counts.reads, 6);
    // A direct kernel call leaves its outputs with the caller, where the wrapper would have taken
    // them. They must be disposed by hand for the leak check at the end to hold.
    for (NativeArray* out : {&outPositions, &outEdges, &outStarts, &outClosed}) DisposeLibraryArray(out);
  }

  // Two closed shapes: three reads for the first shape, two for the last;
  // the only write check is the store of the clipper's record.
  {
    HostArray<OutlineEdge> edges({{0, 1}, {1, 2}, {2, 0}, {3, 0}, {0, 2}, {2, 3}});
    HostArray<int32_t> starts({0, 3});
    HostArray<uint8_t> closed({1, 1});
    NativeArray outPositions = {}, outEdges = {}, outStarts = {};
    StartRecording();
    library_.Call<Kernel::kClipAndOffsetOutlines>(positions.record(), edges.record(), starts.record(),
                  closed.record(), 1.0f, &outPositions, &outEdges, &outStarts);
    const Counts counts = countChecks(StopRecording());
    // The first shape reads its own start, the next start and its closed flag. The last one has no
    // next start and ends at the edge count, so it takes two reads, 3 + 2 = 5.
    EXPECT_EQ(counts.reads, 5);
    // The scripted three-point clip answer from above is still in place, so the merge takes place
    // and its record is stored once.
    EXPECT_EQ(counts.writes, 1);
    EXPECT_EQ(counts.positionWrites, 0);
    for (NativeArray* out : {&outPositions, &outEdges, &outStarts}) DisposeLibraryArray(out);
  }
  ExpectNoLeaks();
}

}  // namespace
}  // namespace outlinemesh::host
