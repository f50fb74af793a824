// libFuzzer target for BuildOutlinesFromTriangles through its entry in the
// unit archive, with the host's real polygon clipper.
//
// Input bytes:
//   byte 0   bits 0-1: coordinate form (kernel_fuzz_support.h), bit 2:
//            narrow the range of triangleIndices;
//   byte 1   position count P - 1 (so 1 ... 256); byte 2: index count T
//            (0 ... 255, whole triangles or not);
//   then     the narrowed range, the indices (each modulo P, as callers
//            guarantee), the coordinates.
//
// With a narrowed range the call must end in the index report for the first
// index read outside it (the reads go 0, 1, 2, ... over the whole
// triangles). Otherwise it must return closed outlines in the library's form:
// positions and edges in one numbering, each shape a loop whose first edge
// runs from its last vertex to its first and whose edge i ends at vertex i, z
// zero, every shape flagged closed; and the union of the triangles cannot
// reach outside their bounding box. Nothing but the four outputs may stay.
#include <algorithm>
#include <cmath>

#include "tests/fuzz/kernel_fuzz_support.h"

namespace {

using namespace outlinemesh;
using outlinemesh::fuzz::Fail;

}  // namespace

void outlinemesh::fuzz::FuzzKernel(outlinemesh::fuzz::Reader& in, uint8_t mode) {
  const int32_t P = 1 + in.Byte();
  const int32_t T = in.Byte();
  host::HostArray<int32_t> indices{std::vector<int32_t>(T)};
  fuzz::MaybeNarrow(indices, in, mode & 4);
  for (int32_t& index : indices.values()) index = in.Byte() % P;
  std::vector<Vec3> points(P);
  for (Vec3& p : points) {
    p.x = in.Coordinate(mode);
    p.y = in.Coordinate(mode);
    p.z = in.Coordinate(mode);
  }
  host::HostArray<Vec3> positions{points};

  // The first index read outside the allowed range, if any.
  const NativeArray* r = indices.record();
  std::string expectedReport;
  const int32_t used = T / 3 * 3;
  for (int32_t i = 0; i < used && expectedReport.empty(); ++i) {
    if (i < r->firstIndex || i > r->lastIndex) {
      expectedReport = fuzz::IndexReportText(r->length, r->firstIndex, r->lastIndex, i);
    }
  }

  NativeArray outPositions = {}, outEdges = {}, outStarts = {}, outClosed = {};
  const fuzz::Outcome outcome = fuzz::RunEntry([&] {
    kKernelEntry<Kernel::kBuildOutlinesFromTriangles>(positions.record(), indices.record(), 0, &outPositions,
                                                      &outEdges, &outStarts, &outClosed);
  });
  if (!expectedReport.empty()) {
    if (!outcome.report || outcome.report->typeName != "System.IndexOutOfRangeException" ||
        outcome.report->message.rfind(expectedReport, 0) != 0) {
      Fail("expected the index report \"" + expectedReport + "\"");
    }
    return;
  }
  if (outcome.report) Fail("unexpected report: " + outcome.report->typeName + " " + outcome.report->message);

  const std::vector<Vec3> outP = fuzz::TakeOutput<Vec3>(&outPositions);
  const std::vector<OutlineEdge> outE = fuzz::TakeOutput<OutlineEdge>(&outEdges);
  const std::vector<int32_t> outS = fuzz::TakeOutput<int32_t>(&outStarts);
  const std::vector<uint8_t> outC = fuzz::TakeOutput<uint8_t>(&outClosed);
  fuzz::ExpectNoHostLeak(outcome);

  const int32_t R = static_cast<int32_t>(outP.size());
  if (outE.size() != outP.size()) Fail("edges and positions differ in count");
  if (outC.size() != outS.size()) Fail("one closed flag per shape");
  if (R == 0 && !outS.empty()) Fail("shapes without points");
  for (size_t k = 0; k < outS.size(); ++k) {
    const int32_t first = outS[k];
    const int32_t end = k + 1 < outS.size() ? outS[k + 1] : R;
    if (first < 0 || end <= first || end > R || (k == 0 && first != 0)) Fail("shape starts do not cover the points");
    if (outC[k] != 1) Fail("a shape is not flagged closed");
    for (int32_t i = first; i < end; ++i) {
      const OutlineEdge expected{i == first ? end - 1 : i - 1, i};
      if (outE[i].from != expected.from || outE[i].to != expected.to) Fail("an edge does not close its loop");
    }
  }
  if (outS.empty() && R != 0) Fail("points without shapes");

  // The union lies inside the triangles' box, up to the clipper's grid of
  // 1/65536, when every corner it was given is an ordinary number.
  float low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
  bool ordinary = true;
  for (int32_t i = 0; i < used; ++i) {
    const Vec3& p = points[indices.values()[i]];
    for (int c = 0; c < 2; ++c) {
      const float v = c == 0 ? p.x : p.y;
      if (!(std::fabs(v) < 1e9f)) ordinary = false;
      low[c] = std::min(low[c], v);
      high[c] = std::max(high[c], v);
    }
  }
  for (const Vec3& p : outP) {
    if (p.z != 0.0f) Fail("an output position has z other than 0");
    if (!ordinary) continue;
    for (int c = 0; c < 2; ++c) {
      const float v = c == 0 ? p.x : p.y;
      const float margin = 2.0f / 65536.0f + 1e-6f * std::max(std::fabs(low[c]), std::fabs(high[c]));
      if (!(v >= low[c] - margin && v <= high[c] + margin)) Fail("a union point lies outside the triangles' box");
    }
  }
}
