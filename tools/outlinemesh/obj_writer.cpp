/*
 * Builds the text of a Wavefront OBJ: comment lines, one object, its vertices, then the edge and
 * fill triangles as two groups indexing that one vertex list.
 */
#include <cstdio>

#include "tools/outlinemesh/mesh_files.h"

namespace outlinemesh::cli {

std::string ObjText(const MeshResult& mesh, const std::string& name) {
  std::string text;
  // Three 20-digit counts make the longest line, 125 bytes with its terminator; the name, of any
  // length, bypasses this buffer.
  char line[160];
  std::snprintf(line, sizeof line, "# outlinemesh: %zu vertices, %zu edge mesh triangles, %zu fill triangles\n",
                mesh.vertices.size(), mesh.edgeIndices.size() / 3, mesh.fillIndices.size() / 3);
  text += line;
  text += "# the vertex roles and other ends are in the glTF output (_ROLE, _OTHER_END)\n";
  text += "o " + name + "\n";
  // Positions moved back to the input's frame in double; %.17g writes each
  // so that it reads back exactly.
  for (const WorldPoint& p : WorldPositions(mesh)) {
    std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", p.x, p.y, p.z);
    text += line;
  }
  auto faces = [&](const char* group, const UnfilledVector<uint32_t>& indices) {
    if (indices.empty()) return;
    text += std::string("g ") + group + "\n";
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
      // OBJ numbers vertices from 1, so the triangle 0, 1, 2 is written as "f 1 2 3".
      std::snprintf(line, sizeof line, "f %u %u %u\n", indices[i] + 1, indices[i + 1] + 1, indices[i + 2] + 1);
      text += line;
    }
  };
  faces("edges", mesh.edgeIndices);
  faces("fill", mesh.fillIndices);
  return text;
}

}  // namespace outlinemesh::cli
