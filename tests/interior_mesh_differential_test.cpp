// The fast internal steps of the interior fill against the plain ones: the
// library as built, next to a second build that keeps the plain steps
// (OUTLINEMESH_REFERENCE_STEPS=1), loaded side by side in one process. Each
// input goes through both; the two output records and their bytes, the two
// cells, every recorded host call with its arguments, in order, and the
// report must agree. Addresses differ between two runs, so blocks are named
// by the allocation that returned them, handles by the allocation that made
// them (or the input array they belong to), and other addresses by their
// first appearance.
//
// Inputs: seeded random star polygons, polygons with holes, integer-grid
// outlines with collinear runs, vertical edges and cocircular points,
// duplicate points, points that all coincide (more distinct edges than the
// fans can hold), NaN and infinite coordinates, huge and tiny coordinates,
// out-of-range `to` and `from`, edge lists in which edge i does not start at
// vertex i, random self-intersecting edges, and DejaVu glyphs, with sizes
// from 3 to 2000 points. Part of them run with every read and write check of
// every array routed to the host's check functions, so that any change in
// the order of checked accesses shows up in the recorded calls; others with
// each allocation answering null in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_arrays.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "host/test_controls.h"
#include "library_instances.h"  // the loader's dladdr, for telling the two instances apart
#include "outline_input/flat_outline.h"
#include "outline_input/font_reader.h"

using namespace outlinemesh::host::test_controls;

namespace outlinemesh::host {
namespace {

// ---- a resolver that also tells which block and which handle each
// allocation made ----

using MallocFunction = void* (*)(int64_t, int32_t, int32_t, int32_t, int64_t);
using HandleMaker = void (*)(AtomicSafetyHandle*);
using AccessCheck = void (*)(AtomicSafetyHandle*);

constexpr const char* kMallocName = "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked";
constexpr const char* kCreateName = "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Create_Injected";
constexpr const char* kCheckReadName =
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected";
constexpr const char* kCheckWriteName =
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected";

std::vector<const void*> returnedBlocks;
std::vector<AtomicSafetyHandle> madeHandles;
int resolvedNames = 0;

// A change of routing in the middle of a call: the handle made
// `routedFromStart`-th (0 first) routes its checks to the host from its
// creation on, and the `switchAtCheck`-th check that reaches the host (1
// first) routes every handle made so far and every later one. The fast
// steps then meet checks that go to the host part way through their work.
int routedFromStart = -1;
int switchAtCheck = 0;
int checksSeen = 0;

void RouteEverythingAtSwitch() {
  if (switchAtCheck <= 0 || ++checksSeen != switchAtCheck) return;
  for (const AtomicSafetyHandle& handle : madeHandles) SetHandlePolicy(handle, {true, true});
  SetNewHandleFlags(3);
}

void TrackingCheckRead(AtomicSafetyHandle* handle) {
  static const auto host = reinterpret_cast<AccessCheck>(ResolveHostFunction(kCheckReadName));
  RouteEverythingAtSwitch();
  host(handle);
}

void TrackingCheckWrite(AtomicSafetyHandle* handle) {
  static const auto host = reinterpret_cast<AccessCheck>(ResolveHostFunction(kCheckWriteName));
  RouteEverythingAtSwitch();
  host(handle);
}

void* TrackingMalloc(int64_t size, int32_t alignment, int32_t allocator, int32_t zero, int64_t zero64) {
  static const auto host = reinterpret_cast<MallocFunction>(ResolveHostFunction(kMallocName));
  void* block = host(size, alignment, allocator, zero, zero64);
  if (IsRecording()) returnedBlocks.push_back(block);
  return block;
}

void TrackingCreate(AtomicSafetyHandle* handle) {
  static const auto host = reinterpret_cast<HandleMaker>(ResolveHostFunction(kCreateName));
  host(handle);
  if (!IsRecording()) return;
  if (static_cast<int>(madeHandles.size()) == routedFromStart) SetHandlePolicy(*handle, {true, true});
  madeHandles.push_back(*handle);
}

void* TrackingResolver(const char* name) {
  ++resolvedNames;
  if (std::strcmp(name, kMallocName) == 0) return reinterpret_cast<void*>(&TrackingMalloc);
  if (std::strcmp(name, kCreateName) == 0) return reinterpret_cast<void*>(&TrackingCreate);
  if (std::strcmp(name, kCheckReadName) == 0) return reinterpret_cast<void*>(&TrackingCheckRead);
  if (std::strcmp(name, kCheckWriteName) == 0) return reinterpret_cast<void*>(&TrackingCheckWrite);
  return ResolveHostFunction(name);
}

struct Instances {
  Library production;
  Library reference;
  int productionNames = 0;
  int referenceNames = 0;
  Instances(const char* productionPath, const char* referencePath)
      : production(productionPath), reference(referencePath) {
    resolvedNames = 0;
    production.Initialize(&TrackingResolver);
    production.SetupExtra();
    productionNames = resolvedNames;
    resolvedNames = 0;
    reference.Initialize(&TrackingResolver);
    reference.SetupExtra();
    referenceNames = resolvedNames;
  }
};

Instances& Libraries() {
  static Instances instances(OUTLINEMESH_PRODUCTION_LIBRARY, OUTLINEMESH_REFERENCE_LIBRARY);
  return instances;
}

// The build with literal float32 predicates and its plain twin.
Instances& LiteralLibraries() {
  static Instances instances(OUTLINEMESH_LITERAL_LIBRARY, OUTLINEMESH_LITERAL_REFERENCE_LIBRARY);
  return instances;
}

// ---- one call, everything it shows ----

struct Input {
  std::string kind;
  std::vector<EdgeMeshVertex> vertices;
  std::vector<int32_t> indices;
  std::vector<OutlineEdge> edges;
  bool routed = false;
  int failAllocation = 0;  // the n-th allocation of the call answers null (0: none)
  int routedFromStart = -1;  // see RouteEverythingAtSwitch (-1: none)
  int switchAtCheck = 0;     // (0: no switch)
};

struct Observed {
  std::vector<std::string> calls;  // normalized
  std::string outputs;             // records, bytes and cells
  std::string report;              // empty when the call returned
  int32_t fillIndexCount = 0;
};

template <typename T>
std::string Bytes(const T* data, size_t count) {
  std::string bytes(reinterpret_cast<const char*>(data), count * sizeof(T));
  return bytes;
}

// Names addresses and serials that differ from run to run.
class Normalizer {
 public:
  Normalizer(const std::vector<const void*>& blocks, const std::vector<AtomicSafetyHandle>& handles,
             const std::vector<AtomicSafetyHandle>& inputHandles)
      : blocks_(blocks), handles_(handles), inputs_(inputHandles) {}

  std::string Handle(int64_t cell, int64_t version, int64_t tag) {
    if (cell == 0 && version == 0 && tag == 0) return "handle(0)";
    auto describe = [&](const char* what, size_t k, const AtomicSafetyHandle& h) {
      std::ostringstream out;
      out << what << k << "(v" << (version - h.expectedVersion) << ",t" << (tag - h.handleTag) << ")";
      return out.str();
    };
    for (size_t k = 0; k < handles_.size(); ++k) {
      if (Address(handles_[k].versionCell) == cell) return describe("handle#", k, handles_[k]);
    }
    for (size_t k = 0; k < inputs_.size(); ++k) {
      if (Address(inputs_[k].versionCell) == cell) return describe("input#", k, inputs_[k]);
    }
    return "cell" + FirstSeen(cell) + "(" + std::to_string(version) + "," + std::to_string(tag) + ")";
  }

  std::string Call(const HostCall& call) {
    std::ostringstream out;
    out << call.name << '(';
    const auto& v = call.ints;
    const bool handleArguments = call.name.rfind("AtomicSafetyHandle::", 0) == 0 && v.size() == 3;
    if (call.name == "UnsafeUtility::MallocTracked") {
      for (int64_t value : v) out << value << ',';
      out << "->block#" << mallocs_;
      if (mallocs_ < blocks_.size()) liveBlocks_[Address(blocks_[mallocs_])] = mallocs_;
      ++mallocs_;
    } else if (call.name == "UnsafeUtility::FreeTracked" && v.size() == 2) {
      auto found = liveBlocks_.find(v[0]);
      if (found == liveBlocks_.end()) {
        out << "foreign" << FirstSeen(v[0]);
      } else {
        out << "block#" << found->second;
        liveBlocks_.erase(found);
      }
      out << ',' << v[1];
    } else if (handleArguments) {
      out << Handle(v[0], v[1], v[2]);
    } else if (call.name == "AtomicSafetyHandle::IsDefaultValue" && v.size() == 1) {
      out << "record" << FirstSeen(v[0]);
    } else {
      for (int64_t value : v) out << value << ',';
    }
    for (double value : call.reals) out << value << ',';
    out << ')';
    return out.str();
  }

 private:
  static int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }
  std::string FirstSeen(int64_t value) {
    auto [it, inserted] = firstSeen_.try_emplace(value, firstSeen_.size());
    return "@" + std::to_string(it->second);
  }
  const std::vector<const void*>& blocks_;
  const std::vector<AtomicSafetyHandle>& handles_;
  const std::vector<AtomicSafetyHandle> inputs_;
  size_t mallocs_ = 0;
  std::map<int64_t, size_t> liveBlocks_;
  std::map<int64_t, size_t> firstSeen_;
};

std::string DescribeRecord(Normalizer& names, const NativeArray& record, size_t elementSize) {
  std::ostringstream out;
  out << "length " << record.length << " range " << record.firstIndex << ".." << record.lastIndex << " allocator "
      << record.allocator << " gaps " << record.gap0 << ',' << record.gap1 << ' '
      << names.Handle(reinterpret_cast<int64_t>(record.safety.versionCell), record.safety.expectedVersion,
                      record.safety.handleTag)
      << (record.data == nullptr ? " null" : " data");
  if (record.data != nullptr && record.length > 0) {
    out << " bytes:" << Bytes(static_cast<const char*>(record.data), static_cast<size_t>(record.length) * elementSize);
  }
  return out.str();
}

Observed CallKernel(const Library& library, const Input& input) {
  SetNewHandleFlags(input.routed ? 3 : 0);
  HostArray<EdgeMeshVertex> vertices(input.vertices);
  HostArray<int32_t> indices(input.indices);
  HostArray<OutlineEdge> edges(input.edges);
  SetNewHandleFlags(input.routed ? 3 : 0);
  NativeArray meshVertices = {};
  NativeArray meshIndices = {};
  int32_t cells[2] = {0x5A5A5A5A, 0x5A5A5A5A};
  Observed observed;
  returnedBlocks.clear();
  madeHandles.clear();
  routedFromStart = input.routedFromStart;
  switchAtCheck = input.switchAtCheck;
  checksSeen = 0;
  StartRecording();
  FailAllocationAfter(input.failAllocation);
  try {
    library.Call<Kernel::kBuildInteriorMesh>(vertices.record(), indices.record(), edges.record(), &meshVertices,
                 &meshIndices, &cells[0], &cells[1]);
  } catch (const KernelReport& report) {
    observed.report = report.typeName + ": " + report.message + (report.fromHostCheck ? " (host check)" : "");
  }
  FailAllocationAfter(0);
  const std::vector<HostCall> calls = StopRecording();
  SetNewHandleFlags(0);
  routedFromStart = -1;
  switchAtCheck = 0;
  Normalizer names(returnedBlocks, madeHandles,
                   {vertices.record()->safety, indices.record()->safety, edges.record()->safety});
  observed.calls.reserve(calls.size());
  for (const HostCall& call : calls) observed.calls.push_back(names.Call(call));
  std::ostringstream out;
  out << "cells " << cells[0] << ' ' << cells[1] << "\nvertices " << DescribeRecord(names, meshVertices, 28)
      << "\nindices " << DescribeRecord(names, meshIndices, 4) << "\ninput edges after the call "
      << Bytes(edges.values().data(), edges.values().size());
  observed.outputs = out.str();
  observed.fillIndexCount = cells[1];
  if (meshVertices.data != nullptr) DisposeLibraryArray(&meshVertices);
  if (meshIndices.data != nullptr) DisposeLibraryArray(&meshIndices);
  return observed;
}

// ---- inputs ----

using Random = std::mt19937;

float Uniform(Random& random, double lo, double hi) {
  return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(random));
}

int Size(Random& random, int lo, int hi) {
  // Log-uniform, so that small and large sizes both come up often.
  const double x = std::uniform_real_distribution<double>(std::log(lo), std::log(hi + 1.0))(random);
  return std::clamp(static_cast<int>(std::exp(x)), lo, hi);
}

std::vector<Vec2> Star(Random& random, int n, double rMin, double rMax, bool clockwise = false) {
  std::vector<Vec2> points;
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * (i + std::uniform_real_distribution<double>(0, 0.9)(random)) / n;
    const double r = std::uniform_real_distribution<double>(rMin, rMax)(random);
    points.push_back({static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle))});
  }
  if (clockwise) std::reverse(points.begin(), points.end());
  return points;
}

Input Closed(std::string kind, const std::vector<Vec2>& points, const std::vector<int32_t>& loops) {
  Input input;
  input.kind = std::move(kind);
  input.vertices = OutlineVertices(points);
  input.edges = LoopEdges(loops);
  return input;
}

Input StarInput(Random& random, int n) { return Closed("star " + std::to_string(n), Star(random, n, 20, 100), {n}); }

Input HolesInput(Random& random, int n) {
  const int holes = 1 + static_cast<int>(random() % 3);
  const int outer = std::max(3, n / 2);
  std::vector<Vec2> points = Star(random, outer, 200, 300);
  std::vector<int32_t> loops = {outer};
  for (int h = 0; h < holes; ++h) {
    const int size = std::max(3, (n - outer) / holes);
    std::vector<Vec2> hole = Star(random, size, 20, 45, true);
    const float cx = static_cast<float>(-100 + 100 * h);
    for (Vec2& p : hole) p.x += cx;
    points.insert(points.end(), hole.begin(), hole.end());
    loops.push_back(size);
  }
  return Closed("holes " + std::to_string(points.size()), points, loops);
}

// Integer coordinates: collinear runs along axis-parallel sides (vertical
// edges get no sweep events), a staircase, and a rounded star whose points
// often lie on common lines and circles.
Input GridInput(Random& random, int n) {
  std::vector<Vec2> points;
  const int shape = static_cast<int>(random() % 3);
  if (shape == 0) {
    const int side = std::max(1, n / 4);
    for (int i = 0; i < side; ++i) points.push_back({float(i), 0});
    for (int i = 0; i < side; ++i) points.push_back({float(side), float(i)});
    for (int i = 0; i < side; ++i) points.push_back({float(side - i), float(side)});
    for (int i = 0; i < side; ++i) points.push_back({0, float(side - i)});
  } else if (shape == 1) {
    const int steps = std::max(2, n / 2);
    for (int i = 0; i < steps; ++i) {
      points.push_back({float(i), float(i)});
      points.push_back({float(i + 1), float(i)});
    }
    points.push_back({float(steps), float(steps)});
    points.push_back({0, float(steps)});
  } else {
    for (Vec2 p : Star(random, std::max(3, n), 3, 12)) points.push_back({std::round(p.x), std::round(p.y)});
  }
  return Closed("grid " + std::to_string(points.size()), points, {static_cast<int32_t>(points.size())});
}

Input DuplicatesInput(Random& random, int n) {
  std::vector<Vec2> points = Star(random, std::max(3, n / 2), 20, 100);
  std::vector<Vec2> doubled;
  for (const Vec2& p : points) {
    doubled.push_back(p);
    if (random() % 2 == 0) doubled.push_back(p);  // a consecutive duplicate
  }
  // A few far-apart vertices moved onto others.
  for (int k = 0; k < 3 && doubled.size() > 6; ++k) doubled[random() % doubled.size()] = doubled[random() % doubled.size()];
  return Closed("duplicates " + std::to_string(doubled.size()), doubled, {static_cast<int32_t>(doubled.size())});
}

// Nearly every point at one place: hardly any triangle, so more distinct
// edges than the fans hold slots.
Input CoincidentInput(Random& random, int n) {
  std::vector<Vec2> points(std::max(6, n), Vec2{1, 1});
  points[0] = {0, 0};
  points[1] = {5, 0};
  points[2] = {5, 5};
  if (random() % 2 == 0) points[3] = {0, 5};
  return Closed("coincident " + std::to_string(points.size()), points, {static_cast<int32_t>(points.size())});
}

Input NonFiniteInput(Random& random, int n) {
  Input input = StarInput(random, std::max(3, n));
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  const int changes = 1 + static_cast<int>(random() % 3);
  for (int k = 0; k < changes; ++k) {
    EdgeMeshVertex& v = input.vertices[random() % input.vertices.size()];
    (random() % 2 == 0 ? v.position.x : v.position.y) = values[random() % 3];
  }
  input.kind = "non-finite " + std::to_string(input.vertices.size());
  return input;
}

Input ScaledInput(Random& random, int n) {
  Input input = StarInput(random, std::max(3, n));
  const float scale = random() % 2 == 0 ? 1e30f : 1e-30f;
  for (EdgeMeshVertex& v : input.vertices) {
    v.position.x *= scale;
    v.position.y *= scale;
  }
  input.kind = (scale > 1 ? "huge " : "tiny ") + std::to_string(input.vertices.size());
  return input;
}

Input BadIndexInput(Random& random, int n) {
  Input input = StarInput(random, std::max(3, n));
  const int32_t e = static_cast<int32_t>(input.edges.size());
  OutlineEdge& edge = input.edges[random() % input.edges.size()];
  switch (random() % 4) {
    case 0: edge.to = e; break;
    case 1: edge.to = -1; break;
    case 2: edge.to = 1 << 20; break;
    default: edge.from = e; break;
  }
  input.kind = "bad index " + std::to_string(e);
  return input;
}

// Edge i does not start at vertex i: the list shuffled, or some `from`
// repeated so that some points are never gathered.
Input ShuffledInput(Random& random, int n) {
  Input input = HolesInput(random, std::max(6, n));
  std::shuffle(input.edges.begin(), input.edges.end(), random);
  if (random() % 2 == 0) {
    for (int k = 0; k < 3; ++k) input.edges[random() % input.edges.size()].from = input.edges[0].from;
  }
  input.kind = "shuffled " + std::to_string(input.edges.size());
  return input;
}

Input RandomEdgesInput(Random& random, int n) {
  const int count = std::max(3, n);
  std::vector<Vec2> points;
  for (int i = 0; i < count; ++i) points.push_back({Uniform(random, -50, 50), Uniform(random, -50, 50)});
  Input input;
  input.kind = "random edges " + std::to_string(count);
  input.vertices = OutlineVertices(points);
  for (int i = 0; i < count; ++i) input.edges.push_back({i, static_cast<int32_t>(random() % count)});
  return input;
}

// Extra mesh vertices and indices in front, which the outputs must carry.
// A comb of `teeth` teeth of random lengths off one spine, counter-clockwise,
// horizontal or vertical: the spine's ends and the hull's corners are
// corners of hundreds of triangles, so the fans are long.
Input CombInput(Random& random, int teeth, bool vertical) {
  std::vector<Vec2> points;
  for (int i = 0; i < teeth; ++i) {
    const float bottom = 2.0f * static_cast<float>(i);
    const float base = i == 0 ? 0.0f : 1.0f;
    const float back = i == teeth - 1 ? 0.0f : 1.0f;
    const float length = 20 + 80 * Uniform(random, 0, 1);
    for (const Vec2 p : {Vec2{base, bottom}, Vec2{length, bottom}, Vec2{length, bottom + 1}, Vec2{back, bottom + 1}}) {
      points.push_back(vertical ? Vec2{p.y, p.x} : p);
    }
  }
  if (vertical) std::reverse(points.begin(), points.end());
  const int32_t count = static_cast<int32_t>(points.size());
  return Closed(std::string("comb ") + (vertical ? "vertical " : "horizontal ") + std::to_string(count), points,
                {count});
}

Input WithMesh(Random& random, Input input) {
  const int extra = static_cast<int>(random() % 5);
  for (int k = 0; k < extra; ++k) {
    input.vertices.push_back({{Uniform(random, -1, 1), Uniform(random, -1, 1), 3.0f}, 0.5f, 0.25f, {1, 2}});
    input.indices.push_back(static_cast<int32_t>(random() % 100));
  }
  return input;
}

std::vector<Input> RandomInputs(unsigned seed, int count, int maxSize, bool routed) {
  Random random(seed);
  using Maker = Input (*)(Random&, int);
  const Maker makers[] = {StarInput,       HolesInput,  GridInput,   DuplicatesInput,   CoincidentInput,
                          NonFiniteInput,  ScaledInput, BadIndexInput, ShuffledInput, RandomEdgesInput};
  std::vector<Input> inputs;
  for (int i = 0; i < count; ++i) {
    Input input = makers[i % std::size(makers)](random, Size(random, 3, maxSize));
    if (random() % 3 == 0) input = WithMesh(random, std::move(input));
    input.routed = routed;
    inputs.push_back(std::move(input));
  }
  return inputs;
}

std::vector<Input> GlyphInputs() {
  std::vector<Input> inputs;
  const std::string directory = "/usr/share/fonts/truetype/dejavu/";
  const struct {
    const char* face;
    int segments;
    outline_input::GlyphUnits units;
  } sets[] = {{"DejaVuSans.ttf", 16, outline_input::GlyphUnits::FontUnits},
              {"DejaVuSerif-Bold.ttf", 4, outline_input::GlyphUnits::Em}};
  for (const auto& set : sets) {
    const std::vector<outline_input::Outline> glyphs = outline_input::PrintableGlyphs(directory + set.face, set.segments, set.units);
    for (size_t g = 0; g < glyphs.size(); ++g) {
      const outline_input::FlatOutline flat = outline_input::ToFlatOutline(glyphs[g]);
      Input input;
      input.kind = std::string("glyph ") + char('!' + g) + " " + set.face;
      input.vertices = OutlineVertices(outline_input::FlatPoints(flat));
      input.edges = outline_input::FlatEdges(flat);
      input.routed = g % 8 == 0;
      inputs.push_back(std::move(input));
    }
  }
  return inputs;
}

// Runs every input through both builds; counts how the calls ended.
void Compare(const std::vector<Input>& inputs, bool someFill = true, Instances& libraries = Libraries()) {
  std::map<std::string, int> outcomes;
  size_t largest = 0;
  for (const Input& input : inputs) {
    const Observed fast = CallKernel(libraries.production, input);
    const Observed plain = CallKernel(libraries.reference, input);
    const std::string label = input.kind + (input.routed ? " (checks routed)" : "");
    EXPECT_EQ(fast.report, plain.report) << label;
    EXPECT_TRUE(fast.outputs == plain.outputs) << label << ": outputs differ";
    EXPECT_EQ(fast.calls.size(), plain.calls.size()) << label;
    const size_t common = std::min(fast.calls.size(), plain.calls.size());
    for (size_t k = 0; k < common; ++k) {
      if (fast.calls[k] != plain.calls[k]) {
        ADD_FAILURE() << label << ": host call " << k << " of " << plain.calls.size() << " differs:\n  fast  "
                      << fast.calls[k] << "\n  plain " << plain.calls[k];
        break;
      }
    }
    std::string outcome = plain.report.substr(0, plain.report.find(':'));
    if (outcome.empty()) outcome = plain.fillIndexCount > 0 ? "filled" : "empty fill";
    outcomes[outcome]++;
    outcomes["  " + input.kind.substr(0, input.kind.find_last_of(' ')) + ": " + outcome]++;
    if (input.routed) outcomes["(checks routed)"]++;
    largest = std::max(largest, input.vertices.size());
    if (::testing::Test::HasFailure()) break;  // the first difference says enough
  }
  std::string summary;
  for (const auto& [outcome, count] : outcomes) summary += "  " + outcome + ": " + std::to_string(count) + "\n";
  std::printf("%zu inputs, up to %zu vertices:\n%s", inputs.size(), largest, summary.c_str());
  if (someFill) EXPECT_GT(outcomes["filled"], 0);
}

TEST(InteriorMeshDifferential, TheTwoBuildsAreSeparateInstances) {
  Instances& libraries = Libraries();
  EXPECT_NE(libraries.production.Entry(Kernel::kBuildInteriorMesh),
            libraries.reference.Entry(Kernel::kBuildInteriorMesh));
  Dl_info productionInfo = {};
  Dl_info referenceInfo = {};
  ASSERT_NE(dladdr(libraries.production.Entry(Kernel::kBuildInteriorMesh), &productionInfo), 0);
  ASSERT_NE(dladdr(libraries.reference.Entry(Kernel::kBuildInteriorMesh), &referenceInfo), 0);
  EXPECT_STRNE(productionInfo.dli_fname, referenceInfo.dli_fname);
  EXPECT_NE(productionInfo.dli_fbase, referenceInfo.dli_fbase);
  // Each instance asked the resolver for its own table.
  EXPECT_GT(libraries.productionNames, 0);
  EXPECT_EQ(libraries.productionNames, libraries.referenceNames);
  // Both work after both were loaded, and the tracking resolver sees every
  // allocation of each.
  const Input square = Closed("square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {4});
  for (const Library* library : {&libraries.production, &libraries.reference}) {
    const Observed observed = CallKernel(*library, square);
    EXPECT_EQ(observed.report, "");
    EXPECT_NE(observed.outputs.find("cells 0 6"), std::string::npos) << observed.outputs.substr(0, 40);
    const size_t mallocs = std::count_if(observed.calls.begin(), observed.calls.end(), [](const std::string& call) {
      return call.rfind("UnsafeUtility::MallocTracked", 0) == 0;
    });
    EXPECT_GT(mallocs, 0u);
    EXPECT_EQ(mallocs, returnedBlocks.size());
  }
}

// A difference planted on purpose must show: the same input with one point
// moved gives other outputs and other host calls.
TEST(InteriorMeshDifferential, TheComparisonSeesADifference) {
  Instances& libraries = Libraries();
  Random random(7);
  const Input input = StarInput(random, 40);
  Input moved = input;
  moved.vertices[5].position.x *= 0.5f;
  const Observed a = CallKernel(libraries.production, input);
  const Observed b = CallKernel(libraries.production, moved);
  EXPECT_NE(a.outputs, b.outputs);
  const Observed again = CallKernel(libraries.production, input);
  EXPECT_EQ(a.outputs, again.outputs);
  EXPECT_EQ(a.calls, again.calls);
}

TEST(InteriorMeshDifferential, RandomAndDegenerateInputs) { Compare(RandomInputs(20240611, 600, 2000, false)); }

TEST(InteriorMeshDifferential, RandomAndDegenerateInputsWithRoutedChecks) {
  Compare(RandomInputs(777, 250, 300, true));
}

TEST(InteriorMeshDifferential, Glyphs) { Compare(GlyphInputs()); }

TEST(InteriorMeshDifferential, CombsWithLongFans) {
  Random random(1024);
  std::vector<Input> inputs;
  for (const int teeth : {3, 40, 300}) {
    for (const bool vertical : {false, true}) {
      // Routed checks record every access: the largest comb runs unrouted.
      for (const bool routed : {false, true}) {
        if (routed && teeth > 100) continue;
        inputs.push_back(CombInput(random, teeth, vertical));
        inputs.back().routed = routed;
      }
    }
  }
  Compare(inputs);
}

// The literal build's flips can undo one another and meet edges that are
// there already, so its fan structures become inconsistent part way through
// the flips (the fast loop hands back to the fans there) as well as from the
// start: it must agree with its plain twin as the normal build does.
TEST(InteriorMeshDifferential, LiteralBuildRandomAndDegenerateInputs) {
  Compare(RandomInputs(4242, 400, 600, false), true, LiteralLibraries());
  Compare(RandomInputs(4243, 100, 200, true), true, LiteralLibraries());
}

TEST(InteriorMeshDifferential, LiteralBuildGlyphs) { Compare(GlyphInputs(), true, LiteralLibraries()); }

// Every allocation of a call answering null in turn, from the sixth on: the
// same report at the same point, with the same calls before it. (The first
// five are the gather layer's, four of them not cleared: a null block there
// is written through, in either build, since only a cleared allocation tests
// its address.)
TEST(InteriorMeshDifferential, AllocationFailures) {
  Random random(3);
  std::vector<Input> inputs;
  const Input shapes[] = {StarInput(random, 50), HolesInput(random, 300), GridInput(random, 120)};
  for (const Input& shape : shapes) {
    CallKernel(Libraries().production, shape);
    const int allocations = static_cast<int>(returnedBlocks.size());
    for (int n = 6; n <= allocations; ++n) {
      Input failing = shape;
      failing.failAllocation = n;
      failing.kind += " failing allocation " + std::to_string(n);
      inputs.push_back(failing);
    }
  }
  Compare(inputs, false);
}

// Routing that changes in the middle of a call. One array made by the call
// routes its checks from the start, which gives the host a say during the
// stages that use it; at a chosen one of those checks every array starts to
// route. Whatever fast step is under way then must carry on with exactly
// the checks of the plain one. The switch points are spread over the whole
// call, so they fall into the gather layer, the sweep, the flips and the
// extraction in turn.
void CompareWithSwitchesMidCall(const Input& shape) {
  std::vector<Input> inputs;
  CallKernel(Libraries().production, shape);
  const int handles = static_cast<int>(madeHandles.size());
  for (int routed = 0; routed < handles; ++routed) {
    Input counting = shape;
    counting.routedFromStart = routed;
    const Observed observed = CallKernel(Libraries().production, counting);
    const int checks = static_cast<int>(
        std::count_if(observed.calls.begin(), observed.calls.end(),
                      [](const std::string& call) { return call.find("AndThrowNoEarlyOut") != std::string::npos; }));
    for (int k = 0; k < 6 && checks > 0; ++k) {
      Input switching = counting;
      switching.switchAtCheck = 1 + static_cast<int>((static_cast<int64_t>(checks - 1) * k) / 5);
      switching.kind += " routed #" + std::to_string(routed) + ", all at check " +
                        std::to_string(switching.switchAtCheck) + " of " + std::to_string(checks);
      inputs.push_back(switching);
    }
  }
  EXPECT_GT(inputs.size(), 30u);
  Compare(inputs);
}

TEST(InteriorMeshDifferential, RoutingThatChangesMidCallStar) {
  Random random(11);
  CompareWithSwitchesMidCall(StarInput(random, 60));
}

TEST(InteriorMeshDifferential, RoutingThatChangesMidCallHoles) {
  Random random(12);
  CompareWithSwitchesMidCall(HolesInput(random, 150));
}

TEST(InteriorMeshDifferential, RoutingThatChangesMidCallGlyph) {
  Input glyph = GlyphInputs()['(' - '!'];
  glyph.routed = false;
  CompareWithSwitchesMidCall(glyph);
}

// Sizes near the kernel's limits. The reference build clears several GB of
// scratch memory per call here, so this runs by hand only
// (--gtest_also_run_disabled_tests).
TEST(InteriorMeshDifferential, DISABLED_LargeInputs) {
  Random random(99);
  std::vector<Input> inputs;
  for (int n : {4000, 7000}) inputs.push_back(StarInput(random, n));
  inputs.push_back(HolesInput(random, 7000));
  inputs.push_back(GridInput(random, 6000));
  const outline_input::Font font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  outline_input::FontOptions options;
  options.flattening.segmentsPerCurve = 32;
  const outline_input::FlatOutline flat = outline_input::ToFlatOutline(font.Text("geometry", options).outline);
  Input word;
  word.kind = "word geometry";
  word.vertices = OutlineVertices(outline_input::FlatPoints(flat));
  word.edges = outline_input::FlatEdges(flat);
  inputs.push_back(word);
  Compare(inputs);
}

}  // namespace
}  // namespace outlinemesh::host
