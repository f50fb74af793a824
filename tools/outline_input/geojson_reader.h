// Reads the polygons of a GeoJSON document into an Outline.
//
// Accepted: Polygon, MultiPolygon, Feature, FeatureCollection and
// GeometryCollection at any nesting the format allows, plus LineString and
// MultiLineString as open contours. Point and MultiPoint geometries and
// features whose geometry is null draw nothing and are skipped. Positions are
// taken as (x, y) = (longitude, latitude), any third value ignored;
// coordinates are not projected.
//
// Each feature that draws something is its own even-odd element, named
// `feature N "Name"` after its index in the collection and the first of its
// name properties (name, NAME, ADMIN, ...) or its id, else `feature N`; a
// bare geometry is the element `geometry`. A feature's polygons are made
// valid by the usual GIS rules, with GEOS: a ring that crosses itself covers
// the pieces it encloses, the feature's polygons that overlap cover their
// union, and each polygon's holes (its rings after the first) are subtracted
// from its shell, even where they touch or leave it. Repeated points, and
// rings that enclose nothing, are dropped; an unclosed ring is taken as
// closed. The result is the valid polygons' rings as closed contours, shells
// counter-clockwise and holes clockwise, then the feature's lines. Features
// are never merged with one another: one that repeats another, or fills
// another's hole, keeps its own area.
//
// Malformed JSON, including a number beyond the range of a double, is an
// error naming the line and column; a wrong structure, an unknown type or a
// coordinate that is not a finite number is an error naming the JSON path,
// such as "$.features[1].geometry.coordinates[0][3][1]".
//
// The features of a FeatureCollection are read one by one, and with a
// `loop` on several threads; the result and every message are the same as
// when the document is read whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "outline_input/input_error.h"
#include "outline_input/outline.h"

namespace outline_input {

Outline ReadGeoJsonFile(const std::string& path, const ParallelLoop& loop = {});
Outline ReadGeoJsonString(std::string_view text, const std::string& sourceName = "<geojson>",
                          const ParallelLoop& loop = {});

}  // namespace outline_input
