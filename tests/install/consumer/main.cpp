// A program built outside the source tree against an installed outlinemesh:
// it loads the kernel library the host finds by default, fills a square with
// a square hole and checks the fill, then checks that a report from the
// library reaches it as outlinemesh::host::KernelReport.
//
// EXPECTED_LIBRARY is the kernel library's installed path as the build
// system was told it (the CMake package's OUTLINEMESH_LIBRARY_PATH, or
// pkg-config's `library` variable).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/interior_mesh_kernel.h"
#include "host/library.h"

namespace host = outlinemesh::host;

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "consumer: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  const std::string found = host::DefaultLibraryPath();
  std::error_code error;
  if (!std::filesystem::equivalent(found, EXPECTED_LIBRARY, error)) {
    return Fail("the host finds " + found + ", the install says " + EXPECTED_LIBRARY);
  }
  host::Library library(found);
  library.Load();

  // Outer square 4 x 4, hole 2 x 2 in its middle: 8 points, no point added,
  // so every triangulation has 8 triangles, and the fill covers 16 - 4.
  const std::vector<outlinemesh::Vec2> points = {{0, 0}, {4, 0}, {4, 4}, {0, 4},
                                                 {1, 1}, {1, 3}, {3, 3}, {3, 1}};
  const auto vertices = host::OutlineVertices(points);
  const host::InteriorMesh mesh = host::BuildInteriorMesh(library, vertices, {}, host::LoopEdges({4, 4}));
  const int32_t triangles = mesh.interiorIndexCount / 3;
  double area = 0;
  for (int32_t t = 0; t < triangles; ++t) {
    const int32_t* corner = &mesh.indices[mesh.interiorIndexStart + 3 * t];
    const auto& a = mesh.vertices.at(corner[0]).position;
    const auto& b = mesh.vertices.at(corner[1]).position;
    const auto& c = mesh.vertices.at(corner[2]).position;
    area += std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)) / 2;
  }
  if (triangles != 8 || mesh.interiorIndexCount % 3 != 0 || std::abs(area - 12.0) > 1e-9) {
    return Fail("fill of the square with a hole: " + std::to_string(mesh.interiorIndexCount) + " indices, area " +
                std::to_string(area) + ", expected 8 triangles and area 12");
  }

  // An edge to a vertex that does not exist: the library reports it, and the
  // report crosses from the host's library into this program as its type.
  try {
    host::BuildInteriorMesh(library, vertices, {}, {{0, 1}, {1, 2}, {2, 0}, {0, 8}});
    return Fail("an edge to vertex 8 of 8 was not reported");
  } catch (const host::KernelReport& report) {
    if (report.typeName.empty() || report.message.empty()) return Fail("a report without type or message");
    std::printf("report: %s: %s\n", report.typeName.c_str(), report.message.c_str());
  }
  std::printf("fill: %d triangles, area %g, library %s\n", triangles, area, found.c_str());
  return 0;
}
