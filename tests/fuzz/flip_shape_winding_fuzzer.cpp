// libFuzzer target for FlipShapeWinding through its entry in the unit archive.
//
// Input bytes:
//   byte 0   bit 0: narrow shapeStarts' range, bit 1: narrow edges' range,
//            bit 2: shape starts anywhere in int16 (else -1 ... E + 2),
//            bit 3: route every check to the host, bit 4: the host refuses
//            writes to edges (with bit 3);
//   byte 1   edge count E; byte 2: shape start count (0 ... 15);
//   then     the narrowed ranges, the shape starts, the edges (two int16).
//
// The kernel is run next to a model that follows the same shape ranges with
// checked accesses. Where the model meets an index outside a range, the call
// must end in the index report for that index and array, with the edges
// rewritten up to that point exactly as the model left them; where the model
// meets a refused write, in the host's refusal; otherwise it must return with
// every shape reversed and its edges swapped. Flipping twice gives the input
// back. The kernel allocates nothing.
#include "host/test_controls.h"
#include "tests/fuzz/kernel_fuzz_support.h"

namespace {

using namespace outlinemesh;
using outlinemesh::fuzz::Fail;

struct Range {
  int32_t length, first, last;
  bool Holds(int32_t i) const { return i >= first && i <= last; }
};

std::string IndexReportText(const Range& r, int32_t i) { return fuzz::IndexReportText(r.length, r.first, r.last, i); }

struct ModelEnd {
  enum Kind { kReturned, kIndexReport, kRefusedWrite } kind = kReturned;
  std::string message;
};

// FlipShapeWinding over plain vectors with the entry's checks.
ModelEnd Model(const std::vector<int32_t>& starts, Range startRange, std::vector<OutlineEdge>& edges, Range edgeRange,
               bool writesRefused) {
  struct Stop {
    ModelEnd end;
  };
  auto start = [&](int32_t s) {
    if (!startRange.Holds(s)) throw Stop{{ModelEnd::kIndexReport, IndexReportText(startRange, s)}};
    return starts[s];
  };
  auto read = [&](int32_t i) {
    if (!edgeRange.Holds(i)) throw Stop{{ModelEnd::kIndexReport, IndexReportText(edgeRange, i)}};
    return edges[i];
  };
  auto write = [&](int32_t i, OutlineEdge e) {
    if (!edgeRange.Holds(i)) throw Stop{{ModelEnd::kIndexReport, IndexReportText(edgeRange, i)}};
    if (writesRefused) throw Stop{{ModelEnd::kRefusedWrite, ""}};
    edges[i] = e;
  };
  const int32_t E = static_cast<int32_t>(edges.size());
  const int32_t S = static_cast<int32_t>(starts.size());
  try {
    if (S == 0) return {};
    for (int32_t s = 0;; ++s) {
      const int32_t first = start(s);
      if (first < 0) return {};
      int32_t end = E;
      if (s + 1 < S) {
        const int32_t next = start(s + 1);
        if (next >= 0) end = next;
      }
      const int64_t count = int64_t(end) - first;
      const int64_t half = count / 2;
      for (int64_t t = 0; t < half; ++t) {
        const int32_t i = static_cast<int32_t>(first + t), j = static_cast<int32_t>(end - 1 - t);
        const OutlineEdge a = read(i);
        const OutlineEdge b = read(j);
        write(i, {b.to, b.from});
        write(j, {a.to, a.from});
      }
      if (count > 0 && count % 2 == 1) {
        const int32_t m = static_cast<int32_t>(first + half);
        const OutlineEdge e = read(m);
        write(m, {e.to, e.from});
      }
      if (s + 1 >= S) return {};
    }
  } catch (const Stop& stop) {
    return stop.end;
  }
}

bool Same(const std::vector<OutlineEdge>& a, const std::vector<OutlineEdge>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(OutlineEdge)) == 0);
}

}  // namespace

void outlinemesh::fuzz::FuzzKernel(outlinemesh::fuzz::Reader& in, uint8_t mode) {
  const int32_t E = in.Byte();
  const int32_t S = in.Byte() % 16;
  const bool route = (mode & 8) != 0;
  const bool refuseWrites = route && (mode & 16) != 0;

  host::HostArray<int32_t> starts{std::vector<int32_t>(S)};
  host::HostArray<OutlineEdge> edges{std::vector<OutlineEdge>(E)};
  fuzz::MaybeNarrow(starts, in, mode & 1);
  fuzz::MaybeNarrow(edges, in, mode & 2);
  for (int32_t& s : starts.values()) {
    s = (mode & 4) ? static_cast<int16_t>(in.Half()) : in.Byte() % (E + 4) - 1;
  }
  for (OutlineEdge& e : edges.values()) {
    e.from = static_cast<int16_t>(in.Half());
    e.to = static_cast<int16_t>(in.Half());
  }
  if (route) {
    host::test_controls::SetHandlePolicy(starts.record()->safety, {.routeReads = true, .routeWrites = true});
    host::test_controls::SetHandlePolicy(edges.record()->safety,
                          {.routeReads = true, .routeWrites = true, .denyWrites = refuseWrites});
  }
  const std::vector<OutlineEdge> input = edges.values();
  const NativeArray* r = starts.record();
  const NativeArray* q = edges.record();
  std::vector<OutlineEdge> expected = input;
  const ModelEnd model = Model(starts.values(), {r->length, r->firstIndex, r->lastIndex}, expected,
                               {q->length, q->firstIndex, q->lastIndex}, refuseWrites);

  auto flip = [&] { kKernelEntry<Kernel::kFlipShapeWinding>(starts.record(), edges.record()); };
  const fuzz::Outcome outcome = fuzz::RunEntry(flip);
  if (host::Allocations().liveBlocks != outcome.blocksBefore) Fail("FlipShapeWinding allocated");
  switch (model.kind) {
    case ModelEnd::kReturned:
      if (outcome.report) Fail("unexpected report: " + outcome.report->typeName + " " + outcome.report->message);
      break;
    case ModelEnd::kIndexReport:
      if (!outcome.report || outcome.report->fromHostCheck ||
          outcome.report->typeName != "System.IndexOutOfRangeException") {
        Fail("the index report is missing");
      }
      if (outcome.report->message.rfind(model.message, 0) != 0) {
        Fail("index report \"" + outcome.report->message + "\", expected \"" + model.message + "\"");
      }
      break;
    case ModelEnd::kRefusedWrite:
      if (!outcome.report || !outcome.report->fromHostCheck) Fail("the host's refusal of a write did not end the call");
      break;
  }
  if (!Same(edges.values(), expected)) Fail("the edges differ from the model's");

  // Shapes whose starts rise never overlap, and then a second flip restores
  // the input.
  bool disjoint = true;
  for (size_t s = 0; s < starts.values().size() && starts.values()[s] >= 0; ++s) {
    const int32_t next = s + 1 < starts.values().size() ? starts.values()[s + 1] : E;
    if (next >= 0 && next < starts.values()[s]) disjoint = false;
  }
  if (model.kind == ModelEnd::kReturned && !route && disjoint) {
    const fuzz::Outcome again = fuzz::RunEntry(flip);
    if (again.report) Fail("the second flip reported");
    if (!Same(edges.values(), input)) Fail("flipping twice did not give the edges back");
  }
}
