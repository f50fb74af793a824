#include "outline_input/geojson_reader.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace outline_input {
namespace {

using nlohmann::json;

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
        Object(features[i], item);
      }
    } else if (type == "Feature") {
      const json& geometry = Member(value, "geometry", path);
      if (!geometry.is_null()) Geometry(geometry, path + ".geometry");
    } else {
      Geometry(value, path);
    }
  }

  Outline Take() { return std::move(outline_); }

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
      outline_.contours.push_back(Positions(coordinates, at, false));
    } else if (type == "MultiLineString") {
      Array(coordinates, at);
      for (std::size_t i = 0; i < coordinates.size(); ++i)
        outline_.contours.push_back(Positions(coordinates[i], at + "[" + std::to_string(i) + "]", false));
    } else {
      Fail(path + ".type", "unknown geometry type \"" + type + "\"");
    }
  }

  void Array(const json& value, const std::string& path) const {
    if (!value.is_array()) Fail(path, "expected an array");
  }

  void Polygon(const json& rings, const std::string& path) {
    Array(rings, path);
    for (std::size_t i = 0; i < rings.size(); ++i)
      outline_.contours.push_back(Positions(rings[i], path + "[" + std::to_string(i) + "]", true));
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
  Outline outline_;
};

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
  return walker.Take();
}

Outline ReadGeoJsonFile(const std::string& path) {
  return ReadGeoJsonString(ReadWholeFile(path), path);
}

}  // namespace outline_input
