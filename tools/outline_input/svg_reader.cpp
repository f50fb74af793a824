// Walks an SVG document with tinyxml2 and turns its shape elements into
// contours; the attribute syntaxes live in svg_path_data.cpp.
#include "outline_input/svg_reader.h"

#include <tinyxml2.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <type_traits>

namespace outline_input {
namespace {

// The element name without a namespace prefix ("svg:path" -> "path").
std::string_view LocalName(const tinyxml2::XMLElement& element) {
  std::string_view name = element.Name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

class SvgWalker {
 public:
  SvgWalker(const SvgOptions& options, const std::string& sourceName)
      : options_(options), source_(sourceName) {}

  void Walk(const tinyxml2::XMLElement& element, const Affine& parent) {
    const char* display = element.Attribute("display");
    if (display && std::strcmp(display, "none") == 0) return;
    Affine m = parent;
    if (const char* transform = element.Attribute("transform"))
      m = Compose(parent, Guard(element, "transform", [&] { return ParseSvgTransform(transform); }));

    const std::string_view name = LocalName(element);
    if (name == "svg" || name == "g" || name == "a" || name == "switch") {
      for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
           child = child->NextSiblingElement())
        Walk(*child, m);
    } else if (name == "path") {
      if (const char* d = element.Attribute("d")) {
        std::vector<Contour> contours = Guard(element, "d", [&] {
          return ParseSvgPathData(d, m, options_.flattening);
        });
        for (Contour& c : contours) outline_.contours.push_back(std::move(c));
      }
    } else if (name == "polygon" || name == "polyline") {
      const char* text = element.Attribute("points");
      std::vector<Point> points =
          text ? Guard(element, "points", [&] { return ParseSvgPoints(text); }) : std::vector<Point>{};
      Contour c;
      c.closed = name == "polygon";
      for (Point p : points) c.points.push_back(Apply(m, p));
      if (c.closed && c.points.size() > 1 && c.points.back() == c.points.front()) c.points.pop_back();
      if (c.points.size() >= 2) outline_.contours.push_back(std::move(c));
    } else if (name == "line") {
      Contour c;
      c.closed = false;
      c.points.push_back(Apply(m, {Length(element, "x1", 0), Length(element, "y1", 0)}));
      c.points.push_back(Apply(m, {Length(element, "x2", 0), Length(element, "y2", 0)}));
      outline_.contours.push_back(std::move(c));
    } else if (name == "rect") {
      Rect(element, m);
    } else if (name == "circle") {
      const double r = Length(element, "r", 0);
      Ellipse(element, m, Length(element, "cx", 0), Length(element, "cy", 0), r, r);
    } else if (name == "ellipse") {
      Ellipse(element, m, Length(element, "cx", 0), Length(element, "cy", 0),
              Length(element, "rx", 0), Length(element, "ry", 0));
    }
    // Anything else draws nothing by itself and is skipped with its children.
  }

  Outline Take() { return std::move(outline_); }

 private:
  [[noreturn]] void Fail(const tinyxml2::XMLElement& element, const std::string& message) const {
    InputLocation where;
    where.line = element.GetLineNum();
    throw InputError(source_, where, "<" + std::string(LocalName(element)) + "> " + message);
  }

  // Runs an attribute parser and turns its fault into an InputError that
  // names the element's line and the character in the attribute.
  template <typename Parse>
  std::invoke_result_t<Parse> Guard(const tinyxml2::XMLElement& element, const char* attribute,
                                    Parse parse) const {
    try {
      return parse();
    } catch (const SvgDataError& e) {
      Fail(element, std::string("attribute ") + attribute + ", character " +
                        std::to_string(e.offset + 1) + ": " + e.what());
    }
  }

  // A length attribute: a number with an optional absolute unit.
  double Length(const tinyxml2::XMLElement& element, const char* attribute, double fallback) const {
    const char* text = element.Attribute(attribute);
    if (!text) return fallback;
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    const char* begin = s.data();
    if (!s.empty() && *begin == '+') ++begin;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
    if (ec != std::errc() || !std::isfinite(value))
      Fail(element, std::string("attribute ") + attribute + ": not a number: \"" + text + "\"");
    const std::string_view unit(end, static_cast<std::size_t>(s.data() + s.size() - end));
    struct UnitScale { std::string_view unit; double scale; };
    constexpr UnitScale kUnits[] = {{"", 1.0},           {"px", 1.0},          {"in", 96.0},
                                    {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4}, {"pt", 96.0 / 72.0},
                                    {"pc", 16.0}};
    for (const UnitScale& u : kUnits)
      if (unit == u.unit) return value * u.scale;
    Fail(element, std::string("attribute ") + attribute + ": unsupported unit \"" +
                      std::string(unit) + "\"");
  }

  void Ellipse(const tinyxml2::XMLElement& element, const Affine& m, double cx, double cy,
               double rx, double ry) {
    if (rx < 0 || ry < 0) Fail(element, "negative radius");
    if (rx == 0 || ry == 0) return;  // draws nothing
    EllipseArc arc;
    arc.centre = {cx, cy};
    arc.rx = rx;
    arc.ry = ry;
    arc.sweep = 2 * std::numbers::pi;
    Contour c;
    c.points.push_back(Apply(m, EllipsePoint(arc, 0.0)));
    // At least four chords so that a tiny ellipse still encloses an area.
    AppendArc(c.points, arc, m, options_.flattening, 4);
    c.points.pop_back();  // the end repeats the start
    outline_.contours.push_back(std::move(c));
  }

  void Rect(const tinyxml2::XMLElement& element, const Affine& m) {
    const double x = Length(element, "x", 0), y = Length(element, "y", 0);
    const double w = Length(element, "width", 0), h = Length(element, "height", 0);
    if (w < 0 || h < 0) Fail(element, "negative width or height");
    if (w == 0 || h == 0) return;  // draws nothing
    const bool hasRx = element.Attribute("rx") != nullptr, hasRy = element.Attribute("ry") != nullptr;
    double rx = Length(element, "rx", 0), ry = Length(element, "ry", 0);
    if (rx < 0 || ry < 0) Fail(element, "negative corner radius");
    // One radius given stands for both; each is at most half the side.
    if (hasRx && !hasRy) ry = rx;
    if (hasRy && !hasRx) rx = ry;
    rx = std::fmin(rx, w / 2);
    ry = std::fmin(ry, h / 2);
    Contour c;
    if (rx == 0 || ry == 0) {
      for (Point p : {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}})
        c.points.push_back(Apply(m, p));
      outline_.contours.push_back(std::move(c));
      return;
    }
    // The order of the SVG rect path: along the top to the right, then each
    // corner as a quarter ellipse.
    const double half = std::numbers::pi / 2;
    struct Corner { Point lineEnd; Point centre; double start; Point arcEnd; };
    const Corner corners[] = {
        {{x + w - rx, y}, {x + w - rx, y + ry}, -half, {x + w, y + ry}},
        {{x + w, y + h - ry}, {x + w - rx, y + h - ry}, 0.0, {x + w - rx, y + h}},
        {{x + rx, y + h}, {x + rx, y + h - ry}, half, {x, y + h - ry}},
        {{x, y + ry}, {x + rx, y + ry}, 2 * half, {x + rx, y}},
    };
    c.points.push_back(Apply(m, {x + rx, y}));
    for (const Corner& corner : corners) {
      // With a radius of half the side the straight part has no length.
      const Point lineEnd = Apply(m, corner.lineEnd);
      if (!(c.points.back() == lineEnd)) c.points.push_back(lineEnd);
      const EllipseArc arc{corner.centre, rx, ry, 0.0, corner.start, half};
      const Point arcEnd = Apply(m, corner.arcEnd);
      AppendArc(c.points, arc, m, options_.flattening, 1, &arcEnd);
    }
    // The last corner ends where the contour began.
    c.points.pop_back();
    outline_.contours.push_back(std::move(c));
  }

  const SvgOptions& options_;
  const std::string& source_;
  Outline outline_;
};

// tinyxml2's error text, "Error=XML_ERROR_PARSING_ATTRIBUTE ErrorID=7 (0x7)
// Line number=3: XMLElement name=path", made short: "parsing attribute at <path>".
std::string XmlErrorText(const tinyxml2::XMLDocument& document) {
  std::string kind = document.ErrorName();
  if (kind.rfind("XML_ERROR_", 0) == 0) kind = kind.substr(10);
  for (char& c : kind) c = c == '_' ? ' ' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string full = document.ErrorStr() ? document.ErrorStr() : "";
  const std::string elementMark = "XMLElement name=";
  const std::size_t element = full.find(elementMark);
  if (element != std::string::npos) {
    std::string name = full.substr(element + elementMark.size());
    if (const std::size_t end = name.find_first_of(" \t\n"); end != std::string::npos) name.resize(end);
    kind += " at <" + name + ">";
  }
  return kind;
}

}  // namespace

Outline ReadSvgString(std::string_view text, const SvgOptions& options, const std::string& sourceName) {
  CheckFlattening(options.flattening);
  tinyxml2::XMLDocument document;
  if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    InputLocation where;
    where.line = document.ErrorLineNum();
    throw InputError(sourceName, where, "malformed XML: " + XmlErrorText(document));
  }
  const tinyxml2::XMLElement* root = document.RootElement();
  if (!root || LocalName(*root) != "svg") {
    InputLocation where;
    if (root) where.line = root->GetLineNum();
    throw InputError(sourceName, where, "the root element is not <svg>");
  }
  SvgWalker walker(options, sourceName);
  const Affine base = options.flipY ? Affine{1, 0, 0, -1, 0, 0} : Affine{};
  walker.Walk(*root, base);
  return walker.Take();
}

Outline ReadSvgFile(const std::string& path, const SvgOptions& options) {
  return ReadSvgString(ReadWholeFile(path), options, path);
}

}  // namespace outline_input
