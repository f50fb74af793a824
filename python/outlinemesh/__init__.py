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

# The extension module's host finds the kernel library the package carries
# beside it (liboutlinemesh.so), unless $OUTLINEMESH_LIBRARY names another.
from ._core import KernelReport, MeshError, Outline
from . import kernels
from ._geometry import to_outline
from ._mesh import Mesh, mesh, read, text

__all__ = ["KernelReport", "MeshError", "Mesh", "Outline", "kernels", "mesh", "read", "text", "to_outline"]
__version__ = "0.1.0"
