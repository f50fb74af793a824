// The ten kernels over numpy arrays, through the substitute host's typed
// wrappers. Arrays are checked and copied with the GIL held; the kernel call
// itself runs with the GIL released, so Python threads can call kernels at
// the same time (the host keeps its per-call state per thread).
#include <pybind11/stl.h>

#include <string>

#include "frame/types.h"
#include "host/clipping_kernels.h"
#include "host/edge_mesh_kernels.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "host/topology_kernels.h"
#include "python/src/bindings.h"
#include "python/src/numpy_arrays.h"

namespace outlinemesh::python {
namespace {

using host::SharedLibrary;

// Runs `call` with the GIL released; the arrays it reads were copied out
// before and its result is turned into arrays after, with the GIL held.
template <typename Call>
auto WithoutGil(const Call& call) {
  // The guard is destroyed only after the return value has been built, so the GIL is taken again
  // once the kernel is done, and also when `call` throws. Until then `call` must not touch a
  // Python object: the lambdas below capture converted C++ vectors and plain numbers, never a
  // py::handle.
  py::gil_scoped_release release;
  return call();
}

// The row count is left open and the column count must be 3, so one row becomes one Vec3. The name
// goes along for the error message.
std::vector<Vec3> Positions(const py::handle& object, const char* name = "positions") {
  return Records<Vec3>(CheckedArray<float>(object, name, {kAny, 3}, "(N, 3)"));
}

std::vector<int32_t> Indices(const py::handle& object, const char* name) {
  return Records<int32_t>(CheckedArray<int32_t>(object, name, {kAny}, "(K,)"));
}

// Closed flags as uint8 or bool, one byte per shape either way.
std::vector<uint8_t> ClosedFlags(const py::handle& object, const char* name = "shape_closed") {
  // The type test looks at the array's dtype, so only a real numpy bool array takes this branch.
  // Other input, a plain list included, is checked as uint8 below.
  if (py::isinstance<py::array_t<bool>>(object)) {
    return Records<uint8_t>(CheckedArray<bool>(object, name, {kAny}, "(S,)"));
  }
  return Records<uint8_t>(CheckedArray<uint8_t>(object, name, {kAny}, "(S,)"));
}

py::array_t<float> Vec3Array(const Vec3& v) {
  py::array_t<float> array(3);
  // The new array holds exactly three floats, so this copy fits only while Vec3 is three packed
  // floats. A wider Vec3 would write past the array's end.
  std::memcpy(array.mutable_data(), &v, sizeof(Vec3));
  return array;
}

// Must run with the GIL held, since it creates arrays. The tables pass their column count to
// ArrayOf, 3 for positions and 2 for edges, while the flat lists pass 0.
py::tuple OutlinesTuple(const host::Outlines& outlines, bool withClosed) {
  py::array_t<float> positions = ArrayOf<float>(outlines.positions, 3);
  py::array_t<int32_t> edges = ArrayOf<int32_t>(outlines.edges, 2);
  py::array_t<int32_t> starts = ArrayOf<int32_t>(outlines.shapeStarts, 0);
  if (!withClosed) return py::make_tuple(positions, edges, starts);
  return py::make_tuple(positions, edges, starts, ArrayOf<uint8_t>(outlines.shapeClosed, 0));
}

}  // namespace

// The bindings below share one order: convert the arguments, run the kernel inside WithoutGil,
// then wrap the result. Keep conversions and wrapping outside the WithoutGil lambda, because they
// work on Python objects.
void BindKernels(py::module_& m) {
  m.def(
      "measure_local_bounds",
      [](const py::handle& positions) {
        const auto points = Positions(positions);
        const auto bounds = WithoutGil([&] { return host::MeasureLocalBounds(SharedLibrary(), points); });
        return py::make_tuple(Vec3Array(bounds.center), Vec3Array(bounds.extents));
      },
      py::arg("positions"),
      "The box around the positions, as (center, extents): two float32 arrays of 3.");

  m.def(
      "count_vertex_references",
      [](const py::handle& edges, int32_t vertexCount) {
        const auto records = Edges(edges);
        // The kernel refuses a negative count too, but testing here gives the Python caller a
        // ValueError that names the argument and its value.
        if (vertexCount < 0) throw py::value_error("vertex_count must not be negative, not " + std::to_string(vertexCount));
        const auto references = WithoutGil([&] {
          return host::CountVertexReferences(SharedLibrary(), records, vertexCount);
        });
        // For edges (0,1), (1,2) and three vertices the rows are (1,0,0,0), (1,1,0,0), (1,2,0,0)
        // and the total is 3. Vertex 2 starts no edge, yet gets one slot because an edge ends
        // there. No vertex starts two edges, so the branch flag is false.
        return py::make_tuple(ArrayOf<int32_t>(references.remap, 4), references.totalSlots, references.hasBranches);
      },
      py::arg("edges"), py::arg("vertex_count"),
      "Per vertex (slot count, first slot, and two extra values) as an int32 (vertex_count, 4) array, the total "
      "slot count, and whether any vertex starts more than one edge.");

  m.def(
      "build_edges_from_line_indices",
      [](const py::handle& lineIndices) {
        const auto indices = Indices(lineIndices, "line_indices");
        // The indices 0,1,1,2,2,0,5,6 give four edges, shape starts 0 and 3, and closed flags 1
        // and 0: the third pair returns to vertex 0 and ends the first shape. The kernel ignores
        // an odd last index, and for an empty list it still writes one open shape starting at 0.
        const auto outlines = WithoutGil([&] { return host::BuildEdgesFromLineIndices(SharedLibrary(), indices); });
        return py::make_tuple(ArrayOf<int32_t>(outlines.edges, 2), ArrayOf<int32_t>(outlines.shapeStarts, 0),
                              ArrayOf<uint8_t>(outlines.shapeClosed, 0));
      },
      py::arg("line_indices"),
      "Edges from line index pairs, as (edges int32 (E, 2), shape_starts int32, shape_closed uint8).");

  m.def(
      "flip_shape_winding",
      [](const py::handle& shapeStarts, const py::handle& edges) {
        const auto starts = Indices(shapeStarts, "shape_starts");
        const auto records = Edges(edges);
        // The kernel flips in place, here on the copied records, so the caller's array keeps its
        // order. With one shape, (0,1), (1,2), (2,0) becomes (0,2), (2,1), (1,0). A negative start
        // makes the kernel stop, leaving the edges of that shape and the later ones as they were.
        const auto flipped = WithoutGil([&] { return host::FlipShapeWinding(SharedLibrary(), starts, records); });
        return ArrayOf<int32_t>(flipped, 2);
      },
      py::arg("shape_starts"), py::arg("edges"), "The edges with every shape's winding reversed.");

  m.def(
      "emit_edge_mesh_other_ends",
      [](const py::handle& positions, const py::handle& edges, std::array<float, 2> initial) {
        const auto points = Positions(positions);
        const auto records = Edges(edges);
        const auto ends = WithoutGil([&] {
          // pybind11 converts `initial` only from a sequence of exactly two numbers, so both
          // elements exist here.
          return host::EmitEdgeMeshOtherEnds(SharedLibrary(), points, records, Vec2{initial[0], initial[1]});
        });
        return ArrayOf<float>(ends, 2);
      },
      py::arg("positions"), py::arg("edges"), py::arg("initial") = std::array<float, 2>{0.0f, 0.0f},
      "The other end of each of the N + 4E edge mesh vertices, float32 (N + 4E, 2).");

  m.def(
      "emit_edge_mesh_vertices",
      [](const py::handle& positions, const py::handle& edges, const py::handle& otherEnds) {
        const auto points = Positions(positions);
        const auto records = Edges(edges);
        const auto ends = Records<Vec2>(CheckedArray<float>(otherEnds, "other_ends", {kAny, 2}, "(N + 4E, 2)"));
        // A triangle outline with 3 points and 3 edges needs 3 + 4 * 3 = 15 rows. The test comes
        // before the kernel call, so arrays that do not belong together end as a ValueError giving
        // both sizes.
        const size_t expected = points.size() + 4 * records.size();
        if (ends.size() != expected) {
          throw py::value_error("other_ends must have N + 4E = " + std::to_string(expected) + " rows, not " +
                                std::to_string(ends.size()));
        }
        const auto vertices = WithoutGil([&] {
          return host::EmitEdgeMeshVertices(SharedLibrary(), points, records, ends);
        });
        return ArrayOf<float>(vertices, 7);
      },
      py::arg("positions"), py::arg("edges"), py::arg("other_ends"),
      "The N + 4E edge mesh vertices as float32 (N + 4E, 7): x, y, z, role, reserved, other end x, y.");

  m.def(
      "emit_edge_mesh_triangles",
      [](const py::handle& positions, const py::handle& edges, const py::handle& shapeStarts) {
        const auto points = Positions(positions);
        const auto records = Edges(edges);
        const auto starts = Indices(shapeStarts, "shape_starts");
        const auto indices = WithoutGil([&] {
          return host::EmitEdgeMeshTriangles(SharedLibrary(), points, records, starts);
        });
        return ArrayOf<int32_t>(indices, 0);
      },
      py::arg("positions"), py::arg("edges"), py::arg("shape_starts"),
      "Nine int32 indices (three triangles) per edge the shapes cover.");

  m.def(
      "build_interior_mesh",
      [](const py::handle& vertices, const py::handle& indices, const py::handle& edges) {
        const auto records = Vertices(vertices);
        const auto triangles = Indices(indices, "indices");
        const auto outlineEdges = Edges(edges);
        const auto mesh = WithoutGil([&] {
          return host::BuildInteriorMesh(SharedLibrary(), records, triangles, outlineEdges);
        });
        // The start and count let a caller slice the fill out of the index array, as indices[start
        // : start + count], without knowing how many indices went in.
        return py::make_tuple(ArrayOf<float>(mesh.vertices, 7), ArrayOf<int32_t>(mesh.indices, 0),
                              mesh.interiorIndexStart, mesh.interiorIndexCount);
      },
      py::arg("vertices"), py::arg("indices"), py::arg("edges"),
      "The interior fill of the closed outline: (vertices float32 (M', 7), indices int32, interior_start, "
      "interior_count); the input vertices and indices come first.");

  m.def(
      "build_outlines_from_triangles",
      [](const py::handle& positions, const py::handle& triangleIndices) {
        const auto points = Positions(positions);
        const auto indices = Indices(triangleIndices, "triangle_indices");
        const auto outlines = WithoutGil([&] {
          return host::BuildOutlinesFromTriangles(SharedLibrary(), points, indices);
        });
        return OutlinesTuple(outlines, true);
      },
      py::arg("positions"), py::arg("triangle_indices"),
      "The union of the triangles as closed outlines: (positions, edges, shape_starts, shape_closed).");

  m.def(
      "clip_and_offset_outlines",
      [](const py::handle& positions, const py::handle& edges, const py::handle& shapeStarts,
         const py::handle& shapeClosed, float distance) {
        const auto points = Positions(positions);
        const auto records = Edges(edges);
        const auto starts = Indices(shapeStarts, "shape_starts");
        // Unlike the int32 starts, the flags may come as bool or uint8, so the uint8 flags
        // returned by the other bindings can be passed straight in.
        const auto closed = ClosedFlags(shapeClosed);
        const auto outlines = WithoutGil([&] {
          return host::ClipAndOffsetOutlines(SharedLibrary(), points, records, starts, closed, distance);
        });
        // The closed flags are left out of this result, so the caller gets three arrays where
        // build_outlines_from_triangles gives four.
        return OutlinesTuple(outlines, false);
      },
      py::arg("positions"), py::arg("edges"), py::arg("shape_starts"), py::arg("shape_closed"),
      py::arg("distance"),
      "The closed shapes united and offset by distance, then the open shapes: (positions, edges, shape_starts).");
}

}  // namespace outlinemesh::python
