"""The high level: geometries meshed and written exactly as the tool meshes
and writes the same outlines read from files."""

import json
import math
import os

import numpy as np
import pytest

shapely = pytest.importorskip("shapely.geometry")

import outlinemesh
from conftest import FONT, REPO, read_glb, run_tool, triangle_area

SQUARE_WITH_TWO_HOLES = shapely.Polygon(
    [(0, 0), (10, 0), (10, 6), (0, 6)],
    [[(1, 1), (1, 5), (4, 5), (4, 1)], [(6, 1), (6, 3), (9, 3)]],
)
# A frame, an island inside its hole, and a separate part with a hole.
MULTIPOLYGON = shapely.MultiPolygon([
    shapely.Polygon([(0, 0), (8, 0), (8, 8), (0, 8)], [[(2, 2), (2, 6), (6, 6), (6, 2)]]),
    shapely.Polygon([(3, 3), (5, 3), (4, 5)]),
    shapely.Polygon([(10, 0), (14, 0), (14, 4), (10, 4)], [[(11, 1), (11, 3), (13, 1)]]),
])
GEOMETRIES = {
    "polygon with two holes": SQUARE_WITH_TWO_HOLES,
    "multipolygon with holes and an island": MULTIPOLYGON,
    "line string": shapely.LineString([(0, 0), (3, 1), (5, 4)]),
}


@pytest.mark.parametrize("name", GEOMETRIES)
def test_shapely_geometries_mesh_as_the_tool_meshes_their_geojson(name, tmp_path):
    geometry = GEOMETRIES[name]
    source = tmp_path / "shape.geojson"
    source.write_text(json.dumps(shapely.mapping(geometry)))
    run_tool(source, "-o", tmp_path / "tool.glb")

    mesh = outlinemesh.mesh(geometry)
    mesh.write(tmp_path / "python.glb")
    assert (tmp_path / "python.glb").read_bytes() == (tmp_path / "tool.glb").read_bytes()
    vertices, edge_indices, fill_indices = read_glb(tmp_path / "tool.glb")
    np.testing.assert_array_equal(mesh.vertices, vertices)
    np.testing.assert_array_equal(mesh.edge_triangles.reshape(-1), edge_indices)
    np.testing.assert_array_equal(mesh.fill_triangles.reshape(-1), fill_indices)
    # The fill covers the geometry's area exactly: holes out, islands in.
    assert triangle_area(mesh.positions, mesh.fill_triangles) == pytest.approx(geometry.area, rel=1e-6)


OPTIONS = [
    (["--offset", "0.25"], {"offset": 0.25}),
    (["--offset", "-0.25"], {"offset": -0.25}),
    (["--merge"], {"merge": True}),
    (["--no-fill"], {"fill": False}),
    (["--no-edges"], {"edges": False}),
]


@pytest.mark.parametrize("tool_options, keywords", OPTIONS, ids=lambda o: " ".join(o) if isinstance(o, list) else "")
def test_options_mesh_as_the_tools(tool_options, keywords, tmp_path):
    source = tmp_path / "shape.geojson"
    source.write_text(json.dumps(shapely.mapping(MULTIPOLYGON)))
    run_tool(source, *tool_options, "-o", tmp_path / "tool.glb")
    outlinemesh.mesh(MULTIPOLYGON, **keywords).write(tmp_path / "python.glb")
    assert (tmp_path / "python.glb").read_bytes() == (tmp_path / "tool.glb").read_bytes()


def test_the_mesh_arrays():
    mesh = outlinemesh.mesh(SQUARE_WITH_TWO_HOLES)
    edge_count = 4 + 4 + 3
    layouts = {
        "positions": (np.float32, (len(mesh.vertices), 3)),
        "roles": (np.float32, (len(mesh.vertices),)),
        "other_ends": (np.float32, (len(mesh.vertices), 2)),
        "edge_triangles": (np.uint32, (3 * edge_count, 3)),
        "triangles": (np.uint32, (3 * edge_count + len(mesh.fill_triangles), 3)),
    }
    for name, (dtype, shape) in layouts.items():
        array = getattr(mesh, name)
        assert array.dtype == dtype and array.shape == shape, name
    assert mesh.triangles.max() < len(mesh.positions)
    assert set(np.unique(mesh.roles[mesh.edge_triangles])) != {0.0}


def test_ring_arrays_mesh_as_the_polygon_they_describe():
    exterior = np.asarray(SQUARE_WITH_TWO_HOLES.exterior.coords)  # the closing point repeated
    holes = [np.asarray(hole.coords)[:-1] for hole in SQUARE_WITH_TWO_HOLES.interiors]  # not repeated
    from_rings = outlinemesh.mesh([exterior, *holes])
    from_polygon = outlinemesh.mesh(SQUARE_WITH_TWO_HOLES)
    np.testing.assert_array_equal(from_rings.vertices, from_polygon.vertices)
    np.testing.assert_array_equal(from_rings.triangles, from_polygon.triangles)
    ring = outlinemesh.mesh(shapely.LinearRing(exterior))
    assert triangle_area(ring.positions, ring.fill_triangles) == pytest.approx(60.0)


def test_parts_merge_and_offset():
    whole = outlinemesh.mesh(SQUARE_WITH_TWO_HOLES)
    no_fill = outlinemesh.mesh(SQUARE_WITH_TWO_HOLES, fill=False)
    no_edges = outlinemesh.mesh(SQUARE_WITH_TWO_HOLES, edges=False)
    assert len(no_fill.fill_triangles) == 0 and len(no_fill.edge_triangles) == len(whole.edge_triangles)
    assert len(no_edges.edge_triangles) == 0 and len(no_edges.fill_triangles) == len(whole.fill_triangles)
    # A list of rings is one even-odd element: where two squares overlap is outside.
    overlapping = [[(0, 0), (2, 0), (2, 2), (0, 2)], [(1, 1), (3, 1), (3, 3), (1, 3)]]
    even_odd = outlinemesh.mesh(overlapping)
    assert triangle_area(even_odd.positions, even_odd.fill_triangles) == pytest.approx(6.0)
    # Two overlapping polygons are two elements, and merging covers their union.
    two = shapely.GeometryCollection([shapely.box(0, 0, 2, 2), shapely.box(1, 1, 3, 3)])
    merged = outlinemesh.mesh(two, merge=True)
    assert merged.fill_triangles.size and not merged.warnings
    assert triangle_area(merged.positions, merged.fill_triangles) == pytest.approx(7.0)
    # A positive offset grows the outline, a negative one shrinks it, as the tool's --offset.
    grown = outlinemesh.mesh(overlapping[:1], offset=0.5)
    assert 4.0 < triangle_area(grown.positions, grown.fill_triangles) <= 9.0
    shrunk = outlinemesh.mesh(overlapping[:1], offset=-0.5)
    assert triangle_area(shrunk.positions, shrunk.fill_triangles) == pytest.approx(1.0)
    with pytest.raises(ValueError, match="offset must be a finite distance"):
        outlinemesh.mesh(overlapping, offset=math.nan)


EMPTY_GEOMETRIES = [shapely.Polygon(), shapely.MultiPolygon(), shapely.GeometryCollection(), []]


@pytest.mark.parametrize("geometry", EMPTY_GEOMETRIES, ids=lambda g: type(g).__name__)
def test_empty_geometry_gives_an_empty_mesh(geometry, tmp_path):
    mesh = outlinemesh.mesh(geometry)
    assert mesh.is_empty and mesh.positions.shape == (0, 3) and mesh.triangles.shape == (0, 3)
    with pytest.raises(ValueError, match="the mesh has no triangles"):
        mesh.write(tmp_path / "empty.glb")
    assert not (tmp_path / "empty.glb").exists()


BAD_GEOMETRIES = [
    ([np.array([[0, 0], [1, math.nan], [1, 1]])], ValueError, "contour 0 point 1"),
    ([np.array([[0, 0], [1, 0], [1, 1]]), np.array([[0, 0], [math.inf, 0], [1, 1]])], ValueError,
     "contour 1 point 1"),
    (shapely.Polygon([(0, 0), (1, 0), (1, math.nan)]), ValueError, "point"),
    ([np.zeros((4, 3))], ValueError, "geometry[0] must have shape (N, 2), not (4, 3)"),
    ([[(0, 0), (1, "x"), (1, 1)]], TypeError, "geometry[0] must be an (N, 2) array of numbers"),
    ("0 0, 1 0, 1 1", TypeError, "geometry must be a shapely Polygon"),
    (shapely.Point(1, 2), TypeError, "a shapely Point encloses nothing"),
]


@pytest.mark.parametrize("geometry, exception, words", BAD_GEOMETRIES)
def test_bad_geometry_is_refused_clearly(geometry, exception, words):
    with pytest.raises(exception) as raised:
        outlinemesh.mesh(geometry)
    assert words in str(raised.value)


def test_an_open_line_gets_edges_and_no_fill():
    mesh = outlinemesh.mesh(shapely.LineString([(0, 0), (1, 0), (1, 1), (0, 1)]))
    assert len(mesh.edge_triangles) == 3 * 3 and len(mesh.fill_triangles) == 0


def test_read_and_write_every_format_as_the_tool(tmp_path):
    source = os.path.join(REPO, "examples", "letters.svg")
    formats = ["gltf", "glb", "obj", "svg", "png"]
    run_tool(source, "--out-dir", tmp_path / "tool", "--formats", ",".join(formats))
    mesh = outlinemesh.mesh(outlinemesh.read(source))
    for extension in formats:
        written = mesh.write(tmp_path / f"letters.{extension}", name="letters")
        assert written == [str(tmp_path / f"letters.{extension}")]
        expected = (tmp_path / "tool" / f"letters.{extension}").read_bytes()
        assert (tmp_path / f"letters.{extension}").read_bytes() == expected, extension
    assert not [p for p in os.listdir(tmp_path) if ".tmp." in p]


def test_text_meshes_as_the_tool(tmp_path):
    run_tool("--font", FONT, "--text", "Hi g", "-o", tmp_path / "tool.glb")
    outline = outlinemesh.text(FONT, "Hi g")
    assert len(outline.contours) == 1 + 2 + 2  # H, the i's stem and dot, the g and its counter
    outlinemesh.mesh(outline).write(tmp_path / "python.glb")
    assert (tmp_path / "python.glb").read_bytes() == (tmp_path / "tool.glb").read_bytes()


def test_read_errors_name_the_file(tmp_path):
    broken = tmp_path / "broken.geojson"
    broken.write_text('{"type": "Polygon", "coordinates": [[[0, 0], [1, "a"]]]}')
    with pytest.raises(ValueError, match="broken.geojson"):
        outlinemesh.read(broken)
    with pytest.raises(ValueError, match="missing.svg"):
        outlinemesh.read(tmp_path / "missing.svg")
    with pytest.raises(ValueError, match="nofont.ttf"):
        outlinemesh.text(tmp_path / "nofont.ttf", "a")


def test_write_errors(tmp_path):
    mesh = outlinemesh.mesh(SQUARE_WITH_TWO_HOLES)
    with pytest.raises(ValueError, match="unknown output format"):
        mesh.write(tmp_path / "mesh.stl")
    (tmp_path / "file").write_text("")
    with pytest.raises(OSError, match="cannot write"):
        mesh.write(tmp_path / "file" / "mesh.glb")


def test_plot_draws_fill_edges_and_outlines():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    ax = outlinemesh.mesh(SQUARE_WITH_TWO_HOLES).plot()
    assert len(ax.collections) == 1  # the fill
    assert len(ax.lines) >= 11  # the edge triangles and the eleven outline edges
    x0, x1 = ax.get_xlim()
    assert x0 <= 0 and x1 >= 10


def test_eight_threads_mesh_and_write_at_once(tmp_path):
    from concurrent.futures import ThreadPoolExecutor

    geometries = [SQUARE_WITH_TWO_HOLES, MULTIPOLYGON, outlinemesh.read(os.path.join(REPO, "examples", "letters.svg"))]

    def run(k):
        mesh = outlinemesh.mesh(geometries[k % 3])
        mesh.write(tmp_path / f"{k}.glb")
        return (tmp_path / f"{k}.glb").read_bytes()

    serial = [run(k) for k in range(3)]
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(run, range(48)))
    assert results == [serial[k % 3] for k in range(48)]
