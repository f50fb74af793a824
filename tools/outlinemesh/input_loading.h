// Reading the tool's inputs (outline files or font glyphs) into the flat
// arrays the kernels take.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/clipping_kernels.h"
#include "outline_input/font_reader.h"
#include "outline_input/input_error.h"
#include "outline_input/outline.h"

namespace outlinemesh::cli {

struct InputOptions {
  std::optional<double> tolerance;  // curve flattening; a per-format default when unset
  int segments = 0;                 // fixed chords per curve when positive
  std::string font;                 // with text or glyph
  std::optional<std::string> text;
  std::optional<std::string> glyph;  // one character, or U+XXXX
  outline_input::GlyphUnits units = outline_input::GlyphUnits::Em;
  int threads = 1;  // a map's features are read on this many threads
};

struct LoadedInput {
  std::string source;  // the file named in messages
  std::string stem;    // the base name of the output files
  outline_input::Outline outline;  // what the pipeline meshes (MeshOutline)
  host::Outlines flat;             // the same as float arrays, for font inputs only
  // What the reader could not do as asked but worked around, e.g. a
  // character the font has no glyph for, drawn as .notdef.
  std::vector<std::string> warnings;
};

// Default flattening tolerances: SVG user units are usually pixels, and a
// drawing smaller than about 200 units gets a share of its size instead
// (an icon is often shown many times its size); glyphs are small in em
// units, so their tolerance is a fraction of the em.
inline constexpr double kSvgTolerance = 0.05;
inline constexpr double kSvgSizeTolerance = 1.0 / 4096;
inline constexpr double kEmTolerance = 0.001;

LoadedInput LoadOutlineFile(const std::string& path, const InputOptions& options);
LoadedInput LoadFontInput(const InputOptions& options);

// The base name of the output files for a font input: "glyph-U+XXXX" for a
// glyph, "text" for a line of text. Throws as ParseGlyphArgument does.
std::string FontInputStem(const InputOptions& options);

// A coordinate that is not finite as a float (NaN, or beyond the float range)
// is an InputError naming contour and point: the meshes are written in float.
void CheckFloatRange(const outline_input::Outline& outline, const std::string& source);

// The outline as float arrays, checked by CheckFloatRange.
host::Outlines ToKernelOutlines(const outline_input::Outline& outline, const std::string& source);

// The code point of a one-character UTF-8 string or of "U+XXXX"; throws
// std::invalid_argument otherwise.
char32_t ParseGlyphArgument(const std::string& text);

}  // namespace outlinemesh::cli
