/*
 * Turns an outline file, or a glyph or line of text from a font, into a LoadedInput with a source
 * name, an output stem, warnings and the outline. Both loaders choose a flattening tolerance that
 * the user's own setting overrides, and both refuse points that do not fit in a float. The font
 * path also converts the outline to the kernel's arrays through ToKernelOutlines, while the file
 * path leaves that to its caller.
 */
#include "tools/outlinemesh/input_loading.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "outline_input/flat_outline.h"
#include "outline_input/read_outline_file.h"
#include "tools/outlinemesh/work_pool.h"

namespace outlinemesh::cli {
namespace {

outline_input::CurveFlattening Flattening(const InputOptions& options, double defaultTolerance) {
  outline_input::CurveFlattening flattening;
  flattening.tolerance = options.tolerance.value_or(defaultTolerance);
  flattening.segmentsPerCurve = options.segments;
  return flattening;
}

std::string Hex(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

// Takes either U+ with hex digits or one UTF-8 character, so "U+E9" and "é" both give 0xE9. A lone
// "U" or "+" is an ordinary character; the empty string is refused.
char32_t ParseGlyphArgument(const std::string& text) {
  if (text.size() > 2 && (text[0] == 'U' || text[0] == 'u') && text[1] == '+') {
    size_t used = 0;
    unsigned long code = 0;
    try {
      code = std::stoul(text.substr(2), &used, 16);
    } catch (const std::exception&) {
      // No digits parsed can never equal the length of the rest, so a failed parse ends in the
      // same message as trailing characters or too large a code.
      used = 0;
    }
    if (used == text.size() - 2 && code <= 0x10FFFF) return static_cast<char32_t>(code);
    throw std::invalid_argument("--glyph " + text + " is not a code point U+0000 to U+10FFFF");
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t length = 0;
  char32_t code = 0;
  if (!text.empty()) {
    if (bytes[0] < 0x80) length = 1, code = bytes[0];
    else if ((bytes[0] & 0xE0) == 0xC0) length = 2, code = bytes[0] & 0x1F;
    else if ((bytes[0] & 0xF0) == 0xE0) length = 3, code = bytes[0] & 0x0F;
    else if ((bytes[0] & 0xF8) == 0xF0) length = 4, code = bytes[0] & 0x07;
  }
  if (length == 0 || length != text.size()) {
    throw std::invalid_argument("--glyph needs exactly one character or U+XXXX, got \"" + text + "\"");
  }
  // Each continuation byte adds six bits: for C3 A9 the lead leaves 0x03, and 0x03 << 6 | 0x29 is
  // 0xE9.
  for (size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) throw std::invalid_argument("--glyph \"" + text + "\" is not valid UTF-8");
    code = (code << 6) | (bytes[i] & 0x3F);
  }
  return code;
}

// Coordinates are narrowed to float later, where 1e39 would become infinity; testing here lets the
// error name the contour and point, both counted from 0.
void CheckFloatRange(const outline_input::Outline& outline, const std::string& source) {
  for (size_t c = 0; c < outline.contours.size(); ++c) {
    const auto& points = outline.contours[c].points;
    for (size_t p = 0; p < points.size(); ++p) {
      const float x = static_cast<float>(points[p].x), y = static_cast<float>(points[p].y);
      if (!std::isfinite(x) || !std::isfinite(y)) {
        throw outline_input::InputError(source, {},
                                        "contour " + std::to_string(c) + " point " + std::to_string(p) + " (" +
                                            Number(points[p].x) + ", " + Number(points[p].y) +
                                            ") is beyond the float range");
      }
    }
  }
}

// Checks the range itself, so it can be called on an outline that has not been through a loader.
// Flat positions hold three floats a vertex: vertex 2 is read from 6, 7 and 8.
host::Outlines ToKernelOutlines(const outline_input::Outline& outline, const std::string& source) {
  CheckFloatRange(outline, source);
  const outline_input::FlatOutline flat = outline_input::ToFlatOutline(outline);
  host::Outlines result;
  result.positions.resize(flat.VertexCount());
  for (size_t v = 0; v < flat.VertexCount(); ++v) {
    result.positions[v] = Vec3{flat.positions[3 * v], flat.positions[3 * v + 1], flat.positions[3 * v + 2]};
  }
  result.edges = outline_input::FlatEdges(flat);
  result.shapeStarts = flat.shapeStarts;
  result.shapeClosed = flat.shapeClosed;
  return result;
}

LoadedInput LoadOutlineFile(const std::string& path, const InputOptions& options) {
  LoadedInput input;
  input.source = path;
  input.stem = std::filesystem::path(path).stem().string();
  outline_input::ReadOptions read;
  read.flattening = Flattening(options, kSvgTolerance);
  // The size-based tolerance is set only beside the default, so a tolerance given by the user
  // stands alone.
  if (!options.tolerance) read.sizeTolerance = kSvgSizeTolerance;
  read.warnings = &input.warnings;
  if (options.threads > 1) {
    read.parallel = [threads = options.threads](size_t count, const std::function<void(size_t)>& work) {
      ParallelFor(count, threads, work);
    };
  }
  input.outline = outline_input::ReadOutlineFile(path, read);
  CheckFloatRange(input.outline, path);
  return input;
}

// Needs no font, only the options. "A" and "U+41" both give "glyph-U+0041"; a malformed glyph
// argument throws.
std::string FontInputStem(const InputOptions& options) {
  return options.glyph ? "glyph-" + Hex(ParseGlyphArgument(*options.glyph)) : "text";
}

LoadedInput LoadFontInput(const InputOptions& options) {
  LoadedInput input;
  input.source = options.font;
  outline_input::Font font(options.font);
  outline_input::FontOptions fontOptions;
  fontOptions.units = options.units;
  // Scales the default tolerance to the units of the outline: in a font of 1000 units per em it is
  // 1000 times the em value, which keeps the same relative accuracy.
  const double em = options.units == outline_input::GlyphUnits::Em ? 1.0 : font.UnitsPerEm();
  fontOptions.flattening = Flattening(options, kEmTolerance * em);
  if (options.glyph) {
    const char32_t code = ParseGlyphArgument(*options.glyph);
    input.outline = font.GlyphOrNotdef(code, fontOptions, input.warnings);
  } else {
    // Reached only without a glyph, which takes precedence over text; absent text is laid out as
    // an empty line.
    outline_input::TextLine text = font.Text(options.text.value_or(""), fontOptions);
    input.outline = std::move(text.outline);
    input.warnings = std::move(text.warnings);
  }
  input.stem = FontInputStem(options);
  input.flat = ToKernelOutlines(input.outline, options.font);
  return input;
}

}  // namespace outlinemesh::cli
