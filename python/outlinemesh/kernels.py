"""The ten kernels over numpy arrays.

Arrays must already have the kernel's dtype and be C-contiguous; nothing is
converted behind the caller's back. A wrong dtype raises TypeError and a wrong
shape or layout ValueError, each naming the argument, before any kernel runs.
A report from the library raises :class:`outlinemesh.KernelReport`, whose
``type_name`` and ``message`` are what the library said.

Layouts:

- positions: float32 (N, 3)
- edges: int32 (E, 2), vertex indices (from, to)
- shape_starts: int32 (S,), the first edge of each shape
- shape_closed: uint8 or bool (S,)
- vertices (edge mesh and fill): float32 (M, 7), columns x, y, z, role,
  reserved, other end x, other end y

The GIL is released while a kernel runs; any number of threads may call
kernels at once.
"""

from ._core import (
    build_edges_from_line_indices,
    build_interior_mesh,
    build_outlines_from_triangles,
    clip_and_offset_outlines,
    count_vertex_references,
    emit_edge_mesh_other_ends,
    emit_edge_mesh_triangles,
    emit_edge_mesh_vertices,
    flip_shape_winding,
    measure_local_bounds,
)

__all__ = [
    "build_edges_from_line_indices",
    "build_interior_mesh",
    "build_outlines_from_triangles",
    "clip_and_offset_outlines",
    "count_vertex_references",
    "emit_edge_mesh_other_ends",
    "emit_edge_mesh_triangles",
    "emit_edge_mesh_vertices",
    "flip_shape_winding",
    "measure_local_bounds",
]
