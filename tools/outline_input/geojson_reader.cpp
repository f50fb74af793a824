#include "outline_input/geojson_reader.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

namespace outline_input {
namespace {

using nlohmann::json;

// One feature as the file gives it: polygons (each a shell, then its holes)
// and lines, before the polygons are made valid.
struct RawFeature {
  std::string name;
  std::string path;  // its JSON path, for errors
  std::vector<std::vector<std::vector<Point>>> polygons;
  std::vector<Contour> lines;
};

// The name a feature goes by in messages: `feature 3 "Sudan"` from the first
// of the usual name properties that holds a string, else `feature 3`.
std::string FeatureName(const json& feature, std::size_t index) {
  std::string name = "feature " + std::to_string(index);
  const auto properties = feature.find("properties");
  if (properties != feature.end() && properties->is_object()) {
    for (const char* key : {"name", "NAME", "Name", "ADMIN", "admin", "NAME_EN", "name_en", "NAME_LONG",
                            "SOVEREIGNT", "title", "label"}) {
      const auto value = properties->find(key);
      if (value != properties->end() && value->is_string() && !value->get<std::string>().empty())
        return name + " \"" + value->get<std::string>() + "\"";
    }
  }
  const auto id = feature.find("id");
  if (id != feature.end() && (id->is_string() || id->is_number())) {
    return name + " \"" + (id->is_string() ? id->get<std::string>() : id->dump()) + "\"";
  }
  return name;
}

class GeoJsonWalker {
 public:
  explicit GeoJsonWalker(const std::string& source) : source_(source) {}

  // Any GeoJSON object: a geometry, a feature or a feature collection.
  void Object(const json& value, const std::string& path) {
    if (!value.is_object()) Fail(path, "expected a GeoJSON object");
    const std::string type = String(value, "type", path);
    if (type == "FeatureCollection") {
      const json& features = Member(value, "features", path);
      const std::string at = path + ".features";
      if (!features.is_array()) Fail(at, "expected an array");
      for (std::size_t i = 0; i < features.size(); ++i) {
        const std::string item = at + "[" + std::to_string(i) + "]";
        if (!features[i].is_object() || String(features[i], "type", item) != "Feature")
          Fail(item, "expected a Feature");
        Feature(features[i], item, i);
      }
    } else if (type == "Feature") {
      Feature(value, path, 0);
    } else {
      features_.push_back({"geometry", path, {}, {}});
      Geometry(value, path);
    }
  }

  std::vector<RawFeature> Take() { return std::move(features_); }

 private:
  [[noreturn]] void Fail(const std::string& path, const std::string& message) const {
    InputLocation where;
    where.jsonPath = path;
    throw InputError(source_, where, message);
  }

  const json& Member(const json& object, const char* key, const std::string& path) const {
    const auto it = object.find(key);
    if (it == object.end()) Fail(path, std::string("missing member \"") + key + "\"");
    return *it;
  }

  std::string String(const json& object, const char* key, const std::string& path) const {
    const json& value = Member(object, key, path);
    if (!value.is_string()) Fail(path + "." + key, "expected a string");
    return value.get<std::string>();
  }

  void Feature(const json& feature, const std::string& path, std::size_t index) {
    const json& geometry = Member(feature, "geometry", path);
    features_.push_back({FeatureName(feature, index), path, {}, {}});
    if (!geometry.is_null()) Geometry(geometry, path + ".geometry");
  }

  void Geometry(const json& value, const std::string& path) {
    if (!value.is_object()) Fail(path, "expected a geometry object");
    const std::string type = String(value, "type", path);
    if (type == "GeometryCollection") {
      const json& geometries = Member(value, "geometries", path);
      const std::string at = path + ".geometries";
      if (!geometries.is_array()) Fail(at, "expected an array");
      for (std::size_t i = 0; i < geometries.size(); ++i)
        Geometry(geometries[i], at + "[" + std::to_string(i) + "]");
      return;
    }
    if (type == "Point" || type == "MultiPoint") return;  // no outline
    if (type == "Feature" || type == "FeatureCollection")
      Fail(path, "a " + type + " cannot stand where a geometry is expected");
    const json& coordinates = Member(value, "coordinates", path);
    const std::string at = path + ".coordinates";
    if (type == "Polygon") {
      Polygon(coordinates, at);
    } else if (type == "MultiPolygon") {
      Array(coordinates, at);
      for (std::size_t i = 0; i < coordinates.size(); ++i)
        Polygon(coordinates[i], at + "[" + std::to_string(i) + "]");
    } else if (type == "LineString") {
      features_.back().lines.push_back(Positions(coordinates, at, false));
    } else if (type == "MultiLineString") {
      Array(coordinates, at);
      for (std::size_t i = 0; i < coordinates.size(); ++i)
        features_.back().lines.push_back(Positions(coordinates[i], at + "[" + std::to_string(i) + "]", false));
    } else {
      Fail(path + ".type", "unknown geometry type \"" + type + "\"");
    }
  }

  void Array(const json& value, const std::string& path) const {
    if (!value.is_array()) Fail(path, "expected an array");
  }

  void Polygon(const json& rings, const std::string& path) {
    Array(rings, path);
    std::vector<std::vector<Point>> polygon;
    for (std::size_t i = 0; i < rings.size(); ++i)
      polygon.push_back(Positions(rings[i], path + "[" + std::to_string(i) + "]", true).points);
    features_.back().polygons.push_back(std::move(polygon));
  }

  Contour Positions(const json& list, const std::string& path, bool closed) const {
    Array(list, path);
    Contour contour;
    contour.closed = closed;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = path + "[" + std::to_string(i) + "]";
      const json& position = list[i];
      if (!position.is_array() || position.size() < 2) Fail(at, "expected a position [x, y]");
      double xy[2];
      for (std::size_t k = 0; k < 2; ++k) {
        const std::string component = at + "[" + std::to_string(k) + "]";
        if (!position[k].is_number()) Fail(component, "coordinate is not a number");
        xy[k] = position[k].get<double>();
        if (!std::isfinite(xy[k])) Fail(component, "coordinate is not finite");
      }
      contour.points.push_back({xy[0], xy[1]});
    }
    if (closed && contour.points.size() > 1 && contour.points.back() == contour.points.front())
      contour.points.pop_back();
    return contour;
  }

  const std::string& source_;
  std::vector<RawFeature> features_;
};

// ------------------------------------------------------------ validity

// GEOS through its thread-safe interface: one context per document, with
// its last error text kept for the message.
struct GeosContext {
  GEOSContextHandle_t handle = GEOS_init_r();
  GEOSMakeValidParams* repair = nullptr;
  std::string lastError;

  GeosContext() {
    GEOSContext_setErrorMessageHandler_r(
        handle, [](const char* message, void* self) { static_cast<GeosContext*>(self)->lastError = message; },
        this);
    // The structure method takes the first ring of each polygon as its
    // shell and the others as holes, as the format defines them, rather than
    // rebuilding areas from the linework, where a hole that pokes out of its
    // shell or two overlapping polygons would turn into an even-odd pattern.
    repair = GEOSMakeValidParams_create_r(handle);
    GEOSMakeValidParams_setMethod_r(handle, repair, GEOS_MAKE_VALID_STRUCTURE);
    GEOSMakeValidParams_setKeepCollapsed_r(handle, repair, 0);
  }
  ~GeosContext() {
    GEOSMakeValidParams_destroy_r(handle, repair);
    GEOS_finish_r(handle);
  }
  GeosContext(const GeosContext&) = delete;
  GeosContext& operator=(const GeosContext&) = delete;
};

struct GeometryDeleter {
  GEOSContextHandle_t handle;
  void operator()(GEOSGeometry* g) const {
    if (g) GEOSGeom_destroy_r(handle, g);
  }
};
using Geometry = std::unique_ptr<GEOSGeometry, GeometryDeleter>;

// A ring's points without consecutive repeats; empty when fewer than three
// distinct points remain, since such a ring encloses nothing.
std::vector<Point> RingPoints(const std::vector<Point>& ring) {
  std::vector<Point> points = WithoutRepeatedPoints(ring, true);
  if (points.size() < 3) points.clear();
  return points;
}

GEOSGeometry* MakeRing(GEOSContextHandle_t h, const std::vector<Point>& points) {
  GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(h, static_cast<unsigned>(points.size() + 1), 2);
  for (std::size_t i = 0; i <= points.size(); ++i) {
    const Point p = points[i % points.size()];  // closed: the first point again at the end
    GEOSCoordSeq_setXY_r(h, sequence, static_cast<unsigned>(i), p.x, p.y);
  }
  return GEOSGeom_createLinearRing_r(h, sequence);
}

// The feature's polygons as one GEOS multipolygon; null when none encloses
// anything. A polygon whose shell is degenerate is dropped with its holes.
Geometry MakeMultiPolygon(GEOSContextHandle_t h, const RawFeature& feature) {
  std::vector<GEOSGeometry*> polygons;
  for (const auto& rings : feature.polygons) {
    if (rings.empty()) continue;
    const std::vector<Point> shell = RingPoints(rings[0]);
    if (shell.empty()) continue;
    std::vector<GEOSGeometry*> holes;
    for (std::size_t r = 1; r < rings.size(); ++r)
      if (const std::vector<Point> hole = RingPoints(rings[r]); !hole.empty()) holes.push_back(MakeRing(h, hole));
    polygons.push_back(GEOSGeom_createPolygon_r(h, MakeRing(h, shell), holes.data(),
                                                static_cast<unsigned>(holes.size())));
  }
  if (polygons.empty()) return Geometry(nullptr, {h});
  return Geometry(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polygons.data(),
                                              static_cast<unsigned>(polygons.size())),
                  {h});
}

// Appends a GEOS ring as a closed contour, turned counter-clockwise for a
// shell and clockwise for a hole.
void AppendRing(GEOSContextHandle_t h, const GEOSGeometry* ring, bool shell, int32_t element, Outline& outline) {
  const GEOSCoordSequence* sequence = GEOSGeom_getCoordSeq_r(h, ring);
  unsigned size = 0;
  GEOSCoordSeq_getSize_r(h, sequence, &size);
  Contour contour;
  contour.element = element;
  for (unsigned i = 0; i + 1 < size; ++i) {  // the last point repeats the first
    Point p;
    GEOSCoordSeq_getXY_r(h, sequence, i, &p.x, &p.y);
    contour.points.push_back(p);
  }
  if (contour.points.size() < 3) return;
  if ((SignedDoubleArea(contour) > 0) != shell) std::reverse(contour.points.begin(), contour.points.end());
  outline.contours.push_back(std::move(contour));
}

// Every polygon inside a valid geometry (a polygon, a multipolygon or a
// collection that may also hold the lines and points a repair left over).
void AppendPolygons(GEOSContextHandle_t h, const GEOSGeometry* g, int32_t element, Outline& outline) {
  const int type = GEOSGeomTypeId_r(h, g);
  if (type == GEOS_POLYGON) {
    if (GEOSisEmpty_r(h, g)) return;
    AppendRing(h, GEOSGetExteriorRing_r(h, g), true, element, outline);
    const int holes = GEOSGetNumInteriorRings_r(h, g);
    for (int k = 0; k < holes; ++k) AppendRing(h, GEOSGetInteriorRingN_r(h, g, k), false, element, outline);
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int parts = GEOSGetNumGeometries_r(h, g);
    for (int k = 0; k < parts; ++k) AppendPolygons(h, GEOSGetGeometryN_r(h, g, k), element, outline);
  }
}

// Each feature one element: its polygons made valid (self-crossing rings
// resolved into the pieces they enclose, overlapping polygons of the feature
// merged, holes subtracted from their shell) as even-odd closed contours,
// and its lines as open contours. Features are not merged with each other,
// so a feature that repeats another, or fills another's hole, keeps its area.
Outline ValidOutline(std::vector<RawFeature> features, const std::string& source) {
  GeosContext geos;
  const GEOSContextHandle_t h = geos.handle;

  Outline outline;
  for (RawFeature& feature : features) {
    if (feature.polygons.empty() && feature.lines.empty()) continue;
    const auto element = static_cast<int32_t>(outline.elements.size());
    outline.elements.push_back({feature.name, FillRule::EvenOdd});
    const std::size_t first = outline.contours.size();
    if (Geometry polygons = MakeMultiPolygon(h, feature)) {
      const char valid = GEOSisValid_r(h, polygons.get());
      Geometry repaired(valid == 1 ? nullptr : GEOSMakeValidWithParams_r(h, polygons.get(), geos.repair), {h});
      if (valid != 1 && !repaired) {
        InputLocation where;
        where.jsonPath = feature.path;
        throw InputError(source, where, "cannot make the polygons of " + feature.name + " valid: " + geos.lastError);
      }
      AppendPolygons(h, valid == 1 ? polygons.get() : repaired.get(), element, outline);
    }
    for (Contour& line : feature.lines) {
      line.element = element;
      outline.contours.push_back(std::move(line));
    }
    if (outline.contours.size() == first) outline.elements.pop_back();  // all collapsed
  }
  return outline;
}

// An event handler that accepts every event and records the byte at which
// the parser reported a fault.
struct ErrorPosition : nlohmann::json_sax<json> {
  std::size_t byte = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    byte = position;
    return false;
  }
};

}  // namespace

Outline ReadGeoJsonString(std::string_view text, const std::string& sourceName) {
  json document;
  try {
    document = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // The document parser does not keep the position of every fault (a
    // number too large for a double loses it), so find it again with an
    // event parser that only records where parsing stopped.
    ErrorPosition position;
    json::sax_parse(text.begin(), text.end(), &position);
    InputLocation where;
    const std::size_t stop = position.byte == 0 ? 0 : std::min<std::size_t>(position.byte - 1, text.size());
    where.offset = static_cast<std::int64_t>(stop);
    where.line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < stop; ++i)
      if (text[i] == '\n') {
        ++where.line;
        lineStart = i + 1;
      }
    where.column = static_cast<int>(stop - lineStart) + 1;
    // Keep nlohmann's description without its "[json.exception...] parse
    // error at line L, column C: " prefix; the location says that.
    std::string message = e.what();
    if (const std::size_t tag = message.find("] "); tag != std::string::npos) message = message.substr(tag + 2);
    if (message.rfind("parse error", 0) == 0)
      if (const std::size_t colon = message.find(": "); colon != std::string::npos)
        message = message.substr(colon + 2);
    throw InputError(sourceName, where, "malformed JSON: " + message);
  }
  GeoJsonWalker walker(sourceName);
  walker.Object(document, "$");
  return ValidOutline(walker.Take(), sourceName);
}

Outline ReadGeoJsonFile(const std::string& path) {
  return ReadGeoJsonString(ReadWholeFile(path), path);
}

}  // namespace outline_input
