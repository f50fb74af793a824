"""The low-level kernels: results equal to the host's own, argument checks,
library reports, and calls from many threads."""

import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import outlinemesh
from outlinemesh import kernels
from conftest import BUILD, FONT

REFERENCE = os.path.join(BUILD, "python", "outlinemesh_python_reference")


def closed_outlines(rings):
    """Positions, edges and shape starts of closed rings laid out one after another."""
    positions, edges, starts = [], [], []
    for ring in rings:
        base = len(positions)
        starts.append(len(edges))
        positions.extend((float(x), float(y), 0.0) for x, y in ring)
        edges.extend((base + k, base + (k + 1) % len(ring)) for k in range(len(ring)))
    return (np.array(positions, np.float32), np.array(edges, np.int32), np.array(starts, np.int32))


def star(points, inner=0.45):
    angles = np.arange(2 * points) * np.pi / points
    radii = np.where(np.arange(2 * points) % 2 == 0, 1.0, inner)
    return np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1)


def glyph_rings(character):
    outline = outlinemesh.text(FONT, character)
    return [contour for contour in outline.contours]


INPUTS = {
    "square with a hole": [[(0, 0), (4, 0), (4, 4), (0, 4)], [(1, 1), (1, 3), (3, 3), (3, 1)]],
    "star of 50 points": [star(25)],
    "glyph g": glyph_rings("g"),
}


def host_results(positions, edges, starts):
    lines = [f"{len(positions)} {len(edges)} {len(starts)}"]
    lines += [" ".join(repr(float(v)) for v in p) for p in positions]
    lines += [f"{a} {b}" for a, b in edges]
    lines += [str(s) for s in starts]
    output = subprocess.run([REFERENCE], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    return {name: bytes.fromhex(data) for name, data in (line.split(" ", 1) for line in output.stdout.splitlines())}


@pytest.mark.parametrize("name", INPUTS)
def test_every_kernel_matches_the_host(name):
    positions, edges, starts = closed_outlines(INPUTS[name])
    host = host_results(positions, edges, starts)

    center, extents = kernels.measure_local_bounds(positions)
    ours = {"bounds": np.concatenate([center, extents])}
    remap, total_slots, has_branches = kernels.count_vertex_references(edges, len(positions))
    ours["remap"] = remap
    ours["flipped"] = kernels.flip_shape_winding(starts, edges)
    line_edges, line_starts, _ = kernels.build_edges_from_line_indices(np.ascontiguousarray(edges.reshape(-1)))
    ours["line_edges"], ours["line_starts"] = line_edges, line_starts
    ours["other_ends"] = kernels.emit_edge_mesh_other_ends(positions, edges)
    ours["edge_vertices"] = kernels.emit_edge_mesh_vertices(positions, edges, ours["other_ends"])
    ours["edge_indices"] = kernels.emit_edge_mesh_triangles(positions, edges, starts)
    fill_input = np.zeros((len(positions), 7), np.float32)
    fill_input[:, :3] = positions
    fill_vertices, fill_indices, start, count = kernels.build_interior_mesh(fill_input, np.zeros(0, np.int32), edges)
    ours["fill_vertices"], ours["fill_indices"] = fill_vertices, fill_indices
    outline_positions, outline_edges, _, _ = kernels.build_outlines_from_triangles(
        np.ascontiguousarray(fill_vertices[:, :3]), fill_indices)
    ours["triangle_outline_positions"], ours["triangle_outline_edges"] = outline_positions, outline_edges
    ours["offset_positions"], ours["offset_edges"], ours["offset_starts"] = kernels.clip_and_offset_outlines(
        positions, edges, starts, np.ones(len(starts), np.uint8), -0.05)

    assert set(ours) == set(host)
    for key, array in ours.items():
        assert array.tobytes() == host[key], key
    # The results are meshes, not just equal bytes.
    assert count > 0 and start + count == len(fill_indices)
    assert len(ours["edge_indices"]) == 9 * len(edges)
    assert total_slots == len(edges) and not has_branches
    assert len(ours["offset_starts"]) >= 1 and len(ours["triangle_outline_edges"]) >= len(edges)


def test_outputs_have_the_documented_layouts():
    positions, edges, starts = closed_outlines(INPUTS["square with a hole"])
    other_ends = kernels.emit_edge_mesh_other_ends(positions, edges, initial=(7.0, 8.0))
    vertices = kernels.emit_edge_mesh_vertices(positions, edges, other_ends)
    expected = {
        "other_ends": (other_ends, np.float32, (8 + 4 * 8, 2)),
        "vertices": (vertices, np.float32, (8 + 4 * 8, 7)),
        "triangles": (kernels.emit_edge_mesh_triangles(positions, edges, starts), np.int32, (72,)),
        "flipped": (kernels.flip_shape_winding(starts, edges), np.int32, (8, 2)),
    }
    for name, (array, dtype, shape) in expected.items():
        assert array.dtype == dtype and array.shape == shape and array.flags.c_contiguous, name
    # Each edge's quad corners sit on its ends, and every vertex's other end
    # is the end of its edge.
    np.testing.assert_array_equal(vertices[:8, :3], positions)
    np.testing.assert_array_equal(vertices[:8, 5:7], positions[edges[:, 1], :2])
    bounds_center, bounds_extents = kernels.measure_local_bounds(positions)
    np.testing.assert_array_equal(bounds_center, [2, 2, 0])
    np.testing.assert_array_equal(bounds_extents, [2, 2, 0])


def test_clipping_unites_and_offsets():
    shapely = pytest.importorskip("shapely.geometry")
    positions, edges, starts = closed_outlines([[(0, 0), (2, 0), (2, 2), (0, 2)], [(1, 1), (3, 1), (3, 3), (1, 3)]])
    closed = np.ones(2, np.bool_)
    united_positions, united_edges, united_starts = kernels.clip_and_offset_outlines(
        positions, edges, starts, closed, 0.0)
    assert len(united_starts) == 1
    ring = united_positions[united_edges[:, 0], :2]
    assert shapely.Polygon(ring).area == pytest.approx(7.0)


POSITIONS = np.zeros((3, 3), np.float32)
EDGES = np.array([[0, 1], [1, 2], [2, 0]], np.int32)
STARTS = np.array([0], np.int32)
OUT_OF_RANGE_EDGES = np.array([[0, 1], [1, 9], [9, 0]], np.int32)

BAD_ARGUMENTS = [
    # (call, exception, words the message must contain)
    (lambda: kernels.measure_local_bounds([[0, 0, 0]]), TypeError, "positions must be a numpy array, not list"),
    (lambda: kernels.measure_local_bounds(POSITIONS.astype(np.float64)), TypeError,
     "positions must have dtype float32, not float64"),
    (lambda: kernels.measure_local_bounds(POSITIONS.astype(">f4")), TypeError, "positions must have dtype float32"),
    (lambda: kernels.measure_local_bounds(POSITIONS[:, :2].copy()), ValueError,
     "positions must have shape (N, 3), not (3, 2)"),
    (lambda: kernels.measure_local_bounds(np.asfortranarray(np.zeros((4, 3), np.float32))), ValueError,
     "positions must be C-contiguous"),
    (lambda: kernels.measure_local_bounds(np.zeros((6, 3), np.float32)[::2]), ValueError,
     "positions must be C-contiguous"),
    (lambda: kernels.flip_shape_winding(STARTS, EDGES.astype(np.int64)), TypeError,
     "edges must have dtype int32, not int64"),
    (lambda: kernels.flip_shape_winding(STARTS.reshape(1, 1), EDGES), ValueError,
     "shape_starts must have shape (K,), not (1, 1)"),
    (lambda: kernels.count_vertex_references(EDGES, -1), ValueError, "vertex_count must not be negative"),
    (lambda: kernels.emit_edge_mesh_vertices(POSITIONS, EDGES, np.zeros((14, 2), np.float32)), ValueError,
     "other_ends must have N + 4E = 15 rows, not 14"),
    (lambda: kernels.build_interior_mesh(np.zeros((3, 6), np.float32), np.zeros(0, np.int32), EDGES), ValueError,
     "vertices must have shape (M, 7), not (3, 6)"),
    (lambda: kernels.build_edges_from_line_indices(np.zeros((2, 2), np.int32)), ValueError,
     "line_indices must have shape (K,)"),
    (lambda: kernels.build_outlines_from_triangles(POSITIONS, np.zeros(3, np.uint32)), TypeError,
     "triangle_indices must have dtype int32, not uint32"),
    (lambda: kernels.clip_and_offset_outlines(POSITIONS, EDGES, STARTS, np.ones(1, np.float32), 0.0), TypeError,
     "shape_closed must have dtype uint8, not float32"),
    # A bad argument after one the kernel would report on: refused before the call.
    (lambda: kernels.emit_edge_mesh_triangles(POSITIONS, OUT_OF_RANGE_EDGES, STARTS.astype(np.int64)), TypeError,
     "shape_starts must have dtype int32, not int64"),
]


@pytest.mark.parametrize("call, exception, words", BAD_ARGUMENTS)
def test_bad_arguments_are_refused_naming_the_argument(call, exception, words):
    with pytest.raises(exception) as raised:
        call()
    assert words in str(raised.value)


def test_library_reports_raise_kernel_report_and_the_library_goes_on():
    with pytest.raises(outlinemesh.KernelReport) as raised:
        kernels.emit_edge_mesh_other_ends(POSITIONS, OUT_OF_RANGE_EDGES)
    report = raised.value
    assert isinstance(report, RuntimeError)
    assert report.type_name == "System.IndexOutOfRangeException"
    assert "9" in report.message and str(report) == f"{report.type_name}: {report.message}"
    # The next call on this thread runs normally.
    assert kernels.emit_edge_mesh_other_ends(POSITIONS, EDGES).shape == (15, 2)


def test_eight_threads_at_once_give_the_serial_results():
    cases = [closed_outlines(rings) for rings in INPUTS.values()] + [closed_outlines([star(n)]) for n in (8, 40, 90)]

    def run(case):
        positions, edges, starts = case
        vertices = np.zeros((len(positions), 7), np.float32)
        vertices[:, :3] = positions
        fill = kernels.build_interior_mesh(vertices, np.zeros(0, np.int32), edges)
        edge_mesh = kernels.emit_edge_mesh_triangles(positions, edges, starts)
        # A report on one thread must not disturb the others.
        with pytest.raises(outlinemesh.KernelReport):
            kernels.emit_edge_mesh_other_ends(POSITIONS, OUT_OF_RANGE_EDGES)
        return fill[0].tobytes() + fill[1].tobytes() + edge_mesh.tobytes()

    serial = [run(case) for case in cases]
    work = cases * 16
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(run, work))
    assert results == serial * 16


def test_a_nan_coordinate_gives_an_empty_fill():
    vertices = np.zeros((4, 7), np.float32)
    vertices[:, :2] = [[0, 0], [1, 0], [np.nan, 1], [0, 1]]
    edges = np.array([[0, 1], [1, 2], [2, 3], [3, 0]], np.int32)
    _, indices, start, count = kernels.build_interior_mesh(vertices, np.zeros(0, np.int32), edges)
    assert count == 0 and len(indices) == start
