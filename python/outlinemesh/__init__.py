"""Meshes from 2D outlines: an edge mesh of tagged quads and an interior fill.

High level::

    import outlinemesh, shapely
    mesh = outlinemesh.mesh(shapely.Polygon([(0, 0), (4, 0), (4, 3)]))
    mesh.positions, mesh.triangles, mesh.roles, mesh.other_ends
    mesh.write("triangle.glb")

``outlinemesh.read(path)`` and ``outlinemesh.text(font, string)`` read outlines
from files and fonts, and ``outlinemesh.mesh`` meshes them as well.

Low level, the kernels over numpy arrays: ``outlinemesh.kernels``.
"""

import os as _os

_here = _os.path.dirname(_os.path.abspath(__file__))
# The kernel library this package carries. An explicit OUTLINEMESH_LIBRARY
# wins; the setting also reaches the worker processes this one starts.
if _os.path.exists(_os.path.join(_here, "liboutlinemesh.so")):
    _os.environ.setdefault("OUTLINEMESH_LIBRARY", _os.path.join(_here, "liboutlinemesh.so"))

from ._core import KernelReport, MeshError, Outline  # noqa: E402
from . import kernels  # noqa: E402
from ._geometry import to_outline  # noqa: E402
from ._mesh import Mesh, mesh, read, text  # noqa: E402

__all__ = ["KernelReport", "MeshError", "Mesh", "Outline", "kernels", "mesh", "read", "text", "to_outline"]
__version__ = "0.1.0"
