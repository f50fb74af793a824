/*
 * Turns a finished mesh into glTF 2.0, either as JSON text whose buffer is embedded or named by a
 * uri, or as the pieces of one GLB. Both forms take their JSON from GltfDocument and their bytes
 * from GltfBufferPieces: vertices, then edge indices, then fill indices. The byte offsets in the
 * document repeat that order, so the two must change together. The pieces are views into the mesh,
 * joined into one string only where a caller wants one, so the mesh has to stay alive and
 * unchanged while they are in use.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "tools/outlinemesh/mesh_files.h"

namespace outlinemesh::cli {
namespace {

using nlohmann::json;

constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kTriangles = 4;

// Three bytes make one 24-bit group, read out as four 6-bit digits. A last group of one or two
// bytes keeps zeros in its low bits and gets '=' for each missing byte: the single byte 0x4D gives
// the group 0x4D0000, digits 19 and 16, and so "TQ==".
std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    // The cast to uint8_t matters where char is signed: a byte such as 0xFF would otherwise widen
    // to a negative number and set bits of the whole group.
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<uint8_t>(bytes[i + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

// Copies nothing: the view points into the vector's own storage and dangles once that is
// reallocated or freed.
template <typename T, typename Allocator>
std::string_view BytesOf(const std::vector<T, Allocator>& values) {
  return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)};
}

std::string Joined(const std::vector<std::string_view>& pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string bytes;
  bytes.reserve(size);
  for (std::string_view piece : pieces) bytes.append(piece);
  return bytes;
}

json Material(const char* name, std::array<double, 4> colour) {
  return {{"name", name},
          {"doubleSided", true},
          {"pbrMetallicRoughness", {{"baseColorFactor", colour}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}};
}

}  // namespace

std::vector<std::string_view> GltfBufferPieces(const MeshResult& mesh) {
  return {BytesOf(mesh.vertices), BytesOf(mesh.edgeIndices), BytesOf(mesh.fillIndices)};
}

std::string GltfBufferBytes(const MeshResult& mesh) { return Joined(GltfBufferPieces(mesh)); }

namespace {

// The box around the vertex positions, each coordinate's least and
// greatest value; the vertices are taken in runs on `threads` threads.
struct Bounds {
  std::array<float, 3> low, high;
  // The box around no point, which any point widens.
  static Bounds Empty() {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    return {{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}};
  }
};

// Each run writes only its own slot and the slots are merged afterwards on the calling thread, so
// no lock is needed and the thread count does not change the result. 70000 vertices make two runs,
// 0 to 65535 and 65536 to 69999.
Bounds PositionBounds(const UnfilledVector<EdgeMeshVertex>& vertices, int threads) {
  constexpr size_t kRun = size_t{1} << 16;
  std::vector<Bounds> runs((vertices.size() + kRun - 1) / kRun);
  ParallelFor(runs.size(), threads, [&](size_t r) {
    // The box is kept in locals while the run is read: through `runs[r]`,
    // every vertex would store it back, since the two might overlap.
    Bounds box = Bounds::Empty();
    for (size_t v = r * kRun; v < std::min(vertices.size(), (r + 1) * kRun); ++v) {
      const Vec3 position = vertices[v].position;
      const float p[3] = {position.x, position.y, position.z};
      // The box's own value is the first argument, which std::min and std::max return when a
      // comparison is false, so a NaN coordinate leaves the box as it was.
      for (int c = 0; c < 3; ++c) box.low[c] = std::min(box.low[c], p[c]), box.high[c] = std::max(box.high[c], p[c]);
    }
    runs[r] = box;
  });
  Bounds all = Bounds::Empty();
  for (const Bounds& box : runs) {
    for (int c = 0; c < 3; ++c) all.low[c] = std::min(all.low[c], box.low[c]), all.high[c] = std::max(all.high[c], box.high[c]);
  }
  return all;
}

// The glTF document; its buffer's uri embeds the buffer when `uri` is empty
// and `embed` is set, else names `uri` (or nothing, for GLB).
json GltfDocument(const MeshResult& mesh, const std::string& uri, bool embed, int threads) {
  const size_t vertexBytes = mesh.vertices.size() * sizeof(EdgeMeshVertex);
  const size_t edgeBytes = mesh.edgeIndices.size() * 4;
  const size_t fillBytes = mesh.fillIndices.size() * 4;
  const size_t total = vertexBytes + edgeBytes + fillBytes;

  const auto [low, high] = PositionBounds(mesh.vertices, threads);

  json buffer = {{"byteLength", total}};
  if (!uri.empty()) {
    buffer["uri"] = uri;
  } else if (embed) {
    buffer["uri"] = "data:application/octet-stream;base64," + Base64(GltfBufferBytes(mesh));
  }
  json views = json::array();
  json accessors = json::array();
  json primitives = json::array();
  // View 0 spans the interleaved vertices; its stride lets the three accessors below read
  // different members of the same structs, each from its own offset.
  views.push_back({{"buffer", 0}, {"byteOffset", 0}, {"byteLength", vertexBytes},
                   {"byteStride", sizeof(EdgeMeshVertex)}, {"target", kArrayBuffer}});
  accessors.push_back({{"bufferView", 0}, {"byteOffset", offsetof(EdgeMeshVertex, position)},
                       {"componentType", kFloat}, {"count", mesh.vertices.size()}, {"type", "VEC3"},
                       {"min", low}, {"max", high}});
  accessors.push_back({{"bufferView", 0}, {"byteOffset", offsetof(EdgeMeshVertex, role)},
                       {"componentType", kFloat}, {"count", mesh.vertices.size()}, {"type", "SCALAR"}});
  accessors.push_back({{"bufferView", 0}, {"byteOffset", offsetof(EdgeMeshVertex, otherEnd)},
                       {"componentType", kFloat}, {"count", mesh.vertices.size()}, {"type", "VEC2"}});
  // The numbers are the places of the three accessors just pushed, so their order is fixed. glTF
  // requires the leading underscore for attributes it does not define itself.
  const json attributes = {{"POSITION", 0}, {"_ROLE", 1}, {"_OTHER_END", 2}};

  // glTF allows no empty buffer view or accessor, so an empty part is left out.
  auto addIndices = [&](size_t offset, size_t count, int material, const char* name) {
    if (count == 0) return;
    views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", count * 4},
                     {"target", kElementArrayBuffer}, {"name", name}});
    // Indices are taken from the current sizes because a part may be absent: the fill normally
    // gets view 2 and accessor 4, but view 1 and accessor 3 when there are no edge indices.
    accessors.push_back({{"bufferView", views.size() - 1}, {"componentType", kUnsignedInt},
                         {"count", count}, {"type", "SCALAR"}, {"name", name}});
    primitives.push_back({{"attributes", attributes}, {"indices", accessors.size() - 1},
                          {"mode", kTriangles}, {"material", material}});
  };
  // The third argument is a place in the document's materials array, 0 for "edges" and 1 for
  // "fill". With 12 edge indices the fill begins 48 bytes after the end of the vertices.
  addIndices(vertexBytes, mesh.edgeIndices.size(), 0, "edge mesh");
  addIndices(vertexBytes + edgeBytes, mesh.fillIndices.size(), 1, "interior fill");

  json document = {
      {"asset", {{"version", "2.0"}, {"generator", "outlinemesh"}}},
      {"scene", 0},
      {"scenes", json::array({{{"nodes", json::array({0})}}})},
      {"nodes", json::array({{{"mesh", 0}, {"name", "outlines"}}})},
      {"meshes", json::array({{{"primitives", primitives}, {"name", "outlines"}}})},
      {"materials", json::array({Material("edges", {1.0, 0.55, 0.1, 1.0}), Material("fill", {0.45, 0.7, 1.0, 1.0})})},
      {"buffers", json::array({buffer})},
      {"bufferViews", views},
      {"accessors", accessors},
  };
  return document;
}

}  // namespace

// An empty `bufferUri` embeds the buffer as base64; otherwise the text only names it, and the
// caller has to store the bytes of GltfBufferBytes under that name.
std::string GltfJson(const MeshResult& mesh, const std::string& bufferUri, int threads) {
  return GltfDocument(mesh, bufferUri, true, threads).dump(1) + "\n";
}

// Builds only the head: file header, JSON chunk and the BIN chunk's own header. The mesh is kept
// by pointer and must outlive this object. Spaces pad the JSON to a multiple of 4, as GLB
// requires, before any length is taken from it.
GlbFile::GlbFile(const MeshResult& mesh, int threads) : mesh_(&mesh) {
  // The GLB's buffer is its BIN chunk and carries no uri.
  std::string text = GltfDocument(mesh, "", false, threads).dump();
  while (text.size() % 4 != 0) text += ' ';
  size_t binary = 0;
  for (std::string_view piece : GltfBufferPieces(mesh)) binary += piece.size();
  // The buffer is whole 4-byte values, so the BIN chunk needs no padding.
  static_assert(sizeof(EdgeMeshVertex) % 4 == 0);
  // Copies the value as it lies in memory; the tags below read correctly with the low byte first,
  // which is GLB's byte order.
  auto word = [&](uint32_t value) { head_.append(reinterpret_cast<const char*>(&value), 4); };
  word(0x46546C67);  // "glTF"
  word(2);
  // The total counts the 12-byte file header and an 8-byte header for each of the two chunks.
  word(static_cast<uint32_t>(12 + 8 + text.size() + 8 + binary));
  word(static_cast<uint32_t>(text.size()));
  word(0x4E4F534A);  // "JSON"
  head_ += text;
  word(static_cast<uint32_t>(binary));
  word(0x004E4942);  // "BIN\0"
}

// The first view points into `head_` and the others into the mesh, so both this object and the
// mesh must outlive the result.
std::vector<std::string_view> GlbFile::Pieces() const {
  std::vector<std::string_view> pieces{head_};
  for (std::string_view piece : GltfBufferPieces(*mesh_)) pieces.push_back(piece);
  return pieces;
}

// The temporary GlbFile lives to the end of the full expression, by which time Joined has copied
// its pieces.
std::string GlbBytes(const MeshResult& mesh) { return Joined(GlbFile(mesh).Pieces()); }

}  // namespace outlinemesh::cli
