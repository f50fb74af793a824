// Glyph outlines from TrueType/OpenType fonts through FreeType.
//
// Outlines are read unhinted at the font's own resolution (FT_LOAD_NO_SCALE)
// and come out either in font units (the raw outline coordinates) or in em
// units (divided by the font's units per em). The y axis points up, the pen
// starts at x = 0 on the baseline. TrueType fonts draw outer contours
// clockwise; by default every glyph is turned so that outer contours run
// counter-clockwise and holes clockwise, as the SVG reader delivers them.
//
// Curves (TrueType's quadratic "conic" segments and CFF's cubic ones) are
// flattened either by tolerance, measured in the output units, or into a
// fixed number of chords per curve.
//
// A Font is not safe to use from several threads at once; separate Font
// objects are (each has its own FreeType instance).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outline_input/flatten.h"
#include "outline_input/input_error.h"
#include "outline_input/outline.h"

namespace outline_input {

enum class GlyphUnits { FontUnits, Em };

struct FontOptions {
  GlyphUnits units = GlyphUnits::Em;
  CurveFlattening flattening;
  bool outerCounterClockwise = true;
};

// One glyph of a laid out line: where its outline went in the Outline.
struct PlacedGlyph {
  char32_t code = 0;
  unsigned glyphIndex = 0;
  double originX = 0.0;  // the pen position the glyph was drawn at, kerning included
  double advance = 0.0;  // its advance width
  std::size_t firstContour = 0;
  std::size_t contourCount = 0;  // 0 for an empty glyph such as the space
};

struct TextLine {
  Outline outline;
  std::vector<PlacedGlyph> glyphs;
  double advance = 0.0;  // the pen position after the last glyph
};

class Font {
 public:
  // Throws InputError naming the file when FreeType cannot open it.
  explicit Font(const std::string& path, int faceIndex = 0);
  ~Font();
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int UnitsPerEm() const;
  bool HasGlyph(char32_t code) const;
  // The glyph for a character code with its origin at (0, 0); empty for a
  // glyph without contours. Throws InputError when the font has no glyph for
  // the code.
  Outline Glyph(char32_t code, const FontOptions& options = {}) const;
  // The glyphs of a UTF-8 string on one line: each placed at the pen
  // position, the pen moved by the glyph's advance and, between two glyphs,
  // by the pair's kerning from the font's 'kern' table (GPOS kerning is not
  // applied). Glyphs without contours add only their advance.
  TextLine Text(std::string_view utf8, const FontOptions& options = {}) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
};

Outline ReadGlyph(const std::string& fontPath, char32_t code, const FontOptions& options = {});
TextLine ReadTextLine(const std::string& fontPath, std::string_view utf8,
                      const FontOptions& options = {});

// The 94 printable ASCII glyphs '!' (0x21) to '~' (0x7E) in code order, each
// at the origin, every curve cut into exactly `segmentsPerCurve` chords, with
// the default orientation. Meant as test and benchmark inputs.
std::vector<Outline> PrintableGlyphs(const std::string& fontPath, int segmentsPerCurve,
                                     GlyphUnits units = GlyphUnits::Em);

}  // namespace outline_input
