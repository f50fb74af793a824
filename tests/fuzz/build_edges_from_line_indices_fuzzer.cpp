// libFuzzer target for BuildEdgesFromLineIndices through its entry in the
// unit archive.
//
// Input bytes:
//   byte 0   bits 0-1: index form (0: 0 ... 7, so that pairs join up and
//            close often; 1: raw int32; 2, 3: 0 ... 31), bit 2: inside a job,
//            bit 3: the allocator answers null for one of the four cleared
//            allocations (scratch starts and flags, shapeStarts, shapeClosed;
//            chosen by the next byte), which must end in the "destination"
//            report;
//   then     the indices (the count is what the bytes give, up to 2048).
//
// A normal return must hand back edges equal to the pairs, shape starts that
// begin at 0 and rise strictly, one closed flag per shape, and shapes that
// follow the walk: a pair continues its shape exactly when it starts where
// the previous pair ended and that pair did not close the shape; a shape is
// closed when its last pair ends on its first vertex. Nothing but the three
// outputs may stay allocated. Inside a job the call must end in the job
// report before anything reaches the outputs; with a failing allocator it
// must end in one of the library's reports.
#include "host/test_controls.h"
#include "tests/fuzz/kernel_fuzz_support.h"

namespace {

using namespace outlinemesh;
using outlinemesh::fuzz::Fail;

void CheckShapes(const std::vector<int32_t>& indices, const std::vector<OutlineEdge>& edges,
                 const std::vector<int32_t>& starts, const std::vector<uint8_t>& closed) {
  const size_t n = indices.size() / 2;
  if (edges.size() != n) Fail("edge count is not the pair count");
  for (size_t k = 0; k < n; ++k) {
    if (edges[k].from != indices[2 * k] || edges[k].to != indices[2 * k + 1]) Fail("an edge is not its pair");
  }
  if (starts.empty() || starts.size() > std::max<size_t>(n, 1)) Fail("shape count out of 1 ... max(n, 1)");
  if (closed.size() != starts.size()) Fail("one closed flag per shape");
  if (starts[0] != 0) Fail("the first shape does not start at 0");
  for (size_t s = 1; s < starts.size(); ++s) {
    if (starts[s] <= starts[s - 1] || starts[s] >= static_cast<int32_t>(n)) Fail("shape starts do not rise in range");
  }
  for (uint8_t flag : closed) {
    if (flag > 1) Fail("a closed flag is not 0 or 1");
  }
  if (n == 0) {
    if (closed[0] != 0) Fail("no pairs, yet a closed shape");
    return;
  }
  for (size_t s = 0; s < starts.size(); ++s) {
    const size_t first = starts[s];
    const size_t end = s + 1 < starts.size() ? starts[s + 1] : n;
    const int32_t firstVertex = edges[first].from;
    for (size_t k = first + 1; k < end; ++k) {
      if (edges[k].from != edges[k - 1].to) Fail("a shape continues with a pair that does not join");
      if (edges[k - 1].to == firstVertex) Fail("a shape goes on after it closed");
    }
    const bool closes = edges[end - 1].to == firstVertex;
    if (closed[s] != (closes ? 1 : 0)) Fail("closed flag differs from the walk");
    if (end < n && !closes && edges[end].from == edges[end - 1].to) Fail("a new shape starts where the old one joins");
  }
}

}  // namespace

void outlinemesh::fuzz::FuzzKernel(outlinemesh::fuzz::Reader& in, uint8_t mode) {
  const int form = mode & 3;
  const bool insideJob = (mode & 4) != 0;
  const int failAt = (mode & 8) ? 1 + in.Byte() % 4 : 0;
  std::vector<int32_t> indices;
  while (!in.Empty() && indices.size() < 2048) {
    indices.push_back(form == 1 ? in.Int() : form == 0 ? in.Byte() % 8 : in.Byte() % 32);
  }

  host::HostArray<int32_t> input{indices};
  NativeArray edges = {}, starts = {}, closed = {};
  const fuzz::Outcome outcome = fuzz::RunEntry([&] {
    host::test_controls::SetInsideJob(insideJob);
    host::test_controls::FailAllocationAfter(failAt);
    kKernelEntry<Kernel::kBuildEdgesFromLineIndices>(input.record(), &edges, &starts, &closed);
  });
  if (insideJob) {
    if (!outcome.report || outcome.report->typeName != "System.InvalidOperationException" ||
        outcome.report->message != "Jobs can only create Temp memory") {
      Fail("inside a job the call did not end in the job report");
    }
    if (edges.data != nullptr || starts.data != nullptr || closed.data != nullptr) {
      Fail("inside a job an output was written");
    }
    return;
  }
  if (failAt != 0) {
    if (!outcome.report || outcome.report->typeName != "System.ArgumentNullException" ||
        outcome.report->message != "destination") {
      Fail("a null block for a cleared array did not end in the destination report");
    }
    return;
  }
  if (outcome.report) Fail("unexpected report: " + outcome.report->typeName + " " + outcome.report->message);
  if (input.values() != indices) Fail("the input changed");
  const std::vector<OutlineEdge> outEdges = fuzz::TakeOutput<OutlineEdge>(&edges);
  const std::vector<int32_t> outStarts = fuzz::TakeOutput<int32_t>(&starts);
  const std::vector<uint8_t> outClosed = fuzz::TakeOutput<uint8_t>(&closed);
  fuzz::ExpectNoHostLeak(outcome);
  CheckShapes(indices, outEdges, outStarts, outClosed);
}
