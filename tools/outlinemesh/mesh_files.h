// The mesh as files: glTF 2.0 (.gltf with the buffer embedded or beside it,
// .glb) and Wavefront OBJ, each returned as bytes for StagedFiles.
//
// glTF layout: one buffer holding the kernel's vertex records as they are
// (28 bytes each, read through one interleaved buffer view), then the edge
// mesh indices, then the fill indices, as UNSIGNED_INT. The vertex role and
// other end are the custom attributes _ROLE (SCALAR float) and _OTHER_END
// (VEC2 float); the edge mesh and the fill are two primitives of one mesh.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/outlinemesh/mesh_pipeline.h"

namespace outlinemesh::cli {

std::string GltfBufferBytes(const MeshResult& mesh);
// The buffer's bytes as views of the mesh's own arrays, in order.
std::vector<std::string_view> GltfBufferPieces(const MeshResult& mesh);
// `bufferUri` empty embeds the buffer as a base64 data URI. `threads` (here
// and for GlbFile) go through the vertices for their bounds.
std::string GltfJson(const MeshResult& mesh, const std::string& bufferUri, int threads = 1);
std::string GlbBytes(const MeshResult& mesh);

// A GLB file as pieces to write one after another: its header and JSON
// chunk, then the BIN chunk's data viewed in the mesh's arrays, so that the
// large buffer is written without a copy. The mesh must outlive it.
class GlbFile {
 public:
  explicit GlbFile(const MeshResult& mesh, int threads = 1);
  std::vector<std::string_view> Pieces() const;

 private:
  const MeshResult* mesh_;
  std::string head_;  // file header, JSON chunk, BIN chunk header
};
std::string ObjText(const MeshResult& mesh, const std::string& name);

}  // namespace outlinemesh::cli
