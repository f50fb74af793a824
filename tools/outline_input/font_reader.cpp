#include "outline_input/font_reader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <stdexcept>

namespace outline_input {
namespace {

std::string FreeTypeMessage(FT_Error error) {
  const char* text = FT_Error_String(error);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "FreeType error 0x%02x", static_cast<unsigned>(error));
  return text ? std::string(text) + " (" + buffer + ")" : std::string(buffer);
}

std::string CodeName(char32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
  return buffer;
}

// Collects the decomposed outline into contours, scaled to the output units
// and shifted to the pen position.
struct Collector {
  double scale;
  double originX;
  const CurveFlattening* flattening;
  Outline* outline;
  Point last;

  Point Map(const FT_Vector* v) const {
    return {static_cast<double>(v->x) * scale + originX, static_cast<double>(v->y) * scale};
  }
  std::vector<Point>& Points() { return outline->contours.back().points; }
};

Collector& From(void* user) { return *static_cast<Collector*>(user); }

int MoveTo(const FT_Vector* to, void* user) {
  Collector& c = From(user);
  c.last = c.Map(to);
  c.outline->contours.push_back({{c.last}, true});
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  Collector& c = From(user);
  c.last = c.Map(to);
  c.Points().push_back(c.last);
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  Collector& c = From(user);
  const Point end = c.Map(to);
  AppendQuadratic(c.Points(), c.last, c.Map(control), end, *c.flattening);
  c.last = end;
  return 0;
}

int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  Collector& c = From(user);
  const Point end = c.Map(to);
  AppendCubic(c.Points(), c.last, c.Map(control1), c.Map(control2), end, *c.flattening);
  c.last = end;
  return 0;
}

// Decodes one UTF-8 sequence at `i`, advancing it; throws on malformed input.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  int length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  }
  const std::size_t start = i;
  auto fail = [&] {
    InputLocation where;
    where.offset = static_cast<std::int64_t>(start);
    throw InputError("<text>", where, "malformed UTF-8");
  };
  if (length == 0 || start + length > s.size()) fail();
  for (int k = 1; k < length; ++k) {
    if ((byte(start + k) & 0xC0) != 0x80) fail();
    code = (code << 6) | (byte(start + k) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) fail();
  i = start + length;
  return code;
}

}  // namespace

struct Font::Face {
  std::string path;
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  [[noreturn]] void Fail(const std::string& message) const { throw InputError(path, {}, message); }

  unsigned Index(char32_t code) const {
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0) Fail("the font has no glyph for " + CodeName(code));
    return index;
  }

  // Loads a glyph unscaled and unhinted and appends its contours; returns
  // its advance in output units.
  double Append(char32_t code, unsigned index, double originX, const FontOptions& options,
                Outline& outline) const {
    const FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    if (error) Fail("cannot load the glyph for " + CodeName(code) + ": " + FreeTypeMessage(error));
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) Fail("the glyph for " + CodeName(code) + " is not an outline");
    const double scale = options.units == GlyphUnits::Em ? 1.0 / face->units_per_EM : 1.0;
    FT_Outline* source = &slot->outline;
    if (options.outerCounterClockwise && source->n_contours > 0 &&
        FT_Outline_Get_Orientation(source) == FT_ORIENTATION_TRUETYPE)
      FT_Outline_Reverse(source);

    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    Collector collector{scale, originX, &options.flattening, &outline, {}};
    const std::size_t first = outline.contours.size();
    const FT_Error decomposeError = FT_Outline_Decompose(source, &funcs, &collector);
    if (decomposeError)
      Fail("cannot decompose the glyph for " + CodeName(code) + ": " + FreeTypeMessage(decomposeError));
    // Each contour ends back on its start point, which is stored once.
    for (std::size_t k = first; k < outline.contours.size(); ++k) {
      std::vector<Point>& p = outline.contours[k].points;
      if (p.size() > 1 && p.back() == p.front()) p.pop_back();
    }
    return static_cast<double>(slot->advance.x) * scale;
  }
};

Font::Font(const std::string& path, int faceIndex) : face_(std::make_unique<Face>()) {
  face_->path = path;
  if (const FT_Error error = FT_Init_FreeType(&face_->library))
    face_->Fail("cannot start FreeType: " + FreeTypeMessage(error));
  if (const FT_Error error = FT_New_Face(face_->library, path.c_str(), faceIndex, &face_->face)) {
    face_->face = nullptr;
    face_->Fail("cannot open font: " + FreeTypeMessage(error));
  }
  if (!FT_IS_SCALABLE(face_->face) || face_->face->units_per_EM == 0)
    face_->Fail("the font has no scalable outlines");
}

Font::~Font() = default;
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;

int Font::UnitsPerEm() const { return face_->face->units_per_EM; }

bool Font::HasGlyph(char32_t code) const { return FT_Get_Char_Index(face_->face, code) != 0; }

Outline Font::Glyph(char32_t code, const FontOptions& options) const {
  CheckFlattening(options.flattening);
  Outline outline;
  face_->Append(code, face_->Index(code), 0.0, options, outline);
  return outline;
}

TextLine Font::Text(std::string_view utf8, const FontOptions& options) const {
  CheckFlattening(options.flattening);
  const double scale = options.units == GlyphUnits::Em ? 1.0 / face_->face->units_per_EM : 1.0;
  const bool kerning = FT_HAS_KERNING(face_->face);
  TextLine line;
  unsigned previous = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t code = DecodeUtf8(utf8, i);
    const unsigned index = face_->Index(code);
    if (kerning && previous != 0) {
      FT_Vector delta{};
      if (FT_Get_Kerning(face_->face, previous, index, FT_KERNING_UNSCALED, &delta) == 0)
        line.advance += static_cast<double>(delta.x) * scale;
    }
    PlacedGlyph placed;
    placed.code = code;
    placed.glyphIndex = index;
    placed.originX = line.advance;
    placed.firstContour = line.outline.contours.size();
    placed.advance = face_->Append(code, index, line.advance, options, line.outline);
    placed.contourCount = line.outline.contours.size() - placed.firstContour;
    line.glyphs.push_back(placed);
    line.advance += placed.advance;
    previous = index;
  }
  return line;
}

Outline ReadGlyph(const std::string& fontPath, char32_t code, const FontOptions& options) {
  return Font(fontPath).Glyph(code, options);
}

TextLine ReadTextLine(const std::string& fontPath, std::string_view utf8, const FontOptions& options) {
  return Font(fontPath).Text(utf8, options);
}

std::vector<Outline> PrintableGlyphs(const std::string& fontPath, int segmentsPerCurve, GlyphUnits units) {
  if (segmentsPerCurve <= 0) throw std::invalid_argument("segments per curve must be positive");
  const Font font(fontPath);
  FontOptions options;
  options.units = units;
  options.flattening.segmentsPerCurve = segmentsPerCurve;
  std::vector<Outline> glyphs;
  for (char32_t code = 0x21; code <= 0x7E; ++code) glyphs.push_back(font.Glyph(code, options));
  return glyphs;
}

}  // namespace outline_input
