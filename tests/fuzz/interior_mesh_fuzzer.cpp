// libFuzzer target for BuildInteriorMesh, entered through its export entry
// in a copy of the library sources built with coverage, AddressSanitizer and
// UndefinedBehaviorSanitizer (tests/interior_mesh_fuzz.cmake), driven by the
// substitute host.
//
// Input bytes:
//   byte 0       bits 0-1: coordinate form (0: raw float32 from the bytes,
//                NaN, infinities and subnormals included; 1: signed bytes on
//                a unit grid, so that repeated and collinear points are
//                common; 2: signed bytes scaled by 2^-20 and moved far from
//                the origin; 3: raw float32 with the exponent byte narrowed
//                to moderate magnitudes),
//                bits 2-3: edge form (0, 1: closed loops, edge i from point
//                i to the next point of its loop; 2: every edge's `to` read
//                from the bytes as a 16-bit signed value, negative ones and
//                ones past the points included; 3: closed
//                loops with one edge's `to` replaced),
//                bit 4: one more vertex than edges,
//                bit 5: star form: the points of each loop go round a centre
//                at angles from the bytes, radii from the bytes, rounded to
//                the unit grid (replaces the coordinate form);
//   byte 1       number of points minus 3 (so 3 ... 258);
//   then         loop sizes (byte each, until they cover the points), then
//                the coordinates, then `to` values for edge form 2 or 3.
// Missing bytes read as zero.
//
// Every call must end normally or with a report of the library; a call that
// ends normally must release everything but its two outputs, which must hold
// the inputs in front and only triangles that address the new vertices.
// When the input is an outline the fill is made for (fill_checks::WellFormed:
// every point distinct, edges that meet only at their shared ends) and its
// coordinates lie on a grid (so that the checks' own double arithmetic is
// exact enough), the call must not report and its fill must pass every check
// of tests/interior_fill_checks.h.
// After a report the blocks it left (a report releases nothing) are freed
// here, so that a long run does not pile them up.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/call_frame.h"
#include "frame/initialization.h"
#include "frame/kernel_frame.h"
#include "frame/types.h"
#include "host/host_arrays.h"
#include "host/host_runtime.h"
#include "host/interior_mesh_kernel.h"
#include "host/test_controls.h"
#include "tests/interior_fill_checks.h"

namespace {

using namespace outlinemesh;

struct Block {
  void* memory;
  int32_t allocator;
};
std::vector<Block> allocatedBlocks;
// Calls whose fill got the geometric checks; printed at exit.
long geometryChecked = 0;
long calls = 0;

using MallocFunction = void* (*)(int64_t, int32_t, int32_t, int32_t, int64_t);
using FreeFunction = void (*)(void*, int32_t);
MallocFunction hostMalloc = nullptr;
FreeFunction hostFree = nullptr;

void* NotingMalloc(int64_t size, int32_t alignment, int32_t allocator, int32_t zero, int64_t zero64) {
  void* block = hostMalloc(size, alignment, allocator, zero, zero64);
  if (block != nullptr) allocatedBlocks.push_back({block, allocator});
  return block;
}

constexpr const char* kMallocName = "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked";
constexpr const char* kFreeName = "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked";

void* NotingResolver(const char* name) {
  if (std::strcmp(name, kMallocName) == 0) {
    hostMalloc = reinterpret_cast<MallocFunction>(host::ResolveHostFunction(name));
    return reinterpret_cast<void*>(&NotingMalloc);
  }
  return host::ResolveHostFunction(name);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "interior_mesh_fuzzer: %s\n", what);
  std::abort();
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t(Byte()) << (8 * i);
    return w;
  }
  float Float() {
    const uint32_t w = Word();
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
  }
};

float Coordinate(Reader& in, int form) {
  switch (form) {
    case 0:
      return in.Float();
    case 1:
      return static_cast<float>(static_cast<int8_t>(in.Byte()));
    case 2:
      return 1000.0f + static_cast<float>(static_cast<int8_t>(in.Byte())) * 0x1p-20f;
    default: {
      // Keep sign and mantissa, put the exponent within 2^-8 ... 2^8.
      uint32_t w = in.Word();
      const uint32_t exponent = 127 - 8 + ((w >> 23) & 0xFF) % 17;
      w = (w & 0x807FFFFFu) | (exponent << 23);
      float f;
      std::memcpy(&f, &w, sizeof f);
      return f;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeLibrary(&NotingResolver);
  SetupExtra(reinterpret_cast<FrameChainAccessor>(&host::FrameChainHeadCell));
  hostFree = reinterpret_cast<FreeFunction>(host::ResolveHostFunction(kFreeName));
  std::atexit([] {
    std::fprintf(stderr, "interior_mesh_fuzzer: %ld calls, %ld of them with the fill's geometry checked\n", calls,
                 geometryChecked);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t mode = in.Byte();
  const int coordinateForm = mode & 3;
  const int edgeForm = (mode >> 2) & 3;
  const int32_t n = 3 + in.Byte();

  std::vector<int32_t> loops;
  for (int32_t covered = 0; covered < n;) {
    int32_t loop = in.Byte();
    if (loop < 3) loop = n - covered;  // 0, 1 or 2 closes the rest in one loop
    if (loop > n - covered) loop = n - covered;
    loops.push_back(loop);
    covered += loop;
  }
  std::vector<EdgeMeshVertex> vertices;
  const bool star = (mode & 32) != 0;
  if (star) {
    for (int32_t first = 0; int32_t loop : loops) {
      const double cx = static_cast<int8_t>(in.Byte());
      const double cy = static_cast<int8_t>(in.Byte());
      for (int32_t i = 0; i < loop; ++i) {
        const double angle = 2 * M_PI * (i + in.Byte() / 256.0) / loop;
        const double radius = 1 + in.Byte() % 64;
        vertices.push_back(EdgeMeshVertex{{static_cast<float>(std::round(cx + radius * std::cos(angle))),
                                           static_cast<float>(std::round(cy + radius * std::sin(angle))), 0.0f},
                                          0.0f, 0.0f, {0.0f, 0.0f}});
      }
      first += loop;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const float x = Coordinate(in, coordinateForm);
      const float y = Coordinate(in, coordinateForm);
      vertices.push_back(EdgeMeshVertex{{x, y, 0.0f}, 0.0f, 0.0f, {0.0f, 0.0f}});
    }
  }
  if (mode & 16) vertices.push_back(EdgeMeshVertex{{1.0f, 2.0f, 0.0f}, 0.0f, 0.0f, {0.0f, 0.0f}});

  std::vector<OutlineEdge> edges;
  for (int32_t first = 0; int32_t loop : loops) {
    for (int32_t i = 0; i < loop; ++i) edges.push_back(OutlineEdge{first + i, first + (i + 1) % loop});
    first += loop;
  }
  if (edgeForm == 2) {
    for (OutlineEdge& edge : edges) edge.to = static_cast<int16_t>(in.Byte() | (in.Byte() << 8));
  } else if (edgeForm == 3) {
    const int32_t which = in.Byte() % n;
    edges[which].to = static_cast<int16_t>(in.Byte() | (in.Byte() << 8));
  }

  // Outlines the fill is made for get every check of a correct fill.
  fill_checks::FillInput outline;
  for (int32_t i = 0; i < n; ++i) outline.points.push_back(Vec2{vertices[i].position.x, vertices[i].position.y});
  outline.edges = edges;
  const bool gridCoordinates = star || coordinateForm == 1 || coordinateForm == 2;
  const bool checkGeometry = gridCoordinates && edgeForm <= 1 && !(mode & 16) && fill_checks::WellFormed(outline);

  ++calls;
  geometryChecked += checkGeometry ? 1 : 0;
  const int64_t blocksBefore = host::Allocations().liveBlocks;
  allocatedBlocks.clear();
  host::HostArray<EdgeMeshVertex> vertexInput(vertices);
  host::HostArray<int32_t> indexInput(std::vector<int32_t>{0, 1, 2});
  host::HostArray<OutlineEdge> edgeInput(edges);
  NativeArray meshVertices = {};
  NativeArray meshIndices = {};
  int32_t start = -1;
  int32_t count = -1;
  void** head = host::FrameChainHeadCell();
  void* headBefore = *head;
  bool reported = false;
  try {
    kKernelEntry<Kernel::kBuildInteriorMesh>(vertexInput.record(), indexInput.record(), edgeInput.record(),
                                             &meshVertices, &meshIndices, &start, &count);
  } catch (const host::KernelReport& report) {
    reported = true;
    *head = headBefore;
    if (report.fromHostCheck) Fail(("a host check refused: " + report.message).c_str());
    if (checkGeometry) Fail(("a well-formed outline ended in a report: " + report.message).c_str());
  }
  if (reported) {
    for (const Block& block : allocatedBlocks) {
      if (host::test_controls::IsLiveBlock(block.memory)) hostFree(block.memory, block.allocator);
    }
    if (host::Allocations().liveBlocks != blocksBefore) Fail("blocks left after freeing a report's arrays");
    return 0;
  }

  const std::vector<EdgeMeshVertex> outVertices = host::TakeArray<EdgeMeshVertex>(&meshVertices);
  const std::vector<int32_t> outIndices = host::TakeArray<int32_t>(&meshIndices);
  if (host::Allocations().liveBlocks != blocksBefore) Fail("host memory leaked");
  if (!host::Allocations().errors.empty()) Fail(host::Allocations().errors.front().c_str());
  if (start != 3 || count < 0 || count % 3 != 0 || outIndices.size() != size_t(3 + count)) {
    Fail("index counts do not add up");
  }
  if (outVertices.size() < vertices.size() ||
      std::memcmp(outVertices.data(), vertices.data(), vertices.size() * sizeof(EdgeMeshVertex)) != 0) {
    Fail("the input vertices are not copied in front");
  }
  if (outIndices[0] != 0 || outIndices[1] != 1 || outIndices[2] != 2) Fail("the input indices are not copied");
  for (int32_t k = 3; k < 3 + count; ++k) {
    if (outIndices[k] < static_cast<int32_t>(vertices.size()) || outIndices[k] >= static_cast<int32_t>(outVertices.size())) {
      Fail("a fill index addresses no fill vertex");
    }
  }
  if (checkGeometry) {
    host::InteriorMesh mesh{outVertices, outIndices, start, count};
    const fill_checks::FillCheck check = fill_checks::CheckTriangles(outline, mesh, vertices.size());
    // An outline of no area (all points on one line) has no fill to check.
    if (!check.passed && check.expectedArea > 0) Fail(("wrong fill of a well-formed outline: " + check.failure).c_str());
  }
  return 0;
}
