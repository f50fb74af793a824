// libFuzzer target for the command-line tool's outline readers
// (tools/outline_input): SVG, GeoJSON and the text format, read from memory.
//
// Input bytes: byte 0 picks the reader (modulo 3: SVG, GeoJSON, text); the
// rest is the document.
//
// A reader must either throw its one error type, InputError, or answer an
// outline of finite points whose contours each name one of its elements (or
// element 0 when it has none). Unless a point lies beyond the float32 range
// (which the tool refuses), the flat arrays made from it for the kernels must
// then hold: three floats per
// vertex, edges between existing vertices, shape starts rising from 0 within
// the edges, one closed flag and one source contour per shape, closed loops
// numbered v0 + i to v0 + (i + 1) % n with at least 3 points and no repeated
// neighbours, open chains of at least 2 points.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "outline_input/flat_outline.h"
#include "outline_input/geojson_reader.h"
#include "outline_input/input_error.h"
#include "outline_input/svg_reader.h"
#include "outline_input/text_format.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "outline_input_fuzzer: %s\n", what.c_str());
  std::abort();
}

void CheckFlat(const outline_input::Outline& outline, const outline_input::FlatOutline& flat) {
  if (flat.positions.size() % 3 != 0 || flat.edges.size() % 2 != 0) Fail("flat arrays of a wrong shape");
  const int64_t vertices = static_cast<int64_t>(flat.VertexCount());
  const int64_t edges = static_cast<int64_t>(flat.EdgeCount());
  for (float value : flat.positions) {
    if (!std::isfinite(value)) Fail("a flat position is not finite");
  }
  for (int32_t index : flat.edges) {
    if (index < 0 || index >= vertices) Fail("an edge names no vertex");
  }
  const size_t shapes = flat.shapeStarts.size();
  if (flat.shapeClosed.size() != shapes || flat.sourceContour.size() != shapes) Fail("per-shape arrays differ in size");
  for (size_t s = 0; s < shapes; ++s) {
    const int32_t first = flat.shapeStarts[s];
    const int64_t end = s + 1 < shapes ? flat.shapeStarts[s + 1] : edges;
    if ((s == 0 && first != 0) || first < 0 || end <= first || end > edges) Fail("shape starts do not rise");
    if (flat.sourceContour[s] < 0 || static_cast<size_t>(flat.sourceContour[s]) >= outline.contours.size()) {
      Fail("a shape names no contour");
    }
    const int64_t n = end - first;
    const int32_t* e = flat.edges.data() + 2 * first;
    if (flat.shapeClosed[s] == 1) {
      if (n < 3) Fail("a closed shape of fewer than 3 points");
      for (int64_t i = 0; i < n; ++i) {
        if (e[2 * i + 1] != (i + 1 < n ? e[2 * i + 2] : e[0])) Fail("a closed shape is not a loop");
      }
    } else if (flat.shapeClosed[s] == 0) {
      for (int64_t i = 0; i + 1 < n; ++i) {
        if (e[2 * i + 1] != e[2 * i + 2]) Fail("an open shape is not a chain");
      }
    } else {
      Fail("a closed flag is not 0 or 1");
    }
    for (int64_t i = 0; i < n; ++i) {
      const int32_t a = e[2 * i], b = e[2 * i + 1];
      if (flat.positions[3 * a] == flat.positions[3 * b] && flat.positions[3 * a + 1] == flat.positions[3 * b + 1]) {
        Fail("an edge joins two equal points");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int reader = data[0] % 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  outline_input::Outline outline;
  try {
    switch (reader) {
      case 0:
        outline = outline_input::ReadSvgString(text);
        break;
      case 1:
        outline = outline_input::ReadGeoJsonString(text);
        break;
      default:
        outline = outline_input::ReadTextOutlineString(text);
        break;
    }
  } catch (const outline_input::InputError&) {
    return 0;
  } catch (const std::exception& other) {
    Fail(std::string("a reader threw something other than InputError: ") + other.what());
  }
  for (const outline_input::Contour& contour : outline.contours) {
    for (const outline_input::Point& p : contour.points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) Fail("a point is not finite");
    }
    const bool named = contour.element >= 0 && static_cast<size_t>(contour.element) < outline.elements.size();
    if (!(outline.elements.empty() ? contour.element == 0 : named)) Fail("a contour names no element");
  }
  // Points beyond the float32 range are finite doubles that the tool refuses
  // before it makes the flat arrays (tools/outlinemesh/input_loading.cpp).
  for (const outline_input::Contour& contour : outline.contours) {
    for (const outline_input::Point& p : contour.points) {
      if (!std::isfinite(static_cast<float>(p.x)) || !std::isfinite(static_cast<float>(p.y))) return 0;
    }
  }
  outline_input::FlatOutline flat;
  try {
    flat = outline_input::ToFlatOutline(outline);
  } catch (const outline_input::InputError&) {
    return 0;
  }
  CheckFlat(outline, flat);
  return 0;
}
