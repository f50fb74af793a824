// libFuzzer target for the SVG reader's painting: the style cascade, <use>
// and <symbol> expansion with its limits, and stroke outlines.
//
// Input bytes: the document. It is read with small limits (so that a chain
// of uses or a fine dash pattern is refused quickly), taking warnings (path
// data drawn up to a fault) when its size is odd, and must either throw
// the readers' one error type, InputError, or answer an outline in which
// every point is finite, every contour names an element, every contour is
// closed with at least three points (fills close their subpaths, strokes
// are outlines), and every stroke is a NonZero element.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "outline_input/input_error.h"
#include "outline_input/svg_reader.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "svg_reader_fuzzer: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  outline_input::SvgOptions options;
  options.limits.useElements = 2000;
  options.limits.points = 200000;
  options.limits.stroke.maxDashes = 2000;
  options.limits.stroke.maxPoints = 200000;
  std::vector<std::string> warnings;
  if (size % 2 == 1) options.warnings = &warnings;
  outline_input::Outline outline;
  try {
    outline = outline_input::ReadSvgString(text, options, "fuzz.svg");
  } catch (const outline_input::InputError&) {
    return 0;
  } catch (const std::exception& other) {
    Fail(std::string("the reader threw something other than InputError: ") + other.what());
  }
  for (const std::string& warning : warnings) {
    if (warning.rfind("fuzz.svg:", 0) != 0) Fail("a warning that does not name the file: " + warning);
  }
  for (const outline_input::Element& element : outline.elements) {
    if (element.name.empty()) Fail("an element without a name");
    if (element.name.find(" stroke") != std::string::npos && element.fillRule != outline_input::FillRule::NonZero)
      Fail("a stroke that is not NonZero");
  }
  for (const outline_input::Contour& contour : outline.contours) {
    if (contour.element < 0 || static_cast<size_t>(contour.element) >= outline.elements.size())
      Fail("a contour names no element");
    if (!contour.closed || contour.points.size() < 3) Fail("a painted contour that is open or has no area");
    for (const outline_input::Point& p : contour.points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) Fail("a point is not finite");
    }
  }
  return 0;
}
