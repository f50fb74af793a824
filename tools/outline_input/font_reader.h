// Glyph outlines from TrueType/OpenType fonts through FreeType, and text
// shaped into glyphs by HarfBuzz.
//
// Outlines are read unhinted at the font's own resolution (FT_LOAD_NO_SCALE)
// and come out either in font units (the raw outline coordinates) or in em
// units (divided by the font's units per em). The y axis points up, the pen
// starts at x = 0 on the baseline. Every glyph is its own element filled by
// the nonzero rule, as renderers fill fonts: contours that overlap (a cedilla
// drawn across its letter, a contour stored twice) cover their union once the
// pipeline has normalized them. TrueType fonts draw outer contours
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
#include <optional>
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
  // A synthetic bold, as renderers draw a family that has no bold face:
  // every outline grown by FreeType's emboldening by 1/24 em (the advances
  // stay as they are).
  bool embolden = false;
};

// One glyph of laid out text: where its outline went in the Outline. A
// glyph is what the font draws for a cluster of the text, which may be one
// character, several (a ligature, an Indic conjunct) or part of one.
struct PlacedGlyph {
  char32_t code = 0;          // the first character of its cluster
  std::size_t cluster = 0;    // byte offset of that cluster in the text
  unsigned glyphIndex = 0;    // 0 is the font's .notdef
  int line = 0;               // 0-based line of the text
  double originX = 0.0;       // the pen position the glyph was drawn at,
  double originY = 0.0;       // kerning and mark offsets included
  double advance = 0.0;       // how far it moved the pen
  std::size_t firstContour = 0;
  std::size_t contourCount = 0;  // 0 for an empty glyph such as the space
};

// Text laid out in lines: glyphs in visual order, left to right, line by line.
struct TextLine {
  Outline outline;
  std::vector<PlacedGlyph> glyphs;
  double advance = 0.0;  // the width of the widest line (its pen position at the end)
  // Characters the font has no glyph for, each drawn as .notdef.
  std::vector<std::string> warnings;
};

class Font {
 public:
  // Throws InputError naming the file, in plain words, when it cannot be
  // opened or is not a font with scalable outlines.
  explicit Font(const std::string& path, int faceIndex = 0);
  ~Font();
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int UnitsPerEm() const;
  bool HasGlyph(char32_t code) const;
  // Distance between the baselines of two lines: the font's ascender minus
  // its descender plus its line gap, in the given units.
  double LineAdvance(GlyphUnits units) const;
  // The glyph for a character code with its origin at (0, 0), as one NonZero
  // element named like `glyph 'g' U+0067`; no contours for a glyph such as
  // the space. Throws InputError when the font has no glyph for the code.
  Outline Glyph(char32_t code, const FontOptions& options = {}) const;
  // The same, but a character the font lacks is drawn as the font's .notdef
  // glyph and a warning saying so is appended to `warnings`.
  Outline GlyphOrNotdef(char32_t code, const FontOptions& options, std::vector<std::string>& warnings) const;
  // A UTF-8 text shaped by HarfBuzz: the script, direction and language of
  // each line are guessed from its characters, the font's substitutions
  // (ligatures, contextual and conjunct forms) and positioning (kerning,
  // marks) are applied. Each '\n' (or "\r\n") starts a new line one
  // LineAdvance below. The first line's baseline is y = 0 and every line
  // starts at x = 0. Each glyph is its own NonZero element, named by its
  // cluster's characters and where the cluster starts, e.g.
  // `glyph 'e' U+0065 (line 1, character 2)`. A character without a glyph is
  // drawn as .notdef with a warning. Malformed UTF-8 is an InputError.
  TextLine Text(std::string_view utf8, const FontOptions& options = {}) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
};

// ------------------------------------------------------- choosing fonts

// What a drawing asks of its font: a list of families in order of
// preference (generic ones such as "serif", "sans-serif" and "monospace"
// included, as fontconfig's aliases know them), a CSS weight (100 thin to
// 900 black, 400 normal, 700 bold) and a slant.
enum class FontSlant { Roman, Italic, Oblique };

struct FontQuery {
  std::vector<std::string> families;
  int weight = 400;
  FontSlant slant = FontSlant::Roman;
};

// A face of a font file, with what fontconfig asks to do to its outlines
// when it stands in for a style the family lacks: a transform (a synthetic
// oblique leans by xy = 0.2) in the font's y-up space,
// x' = xx*x + xy*y, y' = yx*x + yy*y, and a synthetic bold.
struct FontFace {
  std::string file;
  int faceIndex = 0;
  double xx = 1.0, xy = 0.0, yx = 0.0, yy = 1.0;
  bool embolden = false;  // a synthetic bold (FontOptions::embolden)
};

inline bool operator==(const FontFace& a, const FontFace& b) {
  return a.file == b.file && a.faceIndex == b.faceIndex && a.xx == b.xx && a.xy == b.xy && a.yx == b.yx &&
         a.yy == b.yy && a.embolden == b.embolden;
}

// A piece of a text drawn with one face: bytes [begin, end) of the UTF-8.
struct FontSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  FontFace face;
};

// The installed fonts in the order they fit one FontQuery, as fontconfig
// sorts them (FontFinder::Candidates). Not safe to use from several threads
// at once: it remembers the faces it has prepared.
class FontCandidates {
 public:
  ~FontCandidates();
  FontCandidates(FontCandidates&&) noexcept;
  FontCandidates& operator=(FontCandidates&&) noexcept;
  FontCandidates(const FontCandidates&) = delete;
  FontCandidates& operator=(const FontCandidates&) = delete;

  bool empty() const;
  // The text cut into spans of one face each, in order, covering all of
  // it: each character drawn with the best font that has a glyph for it
  // (the best one of all when none has), a space or a mark with the font
  // before it when that one has it too. Empty when there is no font at all.
  // Malformed UTF-8 is an InputError.
  std::vector<FontSpan> Faces(std::string_view utf8) const;

 private:
  friend class FontFinder;
  struct Sorted;
  explicit FontCandidates(std::unique_ptr<Sorted> sorted);
  std::unique_ptr<Sorted> sorted_;
};

// Chooses fonts through fontconfig as a renderer does. Safe to use from
// several threads at once.
class FontFinder {
 public:
  // The system's fonts, as fontconfig is configured.
  FontFinder();
  // Only the fonts a fontconfig configuration file names. Throws InputError
  // naming the file when it cannot be read.
  explicit FontFinder(const std::string& configFile);
  ~FontFinder();
  FontFinder(const FontFinder&) = delete;
  FontFinder& operator=(const FontFinder&) = delete;

  FontCandidates Candidates(const FontQuery& query) const;

 private:
  void* config_ = nullptr;  // the FcConfig, or null for the current one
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
