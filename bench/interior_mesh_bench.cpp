// BuildInteriorMesh next to a constrained Delaunay triangulation with
// even-odd face marking from CGAL, on the same outlines in the same run.
// Case families: finely flattened round glyphs of DejaVu Sans and Serif
// (chords within 0.01 font units), squares with a grid of square holes,
// combs with horizontal and with vertical teeth, a spiral strip, stars with
// alternating radii and seeded random star-shaped polygons, and a few glyphs
// and words with a fixed number of chords per curve.
//
// Every case runs in a child process of its own, once for the fill and once
// for CGAL, so that each peak resident size (VmHWM, reset just before the
// calls) belongs to that case alone. The time is the median of the calls made
// within about half a second (at least three), after one warm-up call. The
// flips and in-circle decisions of each case come from one run of the fill's
// stages from the unit archive (the same code as the library), outside the
// timing.
//
// Usage: interior_mesh_bench [seconds per case [case name part [fill|digest]]];
// with "fill" CGAL is left out (for profiling the fill alone); with "digest"
// nothing is timed and each case prints a digest of every byte of its mesh,
// so that two builds of the library can be compared on the bench's cases
// (run once with each as $OUTLINEMESH_LIBRARY and compare). The library is the one
// host::DefaultLibraryPath() names ($OUTLINEMESH_LIBRARY overrides it).
#include <sys/wait.h>
#include <unistd.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/call_frame.h"
#include "frame/initialization.h"
#include "host/host_arrays.h"
#include "host/host_runtime.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "outline_input/flat_outline.h"
#include "outline_input/font_reader.h"
#include "triangulation/stages.h"

namespace {

using outlinemesh::EdgeMeshVertex;
using outlinemesh::OutlineEdge;
using outlinemesh::Vec2;

struct Case {
  std::string name;
  std::vector<Vec2> points;
  std::vector<OutlineEdge> edges;  // edge i starts at point i
};

// A star-shaped simple polygon: n angles in increasing order, each with a
// random radius.
Case RandomPolygon(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(0.0, 0.9);
  std::uniform_real_distribution<double> radius(20.0, 100.0);
  Case c;
  c.name = "random polygon " + std::to_string(n);
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * (i + jitter(random)) / n;
    const double r = radius(random);
    c.points.push_back({static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle))});
  }
  return c;
}

// A star of n points at even angles, the radii alternating between 100 and
// 60.
Case Star(int n) {
  Case c;
  c.name = "star " + std::to_string(n);
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * i / n;
    const double r = i % 2 == 0 ? 100.0 : 60.0;
    c.points.push_back({static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle))});
  }
  return c;
}

// Closes every loop of `c` that starts at `first` and has `count` points.
void CloseLoop(Case* c, int first, int count) {
  for (int i = 0; i < count; ++i) c->edges.push_back({first + i, first + (i + 1) % count});
}

Case OneLoop(Case c) {
  CloseLoop(&c, 0, static_cast<int>(c.points.size()));
  return c;
}

// A square with k x k square holes of side 4 on a grid of pitch 10.
Case SquareWithHoles(int k) {
  Case c;
  c.name = "square with " + std::to_string(k) + " x " + std::to_string(k) + " square holes";
  const float side = 10.0f * static_cast<float>(k);
  c.points = {{0, 0}, {side, 0}, {side, side}, {0, side}};
  CloseLoop(&c, 0, 4);
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      const float x = 10.0f * static_cast<float>(i) + 3;
      const float y = 10.0f * static_cast<float>(j) + 3;
      const int first = static_cast<int>(c.points.size());
      // Clockwise, as holes usually come.
      c.points.insert(c.points.end(), {{x, y}, {x, y + 4}, {x + 4, y + 4}, {x + 4, y}});
      CloseLoop(&c, first, 4);
    }
  }
  return c;
}

// A comb of n teeth of length 100 and width 1, one apart, on a spine at
// x = 0 (horizontal teeth) or, with `vertical`, at y = 0: four points per
// tooth, the tips of all teeth on one line.
Case Comb(int n, bool vertical) {
  Case c;
  c.name = std::string("comb, ") + std::to_string(n) + (vertical ? " vertical" : " horizontal") + " teeth";
  const float length = 101;
  for (int i = 0; i < n; ++i) {
    const float bottom = 2.0f * static_cast<float>(i);
    const float base = i == 0 ? 0.0f : 1.0f;
    const float back = i == n - 1 ? 0.0f : 1.0f;
    for (const Vec2 p : {Vec2{base, bottom}, Vec2{length, bottom}, Vec2{length, bottom + 1}, Vec2{back, bottom + 1}}) {
      c.points.push_back(vertical ? Vec2{p.y, p.x} : p);
    }
  }
  if (vertical) std::reverse(c.points.begin(), c.points.end());  // counter-clockwise either way
  return OneLoop(std::move(c));
}

// A strip along the spiral r = 2 + 2 theta / 2 pi, of width 1, with 64
// points per turn on each side: out along the outer side, back along the
// inner one.
Case Spiral(int turns) {
  Case c;
  c.name = "spiral, " + std::to_string(turns) + " turns";
  const int steps = 64 * turns;
  std::vector<Vec2> inner;
  for (int i = 0; i <= steps; ++i) {
    const double theta = 2 * M_PI * i / 64;
    const double r = 2 + 2 * theta / (2 * M_PI);
    c.points.push_back({static_cast<float>((r + 1) * std::cos(theta)), static_cast<float>((r + 1) * std::sin(theta))});
    inner.push_back({static_cast<float>(r * std::cos(theta)), static_cast<float>(r * std::sin(theta))});
  }
  c.points.insert(c.points.end(), inner.rbegin(), inner.rend());
  return OneLoop(std::move(c));
}

Case FromOutline(std::string name, const outline_input::Outline& outline) {
  const outline_input::FlatOutline flat = outline_input::ToFlatOutline(outline);
  Case c;
  c.name = std::move(name);
  for (size_t v = 0; v < flat.VertexCount(); ++v) c.points.push_back({flat.positions[3 * v], flat.positions[3 * v + 1]});
  for (size_t e = 0; e < flat.EdgeCount(); ++e) c.edges.push_back({flat.edges[2 * e], flat.edges[2 * e + 1]});
  return c;
}

constexpr const char* kFontDirectory = "/usr/share/fonts/truetype/dejavu/";

std::vector<Case> Cases() {
  std::vector<Case> cases;
  outline_input::FontOptions fine;
  fine.units = outline_input::GlyphUnits::FontUnits;
  fine.flattening.tolerance = 0.01;
  fine.flattening.segmentsPerCurve = 0;
  const outline_input::Font sans(std::string(kFontDirectory) + "DejaVuSans.ttf");
  const outline_input::Font serif(std::string(kFontDirectory) + "DejaVuSerif.ttf");
  for (const char32_t glyph : {U'o', U'@', U'&'}) {
    const std::string name(1, static_cast<char>(glyph));
    cases.push_back(FromOutline("DejaVu Sans '" + name + "', 0.01 units", sans.Glyph(glyph, fine)));
    cases.push_back(FromOutline("DejaVu Serif '" + name + "', 0.01 units", serif.Glyph(glyph, fine)));
  }
  cases.push_back(SquareWithHoles(20));
  cases.push_back(SquareWithHoles(40));
  cases.push_back(Comb(1024, false));
  cases.push_back(Comb(1024, true));
  cases.push_back(Spiral(50));
  for (int n : {1000, 4000, 7000}) cases.push_back(OneLoop(Star(n)));
  for (int n : {100, 1000, 4000, 7000}) cases.push_back(OneLoop(RandomPolygon(n, 1234u + n)));
  outline_input::FontOptions options;
  options.units = outline_input::GlyphUnits::FontUnits;
  options.flattening.segmentsPerCurve = 16;
  const outline_input::Font serifBold(std::string(kFontDirectory) + "DejaVuSerif-Bold.ttf");
  cases.push_back(FromOutline("glyph 'g' Sans 16/curve", sans.Glyph(U'g', options)));
  cases.push_back(FromOutline("word \"Sphinx\" Sans 16/curve", sans.Text("Sphinx", options).outline));
  cases.push_back(FromOutline("word \"outline\" Serif Bold 16/curve", serifBold.Text("outline", options).outline));
  options.flattening.segmentsPerCurve = 32;
  cases.push_back(FromOutline("word \"geometry\" Sans 32/curve", sans.Text("geometry", options).outline));
  return cases;
}

// ---- the flip stage's work, from the unit archive ----

struct FlipWork {
  int64_t flips = -1;
  int64_t decisions = -1;
};

// Runs the sweep and the flip stage on the case's points and edges, as the
// kernel does for outlines whose edge i starts at point i.
FlipWork CountFlipWork(const Case& c) {
  namespace host = outlinemesh::host;
  static const bool ready = [] {
    outlinemesh::InitializeLibrary(&host::ResolveHostFunction);
    outlinemesh::SetupExtra(reinterpret_cast<outlinemesh::FrameChainAccessor>(&host::FrameChainHeadCell));
    return true;
  }();
  (void)ready;
  host::HostArray<Vec2> points(c.points);
  host::HostArray<OutlineEdge> edges(c.edges);
  outlinemesh::TriangulationState state = outlinemesh::ClearedTriangulationState(4);
  FlipWork work;
  outlinemesh::FrameRecord record;
  outlinemesh::CaptureVectorState(&record);
  outlinemesh::PushFrameRecord(&record);
  const int32_t count = static_cast<int32_t>(c.points.size());
  if (outlinemesh::SweepTriangulate(&state, *points.record(), count, *edges.record(),
                                    static_cast<int32_t>(c.edges.size())) &&
      outlinemesh::LegalizeTriangulation(&state, *points.record(), *edges.record())) {
    work.flips = state.flipsMade;
    work.decisions = state.inCircleDecisions;
  }
  outlinemesh::ReleaseTriangulationState(&state);
  outlinemesh::PopFrameRecord();
  return work;
}

// ---- CGAL: constrained Delaunay triangulation, even-odd marking ----

struct FaceInfo {
  int nestingLevel = -1;
};
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_2<Kernel>;
using InfoFaceBase = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel, InfoFaceBase>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;

// Floods from `start` without crossing a constraint; the faces behind a
// constraint go to `border` for the next level.
void MarkLevel(Cdt& cdt, Cdt::Face_handle start, int level, std::list<Cdt::Edge>& border) {
  if (start->info().nestingLevel != -1) return;
  std::list<Cdt::Face_handle> queue{start};
  while (!queue.empty()) {
    Cdt::Face_handle face = queue.front();
    queue.pop_front();
    if (face->info().nestingLevel != -1) continue;
    face->info().nestingLevel = level;
    for (int i = 0; i < 3; ++i) {
      Cdt::Edge edge(face, i);
      Cdt::Face_handle neighbour = face->neighbor(i);
      if (neighbour->info().nestingLevel != -1) continue;
      if (cdt.is_constrained(edge)) {
        border.push_back(edge);
      } else {
        queue.push_back(neighbour);
      }
    }
  }
}

// A triangle as its three point indices in ascending order, so that the two
// fills can be compared whatever their orientation and rotation.
using TriangleKey = std::array<int32_t, 3>;

TriangleKey SortedKey(int32_t a, int32_t b, int32_t c) {
  TriangleKey key{a, b, c};
  std::sort(key.begin(), key.end());
  return key;
}

// Triangles inside by the even-odd rule; with `keys`, also their point
// indices (found by position, the cases' points being distinct).
size_t CgalFill(const Case& c, std::vector<TriangleKey>* keys = nullptr) {
  Cdt cdt;
  std::vector<Cdt::Point> points;
  points.reserve(c.points.size());
  for (const Vec2& p : c.points) points.emplace_back(p.x, p.y);
  std::vector<std::pair<std::size_t, std::size_t>> constraints;
  constraints.reserve(c.edges.size());
  for (const OutlineEdge& e : c.edges) {
    constraints.emplace_back(static_cast<std::size_t>(e.from), static_cast<std::size_t>(e.to));
  }
  // One batch: the points spatially sorted and inserted, then the
  // constraints between them (CGAL's fastest way in for a whole outline).
  cdt.insert_constraints(points.begin(), points.end(), constraints.begin(), constraints.end());
  for (Cdt::Face_handle f : cdt.all_face_handles()) f->info().nestingLevel = -1;
  std::list<Cdt::Edge> border;
  MarkLevel(cdt, cdt.infinite_face(), 0, border);
  while (!border.empty()) {
    const Cdt::Edge edge = border.front();
    border.pop_front();
    Cdt::Face_handle next = edge.first->neighbor(edge.second);
    if (next->info().nestingLevel == -1) MarkLevel(cdt, next, edge.first->info().nestingLevel + 1, border);
  }
  size_t inside = 0;
  std::map<std::pair<float, float>, int32_t> indexOf;
  if (keys != nullptr) {
    for (size_t i = 0; i < c.points.size(); ++i) indexOf[{c.points[i].x, c.points[i].y}] = static_cast<int32_t>(i);
  }
  for (Cdt::Face_handle f : cdt.finite_face_handles()) {
    if (f->info().nestingLevel % 2 != 1) continue;
    ++inside;
    if (keys == nullptr) continue;
    int32_t corner[3];
    for (int k = 0; k < 3; ++k) {
      const Cdt::Point& p = f->vertex(k)->point();
      const auto found = indexOf.find({static_cast<float>(p.x()), static_cast<float>(p.y())});
      corner[k] = found == indexOf.end() ? -1 : found->second;
    }
    keys->push_back(SortedKey(corner[0], corner[1], corner[2]));
  }
  return inside;
}

// Triangles of the fill that are not among CGAL's: the fill's flips stop
// when the float32 in-circle test is within its 1e-5 margin, so on nearly
// cocircular points (flattened arcs) it may keep an edge that the exact
// constrained Delaunay triangulation flips, and on exactly cocircular ones
// either diagonal is Delaunay.
size_t TrianglesNotInCgal(const Case& c, const outlinemesh::host::InteriorMesh& mesh) {
  std::map<std::pair<float, float>, int32_t> indexOf;
  for (size_t i = 0; i < c.points.size(); ++i) indexOf[{c.points[i].x, c.points[i].y}] = static_cast<int32_t>(i);
  auto pointIndex = [&](int32_t vertex) {
    const auto& position = mesh.vertices[static_cast<size_t>(vertex)].position;
    const auto found = indexOf.find({position.x, position.y});
    return found == indexOf.end() ? -1 : found->second;
  };
  std::vector<TriangleKey> cgal;
  CgalFill(c, &cgal);
  std::sort(cgal.begin(), cgal.end());
  size_t missing = 0;
  for (int32_t i = 0; i + 2 < mesh.interiorIndexCount; i += 3) {
    const int32_t* t = mesh.indices.data() + mesh.interiorIndexStart + i;
    const TriangleKey key = SortedKey(pointIndex(t[0]), pointIndex(t[1]), pointIndex(t[2]));
    missing += !std::binary_search(cgal.begin(), cgal.end(), key);
  }
  return missing;
}

// ---- measurement in a child process ----

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
  }
  return -1;
}

struct Measurement {
  double medianSeconds = 0;
  long baselineKilobytes = 0;  // VmRSS just before the calls
  long peakKilobytes = 0;      // VmHWM over the calls
  long triangles = 0;          // inside triangles of the last call
  int calls = 0;
  bool ok = false;
};

template <typename Fill>
Measurement MeasureInChild(Fill fill, double seconds) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    Measurement m;
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";  // resets VmHWM to the current resident size
    }
    m.baselineKilobytes = StatusKilobytes("VmRSS:");
    m.triangles = fill();  // warm-up
    std::vector<double> times;
    const auto start = std::chrono::steady_clock::now();
    while (times.size() < 3 ||
           (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds &&
            times.size() < 100000)) {
      const auto before = std::chrono::steady_clock::now();
      m.triangles = fill();
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
    }
    std::sort(times.begin(), times.end());
    m.medianSeconds = times[times.size() / 2];
    m.calls = static_cast<int>(times.size());
    m.peakKilobytes = StatusKilobytes("VmHWM:");
    m.ok = true;
    if (write(pipeEnds[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  close(pipeEnds[1]);
  Measurement m;
  if (read(pipeEnds[0], &m, sizeof m) != sizeof m) m.ok = false;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return m;
}

// One value computed in a child process, so that what the computation
// leaves in this process's heap cannot change the later cases' children.
template <typename Compute>
long ComputeInChild(Compute compute) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const long value = compute();
    if (write(pipeEnds[1], &value, sizeof value) != sizeof value) _exit(1);
    _exit(0);
  }
  close(pipeEnds[1]);
  long value = -1;
  if (read(pipeEnds[0], &value, sizeof value) != sizeof value) value = -1;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return value;
}

}  // namespace

// FNV-1a over the mesh's vertex bytes, index bytes and interior range.
uint64_t MeshDigest(const outlinemesh::host::InteriorMesh& mesh) {
  uint64_t digest = 0xcbf29ce484222325ull;
  const auto add = [&](const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 0x100000001b3ull;
  };
  add(mesh.vertices.data(), mesh.vertices.size() * sizeof(mesh.vertices[0]));
  add(mesh.indices.data(), mesh.indices.size() * sizeof(mesh.indices[0]));
  add(&mesh.interiorIndexStart, sizeof(mesh.interiorIndexStart));
  add(&mesh.interiorIndexCount, sizeof(mesh.interiorIndexCount));
  return digest;
}

int main(int argc, char** argv) {
  namespace host = outlinemesh::host;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  host::Library& library = host::SharedLibrary();
  std::printf("library: %s\n", library.path().c_str());
  const std::string only = argc > 2 ? argv[2] : "";
  const bool fillOnly = argc > 3 && std::string(argv[3]) == "fill";
  const bool digestOnly = argc > 3 && std::string(argv[3]) == "digest";
  if (!digestOnly) {
    std::printf("%-36s %6s %5s | %9s %7s | %9s %7s | %6s | %7s %6s %8s %6s | %s\n", "case", "points", "tris",
                "fill ms", "peak MB", "CGAL ms", "peak MB", "ratio", "flips", "/point", "tests", "/flip",
                "tris not CGAL's");
  }
  std::vector<double> ratios;      // cases from 1,000 points up
  std::vector<double> starRatios;  // stars and random polygons
  for (const Case& c : Cases()) {
    if (c.name.find(only) == std::string::npos) continue;
    const std::vector<EdgeMeshVertex> vertices = host::OutlineVertices(c.points);
    if (digestOnly) {
      const host::InteriorMesh mesh = host::BuildInteriorMesh(library, vertices, {}, c.edges);
      std::printf("%-36s %6zu %5d | %016llx\n", c.name.c_str(), c.points.size(), mesh.interiorIndexCount / 3,
                  static_cast<unsigned long long>(MeshDigest(mesh)));
      continue;
    }
    // Counted first, with the host's kept blocks drained after, so that the
    // children start from this process as it was.
    const FlipWork work = CountFlipWork(c);
    host::DrainBlockCache();
    const Measurement fill = MeasureInChild(
        [&] {
          const host::InteriorMesh mesh = host::BuildInteriorMesh(library, vertices, {}, c.edges);
          return static_cast<long>(mesh.interiorIndexCount / 3);
        },
        seconds);
    const double points = static_cast<double>(c.points.size());
    if (fillOnly) {
      std::printf("%-36s %6zu %5ld | %9.3f %7.1f | %7lld %6.1f %8lld\n", c.name.c_str(), c.points.size(),
                  fill.triangles, fill.medianSeconds * 1e3, fill.peakKilobytes / 1024.0,
                  static_cast<long long>(work.flips), work.flips / points, static_cast<long long>(work.decisions));
      continue;
    }
    const Measurement cgal = MeasureInChild([&] { return static_cast<long>(CgalFill(c)); }, seconds);
    if (!fill.ok || !cgal.ok) {
      std::printf("%-36s failed (fill %d, CGAL %d)\n", c.name.c_str(), fill.ok, cgal.ok);
      continue;
    }
    const long differing = ComputeInChild([&] {
      return static_cast<long>(TrianglesNotInCgal(c, host::BuildInteriorMesh(library, vertices, {}, c.edges)));
    });
    const double ratio = fill.medianSeconds / cgal.medianSeconds;
    if (c.points.size() >= 1000) ratios.push_back(ratio);
    if (c.name.rfind("star", 0) == 0 || c.name.rfind("random polygon", 0) == 0) starRatios.push_back(ratio);
    std::printf("%-36s %6zu %5ld | %9.3f %7.1f | %9.3f %7.1f | %6.2f | %7lld %6.1f %8lld %6.2f | %ld%s\n",
                c.name.c_str(), c.points.size(), fill.triangles, fill.medianSeconds * 1e3,
                fill.peakKilobytes / 1024.0, cgal.medianSeconds * 1e3, cgal.peakKilobytes / 1024.0, ratio,
                static_cast<long long>(work.flips), work.flips / points, static_cast<long long>(work.decisions),
                work.flips > 0 ? static_cast<double>(work.decisions) / work.flips : 0.0, differing,
                fill.triangles == cgal.triangles ? "" : "  (triangle counts differ)");
    std::fflush(stdout);
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("fill / CGAL from 1,000 points up: median %.2f, worst %.2f (%zu cases)\n", median, ratios.back(), n);
  }
  if (!starRatios.empty()) {
    std::printf("fill / CGAL on stars and random polygons: worst %.2f\n",
                *std::max_element(starRatios.begin(), starRatios.end()));
  }
  return 0;
}
