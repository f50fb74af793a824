// Time to draw a mesh's picture as PNG (the fill triangles, the edge quads
// and the outlines, at 1024 pixels on the longest side), on the bundled
// example and on a grid of many small shapes, as a map has.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "host/library.h"
#include "tools/outlinemesh/input_loading.h"
#include "tools/outlinemesh/mesh_pipeline.h"
#include "tools/outlinemesh/picture.h"

namespace {

using namespace outlinemesh::cli;

MeshResult Mesh(const outline_input::Outline& outline) {
  KernelTimes times;
  return MeshOutline(outlinemesh::host::SharedLibrary(), outline, "bench", MeshOptions{}, times);
}

// Shapes of 8 to 64 points on a grid, as many as asked.
outline_input::Outline ShapeGrid(int shapes) {
  outline_input::Outline outline;
  outline.elements.push_back({"grid", outline_input::FillRule::EvenOdd});
  const int side = static_cast<int>(std::ceil(std::sqrt(shapes)));
  for (int s = 0; s < shapes; ++s) {
    outline_input::Contour contour;
    contour.closed = true;
    const int points = 8 << (s % 4);
    for (int k = 0; k < points; ++k) {
      const double angle = 2 * M_PI * k / points, radius = 0.3 + 0.1 * ((k * 7 + s) % 3);
      contour.points.push_back({s % side + radius * std::cos(angle), s / side + radius * std::sin(angle)});
    }
    outline.contours.push_back(std::move(contour));
  }
  return outline;
}

void DrawPng(benchmark::State& state, const MeshResult& mesh) {
  size_t bytes = 0;
  for (auto _ : state) bytes = PngPicture(MakePicture(mesh, 1024)).size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["triangles"] = static_cast<double>((mesh.fillIndices.size() + mesh.edgeIndices.size()) / 3);
}

void BM_PngOfExample(benchmark::State& state) {
  static const MeshResult mesh = Mesh(LoadOutlineFile(OUTLINEMESH_EXAMPLES_DIR "/letters.svg", {}).outline);
  DrawPng(state, mesh);
}
BENCHMARK(BM_PngOfExample)->Unit(benchmark::kMillisecond);

void BM_PngOfShapeGrid(benchmark::State& state) {
  const MeshResult mesh = Mesh(ShapeGrid(static_cast<int>(state.range(0))));
  DrawPng(state, mesh);
}
BENCHMARK(BM_PngOfShapeGrid)->Arg(400)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
