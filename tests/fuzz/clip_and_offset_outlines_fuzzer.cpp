// libFuzzer target for ClipAndOffsetOutlines through its entry in the unit
// archive, with the host's real polygon clipper and offsetter.
//
// Input bytes:
//   byte 0   bits 0-1: coordinate form (kernel_fuzz_support.h), bit 2: narrow
//            shapeStarts' range, bit 3: narrow shapeClosed's range, bit 4: a
//            negative entry ends the shape list (more entries follow it),
//            bit 5: the distance is any float32 (else -16 ... 16 in eighths);
//   bytes    1-3: position count - 1, edge count - 1, shape count - 1 (at most
//            the edge count and 16);
//   then     the narrowed ranges, the first start (0 ... 3) and the gaps
//            between starts, the closed flags, the edges (endpoints modulo
//            the position count, as callers guarantee), the distance, the
//            coordinates.
//
// Every shape has at least one edge, as the kernel requires. With a narrowed
// range the call must end in the index report of the counting pass for one
// of the reads of the first shape whose reads leave the range. Otherwise it
// must return: the offset loops first (edges p + j to p + j + 1, the last
// back to p), then each open shape with its points copied exactly, its edges
// joining them and a last edge entry (0, 0); and the offset outlines stay
// near the closed shapes. Nothing but the three outputs may stay.
#include <algorithm>
#include <cmath>

#include "tests/fuzz/kernel_fuzz_support.h"

namespace {

using namespace outlinemesh;
using outlinemesh::fuzz::Fail;

}  // namespace

void outlinemesh::fuzz::FuzzKernel(outlinemesh::fuzz::Reader& in, uint8_t mode) {
  const int32_t V = 1 + in.Byte() % 64;
  const int32_t E = 1 + in.Byte() % 128;
  const int32_t wanted = 1 + in.Byte() % std::min(E, 16);

  // Shape starts: rising, each shape one edge or more.
  std::vector<int32_t> starts;
  int32_t next = std::min<int32_t>(in.Byte() % 4, E - 1);
  while (static_cast<int32_t>(starts.size()) < wanted && next < E) {
    starts.push_back(next);
    next += 1 + in.Byte() % 8;
  }
  const int32_t S = static_cast<int32_t>(starts.size());
  std::vector<int32_t> startEntries = starts;
  if (mode & 16) startEntries.insert(startEntries.end(), {-1, in.Byte() % E});
  host::HostArray<int32_t> shapeStarts{startEntries};
  host::HostArray<uint8_t> shapeClosed{std::vector<uint8_t>(startEntries.size())};
  fuzz::MaybeNarrow(shapeStarts, in, mode & 4);
  fuzz::MaybeNarrow(shapeClosed, in, mode & 8);
  for (uint8_t& flag : shapeClosed.values()) flag = in.Byte() & 1;
  std::vector<OutlineEdge> edgeList(E);
  for (OutlineEdge& e : edgeList) {
    e.from = in.Byte() % V;
    e.to = in.Byte() % V;
  }
  const float distance = (mode & 32) ? in.RawFloat() : static_cast<float>(static_cast<int8_t>(in.Byte())) / 8.0f;
  std::vector<Vec3> points(V);
  for (Vec3& p : points) {
    p.x = in.Coordinate(mode);
    p.y = in.Coordinate(mode);
    p.z = 1.0f;
  }
  host::HostArray<Vec3> positions{points};
  host::HostArray<OutlineEdge> edges{edgeList};

  // The counting pass's checked reads, shape by shape: the reports any of the
  // first failing shape's reads may give.
  std::vector<std::string> allowedReports;
  {
    const NativeArray* a = shapeStarts.record();
    const NativeArray* c = shapeClosed.record();
    const int32_t count = a->length;
    for (int32_t s = 0; s < count && allowedReports.empty(); ++s) {
      if (s < a->firstIndex || s > a->lastIndex) {
        allowedReports.push_back(fuzz::IndexReportText(a->length, a->firstIndex, a->lastIndex, s));
        break;
      }
      if (startEntries[s] < 0) break;
      if (s + 1 < count && (s + 1 < a->firstIndex || s + 1 > a->lastIndex)) {
        allowedReports.push_back(fuzz::IndexReportText(a->length, a->firstIndex, a->lastIndex, s + 1));
      }
      if (s < c->firstIndex || s > c->lastIndex) {
        allowedReports.push_back(fuzz::IndexReportText(c->length, c->firstIndex, c->lastIndex, s));
      }
    }
  }

  NativeArray outPositions = {}, outEdges = {}, outStarts = {};
  const fuzz::Outcome outcome = fuzz::RunEntry([&] {
    kKernelEntry<Kernel::kClipAndOffsetOutlines>(positions.record(), edges.record(), shapeStarts.record(),
                                                 shapeClosed.record(), distance, &outPositions, &outEdges, &outStarts);
  });
  if (!allowedReports.empty()) {
    if (!outcome.report || outcome.report->typeName != "System.IndexOutOfRangeException") {
      Fail("expected an index report of the counting pass");
    }
    bool known = false;
    for (const std::string& text : allowedReports) known = known || outcome.report->message.rfind(text, 0) == 0;
    if (!known) Fail("index report \"" + outcome.report->message + "\" for no read that leaves a range");
    return;
  }
  if (outcome.report) Fail("unexpected report: " + outcome.report->typeName + " " + outcome.report->message);

  const std::vector<Vec3> outP = fuzz::TakeOutput<Vec3>(&outPositions);
  const std::vector<OutlineEdge> outE = fuzz::TakeOutput<OutlineEdge>(&outEdges);
  const std::vector<int32_t> outS = fuzz::TakeOutput<int32_t>(&outStarts);
  fuzz::ExpectNoHostLeak(outcome);

  // The shapes as the kernel reads them, split into closed and open.
  struct Shape {
    int32_t first, end;
  };
  std::vector<Shape> closed, open;
  for (int32_t s = 0; s < S; ++s) {
    const Shape shape{starts[s], s + 1 < S ? starts[s + 1] : E};
    (shapeClosed.values()[s] ? closed : open).push_back(shape);
  }
  int32_t openPoints = 0;
  for (const Shape& shape : open) openPoints += shape.end - shape.first + 1;
  const int32_t total = static_cast<int32_t>(outP.size());
  const int32_t R = total - openPoints;
  const int32_t Q = static_cast<int32_t>(outS.size()) - static_cast<int32_t>(open.size());
  if (outE.size() != outP.size()) Fail("edges and positions differ in count");
  if (R < 0 || Q < 0) Fail("fewer outputs than the open shapes need");
  if (closed.empty() && Q != 0) Fail("offset loops without closed shapes");

  for (int32_t i = 0; i < Q; ++i) {
    const int32_t p = outS[i];
    const int32_t end = i + 1 < Q ? outS[i + 1] : R;
    if ((i == 0 && p != 0) || end <= p || end > R) Fail("offset loop starts do not cover the offset points");
    for (int32_t j = p; j < end; ++j) {
      if (outE[j].from != j || outE[j].to != (j + 1 < end ? j + 1 : p)) Fail("an offset loop edge is wrong");
    }
  }
  if (Q == 0 && R != 0) Fail("offset points without loops");
  int32_t b = R;
  for (size_t i = 0; i < open.size(); ++i) {
    const Shape& shape = open[i];
    const int32_t n = shape.end - shape.first + 1;
    if (outS[Q + i] != b) Fail("an open chain starts in the wrong place");
    for (int32_t j = 0; j < n; ++j) {
      const int32_t source = j + 1 < n ? edgeList[shape.first + j].from : edgeList[shape.end - 1].to;
      const Vec3& p = outP[b + j];
      if (std::memcmp(&p.x, &points[source].x, 4) != 0 || std::memcmp(&p.y, &points[source].y, 4) != 0 ||
          p.z != 0.0f) {
        Fail("an open chain point is not copied exactly");
      }
      const OutlineEdge expected = j + 1 < n ? OutlineEdge{b + j, b + j + 1} : OutlineEdge{0, 0};
      if (outE[b + j].from != expected.from || outE[b + j].to != expected.to) Fail("an open chain edge is wrong");
    }
    b += n;
  }

  // The offset outlines stay within the closed shapes' box grown by twice
  // the distance (the miter limit) and the clipper's grid, when the input is
  // made of ordinary numbers.
  float low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
  bool ordinary = std::fabs(distance) < 1e6f;
  for (const Shape& shape : closed) {
    for (int32_t k = shape.first; k < shape.end; ++k) {
      for (int32_t v : {edgeList[k].from, edgeList[k].to}) {
        for (int c = 0; c < 2; ++c) {
          const float x = c == 0 ? points[v].x : points[v].y;
          if (!(std::fabs(x) < 1e9f)) ordinary = false;
          low[c] = std::min(low[c], x);
          high[c] = std::max(high[c], x);
        }
      }
    }
  }
  for (int32_t k = 0; k < R; ++k) {
    if (outP[k].z != 0.0f) Fail("an offset position has z other than 0");
    if (!ordinary) continue;
    for (int c = 0; c < 2; ++c) {
      const float x = c == 0 ? outP[k].x : outP[k].y;
      const float margin = 2.0f * std::fabs(distance) + 4.0f / 65536.0f +
                           1e-6f * std::max(std::fabs(low[c]), std::fabs(high[c]));
      if (!(x >= low[c] - margin && x <= high[c] + margin)) Fail("an offset point lies far from the closed shapes");
    }
  }
}
