// GeoJSON polygons made valid by the usual GIS rules: what each feature's
// element covers, by even-odd, must be the area a map reader would shade,
// worked out by hand for each small fixture. Features are never merged with
// one another.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "outline_input/geojson_reader.h"

namespace oi = outline_input;

namespace {

// The area an element covers: its valid polygons' shells run
// counter-clockwise and holes clockwise, so the signed areas add up.
double ElementArea(const oi::Outline& outline, int32_t element) {
  double twice = 0.0;
  for (const oi::Contour& c : outline.contours)
    if (c.element == element && c.closed) twice += oi::SignedDoubleArea(c);
  return twice / 2.0;
}

std::size_t ContoursOf(const oi::Outline& outline, int32_t element) {
  std::size_t n = 0;
  for (const oi::Contour& c : outline.contours) n += c.element == element;
  return n;
}

std::string Feature(const std::string& properties, const std::string& geometry) {
  return R"({"type":"Feature","properties":)" + properties + R"(,"geometry":)" + geometry + "}";
}

std::string Collection(const std::vector<std::string>& features) {
  std::string text = R"({"type":"FeatureCollection","features":[)";
  for (std::size_t i = 0; i < features.size(); ++i) text += (i ? "," : "") + features[i];
  return text + "]}";
}

const std::string kSquare = R"([[0,0],[4,0],[4,4],[0,4],[0,0]])";  // area 16

TEST(GeoJsonValidity, FixturesCoverWhatAMapShades) {
  struct Case {
    const char* name;
    std::string geometry;
    double area;
    std::size_t contours;
  };
  const Case cases[] = {
      // The ring crosses itself at (1, 1): two triangles of area 1, where
      // even-odd or nonzero of the raw ring would agree, but the kernels
      // need the crossing resolved.
      {"bow-tie", R"({"type":"Polygon","coordinates":[[[0,0],[2,2],[2,0],[0,2],[0,0]]]})", 2.0, 2},
      // A hole touching its shell at one vertex is valid and kept as it is.
      {"hole touching the shell at a point",
       R"({"type":"Polygon","coordinates":[)" + kSquare + R"(,[[0,2],[2,1],[2,3],[0,2]]]})", 16.0 - 2.0, 2},
      // A hole along the shell's edge: the notch is cut out of the shell.
      {"hole sharing an edge with the shell",
       R"({"type":"Polygon","coordinates":[)" + kSquare + R"(,[[0,1],[1,1],[1,3],[0,3],[0,1]]]})", 16.0 - 2.0,
       1},
      // A hole reaching outside its shell removes only what it overlaps.
      {"hole poking out of the shell",
       R"({"type":"Polygon","coordinates":[)" + kSquare + R"(,[[3,1],[6,1],[6,3],[3,3],[3,1]]]})", 16.0 - 2.0,
       1},
      // Two polygons of one feature that overlap cover their union, not an
      // even-odd pattern (16 + 16 - 4).
      {"overlapping parts of a multipolygon",
       R"({"type":"MultiPolygon","coordinates":[[)" + kSquare +
           R"(],[[[2,2],[6,2],[6,6],[2,6],[2,2]]]]})",
       28.0, 1},
      // Repeated points are dropped; a ring of two distinct points encloses
      // nothing and goes, with its polygon when it is the shell.
      {"repeated points and collapsed rings",
       R"({"type":"MultiPolygon","coordinates":[[[[0,0],[0,0],[4,0],[4,4],[4,4],[0,4],[0,0]],[[1,1],[2,2],[1,1]]],
           [[[9,9],[10,10],[9,9]],[[9,9],[9.5,9.5],[9,9.5],[9,9]]]]})",
       16.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const oi::Outline out = oi::ReadGeoJsonString(Collection({Feature("{}", c.geometry)}), "fixture.json");
    ASSERT_EQ(out.elements.size(), 1u);
    EXPECT_NEAR(ElementArea(out, 0), c.area, 1e-12);
    EXPECT_EQ(ContoursOf(out, 0), c.contours);
    for (const oi::Contour& contour : out.contours) EXPECT_GE(contour.points.size(), 3u);
  }
}

// South Africa and Lesotho: the one's hole is the other's outline. Each
// feature is filled on its own, so the hole stays empty in the first and the
// second fills it; a feature repeated whole is drawn twice.
TEST(GeoJsonValidity, FeaturesAreKeptApart) {
  const std::string lesotho = R"([[1,1],[3,1],[3,3],[1,3],[1,1]])";
  const std::string text = Collection({
      Feature(R"({"ADMIN":"South Africa"})", R"({"type":"Polygon","coordinates":[)" + kSquare + "," + lesotho + "]}"),
      Feature(R"({"ADMIN":"Lesotho"})", R"({"type":"Polygon","coordinates":[)" + lesotho + "]}"),
      Feature(R"({"ADMIN":"Lesotho"})", R"({"type":"Polygon","coordinates":[)" + lesotho + "]}"),
  });
  const oi::Outline out = oi::ReadGeoJsonString(text, "map.json");
  ASSERT_EQ(out.elements.size(), 3u);
  EXPECT_EQ(out.elements[0].name, "feature 0 \"South Africa\"");
  EXPECT_EQ(out.elements[1].name, "feature 1 \"Lesotho\"");
  EXPECT_EQ(out.elements[2].name, "feature 2 \"Lesotho\"");
  EXPECT_DOUBLE_EQ(ElementArea(out, 0), 12.0);
  EXPECT_DOUBLE_EQ(ElementArea(out, 1), 4.0);
  EXPECT_DOUBLE_EQ(ElementArea(out, 2), 4.0);
  for (const oi::Element& e : out.elements) EXPECT_EQ(e.fillRule, oi::FillRule::EvenOdd);
}

TEST(GeoJsonValidity, NamesComeFromTheUsualProperties) {
  const std::string polygon = R"({"type":"Polygon","coordinates":[)" + kSquare + "]}";
  const std::string text = Collection({
      Feature(R"({"name":"a","NAME":"b"})", polygon),
      Feature(R"({"NAME":"b","ADMIN":"c"})", polygon),
      Feature(R"({"ADMIN":"c","pop":5})", polygon),
      Feature(R"({"name":7})", polygon),
      Feature("null", polygon),
      R"({"type":"Feature","id":"FR","properties":{},"geometry":)" + polygon + "}",
  });
  const oi::Outline out = oi::ReadGeoJsonString(text, "map.json");
  std::vector<std::string> names;
  for (const oi::Element& e : out.elements) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"feature 0 \"a\"", "feature 1 \"b\"", "feature 2 \"c\"", "feature 3",
                                             "feature 4", "feature 5 \"FR\""}));
}

// Lines are not areas: a LineString stays an open contour of its feature,
// crossing itself or not, beside the feature's polygons.
TEST(GeoJsonValidity, LinesStayOpen) {
  const std::string text = Collection({Feature(
      "{}", R"({"type":"GeometryCollection","geometries":[
        {"type":"LineString","coordinates":[[0,0],[2,2],[2,0],[0,2]]},
        {"type":"Polygon","coordinates":[)" + kSquare + "]}]}")});
  const oi::Outline out = oi::ReadGeoJsonString(text, "lines.json");
  ASSERT_EQ(out.contours.size(), 2u);
  EXPECT_TRUE(out.contours[0].closed);
  EXPECT_FALSE(out.contours[1].closed);
  EXPECT_EQ(out.contours[1].points.size(), 4u);
  EXPECT_EQ(out.contours[1].element, 0);
}

// ------------------------------------------------------------ by feature

// The outline or the error message a read ends with, comparable as a whole.
struct ReadResult {
  std::optional<std::string> error;  // what() and the JSON path
  std::vector<std::string> elements;
  std::vector<std::vector<double>> contours;  // element, closed, then x y ...
  bool operator==(const ReadResult&) const = default;
  friend void PrintTo(const ReadResult& r, std::ostream* out) {
    *out << (r.error ? *r.error : std::to_string(r.elements.size()) + " elements, " +
                                      std::to_string(r.contours.size()) + " contours");
  }
};

ReadResult Read(const std::string& text, const oi::ParallelLoop& loop) {
  ReadResult result;
  try {
    const oi::Outline out = oi::ReadGeoJsonString(text, "map.json", loop);
    for (const oi::Element& e : out.elements) result.elements.push_back(e.name);
    for (const oi::Contour& c : out.contours) {
      std::vector<double> numbers = {double(c.element), double(c.closed)};
      for (const oi::Point& p : c.points) numbers.insert(numbers.end(), {p.x, p.y});
      result.contours.push_back(std::move(numbers));
    }
  } catch (const oi::InputError& e) {
    result.error = std::string(e.what()) + " | " + e.where().jsonPath;
  }
  return result;
}

// Runs the items on eight threads, each taking the next unclaimed one, so
// that later features often finish before earlier ones.
void EightThreads(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    });
  for (std::thread& thread : threads) thread.join();
}

// Many features, of every kind the reader meets: named and not, holes, a
// ring that crosses itself, overlapping parts, lines, points, null
// geometry, rings that collapse. `replace` puts other text in place of
// feature k.
std::string ManyFeatures(std::size_t count, std::size_t k = SIZE_MAX, const std::string& replace = "") {
  const std::string kinds[] = {
      Feature(R"({"name":"sq"})", R"({"type":"Polygon","coordinates":[)" + kSquare + "]}"),
      Feature("{}", R"({"type":"Polygon","coordinates":[[[0,0],[2,2],[2,0],[0,2],[0,0]]]})"),
      Feature(R"({"ADMIN":"holed"})",
              R"({"type":"Polygon","coordinates":[)" + kSquare + R"(,[[3,1],[6,1],[6,3],[3,3],[3,1]]]})"),
      Feature("null", R"({"type":"MultiPolygon","coordinates":[[)" + kSquare +
                          R"(],[[[2,2],[6,2],[6,6],[2,6],[2,2]]]]})"),
      Feature("{}", R"({"type":"LineString","coordinates":[[0,0],[2,2],[2,0]]})"),
      Feature("{}", R"({"type":"Point","coordinates":[1,2]})"),
      R"({"type":"Feature","id":7,"properties":{},"geometry":null})",
      Feature("{}", R"({"type":"Polygon","coordinates":[[[9,9],[10,10],[9,9]]]})"),
  };
  std::string body;
  for (std::size_t i = 0; i < count; ++i) body += (i ? ",\n" : "") + (i == k ? replace : kinds[i % std::size(kinds)]);
  return body;
}

// The features are read one by one, on threads when asked; that must give
// what reading the document whole gives, results and messages alike. The
// whole-document read is what a member name written with an escape gets
// ("feat\u0075res" is "features"), and the features start on the line after
// it, so the line and column of a fault are the same in both spellings.
TEST(GeoJsonByFeature, SameAsTheWholeDocument) {
  const std::string notAFeature = R"({"type":"Polygon","coordinates":[]})";
  const std::string badPosition = Feature("{}", R"({"type":"Polygon","coordinates":[[[0,0],[1,"a"],[1,1]]]})");
  struct Case {
    const char* name;
    std::string features;
    std::string after;   // the text after the last feature
    const char* error;   // part of the message, or null when it reads
    std::size_t elements = 0;  // when it reads: five of each eight kinds draw something
  };
  const Case cases[] = {
      {"every kind of feature, over several batches", ManyFeatures(300), "]}", nullptr, 37 * 5 + 4},
      {"an empty collection", "", "]}", nullptr},
      {"a member after the array", ManyFeatures(100), R"(],"bbox":[0,0,1,1]})", nullptr, 12 * 5 + 4},
      {"malformed JSON in a late feature", ManyFeatures(300, 290, R"({"type":"Feature",})"), "]}",
       "malformed JSON"},
      {"a number beyond a double", ManyFeatures(300, 250, R"({"type":"Feature","x":1e999})"), "]}", "overflow"},
      // Malformed JSON is found before any structure is walked, wherever it is.
      {"malformed JSON after a wrong structure",
       ManyFeatures(300, 3, notAFeature) + ",\n" + R"({"type":"Feature","geometry":[})", "]}", "malformed JSON"},
      {"the first of two wrong structures", ManyFeatures(300, 280, notAFeature) + ",\n" + badPosition, "]}",
       "$.features[280]: expected a Feature"},
      {"a wrong coordinate", ManyFeatures(100, 70, badPosition), "]}",
       "$.features[70].geometry.coordinates[0][1][1]: coordinate is not a number"},
      {"an element that is not an object", ManyFeatures(100, 99, "5"), "]}", "$.features[99]: expected a Feature"},
      {"malformed JSON after the array", ManyFeatures(100), R"(],"x":})", "malformed JSON"},
      {"text after the document", ManyFeatures(100), "]} x", "malformed JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string head = "{\"type\":\"FeatureCollection\",\n\"";
    const std::string text = head + "features\":[\n" + c.features + "\n" + c.after;
    const std::string spelled = head + "feat\\u0075res\":[\n" + c.features + "\n" + c.after;
    const ReadResult whole = Read(spelled, {});
    if (c.error) {
      ASSERT_TRUE(whole.error);
      EXPECT_NE(whole.error->find(c.error), std::string::npos) << *whole.error;
    } else {
      EXPECT_FALSE(whole.error) << *whole.error;
      EXPECT_EQ(whole.elements.size(), c.elements);
    }
    EXPECT_EQ(Read(text, {}), whole);
    EXPECT_EQ(Read(text, EightThreads), whole);
  }
}

// A repeated member counts by its last value, as the JSON parser takes it.
TEST(GeoJsonByFeature, RepeatedFeaturesMemberTakesTheLast) {
  const std::string square = R"({"type":"Polygon","coordinates":[)" + kSquare + "]}";
  const std::string text = R"({"type":"FeatureCollection","features":[)" + Feature(R"({"name":"first"})", square) +
                           R"(],"features":[)" + Feature(R"({"name":"last"})", square) + "]}";
  const ReadResult read = Read(text, EightThreads);
  EXPECT_EQ(read.elements, std::vector<std::string>{"feature 0 \"last\""});
}

}  // namespace
