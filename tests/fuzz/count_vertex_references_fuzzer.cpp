// libFuzzer target for CountVertexReferences through its entry in the unit
// archive. Every endpoint lies in 0 ... vertexCount - 1, as the kernel's
// callers must guarantee.
//
// Input bytes:
//   byte 0   bit 0: a negative vertex count (from the next four bytes),
//            bit 1: inside a job;
//   bytes    1-2: vertex count (0 ... 4095), then the endpoints (two bytes
//            each, taken modulo the vertex count), up to 2048 edges.
//
// A normal return must hand back one record per vertex with the slot counts
// the edges imply (the edges that start at a vertex, else 1 for a vertex that
// only ends edges), first slots numbered consecutively in vertex order and -1
// for unused vertices, zero extras, the total and the branch flag; the two
// cells are written before anything can fail. A negative count must end in
// the length report with nothing allocated.
#include "host/test_controls.h"
#include "tests/fuzz/kernel_fuzz_support.h"

namespace {

using namespace outlinemesh;
using outlinemesh::fuzz::Fail;

struct VertexRemap {
  int32_t slotCount, firstSlot, extra0, extra1;
};
static_assert(sizeof(VertexRemap) == 16);

}  // namespace

void outlinemesh::fuzz::FuzzKernel(outlinemesh::fuzz::Reader& in, uint8_t mode) {
  const bool insideJob = (mode & 2) != 0;
  int32_t vertexCount = in.Half() % 4096;
  if (mode & 1) vertexCount = static_cast<int32_t>(in.Word() | 0x80000000u);
  std::vector<OutlineEdge> edges;
  if (vertexCount > 0) {
    while (!in.Empty() && edges.size() < 2048) {
      const int32_t from = in.Half() % vertexCount;
      const int32_t to = in.Half() % vertexCount;
      edges.push_back({from, to});
    }
  }

  host::HostArray<OutlineEdge> input{edges};
  uint8_t hasBranches = 0xAB;
  int32_t totalSlots = -7;
  NativeArray remap = {};
  const fuzz::Outcome outcome = fuzz::RunEntry([&] {
    host::test_controls::SetInsideJob(insideJob);
    kKernelEntry<Kernel::kCountVertexReferences>(nullptr, input.record(), vertexCount, &hasBranches, &totalSlots,
                                                 &remap);
  });
  if (totalSlots != 0 && outcome.report) Fail("a report came before the total was cleared");
  if (vertexCount < 0) {
    if (!outcome.report || outcome.report->typeName != "System.ArgumentOutOfRangeException" ||
        outcome.report->message != "lengthLength must be >= 0") {
      Fail("a negative vertex count did not end in the length report");
    }
    if (hasBranches != 0) Fail("the branch flag was not cleared first");
    if (!fuzz::detail::BlocksOfThisCall().empty()) Fail("a negative vertex count allocated");
    if (remap.data != nullptr) Fail("a record was written");
    return;
  }
  if (insideJob) {
    if (!outcome.report || outcome.report->message != "Jobs can only create Temp memory") {
      Fail("inside a job the call did not end in the job report");
    }
    if (remap.data != nullptr) Fail("inside a job the output cell was written");
    return;
  }
  if (outcome.report) Fail("unexpected report: " + outcome.report->typeName + " " + outcome.report->message);
  const std::vector<VertexRemap> records = fuzz::TakeOutput<VertexRemap>(&remap);
  fuzz::ExpectNoHostLeak(outcome);
  if (records.size() != static_cast<size_t>(vertexCount)) Fail("not one record per vertex");

  std::vector<int32_t> starting(vertexCount, 0);
  std::vector<bool> ending(vertexCount, false);
  for (const OutlineEdge& e : edges) {
    starting[e.from]++;
    ending[e.to] = true;
  }
  int32_t next = 0;
  bool branches = false;
  for (int32_t v = 0; v < vertexCount; ++v) {
    const int32_t slots = starting[v] > 0 ? starting[v] : ending[v] ? 1 : 0;
    branches = branches || starting[v] >= 2;
    const VertexRemap& r = records[v];
    if (r.slotCount != slots) Fail("slot count of vertex " + std::to_string(v));
    if (r.firstSlot != (slots > 0 ? next : -1)) Fail("first slot of vertex " + std::to_string(v));
    if (r.extra0 != 0 || r.extra1 != 0) Fail("extras not zero");
    next += slots;
  }
  if (totalSlots != next) Fail("total slots");
  if (hasBranches != (branches ? 1 : 0)) Fail("branch flag");
}
