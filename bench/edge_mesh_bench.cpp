// Streaming rates of the edge mesh kernels and MeasureLocalBounds on
// 1,000,000 edges, each next to memcpy of the same byte count in the same
// run. The kernels' rate is bytes written per second; MeasureLocalBounds
// writes only 24 bytes, so its rate is bytes of positions read per second,
// next to memcpy of the positions' size.
//
// The outline is 1000 closed loops of 1000 edges (N = E = 1,000,000). All
// arrays are made and touched once before timing, so page faults of first
// use are not measured.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/host_arrays.h"
#include "host/library.h"

namespace outlinemesh::host {
namespace {

constexpr int32_t kLoops = 1000;
constexpr int32_t kLoopEdges = 1000;
constexpr int32_t kEdges = kLoops * kLoopEdges;
constexpr int32_t kVertices = kEdges;
// One vertex for each outline vertex and four for each edge: 1,000,000 + 4 * 1,000,000 =
// 5,000,000.
constexpr int64_t kMeshVertices = kVertices + 4 * static_cast<int64_t>(kEdges);

// Inputs and outputs of the kernels in one place. `positions`, `edges`, `shapeStarts` and
// `shapeClosed` describe the outline; `otherEnds`, `vertices` and `indices` receive kernel output,
// and `otherEnds` is also an input of the vertex kernel. MakeScene fills the fields by position,
// so their order here must match its initialiser.
struct Scene {
  HostArray<Vec3> positions;
  HostArray<OutlineEdge> edges;
  HostArray<int32_t> shapeStarts;
  HostArray<uint8_t> shapeClosed;
  HostArray<Vec2> otherEnds;
  HostArray<EdgeMeshVertex> vertices;
  HostArray<int32_t> indices;
};

// Each loop is a circle of radius 1, its centre one unit further along x than the last, so
// neighbouring loops overlap. Vertex and edge numbers coincide: edge v starts at vertex v.
Scene MakeScene() {
  std::vector<Vec3> positions(kVertices);
  std::vector<OutlineEdge> edges(kEdges);
  std::vector<int32_t> starts(kLoops);
  for (int32_t loop = 0; loop < kLoops; ++loop) {
    starts[loop] = loop * kLoopEdges;
    for (int32_t i = 0; i < kLoopEdges; ++i) {
      const int32_t v = loop * kLoopEdges + i;
      const float angle = 6.2831853f * static_cast<float>(i) / kLoopEdges;
      positions[v] = {static_cast<float>(loop) + std::cos(angle), std::sin(angle), 0.0f};
      // The remainder closes the loop. In loop 2, i = 999 gives v = 2999 and the edge {2999,
      // 2000}.
      edges[v] = {v, loop * kLoopEdges + (i + 1) % kLoopEdges};
    }
  }
  // The output vectors are value-initialised, which writes every element before any timed loop.
  // Nine indices per edge make three triangles.
  return Scene{HostArray<Vec3>(std::move(positions)),
               HostArray<OutlineEdge>(std::move(edges)),
               HostArray<int32_t>(std::move(starts)),
               HostArray<uint8_t>(std::vector<uint8_t>(kLoops, 1)),
               HostArray<Vec2>(std::vector<Vec2>(kMeshVertices)),
               HostArray<EdgeMeshVertex>(std::vector<EdgeMeshVertex>(kMeshVertices)),
               HostArray<int32_t>(std::vector<int32_t>(9 * static_cast<size_t>(kEdges)))};
}

// Built on the first call and kept for the whole run. The benchmarks fetch it ahead of their timed
// loops, so building it is not counted even when the library calls a benchmark function several
// times.
Scene& SharedScene() {
  static Scene scene = MakeScene();
  return scene;
}

void EmitOtherEnds(Scene& s) {
  SharedLibrary().Call<Kernel::kEmitEdgeMeshOtherEnds>(s.positions.record(), s.edges.record(),
                       s.shapeStarts.record(), s.shapeClosed.record(), s.otherEnds.record());
}

constexpr int64_t kOtherEndsBytes = kMeshVertices * static_cast<int64_t>(sizeof(Vec2));
constexpr int64_t kVerticesBytes = kMeshVertices * static_cast<int64_t>(sizeof(EdgeMeshVertex));
// 9 * 1,000,000 indices of 4 bytes each, 36,000,000 bytes.
constexpr int64_t kIndicesBytes = 9 * static_cast<int64_t>(kEdges) * 4;
constexpr int64_t kPositionsBytes = kVertices * static_cast<int64_t>(sizeof(Vec3));

void EmitEdgeMeshOtherEnds(benchmark::State& state) {
  Scene& s = SharedScene();
  for (auto _ : state) {
    EmitOtherEnds(s);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kOtherEndsBytes);
  state.SetLabel("bytes written");
}

void EmitEdgeMeshVertices(benchmark::State& state) {
  Scene& s = SharedScene();
  // The vertex kernel reads `otherEnds`, so they are filled here, outside the timing. This keeps
  // the benchmark independent of whether EmitEdgeMeshOtherEnds ran earlier, for example under a
  // name filter.
  EmitOtherEnds(s);
  for (auto _ : state) {
    SharedLibrary().Call<Kernel::kEmitEdgeMeshVertices>(s.positions.record(), s.edges.record(), s.otherEnds.record(),
                         s.vertices.record());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kVerticesBytes);
  state.SetLabel("bytes written");
}

void EmitEdgeMeshTriangles(benchmark::State& state) {
  Scene& s = SharedScene();
  for (auto _ : state) {
    // Works from the outline arrays alone, so unlike the vertex kernel it needs no other ends
    // emitted first.
    SharedLibrary().Call<Kernel::kEmitEdgeMeshTriangles>(s.positions.record(), s.edges.record(),
                         s.shapeStarts.record(), s.shapeClosed.record(), s.indices.record());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kIndicesBytes);
  state.SetLabel("bytes written");
}

void MeasureLocalBounds(benchmark::State& state) {
  Scene& s = SharedScene();
  LocalBounds bounds{};
  for (auto _ : state) {
    SharedLibrary().Call<Kernel::kMeasureLocalBounds>(s.positions.record(), &bounds);
    // Nothing else uses `bounds`; this makes the compiler treat the result as needed.
    benchmark::DoNotOptimize(bounds);
  }
  state.SetBytesProcessed(state.iterations() * kPositionsBytes);
  state.SetLabel("bytes read");
}

// memcpy of `range(0)` bytes between two buffers touched beforehand.
void Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  // Constructing the vectors writes both buffers in full, ahead of the timed loop.
  std::vector<unsigned char> from(bytes, 1), to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Each kernel is registered just before a Memcpy of its own byte count, so the two rates stand
// side by side in the report. A change to an array's size must reach both through the shared byte
// constant.
BENCHMARK(EmitEdgeMeshOtherEnds)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Memcpy)->Name("Memcpy/OtherEndsBytes")->Arg(kOtherEndsBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(EmitEdgeMeshVertices)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Memcpy)->Name("Memcpy/VerticesBytes")->Arg(kVerticesBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(EmitEdgeMeshTriangles)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Memcpy)->Name("Memcpy/IndicesBytes")->Arg(kIndicesBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(MeasureLocalBounds)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Memcpy)->Name("Memcpy/PositionsBytes")->Arg(kPositionsBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace outlinemesh::host

BENCHMARK_MAIN();
