"""Geometries as the outlines the readers make: contours of float64 points in
elements with a fill rule."""

import numpy as np

from ._core import Outline


class _Parts:
    def __init__(self):
        self.contours, self.closed, self.elements, self.names, self.rules = [], [], [], [], []

    def element(self, name, rule="evenodd"):
        self.names.append(name)
        self.rules.append(rule)
        return len(self.names) - 1

    def contour(self, points, closed, element):
        points = np.ascontiguousarray(points, dtype=np.float64)
        # Rings repeat their first point at the end; the outline stores it once.
        if closed and len(points) > 1 and np.array_equal(points[0], points[-1]):
            points = points[:-1]
        self.contours.append(np.ascontiguousarray(points))
        self.closed.append(closed)
        self.elements.append(element)

    def outline(self):
        return Outline(self.contours, self.closed, self.elements, self.names, self.rules)


def _xy(coords):
    points = np.asarray(coords, dtype=np.float64)
    return points.reshape(-1, points.shape[-1] if points.size else 2)[:, :2]


def _add_shapely(parts, geometry, name):
    kind = geometry.geom_type
    if geometry.is_empty:
        return
    if kind == "Polygon":
        element = parts.element(name)
        parts.contour(_xy(geometry.exterior.coords), True, element)
        for hole in geometry.interiors:
            parts.contour(_xy(hole.coords), True, element)
    elif kind == "LinearRing":
        parts.contour(_xy(geometry.coords), True, parts.element(name))
    elif kind == "LineString":
        parts.contour(_xy(geometry.coords), False, parts.element(name, "nonzero"))
    elif kind == "MultiPolygon":
        # One element, as a GeoJSON feature of this geometry reads: the
        # polygons of a valid MultiPolygon do not overlap.
        element = parts.element(name)
        for polygon in geometry.geoms:
            parts.contour(_xy(polygon.exterior.coords), True, element)
            for hole in polygon.interiors:
                parts.contour(_xy(hole.coords), True, element)
    elif kind == "MultiLineString":
        element = parts.element(name, "nonzero")
        for line in geometry.geoms:
            parts.contour(_xy(line.coords), False, element)
    elif kind == "GeometryCollection":
        for k, part in enumerate(geometry.geoms):
            _add_shapely(parts, part, f"{part.geom_type.lower()} {k}")
    else:
        raise TypeError(f"geometry: a shapely {kind} encloses nothing and has no edges to mesh")


def to_outline(geometry):
    """The geometry as an :class:`outlinemesh.Outline`.

    Accepted: an Outline (as it is); a shapely Polygon (its exterior and holes),
    MultiPolygon, LinearRing, LineString (an open
    line: edges, no fill), MultiLineString or GeometryCollection; or a list of
    ring arrays of shape (N, 2), each a closed ring (a repeated closing point
    is dropped), together one even-odd element.
    """
    if isinstance(geometry, Outline):
        return geometry
    parts = _Parts()
    if hasattr(geometry, "geom_type") and hasattr(geometry, "is_empty"):
        _add_shapely(parts, geometry, geometry.geom_type.lower())
        return parts.outline()
    if isinstance(geometry, (list, tuple)):
        element = parts.element("rings")
        for k, ring in enumerate(geometry):
            try:
                points = np.asarray(ring, dtype=np.float64)
            except (TypeError, ValueError) as error:
                raise TypeError(f"geometry[{k}] must be an (N, 2) array of numbers: {error}") from None
            if points.ndim != 2 or points.shape[1] != 2:
                raise ValueError(f"geometry[{k}] must have shape (N, 2), not {points.shape}")
            parts.contour(points, True, element)
        return parts.outline()
    raise TypeError(
        "geometry must be a shapely Polygon, MultiPolygon, LinearRing or LineString, an outlinemesh.Outline "
        f"or a list of (N, 2) ring arrays, not {type(geometry).__name__}"
    )
