// Every kernel on 16 threads at once, each thread on an outline of its own:
// the library keeps everything of a call on the calling thread's stack or in
// arrays the call owns, so each thread must get exactly the bytes a lone call
// gives, and every thread's frame chain must be back where it was after each
// call, a report included. Run under ThreadSanitizer by scripts/test-tsan.sh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "host/clipping_kernels.h"
#include "host/edge_mesh_kernels.h"
#include "host/host_arrays.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "host/topology_kernels.h"

namespace outlinemesh::host {
namespace {

constexpr int kThreads = 16;

// Rounds per thread; OUTLINEMESH_QUICK (set by the sanitizer scripts) keeps
// the run short where every access is instrumented.
int Rounds() {
  const char* quick = std::getenv("OUTLINEMESH_QUICK");
  return quick != nullptr && *quick != '\0' && *quick != '0' ? 6 : 40;
}

// One thread's outline: a star of 5 + i points with a square hole, then an
// open chain. The closed loops come first, so edge k starts at vertex k for
// every edge the interior fill sees.
struct KernelInput {
  std::vector<Vec3> positions;
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> shapeStarts;
  std::vector<uint8_t> shapeClosed;
  std::vector<OutlineEdge> closedEdges;
  std::vector<Vec2> closedPoints;
  std::vector<int32_t> lineIndices;
  std::vector<int32_t> triangles;
  float distance = 0.0f;
};

KernelInput MakeInput(int i) {
  KernelInput in;
  const int tips = 5 + i;
  const float turn = 0.1f * static_cast<float>(i);
  const float cx = static_cast<float>(3 * i), cy = -static_cast<float>(i);
  for (int k = 0; k < 2 * tips; ++k) {
    const float angle = turn + static_cast<float>(k) * 3.14159265f / static_cast<float>(tips);
    const float radius = k % 2 == 0 ? 10.0f : 4.0f + 0.25f * static_cast<float>(i % 3);
    in.closedPoints.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
  }
  // The hole runs clockwise, against the star.
  for (const Vec2 corner : {Vec2{-1, -1}, Vec2{-1, 1}, Vec2{1, 1}, Vec2{1, -1}}) {
    in.closedPoints.push_back({cx + corner.x, cy + corner.y});
  }
  const int32_t starSize = 2 * tips;
  in.closedEdges = LoopEdges({starSize, 4});
  for (const Vec2& p : in.closedPoints) in.positions.push_back({p.x, p.y, 0.5f});
  in.edges = in.closedEdges;
  in.shapeStarts = {0, starSize};
  in.shapeClosed = {1, 1, 0};
  const int32_t chain = static_cast<int32_t>(in.positions.size());
  for (int k = 0; k < 3; ++k) in.positions.push_back({cx + 12.0f + k, cy + 0.5f * k * k, 0.0f});
  in.shapeStarts.push_back(static_cast<int32_t>(in.edges.size()));
  in.edges.push_back({chain, chain + 1});
  in.edges.push_back({chain + 1, chain + 2});
  for (const OutlineEdge& e : in.edges) {
    in.lineIndices.push_back(e.from);
    in.lineIndices.push_back(e.to);
  }
  // A fan over the star's points from its first tip: overlapping triangles
  // that the clipper has to unite.
  for (int32_t k = 1; k + 1 < starSize; ++k) in.triangles.insert(in.triangles.end(), {0, k, k + 1});
  in.distance = 0.25f + 0.05f * static_cast<float>(i);
  return in;
}

template <typename T>
void Append(std::string& bytes, const std::vector<T>& values) {
  const size_t count = values.size();
  bytes.append(reinterpret_cast<const char*>(&count), sizeof count);
  bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}
template <typename T>
void AppendValue(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The outputs of one call of every kernel on `in`, as raw bytes per kernel,
// so that float results compare bit for bit.
std::vector<std::string> RunEveryKernel(const Library& library, const KernelInput& in) {
  std::vector<std::string> out(10);
  AppendValue(out[0], MeasureLocalBounds(library, in.positions));

  const VertexReferences references =
      CountVertexReferences(library, in.edges, static_cast<int32_t>(in.positions.size()));
  Append(out[1], references.remap);
  AppendValue(out[1], references.totalSlots);
  AppendValue(out[1], references.hasBranches);

  const EdgeOutlines built = BuildEdgesFromLineIndices(library, in.lineIndices);
  Append(out[2], built.edges);
  Append(out[2], built.shapeStarts);
  Append(out[2], built.shapeClosed);

  Append(out[3], FlipShapeWinding(library, in.shapeStarts, in.edges));

  const std::vector<Vec2> otherEnds = EmitEdgeMeshOtherEnds(library, in.positions, in.edges);
  Append(out[4], otherEnds);
  Append(out[5], EmitEdgeMeshVertices(library, in.positions, in.edges, otherEnds));
  Append(out[6], EmitEdgeMeshTriangles(library, in.positions, in.edges, in.shapeStarts));

  const Outlines united = BuildOutlinesFromTriangles(library, in.positions, in.triangles);
  Append(out[7], united.positions);
  Append(out[7], united.edges);
  Append(out[7], united.shapeStarts);
  Append(out[7], united.shapeClosed);

  const Outlines offset =
      ClipAndOffsetOutlines(library, in.positions, in.edges, in.shapeStarts, in.shapeClosed, in.distance);
  Append(out[8], offset.positions);
  Append(out[8], offset.edges);
  Append(out[8], offset.shapeStarts);

  const InteriorMesh fill = BuildInteriorMesh(library, OutlineVertices(in.closedPoints), {}, in.closedEdges);
  Append(out[9], fill.vertices);
  Append(out[9], fill.indices);
  AppendValue(out[9], fill.interiorIndexStart);
  AppendValue(out[9], fill.interiorIndexCount);
  return out;
}

const char* const kKernelNames[10] = {
    "MeasureLocalBounds",    "CountVertexReferences", "BuildEdgesFromLineIndices",  "FlipShapeWinding",
    "EmitEdgeMeshOtherEnds", "EmitEdgeMeshVertices",  "EmitEdgeMeshTriangles",      "BuildOutlinesFromTriangles",
    "ClipAndOffsetOutlines", "BuildInteriorMesh"};

// What one thread saw; checked on the main thread, where gtest assertions
// belong.
struct ThreadLog {
  int calls = 0;
  std::vector<std::string> faults;
};

// A call that must end in a report: a shape range past the end of `edges`.
// The report must find this thread's chain as it was before the call.
void RunReportingCall(const Library& library, const KernelInput& in, ThreadLog& log) {
  HostArray<int32_t> starts(std::vector<int32_t>{0, static_cast<int32_t>(in.edges.size()) + 3});
  HostArray<OutlineEdge> edges(in.edges);
  const void* before = *FrameChainHeadCell();
  try {
    library.Call<Kernel::kFlipShapeWinding>(starts.record(), edges.record());
    log.faults.push_back("FlipShapeWinding past the end returned normally");
  } catch (const KernelReport& report) {
    if (report.typeName != "System.IndexOutOfRangeException") log.faults.push_back("report " + report.typeName);
    if (report.chainHeadAtAbort != before) log.faults.push_back("the report found the frame record still linked");
  }
  ++log.calls;
}

TEST(Concurrency, EveryKernelOnSixteenThreadsMatchesTheLoneCalls) {
  const Library& library = SharedLibrary();
  std::vector<KernelInput> inputs;
  std::vector<std::vector<std::string>> expected;
  for (int i = 0; i < kThreads; ++i) {
    inputs.push_back(MakeInput(i));
    expected.push_back(RunEveryKernel(library, inputs.back()));
  }
  // The inputs differ, so a mix-up between threads would show.
  for (int i = 1; i < kThreads; ++i) ASSERT_NE(expected[i][9], expected[0][9]);
  ASSERT_GT(expected[0][9].size(), 64u) << "the fill must not be empty, or it proves nothing";

  const AllocatorStats before = Allocations();
  const int rounds = Rounds();
  std::vector<ThreadLog> logs(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ThreadLog& log = logs[t];
      start.arrive_and_wait();
      for (int round = 0; round < rounds; ++round) {
        const void* head = *FrameChainHeadCell();
        const std::vector<std::string> got = RunEveryKernel(library, inputs[t]);
        log.calls += 10;
        for (int k = 0; k < 10; ++k) {
          if (got[k] != expected[t][k]) log.faults.push_back(std::string(kKernelNames[k]) + " differs");
        }
        RunReportingCall(library, inputs[t], log);
        if (*FrameChainHeadCell() != head) log.faults.push_back("frame chain head changed");
        if (head != nullptr) log.faults.push_back("a frame record outlived its call");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  int calls = 0;
  for (int t = 0; t < kThreads; ++t) {
    calls += logs[t].calls;
    for (const std::string& fault : logs[t].faults) ADD_FAILURE() << "thread " << t << ": " << fault;
  }
  EXPECT_EQ(calls, kThreads * rounds * 11);
  const AllocatorStats after = Allocations();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "blocks left behind";
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_TRUE(after.errors.empty()) << after.errors.front();
  EXPECT_GT(after.totalAllocations, before.totalAllocations);
  RecordProperty("threads", kThreads);
  RecordProperty("calls", calls);
  std::printf("%d threads, %d kernel calls\n", kThreads, calls);
}

}  // namespace
}  // namespace outlinemesh::host
