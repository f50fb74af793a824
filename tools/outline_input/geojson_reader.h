// Reads the polygons of a GeoJSON document into an Outline.
//
// Accepted: Polygon, MultiPolygon, Feature, FeatureCollection and
// GeometryCollection at any nesting the format allows, plus LineString and
// MultiLineString as open contours. Point and MultiPoint geometries and
// features whose geometry is null draw nothing and are skipped. Every ring of
// every polygon becomes one closed contour, outer rings and holes alike, in
// file order; a ring whose last position repeats its first is stored without
// the repeat, and an unclosed ring is accepted as if it were closed.
// Positions are taken as (x, y) = (longitude, latitude), any third value
// ignored; coordinates are not projected.
//
// Malformed JSON, including a number beyond the range of a double, is an
// error naming the line and column; a wrong structure, an unknown type or a
// coordinate that is not a finite number is an error naming the JSON path,
// such as "$.features[1].geometry.coordinates[0][3][1]".
#pragma once

#include <string>
#include <string_view>

#include "outline_input/input_error.h"
#include "outline_input/outline.h"

namespace outline_input {

Outline ReadGeoJsonFile(const std::string& path);
Outline ReadGeoJsonString(std::string_view text, const std::string& sourceName = "<geojson>");

}  // namespace outline_input
