#include "outline_input/geojson_reader.h"

#include <geos_c.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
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
      for (std::size_t i = 0; i < features.size(); ++i) CollectionFeature(features[i], at, i);
    } else if (type == "Feature") {
      Feature(value, path, 0);
    } else {
      features_.push_back({"geometry", path, {}, {}});
      Geometry(value, path);
    }
  }

  // Element `index` of a FeatureCollection's `features` array, found at
  // `arrayPath`.
  void CollectionFeature(const json& value, const std::string& arrayPath, std::size_t index) {
    const std::string item = arrayPath + "[" + std::to_string(index) + "]";
    if (!value.is_object() || String(value, "type", item) != "Feature") Fail(item, "expected a Feature");
    Feature(value, item, index);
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
    contour.points.reserve(list.size());
    // A position's path is spelled out only for the message of a fault: a
    // map has millions of coordinates and nearly always none is wrong.
    auto at = [&](std::size_t i) { return path + "[" + std::to_string(i) + "]"; };
    for (std::size_t i = 0; i < list.size(); ++i) {
      const json& position = list[i];
      if (!position.is_array() || position.size() < 2) Fail(at(i), "expected a position [x, y]");
      double xy[2];
      for (std::size_t k = 0; k < 2; ++k) {
        const json& component = position[k];
        if (!component.is_number()) Fail(at(i) + "[" + std::to_string(k) + "]", "coordinate is not a number");
        xy[k] = component.get<double>();
        if (!std::isfinite(xy[k])) Fail(at(i) + "[" + std::to_string(k) + "]", "coordinate is not finite");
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

// One feature's contours: its valid polygons' rings, then its lines, all
// with element 0 until the feature's place among the elements is known.
// Empty when everything collapsed or the feature draws nothing.
std::vector<Contour> ValidContours(GeosContext& geos, RawFeature& feature, const std::string& source) {
  const GEOSContextHandle_t h = geos.handle;
  Outline outline;
  if (Geometry polygons = MakeMultiPolygon(h, feature)) {
    const char valid = GEOSisValid_r(h, polygons.get());
    Geometry repaired(valid == 1 ? nullptr : GEOSMakeValidWithParams_r(h, polygons.get(), geos.repair), {h});
    if (valid != 1 && !repaired) {
      InputLocation where;
      where.jsonPath = feature.path;
      throw InputError(source, where, "cannot make the polygons of " + feature.name + " valid: " + geos.lastError);
    }
    AppendPolygons(h, valid == 1 ? polygons.get() : repaired.get(), 0, outline);
  }
  for (Contour& line : feature.lines) {
    line.element = 0;
    outline.contours.push_back(std::move(line));
  }
  return std::move(outline.contours);
}

// Appends a feature's contours as the next element, unless it has none.
void AppendFeature(const std::string& name, std::vector<Contour> contours, Outline& outline) {
  if (contours.empty()) return;
  const auto element = static_cast<int32_t>(outline.elements.size());
  outline.elements.push_back({name, FillRule::EvenOdd});
  for (Contour& contour : contours) {
    contour.element = element;
    outline.contours.push_back(std::move(contour));
  }
}

// Each feature one element: its polygons made valid (self-crossing rings
// resolved into the pieces they enclose, overlapping polygons of the feature
// merged, holes subtracted from their shell) as even-odd closed contours,
// and its lines as open contours. Features are not merged with each other,
// so a feature that repeats another, or fills another's hole, keeps its area.
Outline ValidOutline(std::vector<RawFeature> features, const std::string& source) {
  GeosContext geos;
  Outline outline;
  for (RawFeature& feature : features) {
    if (feature.polygons.empty() && feature.lines.empty()) continue;
    AppendFeature(feature.name, ValidContours(geos, feature, source), outline);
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

// The whole document as one JSON value; malformed JSON is an InputError
// naming the line and column.
json ParseDocument(std::string_view text, const std::string& sourceName) {
  try {
    return json::parse(text.begin(), text.end());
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
}

Outline ReadWholeDocument(std::string_view text, const std::string& sourceName) {
  const json document = ParseDocument(text, sourceName);
  GeoJsonWalker walker(sourceName);
  walker.Object(document, "$");
  return ValidOutline(walker.Take(), sourceName);
}

// ------------------------------------------------------------ by feature
//
// A large map is a FeatureCollection whose `features` array holds nearly all
// of the text. A light scan finds where each element of that array begins
// and ends, a batch of elements at a time; each element is parsed, walked and
// made valid on its own, on several threads, while the scan goes on; the rest
// of the document (with the array left empty) is parsed last. Whenever the
// scan is unsure (an unusual layout) or any piece turns out not to parse, the
// whole document is read as one instead, so that the result and every message
// are those of the whole-document read.

constexpr bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end) in the text

// The scan in three parts: the top-level object's members up to one named
// "features" whose value is an array; that array's elements, each an
// object, a batch at a time; then the members after it. It is unsure of (and
// the whole document is left to the parser) a member name with escapes,
// which might spell "features", a repeated "features" (the parser keeps the
// last), an element that is not an object, and brackets or strings that do
// not close.
class SpanScanner {
 public:
  explicit SpanScanner(std::string_view text) : text_(text) {}

  // Finds the array; false when unsure or there is none.
  bool FindArray() {
    std::size_t i = 0;
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte order mark, as the parser allows
    i = SkipSpace(i);
    if (At(i) != '{') return false;
    i = Members(i + 1);
    if (i == kNone || At(i) != '[') return false;
    open_ = i;
    next_ = SkipSpace(i + 1);
    if (At(next_) == ']') close_ = next_;
    return true;
  }

  // Appends up to `most` more elements; false when unsure.
  bool NextElements(std::size_t most, std::vector<Span>& spans) {
    for (std::size_t n = 0; n < most && !Done(); ++n) {
      if (At(next_) != '{') return false;
      const std::size_t end = ValueEnd(next_);
      if (end == kNone) return false;
      spans.emplace_back(next_, end);
      const std::size_t after = SkipSpace(end);
      if (At(after) == ']') {
        close_ = after;
      } else if (At(after) == ',') {
        next_ = SkipSpace(after + 1);
      } else {
        return false;
      }
    }
    return true;
  }

  bool Done() const { return close_ != kNone; }

  // After the array: true when the object closes with no other "features".
  bool FinishRest() { return Done() && Members(close_ + 1) == kEnd; }

  std::size_t Open() const { return open_; }
  std::size_t Close() const { return close_; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kEnd = kNone - 1;

  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  std::size_t SkipSpace(std::size_t i) const {
    while (i < text_.size() && IsJsonSpace(text_[i])) ++i;
    return i;
  }

  // Past the closing quote of the string that opens at `i`.
  std::size_t StringEnd(std::size_t i) const {
    for (++i; i < text_.size(); ++i) {
      if (text_[i] == '\\') ++i;
      else if (text_[i] == '"') return i + 1;
    }
    return kNone;
  }

  // Past the bracket that closes the object or array opening at `i`.
  std::size_t ValueEnd(std::size_t i) const {
    int depth = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == '"') {
        i = StringEnd(i);
        if (i == kNone) return kNone;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return kNone;
  }

  // Walks the top-level object's members from `i`, inside it: answers where
  // the value of a member named "features" starts, kEnd when the object
  // closes first, kNone when unsure.
  std::size_t Members(std::size_t i) const {
    int depth = 1;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == '"') {
        const std::size_t end = StringEnd(i);
        if (end == kNone) return kNone;
        const std::size_t next = SkipSpace(end);
        if (depth == 1 && At(next) == ':') {
          const std::string_view name = text_.substr(i, end - i);
          if (name.find('\\') != std::string_view::npos) return kNone;
          if (name == "\"features\"") return open_ == kNone ? SkipSpace(next + 1) : kNone;
        }
        i = end;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return kEnd;
      ++i;
    }
    return kNone;
  }

  std::string_view text_;
  std::size_t open_ = kNone, close_ = kNone;  // the array's '[' and ']'
  std::size_t next_ = kNone;                  // the next element
};

// What one element of the array came to.
struct FeatureResult {
  bool parsed = false;
  std::optional<InputError> walkError;      // a wrong structure, found while walking
  std::optional<InputError> validityError;  // GEOS could not repair it
  std::string name;
  std::vector<Contour> contours;
};

// Elements scanned and read together, by one worker with one GEOS context.
struct FeatureBatch {
  std::size_t first = 0;  // index of the first element
  std::vector<Span> spans;
  std::vector<FeatureResult> results;
};
constexpr std::size_t kFeaturesPerBatch = 64;
// The workers the loop is asked for; each reads batches until none is left,
// so any number of threads up to this is used.
constexpr std::size_t kWorkers = 256;

// Element `index` of the features array, the text `element`.
FeatureResult ReadFeature(std::string_view element, std::size_t index, GeosContext& geos,
                          const std::string& sourceName) {
  FeatureResult result;
  json value;
  try {
    value = json::parse(element.begin(), element.end());
  } catch (const json::exception&) {
    return result;
  }
  result.parsed = true;
  GeoJsonWalker walker(sourceName);
  try {
    walker.CollectionFeature(value, "$.features", index);
  } catch (const InputError& error) {
    result.walkError = error;
    return result;
  }
  value = json();  // freed here, on this thread
  RawFeature feature = std::move(walker.Take().front());
  result.name = std::move(feature.name);
  if (feature.polygons.empty() && feature.lines.empty()) return result;
  try {
    result.contours = ValidContours(geos, feature, sourceName);
  } catch (const InputError& error) {
    result.validityError = error;
  }
  return result;
}

std::optional<Outline> ReadByFeature(std::string_view text, const std::string& sourceName,
                                     const ParallelLoop& loop) {
  SpanScanner scanner(text);
  if (!scanner.FindArray()) return std::nullopt;
  std::mutex scanning;  // guards the scanner, `batches`, `unsure` and `scanned`
  std::deque<FeatureBatch> batches;
  bool unsure = false;
  std::size_t scanned = 0;
  auto worker = [&](std::size_t) {
    std::optional<GeosContext> geos;
    while (true) {
      FeatureBatch* batch = nullptr;
      {
        std::lock_guard hold(scanning);
        if (unsure || scanner.Done()) return;
        batch = &batches.emplace_back();
        batch->first = scanned;
        unsure = !scanner.NextElements(kFeaturesPerBatch, batch->spans);
        scanned += batch->spans.size();
      }
      if (!geos) geos.emplace();
      for (std::size_t k = 0; k < batch->spans.size(); ++k) {
        const auto [begin, end] = batch->spans[k];
        batch->results.push_back(ReadFeature(text.substr(begin, end - begin), batch->first + k, *geos, sourceName));
      }
    }
  };
  if (loop) {
    loop(kWorkers, worker);
  } else {
    worker(0);
  }
  if (unsure || !scanner.FinishRest()) return std::nullopt;

  // The document around the array must be valid JSON and say it is a
  // FeatureCollection; anything else is left to the whole-document read.
  std::string frame(text.substr(0, scanner.Open() + 1));
  frame.append(text.substr(scanner.Close()));
  json root;
  try {
    root = json::parse(frame);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  const auto type = root.find("type");
  if (type == root.end() || !type->is_string() || type->get<std::string>() != "FeatureCollection")
    return std::nullopt;

  // As the whole-document read would: malformed JSON anywhere first, then
  // the first feature of a wrong structure, then the first that cannot be
  // made valid.
  for (const FeatureBatch& batch : batches)
    for (const FeatureResult& result : batch.results)
      if (!result.parsed) return std::nullopt;
  for (const FeatureBatch& batch : batches)
    for (const FeatureResult& result : batch.results)
      if (result.walkError) throw *result.walkError;
  for (const FeatureBatch& batch : batches)
    for (const FeatureResult& result : batch.results)
      if (result.validityError) throw *result.validityError;
  // Each batch's first element and contour are counted in order; then the
  // batches are moved into place side by side, as AppendFeature would place
  // them one after another.
  struct Place {
    std::size_t element, contour;
  };
  std::vector<Place> places(batches.size() + 1);
  for (std::size_t b = 0; b < batches.size(); ++b) {
    places[b + 1] = places[b];
    for (const FeatureResult& result : batches[b].results) {
      places[b + 1].element += result.contours.empty() ? 0 : 1;
      places[b + 1].contour += result.contours.size();
    }
  }
  Outline outline;
  outline.elements.resize(places.back().element);
  outline.contours.resize(places.back().contour);
  auto placeBatch = [&](std::size_t b) {
    auto [element, contour] = places[b];
    for (FeatureResult& result : batches[b].results) {
      if (result.contours.empty()) continue;
      outline.elements[element] = {std::move(result.name), FillRule::EvenOdd};
      for (Contour& c : result.contours) {
        c.element = static_cast<int32_t>(element);
        outline.contours[contour++] = std::move(c);
      }
      ++element;
    }
    batches[b] = FeatureBatch();  // freed here, beside the other batches
  };
  if (loop) {
    loop(batches.size(), placeBatch);
  } else {
    for (std::size_t b = 0; b < batches.size(); ++b) placeBatch(b);
  }
  return outline;
}

}  // namespace

Outline ReadGeoJsonString(std::string_view text, const std::string& sourceName, const ParallelLoop& loop) {
  if (std::optional<Outline> outline = ReadByFeature(text, sourceName, loop)) return std::move(*outline);
  return ReadWholeDocument(text, sourceName);
}

Outline ReadGeoJsonFile(const std::string& path, const ParallelLoop& loop) {
  if (std::optional<FileBytes> read = ReadFileInParallel(path, loop))
    return ReadGeoJsonString(std::string_view(read->bytes.get(), read->size), path, loop);
  return ReadGeoJsonString(ReadWholeFile(path), path, loop);
}

}  // namespace outline_input
