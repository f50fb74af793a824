"""Meshing geometries through the tool's pipeline, and the Mesh it gives."""

import numpy as np

from . import _core
from ._geometry import to_outline

# A vertex record: x, y, z, role, reserved, other end x, y.
_VERTEX_COLUMNS = 7


class Mesh:
    """A mesh of outlines: the edge mesh and the interior fill over one vertex list.

    - ``positions``: float32 (M, 3)
    - ``roles``: float32 (M,), each vertex's role as the edge mesh kernels set
      it (which corner of its edge's quad it is)
    - ``other_ends``: float32 (M, 2), the far end of each vertex's edge
    - ``edge_triangles``, ``fill_triangles``: uint32 (T, 3) indices into the
      vertices; ``triangles`` is both, edge mesh first
    - ``warnings``, ``failed_groups``: what the pipeline reported, by group
    """

    def __init__(self, result=None):
        self._result = result
        if result is None:
            vertices = np.zeros((0, _VERTEX_COLUMNS), dtype=np.float32)
            edge = fill = np.zeros(0, dtype=np.uint32)
            self.warnings, self.failed_groups = [], []
        else:
            vertices, edge, fill = result.vertices, result.edge_indices, result.fill_indices
            self.warnings, self.failed_groups = list(result.warnings), list(result.failed_groups)
        self.vertices = vertices
        self.positions = np.ascontiguousarray(vertices[:, 0:3])
        self.roles = np.ascontiguousarray(vertices[:, 3])
        self.other_ends = np.ascontiguousarray(vertices[:, 5:7])
        self.edge_triangles = edge.reshape(-1, 3)
        self.fill_triangles = fill.reshape(-1, 3)
        self.triangles = np.concatenate([self.edge_triangles, self.fill_triangles])

    def __repr__(self):
        return (
            f"<outlinemesh.Mesh {len(self.positions)} vertices, {len(self.edge_triangles)} edge triangles, "
            f"{len(self.fill_triangles)} fill triangles>"
        )

    @property
    def is_empty(self):
        return len(self.triangles) == 0

    def write(self, path, *, separate_bin=False, image_size=1024, name="mesh"):
        """Writes the mesh as the tool does, in the format of the extension:
        .gltf (buffer embedded, or beside it with ``separate_bin``), .glb,
        .obj, .svg or .png (``image_size`` pixels on the longer side). The
        file appears whole or not at all. Returns the paths written."""
        path = str(path)
        if self._result is None or self.is_empty:
            raise ValueError(f"{path}: the mesh has no triangles")
        return [str(p) for p in self._result.write(path, separate_bin, image_size, name)]

    def plot(self, ax=None, *, fill_color="#9ecae1", edge_color="#e6550d", outline_color="black"):
        """Draws the fill triangles, the edge quads and the outlines on a
        matplotlib axes (a new figure's when ``ax`` is None); returns the axes."""
        import matplotlib.pyplot as plt  # optional: only needed to draw

        if ax is None:
            _, ax = plt.subplots()
        xy = self.positions[:, :2]
        if len(self.fill_triangles):
            ax.tripcolor(xy[:, 0], xy[:, 1], self.fill_triangles, facecolors=np.zeros(len(self.fill_triangles)),
                         cmap=_solid(fill_color), edgecolors="white", linewidth=0.2)
        if len(self.edge_triangles):
            # The quads' corners sit on their edge's ends: drawn with the far
            # ends, an edge triangle shows as the edge itself.
            ax.triplot(xy[:, 0], xy[:, 1], self.edge_triangles, color=edge_color, linewidth=1.0)
        if self._result is not None:
            points, edges = self._result.outline_positions, self._result.outline_edges
            for a, b in edges:
                ax.plot(points[[a, b], 0], points[[a, b], 1], color=outline_color, linewidth=0.6)
        ax.set_aspect("equal")
        return ax


def _solid(color):
    from matplotlib.colors import ListedColormap

    return ListedColormap([color])


def mesh(geometry, *, fill=True, edges=True, merge=False, offset=None):
    """Meshes a geometry through the same pipeline as the outlinemesh tool.

    ``geometry`` is a shapely Polygon, MultiPolygon, LinearRing or LineString,
    an :class:`outlinemesh.Outline` from :func:`read` or :func:`text`, or a
    list of (N, 2) ring arrays. ``fill`` and ``edges`` select the parts;
    ``merge`` unites the closed outlines first, and ``offset`` unites them and
    grows them by that distance (a negative one shrinks them), as the tool's
    ``--offset``. An empty geometry gives an empty Mesh; a
    coordinate that is not finite raises ValueError naming contour and point,
    and a fault in meshing raises :class:`outlinemesh.MeshError`.
    """
    outline = to_outline(geometry)
    if not outline.contours:
        return Mesh()
    if offset is not None and not np.isfinite(offset):
        raise ValueError(f"offset must be a finite distance, not {offset}")
    clip = bool(merge) or offset is not None
    # As the tool's --offset (and shapely's buffer): a positive distance grows
    # the outlines. The kernel insets by a positive distance.
    distance = 0.0 if offset is None else -float(offset)
    return Mesh(_core.mesh_outline(outline, "geometry", bool(fill), bool(edges), clip, distance))


def read(path, *, tolerance=None, segments=0):
    """Reads an SVG, GeoJSON or text-format file (by extension) as the tool
    does; returns an :class:`outlinemesh.Outline` for :func:`mesh`."""
    return _core.read_outline(str(path), tolerance, int(segments))


def text(font, string, *, tolerance=None, segments=0, font_units=False):
    """The glyphs of ``string`` laid out on one line from a TrueType or
    OpenType font file, in em units (or font units); an Outline for :func:`mesh`."""
    return _core.text_outline(str(font), str(string), tolerance, int(segments), bool(font_units))
