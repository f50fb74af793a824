// End-to-end runs of the outlinemesh program: real inputs in, the written
// files read back and checked against counts worked out independently from
// the inputs (through outline_input) and from the edge mesh layout.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include "outline_input/flat_outline.h"
#include "outline_input/font_reader.h"
#include "outline_input/read_outline_file.h"
#include "tools/outlinemesh/run_report.h"
#include "tools/outlinemesh/work_pool.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#ifdef OUTLINEMESH_CLI

const std::string kFont = std::string(OUTLINEMESH_FONT_DIR) + "/DejaVuSans.ttf";
const fs::path kData = fs::path(OUTLINEMESH_TEST_DATA) / "outlinemesh_cli";

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the program in `folder` with stdout and stderr captured.
ToolRun RunTool(const fs::path& folder, const std::vector<std::string>& arguments) {
  const fs::path outPath = folder / ".tool_stdout", errPath = folder / ".tool_stderr";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    std::string program = OUTLINEMESH_CLI;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return run;
}

std::vector<uint8_t> Base64Decode(const std::string& text) {
  std::vector<uint8_t> bytes;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || at == nullptr) break;
    group = (group << 6) | static_cast<uint32_t>(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(group >> bits));
    }
  }
  return bytes;
}

struct Gltf {
  json document;
  std::vector<uint8_t> buffer;
};

Gltf ReadGltf(const fs::path& path) {
  Gltf gltf;
  gltf.document = json::parse(ReadFile(path));
  const std::string uri = gltf.document["buffers"][0]["uri"];
  const std::string prefix = "data:application/octet-stream;base64,";
  if (uri.rfind(prefix, 0) == 0) {
    gltf.buffer = Base64Decode(uri.substr(prefix.size()));
  } else {
    const std::string bytes = ReadFile(path.parent_path() / uri);
    gltf.buffer.assign(bytes.begin(), bytes.end());
  }
  return gltf;
}

uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

Gltf ReadGlb(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(Word(bytes, 0), 0x46546C67u);
  EXPECT_EQ(Word(bytes, 4), 2u);
  EXPECT_EQ(Word(bytes, 8), bytes.size());
  const uint32_t jsonLength = Word(bytes, 12);
  EXPECT_EQ(Word(bytes, 16), 0x4E4F534Au);
  EXPECT_EQ(jsonLength % 4, 0u);
  Gltf gltf;
  gltf.document = json::parse(bytes.substr(20, jsonLength));
  const size_t bin = 20 + jsonLength;
  const uint32_t binLength = Word(bytes, bin);
  EXPECT_EQ(Word(bytes, bin + 4), 0x004E4942u);
  EXPECT_EQ(bin + 8 + binLength, bytes.size());
  gltf.buffer.assign(bytes.begin() + bin + 8, bytes.begin() + bin + 8 + binLength);
  return gltf;
}

// What a mesh file held, read through its accessors.
struct MeshCounts {
  size_t vertices = 0;
  size_t edgeIndices = 0;
  size_t fillIndices = 0;
  std::map<float, size_t> roles;  // role value -> vertices
};

float FloatAt(const std::vector<uint8_t>& buffer, size_t at) {
  float value;
  std::memcpy(&value, buffer.data() + at, 4);
  return value;
}

// Checks the structure every glTF of the tool must have and reads the counts.
MeshCounts CheckGltf(const Gltf& gltf) {
  const json& doc = gltf.document;
  MeshCounts counts;
  EXPECT_EQ(doc["asset"]["version"], "2.0");
  const json& buffer = doc["buffers"][0];
  const size_t byteLength = buffer["byteLength"];
  EXPECT_GE(gltf.buffer.size(), byteLength);
  EXPECT_LE(gltf.buffer.size(), byteLength + 3);  // GLB pads its BIN chunk to 4 bytes
  const json& primitives = doc["meshes"][0]["primitives"];
  EXPECT_GE(primitives.size(), 1u);
  const json& attributes = primitives[0]["attributes"];
  const json& position = doc["accessors"][attributes["POSITION"].get<int>()];
  const json& role = doc["accessors"][attributes["_ROLE"].get<int>()];
  const json& otherEnd = doc["accessors"][attributes["_OTHER_END"].get<int>()];
  EXPECT_EQ(position["type"], "VEC3");
  EXPECT_EQ(role["type"], "SCALAR");
  EXPECT_EQ(otherEnd["type"], "VEC2");
  for (const json* accessor : {&position, &role, &otherEnd}) EXPECT_EQ((*accessor)["componentType"], 5126);
  counts.vertices = position["count"];
  EXPECT_EQ(role["count"], counts.vertices);
  EXPECT_EQ(otherEnd["count"], counts.vertices);

  // Every view lies inside the buffer; the vertex view is interleaved.
  for (const json& view : doc["bufferViews"]) {
    EXPECT_LE(view["byteOffset"].get<size_t>() + view["byteLength"].get<size_t>(), byteLength);
  }
  const json& vertexView = doc["bufferViews"][position["bufferView"].get<int>()];
  const size_t stride = vertexView["byteStride"];
  EXPECT_EQ(vertexView["byteLength"], stride * counts.vertices);
  const size_t base = vertexView["byteOffset"];
  std::vector<float> low(3, INFINITY), high(3, -INFINITY);
  for (size_t v = 0; v < counts.vertices; ++v) {
    for (int c = 0; c < 3; ++c) {
      const float x = FloatAt(gltf.buffer, base + v * stride + position["byteOffset"].get<size_t>() + 4 * c);
      low[c] = std::min(low[c], x);
      high[c] = std::max(high[c], x);
    }
    counts.roles[FloatAt(gltf.buffer, base + v * stride + role["byteOffset"].get<size_t>())] += 1;
  }
  EXPECT_EQ(position["min"].get<std::vector<float>>(), low);
  EXPECT_EQ(position["max"].get<std::vector<float>>(), high);

  size_t indexBytes = 0;
  for (const json& primitive : primitives) {
    EXPECT_EQ(primitive["mode"], 4);
    const json& indices = doc["accessors"][primitive["indices"].get<int>()];
    EXPECT_EQ(indices["componentType"], 5125);
    EXPECT_EQ(indices["type"], "SCALAR");
    const size_t count = indices["count"];
    EXPECT_EQ(count % 3, 0u);
    const json& view = doc["bufferViews"][indices["bufferView"].get<int>()];
    EXPECT_EQ(view["byteLength"], 4 * count);
    for (size_t i = 0; i < count; ++i) {
      uint32_t index;
      std::memcpy(&index, gltf.buffer.data() + view["byteOffset"].get<size_t>() + 4 * i, 4);
      EXPECT_LT(index, counts.vertices) << "index " << i << " of " << indices["name"];
      if (index >= counts.vertices) break;
    }
    (indices["name"] == "interior fill" ? counts.fillIndices : counts.edgeIndices) = count;
    indexBytes += 4 * count;
  }
  EXPECT_EQ(byteLength, stride * counts.vertices + indexBytes);
  return counts;
}

// The outline the tool meshes, read the same way, for the expected counts.
struct ExpectedMesh {
  size_t outlineVertices = 0;  // N
  size_t edges = 0;            // E
  size_t closedPoints = 0;
  size_t closedShapes = 0;
  size_t outerShapes = 0;      // counter-clockwise closed contours
};

ExpectedMesh Expect(const outline_input::Outline& outline) {
  const outline_input::FlatOutline flat = outline_input::ToFlatOutline(outline);
  ExpectedMesh expected;
  expected.outlineVertices = flat.VertexCount();
  expected.edges = flat.EdgeCount();
  for (size_t s = 0; s < flat.shapeStarts.size(); ++s) {
    if (!flat.shapeClosed[s]) continue;
    const auto& contour = outline.contours[flat.sourceContour[s]];
    const size_t end = s + 1 < flat.shapeStarts.size() ? flat.shapeStarts[s + 1] : flat.EdgeCount();
    expected.closedPoints += end - flat.shapeStarts[s];
    expected.closedShapes += 1;
    expected.outerShapes += outline_input::SignedDoubleArea(contour) > 0 ? 1 : 0;
  }
  return expected;
}

// A polygon with h holes and n vertices in all has n + 2h - 2 triangles in
// any triangulation by its own vertices; summed over the fill groups.
size_t FillTriangles(const ExpectedMesh& e, size_t groups) {
  return e.closedPoints + 2 * (e.closedShapes - groups) - 2 * groups;
}

// The edge mesh part: N + 4E vertices (roles -1, then 0, 0, 1, 3 per edge)
// and nine indices per edge; the fill adds one vertex per closed point.
void ExpectMeshCounts(const MeshCounts& counts, const ExpectedMesh& e, size_t groups) {
  EXPECT_EQ(counts.vertices, e.outlineVertices + 4 * e.edges + e.closedPoints);
  EXPECT_EQ(counts.edgeIndices, 9 * e.edges);
  EXPECT_EQ(counts.fillIndices, 3 * FillTriangles(e, groups));
  EXPECT_EQ(counts.roles.at(-1.0f), e.outlineVertices + e.closedPoints);
  EXPECT_EQ(counts.roles.at(0.0f), 2 * e.edges);
  EXPECT_EQ(counts.roles.at(1.0f), e.edges);
  EXPECT_EQ(counts.roles.at(3.0f), e.edges);
}

size_t StatsGroups(const std::string& out) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(out, match, std::regex(R"(in (\d+) fill groups)"))) << out;
  return match.empty() ? 0 : std::stoul(match[1]);
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder));
  }
  std::sort(files.begin(), files.end());
  return files;
}

class OutlinemeshCli : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("outlinemesh_cli_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(OutlinemeshCli, GlyphWithTwoHolesToGltfGlbAndObj) {
  fs::create_directories(folder_ / "out");
  const ToolRun run = RunTool(folder_, {"--font", kFont, "--glyph", "B", "--tolerance", "0.002", "--stats",
                                        "-o", "out/b.gltf", "-o", "out/b.glb", "-o", "out/b.obj"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  outline_input::FontOptions font;
  font.flattening.tolerance = 0.002;
  const ExpectedMesh expected = Expect(outline_input::ReadGlyph(kFont, U'B', font));
  ASSERT_EQ(expected.closedShapes, 3u);
  EXPECT_EQ(StatsGroups(run.out), 1u);
  EXPECT_NE(run.out.find("BuildInteriorMesh"), std::string::npos);
  EXPECT_NE(run.out.find("EmitEdgeMeshTriangles"), std::string::npos);

  const MeshCounts gltf = CheckGltf(ReadGltf(folder_ / "out/b.gltf"));
  ExpectMeshCounts(gltf, expected, 1);
  const MeshCounts glb = CheckGltf(ReadGlb(folder_ / "out/b.glb"));
  EXPECT_EQ(glb.vertices, gltf.vertices);
  EXPECT_EQ(glb.fillIndices, gltf.fillIndices);

  // The OBJ holds the same vertices and triangles, indices 1-based.
  std::istringstream obj(ReadFile(folder_ / "out/b.obj"));
  size_t vertices = 0, faces = 0;
  bool indicesInRange = true;
  for (std::string line; std::getline(obj, line);) {
    if (line.rfind("v ", 0) == 0) ++vertices;
    if (line.rfind("f ", 0) == 0) {
      ++faces;
      std::istringstream words(line.substr(2));
      for (long index; words >> index;) indicesInRange &= index >= 1 && index <= long(gltf.vertices);
    }
  }
  EXPECT_EQ(vertices, gltf.vertices);
  EXPECT_EQ(faces, (gltf.edgeIndices + gltf.fillIndices) / 3);
  EXPECT_TRUE(indicesInRange);
}

TEST_F(OutlinemeshCli, SvgWithHolesAndCurvesAndSeparateBuffer) {
  const fs::path svg = kData / "holes_and_curves.svg";
  fs::create_directories(folder_ / "out");
  const ToolRun run = RunTool(folder_, {svg.string(), "--tolerance", "0.1", "--separate-bin", "--stats",
                                        "-o", "out/shapes.gltf", "-o", "out/shapes.svg", "-o", "out/shapes.png"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  outline_input::ReadOptions read;
  read.flattening.tolerance = 0.1;
  const ExpectedMesh expected = Expect(outline_input::ReadOutlineFile(svg.string(), read));
  ASSERT_EQ(expected.closedShapes, 4u);
  // The square is an element of its own, painted over the disc as a renderer
  // paints it, not a hole in it: the disc, the square and the blob with its
  // hole.
  EXPECT_EQ(StatsGroups(run.out), 3u);
  const Gltf gltf = ReadGltf(folder_ / "out/shapes.gltf");
  EXPECT_EQ(gltf.document["buffers"][0]["uri"], "shapes.bin");
  EXPECT_EQ(fs::file_size(folder_ / "out/shapes.bin"), gltf.document["buffers"][0]["byteLength"].get<size_t>());
  ExpectMeshCounts(CheckGltf(gltf), expected, 3);

  const std::string picture = ReadFile(folder_ / "out/shapes.svg");
  EXPECT_EQ(picture.rfind("<svg ", 0), 0u);
  for (const char* layer : {"id=\"interior fill\"", "id=\"edge quads\"", "id=\"outlines\""}) {
    EXPECT_NE(picture.find(layer), std::string::npos) << layer;
  }
  EXPECT_EQ(ReadFile(folder_ / "out/shapes.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(OutlinemeshCli, GeoJsonPolygonsWithOffset) {
  const fs::path geojson = kData / "two_polygons.geojson";
  const ExpectedMesh expected = Expect(outline_input::ReadOutlineFile(geojson.string()));
  ASSERT_EQ(expected.closedShapes, 3u);

  const ToolRun plain = RunTool(folder_, {geojson.string(), "--stats", "-o", "plain.glb"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(StatsGroups(plain.out), 2u);
  const Gltf plainMesh = ReadGlb(folder_ / "plain.glb");
  ExpectMeshCounts(CheckGltf(plainMesh), expected, 2);
  // A rectangle with a rectangular hole fills with 8 triangles, the island with 1.
  EXPECT_EQ(CheckGltf(plainMesh).fillIndices, 3u * 9);

  // Growing by 0.5 through the clipper moves the axis-aligned sides out by
  // 0.5; the island's sharp corner at x = 16 moves at least as far.
  const ToolRun grown = RunTool(folder_, {geojson.string(), "--offset", "0.5", "--stats", "-o", "grown.gltf"});
  ASSERT_EQ(grown.exitCode, 0) << grown.err;
  EXPECT_NE(grown.out.find("ClipAndOffsetOutlines"), std::string::npos);
  const Gltf grownMesh = ReadGltf(folder_ / "grown.gltf");
  CheckGltf(grownMesh);
  const json& before = plainMesh.document["accessors"][0];
  const json& after = grownMesh.document["accessors"][0];
  EXPECT_NEAR(after["min"][0].get<float>(), before["min"][0].get<float>() - 0.5f, 0.02f);
  EXPECT_NEAR(after["min"][1].get<float>(), before["min"][1].get<float>() - 0.5f, 0.02f);
  EXPECT_NEAR(after["max"][1].get<float>(), before["max"][1].get<float>() + 0.5f, 0.02f);
  EXPECT_GE(after["max"][0].get<float>(), before["max"][0].get<float>() + 0.5f - 0.02f);

  // A negative offset shrinks: the field's sides move in by 0.25.
  const ToolRun shrunk = RunTool(folder_, {geojson.string(), "--offset", "-0.25", "-o", "shrunk.gltf"});
  ASSERT_EQ(shrunk.exitCode, 0) << shrunk.err;
  const Gltf shrunkMesh = ReadGltf(folder_ / "shrunk.gltf");
  const json& inner = shrunkMesh.document["accessors"][0];
  EXPECT_NEAR(inner["min"][0].get<float>(), 0.25f, 0.02f);
  EXPECT_NEAR(inner["max"][1].get<float>(), 7.75f, 0.02f);
}

TEST_F(OutlinemeshCli, SkippingEitherPart) {
  const fs::path geojson = kData / "two_polygons.geojson";
  const ExpectedMesh expected = Expect(outline_input::ReadOutlineFile(geojson.string()));
  ASSERT_EQ(RunTool(folder_, {geojson.string(), "--no-fill", "-o", "edges.gltf"}).exitCode, 0);
  ASSERT_EQ(RunTool(folder_, {geojson.string(), "--no-edges", "-o", "fill.gltf"}).exitCode, 0);
  const Gltf edges = ReadGltf(folder_ / "edges.gltf");
  const Gltf fill = ReadGltf(folder_ / "fill.gltf");
  EXPECT_EQ(edges.document["meshes"][0]["primitives"].size(), 1u);
  EXPECT_EQ(fill.document["meshes"][0]["primitives"].size(), 1u);
  const MeshCounts edgeCounts = CheckGltf(edges), fillCounts = CheckGltf(fill);
  EXPECT_EQ(edgeCounts.vertices, expected.outlineVertices + 4 * expected.edges);
  EXPECT_EQ(edgeCounts.fillIndices, 0u);
  EXPECT_EQ(fillCounts.vertices, expected.closedPoints);
  EXPECT_EQ(fillCounts.edgeIndices, 0u);
  EXPECT_EQ(fillCounts.fillIndices, 3 * FillTriangles(expected, 2));
}

TEST_F(OutlinemeshCli, NoInputMeshesTheBundledExampleIntoOut) {
  const ToolRun run = RunTool(folder_, {});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<fs::path> expectedFiles = {"letters.glb", "letters.gltf", "letters.obj", "letters.png",
                                               "letters.svg"};
  EXPECT_EQ(FilesIn(folder_ / "out"), expectedFiles);
  const ExpectedMesh expected =
      Expect(outline_input::ReadOutlineFile(std::string(OUTLINEMESH_EXAMPLES_DIR) + "/letters.svg",
                                            {{0.05, 0}, true}));
  // ʘ, its dot, B and A: the dot, an element of its own in the hole of ʘ,
  // fills on its own.
  ExpectMeshCounts(CheckGltf(ReadGltf(folder_ / "out/letters.gltf")), expected, 4);
}

// A whole line of text has far more points than one fill call takes (the
// sweep's store of 21845 triangles allows about 10900 points); split into
// one group per outer contour it meshes, and the fill is exactly the sum of
// the glyphs' own triangulations.
TEST_F(OutlinemeshCli, LineOfTextIsFilledGroupByGroup) {
  const std::string text = "Sphinx of black quartz, judge my vow: 0123456789 BOA";
  const ToolRun run = RunTool(folder_, {"--font", kFont, "--text", text, "--segments", "24", "--stats", "-o",
                                        "line.glb"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  outline_input::FontOptions font;
  font.flattening.segmentsPerCurve = 24;
  const ExpectedMesh expected = Expect(outline_input::ReadTextLine(kFont, text, font).outline);
  ASSERT_GT(expected.closedPoints, 11000u);
  const size_t groups = StatsGroups(run.out);
  EXPECT_EQ(groups, expected.outerShapes);
  ExpectMeshCounts(CheckGltf(ReadGlb(folder_ / "line.glb")), expected, groups);
}

TEST_F(OutlinemeshCli, BatchKeepsGoingPastABadFile) {
  const fs::path inputs = folder_ / "inputs";
  fs::create_directories(inputs);
  fs::copy_file(kData / "holes_and_curves.svg", inputs / "a_shapes.svg");
  fs::copy_file(kData / "two_polygons.geojson", inputs / "b_fields.geojson");
  WriteFile(inputs / "c_bad.svg", "<svg><polygon points=\"0,0 10,0 10\"/></svg>");
  WriteFile(inputs / "d_square.txt", "contour\n0 0\n1 0\n1 1\n0 1\n");
  const ToolRun run = RunTool(folder_, {"inputs", "--out-dir", "meshes", "--formats", "gltf,obj", "-j", "3"});
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<fs::path> expectedFiles = {"a_shapes.gltf", "a_shapes.obj", "b_fields.gltf", "b_fields.obj",
                                               "d_square.gltf", "d_square.obj"};
  EXPECT_EQ(FilesIn(folder_ / "meshes"), expectedFiles);
  EXPECT_NE(run.err.find("outlinemesh: 3 of 4 inputs meshed, 1 failed\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  failed: inputs/c_bad.svg:1: <polygon>"), std::string::npos) << run.err;
  CheckGltf(ReadGltf(folder_ / "meshes/d_square.gltf"));

  // A pattern picks files the same way; all good ones succeed.
  const ToolRun pattern = RunTool(folder_, {"inputs/[abd]_*", "--out-dir", "pattern", "--formats", "glb"});
  EXPECT_EQ(pattern.exitCode, 0) << pattern.err;
  EXPECT_NE(pattern.err.find("outlinemesh: 3 of 3 inputs meshed, 0 failed\n"), std::string::npos) << pattern.err;
  EXPECT_EQ(FilesIn(folder_ / "pattern").size(), 3u);
}

struct Vertex {
  float x, y, z, role, reserved, otherX, otherY;
};

std::vector<Vertex> Vertices(const Gltf& gltf) {
  const json& view = gltf.document["bufferViews"][0];
  std::vector<Vertex> vertices(gltf.document["accessors"][0]["count"].get<size_t>());
  std::memcpy(vertices.data(), gltf.buffer.data() + view["byteOffset"].get<size_t>(), vertices.size() * 28);
  return vertices;
}

std::vector<uint32_t> Indices(const Gltf& gltf, size_t primitive) {
  const json& accessor = gltf.document["accessors"][gltf.document["meshes"][0]["primitives"][primitive]["indices"].get<int>()];
  const json& view = gltf.document["bufferViews"][accessor["bufferView"].get<int>()];
  std::vector<uint32_t> indices(accessor["count"].get<size_t>());
  std::memcpy(indices.data(), gltf.buffer.data() + view["byteOffset"].get<size_t>(), indices.size() * 4);
  return indices;
}

// 3000 squares with square holes make 120000 edge mesh vertices, past the
// 16-bit indices of one edge mesh call, and 3000 fill groups; every square's
// nine indices per edge must still name its own corners.
TEST_F(OutlinemeshCli, ManyPolygonsPastTheSixteenBitEdgeMesh) {
  std::string text;
  constexpr int kSquares = 3000;
  for (int i = 0; i < kSquares; ++i) {
    const int x = 3 * (i % 60), y = 3 * (i / 60);
    text += "contour\n" + std::to_string(x) + " " + std::to_string(y) + "\n" + std::to_string(x + 2) + " " +
            std::to_string(y) + "\n" + std::to_string(x + 2) + " " + std::to_string(y + 2) + "\n" +
            std::to_string(x) + " " + std::to_string(y + 2) + "\n";
    text += "contour\n" + std::to_string(x) + ".5 " + std::to_string(y) + ".5\n" + std::to_string(x) + ".5 " +
            std::to_string(y + 1) + ".5\n" + std::to_string(x + 1) + ".5 " + std::to_string(y + 1) + ".5\n" +
            std::to_string(x + 1) + ".5 " + std::to_string(y) + ".5\n";
  }
  WriteFile(folder_ / "squares.txt", text);
  const ToolRun run = RunTool(folder_, {"squares.txt", "--stats", "-o", "squares.glb"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(StatsGroups(run.out), size_t{kSquares});
  const Gltf gltf = ReadGlb(folder_ / "squares.glb");
  const MeshCounts counts = CheckGltf(gltf);
  EXPECT_EQ(counts.fillIndices, 3u * 8 * kSquares);
  const std::vector<Vertex> vertices = Vertices(gltf);
  const std::vector<uint32_t> edges = Indices(gltf, 0);
  ASSERT_EQ(edges.size(), 9u * 8 * kSquares);
  auto same = [&](uint32_t a, uint32_t b) { return vertices[a].x == vertices[b].x && vertices[a].y == vertices[b].y; };
  size_t wrong = 0;
  // Per shape of 4 edges: 4 x (a, q0, q1, q1, b, a), then 4 x (a, q2, q3).
  for (size_t shape = 0; shape < edges.size() / 36; ++shape) {
    const uint32_t* block = &edges[36 * shape];
    for (int j = 0; j < 4; ++j) {
      const uint32_t* pair = block + 6 * j;
      const uint32_t* third = block + 24 + 3 * j;
      const uint32_t a = pair[0], q0 = pair[1], q1 = pair[2], b = pair[4];
      const bool ok = pair[3] == q1 && pair[5] == a && third[0] == a && same(a, q0) && same(q1, b) &&
                      same(a, third[1]) && same(a, third[2]) && vertices[q0].role == 0 && vertices[q1].role == 0 &&
                      vertices[third[1]].role == 1 && vertices[third[2]].role == 3 && vertices[a].role == -1 &&
                      vertices[q0].otherX == vertices[b].x && vertices[q0].otherY == vertices[b].y;
      wrong += ok ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// An open chain of 30000 points is cut into pieces for the edge mesh; every
// outline vertex, at the cuts too, keeps the next point as its other end.
TEST_F(OutlinemeshCli, LongChainKeepsItsOtherEndsAcrossCuts) {
  constexpr int kPoints = 30000;
  std::string text = "contour open\n";
  for (int i = 0; i < kPoints; ++i) text += std::to_string(i) + " " + std::to_string(i % 7) + "\n";
  WriteFile(folder_ / "chain.txt", text);
  const ToolRun run = RunTool(folder_, {"chain.txt", "-o", "chain.gltf"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Gltf gltf = ReadGltf(folder_ / "chain.gltf");
  EXPECT_EQ(CheckGltf(gltf).edgeIndices, 9u * (kPoints - 1));
  size_t outlineVertices = 0, wrong = 0;
  for (const Vertex& v : Vertices(gltf)) {
    if (v.role != -1) continue;
    ++outlineVertices;
    const int i = static_cast<int>(v.x);
    const bool last = i == kPoints - 1;
    wrong += (last ? v.otherX == 0 && v.otherY == 0 : v.otherX == i + 1 && v.otherY == (i + 1) % 7) ? 0 : 1;
  }
  EXPECT_GE(outlineVertices, size_t{kPoints});
  EXPECT_EQ(wrong, 0u);
}

// A glyph of 48000 edges is beyond one fill call; it is cut into pieces
// that each fit, and the pieces' fill covers the glyph: the sum of the fill
// triangles' areas is the letter's area (outer ring minus counter).
TEST_F(OutlinemeshCli, GlyphBeyondOneFillCallIsFilledInPieces) {
  const ToolRun run = RunTool(folder_, {"--font", kFont, "--glyph", "O", "--segments", "3000", "--stats", "--no-edges",
                                        "-o", "o.glb"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::smatch calls;
  ASSERT_TRUE(std::regex_search(run.out, calls, std::regex(R"(BuildInteriorMesh +(\d+) calls)"))) << run.out;
  EXPECT_GT(std::stoi(calls[1]), 1);

  outline_input::FontOptions font;
  font.flattening.segmentsPerCurve = 3000;
  const outline_input::Outline glyph = outline_input::ReadGlyph(kFont, U'O', font);
  double area = 0;
  for (const auto& contour : glyph.contours) area += outline_input::SignedDoubleArea(contour) / 2;
  const Gltf gltf = ReadGlb(folder_ / "o.glb");
  const std::vector<Vertex> vertices = Vertices(gltf);
  const std::vector<uint32_t> fill = Indices(gltf, 0);
  double filled = 0;
  for (size_t i = 0; i + 2 < fill.size(); i += 3) {
    const Vertex &a = vertices[fill[i]], &b = vertices[fill[i + 1]], &c = vertices[fill[i + 2]];
    filled += std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
  }
  EXPECT_NEAR(filled, std::abs(area), 1e-5 * std::abs(area));
}

// Under a fill memory cap no fill call fits, every group is named as not
// filled, and the edges are still written.
TEST_F(OutlinemeshCli, GroupsBeyondTheMemoryCapAreNamed) {
  const std::string letters = std::string(OUTLINEMESH_EXAMPLES_DIR) + "/letters.svg";
  const ToolRun run = RunTool(folder_, {letters, "--max-fill-memory", "1", "-o", "l.glb"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::regex named("outlinemesh: error: " + letters + ": [^\\n]*: (a piece of it )?needs about 2 MiB for "
                         "\\d+ points, above the fill memory limit of 1 MiB \\(--max-fill-memory\\)\\n");
  const auto found = std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), named), std::sregex_iterator());
  EXPECT_EQ(found, 4) << run.err;  // the four elements of the example
  const MeshCounts counts = CheckGltf(ReadGlb(folder_ / "l.glb"));
  EXPECT_EQ(counts.fillIndices, 0u);
  EXPECT_GT(counts.edgeIndices, 0u);
}

struct BadInput {
  const char* name;
  const char* file;      // written into the test folder, or nullptr
  const char* content;
  std::vector<std::string> arguments;
  std::string error;     // the whole of stderr
  int exitCode;
};

TEST_F(OutlinemeshCli, BadInputsGiveOneLineAndNoOutput) {
  const std::string letters = std::string(OUTLINEMESH_EXAMPLES_DIR) + "/letters.svg";
  const std::vector<BadInput> cases = {
      {"nan in text", "nan.txt", "contour\n0 0\n1 0\nnan 1\n", {"nan.txt"},
       "outlinemesh: error: nan.txt:4:1: coordinate is not finite\n", 1},
      {"svg points", "points.svg", "<svg><polygon points=\"0 0 10 0 10\"/></svg>", {"points.svg"},
       "outlinemesh: error: points.svg:1: <polygon> attribute points, character 12: odd number of coordinates in "
       "points\n", 1},
      {"malformed xml", "open.svg", "<svg><path d=\"M 0 0 L 10 0 L 10 10 Z\"/>", {"open.svg"},
       "outlinemesh: error: open.svg:1: malformed XML: parsing\n", 1},
      {"malformed json", "cut.json", "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1]", {"cut.json"},
       "outlinemesh: error: cut.json:1:52: malformed JSON: syntax error while parsing array - unexpected end of "
       "input; expected ']'\n", 1},
      {"json coordinate", "word.json", "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,\"x\"]]]}",
       {"word.json"}, "outlinemesh: error: word.json: at $.coordinates[0][2][1]: coordinate is not a number\n", 1},
      {"beyond float", "far.svg", "<svg><path d=\"M 0 0 L 1e39 0 L 10 10 Z\"/></svg>", {"far.svg"},
       "outlinemesh: error: far.svg: contour 0 point 1 (1e+39, 0) is beyond the float range\n", 1},
      {"nothing drawn", "empty.svg", "<svg><g/></svg>", {"empty.svg"},
       "outlinemesh: error: empty.svg: no outlines to mesh\n", 1},
      {"missing file", nullptr, nullptr, {"missing.svg"},
       "outlinemesh: error: missing.svg: cannot open file: No such file or directory\n", 1},
      {"unknown type", "shape.dxf", "0\nSECTION\n", {"shape.dxf"},
       "outlinemesh: error: shape.dxf: unknown file type \".dxf\" (expected .svg, .json, .geojson, .txt or "
       ".outline)\n", 1},
      {"missing font", nullptr, nullptr, {"--font", "none.ttf", "--glyph", "a"},
       "outlinemesh: error: none.ttf: no such file\n", 1},
      {"two glyphs", nullptr, nullptr, {"--font", kFont, "--glyph", "ab"},
       "outlinemesh: error: --glyph needs exactly one character or U+XXXX, got \"ab\"\n", 2},
      {"nothing to make", nullptr, nullptr, {letters, "--no-edges", "--no-fill"},
       "outlinemesh: error: --no-edges and --no-fill leave nothing to mesh (see --help)\n", 2},
  };
  fs::create_directories(folder_ / "out");
  for (const BadInput& bad : cases) {
    SCOPED_TRACE(bad.name);
    if (bad.file) WriteFile(folder_ / bad.file, bad.content);
    std::vector<std::string> arguments = bad.arguments;
    for (const char* output : {"out/result.gltf", "out/result.png"}) {
      arguments.push_back("-o");
      arguments.push_back(output);
    }
    const ToolRun run = RunTool(folder_, arguments);
    EXPECT_EQ(run.exitCode, bad.exitCode);
    EXPECT_EQ(run.err, bad.error);
    EXPECT_EQ(FilesIn(folder_ / "out"), std::vector<fs::path>{});
  }
}

// Path data is drawn up to a fault, as renderers draw it, with a warning
// naming the file, line and character; --strict makes the warning fail.
TEST_F(OutlinemeshCli, PathDataIsDrawnUpToAFaultWithAWarning) {
  WriteFile(folder_ / "cut.svg", "<svg>\n<path d=\"M 0 0 L 10 0 L 10 10 L 0 q\"/></svg>");
  const std::string warning =
      "outlinemesh: warning: cut.svg:2: <path> attribute d, character 26: expected a number for lineto; the path "
      "is drawn up to there\n";
  const ToolRun run = RunTool(folder_, {"cut.svg", "-o", "cut.glb"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, warning);
  EXPECT_EQ(CheckGltf(ReadGlb(folder_ / "cut.glb")).fillIndices, 3u);  // the triangle before the fault
  const ToolRun strict = RunTool(folder_, {"cut.svg", "-o", "strict.glb", "--strict"});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find(warning), std::string::npos) << strict.err;
}

// Shapes whose outlines touch at points no corner cut can resolve (the
// outer ring's dent on a hole's side, two thin spikes tip to tip) fill
// whole: --strict passes, with no warning from the area check, and the
// OBJ's triangles cover the drawing's area.
TEST_F(OutlinemeshCli, TouchingOutlinesFillWithoutAWarning) {
  WriteFile(folder_ / "touching.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 20\">\n"
            "<path fill-rule=\"evenodd\" d=\"M 20 0 H 24 L 25 3 L 26 0 H 30 V 10 H 20 Z M 22 3 H 28 V 9 H 22 Z\"/>\n"
            "<path d=\"M 5 15 L 10 14.998 V 15.002 L 5 15 L 0 15.002 V 14.998 Z\"/>\n"
            "</svg>\n");
  const ToolRun run = RunTool(folder_, {"touching.svg", "--strict", "--no-edges", "-o", "touching.obj"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  std::vector<std::array<double, 2>> vertices;
  double area = 0;
  std::istringstream obj(ReadFile(folder_ / "touching.obj"));
  for (std::string line; std::getline(obj, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      double x = 0, y = 0;
      words >> x >> y;
      vertices.push_back({x, y});
    } else if (kind == "f") {
      std::array<size_t, 3> corner{};
      for (size_t& c : corner) {
        std::string word;
        words >> word;
        c = std::stoul(word) - 1;
      }
      const auto a = vertices[corner[0]], b = vertices[corner[1]], c = vertices[corner[2]];
      area += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    }
  }
  // The dented square less its hole, and the two spikes of 0.01 each.
  EXPECT_NEAR(area, (100 - 3 - 36) + 0.02, 1e-4);
}

TEST_F(OutlinemeshCli, FailedWriteLeavesNoOtherOutput) {
  // A name longer than a folder entry may be fails when its file is made,
  // after the other outputs were written to their temporary files.
  fs::create_directories(folder_ / "out");
  const std::string tooLong = "out/" + std::string(300, 'n') + ".png";
  const ToolRun run = RunTool(folder_, {(kData / "two_polygons.geojson").string(), "-o", "out/a.gltf", "-o",
                                        "out/a.obj", "-o", tooLong});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("outlinemesh: error: cannot write " + tooLong + ": File name too long", 0), 0u) << run.err;
  EXPECT_EQ(FilesIn(folder_ / "out"), std::vector<fs::path>{});
}


const std::string kSquare = "contour\n0 0\n4 0\n4 4\n0 4\n";
const std::string kTriangle = "<svg><polygon points=\"0,0 10,0 5,8\"/></svg>";

struct UnsafeCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string error;  // the whole of stderr
};

// Each refusal comes before anything is read or written: the inputs keep
// their bytes and no file or folder appears.
TEST_F(OutlinemeshCli, RefusesOutputsThatWouldOverwriteAnInputOrNeedANewFolder) {
  WriteFile(folder_ / "in/a.svg", kTriangle);
  WriteFile(folder_ / "in/square.txt", kSquare);
  WriteFile(folder_ / "blocker", "a file where a folder is asked for");
  const std::vector<UnsafeCase> cases = {
      {"-o names the input", {"in/a.svg", "-o", "in/a.svg"},
       "outlinemesh: error: the output in/a.svg would overwrite the input in/a.svg; choose another -o\n"},
      {"-o spells the input otherwise", {"in/a.svg", "-o", "./in/../in/a.svg"},
       "outlinemesh: error: the output ./in/../in/a.svg would overwrite the input in/a.svg; choose another -o\n"},
      {"--out-dir is the input folder", {"in", "--out-dir", "in", "--formats", "glb,svg"},
       "outlinemesh: error: the output in/a.svg would overwrite the input in/a.svg; choose another --out-dir\n"},
      {"one input into its own folder", {"in/a.svg", "--out-dir", "./in"},
       "outlinemesh: error: the output ./in/a.svg would overwrite the input in/a.svg; choose another --out-dir\n"},
      {"-o into a missing folder", {"in/a.svg", "-o", "missing/deeper/a.glb"},
       "outlinemesh: error: -o missing/deeper/a.glb: missing/deeper: no such folder (-o creates none)\n"},
      {"-o into a file", {"in/a.svg", "-o", "blocker/a.glb"},
       "outlinemesh: error: -o blocker/a.glb: blocker is not a folder\n"},
  };
  const std::vector<fs::path> before = FilesIn(folder_);
  for (const UnsafeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunTool(folder_, c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FilesIn(folder_), before);
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
    EXPECT_EQ(ReadFile(folder_ / "in/a.svg"), kTriangle);
  }
  // Formats that name no input may go beside the inputs, and --out-dir is
  // made when it is missing.
  const ToolRun beside = RunTool(folder_, {"in", "--out-dir", "in", "--formats", "glb"});
  EXPECT_EQ(beside.exitCode, 0) << beside.err;
  EXPECT_TRUE(fs::exists(folder_ / "in/a.glb"));
  const ToolRun fresh = RunTool(folder_, {"in/a.svg", "--out-dir", "new/folder", "--formats", "obj"});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(FilesIn(folder_ / "new"), std::vector<fs::path>{"folder/a.obj"});
}

// Running again on a tree that holds the first run's outputs reads only the
// inputs: the output folder holds .svg pictures, which would pass for inputs.
TEST_F(OutlinemeshCli, ScanSkipsItsOwnOutputFolder) {
  WriteFile(folder_ / "tree/a.svg", kTriangle);
  WriteFile(folder_ / "tree/sub/square.txt", kSquare);
  const std::vector<std::string> arguments = {"tree", "--out-dir", "tree/out", "--formats", "svg,glb"};
  const ToolRun first = RunTool(folder_, arguments);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::vector<fs::path> outputs = {"a.glb", "a.svg", "square.glb", "square.svg"};
  EXPECT_EQ(FilesIn(folder_ / "tree/out"), outputs);
  const ToolRun second = RunTool(folder_, arguments);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.err.find("outlinemesh: skipping tree/out: it is the output folder\n"), std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find("outlinemesh: 2 of 2 inputs meshed, 0 failed\n"), std::string::npos) << second.err;
  EXPECT_EQ(FilesIn(folder_ / "tree/out"), outputs);
}

// Two inputs of one name in different folders: the second output is renamed,
// and the report says which output came from which input and why.
TEST_F(OutlinemeshCli, BatchSaysWhichOutputCameFromWhichInput) {
  WriteFile(folder_ / "in/a/x.svg", kTriangle);
  WriteFile(folder_ / "in/b/x.txt", kSquare);
  const ToolRun run = RunTool(folder_, {"in", "--formats", "glb", "--no-fill"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "in/a/x.svg -> out/x.glb\n"
            "in/b/x.txt -> out/x-2.glb (renamed: in/a/x.svg has the name)\n");
  EXPECT_NE(run.err.find("outlinemesh: 1 outputs renamed: inputs in different folders share their name\n"),
            std::string::npos) << run.err;
  // The triangle's three edges and the square's four.
  EXPECT_EQ(CheckGltf(ReadGlb(folder_ / "out/x.glb")).edgeIndices, 9u * 3);
  EXPECT_EQ(CheckGltf(ReadGlb(folder_ / "out/x-2.glb")).edgeIndices, 9u * 4);
}

TEST_F(OutlinemeshCli, QuietPrintsErrorsOnlyAndVersionPrintsTheVersion) {
  WriteFile(folder_ / "in/good.txt", kSquare);
  const ToolRun single = RunTool(folder_, {"in/good.txt", "-q", "--out-dir", "o1", "--formats", "glb"});
  EXPECT_EQ(single.exitCode, 0);
  EXPECT_EQ(single.out + single.err, "");
  EXPECT_TRUE(fs::exists(folder_ / "o1/good.glb"));

  WriteFile(folder_ / "in/bad.svg", "<svg><polygon points=\"0,0 10,0 10\"/></svg>");
  const ToolRun batch = RunTool(folder_, {"in", "--quiet", "--out-dir", "o2", "--formats", "glb"});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_EQ(batch.out, "");
  // The summary line and the failure, nothing else.
  EXPECT_EQ(batch.err.rfind("outlinemesh: 1 of 2 inputs meshed, 1 failed\n  failed: in/bad.svg:1: <polygon>", 0), 0u)
      << batch.err;
  EXPECT_EQ(std::count(batch.err.begin(), batch.err.end(), '\n'), 2) << batch.err;

  const ToolRun version = RunTool(folder_, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("outlinemesh ") + OUTLINEMESH_VERSION + "\n");
}

// The pool's threads are shared by every ParallelFor: each item runs once,
// whether calls follow one another, are nested in another call's items or are
// made from several threads at once, with more threads asked for than items
// and the other way round.
TEST(WorkPool, EveryItemRunsOnceAlsoNestedAndFromSeveralThreads) {
  struct Case {
    size_t count;
    int threads;
    size_t inner;  // items of a ParallelFor made inside each item, 0 for none
  };
  const Case cases[] = {{1000, 16, 0}, {3, 16, 0}, {40, 4, 25}, {16, 16, 16}, {0, 8, 0}, {7, 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.threads << " threads, " << c.inner << " inner");
    auto run = [&] {
      std::vector<std::atomic<int>> runs(c.count * std::max<size_t>(c.inner, 1));
      outlinemesh::cli::ParallelFor(c.count, c.threads, [&](size_t i) {
        if (c.inner == 0) {
          runs[i]++;
          return;
        }
        outlinemesh::cli::ParallelFor(c.inner, c.threads, [&](size_t k) { runs[i * c.inner + k]++; });
      });
      return std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& n) { return n == 1; });
    };
    for (int repeat = 0; repeat < 20; ++repeat) ASSERT_TRUE(run());
    std::atomic<int> good{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) callers.emplace_back([&] { good += run() ? 1 : 0; });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(good, 4);
  }
}

// An item that throws on any thread does not end the process nor the other
// items: every item still runs, and the call throws the lowest failing
// item's exception on the calling thread.
TEST(WorkPool, ThrowingItemsLetTheOthersRunAndTheLowestIsThrown) {
  for (int threads : {1, 4, 16}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<std::atomic<int>> runs(200);
    try {
      outlinemesh::cli::ParallelFor(runs.size(), threads, [&](size_t i) {
        runs[i]++;
        if (i % 50 == 37) throw std::runtime_error("item " + std::to_string(i));
      });
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "item 37");
    }
    const size_t ran = std::count_if(runs.begin(), runs.end(), [](const std::atomic<int>& n) { return n == 1; });
    // A serial loop stops at its first failure; threads run every item.
    EXPECT_EQ(ran, threads == 1 ? 38u : runs.size());
  }
}

// With strict, a group that could not be filled or a warning fails the run;
// without, the rest is written and the run passes. Either way a failed group
// is an error line, even when quiet.
TEST(OutlinemeshReport, StrictFailsOnFailedGroupsAndWarnings) {
  using namespace outlinemesh::cli;
  RunOutcome clean;
  clean.source = "clean.svg";
  clean.ok = true;
  clean.written = {"out/clean.glb"};
  RunOutcome partial = clean;
  partial.source = "partial.svg";
  partial.written = {"out/partial.glb"};
  partial.failedGroups = {"partial.svg: group 2 of 3 (shape 4): the fill failed"};
  RunOutcome warned = clean;
  warned.source = "warned.svg";
  warned.written = {"out/warned.glb"};
  warned.warnings = {"warned.svg: group 1 of 1: filled area 1.5 differs from the outline's 1.0"};
  RunOutcome failed;
  failed.source = "failed.svg";
  failed.error = "failed.svg: no outlines to mesh";

  struct Case {
    std::vector<RunOutcome> outcomes;
    bool strict, quiet;
    int status;
  };
  const Case cases[] = {
      {{clean}, false, false, 0},          {{clean}, true, false, 0},
      {{clean, partial}, false, false, 0}, {{clean, partial}, true, false, 1},
      {{warned}, false, false, 0},         {{warned}, true, true, 1},
      {{clean, failed}, false, false, 1},  {{partial}, false, true, 0},
  };
  auto text = [](std::FILE* file) {
    std::rewind(file);
    std::string bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
    return bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.outcomes.back().source << " strict " << c.strict << " quiet " << c.quiet);
    ReportOptions options;
    options.strict = c.strict;
    options.quiet = c.quiet;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int batchStatus = ReportBatch(c.outcomes, std::vector<BatchStem>(c.outcomes.size()), options, out, err);
    EXPECT_EQ(batchStatus, c.status);
    const std::string printed = text(out), errors = text(err);
    for (const RunOutcome& outcome : c.outcomes) {
      for (const std::string& group : outcome.failedGroups) {
        EXPECT_NE(errors.find("outlinemesh: error: " + group + "\n"), std::string::npos) << errors;
        EXPECT_NE(errors.find("  failed group: " + group + "\n"), std::string::npos) << errors;
      }
      for (const std::string& warning : outcome.warnings) {
        EXPECT_EQ(errors.find(warning) != std::string::npos, !c.quiet) << errors;
      }
      // Where each written input went, unless quiet.
      if (outcome.ok) EXPECT_EQ(printed.find(outcome.source + " -> ") != std::string::npos, !c.quiet) << printed;
    }
    if (c.outcomes.size() == 1) {
      std::FILE* oneOut = std::tmpfile();
      std::FILE* oneErr = std::tmpfile();
      EXPECT_EQ(ReportOne(c.outcomes[0], options, oneOut, oneErr), c.status);
      const std::string onePrinted = text(oneOut), oneErrors = text(oneErr);
      EXPECT_EQ(onePrinted.find("wrote out/") != std::string::npos, !c.quiet) << onePrinted;
      if (!c.outcomes[0].failedGroups.empty()) {
        EXPECT_NE(oneErrors.find("1 groups could not be filled; the rest was written"), std::string::npos);
      }
    }
  }
}

Gltf ReadAnyGltf(const fs::path& path) { return path.extension() == ".glb" ? ReadGlb(path) : ReadGltf(path); }

double TriangleArea(const Vertex& a, const Vertex& b, const Vertex& c) {
  return 0.5 * ((double{b.x} - a.x) * (double{c.y} - a.y) - (double{b.y} - a.y) * (double{c.x} - a.x));
}

// --edge-width W makes each edge's quad a rectangle of width W centred on
// the edge: its corners lie W/2 to either side, and its two triangles cover
// length x W, all turning the same way. Without it the quads have no area.
TEST_F(OutlinemeshCli, EdgeWidthMakesVisibleQuads) {
  // A right triangle and an open chain: slanted edges and a line.
  WriteFile(folder_ / "shapes.txt", "contour\n0 0\n8 0\n0 6\ncontour open\n10 0\n13 4\n");
  const ToolRun plain = RunTool(folder_, {"shapes.txt", "--no-fill", "-o", "plain.gltf"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const Gltf plainMesh = ReadAnyGltf(folder_ / "plain.gltf");
  const std::vector<Vertex> flat = Vertices(plainMesh);
  const std::vector<uint32_t> flatIndices = Indices(plainMesh, 0);
  double flatArea = 0;
  for (size_t i = 0; i + 2 < flatIndices.size(); i += 3) {
    flatArea += std::abs(TriangleArea(flat[flatIndices[i]], flat[flatIndices[i + 1]], flat[flatIndices[i + 2]]));
  }
  EXPECT_EQ(flatArea, 0.0);

  constexpr double kWidth = 0.5;
  const ToolRun wide = RunTool(folder_, {"shapes.txt", "--no-fill", "--edge-width", "0.5", "-o", "wide.glb"});
  ASSERT_EQ(wide.exitCode, 0) << wide.err;
  const Gltf mesh = ReadAnyGltf(folder_ / "wide.glb");
  CheckGltf(mesh);
  const std::vector<Vertex> vertices = Vertices(mesh);
  const std::vector<uint32_t> indices = Indices(mesh, 0);
  // The edges of the outline, (0,0)-(8,0), (8,0)-(0,6), (0,6)-(0,0) and
  // (10,0)-(13,4), in the order the normalized outline gives them.
  std::vector<double> lengths;
  ASSERT_EQ(indices.size(), 6u * 4);
  const size_t outlineVertices = std::count_if(flat.begin(), flat.end(), [](const Vertex& v) { return v.role == -1; });
  ASSERT_EQ(outlineVertices, 5u);
  for (size_t e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    const uint32_t* quad = &indices[6 * e];
    const Vertex& q0 = vertices[quad[0]];
    const Vertex& a = flat[outlineVertices + 4 * e];  // corners 0 and 1 before widening
    const Vertex& b = flat[outlineVertices + 4 * e + 1];
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
    const double length = std::hypot(bx - ax, by - ay);
    lengths.push_back(length);
    const double first = TriangleArea(vertices[quad[0]], vertices[quad[1]], vertices[quad[2]]);
    const double second = TriangleArea(vertices[quad[3]], vertices[quad[4]], vertices[quad[5]]);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NEAR(first + second, length * kWidth, 1e-5);
    // Every corner lies W/2 off the line through the edge, and the quad is
    // W across: two corners on each side.
    double left = 0, right = 0;
    for (int k = 0; k < 6; ++k) {
      const Vertex& v = vertices[quad[k]];
      const double side = ((bx - ax) * (v.y - ay) - (by - ay) * (v.x - ax)) / length;
      EXPECT_NEAR(std::abs(side), kWidth / 2, 1e-5);
      (side > 0 ? left : right) = side;
    }
    EXPECT_NEAR(left - right, kWidth, 1e-5);
    EXPECT_EQ(q0.role, 0.0f);  // roles and other ends stay for a shader
    EXPECT_EQ(q0.otherX, static_cast<float>(bx));
  }
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(lengths, (std::vector<double>{5, 6, 8, 10}));
}

struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::array<uint8_t, 3> At(size_t x, size_t y) const {
    const uint8_t* p = &rgb[(y * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// Decodes with libpng, the reference decoder, to 8-bit RGB.
DecodedPng DecodePng(const fs::path& path) {
  DecodedPng decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  image.format = PNG_FORMAT_RGB;
  decoded.width = image.width;
  decoded.height = image.height;
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_NE(png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr), 0) << image.message;
  return decoded;
}

// Star-shaped rings around scattered centres, many of them overlapping
// their neighbours (so that some unions take several contours), from a
// fixed pseudo-random sequence.
struct Ring {
  std::vector<std::pair<double, double>> points;
};
std::vector<Ring> ScatteredRings(int count, double spread) {
  uint64_t state = 12345;
  auto next = [&] {  // uniform in [0, 1)
    state = state * 6364136223846793005u + 1442695040888963407u;
    return double(state >> 11) / double(uint64_t{1} << 53);
  };
  std::vector<Ring> rings(count);
  for (Ring& ring : rings) {
    const double cx = spread * next(), cy = spread * next(), radius = 0.5 + 2 * next();
    const int points = 8 + static_cast<int>(next() * 40);
    for (int k = 0; k < points; ++k) {
      const double angle = 2 * M_PI * k / points, r = radius * (0.6 + 0.4 * next());
      ring.points.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
    }
  }
  return rings;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// One GeoJSON feature per ring (every third with a hole) and a line.
std::string ScatteredGeoJson(const std::vector<Ring>& rings) {
  auto positions = [](const std::vector<std::pair<double, double>>& points) {
    std::string text = "[";
    for (size_t k = 0; k <= points.size(); ++k) {  // closed: the first point again
      const auto [x, y] = points[k % points.size()];
      text += (k ? ",[" : "[") + Number(x) + "," + Number(y) + "]";
    }
    return text + "]";
  };
  std::string text = R"({"type":"FeatureCollection","features":[)";
  for (size_t i = 0; i < rings.size(); ++i) {
    std::string coordinates = positions(rings[i].points);
    if (i % 3 == 0) {
      // A hole a third the size, reversed, around the same centre.
      double cx = 0, cy = 0;
      for (auto [x, y] : rings[i].points) cx += x, cy += y;
      cx /= rings[i].points.size(), cy /= rings[i].points.size();
      std::vector<std::pair<double, double>> hole;
      for (auto it = rings[i].points.rbegin(); it != rings[i].points.rend(); ++it) {
        hole.push_back({cx + (it->first - cx) / 3, cy + (it->second - cy) / 3});
      }
      coordinates += "," + positions(hole);
    }
    text += R"({"type":"Feature","properties":{"name":"f)" + std::to_string(i) +
            R"("},"geometry":{"type":"Polygon","coordinates":[)" + coordinates + "]}},";
  }
  return text + R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[0,0],[5,1],[9,7]]}}]})";
}

// One SVG path per ring, the fill rules alternating, every fifth stroked.
std::string ScatteredSvg(const std::vector<Ring>& rings) {
  std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">)";
  for (size_t i = 0; i < rings.size(); ++i) {
    std::string d;
    for (size_t k = 0; k < rings[i].points.size(); ++k) {
      d += (k ? " L" : "M") + Number(rings[i].points[k].first) + " " + Number(rings[i].points[k].second);
    }
    text += R"(<path fill-rule=")" + std::string(i % 2 ? "evenodd" : "nonzero") + R"(" d=")" + d + R"( Z")" +
            (i % 5 == 0 ? R"( stroke="black" stroke-width="0.3")" : "") + "/>";
  }
  return text + "</svg>";
}

// Normalization, the edge mesh parts and the fill run on the threads; the
// files are the same bytes whatever their number. The inputs have hundreds
// of groups and more edge mesh vertices than one part takes.
TEST_F(OutlinemeshCli, OutputIsTheSameOnOneThreadAndOnEight) {
  const std::vector<Ring> rings = ScatteredRings(700, 100);
  WriteFile(folder_ / "map.geojson", ScatteredGeoJson(rings));
  WriteFile(folder_ / "drawing.svg", ScatteredSvg(std::vector<Ring>(rings.begin(), rings.begin() + 400)));
  for (const std::string input : {"map.geojson", "drawing.svg"}) {
    SCOPED_TRACE(input);
    std::map<std::string, std::string> first;
    for (const std::string jobs : {"1", "8"}) {
      const fs::path out = folder_ / (fs::path(input).stem().string() + "_j" + jobs);
      const ToolRun run = RunTool(folder_, {input, "--stats", "-j", jobs, "--out-dir", out.string(), "--formats",
                                            "glb,gltf,obj"});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_GT(StatsGroups(run.out), 100u);
      const fs::path glb = out / (fs::path(input).stem().string() + ".glb");
      EXPECT_GT(CheckGltf(ReadGlb(glb)).edgeIndices / 9 * 5, size_t{65536});
      const std::vector<fs::path> files = FilesIn(out);
      ASSERT_EQ(files.size(), 3u);
      for (const fs::path& file : files) {
        const std::string bytes = ReadFile(out / file);
        if (first.count(file.string()) == 0) {
          first[file.string()] = bytes;
        } else {
          EXPECT_TRUE(bytes == first[file.string()]) << file << " differs between -j1 and -j" << jobs;
        }
      }
    }
  }
}

// A square with a square hole, drawn 64 pixels wide with a 16-pixel margin:
// the ring is fill colour, the hole and the margin background, and the
// outline and edge quads darken the border.
TEST_F(OutlinemeshCli, PngPictureDecodesToTheShape) {
  WriteFile(folder_ / "ring.txt", "contour\n0 0\n12 0\n12 12\n0 12\ncontour\n4 4\n4 8\n8 8\n8 4\n");
  const ToolRun run = RunTool(folder_, {"ring.txt", "--image-size", "64", "-o", "ring.png"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const DecodedPng png = DecodePng(folder_ / "ring.png");
  ASSERT_EQ(png.width, 64u);
  ASSERT_EQ(png.height, 64u);
  // 32 pixels for 12 units: x = 16 + 32 * u / 12, y measured from the top.
  auto pixel = [&](double u, double v) {
    return png.At(static_cast<size_t>(16 + 32 * u / 12), static_cast<size_t>(16 + 32 * (12 - v) / 12));
  };
  const std::array<uint8_t, 3> white{255, 255, 255};
  EXPECT_EQ(png.At(2, 2), white);
  EXPECT_EQ(png.At(61, 61), white);
  EXPECT_EQ(pixel(6, 6), white);  // the hole
  for (auto [u, v] : {std::pair{2.0, 2.0}, {10.0, 10.0}, {2.0, 10.0}, {6.0, 2.0}}) {
    const auto colour = pixel(u, v);
    // Inside the ring, away from the triangles' borders: mostly the fill's blue.
    EXPECT_GT(colour[2], colour[0] + 60) << u << "," << v;
    EXPECT_LT(colour[0], 200) << u << "," << v;
  }
  // On the outer outline: dark.
  const auto border = png.At(16, 40);
  EXPECT_LT(border[0] + border[1] + border[2], 3 * 160);
}

#else

TEST(OutlinemeshCli, NeedsTheTool) { GTEST_SKIP() << "built without the tools"; }

#endif

}  // namespace
