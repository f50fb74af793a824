// Loads the kernel library through the substitute host and prints the
// bounds of an outline given as "x y" lines (comments start with '#').
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/library.h"
#include "host/topology_kernels.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: outlinemesh_bounds_example OUTLINE.txt\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  if (!file) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::vector<outlinemesh::Vec3> positions;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    float x, y;
    if (fields >> x >> y) positions.push_back({x, y, 0.0f});
  }
  try {
    outlinemesh::host::Library& library = outlinemesh::host::SharedLibrary();
    const outlinemesh::LocalBounds bounds = outlinemesh::host::MeasureLocalBounds(library, positions);
    std::cout << argv[1] << ": " << positions.size() << " points, centre (" << bounds.center.x << ", "
              << bounds.center.y << "), extents (" << bounds.extents.x << ", " << bounds.extents.y << ")\n";
  } catch (const std::exception& error) {
    std::cerr << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
