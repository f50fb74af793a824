// Stored results: every kernel's output for a fixed set of inputs, written
// as text and compared byte for byte with the files in tests/data/expected/.
// The differential tests compare two forms of a stage with each other; these
// files pin what both must produce, so a change made on both sides shows.
//
// Floats are written with nine significant digits, which reads back as the
// same float32, and doubles with seventeen. Host calls are written with their
// names and values; addresses are written as '*' (they differ from run to
// run) and safety handles by their order of first appearance in the call.
//
// To write the files anew from the current build, after a change that is
// meant to alter an output:
//   OUTLINEMESH_REGENERATE_EXPECTED=1 build/tests/stored_results_test
// and review the difference with git diff tests/data/expected/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/clipping_kernels.h"
#include "host/edge_mesh_kernels.h"
#include "host/host_runtime.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "host/test_controls.h"
#include "host/topology_kernels.h"
#include "outline_input/flat_outline.h"
#include "outline_input/font_reader.h"

using namespace outlinemesh::host::test_controls;

namespace outlinemesh::host {
namespace {

const std::string kExpectedFolder = std::string(OUTLINEMESH_TEST_DATA) + "/expected/";

bool Regenerating() {
  const char* value = std::getenv("OUTLINEMESH_REGENERATE_EXPECTED");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// ---- Writing values ----

std::string Float(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string Double(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

class Text {
 public:
  void Line(const std::string& line) { out_ << line << '\n'; }
  void Section(const std::string& title, size_t count) { out_ << title << ' ' << count << '\n'; }
  std::string str() const { return out_.str(); }

  void Points(const std::string& title, const std::vector<Vec3>& points) {
    Section(title, points.size());
    for (const Vec3& p : points) Line("  " + Float(p.x) + ' ' + Float(p.y) + ' ' + Float(p.z));
  }
  void Points(const std::string& title, const std::vector<Vec2>& points) {
    Section(title, points.size());
    for (const Vec2& p : points) Line("  " + Float(p.x) + ' ' + Float(p.y));
  }
  void Edges(const std::string& title, const std::vector<OutlineEdge>& edges) {
    Section(title, edges.size());
    for (const OutlineEdge& e : edges) Line("  " + std::to_string(e.from) + ' ' + std::to_string(e.to));
  }
  // Position, role, reserved, other end.
  void MeshVertices(const std::string& title, const std::vector<EdgeMeshVertex>& vertices) {
    Section(title, vertices.size());
    for (const EdgeMeshVertex& v : vertices) {
      Line("  " + Float(v.position.x) + ' ' + Float(v.position.y) + ' ' + Float(v.position.z) + " | " +
           Float(v.role) + ' ' + Float(v.reserved) + " | " + Float(v.otherEnd.x) + ' ' + Float(v.otherEnd.y));
    }
  }
  // `perLine` values to a line: 3 for triangles, 9 for edge quads.
  template <typename Integer>
  void Integers(const std::string& title, const std::vector<Integer>& values, size_t perLine) {
    Section(title, values.size());
    for (size_t i = 0; i < values.size(); i += perLine) {
      std::string line = " ";
      for (size_t k = i; k < i + perLine && k < values.size(); ++k) line += ' ' + std::to_string(values[k]);
      Line(line);
    }
  }

 private:
  std::ostringstream out_;
};

// ---- Host calls ----

// What each integer argument of a recorded call is: a value, an address, or
// the version cell of a safety handle (followed by the handle's version and
// tag, which come from a process-wide serial and are left out). A handle
// still to be made has no version cell yet.
enum class Argument { kValue, kAddress, kHandle };

const std::vector<Argument>& ArgumentKinds(const std::string& name) {
  using enum Argument;
  static const std::map<std::string, std::vector<Argument>> kinds = {
      {"UnsafeUtility::MallocTracked", {kValue, kValue, kValue, kValue, kValue}},
      {"UnsafeUtility::FreeTracked", {kAddress, kValue}},
      {"AtomicSafetyHandle::SetNestedContainer_Injected", {kAddress, kValue}},
      {"AtomicSafetyHandle::IsDefaultValue", {kAddress}},
      {"Clipper2D::Internal_Execute_Injected",
       {kAddress, kAddress, kAddress, kAddress, kAddress, kValue, kAddress, kAddress, kValue, kAddress, kValue,
        kAddress}},
      {"Clipper2D::Internal_Execute_Cleanup", {kAddress, kAddress}},
      {"ClipperOffset2D::Internal_Execute",
       {kAddress, kAddress, kAddress, kAddress, kAddress, kValue, kAddress, kAddress, kValue, kValue}},
      {"ClipperOffset2D::Internal_Execute_Cleanup", {kAddress, kAddress}},
  };
  static const std::vector<Argument> handle = {kHandle};
  static const std::vector<Argument> none;
  auto found = kinds.find(name);
  if (found != kinds.end()) return found->second;
  return name.starts_with("AtomicSafetyHandle::") ? handle : none;
}

void WriteCalls(Text& text, const std::vector<HostCall>& calls) {
  std::map<int64_t, int> handles;  // version cell -> order of first appearance
  text.Section("host calls", calls.size());
  for (const HostCall& call : calls) {
    const std::vector<Argument>& kinds = ArgumentKinds(call.name);
    std::string line = "  " + call.name + '(';
    std::vector<std::string> arguments;
    for (size_t i = 0; i < call.ints.size(); ++i) {
      const Argument kind = i < kinds.size() ? kinds[i] : Argument::kValue;
      if (kind == Argument::kAddress) {
        arguments.push_back("*");
      } else if (kind == Argument::kHandle) {
        if (call.ints[i] == 0) {
          arguments.push_back("no handle");
        } else {
          auto [at, added] = handles.emplace(call.ints[i], static_cast<int>(handles.size()) + 1);
          arguments.push_back("handle " + std::to_string(at->second));
        }
        break;
      } else {
        arguments.push_back(std::to_string(call.ints[i]));
      }
    }
    for (double real : call.reals) arguments.push_back(Double(real));
    for (size_t i = 0; i < arguments.size(); ++i) line += (i ? ", " : "") + arguments[i];
    text.Line(line + ')');
  }
}

// Runs `call` with recording on and writes its host calls after what it
// wrote itself; a report ends the output with its type and message.
void Recorded(Text& text, const std::function<void()>& call) {
  StartRecording();
  std::string report;
  try {
    call();
  } catch (const KernelReport& caught) {
    report = caught.typeName + ": " + caught.message;
  }
  const std::vector<HostCall> calls = StopRecording();
  WriteCalls(text, calls);
  if (!report.empty()) text.Line("report " + report);
}

// ---- Cases ----

struct Case {
  std::string name;  // the file tests/data/expected/<name>.txt
  std::function<std::string()> write;
};

// Names the case in test messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Closed loops of 2D points, numbered one after the other.
struct Loops {
  std::vector<Vec2> points;
  std::vector<int32_t> sizes;
};

std::string Fill(const Loops& loops, bool withCalls) {
  const std::vector<EdgeMeshVertex> vertices = OutlineVertices(loops.points);
  const std::vector<OutlineEdge> edges = LoopEdges(loops.sizes);
  Text text;
  InteriorMesh mesh;
  auto call = [&] { mesh = BuildInteriorMesh(SharedLibrary(), vertices, {}, edges); };
  if (withCalls) {
    Recorded(text, call);
  } else {
    try {
      call();
    } catch (const KernelReport& report) {
      text.Line("report " + report.typeName + ": " + report.message);
    }
  }
  text.Line("interior start " + std::to_string(mesh.interiorIndexStart) + " count " +
            std::to_string(mesh.interiorIndexCount));
  // The fill's own vertices follow the input's copy.
  const std::vector<EdgeMeshVertex> fillVertices(
      mesh.vertices.begin() + std::min(mesh.vertices.size(), vertices.size()), mesh.vertices.end());
  text.MeshVertices("fill vertices", fillVertices);
  text.Integers("triangles", mesh.indices, 3);
  return text.str();
}

// A glyph's closed contours, every curve cut into four chords.
Loops Glyph(const char* face, char32_t code) {
  outline_input::FontOptions options;
  options.flattening.segmentsPerCurve = 4;
  const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + face + ".ttf";
  const outline_input::FlatOutline flat = outline_input::ToFlatOutline(outline_input::ReadGlyph(path, code, options));
  Loops loops;
  loops.points = outline_input::FlatPoints(flat);
  for (size_t s = 0; s < flat.shapeStarts.size(); ++s) {
    const size_t end = s + 1 < flat.shapeStarts.size() ? flat.shapeStarts[s + 1] : flat.EdgeCount();
    loops.sizes.push_back(static_cast<int32_t>(end - flat.shapeStarts[s]));
  }
  return loops;
}

// Every edge mesh kernel, and the topology kernels, on one outline.
struct EdgeShape {
  std::vector<Vec3> positions;
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> shapeStarts;
  std::vector<int32_t> lineIndices;  // the same outline as line indices
};

std::string EdgeMesh(const EdgeShape& shape) {
  const Library& library = SharedLibrary();
  Text text;
  const std::vector<Vec2> otherEnds = EmitEdgeMeshOtherEnds(library, shape.positions, shape.edges, {-7.0f, -7.0f});
  text.Points("other ends", otherEnds);
  text.MeshVertices("edge mesh vertices", EmitEdgeMeshVertices(library, shape.positions, shape.edges, otherEnds));
  text.Integers("edge mesh triangles",
                EmitEdgeMeshTriangles(library, shape.positions, shape.edges, shape.shapeStarts), 9);

  const LocalBounds bounds = MeasureLocalBounds(library, shape.positions);
  text.Points("bounds", std::vector<Vec3>{bounds.center, bounds.extents});
  const VertexReferences references =
      CountVertexReferences(library, shape.edges, static_cast<int32_t>(shape.positions.size()));
  text.Line("references total " + std::to_string(references.totalSlots) + " branches " +
            std::to_string(references.hasBranches));
  text.Section("remap", references.remap.size());
  for (const VertexRemap& r : references.remap) {
    text.Line("  " + std::to_string(r.slotCount) + ' ' + std::to_string(r.firstSlot) + ' ' +
              std::to_string(r.extra0) + ' ' + std::to_string(r.extra1));
  }
  text.Edges("flipped", FlipShapeWinding(library, shape.shapeStarts, shape.edges));
  const EdgeOutlines fromLines = BuildEdgesFromLineIndices(library, shape.lineIndices);
  text.Edges("edges from line indices", fromLines.edges);
  text.Integers("shape starts", fromLines.shapeStarts, 16);
  text.Integers("shape closed", fromLines.shapeClosed, 16);
  return text.str();
}

void WriteOutlines(Text& text, const Outlines& outlines) {
  text.Points("positions", outlines.positions);
  text.Edges("edges", outlines.edges);
  text.Integers("shape starts", outlines.shapeStarts, 16);
  text.Integers("shape closed", outlines.shapeClosed, 16);
}

std::string OutlinesOfTriangles(const std::vector<Vec3>& positions, const std::vector<int32_t>& triangles) {
  Text text;
  Outlines outlines;
  Recorded(text, [&] { outlines = BuildOutlinesFromTriangles(SharedLibrary(), positions, triangles); });
  WriteOutlines(text, outlines);
  return text.str();
}

struct ClipInput {
  std::vector<Vec3> positions;
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> shapeStarts;
  std::vector<uint8_t> shapeClosed;
};

std::string ClipAndOffset(const ClipInput& in, float distance) {
  Text text;
  Outlines outlines;
  Recorded(text, [&] {
    outlines = ClipAndOffsetOutlines(SharedLibrary(), in.positions, in.edges, in.shapeStarts, in.shapeClosed, distance);
  });
  WriteOutlines(text, outlines);
  return text.str();
}

// A square of side 4 with a square hole of side 2 in its middle.
const Loops kSquareWithHole = {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {1, 3}, {3, 3}, {3, 1}}, {4, 4}};

// Two squares that overlap in a unit square, and an open chain.
const ClipInput kOverlappingSquares = {
    {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0},
     {5, 0, 0}, {6, 1, 0}, {5, 2, 0}},
    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {8, 9}, {9, 10}, {0, 0}},
    {0, 4, 8},
    {1, 1, 0}};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // The fill on outlines with holes.
      {"fill_square_with_hole", [] { return Fill(kSquareWithHole, true); }},
      {"fill_two_holes",
       [] {
         return Fill({{{0, 0}, {10, 0}, {10, 4}, {0, 4}, {1, 1}, {1, 3}, {4, 3}, {4, 1},
                       {6, 1}, {6, 3}, {9, 3}, {9, 1}},
                      {4, 4, 4}},
                     false);
       }},
      {"fill_island_in_hole",
       [] {
         return Fill({{{0, 0}, {6, 0}, {6, 6}, {0, 6}, {1, 1}, {1, 5}, {5, 5}, {5, 1}, {2, 2}, {4, 2}, {4, 4}, {2, 4}},
                      {4, 4, 4}},
                     false);
       }},
      // Degenerate outlines: collinear runs, a repeated point, a loop of no
      // area, a loop of two points, cocircular points, a vertex on an edge.
      {"fill_collinear_runs",
       [] { return Fill({{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {1.5f, 2}, {0, 2}, {0, 1}}, {9}}, false); }},
      {"fill_repeated_point", [] { return Fill({{{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}}, {5}}, false); }},
      {"fill_zero_area", [] { return Fill({{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {4}}, false); }},
      {"fill_two_point_loop", [] { return Fill({{{0, 0}, {1, 0}}, {2}}, true); }},
      {"fill_cocircular_octagon",
       [] {
         return Fill({{{2, 0}, {1.41421354f, 1.41421354f}, {0, 2}, {-1.41421354f, 1.41421354f}, {-2, 0},
                       {-1.41421354f, -1.41421354f}, {0, -2}, {1.41421354f, -1.41421354f}},
                      {8}},
                     false);
       }},
      {"fill_vertex_on_hole_edge",
       [] { return Fill({{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 0}, {3, 2}, {1, 2}}, {4, 3}}, false); }},
      // Font outlines: curves, holes, nearly collinear chords.
      {"fill_glyph_sans_a", [] { return Fill(Glyph("DejaVuSans", U'a'), false); }},
      {"fill_glyph_sans_bold_8", [] { return Fill(Glyph("DejaVuSans-Bold", U'8'), false); }},
      {"fill_glyph_serif_italic_ampersand", [] { return Fill(Glyph("DejaVuSerif-Italic", U'&'), false); }},
      // The edge mesh and topology kernels: a closed triangle and an open
      // chain; a square with a hole.
      {"edge_mesh_triangle_and_chain",
       [] {
         return EdgeMesh({{{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {5, 5, 1}, {6, 5, 1}, {6, 7, 1}},
                          {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}},
                          {0, 3},
                          {0, 1, 1, 2, 2, 0, 3, 4, 4, 5}});
       }},
      {"edge_mesh_square_with_hole",
       [] {
         return EdgeMesh({{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}},
                          {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}},
                          {0, 4},
                          {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4}});
       }},
      // The clipping kernels.
      {"outlines_of_two_triangles",
       [] { return OutlinesOfTriangles({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 1, 2, 2, 3, 0}); }},
      {"outlines_of_a_ring",
       [] {
         // The ring of kSquareWithHole as eight triangles.
         return OutlinesOfTriangles(
             {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}},
             {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7});
       }},
      {"clip_overlapping_squares", [] { return ClipAndOffset(kOverlappingSquares, 0.0f); }},
      {"clip_overlapping_squares_grown", [] { return ClipAndOffset(kOverlappingSquares, -0.25f); }},
      {"clip_overlapping_squares_shrunk", [] { return ClipAndOffset(kOverlappingSquares, 0.5f); }},
  };
  return cases;
}

std::string ReadFile(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// The first line where two texts differ, for the failure message.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string lineA, lineB;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) return "only in line endings";
    if (!moreA || !moreB || lineA != lineB) {
      return "line " + std::to_string(line) + ": expected \"" + (moreA ? lineA : "<end>") + "\", got \"" +
             (moreB ? lineB : "<end>") + "\"";
    }
  }
}

class StoredResults : public testing::TestWithParam<Case> {};

TEST_P(StoredResults, MatchTheStoredFile) {
  const Case& c = GetParam();
  const std::string path = kExpectedFolder + c.name + ".txt";
  const std::string actual = c.write();
  if (Regenerating()) {
    std::ofstream out(path, std::ios::binary);
    out << actual;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    return;
  }
  bool found = false;
  const std::string expected = ReadFile(path, found);
  ASSERT_TRUE(found) << path << " is missing: see the top of this file for how to write it";
  EXPECT_TRUE(expected == actual) << path << " differs at " << FirstDifference(expected, actual);
}

INSTANTIATE_TEST_SUITE_P(Kernels, StoredResults, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Every stored file belongs to a case, so that a renamed case leaves no
// stale file behind that nothing compares.
TEST(StoredResultFiles, EachBelongsToACase) {
  std::vector<std::string> names;
  for (const Case& c : Cases()) names.push_back(c.name + ".txt");
  for (const auto& entry : std::filesystem::directory_iterator(kExpectedFolder)) {
    const std::string file = entry.path().filename().string();
    EXPECT_NE(std::find(names.begin(), names.end(), file), names.end()) << file << " belongs to no case";
  }
}

}  // namespace
}  // namespace outlinemesh::host
