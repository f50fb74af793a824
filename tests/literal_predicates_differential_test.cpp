// The library against its build with literal float32 predicates, side by
// side through the substitute host: on inputs where no decision of the fill
// lies within the float32 error bound, the sign-exact predicates must change
// nothing, so outputs, reports and every recorded host call (block and handle
// addresses replaced by their order of appearance) are byte-identical.
//
// Which inputs qualify is checked per input, here, over every decision the
// fill could make on its points: every ordered triple of points (the first
// sweep band's two corners included) in each of the side-test forms must
// get the same sign from both builds, and every in-circle test that the
// literal form calls illegal must be confirmed by the exact predicate (the
// library's in-circle rule is "literal and exact"). Inputs that fail the
// check are counted and listed, not compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/host_runtime.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "host/test_controls.h"
#include "tests/interior_fill_checks.h"
#include "tests/interior_fill_inputs.h"
#include "triangulation/delaunay_edge_flipping.h"
#include "triangulation/robust_predicates.h"

namespace outlinemesh {
namespace {

using fill_checks::FillInput;
using fill_inputs::StarPolygon;

// ---- recording the host calls with addresses made comparable ----

thread_local std::vector<int64_t>* allocatedBlocks = nullptr;
using MallocFunction = void* (*)(int64_t, int32_t, int32_t, int32_t, int64_t);
MallocFunction hostMalloc = nullptr;

void* NotingMalloc(int64_t size, int32_t alignment, int32_t allocator, int32_t zero, int64_t zero64) {
  void* block = hostMalloc(size, alignment, allocator, zero, zero64);
  if (allocatedBlocks != nullptr) allocatedBlocks->push_back(static_cast<int64_t>(reinterpret_cast<uintptr_t>(block)));
  return block;
}

void* NotingResolver(const char* name) {
  if (std::string(name) == "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked") {
    hostMalloc = reinterpret_cast<MallocFunction>(host::ResolveHostFunction(name));
    return reinterpret_cast<void*>(&NotingMalloc);
  }
  return host::ResolveHostFunction(name);
}

// What one call did, in a form that does not depend on where memory lay.
struct Observation {
  std::optional<std::string> report;
  std::vector<uint8_t> vertexBytes;
  std::vector<int32_t> indices;
  int32_t interiorIndexStart = 0;
  int32_t interiorIndexCount = 0;
  std::vector<std::string> calls;

  bool operator==(const Observation&) const = default;
};

// A value that names memory or a handle becomes "#k", k counting the
// distinct values of its kind in order of appearance; a released block
// becomes the ordinal of the allocation that returned it.
std::vector<std::string> Normalize(const std::vector<host::test_controls::HostCall>& calls, const std::vector<int64_t>& blocks) {
  std::map<std::string, std::map<int64_t, int>> ordinals;
  auto ordinal = [&](const std::string& kind, int64_t value) {
    auto& map = ordinals[kind];
    return "#" + std::to_string(map.emplace(value, static_cast<int>(map.size())).first->second);
  };
  std::vector<std::string> texts;
  size_t allocated = 0;  // MallocTracked calls so far: blocks[k] is the k-th one's block
  for (const host::test_controls::HostCall& call : calls) {
    if (call.name == "UnsafeUtility::MallocTracked") ++allocated;
    std::string text = call.name;
    for (size_t i = 0; i < call.ints.size(); ++i) {
      std::string value = std::to_string(call.ints[i]);
      if (call.name == "UnsafeUtility::FreeTracked" && i == 0) {
        // The latest allocation before this release that returned the block
        // (addresses are reused once released).
        int found = -1;
        for (size_t b = 0; b < allocated && b < blocks.size(); ++b) {
          if (blocks[b] == call.ints[0]) found = static_cast<int>(b);
        }
        value = "block" + std::to_string(found);
      } else if (call.name.rfind("AtomicSafetyHandle::", 0) == 0) {
        value = ordinal("handle" + std::to_string(call.ints.size() == 3 ? i : 9), call.ints[i]);
      }
      text += " " + value;
    }
    for (double real : call.reals) {
      char hex[40];
      std::snprintf(hex, sizeof hex, " %a", real);  // every bit of the value
      text += hex;
    }
    texts.push_back(text);
  }
  return texts;
}

Observation Observe(const host::Library& library, const FillInput& input) {
  Observation observation;
  const std::vector<EdgeMeshVertex> vertices = host::OutlineVertices(input.points);
  std::vector<int64_t> blocks;
  allocatedBlocks = &blocks;
  host::test_controls::StartRecording();
  try {
    const host::InteriorMesh mesh = host::BuildInteriorMesh(library, vertices, {7, 8, 9}, input.edges);
    observation.vertexBytes.resize(mesh.vertices.size() * sizeof(EdgeMeshVertex));
    std::memcpy(observation.vertexBytes.data(), mesh.vertices.data(), observation.vertexBytes.size());
    observation.indices = mesh.indices;
    observation.interiorIndexStart = mesh.interiorIndexStart;
    observation.interiorIndexCount = mesh.interiorIndexCount;
  } catch (const host::KernelReport& report) {
    observation.report = report.typeName + ": " + report.message;
  }
  const std::vector<host::test_controls::HostCall> calls = host::test_controls::StopRecording();
  allocatedBlocks = nullptr;
  observation.calls = Normalize(calls, blocks);
  return observation;
}

// ---- which inputs have no decision within the error bound ----

// Sign of a decision as the fill uses it: near zero counts as zero, a NaN
// is an outcome of its own.
int DecisionSign(float value) {
  if (std::isnan(value)) return 2;
  if (!(std::fabs(value) >= 0x1p-53f)) return 0;
  return value > 0 ? 1 : -1;
}

// The same decision in both builds for (a - b) * (c - d) - (e - f) * (g - h).
bool SameDecision(float a, float b, float c, float d, float e, float f, float g, float h) {
  const float literal = (a - b) * (c - d) - (e - f) * (g - h);
  return DecisionSign(literal) == DecisionSign(DecideDifferenceOfProducts(a, b, c, d, e, f, g, h));
}

// Why an input does not qualify, or empty when it does.
std::string UnclearDecision(const FillInput& input) {
  std::vector<Vec2> p = input.points;
  // The first band's corners, as the sweep makes them from the leftmost x.
  float x0 = std::numeric_limits<float>::infinity();
  for (const Vec2& point : input.points) {
    if (point.x < x0) x0 = point.x;
  }
  if (std::isfinite(x0)) {
    const float bandX = x0 + (std::fabs(x0) + 1.0f) * -0x1p-16f;
    p.push_back(Vec2{bandX, 1.0f});
    p.push_back(Vec2{bandX, 0.0f});
  }
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      for (size_t k = 0; k < n; ++k) {
        const Vec2 a = p[i], b = p[j], c = p[k];
        // Side(a, b, c) (the event order's far-end test of edges from a to b
        // and to c has the same form) and the band comparison's cross of a
        // against the line b-c.
        if (!SameDecision(b.y, a.y, c.x, b.x, b.x, a.x, c.y, b.y) ||
            !SameDecision(a.x, b.x, b.y, c.y, a.y, b.y, b.x, c.x)) {
          return "side test of points " + std::to_string(i) + ", " + std::to_string(j) + ", " + std::to_string(k);
        }
      }
    }
  }
  const size_t m = input.points.size();
  const std::vector<Vec2>& q = input.points;
  for (size_t a = 0; a < m; ++a) {
    for (size_t b = a + 1; b < m; ++b) {
      for (size_t c = 0; c < m; ++c) {
        if (c == a || c == b) continue;
        for (size_t x = 0; x < m; ++x) {
          if (x == a || x == b || x == c) continue;
          if (LiteralInCircleTest(q[a], q[b], q[c], q[x]) &&
              !StrictlyInsideCircumcircle(q[a].x, q[a].y, q[b].x, q[b].y, q[c].x, q[c].y, q[x].x, q[x].y)) {
            return "in-circle test of points " + std::to_string(a) + ", " + std::to_string(b) + ", " +
                   std::to_string(c) + ", " + std::to_string(x);
          }
        }
      }
    }
  }
  return "";
}

// ---- inputs ----

// The first host call in which two observations part, for the message.
std::string FirstDifference(const Observation& x, const Observation& y) {
  for (size_t i = 0; i < x.calls.size() && i < y.calls.size(); ++i) {
    if (x.calls[i] != y.calls[i]) {
      return "; call " + std::to_string(i) + ": \"" + x.calls[i] + "\" against \"" + y.calls[i] + "\"";
    }
  }
  if (x.calls.size() != y.calls.size()) {
    return "; " + std::to_string(x.calls.size()) + " calls against " + std::to_string(y.calls.size());
  }
  return "";
}

class LiteralPredicatesDifferential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    production_ = new host::Library(host::DefaultLibraryPath());
    literal_ = new host::Library(OUTLINEMESH_LITERAL_LIBRARY);
    for (host::Library* library : {production_, literal_}) {
      library->Initialize(&NotingResolver);
      library->SetupExtra();
    }
  }
  static void TearDownTestSuite() {
    delete production_;
    delete literal_;
  }

  // Compares both builds on every input; returns how many were compared.
  int CompareAll(const std::vector<FillInput>& inputs, bool verify) {
    int compared = 0;
    int unclear = 0;
    int unclearDiffer = 0;
    int filled = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (verify) {
        const std::string why = UnclearDecision(inputs[i]);
        if (!why.empty()) {
          ++unclear;
          const bool differ = !(Observe(*production_, inputs[i]) == Observe(*literal_, inputs[i]));
          unclearDiffer += differ ? 1 : 0;
          std::printf("  input %zu (%zu points) not compared: %s is within the error bound%s\n", i,
                      inputs[i].points.size(), why.c_str(), differ ? " (the builds differ on it)" : "");
          continue;
        }
      }
      const Observation sound = Observe(*production_, inputs[i]);
      const Observation plain = Observe(*literal_, inputs[i]);
      ++compared;
      EXPECT_FALSE(sound.calls.empty());
      filled += sound.interiorIndexCount > 0 ? 1 : 0;
      if (sound == plain) continue;
      ADD_FAILURE() << "input " << i << " (" << inputs[i].points.size() << " points): the builds differ"
                    << (sound.indices != plain.indices ? " in the indices" : "")
                    << (sound.vertexBytes != plain.vertexBytes ? " in the vertices" : "")
                    << (sound.report != plain.report ? " in the report" : "")
                    << (sound.calls != plain.calls ? " in the host calls" : "") << FirstDifference(sound, plain);
    }
    std::printf("compared %d inputs (%d with a fill), %d left out as unclear, of which %d differ\n", compared,
                filled, unclear, unclearDiffer);
    filled_ = filled;
    return compared;
  }

  static host::Library* production_;
  static host::Library* literal_;
  int filled_ = 0;  // compared inputs with a non-empty fill, of the last CompareAll
};

host::Library* LiteralPredicatesDifferential::production_ = nullptr;
host::Library* LiteralPredicatesDifferential::literal_ = nullptr;

TEST_F(LiteralPredicatesDifferential, SmallRandomPolygonsWithEveryDecisionClear) {
  std::mt19937 random(8001);
  std::vector<FillInput> inputs;
  for (int round = 0; round < 160; ++round) {
    const int n = 3 + round % 18;
    const double scale = round % 4 == 0 ? 0.01 : (round % 4 == 1 ? 1 : (round % 4 == 2 ? 100 : 3000));
    const double offset = round % 5 == 0 ? 10000 : 0;
    inputs.push_back(fill_checks::FromLoops(StarPolygon(random, n, offset, -offset, 0.3 * scale, scale), {n}));
  }
  // With a hole, which gives the flood fill a third layer.
  for (int round = 0; round < 30; ++round) {
    const int outer = 5 + round % 8;
    const int inner = 3 + round % 5;
    std::vector<Vec2> points = StarPolygon(random, outer, 0, 0, 80, 100);
    const std::vector<Vec2> hole = StarPolygon(random, inner, 3, -2, 10, 30);
    points.insert(points.end(), hole.begin(), hole.end());
    inputs.push_back(fill_checks::FromLoops(std::move(points), {outer, inner}));
  }
  EXPECT_GE(CompareAll(inputs, true), 170);
  EXPECT_GE(filled_, 170);
}

TEST_F(LiteralPredicatesDifferential, SmallGridPolygons) {
  // Small integers: every side test is exact in float32, so the collinear
  // triples give exact zeros in both builds; the cocircular quadruples of the
  // grid are where the literal in-circle test cannot be trusted, and inputs
  // whose flips would meet one are left out.
  std::mt19937 random(8004);
  std::vector<FillInput> inputs;
  for (int round = 0; round < 150; ++round) {
    const int cells = 5 + round % 8;
    const int n = 4 + round % 11;
    std::vector<Vec2> points = fill_inputs::TwoOptPolygon(random, n, cells, round % 2 == 0 ? 1 : 37, -3);
    if (points.empty()) continue;
    inputs.push_back(fill_checks::FromLoops(std::move(points), {n}));
  }
  EXPECT_GE(CompareAll(inputs, true), 60);
}

TEST_F(LiteralPredicatesDifferential, NonFiniteCoordinatesKeepTheLiteralAnswers) {
  // One coordinate of a generic polygon replaced by NaN or an infinity: the
  // side tests keep their literal values for such inputs and the in-circle
  // test cannot confirm an illegal edge, so both builds end the same way.
  std::mt19937 random(8002);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  std::vector<FillInput> inputs;
  for (int round = 0; round < 36; ++round) {
    const int n = 4 + round % 9;
    std::vector<Vec2> points = StarPolygon(random, n, 0, 0, 30, 100);
    const float special = specials[round % 3];
    if (round % 2 == 0) {
      points[round % n].x = special;
    } else {
      points[round % n].y = special;
    }
    inputs.push_back(fill_checks::FromLoops(std::move(points), {n}));
  }
  EXPECT_GE(CompareAll(inputs, true), 30);
}

TEST_F(LiteralPredicatesDifferential, LargerRandomPolygons) {
  // Too many points to check every decision; generic coordinates make an
  // unclear one unlikely, and any difference is reported with its input.
  std::mt19937 random(8003);
  std::vector<FillInput> inputs;
  for (int n : {30, 60, 100, 200, 400, 800, 1600}) {
    for (int round = 0; round < 3; ++round) {
      inputs.push_back(fill_checks::FromLoops(StarPolygon(random, n, 50 * round, 0, 10, 1000), {n}));
    }
  }
  EXPECT_EQ(CompareAll(inputs, false), static_cast<int>(inputs.size()));
  EXPECT_EQ(filled_, static_cast<int>(inputs.size()));
}

}  // namespace
}  // namespace outlinemesh
